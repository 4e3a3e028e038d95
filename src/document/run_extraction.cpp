#include "document/document_reader.h"

#include "document/byte_windows.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

using document_detail::BlockText;
using document_detail::VisitWindowHits;
using document_detail::WindowHit;
using document_detail::WindowPattern;

namespace {

constexpr std::string_view kSeparatorText = "###";
constexpr int kSeparatorSize = 9999;

// Numbering test: "<w:numPr>" at the visited offset, "</w:numPr>" right after its 9-byte window.
constexpr WindowPattern kNumberingWindows[] = {{"<w:numPr>", 0, 0}, {"</w:numPr>", 9, 1}};

// Property blocks (w:rPr) and text blocks (w:t) of a paragraph span, in the order compared at one
// offset: property start, property end, then text start, text end.
enum RunWindow { kPropStart, kPropEnd, kTextStart, kTextEnd };
constexpr WindowPattern kRunWindows[] = {
    {"<w:rPr>", 0, kPropStart}, {"</w:rPr>", 7, kPropEnd}, {"<w:t>", 0, kTextStart},
    {"<w:t ", 0, kTextStart},   {"</w:t>", 5, kTextEnd},
};
constexpr std::int64_t kPropStartLength = 7;
constexpr std::int64_t kTextStartLength = 5;

// A row start is "<w:tr" followed by white space or ">" (not "<w:trPr"); its end window lies 13
// bytes after the visited offset. Cells need the exact tags; cell paragraphs are found as the
// body's paragraphs (kParagraphWindows).
constexpr WindowPattern kRowWindows[] = {{"<w:tr", 0, 0, document_detail::kNameEnd}, {"</w:tr>", 13, 1}};
constexpr WindowPattern kCellWindows[] = {{"<w:tc>", 0, 0}, {"</w:tc>", 6, 1}};
// A "</w:tr>" right before the table's "</w:tbl>" is seen 5 offsets after the TableEnd marker.
constexpr std::int64_t kRowScanReach = 5;
// Where a tag's end window lies from the visited offset: "</w:tbl>", "</w:tr>", "</w:tc>".
constexpr std::int64_t kTableEndShift = document_detail::kBodyWindows[3].shift;
constexpr std::int64_t kRowEndShift = 13;
constexpr std::int64_t kCellEndShift = 6;
// A table start of any form ("<w:tbl" and white space or ">"), nested in a row or cell.
constexpr std::string_view kTableName = "<w:tbl";

// `xml:space="preserve">` is cut from the front of a text that mentions xml:space= anywhere.
constexpr std::string_view kXmlSpace = "xml:space=";
constexpr std::size_t kXmlSpaceCut = 21;

constexpr std::int64_t kUnset = -1;

// The longest property value taken; a longer one is taken as absent.
constexpr std::size_t kMaxValue = 64;

// Appends the tags the windows find over the visited offsets [lo, hi] to out ('S' for the first
// pattern, 'E' for the second), testing the run flag once per offset as the byte loop would.
void AppendTags(std::string_view doc, std::int64_t lo, std::int64_t hi,
                std::span<const WindowPattern> windows, const platform::RunFlag &running,
                std::vector<TagPos> &out) {
    std::vector<WindowHit> hits;
    std::int64_t offset = kUnset;
    VisitWindowHits(doc, lo, hi, windows, hits, [&](const WindowHit &hit) {
        if (hit.pos != offset) {
            offset = hit.pos;
            if (!platform::IsRunning(running)) {
                return false;
            }
        }
        out.push_back({hit.kind == 0 ? 'S' : 'E', static_cast<std::int32_t>(hit.pos)});
        return true;
    });
}

// A row or cell start at `start` followed by another start, or by nothing, before `bound` (that
// start's tag, or the end tag of the table or row): its own end is lost, cut off or damaged. It is
// read up to bound, as if its end tag (whose window lies endShift after the visited offset) stood
// there; the visited offset of that tag is returned. A table start in between means the next start
// is a nested table's row or cell, not a lost end: kUnset, and nothing is read.
std::int64_t LostEnd(std::string_view doc, std::int64_t start, std::int64_t bound, std::int64_t endShift) {
    const std::int64_t end = bound - endShift;
    if (end < start) {
        return kUnset;
    }
    const auto n = static_cast<std::int64_t>(doc.size());
    const std::int64_t from = std::min(start, n);
    const std::string_view between = doc.substr(static_cast<std::size_t>(from),
                                                static_cast<std::size_t>(std::clamp(bound, from, n) - from));
    for (std::size_t p = between.find(kTableName); p != std::string_view::npos;
         p = between.find(kTableName, p + 1)) {
        const std::size_t after = static_cast<std::size_t>(from) + p + kTableName.size();
        if (after < doc.size() && document_detail::kNameEnd.find(doc[after]) != std::string_view::npos) {
            return kUnset;
        }
    }
    return end;
}

// The visited offset of the end tag of the start tags[k]: the next tag when it is an end, else the
// lost end up to the next start or, for the last tag, to the enclosing element's end tag.
std::int64_t EndOf(std::string_view doc, const std::vector<TagPos> &tags, std::size_t k,
                   std::int64_t outerEndTag, std::int64_t endShift) {
    const bool last = k + 1 == tags.size();
    if (!last && tags[k + 1].chKind == 'E') {
        return tags[k + 1].nPos;
    }
    return LostEnd(doc, tags[k].nPos, last ? outerEndTag : tags[k + 1].nPos, endShift);
}

// The value of the first pattern in text: the text between the first double quote after the
// pattern's first byte and the next one; empty when there is no such pair. A value longer than
// kMaxValue counts as absent: no property of a run is that long, and every record of the run list
// would carry it to the page.
bool FindValue(std::string_view text, std::string_view pattern, std::string_view &value) {
    const std::size_t p = text.find(pattern);
    if (p == std::string_view::npos) {
        return false;
    }
    value = {};
    const std::size_t open = text.find('"', p + 1);
    if (open == std::string_view::npos) {
        return true;
    }
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return true;
    }
    if (close - open - 1 > kMaxValue) {
        return false;
    }
    value = text.substr(open + 1, close - open - 1);
    return true;
}

std::string_view ValueOr(std::string_view text, std::string_view pattern, std::string_view absent) {
    std::string_view value;
    return FindValue(text, pattern, value) ? value : absent;
}

// Decimal like the C runtime's _wtoi: leading white space, an optional sign, digits up to the first
// other character; 0 without digits. Clamped to the int range instead of overflowing.
int ParseInt(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) {
        ++k;
    }
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
        negative = text[k] == '-';
        ++k;
    }
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
        magnitude = magnitude * 10 + (text[k] - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

void DocumentReader::ExtractRuns(std::vector<RunRecord> *out) {
    SendRange(0, 100);
    SendPos(0);
    std::int64_t pairs = 0;
    const auto count = static_cast<std::int64_t>(m_vecMarkers.size());
    // The texts of one pass are stretches of the document that barely overlap: with room for the
    // document's length the text store holds them without moving.
    m_vecRuns.ReserveText(static_cast<std::size_t>(Length()));
    for (std::int64_t k = 0; k + 1 < count; ++k) {
        if (!Running()) {
            break;
        }
        const TagMarker &marker = m_vecMarkers[static_cast<std::size_t>(k)];
        const TagMarker &next = m_vecMarkers[static_cast<std::size_t>(k + 1)];
        if (marker.kind == MarkerKind::ParaStart) {
            ++pairs;
            if (next.kind == MarkerKind::ParaEnd) {
                SendPos(pairs * 100 / count);
                NumberingTest(marker.nPos, next.nPos);
                ParseParagraphRuns(marker.nPos, next.nPos);
            }
            AppendSeparator();
        }
        m_props.bNumbered = 0;
        // A table start not followed by a table end has lost its end: what it holds comes with the
        // markers after it, as body paragraphs and tables.
        if (marker.kind == MarkerKind::TableStart) {
            m_props.bInTable = 1;
            ++pairs;
            if (next.kind == MarkerKind::TableEnd) {
                SendPos(pairs * 100 / count);
                ScanTableRows(marker.nPos, next.nPos);
            }
            m_props.bInTable = 0;
            m_nRow = 0;
            m_nCell = 0;
            m_props.nRow = 0;
            m_props.nCell = 0;
        }
    }
    if (out != nullptr) {
        *out = m_vecRuns.Records();
    }
}

void DocumentReader::NumberingTest(std::int64_t start, std::int64_t end) {
    std::vector<WindowHit> hits;
    std::int64_t numStart = 0;
    std::int64_t numEnd = 0;
    std::int64_t offset = kUnset;
    // Both windows of an offset are compared before the positions are: an empty
    // <w:numPr></w:numPr> sets both to the same offset and does not count.
    const auto compare = [&] {
        if (numStart != numEnd) {
            m_props.bNumbered = 1;
        }
    };
    bool stopped = false;
    VisitWindowHits(Doc(), start, end, kNumberingWindows, hits, [&](const WindowHit &hit) {
        if (hit.pos != offset) {
            if (offset != kUnset) {
                compare();
            }
            offset = hit.pos;
            if (!Running()) {
                stopped = true;
                return false;
            }
        }
        (hit.kind == 0 ? numStart : numEnd) = offset;
        return true;
    });
    if (offset != kUnset && !stopped) {
        compare();
    }
}

int DocumentReader::ParseParagraphRuns(std::int64_t start, std::int64_t end) {
    const std::string_view doc = Doc();
    // The span [start, end) read as text serves the alignment only.
    SetString(m_props.align, ValueOr(BlockText(doc, start, end), "<w:jc w:val=", "NULL"));

    std::vector<WindowHit> hits;
    std::int64_t propStart = kUnset;
    std::int64_t propEnd = kUnset;
    std::int64_t textStart = kUnset;
    std::int64_t textEnd = kUnset;
    std::int64_t offset = kUnset;
    VisitWindowHits(doc, start, end, kRunWindows, hits, [&](const WindowHit &hit) {
        if (hit.pos != offset) {
            offset = hit.pos;
            if (!Running()) {
                return false;
            }
        }
        switch (hit.kind) {
        case kPropStart:
            propStart = hit.pos;
            break;
        case kPropEnd:
            propEnd = hit.pos;
            break;
        case kTextStart:
            textStart = hit.pos;
            break;
        default:
            textEnd = hit.pos;
            break;
        }
        // A block is taken once its end lies after its start; the later of two starts counts, and
        // an end seen before any start waits for a later end.
        if (propStart != kUnset && propEnd > propStart) {
            SetPropsFromBlock(BlockText(doc, propStart + kPropStartLength, propEnd + kPropStartLength));
            propStart = propEnd = kUnset;
        }
        if (textStart != kUnset && textEnd > textStart) {
            std::string_view text = BlockText(doc, textStart + kTextStartLength, textEnd + kTextStartLength);
            if (text.find(kXmlSpace) != std::string_view::npos) {
                text = text.size() > kXmlSpaceCut ? text.substr(kXmlSpaceCut) : std::string_view();
            }
            AppendText(text);
            textStart = textEnd = kUnset;
        }
        return true;
    });
    return 1;
}

void DocumentReader::SetString(std::uint32_t &id, std::string_view value) {
    if (m_vecRuns.String(id) != value) {
        id = m_vecRuns.InternString(value);
    }
}

void DocumentReader::SetPropsFromBlock(std::string_view block) {
    SetString(m_props.font, ValueOr(block, "w:rFonts w:ascii=", "Default"));
    std::string_view size;
    if (FindValue(block, "<w:sz w:val=", size)) {
        m_props.nSize = ParseInt(size) / 2;
    }
    SetString(m_props.color, ValueOr(block, "<w:color w:val=", "NULL"));
    SetString(m_props.themeColor, ValueOr(block, "w:themeColor=", "NULL"));
    SetString(m_props.themeShade, ValueOr(block, "w:themeShade=", "NULL"));
    SetString(m_props.highlight, ValueOr(block, "<w:highlight w:val=", "NULL"));
    std::string_view underline;
    m_props.bUnderline = FindValue(block, "<w:u w:val=", underline) ? 1 : 0;
    SetString(m_props.underline, m_props.bUnderline ? underline : std::string_view("NULL"));
    SetString(m_props.lang, ValueOr(block, " <w:lang w:val=", "Default"));
    m_props.bBold = block.find("<w:b/>") != std::string_view::npos ? 1 : 0;
    m_props.bItalic = block.find("<w:i/>") != std::string_view::npos ? 1 : 0;
}

void DocumentReader::AppendText(std::string_view text) {
    // Runs in a row mostly share their properties: the style is looked up only when they change.
    if (!m_bHaveStyle || !(m_props == m_lastProps)) {
        m_nLastStyle = m_vecRuns.InternStyle(m_props);
        m_lastProps = m_props;
        m_bHaveStyle = true;
    }
    m_vecRuns.Append(m_nLastStyle, text);
}

void DocumentReader::AppendSeparator() {
    RunStyle separator;
    separator.font = separator.color = separator.themeColor = separator.themeShade = separator.highlight =
        separator.underline = separator.lang = separator.align = RunList::kSeparator;
    separator.nSize = kSeparatorSize;
    separator.bParaEnd = 1;
    if (!m_bHaveSeparator) {
        m_nSeparatorStyle = m_vecRuns.InternStyle(separator);
        m_bHaveSeparator = true;
    }
    m_vecRuns.Append(m_nSeparatorStyle, kSeparatorText);
    // The record being filled was the separator: the table position it leaves is none.
    m_props.bInTable = 0;
    m_props.nRow = 0;
    m_props.nCell = 0;
}

void DocumentReader::ScanTableRows(std::int64_t start, std::int64_t end) {
    AppendTags(Doc(), start, end + kRowScanReach, kRowWindows, m_bProcessRunning, m_vecRowTags);
    ProcessTableRows(end + kTableEndShift);
    m_vecRowTags.clear();
    m_vecCellTags.clear();
}

void DocumentReader::ProcessTableRows(std::int64_t tableEndTag) {
    const std::string_view doc = Doc();
    for (std::size_t k = 0; k < m_vecRowTags.size(); ++k) {
        if (!Running()) {
            break;
        }
        const TagPos tag = m_vecRowTags[k];
        if (tag.chKind != 'S') {
            continue;
        }
        const std::int64_t end = EndOf(doc, m_vecRowTags, k, tableEndTag, kRowEndShift);
        if (end != kUnset) {
            ++m_nRow;
            m_props.nRow = m_nRow;
            ScanRowCells(tag.nPos, end);
            ProcessRowCells(end + kRowEndShift);
        }
        m_vecCellTags.clear();
        m_nCell = 0;
    }
}

void DocumentReader::ScanRowCells(std::int64_t start, std::int64_t end) {
    AppendTags(Doc(), start, end, kCellWindows, m_bProcessRunning, m_vecCellTags);
}

void DocumentReader::ProcessRowCells(std::int64_t rowEndTag) {
    const std::string_view doc = Doc();
    for (std::size_t k = 0; k < m_vecCellTags.size(); ++k) {
        if (!Running()) {
            break;
        }
        const TagPos tag = m_vecCellTags[k];
        if (tag.chKind != 'S') {
            continue;
        }
        const std::int64_t end = EndOf(doc, m_vecCellTags, k, rowEndTag, kCellEndShift);
        if (end != kUnset) {
            ++m_nCell;
            m_props.nCell = m_nCell;
            AppendTags(doc, tag.nPos, end, document_detail::kParagraphWindows, m_bProcessRunning,
                       m_vecParaTags);
            ProcessCellParagraphs();
        }
        m_vecParaTags.clear();
    }
}

void DocumentReader::ProcessCellParagraphs() {
    for (std::size_t k = 0; k + 1 < m_vecParaTags.size(); ++k) {
        if (!Running()) {
            break;
        }
        if (m_vecParaTags[k].chKind == 'S' && m_vecParaTags[k + 1].chKind == 'E') {
            ParseParagraphRuns(m_vecParaTags[k].nPos, m_vecParaTags[k + 1].nPos);
        }
    }
}
