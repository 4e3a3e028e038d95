#include "document/alternate_content.h"

#include "document/byte_windows.h"

#include <algorithm>
#include <utility>

namespace document_detail {

namespace {

constexpr std::string_view kPrefix = "mc:";
constexpr std::string_view kBlock = "AlternateContent";
constexpr std::string_view kChoice = "Choice";
constexpr std::string_view kFallback = "Fallback";
constexpr std::string_view kBodyEnd = "</w:body>";
constexpr std::string_view kBlockEnd = "</mc:AlternateContent>";
constexpr std::string_view kFallbackEnd = "</mc:Fallback>";
constexpr std::int64_t kNone = -1;

// XML allows no control character but tab, line feed and carriage return, even written raw: one
// in a branch is damage.
bool IsControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Whether a stretch of the document holds a control character, answered in constant time from
// counts per block of 64 bytes (made at the first question), so that nested branches cost no more
// than flat ones.
class Controls {
public:
    explicit Controls(std::string_view doc) : m_doc(doc) {}

    bool Any(std::int64_t from, std::int64_t to) {
        from = std::max<std::int64_t>(from, 0);
        to = std::min<std::int64_t>(to, static_cast<std::int64_t>(m_doc.size()));
        if (from >= to) {
            return false;
        }
        if (m_blocks.empty()) {
            Count();
        }
        const std::int64_t firstFull = (from + kSize - 1) / kSize;
        const std::int64_t lastFull = to / kSize; // blocks [firstFull, lastFull) lie inside
        if (firstFull >= lastFull) {
            return Scan(from, to);
        }
        return m_blocks[static_cast<std::size_t>(lastFull)] !=
                   m_blocks[static_cast<std::size_t>(firstFull)] ||
               Scan(from, firstFull * kSize) || Scan(lastFull * kSize, to);
    }

private:
    static constexpr std::int64_t kSize = 64;

    bool Scan(std::int64_t from, std::int64_t to) const {
        for (std::int64_t k = from; k < to; ++k) {
            if (IsControl(static_cast<unsigned char>(m_doc[static_cast<std::size_t>(k)]))) {
                return true;
            }
        }
        return false;
    }

    // m_blocks[b]: how many blocks before b hold a control character.
    void Count() {
        const auto n = static_cast<std::int64_t>(m_doc.size());
        const std::int64_t blocks = n / kSize + 1;
        m_blocks.assign(static_cast<std::size_t>(blocks) + 1, 0);
        for (std::int64_t b = 0; b < blocks; ++b) {
            const bool any = Scan(b * kSize, std::min(n, (b + 1) * kSize));
            m_blocks[static_cast<std::size_t>(b) + 1] = m_blocks[static_cast<std::size_t>(b)] + (any ? 1 : 0);
        }
    }

    std::string_view m_doc;
    std::vector<std::uint32_t> m_blocks;
};

// One block being read: where its branches begin and end (kNone: not seen).
struct Block {
    enum class In { Between, Choice, Fallback };
    In in = In::Between;
    std::int64_t from = kNone;          // the block's start tag
    std::int64_t fallbackInner = kNone; // the end of the Fallback's start tag
    std::int64_t choiceFrom = kNone;
    std::int64_t choiceTo = kNone;
    std::int64_t fallbackFrom = kNone;
    std::int64_t fallbackTo = kNone;
    // Choices after the first, each [from, to) with to kNone while open.
    std::vector<ByteSpan> otherChoices;
};

} // namespace

AlternateContent::AlternateContent(std::string_view doc) {
    const auto n = static_cast<std::int64_t>(doc.size());
    if (doc.find("<mc:") == std::string_view::npos) {
        return;
    }
    Controls controls(doc);
    // Where the body ends: a branch left open before it lost its end tag to damage, one left open
    // after it (or in a document without it) was cut off with the document.
    const std::size_t bodyEnd = doc.rfind(kBodyEnd);
    const std::int64_t lastBodyEnd =
        bodyEnd == std::string_view::npos ? kNone : static_cast<std::int64_t>(bodyEnd);
    std::vector<Block> open;

    const auto sound = [&](std::int64_t from, std::int64_t to) {
        return from != kNone && to != kNone && !controls.Any(from, to);
    };
    const auto finish = [&](Block &b, std::int64_t blockEnd) {
        // A branch without its end reaches the block's end, or the document's when the document
        // was cut inside it; otherwise how far it reached is unknown and nothing is passed over.
        const auto reach = [&](std::int64_t from, std::int64_t to) -> std::int64_t {
            if (to != kNone) {
                return to;
            }
            if (blockEnd != kNone) {
                return blockEnd;
            }
            return lastBodyEnd < from ? n : kNone;
        };
        const std::int64_t choiceTo = b.choiceTo != kNone       ? b.choiceTo
                                      : b.fallbackFrom != kNone ? b.fallbackFrom
                                                                : kNone;
        if (sound(b.choiceFrom, b.choiceTo)) {
            for (const ByteSpan &other : b.otherChoices) {
                const std::int64_t to = reach(other.from, other.to);
                if (to != kNone) {
                    m_spans.push_back({other.from, to});
                }
            }
            if (b.fallbackFrom != kNone) {
                const std::int64_t to = reach(b.fallbackFrom, b.fallbackTo);
                if (to != kNone) {
                    m_spans.push_back({b.fallbackFrom, to});
                }
            }
        } else if (b.choiceFrom != kNone && choiceTo != kNone && sound(b.fallbackFrom, b.fallbackTo)) {
            m_spans.push_back({b.choiceFrom, choiceTo});
            for (const ByteSpan &other : b.otherChoices) {
                m_spans.push_back({other.from, other.to != kNone ? other.to : b.fallbackFrom});
            }
            if (blockEnd != kNone) {
                const bool empty = b.fallbackTo == b.fallbackInner;
                m_unwraps.push_back({b.from, blockEnd + static_cast<std::int64_t>(kBlockEnd.size()),
                                     b.fallbackInner,
                                     empty ? b.fallbackInner
                                           : b.fallbackTo - static_cast<std::int64_t>(kFallbackEnd.size())});
            }
        }
    };

    for (std::size_t p = doc.find(kPrefix); p != std::string_view::npos; p = doc.find(kPrefix, p + 1)) {
        if (p == 0 || (doc[p - 1] != '<' && doc[p - 1] != '/')) {
            continue;
        }
        const bool end = doc[p - 1] == '/';
        if (end && (p < 2 || doc[p - 2] != '<')) {
            continue;
        }
        const auto tag = static_cast<std::int64_t>(p) - (end ? 2 : 1);
        const std::string_view rest = doc.substr(p + kPrefix.size());
        std::string_view name;
        for (std::string_view candidate : {kBlock, kChoice, kFallback}) {
            if (rest.substr(0, candidate.size()) == candidate) {
                name = candidate;
                break;
            }
        }
        if (name.empty() || rest.size() <= name.size()) {
            continue;
        }
        const char after = rest[name.size()];
        if (end ? after != '>' : kNameEndOrEmpty.find(after) == std::string_view::npos) {
            continue;
        }
        // Where the tag ends, and whether it is an empty element.
        const std::size_t close = doc.find('>', p);
        if (close == std::string_view::npos) {
            break;
        }
        const auto tagEnd = static_cast<std::int64_t>(close) + 1;
        const bool empty = !end && doc[close - 1] == '/';

        if (name == kBlock) {
            if (end) {
                if (!open.empty()) {
                    finish(open.back(), tag);
                    open.pop_back();
                }
            } else if (!empty) {
                open.emplace_back();
                open.back().from = tag;
            }
            continue;
        }
        if (open.empty()) {
            continue;
        }
        Block &b = open.back();
        if (name == kChoice) {
            if (!end && b.in == Block::In::Between && b.fallbackFrom == kNone) {
                const std::int64_t to = empty ? tagEnd : kNone;
                if (b.choiceFrom == kNone) {
                    b.choiceFrom = tag;
                    b.choiceTo = to;
                } else {
                    b.otherChoices.push_back({tag, to});
                }
                b.in = empty ? Block::In::Between : Block::In::Choice;
            } else if (end && b.in == Block::In::Choice) {
                (b.otherChoices.empty() ? b.choiceTo : b.otherChoices.back().to) = tagEnd;
                b.in = Block::In::Between;
            }
        } else if (!end && b.fallbackFrom == kNone && b.in != Block::In::Fallback) {
            // A Fallback met while a Choice is open: that Choice lost its end tag.
            b.fallbackFrom = tag;
            b.fallbackInner = tagEnd;
            b.fallbackTo = empty ? tagEnd : kNone;
            b.in = empty ? Block::In::Between : Block::In::Fallback;
        } else if (end && b.in == Block::In::Fallback) {
            b.fallbackTo = tagEnd;
            b.in = Block::In::Between;
        }
    }
    while (!open.empty()) {
        finish(open.back(), kNone);
        open.pop_back();
    }
    std::sort(m_unwraps.begin(), m_unwraps.end(), [](const Unwrap &a, const Unwrap &b) {
        return a.from < b.from || (a.from == b.from && a.to > b.to);
    });
    // Sorted and merged: nested blocks give spans inside others.
    std::sort(m_spans.begin(), m_spans.end(),
              [](const ByteSpan &a, const ByteSpan &b) { return a.from < b.from; });
    std::size_t w = 0;
    for (const ByteSpan &s : m_spans) {
        if (s.to <= s.from) {
            continue;
        }
        if (w > 0 && s.from <= m_spans[w - 1].to) {
            m_spans[w - 1].to = std::max(m_spans[w - 1].to, s.to);
        } else {
            m_spans[w++] = s;
        }
    }
    m_spans.resize(w);
}

bool AlternateContent::PassedOver(std::int64_t pos) const {
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), pos,
                               [](std::int64_t p, const ByteSpan &s) { return p < s.from; });
    return it != m_spans.begin() && pos < std::prev(it)->to;
}

bool AlternateContent::Unwrapped(std::string_view doc, std::int64_t from, std::int64_t to,
                                 std::string &out) const {
    auto it = std::lower_bound(m_unwraps.begin(), m_unwraps.end(), from,
                               [](const Unwrap &u, std::int64_t p) { return u.from < p; });
    std::string result;
    std::int64_t at = from;
    bool any = false;
    for (; it != m_unwraps.end() && it->from < to; ++it) {
        if (it->from < at || it->to > to) {
            continue; // inside a block given way already, or reaching out of the stretch
        }
        result.append(doc.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(it->from - at)));
        result.append(doc.substr(static_cast<std::size_t>(it->keepFrom),
                                 static_cast<std::size_t>(it->keepTo - it->keepFrom)));
        at = it->to;
        any = true;
    }
    if (!any) {
        return false;
    }
    result.append(doc.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(to - at)));
    out = std::move(result);
    return true;
}

void AlternateContent::Keep(std::int64_t from, std::int64_t to, std::vector<ByteSpan> &out) const {
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), from,
                               [](std::int64_t p, const ByteSpan &s) { return p < s.from; });
    if (it != m_spans.begin() && std::prev(it)->to > from) {
        --it;
    }
    for (; from < to && it != m_spans.end() && it->from < to; ++it) {
        if (it->from > from) {
            out.push_back({from, it->from});
        }
        from = std::max(from, it->to);
    }
    if (from < to) {
        out.push_back({from, to});
    }
}

} // namespace document_detail
