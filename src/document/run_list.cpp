/*
 * Stores extracted runs compactly: each record becomes an entry of a style id and a text slice.
 * Styles and their strings are interned in open-addressed hash tables, and texts share one growing
 * byte buffer. The slot tables hold id plus one, and InternString and InternStyle rebuild them
 * before probing so at most about half the slots are filled. Entries live in fixed-size blocks
 * that do not move once allocated. push_back and operator= turn full records into this form, and
 * operator[] and Records rebuild records from it.
 */
#include "document/document_reader.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

namespace {

constexpr std::string_view kSeparatorText = "###";
// A slot of zero is free; a filled slot holds the id plus one, so id 0 can still be stored.
constexpr std::uint32_t kFree = 0;

// Folds v into h; the order of folding matters, so the same fields in another order hash
// differently.
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// The slot of the id equal to the probe (equal(id) true), or the free slot where it goes.
template <class Equal>
std::size_t Probe(const std::vector<std::uint32_t> &slots, std::uint64_t hash, Equal equal) {
    // slots.size() must be a power of two for the mask to wrap the index, and at least one slot
    // must be free or the walk would not end.
    const std::size_t mask = slots.size() - 1;
    std::size_t k = static_cast<std::size_t>(hash) & mask;
    // Linear probing: a taken slot whose id is not the one sought sends the walk to the next slot,
    // wrapping at the end.
    while (slots[k] != kFree && !equal(slots[k] - 1)) {
        k = (k + 1) & mask;
    }
    return k;
}

} // namespace

RunList::RunList() {
    // The empty string takes the first id and the separator text the next. The text buffer begins
    // with the separator, so separator entries can point at offset 0.
    InternString(std::string_view());
    InternString(kSeparatorText);
    m_texts.assign(kSeparatorText);
}

RunList &RunList::operator=(const std::vector<RunRecord> &records) {
    // Entries and texts are dropped, but interned strings and styles carry over and are reused.
    clear();
    for (const RunRecord &record : records) {
        push_back(record);
    }
    return *this;
}

void RunList::clear() {
    // Swapping with an empty vector frees the blocks' memory. Interned strings and styles are
    // kept, so ids already handed out stay valid.
    std::vector<std::unique_ptr<Entry[]>>().swap(m_blocks);
    m_nEntries = 0;
    m_texts.assign(kSeparatorText);
    m_texts.shrink_to_fit();
}

std::uint64_t RunList::StringHash(const RunList &list, std::uint32_t id) {
    // Must hash the same way InternString does, or a rebuilt table would put ids where lookups do
    // not look.
    return std::hash<std::string_view>()(list.String(id));
}

std::uint64_t RunList::StyleHash(const RunList &list, std::uint32_t id) {
    const RunStyle &s = list.m_styles[id];
    std::uint64_t h = 0;
    // Styles that compare equal must give the same hash, or InternStyle keeps duplicates. The
    // signed sizes pass through uint32_t, so a negative value hashes as its bit pattern; the six
    // flags share one value, a byte apart.
    for (std::uint64_t v :
         {std::uint64_t{s.font}, std::uint64_t{s.color}, std::uint64_t{s.themeColor},
          std::uint64_t{s.themeShade}, std::uint64_t{s.highlight}, std::uint64_t{s.underline},
          std::uint64_t{s.lang}, std::uint64_t{s.align}, std::uint64_t(std::uint32_t(s.nSize)),
          std::uint64_t(std::uint32_t(s.nRow)), std::uint64_t(std::uint32_t(s.nCell)),
          std::uint64_t{s.bItalic} | std::uint64_t{s.bBold} << 8 | std::uint64_t{s.bUnderline} << 16 |
              std::uint64_t{s.bParaEnd} << 24 | std::uint64_t{s.bInTable} << 32 |
              std::uint64_t{s.bNumbered} << 40}) {
        h = Mix(h, v);
    }
    return h;
}

void RunList::Reindex(std::vector<std::uint32_t> &slots, std::size_t count,
                      std::uint64_t (*hash)(const RunList &, std::uint32_t), const RunList &list) {
    // Smallest power of two from 16 that exceeds twice the count plus two: a count of 20 goes 16,
    // 32, 64.
    std::size_t capacity = 16;
    while (capacity < count * 2 + 2) {
        capacity *= 2;
    }
    slots.assign(capacity, kFree);
    for (std::size_t id = 0; id < count; ++id) {
        // Rebuilding inserts distinct ids, so the probe only looks for the first free slot.
        const auto k =
            Probe(slots, hash(list, static_cast<std::uint32_t>(id)), [](std::uint32_t) { return false; });
        slots[k] = static_cast<std::uint32_t>(id) + 1;
    }
}

std::uint32_t RunList::InternString(std::string_view text) {
    // The table is rebuilt before the lookup whenever one more string would fill half of it, so
    // the probe finds a free slot. With 8 strings and 16 slots, (8+1)*2 = 18 ≥ 16, and the table
    // goes to 32 slots.
    if ((m_strings.size() + 1) * 2 >= m_stringSlots.size()) {
        Reindex(m_stringSlots, m_strings.size(), StringHash, *this);
    }
    const std::size_t k = Probe(m_stringSlots, std::hash<std::string_view>()(text),
                                [&](std::uint32_t id) { return String(id) == text; });
    if (m_stringSlots[k] != kFree) {
        return m_stringSlots[k] - 1;
    }
    const auto id = static_cast<std::uint32_t>(m_strings.size());
    m_strings.push_back(
        {static_cast<std::uint32_t>(m_stringBytes.size()), static_cast<std::uint32_t>(text.size())});
    m_stringBytes.append(text);
    m_stringSlots[k] = id + 1;
    return id;
}

std::string_view RunList::String(std::uint32_t id) const {
    const Span span = m_strings[id];
    return std::string_view(m_stringBytes).substr(span.offset, span.length);
}

std::uint32_t RunList::InternStyle(const RunStyle &style) {
    if ((m_styles.size() + 1) * 2 >= m_styleSlots.size()) {
        Reindex(m_styleSlots, m_styles.size(), StyleHash, *this);
    }
    // Hash the candidate as if it were already stored.
    m_styles.push_back(style);
    const auto candidate = static_cast<std::uint32_t>(m_styles.size() - 1);
    // The candidate's own id is excluded, so the probe matches only a style stored earlier.
    const std::size_t k = Probe(m_styleSlots, StyleHash(*this, candidate),
                                [&](std::uint32_t id) { return id != candidate && m_styles[id] == style; });
    if (m_styleSlots[k] != kFree) {
        // A duplicate drops the trial copy and returns the id already stored.
        m_styles.pop_back();
        return m_styleSlots[k] - 1;
    }
    m_styleSlots[k] = candidate + 1;
    return candidate;
}

void RunList::Append(std::uint32_t style, std::string_view text) {
    Entry entry{style, 0, 0};
    // The separator uses the "###" kept at offset 0 of the text buffer instead of a new copy.
    if (text == kSeparatorText) {
        entry.textLength = static_cast<std::uint32_t>(kSeparatorText.size());
    } else if (!text.empty() && text.size() <= std::numeric_limits<std::uint32_t>::max() - m_texts.size()) {
        // Texts add up to no more than the document; only repeated extractions without a release
        // in between could fill 4 GiB, and their texts are then kept empty.
        entry.textOffset = static_cast<std::uint32_t>(m_texts.size());
        entry.textLength = static_cast<std::uint32_t>(text.size());
        m_texts.append(text);
    }
    // A new block is allocated when the entry count reaches the capacity of the blocks held. The
    // low kBlockShift bits of the count give the place in the last block.
    if ((m_nEntries >> kBlockShift) == m_blocks.size()) {
        m_blocks.emplace_back(new Entry[std::size_t{1} << kBlockShift]);
    }
    m_blocks.back()[m_nEntries & ((std::size_t{1} << kBlockShift) - 1)] = entry;
    ++m_nEntries;
}

void RunList::ReserveText(std::size_t bytes) {
    // Reserves only when the total still fits the 32-bit offsets the entries keep.
    if (bytes <= std::numeric_limits<std::uint32_t>::max() - m_texts.size()) {
        m_texts.reserve(m_texts.size() + bytes);
    }
}

std::string_view RunList::TextAt(std::size_t k) const {
    const Entry &entry = EntryAt(k);
    // Empty or dropped texts have length 0 and give an empty view.
    return std::string_view(m_texts).substr(entry.textOffset, entry.textLength);
}

void RunList::push_back(const RunRecord &r) {
    RunStyle style;
    // Each field is interned, so strings from records add to the string table, which clear does
    // not empty.
    style.font = InternString(r.strFont);
    style.color = InternString(r.strColor);
    style.themeColor = InternString(r.strThemeColor);
    style.themeShade = InternString(r.strThemeShade);
    style.highlight = InternString(r.strHighlight);
    style.underline = InternString(r.strUnderline);
    style.lang = InternString(r.strLang);
    style.align = InternString(r.strAlign);
    style.nSize = r.nSize;
    style.nRow = r.nRow;
    style.nCell = r.nCell;
    style.bItalic = r.bItalic;
    style.bBold = r.bBold;
    style.bUnderline = r.bUnderline;
    style.bParaEnd = r.bParaEnd;
    style.bInTable = r.bInTable;
    style.bNumbered = r.bNumbered;
    Append(InternStyle(style), r.strText);
}

RunRecord RunList::operator[](std::size_t k) const {
    const RunStyle &s = StyleAt(k);
    RunRecord r;
    r.strFont = String(s.font);
    r.strColor = String(s.color);
    r.strThemeColor = String(s.themeColor);
    r.strThemeShade = String(s.themeShade);
    r.nSize = s.nSize;
    r.strHighlight = String(s.highlight);
    r.strUnderline = String(s.underline);
    r.strLang = String(s.lang);
    r.bItalic = s.bItalic;
    r.bBold = s.bBold;
    r.bUnderline = s.bUnderline;
    r.strText = TextAt(k);
    r.bParaEnd = s.bParaEnd;
    r.bInTable = s.bInTable;
    r.bNumbered = s.bNumbered;
    r.strAlign = String(s.align);
    r.nRow = s.nRow;
    r.nCell = s.nCell;
    return r;
}

std::vector<RunRecord> RunList::Records() const {
    std::vector<RunRecord> records;
    records.reserve(size());
    for (std::size_t k = 0; k < size(); ++k) {
        // One record per entry, rebuilt through operator[].
        records.push_back((*this)[k]);
    }
    return records;
}
