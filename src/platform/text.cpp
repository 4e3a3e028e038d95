/*
 * ASCII case helpers that work byte by byte, so bytes of 0x80 and above, such as UTF-8, pass
 * unchanged whatever the locale. CompareNoCase and AsciiUpper share one folding, and PathSegments
 * splits a path into its non-empty pieces.
 */
#include "platform/text.h"

namespace platform {

namespace {

// In ASCII the letters 'a'..'z' lie 32 above 'A'..'Z'.
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

} // namespace

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    }
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = Upper(static_cast<unsigned char>(a[i]));
        unsigned char cb = Upper(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            // Bytes compare as unsigned, so 0xE9 sorts after 'Z'.
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // With equal leading bytes the shorter string comes first: "ab" before "ABC".
    return a.size() < b.size() ? -1 : 1;
}

std::vector<std::string> PathSegments(std::string_view path, std::string_view separators) {
    std::vector<std::string> segments;
    std::size_t begin = 0;
    // Using <= lets the piece after the last separator be taken: "a//b/" gives {"a", "b"}.
    while (begin <= path.size()) {
        std::size_t end = path.find_first_of(separators, begin);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > begin) {
            segments.emplace_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return segments;
}

} // namespace platform
