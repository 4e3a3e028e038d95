#include "document/document_reader.h"

#include "document/byte_windows.h"

#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

using document_detail::BlockText;
using document_detail::CollectWindowHits;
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
// body's paragraphs.
constexpr WindowPattern kRowWindows[] = {{"<w:tr", 0, 0, document_detail::kNameEnd}, {"</w:tr>", 13, 1}};
constexpr WindowPattern kCellWindows[] = {{"<w:tc>", 0, 0}, {"</w:tc>", 6, 1}};
constexpr WindowPattern kCellParaWindows[] = {{"<w:p", 0, 0, document_detail::kNameEndOrEmpty},
                                              {"</w:p>", 12, 1}};
// A "</w:tr>" right before the table's "</w:tbl>" is seen 5 offsets after the TableEnd marker.
constexpr std::int64_t kRowScanReach = 5;

// `xml:space="preserve">` is cut from the front of a text that mentions xml:space= anywhere.
constexpr std::string_view kXmlSpace = "xml:space=";
constexpr std::size_t kXmlSpaceCut = 21;

constexpr std::int64_t kUnset = -1;

// Appends the tags the windows find over the visited offsets [lo, hi] to out ('S' for the first
// pattern, 'E' for the second), testing the run flag once per offset as the byte loop would.
void AppendTags(std::string_view doc, std::int64_t lo, std::int64_t hi,
                std::span<const WindowPattern> windows, const platform::RunFlag &running,
                std::vector<TagPos> &out) {
    std::vector<WindowHit> hits;
    CollectWindowHits(doc, lo, hi, windows, hits);
    std::int64_t offset = kUnset;
    for (const WindowHit &hit : hits) {
        if (hit.pos != offset) {
            offset = hit.pos;
            if (!platform::IsRunning(running)) {
                break;
            }
        }
        out.push_back({hit.kind == 0 ? 'S' : 'E', hit.pos});
    }
}

// The value of the first pattern in text: the text between the first double quote after the
// pattern's first byte and the next one; empty when there is no such pair.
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
    value = text.substr(open + 1, close - open - 1);
    return true;
}

std::string ValueOr(std::string_view text, std::string_view pattern, std::string_view absent) {
    std::string_view value;
    return std::string(FindValue(text, pattern, value) ? value : absent);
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
    for (std::int64_t k = 0; k + 1 < count; ++k) {
        if (!Running()) {
            break;
        }
        const TagMarker &marker = m_vecMarkers[static_cast<std::size_t>(k)];
        const TagMarker &next = m_vecMarkers[static_cast<std::size_t>(k + 1)];
        if (marker.strName == "ParaStart") {
            ++pairs;
            if (next.strName == "ParaEnd") {
                SendPos(pairs * 100 / count);
                NumberingTest(marker.nPos, next.nPos);
                ParseParagraphRuns(marker.nPos, next.nPos);
            }
            AppendSeparator();
        }
        m_props.bNumbered = 0;
        if (marker.strName == "TableStart") {
            m_run.bInTable = 1;
            ++pairs;
            if (next.strName == "TableEnd") {
                SendPos(pairs * 100 / count);
                ScanTableRows(marker.nPos, next.nPos);
            }
            m_run.bInTable = 0;
            m_nRow = 0;
            m_nCell = 0;
            m_run.nRow = 0;
            m_run.nCell = 0;
        }
    }
    if (out != nullptr) {
        *out = m_vecRuns;
    }
}

void DocumentReader::NumberingTest(std::int64_t start, std::int64_t end) {
    std::vector<WindowHit> hits;
    CollectWindowHits({Bytes(), m_strDocument.size()}, start, end, kNumberingWindows, hits);
    std::int64_t numStart = 0;
    std::int64_t numEnd = 0;
    // Both windows of an offset are compared before the positions are: an empty
    // <w:numPr></w:numPr> sets both to the same offset and does not count.
    for (std::size_t k = 0; k < hits.size();) {
        const std::int64_t offset = hits[k].pos;
        if (!Running()) {
            return;
        }
        for (; k < hits.size() && hits[k].pos == offset; ++k) {
            (hits[k].kind == 0 ? numStart : numEnd) = offset;
        }
        if (numStart != numEnd) {
            m_props.bNumbered = 1;
        }
    }
}

int DocumentReader::ParseParagraphRuns(std::int64_t start, std::int64_t end) {
    const std::string_view doc(Bytes(), m_strDocument.size());
    // The span [start, end) read as text serves the alignment only.
    m_props.strAlign = ValueOr(BlockText(doc, start, end), "<w:jc w:val=", "NULL");

    std::vector<WindowHit> hits;
    CollectWindowHits(doc, start, end, kRunWindows, hits);
    std::int64_t propStart = kUnset;
    std::int64_t propEnd = kUnset;
    std::int64_t textStart = kUnset;
    std::int64_t textEnd = kUnset;
    std::int64_t offset = kUnset;
    for (const WindowHit &hit : hits) {
        if (hit.pos != offset) {
            offset = hit.pos;
            if (!Running()) {
                break;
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
            m_run.strFont = m_props.strFont;
            m_run.strColor = m_props.strColor;
            m_run.strThemeColor = m_props.strThemeColor;
            m_run.strThemeShade = m_props.strThemeShade;
            m_run.nSize = m_props.nSize;
            m_run.strHighlight = m_props.strHighlight;
            m_run.strUnderline = m_props.strUnderline;
            m_run.strLang = m_props.strLang;
            m_run.bItalic = m_props.bItalic;
            m_run.bBold = m_props.bBold;
            m_run.bUnderline = m_props.bUnderline;
            m_run.bNumbered = m_props.bNumbered;
            m_run.strAlign = m_props.strAlign;
            m_run.strText.assign(text);
            m_run.bParaEnd = 0;
            m_vecRuns.push_back(m_run);
            textStart = textEnd = kUnset;
        }
    }
    return 1;
}

void DocumentReader::SetPropsFromBlock(std::string_view block) {
    m_props.strFont = ValueOr(block, "w:rFonts w:ascii=", "Default");
    std::string_view size;
    if (FindValue(block, "<w:sz w:val=", size)) {
        m_props.nSize = ParseInt(size) / 2;
    }
    m_props.strColor = ValueOr(block, "<w:color w:val=", "NULL");
    m_props.strThemeColor = ValueOr(block, "w:themeColor=", "NULL");
    m_props.strThemeShade = ValueOr(block, "w:themeShade=", "NULL");
    m_props.strHighlight = ValueOr(block, "<w:highlight w:val=", "NULL");
    std::string_view underline;
    m_props.bUnderline = FindValue(block, "<w:u w:val=", underline) ? 1 : 0;
    m_props.strUnderline = m_props.bUnderline ? std::string(underline) : std::string("NULL");
    m_props.strLang = ValueOr(block, " <w:lang w:val=", "Default");
    m_props.bBold = block.find("<w:b/>") != std::string_view::npos ? 1 : 0;
    m_props.bItalic = block.find("<w:i/>") != std::string_view::npos ? 1 : 0;
}

void DocumentReader::AppendSeparator() {
    m_run.strFont = kSeparatorText;
    m_run.strColor = kSeparatorText;
    m_run.strThemeColor = kSeparatorText;
    m_run.strThemeShade = kSeparatorText;
    m_run.nSize = kSeparatorSize;
    m_run.strHighlight = kSeparatorText;
    m_run.strUnderline = kSeparatorText;
    m_run.strLang = kSeparatorText;
    m_run.bItalic = 0;
    m_run.bBold = 0;
    m_run.bUnderline = 0;
    m_run.strText = kSeparatorText;
    m_run.bParaEnd = 1;
    m_run.bInTable = 0;
    m_run.bNumbered = 0;
    m_run.strAlign = kSeparatorText;
    m_run.nRow = 0;
    m_run.nCell = 0;
    m_vecRuns.push_back(m_run);
}

void DocumentReader::ScanTableRows(std::int64_t start, std::int64_t end) {
    AppendTags({Bytes(), m_strDocument.size()}, start, end + kRowScanReach, kRowWindows, m_bProcessRunning,
               m_vecRowTags);
    ProcessTableRows();
    m_vecRowTags.clear();
    m_vecCellTags.clear();
}

void DocumentReader::ProcessTableRows() {
    for (std::size_t k = 0; k + 1 < m_vecRowTags.size(); ++k) {
        if (!Running()) {
            break;
        }
        const TagPos tag = m_vecRowTags[k];
        if (tag.chKind != 'S') {
            continue;
        }
        const TagPos next = m_vecRowTags[k + 1];
        if (next.chKind == 'E') {
            ++m_nRow;
            m_run.nRow = m_nRow;
            ScanRowCells(tag.nPos, next.nPos);
            ProcessRowCells();
        }
        m_vecCellTags.clear();
        m_nCell = 0;
    }
}

void DocumentReader::ScanRowCells(std::int64_t start, std::int64_t end) {
    AppendTags({Bytes(), m_strDocument.size()}, start, end, kCellWindows, m_bProcessRunning, m_vecCellTags);
}

void DocumentReader::ProcessRowCells() {
    for (std::size_t k = 0; k < m_vecCellTags.size(); ++k) {
        if (!Running()) {
            break;
        }
        const TagPos tag = m_vecCellTags[k];
        if (tag.chKind != 'S') {
            continue;
        }
        if (k + 1 < m_vecCellTags.size() && m_vecCellTags[k + 1].chKind == 'E') {
            const TagPos next = m_vecCellTags[k + 1];
            ++m_nCell;
            m_run.nCell = m_nCell;
            AppendTags({Bytes(), m_strDocument.size()}, tag.nPos, next.nPos, kCellParaWindows,
                       m_bProcessRunning, m_vecParaTags);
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
