#pragma once

// A literal model of the reader for tests: it visits every byte offset and compares windows read
// one after the other from there, as the format's pattern reader is defined, with no shortcut.
// Slow on purpose; the real reader must give the same markers, records and messages.

#include "document_fixture.h"

#include <climits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The character properties in force while runs are read.
struct RunProps {
    std::string strFont;
    std::string strColor;
    std::string strThemeColor;
    std::string strThemeShade;
    int nSize = 0;
    std::string strHighlight;
    std::string strUnderline;
    std::string strLang;
    std::uint8_t bItalic = 0;
    std::uint8_t bBold = 0;
    std::uint8_t bUnderline = 0;
    std::uint8_t bNumbered = 0;
    std::string strAlign;
};

// A row, cell or cell-paragraph tag: 'S' or 'E' at the visited offset.
struct Tag {
    char chKind;
    std::int64_t nPos;
};

// Every field of a record, for comparing the two readers' records.
inline auto RecordFields(const RunRecord &r) {
    return std::tie(r.strFont, r.strColor, r.strThemeColor, r.strThemeShade, r.nSize, r.strHighlight,
                    r.strUnderline, r.strLang, r.bItalic, r.bBold, r.bUnderline, r.strText, r.bParaEnd,
                    r.bInTable, r.bNumbered, r.strAlign, r.nRow, r.nCell);
}

class ReferenceReader {
public:
    ReferenceReader(std::string doc, const platform::RunFlag &flag, platform::ProgressTarget *target)
        : m_doc(std::move(doc)), m_flag(flag), m_target(target) {}

    std::vector<TagMarker> markers;
    std::vector<RunRecord> runs;

    void Scan() {
        const auto n = static_cast<std::int64_t>(m_doc.size());
        Send(platform::UM_PROGRESS_RANGE, 0, n);
        Send(platform::UM_PROGRESS_POS, 0, 0);
        for (std::int64_t i = 0; i < n; ++i) {
            if (!Running()) {
                break;
            }
            if (i % 100 == 1) {
                Send(platform::UM_PROGRESS_POS, i, 0);
            }
            if (ParaStart(i)) {
                markers.push_back({MarkerKind::ParaStart, static_cast<std::int32_t>(i)});
            }
            if (Window(i + 12, "</w:p>")) {
                markers.push_back({MarkerKind::ParaEnd, static_cast<std::int32_t>(i)});
            }
            if (Window(i + 18, "<w:tbl>")) {
                markers.push_back({MarkerKind::TableStart, static_cast<std::int32_t>(i)});
            }
            if (Window(i + 25, "</w:tbl>")) {
                markers.push_back({MarkerKind::TableEnd, static_cast<std::int32_t>(i)});
            }
        }
    }

    void Drop() {
        Send(platform::UM_PROGRESS_RANGE, 0, 100);
        Send(platform::UM_PROGRESS_POS, 0, 0);
        // Table starts and ends matched with a stack: an end closes the innermost open table.
        std::vector<bool> closed(markers.size());
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < markers.size(); ++k) {
            if (markers[k].kind == MarkerKind::TableStart) {
                open.push_back(k);
            } else if (markers[k].kind == MarkerKind::TableEnd && !open.empty()) {
                closed[open.back()] = true;
                open.pop_back();
            }
        }
        for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
            if (!Running()) {
                break;
            }
            if (markers[k].kind == MarkerKind::TableStart && closed[k]) {
                while (k + 1 < markers.size() && markers[k + 1].kind != MarkerKind::TableEnd &&
                       k + 1 != markers.size() - 1) {
                    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                    closed.erase(closed.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                }
            }
        }
    }

    void Extract() {
        Send(platform::UM_PROGRESS_RANGE, 0, 100);
        Send(platform::UM_PROGRESS_POS, 0, 0);
        std::int64_t pairs = 0;
        const auto count = static_cast<std::int64_t>(markers.size());
        for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
            if (!Running()) {
                break;
            }
            if (markers[k].kind == MarkerKind::ParaStart) {
                ++pairs;
                if (markers[k + 1].kind == MarkerKind::ParaEnd) {
                    Send(platform::UM_PROGRESS_POS, pairs * 100 / count, 0);
                    std::int64_t numStart = 0, numEnd = 0;
                    for (std::int64_t i = markers[k].nPos; i <= markers[k + 1].nPos && Running(); ++i) {
                        if (Window(i, "<w:numPr>")) {
                            numStart = i;
                        }
                        if (Window(i + 9, "</w:numPr>")) {
                            numEnd = i;
                        }
                        if (numStart != numEnd) {
                            m_props.bNumbered = 1;
                        }
                    }
                    Paragraph(markers[k].nPos, markers[k + 1].nPos);
                }
                RunRecord sep;
                sep.strFont = sep.strColor = sep.strThemeColor = sep.strThemeShade = sep.strHighlight =
                    sep.strUnderline = sep.strLang = sep.strText = sep.strAlign = "###";
                sep.nSize = 9999;
                sep.bParaEnd = 1;
                m_run = sep;
                runs.push_back(m_run);
            }
            m_props.bNumbered = 0;
            if (markers[k].kind == MarkerKind::TableStart) {
                m_run.bInTable = 1;
                ++pairs;
                if (markers[k + 1].kind == MarkerKind::TableEnd) {
                    Send(platform::UM_PROGRESS_POS, pairs * 100 / count, 0);
                    TableRows(markers[k].nPos, markers[k + 1].nPos);
                }
                m_run.bInTable = 0;
                m_nRow = m_nCell = 0;
                m_run.nRow = m_run.nCell = 0;
            }
        }
    }

private:
    bool Running() const { return platform::IsRunning(m_flag); }
    void Send(unsigned id, std::int64_t w, std::int64_t l) {
        platform::SendProgress(m_target, id, static_cast<std::uint64_t>(w), l);
    }
    bool Window(std::int64_t at, std::string_view pattern) const {
        return at >= 0 &&
               at + static_cast<std::int64_t>(pattern.size()) <= static_cast<std::int64_t>(m_doc.size()) &&
               m_doc.compare(static_cast<std::size_t>(at), pattern.size(), pattern) == 0;
    }
    // An element name at `at` followed by one of the bytes of `then`.
    bool StartTag(std::int64_t at, std::string_view name, std::string_view then) const {
        const auto next = at + static_cast<std::int64_t>(name.size());
        return Window(at, name) && next < static_cast<std::int64_t>(m_doc.size()) &&
               then.find(m_doc[static_cast<std::size_t>(next)]) != std::string_view::npos;
    }
    // "<w:p" followed by white space, ">" or "/".
    bool ParaStart(std::int64_t at) const { return StartTag(at, "<w:p", " \t\r\n>/"); }
    // A zeroed buffer of count + 1 bytes read from at, as text: up to the first zero byte.
    std::string Read(std::int64_t at, std::int64_t count) const {
        std::string s = m_doc.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
        return s.substr(0, s.find('\0'));
    }
    static std::string Value(const std::string &text, const std::string &pattern, const std::string &absent,
                             bool *found = nullptr) {
        const std::size_t p = text.find(pattern);
        if (found != nullptr) {
            *found = p != std::string::npos;
        }
        if (p == std::string::npos) {
            return absent;
        }
        const std::size_t a = text.find('"', p + 1);
        if (a == std::string::npos) {
            return "";
        }
        const std::size_t b = text.find('"', a + 1);
        if (b == std::string::npos) {
            return "";
        }
        // A value longer than 64 bytes is taken as absent.
        if (b - a - 1 > 64) {
            if (found != nullptr) {
                *found = false;
            }
            return absent;
        }
        return text.substr(a + 1, b - a - 1);
    }
    static int Wtoi(const std::string &s) {
        long long v = 0;
        std::size_t k = s.find_first_not_of(" \t\n\v\f\r");
        if (k == std::string::npos) {
            return 0;
        }
        bool neg = false;
        if (s[k] == '+' || s[k] == '-') {
            neg = s[k++] == '-';
        }
        for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
            v = v * 10 + (s[k] - '0');
            if (v > 1LL << 40) {
                break;
            }
        }
        v = neg ? -v : v;
        return static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    }

    void Paragraph(std::int64_t s, std::int64_t e) {
        const std::string w = Read(s, e - s);
        m_props.strAlign = Value(w, "<w:jc w:val=", "NULL");
        std::int64_t ps = -1, pe = -1, ts = -1, te = -1;
        for (std::int64_t i = s; i <= e && Running(); ++i) {
            if (Window(i, "<w:rPr>")) {
                ps = i;
            }
            if (Window(i + 7, "</w:rPr>")) {
                pe = i;
            }
            if (ps >= 0 && pe > ps) {
                const std::string p = Read(ps + 7, pe - ps);
                m_props.strFont = Value(p, "w:rFonts w:ascii=", "Default");
                bool found = false;
                const std::string size = Value(p, "<w:sz w:val=", "", &found);
                if (found) {
                    m_props.nSize = Wtoi(size) / 2;
                }
                m_props.strColor = Value(p, "<w:color w:val=", "NULL");
                m_props.strThemeColor = Value(p, "w:themeColor=", "NULL");
                m_props.strThemeShade = Value(p, "w:themeShade=", "NULL");
                m_props.strHighlight = Value(p, "<w:highlight w:val=", "NULL");
                m_props.strUnderline = Value(p, "<w:u w:val=", "NULL", &found);
                m_props.bUnderline = found ? 1 : 0;
                m_props.strLang = Value(p, " <w:lang w:val=", "Default");
                m_props.bBold = p.find("<w:b/>") != std::string::npos;
                m_props.bItalic = p.find("<w:i/>") != std::string::npos;
                ps = pe = -1;
            }
            if (Window(i, "<w:t>") || Window(i, "<w:t ")) {
                ts = i;
            }
            if (Window(i + 5, "</w:t>")) {
                te = i;
            }
            if (ts >= 0 && te > ts) {
                std::string t = Read(ts + 5, te - ts);
                if (t.find("xml:space=") != std::string::npos) {
                    t = t.size() > 21 ? t.substr(21) : "";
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
                m_run.strText = t;
                m_run.bParaEnd = 0;
                runs.push_back(m_run);
                ts = te = -1;
            }
        }
    }

    // "<w:tbl" and white space or ">" wholly inside [from, to).
    bool TableStartBetween(std::int64_t from, std::int64_t to) const {
        for (std::int64_t i = from; i + 6 <= to; ++i) {
            if (StartTag(i, "<w:tbl", " \t\r\n>")) {
                return true;
            }
        }
        return false;
    }
    // The end of a row or cell starting at start: the visited offset of its end tag when that is
    // the next tag; else (a start or nothing next) of an end tag put at bound, unless a table
    // starts in between; -1 for none.
    std::int64_t End(const std::vector<Tag> &tags, std::size_t k, std::int64_t bound,
                     std::int64_t shift) const {
        if (k + 1 < tags.size() && tags[k + 1].chKind == 'E') {
            return tags[k + 1].nPos;
        }
        if (k + 1 < tags.size()) {
            bound = tags[k + 1].nPos;
        }
        const std::int64_t start = tags[k].nPos;
        return bound - shift >= start && !TableStartBetween(start, bound) ? bound - shift : -1;
    }

    void TableRows(std::int64_t s, std::int64_t e) {
        std::vector<Tag> rows;
        for (std::int64_t j = s; j <= e + 5 && Running(); ++j) {
            if (StartTag(j, "<w:tr", " \t\r\n>")) {
                rows.push_back({'S', j});
            }
            if (Window(j + 13, "</w:tr>")) {
                rows.push_back({'E', j});
            }
        }
        for (std::size_t k = 0; k < rows.size() && Running(); ++k) {
            if (rows[k].chKind != 'S') {
                continue;
            }
            const std::int64_t rowEnd = End(rows, k, e + 25, 13);
            if (rowEnd >= 0) {
                m_run.nRow = ++m_nRow;
                std::vector<Tag> cells;
                for (std::int64_t j = rows[k].nPos; j <= rowEnd && Running(); ++j) {
                    if (Window(j, "<w:tc>")) {
                        cells.push_back({'S', j});
                    }
                    if (Window(j + 6, "</w:tc>")) {
                        cells.push_back({'E', j});
                    }
                }
                for (std::size_t c = 0; c < cells.size() && Running(); ++c) {
                    if (cells[c].chKind != 'S') {
                        continue;
                    }
                    const std::int64_t cellEnd = End(cells, c, rowEnd + 13, 6);
                    if (cellEnd < 0) {
                        continue;
                    }
                    m_run.nCell = ++m_nCell;
                    std::vector<Tag> paras;
                    for (std::int64_t j = cells[c].nPos; j <= cellEnd && Running(); ++j) {
                        if (ParaStart(j)) {
                            paras.push_back({'S', j});
                        }
                        if (Window(j + 12, "</w:p>")) {
                            paras.push_back({'E', j});
                        }
                    }
                    for (std::size_t q = 0; q + 1 < paras.size() && Running(); ++q) {
                        if (paras[q].chKind == 'S' && paras[q + 1].chKind == 'E') {
                            Paragraph(paras[q].nPos, paras[q + 1].nPos);
                        }
                    }
                }
            }
            m_nCell = 0;
        }
    }

    std::string m_doc;
    const platform::RunFlag &m_flag;
    platform::ProgressTarget *m_target;
    RunProps m_props;
    RunRecord m_run;
    int m_nRow = 0;
    int m_nCell = 0;
};
