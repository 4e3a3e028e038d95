#include "toolkit/page_sections.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace toolkit {
namespace {

// Deeper nesting than this is not carried over a cut (the preview writer nests at most 7 deep).
constexpr std::size_t kMaxOpen = 64;
// A start tag longer than this is carried over a cut by its bare name.
constexpr std::size_t kMaxReopenedTag = 1024;
// How far back a cut inside text looks for a space.
constexpr std::size_t kSpaceLookBack = 4096;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNameChar(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

template <std::size_t N> bool OneOf(std::string_view name, const std::array<std::string_view, N> &names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 15> kVoid{"br",    "hr",     "img",   "meta",  "link",
                                                 "input", "col",    "area",  "base",  "wbr",
                                                 "param", "source", "embed", "track", "keygen"};
constexpr std::array<std::string_view, 5> kRawText{"script", "style", "textarea", "title", "xmp"};
// Every section is parsed as a page of its own, with its own implicit html and body.
constexpr std::array<std::string_view, 3> kPageLevel{"html", "head", "body"};
constexpr std::array<std::string_view, 4> kRowParents{"table", "tbody", "thead", "tfoot"};

struct Tag {
    enum class Kind { Text, Start, End, Other } kind = Kind::Text;
    std::string name;    // lower case
    std::size_t end = 0; // one past the ">"
    bool selfClosing = false;
};

struct Open {
    std::string name;
    std::size_t begin;
    std::size_t end;
};

} // namespace

class PageSplitter::Impl {
public:
    Impl(std::string_view page, const SectionLimits &limits) : m_page(page), m_limits(limits) {}

    bool CutUpTo(std::size_t upTo, std::vector<PageSection> &out) {
        m_sections = std::move(out);
        while (!m_done && m_sectionBegin < upTo) {
            Step();
        }
        out = std::move(m_sections);
        return m_done;
    }

private:
    // Reads the text up to the next tag and the tag; the last step ends the last section.
    void Step() {
        if (m_at >= m_page.size()) {
            Finish();
            return;
        }
        const std::size_t lt = m_page.find('<', m_at);
        const std::size_t textEnd = lt == std::string_view::npos ? m_page.size() : lt;
        CutText(m_at, textEnd);
        if (lt == std::string_view::npos) {
            Finish();
            return;
        }
        const Tag tag = ReadTag(lt);
        if (tag.kind == Tag::Kind::Text) {
            m_at = lt + 1;
            return;
        }
        BeforeTag(lt, tag);
        m_at = AfterTag(lt, tag);
    }

    void Finish() {
        m_sections.push_back({m_sectionBegin, m_page.size(), std::move(m_reopen), {}});
        m_sectionBegin = m_page.size();
        m_at = m_page.size();
        m_done = true;
    }

    std::size_t Size(std::size_t at) const { return at - m_sectionBegin; }
    std::size_t Target() const { return m_sectionBegin == 0 ? m_limits.first : m_limits.target; }
    bool TopLevel() const { return m_open.empty() && m_dropped == 0; }

    void Cut(std::size_t at) {
        std::string close;
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
            close += "</" + it->name + ">";
        }
        m_sections.push_back({m_sectionBegin, at, std::move(m_reopen), std::move(close)});
        m_sectionBegin = at;
        m_reopen.clear();
        for (const Open &open : m_open) {
            if (open.end - open.begin <= kMaxReopenedTag) {
                m_reopen.append(m_page.substr(open.begin, open.end - open.begin));
            } else {
                m_reopen += "<" + open.name + ">";
            }
        }
    }

    // Text [from, to): cut where a section would grow past the hard limit.
    void CutText(std::size_t from, std::size_t to) {
        while (from < to && Size(to) > m_limits.hardCut) {
            std::size_t cut = m_sectionBegin + m_limits.hardCut;
            if (cut < from) {
                cut = from;
            }
            if (cut <= m_sectionBegin || cut >= to) {
                return;
            }
            cut = TextCutNear(from, cut);
            Cut(cut);
            from = cut;
        }
    }

    // A place at or before cut, after from and after the section's start, that splits neither a
    // word when avoidable, nor a character, nor a character reference.
    std::size_t TextCutNear(std::size_t from, std::size_t cut) const {
        const std::size_t low = std::max(from, m_sectionBegin + 1);
        const std::size_t spaceLow = cut > low + kSpaceLookBack ? cut - kSpaceLookBack : low;
        for (std::size_t i = cut; i > spaceLow; --i) {
            if (m_page[i - 1] == ' ') {
                return i;
            }
        }
        std::size_t at = cut;
        while (at > low && (static_cast<unsigned char>(m_page[at]) & 0xC0) == 0x80) {
            --at;
        }
        for (std::size_t i = at; i > low && at - i < 32; --i) {
            const char c = m_page[i - 1];
            if (c == ';') {
                break;
            }
            if (c == '&') {
                return i - 1 > m_sectionBegin ? i - 1 : at;
            }
        }
        return at > m_sectionBegin ? at : cut;
    }

    Tag ReadTag(std::size_t lt) {
        Tag tag;
        const std::size_t n = m_page.size();
        if (lt + 1 >= n) {
            return tag;
        }
        const char next = m_page[lt + 1];
        if (next == '!' || next == '?') {
            if (m_page.compare(lt, 4, "<!--") == 0) {
                const std::size_t close = m_page.find("-->", lt + 4);
                tag.kind = Tag::Kind::Other;
                tag.end = close == std::string_view::npos ? n : close + 3;
                return tag;
            }
            tag.kind = Tag::Kind::Other;
            tag.end = NextGreater(lt);
            return tag;
        }
        std::size_t nameAt = lt + 1;
        if (next == '/') {
            ++nameAt;
        }
        if (nameAt >= n || !IsAlpha(m_page[nameAt])) {
            return tag;
        }
        const std::size_t gt = NextGreater(lt);
        if (gt == n) {
            return tag; // never closed: text to the end
        }
        std::size_t nameEnd = nameAt;
        while (nameEnd < gt && IsNameChar(m_page[nameEnd])) {
            tag.name += Lower(m_page[nameEnd]);
            ++nameEnd;
        }
        tag.kind = next == '/' ? Tag::Kind::End : Tag::Kind::Start;
        tag.end = gt;
        tag.selfClosing = gt >= 2 && m_page[gt - 2] == '/';
        return tag;
    }

    // One past the first ">" after at; the page's size when there is none. Linear over a page.
    std::size_t NextGreater(std::size_t at) {
        if (m_nextGreater == std::string_view::npos || m_nextGreater <= at) {
            if (m_noMoreGreater) {
                return m_page.size();
            }
            m_nextGreater = m_page.find('>', at + 1);
            if (m_nextGreater == std::string_view::npos) {
                m_noMoreGreater = true;
                return m_page.size();
            }
        }
        return m_nextGreater + 1;
    }

    void PopImplicitParagraph() {
        if (!m_open.empty() && m_open.back().name == "p" && m_dropped == 0) {
            m_open.pop_back();
        }
    }

    void BeforeTag(std::size_t lt, const Tag &tag) {
        if (tag.kind == Tag::Kind::Start && (tag.name == "p" || tag.name == "table")) {
            // A paragraph ends where the next paragraph or a table starts.
            PopImplicitParagraph();
        }
        if (tag.kind == Tag::Kind::Start && tag.name == "p" && TopLevel()) {
            // Between two paragraphs the sections meet as the paragraphs would (a table's edge
            // would not: the layout gives it an empty paragraph on either side).
            const bool boundary = !m_lastTopWasTable && Size(lt) >= Target();
            m_lastTopWasTable = false;
            if (boundary || Size(lt) >= m_limits.hardCut) {
                Cut(lt);
            }
            return;
        }
        if (tag.kind == Tag::Kind::Start && tag.name == "tr" && Size(lt) >= m_limits.rowCut &&
            !m_open.empty() && OneOf(m_open.back().name, kRowParents)) {
            Cut(lt);
            return;
        }
        if (Size(lt) >= m_limits.hardCut) {
            Cut(lt);
        }
    }

    std::size_t AfterTag(std::size_t lt, const Tag &tag) {
        if (tag.kind == Tag::Kind::Other) {
            return tag.end;
        }
        if (OneOf(tag.name, kPageLevel)) {
            return tag.end;
        }
        if (tag.kind == Tag::Kind::End) {
            if (m_dropped > 0) {
                --m_dropped;
                return tag.end;
            }
            for (std::size_t i = m_open.size(); i > 0; --i) {
                if (m_open[i - 1].name == tag.name) {
                    m_open.resize(i - 1);
                    if (tag.name == "table" && TopLevel()) {
                        m_lastTopWasTable = true;
                    }
                    break;
                }
            }
            return tag.end;
        }
        if (OneOf(tag.name, kVoid) || tag.selfClosing) {
            return tag.end;
        }
        if (TopLevel()) {
            m_lastTopWasTable = false;
        }
        if (m_open.size() < kMaxOpen && m_dropped == 0) {
            m_open.push_back({tag.name, lt, tag.end});
        } else {
            ++m_dropped;
        }
        if (OneOf(tag.name, kRawText)) {
            // Its content is text up to its own end tag, never cut.
            return FindEndTag(tag.name, tag.end);
        }
        return tag.end;
    }

    std::size_t FindEndTag(const std::string &name, std::size_t from) const {
        std::size_t at = from;
        while (true) {
            at = m_page.find("</", at);
            if (at == std::string_view::npos) {
                return m_page.size();
            }
            bool match = at + 2 + name.size() <= m_page.size();
            for (std::size_t i = 0; match && i < name.size(); ++i) {
                match = Lower(m_page[at + 2 + i]) == name[i];
            }
            if (match) {
                return at;
            }
            at += 2;
        }
    }

    std::string_view m_page;
    SectionLimits m_limits;
    std::vector<PageSection> m_sections;
    std::size_t m_at = 0;
    bool m_done = false;
    std::size_t m_sectionBegin = 0;
    std::string m_reopen;
    std::vector<Open> m_open;
    // Start tags beyond kMaxOpen, matched by the next end tags of any name.
    std::size_t m_dropped = 0;
    bool m_lastTopWasTable = false;
    std::size_t m_nextGreater = std::string_view::npos;
    bool m_noMoreGreater = false;
};

PageSplitter::PageSplitter(std::string_view page, const SectionLimits &limits)
    : m_impl(std::make_unique<Impl>(page, limits)) {}

PageSplitter::~PageSplitter() = default;

bool PageSplitter::CutUpTo(std::size_t upTo, std::vector<PageSection> &out) {
    return m_impl->CutUpTo(upTo, out);
}

std::vector<PageSection> SplitPage(std::string_view page, const SectionLimits &limits) {
    std::vector<PageSection> sections;
    PageSplitter(page, limits).CutUpTo(page.size() + 1, sections);
    return sections;
}

} // namespace toolkit
