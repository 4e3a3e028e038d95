#pragma once

// Fixed-pattern windows over a document held in memory. Every pass of the reader compares, at each
// visited offset i of a range, one window that starts at i and another that starts right after the
// first window's length; a window matches only when all of its bytes lie inside the document. All
// patterns begin with '<', so a pass only has to look at the '<' bytes of the document.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace document_detail {

// A pattern (at least 4 bytes, beginning with '<') whose window starts `shift` bytes after the
// visited offset. When `then` is not empty, the byte after `bytes` must be one of its bytes and
// belongs to the window too (an element name followed by white space, ">" or "/"). `kind` orders
// hits at the same offset (the order in which the windows are compared there).
struct WindowPattern {
    std::string_view bytes;
    std::int64_t shift;
    int kind;
    std::string_view then = {};
};

// What may follow an element name inside its start tag: XML white space, the tag's end, or the
// "/" of an empty element.
inline constexpr std::string_view kNameEndOrEmpty = " \t\r\n>/";
inline constexpr std::string_view kNameEnd = " \t\r\n>";

// Body tags, in the order their windows are compared at one offset (the order of MarkerKind). The
// windows lie one after the other from the visited offset, the first 12 bytes long, so each tag
// begins 0, 12, 18 or 25 bytes after the offset that finds it. A paragraph start is "<w:p" followed
// by white space, ">" or "/" (not "<w:pPr", "<w:proofErr"); only those 5 bytes need to lie inside
// the document.
inline constexpr WindowPattern kBodyWindows[] = {
    {"<w:p", 0, 0, kNameEndOrEmpty}, {"</w:p>", 12, 1}, {"<w:tbl>", 18, 2}, {"</w:tbl>", 25, 3}};
// Paragraph tags alone: the body's paragraph windows.
inline constexpr std::span<const WindowPattern> kParagraphWindows(kBodyWindows, 2);

// true when pattern's window lies whole inside doc at tag offset t and holds the pattern.
inline bool WindowMatches(const char *base, std::int64_t n, std::int64_t t, const WindowPattern &p) {
    const auto len = static_cast<std::int64_t>(p.bytes.size());
    const std::int64_t window = len + (p.then.empty() ? 0 : 1);
    // Bytes 1 and 3 ("w" or "/", and the element's first letter) tell most patterns apart before
    // the full compare.
    if (t + window > n || base[t + 1] != p.bytes[1] || base[t + 3] != p.bytes[3] ||
        std::memcmp(base + t, p.bytes.data(), p.bytes.size()) != 0) {
        return false;
    }
    return p.then.empty() || p.then.find(base[t + len]) != std::string_view::npos;
}

struct WindowHit {
    std::int64_t pos; // the visited offset
    int kind;
};

inline bool HitBefore(const WindowHit &a, const WindowHit &b) {
    return a.pos < b.pos || (a.pos == b.pos && a.kind < b.kind);
}

// Appends to out (cleared first) the hits of patterns at the visited offsets lo..hi inclusive of
// doc, ordered by offset and then kind.
inline void CollectWindowHits(std::string_view doc, std::int64_t lo, std::int64_t hi,
                              std::span<const WindowPattern> patterns, std::vector<WindowHit> &out) {
    out.clear();
    const auto n = static_cast<std::int64_t>(doc.size());
    if (lo < 0) {
        lo = 0;
    }
    if (hi < lo || n == 0) {
        return;
    }
    std::int64_t maxShift = 0;
    for (const WindowPattern &p : patterns) {
        maxShift = std::max(maxShift, p.shift);
    }
    std::int64_t t = lo;
    const std::int64_t tagEnd = std::min(n, hi + maxShift + 1); // tags start below this offset
    const char *base = doc.data();
    while (t < tagEnd) {
        const void *hit = std::memchr(base + t, '<', static_cast<std::size_t>(tagEnd - t));
        if (hit == nullptr) {
            break;
        }
        t = static_cast<const char *>(hit) - base;
        for (const WindowPattern &p : patterns) {
            const std::int64_t visited = t - p.shift;
            if (visited < lo || visited > hi || !WindowMatches(base, n, t, p)) {
                continue;
            }
            out.push_back({visited, p.kind});
            // Hits arrive by tag offset; a larger shift can put one a few places too late.
            for (std::size_t k = out.size() - 1; k > 0 && HitBefore(out[k], out[k - 1]); --k) {
                std::swap(out[k], out[k - 1]);
            }
        }
        ++t;
    }
}

// Calls visit(hit) for the hits of patterns at the visited offsets lo..hi inclusive of doc, in the
// order of CollectWindowHits, until visit returns false. Hits are gathered into scratch a stretch
// of offsets at a time, so a long range needs no more memory than a short one.
template <class Visit>
void VisitWindowHits(std::string_view doc, std::int64_t lo, std::int64_t hi,
                     std::span<const WindowPattern> patterns, std::vector<WindowHit> &scratch, Visit visit) {
    constexpr std::int64_t kStretch = 64 * 1024;
    const auto n = static_cast<std::int64_t>(doc.size());
    // A hit's visited offset lies below the document's length.
    hi = std::min(hi, n - 1);
    for (std::int64_t from = std::max<std::int64_t>(lo, 0); from <= hi; from += kStretch) {
        CollectWindowHits(doc, from, std::min(hi, from + kStretch - 1), patterns, scratch);
        for (const WindowHit &hit : scratch) {
            if (!visit(hit)) {
                return;
            }
        }
    }
}

// The bytes of doc in [begin, end), cut at the first zero byte (a zeroed buffer read as a C text).
inline std::string_view BlockText(std::string_view doc, std::int64_t begin, std::int64_t end) {
    const auto n = static_cast<std::int64_t>(doc.size());
    begin = std::clamp<std::int64_t>(begin, 0, n);
    end = std::clamp<std::int64_t>(end, begin, n);
    std::string_view block =
        doc.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    const void *zero = std::memchr(block.data(), 0, block.size());
    if (zero != nullptr) {
        block = block.substr(0, static_cast<std::size_t>(static_cast<const char *>(zero) - block.data()));
    }
    return block;
}

} // namespace document_detail
