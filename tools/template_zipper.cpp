// Build tool: zips the readable template sources into the built-in template package and checks the
// properties the salvager relies on when it unpacks that package.
//   template_zipper OUT SOURCE_DIR
// Exit 0 when the package was written and every check passed; 1 otherwise (the build fails).
//
// The package is scanned without a central directory: the salvager records every local-header
// signature it meets and stops at the first central-directory signature, and it decodes entries
// under 16 KiB compressed in one piece. So: eleven deflated entries with real CRC and sizes in the
// local headers (no data descriptors), each compressed size below 16384, no stray signatures
// inside the data, and the whole file below 1 MiB.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The entry order a word processor writes for a minimal macro-enabled template.
constexpr const char *kEntries[] = {
    "[Content_Types].xml", "_rels/.rels",           "word/_rels/document.xml.rels",
    "word/document.xml",   "word/theme/theme1.xml", "word/settings.xml",
    "word/fontTable.xml",  "word/webSettings.xml",  "docProps/app.xml",
    "docProps/core.xml",   "word/styles.xml",
};
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kFlags = 6; // bits 1 and 2: the fastest deflate setting (APPNOTE 4.4.4)
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kDosTime = 0;      // 00:00:00
constexpr std::uint16_t kDosDate = 0x3C65; // 2010-03-05: fixed, so the build is reproducible
constexpr std::size_t kMaxCompressed = 16384;
constexpr std::size_t kMaxPackage = 1u << 20;

void Put16(std::string &out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

bool ReadFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool RawDeflate(const std::string &in, std::string &out) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    out.resize(deflateBound(&zs, static_cast<uLong>(in.size())));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

int Fail(const std::string &message) {
    std::fprintf(stderr, "template_zipper: %s\n", message.c_str());
    return 1;
}

// The main document part: the rebuild keeps the bytes before the first "<w:body>" as they are and
// counts them as characters, so they must be 7-bit ASCII without a zero byte.
bool CheckDocument(const std::string &xml, std::string &why) {
    std::size_t body = xml.find("<w:body>");
    if (body == std::string::npos) {
        why = "word/document.xml has no <w:body>";
        return false;
    }
    if (xml.find("<w:body>", body + 1) != std::string::npos) {
        why = "word/document.xml has more than one <w:body>";
        return false;
    }
    for (std::size_t i = 0; i < body; ++i) {
        unsigned char c = static_cast<unsigned char>(xml[i]);
        if (c == 0 || c > 0x7F) {
            why = "word/document.xml: the bytes before <w:body> must be 7-bit ASCII without a zero byte";
            return false;
        }
    }
    return true;
}

// Every local-header signature must be one of ours, and no central-directory signature may come
// before the central directory.
bool CheckSignatures(const std::string &zip, const std::vector<std::uint32_t> &locals, std::uint32_t central,
                     std::string &why) {
    static const char kLocal[] = "PK\x03\x04";
    static const char kCentral[] = "PK\x01\x02";
    std::size_t next = 0;
    for (std::size_t at = zip.find(kLocal, 0, 4); at != std::string::npos; at = zip.find(kLocal, at + 1, 4)) {
        if (next >= locals.size() || locals[next] != at) {
            why = "a stray local-header signature at offset " + std::to_string(at);
            return false;
        }
        ++next;
    }
    std::size_t first = zip.find(kCentral, 0, 4);
    if (first != central) {
        why =
            "a central-directory signature before the central directory, at offset " + std::to_string(first);
        return false;
    }
    return next == locals.size();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: template_zipper OUT SOURCE_DIR\n");
        return 2;
    }
    const std::string outPath = argv[1];
    const std::string sourceDir = std::string(argv[2]) + "/";

    std::string zip;
    std::string central;
    std::vector<std::uint32_t> localOffsets;
    for (const char *name : kEntries) {
        std::string data;
        if (!ReadFile(sourceDir + name, data)) {
            return Fail(std::string("cannot read ") + sourceDir + name);
        }
        if (data.empty()) {
            return Fail(std::string(name) + " is empty");
        }
        std::string why;
        if (std::strcmp(name, "word/document.xml") == 0 && !CheckDocument(data, why)) {
            return Fail(why);
        }
        std::string packed;
        if (!RawDeflate(data, packed)) {
            return Fail(std::string("cannot deflate ") + name);
        }
        if (packed.size() >= kMaxCompressed) {
            return Fail(std::string(name) + " compresses to 16384 bytes or more");
        }
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
        const auto nameLength = static_cast<std::uint16_t>(std::strlen(name));
        const auto offset = static_cast<std::uint32_t>(zip.size());
        localOffsets.push_back(offset);

        Put32(zip, 0x04034b50);
        Put16(zip, kVersionNeeded);
        Put16(zip, kFlags);
        Put16(zip, kMethodDeflate);
        Put16(zip, kDosTime);
        Put16(zip, kDosDate);
        Put32(zip, crc);
        Put32(zip, static_cast<std::uint32_t>(packed.size()));
        Put32(zip, static_cast<std::uint32_t>(data.size()));
        Put16(zip, nameLength);
        Put16(zip, 0);
        zip += name;
        zip += packed;

        Put32(central, 0x02014b50);
        Put16(central, kVersionNeeded); // made by: FAT host, 2.0
        Put16(central, kVersionNeeded);
        Put16(central, kFlags);
        Put16(central, kMethodDeflate);
        Put16(central, kDosTime);
        Put16(central, kDosDate);
        Put32(central, crc);
        Put32(central, static_cast<std::uint32_t>(packed.size()));
        Put32(central, static_cast<std::uint32_t>(data.size()));
        Put16(central, nameLength);
        Put16(central, 0); // extra
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        Put32(central, 0); // external attributes
        Put32(central, offset);
        central += name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(zip.size());
    zip += central;
    constexpr auto kCount = static_cast<std::uint16_t>(std::size(kEntries));
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, kCount);
    Put16(zip, kCount);
    Put32(zip, static_cast<std::uint32_t>(central.size()));
    Put32(zip, centralOffset);
    Put16(zip, 0);

    if (zip.size() >= kMaxPackage) {
        return Fail("the package is 1 MiB or larger");
    }
    std::string why;
    if (!CheckSignatures(zip, localOffsets, centralOffset, why)) {
        return Fail(why);
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    out.close();
    if (!out) {
        return Fail("cannot write " + outPath);
    }
    return 0;
}
