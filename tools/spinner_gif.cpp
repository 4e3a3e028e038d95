// Build tool: draws the progress page's animation, a 200 x 200 spinner of twelve dots whose shade
// runs round the circle, and writes it as a looping GIF89a.
//   spinner_gif OUT.gif
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 200;
constexpr int kFrames = 12;
constexpr int kDots = 12;
constexpr int kDelayCentiseconds = 8;
constexpr int kColourBits = 4; // 16 palette entries
constexpr int kMinCodeSize = kColourBits;

// Palette: 0 white background, 1..12 from the leading dot (dark blue) to the faintest (pale grey).
std::vector<std::uint8_t> Palette() {
    std::vector<std::uint8_t> rgb(3 * (1 << kColourBits), 0xFF);
    const int dark[3] = {0x1F, 0x49, 0x7D};
    const int light[3] = {0xE4, 0xE8, 0xEE};
    for (int i = 1; i <= kDots; ++i) {
        double t = (i - 1) / double(kDots - 1);
        for (int c = 0; c < 3; ++c) {
            rgb[3 * i + c] = static_cast<std::uint8_t>(std::lround(dark[c] + (light[c] - dark[c]) * t));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> DrawFrame(int frame) {
    std::vector<std::uint8_t> pixels(kSize * kSize, 0);
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kRing = 64.0;
    constexpr double kDot = 13.0;
    for (int d = 0; d < kDots; ++d) {
        double angle = 2 * kPi * d / kDots - kPi / 2;
        double cx = kSize / 2.0 + kRing * std::cos(angle);
        double cy = kSize / 2.0 + kRing * std::sin(angle);
        // The leading dot moves one place clockwise per frame; the others trail it.
        auto colour = static_cast<std::uint8_t>(1 + (frame - d + kDots) % kDots);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (dx * dx + dy * dy <= kDot * kDot) {
                    pixels[y * kSize + x] = colour;
                }
            }
        }
    }
    return pixels;
}

// LSB-first code packer writing 255-byte data sub-blocks.
class BitWriter {
public:
    explicit BitWriter(std::string &out) : m_out(out) {}
    void Write(unsigned code, int bits) {
        m_accumulator |= static_cast<std::uint32_t>(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            Byte(static_cast<std::uint8_t>(m_accumulator & 0xFF));
            m_accumulator >>= 8;
            m_bits -= 8;
        }
    }
    void Finish() {
        if (m_bits > 0) {
            Byte(static_cast<std::uint8_t>(m_accumulator & 0xFF));
        }
        Flush();
        m_out += '\0'; // block terminator
    }

private:
    void Byte(std::uint8_t b) {
        m_block.push_back(b);
        if (m_block.size() == 255) {
            Flush();
        }
    }
    void Flush() {
        if (!m_block.empty()) {
            m_out += static_cast<char>(m_block.size());
            m_out.append(m_block.begin(), m_block.end());
            m_block.clear();
        }
    }
    std::string &m_out;
    std::vector<std::uint8_t> m_block;
    std::uint32_t m_accumulator = 0;
    int m_bits = 0;
};

// GIF LZW (GIF89a appendix F): variable code width from kMinCodeSize + 1 up to 12 bits, a clear
// code when the table is full.
void Lzw(const std::vector<std::uint8_t> &pixels, std::string &out) {
    constexpr unsigned kClear = 1u << kMinCodeSize;
    constexpr unsigned kColours = 1u << kColourBits;
    std::vector<std::uint16_t> next(4096 * kColours, 0);
    BitWriter writer(out);
    int codeSize = kMinCodeSize + 1;
    unsigned maxCode = kClear + 1;
    writer.Write(kClear, codeSize);
    int current = -1;
    for (std::uint8_t p : pixels) {
        if (current < 0) {
            current = p;
            continue;
        }
        std::uint16_t &slot = next[static_cast<unsigned>(current) * kColours + p];
        if (slot != 0) {
            current = slot;
            continue;
        }
        writer.Write(static_cast<unsigned>(current), codeSize);
        slot = static_cast<std::uint16_t>(++maxCode);
        if (maxCode >= (1u << codeSize)) {
            ++codeSize;
        }
        if (maxCode == 4095) {
            writer.Write(kClear, codeSize);
            std::fill(next.begin(), next.end(), 0);
            codeSize = kMinCodeSize + 1;
            maxCode = kClear + 1;
        }
        current = p;
    }
    writer.Write(static_cast<unsigned>(current), codeSize);
    writer.Write(kClear, codeSize);
    writer.Write(kClear + 1, kMinCodeSize + 1);
    writer.Finish();
}

void Put16(std::string &out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: spinner_gif OUT.gif\n");
        return 2;
    }
    std::string gif = "GIF89a";
    Put16(gif, kSize);
    Put16(gif, kSize);
    gif += static_cast<char>(0x80 | ((kColourBits - 1) << 4) | (kColourBits - 1)); // global table
    gif += '\0';                                                                   // background 0
    gif += '\0';                                                                   // aspect
    for (std::uint8_t c : Palette()) {
        gif += static_cast<char>(c);
    }
    // Loop for ever (the NETSCAPE2.0 application extension).
    gif += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    Put16(gif, 0);
    gif += '\0';
    for (int f = 0; f < kFrames; ++f) {
        gif += "\x21\xF9\x04";
        gif += '\x04'; // dispose: restore nothing, the next frame covers the whole image
        Put16(gif, kDelayCentiseconds);
        gif += '\0';
        gif += '\0';
        gif += '\x2C';
        Put16(gif, 0);
        Put16(gif, 0);
        Put16(gif, kSize);
        Put16(gif, kSize);
        gif += '\0';
        gif += static_cast<char>(kMinCodeSize);
        Lzw(DrawFrame(f), gif);
    }
    gif += '\x3B';
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(gif.data(), static_cast<std::streamsize>(gif.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "spinner_gif: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
