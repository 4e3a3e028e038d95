// Build tool: packs the progress page and its animation into one web archive (MIME
// multipart/related, RFC 2557): the HTML part first, then the GIF as base64 with the
// Content-Location the HTML's <img src> names.
//   mht_page OUT.mht PAGE.html IMAGE.gif
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Separates the parts; base64 text can never contain it, since '_' and '.' are outside the base64
// alphabet, but the page text is not checked for it.
constexpr const char *kBoundary = "----=_NextPart_000_0000_01CABC6E.5A2B3C40";
// Written as the image part's Content-Location, so the page's <img src> has to name this same
// value for the archive to resolve the image.
constexpr const char *kImageLocation = "spinner.gif";

bool ReadFile(const char *path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Reads up to end of file; an empty file gives an empty string and still returns true.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Base64 (RFC 2045) in lines of 76 characters ending with CR LF.
std::string Base64(const std::string &data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Each 3-byte group becomes 4 characters, and a short final group is padded with '='; one last
    // byte 0x4D gives "TQ==".
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        std::size_t n = data.size() - i;
        if (n > 1) {
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        }
        if (n > 2) {
            v |= static_cast<unsigned char>(data[i + 2]);
        }
        encoded += kAlphabet[(v >> 18) & 63];
        encoded += kAlphabet[(v >> 12) & 63];
        encoded += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        encoded += n > 2 ? kAlphabet[v & 63] : '=';
    }
    std::string lines;
    // The last line may be shorter than 76 characters; empty input gives an empty string with no
    // line break.
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        lines += encoded.substr(i, 76);
        lines += "\r\n";
    }
    return lines;
}

// The HTML with every line break as CR LF, as MIME text parts carry it.
std::string CrLf(const std::string &text) {
    std::string out;
    // Any CR is dropped and every LF becomes CR LF, so existing CR LF pairs are not doubled.
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mht_page OUT.mht PAGE.html IMAGE.gif\n");
        return 2;
    }
    std::string html, gif;
    if (!ReadFile(argv[2], html) || !ReadFile(argv[3], gif)) {
        std::fprintf(stderr, "mht_page: cannot read the page or the image\n");
        return 1;
    }
    // The HTML part is declared us-ascii with 7bit encoding, so any byte above 0x7F is rejected.
    for (unsigned char c : html) {
        if (c > 0x7F) {
            std::fprintf(stderr, "mht_page: the page must be 7-bit ASCII\n");
            return 1;
        }
    }
    const std::string boundary = kBoundary;
    std::string mht;
    mht += "MIME-Version: 1.0\r\n";
    mht += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + boundary + "\"\r\n";
    mht += "\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    mht += "--" + boundary + "\r\n";
    mht += "Content-Type: text/html;\r\n\tcharset=\"us-ascii\"\r\n";
    mht += "Content-Transfer-Encoding: 7bit\r\n";
    mht += "Content-Location: temp.htm\r\n\r\n";
    mht += CrLf(html);
    // The leading CR LF puts each delimiter on its own line.
    mht += "\r\n--" + boundary + "\r\n";
    mht += "Content-Type: image/gif\r\n";
    mht += "Content-Transfer-Encoding: base64\r\n";
    mht += std::string("Content-Location: ") + kImageLocation + "\r\n\r\n";
    mht += Base64(gif);
    mht += "\r\n--" + boundary + "--\r\n";

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(mht.data(), static_cast<std::streamsize>(mht.size()));
    // Closing first flushes the buffer, so write errors show in the stream state; an open failure
    // shows there too.
    out.close();
    if (!out) {
        std::fprintf(stderr, "mht_page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
