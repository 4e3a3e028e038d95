#include "document/document_reader.h"

#include "document/alternate_content.h"
#include "document/byte_windows.h"
#include "document/paragraph_nesting.h"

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

// The tags a table is walked by, at their own offsets: tables nested in it, its rows and cells
// ("<w:tr" and white space or ">", not "<w:trPr"; cells exactly "<w:tc>", not "<w:tcPr>"), and the
// paragraphs of its cells as the body's paragraphs are found.
enum TableTag { kNestStart, kNestEnd, kRowStart, kRowEnd, kCellStart, kCellEnd, kParaStart, kParaEnd };
constexpr WindowPattern kTableWindows[] = {
    {"<w:tbl", 0, kNestStart, document_detail::kNameEnd},
    {"</w:tbl>", 0, kNestEnd},
    {"<w:tr", 0, kRowStart, document_detail::kNameEnd},
    {"</w:tr>", 0, kRowEnd},
    {"<w:tc>", 0, kCellStart},
    {"</w:tc>", 0, kCellEnd},
    {"<w:p", 0, kParaStart, document_detail::kNameEndOrEmpty},
    {"</w:p>", 0, kParaEnd},
};
// Where a marker's tag lies from its visited offset, and how long the end tags are: "<w:tbl>",
// "</w:tbl>", "</w:p>".
constexpr const document_detail::WindowPattern &kParaEndTag = document_detail::kBodyWindows[1];
constexpr const document_detail::WindowPattern &kTableStartTag = document_detail::kBodyWindows[2];
constexpr const document_detail::WindowPattern &kTableEndTag = document_detail::kBodyWindows[3];
constexpr auto kParaEndLength = static_cast<std::int64_t>(kParaEndTag.bytes.size());
constexpr auto kTableEndLength = static_cast<std::int64_t>(kTableEndTag.bytes.size());

// `xml:space="preserve">` is cut from the front of a text that mentions xml:space= anywhere.
constexpr std::string_view kXmlSpace = "xml:space=";
constexpr std::size_t kXmlSpaceCut = 21;

constexpr std::int64_t kUnset = -1;

// The longest property value taken; a longer one is taken as absent.
constexpr std::size_t kMaxValue = 64;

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
    m_alternate = std::make_unique<document_detail::AlternateContent>(Doc());
    const document_detail::ParagraphNesting nesting(Doc(), m_vecMarkers, *m_alternate);
    for (std::int64_t k = 0; k + 1 < count; ++k) {
        if (!Running()) {
            break;
        }
        const auto at = static_cast<std::size_t>(k);
        const TagMarker &marker = m_vecMarkers[at];
        const TagMarker &next = m_vecMarkers[at + 1];
        if (nesting.PassedOver(at)) {
            continue;
        }
        if (marker.kind == MarkerKind::ParaStart) {
            ++pairs;
            // A paragraph that holds a text box gives its own text here and the box's paragraphs
            // after it, as the walk meets their markers.
            if (nesting.EndOf(at) != document_detail::ParagraphNesting::kNone) {
                SendPos(pairs * 100 / count);
            }
            ReadParagraph(m_vecMarkers, nesting, at, Length(), true);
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
    m_alternate.reset();
    if (out != nullptr) {
        *out = m_vecRuns.Records();
    }
}

void DocumentReader::ReadParagraph(std::span<const TagMarker> markers,
                                   const document_detail::ParagraphNesting &nesting, std::size_t k,
                                   std::int64_t limit, bool body) {
    if (nesting.Empty(k)) {
        return;
    }
    // The paragraph's own bytes: up to its end tag, less the paragraphs and tables nested in it
    // (a text box's, which come on their own); a start that lost its end reads up to the next
    // marker, where the next paragraph or table begins.
    const std::int64_t start = markers[k].nPos;
    const std::int64_t end = nesting.EndOf(k);
    std::vector<document_detail::ByteSpan> &spans = m_spans;
    spans.clear();
    std::int64_t from = start;
    if (end == document_detail::ParagraphNesting::kNone) {
        std::size_t j = k + 1;
        while (j < markers.size() && nesting.PassedOver(j)) {
            ++j;
        }
        m_alternate->Keep(from, j < markers.size() ? MarkerTagStart(markers[j]) : limit, spans);
    } else {
        const auto last = static_cast<std::size_t>(end);
        for (std::size_t j = k + 1; j < last; ++j) {
            if (nesting.PassedOver(j)) {
                continue;
            }
            const std::int64_t begin = MarkerTagStart(markers[j]);
            std::int64_t to = -1;
            if (markers[j].kind == MarkerKind::ParaStart && !nesting.Empty(j)) {
                const std::int64_t inner = nesting.EndOf(j);
                if (inner > static_cast<std::int64_t>(j) && inner < end) {
                    j = static_cast<std::size_t>(inner);
                    to = MarkerTagStart(markers[j]) + kParaEndLength;
                }
            } else if (markers[j].kind == MarkerKind::TableStart && j + 1 < last &&
                       markers[j + 1].kind == MarkerKind::TableEnd) {
                ++j;
                to = MarkerTagStart(markers[j]) + kTableEndLength;
            }
            if (to >= 0) {
                m_alternate->Keep(from, begin, spans);
                from = to;
            }
        }
        // The end marker's visited offset is the span's last.
        m_alternate->Keep(from, markers[last].nPos + 1, spans);
    }
    if (body) {
        NumberingTest(spans);
    }
    ParseParagraphRuns(spans);
}

void DocumentReader::NumberingTest(const std::vector<document_detail::ByteSpan> &spans) {
    std::vector<WindowHit> &hits = m_hits;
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
    for (const document_detail::ByteSpan &span : spans) {
        bool stopped = false;
        VisitWindowHits(Doc(), span.from, span.to - 1, kNumberingWindows, hits, [&](const WindowHit &hit) {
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
        if (stopped) {
            return;
        }
    }
    if (offset != kUnset) {
        compare();
    }
}

void DocumentReader::ParseParagraphRuns(const std::vector<document_detail::ByteSpan> &spans) {
    const std::string_view doc = Doc();
    // The paragraph's bytes read as text serve the alignment only: the first "<w:jc w:val=" of its
    // own stretches, which end at the first zero byte as a zeroed buffer read as text would.
    std::string_view align = "NULL";
    for (const document_detail::ByteSpan &span : spans) {
        const std::string_view text = BlockText(doc, span.from, span.to - 1);
        std::string_view value;
        if (FindValue(text, "<w:jc w:val=", value)) {
            align = value;
            break;
        }
        if (static_cast<std::int64_t>(text.size()) < span.to - 1 - span.from) {
            break;
        }
    }
    SetString(m_props.align, align);

    std::vector<WindowHit> &hits = m_hits;
    for (const document_detail::ByteSpan &span : spans) {
        // Blocks never reach over a nested paragraph: each stretch starts afresh.
        std::int64_t propStart = kUnset;
        std::int64_t propEnd = kUnset;
        std::int64_t textStart = kUnset;
        std::int64_t textEnd = kUnset;
        std::int64_t offset = kUnset;
        bool stopped = false;
        VisitWindowHits(doc, span.from, span.to - 1, kRunWindows, hits, [&](const WindowHit &hit) {
            if (hit.pos != offset) {
                offset = hit.pos;
                if (!Running()) {
                    stopped = true;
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
            // A block is taken once its end lies after its start; the later of two starts counts,
            // and an end seen before any start waits for a later end.
            if (propStart != kUnset && propEnd > propStart) {
                SetPropsFromBlock(BlockText(doc, propStart + kPropStartLength, propEnd + kPropStartLength));
                propStart = propEnd = kUnset;
            }
            if (textStart != kUnset && textEnd > textStart) {
                std::string_view text =
                    BlockText(doc, textStart + kTextStartLength, textEnd + kTextStartLength);
                if (text.find(kXmlSpace) != std::string_view::npos) {
                    text = text.size() > kXmlSpaceCut ? text.substr(kXmlSpaceCut) : std::string_view();
                }
                AppendText(text);
                textStart = textEnd = kUnset;
            }
            return true;
        });
        if (stopped) {
            return;
        }
    }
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
    // The table is walked tag by tag from its "<w:tbl>" to its "</w:tbl>". Its own rows and cells
    // give the records' places; a table nested in a cell gives its paragraphs to that cell, in
    // their places. Tags that do not pair (lost to a cut or damage, or stray ones that damaged
    // data decoded to) never lose a paragraph: a start closes what its end should have, an end
    // without a start is passed over, and a paragraph met outside every cell goes to the row's
    // last cell, or to a cell of its own.
    int depth = 0;
    bool rowOpen = false;
    bool cellOpen = false;
    m_vecCellMarkers.clear();
    const auto closeCell = [&](std::int64_t at) {
        if (cellOpen) {
            m_props.nRow = m_nRow;
            m_props.nCell = m_nCell;
            ProcessCellParagraphs(at);
        }
        m_vecCellMarkers.clear();
        cellOpen = false;
    };
    const auto closeRow = [&](std::int64_t at) {
        closeCell(at);
        rowOpen = false;
    };
    const auto openRow = [&] {
        rowOpen = true;
        ++m_nRow;
        m_nCell = 0;
    };
    VisitWindowHits(Doc(), start + kTableStartTag.shift, end + kTableEndTag.shift, kTableWindows, m_tableHits,
                    [&](const WindowHit &hit) {
                        if (!Running()) {
                            return false;
                        }
                        if (m_alternate->PassedOver(hit.pos)) {
                            return true;
                        }
                        const bool own = depth == 1;
                        switch (hit.kind) {
                        case kNestStart:
                            ++depth;
                            break;
                        case kNestEnd:
                            --depth;
                            break;
                        case kRowStart:
                        case kRowEnd:
                            if (own) {
                                closeRow(hit.pos);
                                if (hit.kind == kRowStart) {
                                    openRow();
                                }
                            }
                            break;
                        case kCellStart:
                        case kCellEnd:
                            if (own) {
                                closeCell(hit.pos);
                                if (hit.kind == kCellStart) {
                                    if (!rowOpen) {
                                        openRow();
                                    }
                                    ++m_nCell;
                                    cellOpen = true;
                                }
                            }
                            break;
                        default:
                            if (depth < 1) {
                                break;
                            }
                            if (!cellOpen) {
                                if (!rowOpen) {
                                    openRow();
                                }
                                if (m_nCell == 0) {
                                    ++m_nCell;
                                }
                                cellOpen = true;
                            }
                            // Kept as body markers are: a paragraph end at 12 bytes before its tag.
                            m_vecCellMarkers.push_back(
                                hit.kind == kParaStart
                                    ? TagMarker(MarkerKind::ParaStart, static_cast<std::int32_t>(hit.pos))
                                    : TagMarker(MarkerKind::ParaEnd,
                                                static_cast<std::int32_t>(hit.pos - kParaEndTag.shift)));
                            break;
                        }
                        return true;
                    });
    closeRow(end + kTableEndTag.shift);
}

void DocumentReader::ProcessCellParagraphs(std::int64_t cellEnd) {
    const std::span<const TagMarker> markers(m_vecCellMarkers);
    if (!m_cellNesting) {
        m_cellNesting = std::make_unique<document_detail::ParagraphNesting>();
    }
    document_detail::ParagraphNesting &nesting = *m_cellNesting;
    nesting.Reset(Doc(), markers, *m_alternate);
    for (std::size_t k = 0; k < markers.size(); ++k) {
        if (!Running()) {
            break;
        }
        if (markers[k].kind == MarkerKind::ParaStart) {
            ReadParagraph(markers, nesting, k, cellEnd, false);
        }
    }
}
