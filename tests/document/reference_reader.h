/*
 * ReferenceReader turns a WordprocessingML string into tag markers and run records through three
 * calls that must come in order: Scan, Drop, then Extract. Scan records paragraph and table tags
 * by offset, Drop removes everything between each matched table start and its end, and Extract
 * reads body paragraphs and table cells from what is left. Extract first marks
 * markup-compatibility branches to pass over, pairs paragraph starts with their ends through Nest,
 * cuts nested paragraphs and tables out of each paragraph, and walks the remaining spans offset by
 * offset in SpanRuns. Run properties live in m_props and carry from one rPr to later runs, while
 * m_run carries the table flag and the row and cell numbers stamped onto each record. Progress
 * messages go to the target, and every long loop stops once the run flag clears.
 */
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
    // Half the w:sz value of the last rPr that had one; an rPr without w:sz leaves it unchanged,
    // so a size carries across runs and paragraphs.
    int nSize = 0;
    std::string strHighlight;
    std::string strUnderline;
    std::string strLang;
    std::uint8_t bItalic = 0;
    std::uint8_t bBold = 0;
    std::uint8_t bUnderline = 0;
    // Set by a body paragraph's numPr tags and cleared by Extract after each visited marker; cell
    // paragraphs are read with body false, so table records carry 0.
    std::uint8_t bNumbered = 0;
    // Set per paragraph by Paragraph from a jc value, "NULL" when none is found; rPr blocks never
    // touch it.
    std::string strAlign;
};

// Every field of a record, for comparing the two readers' records.
inline auto RecordFields(const RunRecord &r) {
    // std::tie builds a tuple of references into r, so two results compare with == field by field,
    // in this order, without copying.
    return std::tie(r.strFont, r.strColor, r.strThemeColor, r.strThemeShade, r.nSize, r.strHighlight,
                    r.strUnderline, r.strLang, r.bItalic, r.bBold, r.bUnderline, r.strText, r.bParaEnd,
                    r.bInTable, r.bNumbered, r.strAlign, r.nRow, r.nCell);
}

// Call Scan, Drop and Extract once each; markers and runs hold the results between calls, and runs
// is never cleared.
class ReferenceReader {
public:
    // The flag is held by reference and must outlive the reader; clearing it stops each loop at
    // its next check.
    ReferenceReader(std::string doc, const platform::RunFlag &flag, platform::ProgressTarget *target)
        : m_doc(std::move(doc)), m_flag(flag), m_target(target) {}

    // Ordered by nPos, which is the tag offset less the kind's shift (0, 12, 18 or 25), so the
    // list order need not match the order of the tags in the document.
    std::vector<TagMarker> markers;
    std::vector<RunRecord> runs;

    void Scan() {
        const auto n = static_cast<std::int64_t>(m_doc.size());
        // The range is the document length, so positions below are byte offsets.
        Send(platform::UM_PROGRESS_RANGE, 0, n);
        Send(platform::UM_PROGRESS_POS, 0, 0);
        for (std::int64_t i = 0; i < n; ++i) {
            if (!Running()) {
                break;
            }
            // Positions go out at offsets 1, 101, 201 and so on.
            if (i % 100 == 1) {
                Send(platform::UM_PROGRESS_POS, i, 0);
            }
            if (ParaStart(i)) {
                markers.push_back({MarkerKind::ParaStart, static_cast<std::int32_t>(i)});
            }
            // A ParaEnd marker is stored 12 bytes before its "</w:p>" tag: a tag at offset 30
            // gives nPos 18, and a tag before offset 12 gives no marker at all. Table starts and
            // ends use 18 and 25 the same way; TagAt undoes these shifts.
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
        // An end with no open start is ignored, and a start never closed keeps false in closed.
        for (std::size_t k = 0; k < markers.size(); ++k) {
            if (markers[k].kind == MarkerKind::TableStart) {
                open.push_back(k);
            } else if (markers[k].kind == MarkerKind::TableEnd && !open.empty()) {
                closed[open.back()] = true;
                open.pop_back();
            }
        }
        // Erasing from markers and closed at the same index keeps them aligned. Afterwards each
        // closed start sits right before its own end, which Extract relies on. Example: TS PS TS
        // TE PE TE becomes TS TE.
        for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
            if (!Running()) {
                break;
            }
            if (markers[k].kind == MarkerKind::TableStart && closed[k]) {
                // Everything up to the end that closes it goes.
                int depth = 1;
                // Stops before the last marker, so the list always keeps its final entry.
                while (k + 1 < markers.size() && k + 1 != markers.size() - 1) {
                    const MarkerKind next = markers[k + 1].kind;
                    if (next == MarkerKind::TableStart) {
                        ++depth;
                    } else if (next == MarkerKind::TableEnd && --depth == 0) {
                        break;
                    }
                    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                    closed.erase(closed.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                }
            }
        }
    }

    void Extract() {
        Send(platform::UM_PROGRESS_RANGE, 0, 100);
        Send(platform::UM_PROGRESS_POS, 0, 0);
        // Must come before Nest and before any PassedOver check, since both read m_passed.
        FindPassedOver();
        std::int64_t pairs = 0;
        const auto count = static_cast<std::int64_t>(markers.size());
        const Nesting nesting = Nest(markers);
        // The last marker is never visited, whatever its kind. A marker whose tag lies in a
        // passed-over stretch is skipped entirely.
        for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
            if (!Running()) {
                break;
            }
            if (PassedOver(TagAt(markers[k]))) {
                continue;
            }
            if (markers[k].kind == MarkerKind::ParaStart) {
                // pairs counts paragraph and table starts while count is every marker, so the
                // position is a rough share: the 3rd start among 10 markers sends 30. Only
                // paragraphs with a matched end send one.
                ++pairs;
                if (nesting.end[k] >= 0) {
                    Send(platform::UM_PROGRESS_POS, pairs * 100 / count, 0);
                }
                ReadParagraph(markers, nesting, k, static_cast<std::int64_t>(m_doc.size()), true);
                // A separator follows every visited paragraph start, even an empty one that gave
                // no records. Because m_run takes all of sep's fields, the separator's table
                // fields come from a default-built RunRecord.
                RunRecord sep;
                sep.strFont = sep.strColor = sep.strThemeColor = sep.strThemeShade = sep.strHighlight =
                    sep.strUnderline = sep.strLang = sep.strText = sep.strAlign = "###";
                sep.nSize = 9999;
                sep.bParaEnd = 1;
                m_run = sep;
                runs.push_back(m_run);
            }
            // Cleared after every visited marker, so one body paragraph's numbering never reaches
            // the next paragraph or a table.
            m_props.bNumbered = 0;
            if (markers[k].kind == MarkerKind::TableStart) {
                m_run.bInTable = 1;
                ++pairs;
                // Only a start that Drop left directly before its end is walked; an unclosed start
                // keeps its inner markers, and this loop reads those as body paragraphs.
                if (markers[k + 1].kind == MarkerKind::TableEnd) {
                    Send(platform::UM_PROGRESS_POS, pairs * 100 / count, 0);
                    TableRows(markers[k].nPos, markers[k + 1].nPos);
                }
                // Reset so later body records carry no table flag and row and cell 0.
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
    // False for a negative offset or a pattern running past the end, so callers can probe i plus a
    // shift without bounds checks of their own.
    bool Window(std::int64_t at, std::string_view pattern) const {
        return at >= 0 &&
               at + static_cast<std::int64_t>(pattern.size()) <= static_cast<std::int64_t>(m_doc.size()) &&
               m_doc.compare(static_cast<std::size_t>(at), pattern.size(), pattern) == 0;
    }
    // An element name at `at` followed by one of the bytes of `then`.
    bool StartTag(std::int64_t at, std::string_view name, std::string_view then) const {
        // The byte right after the name must exist and be one of then: with " \t\r\n>/", "<w:p>"
        // matches while "<w:pPr>" and "<w:proofErr/>" do not.
        const auto next = at + static_cast<std::int64_t>(name.size());
        return Window(at, name) && next < static_cast<std::int64_t>(m_doc.size()) &&
               then.find(m_doc[static_cast<std::size_t>(next)]) != std::string_view::npos;
    }
    // "<w:p" followed by white space, ">" or "/".
    bool ParaStart(std::int64_t at) const { return StartTag(at, "<w:p", " \t\r\n>/"); }
    // A zeroed buffer of count + 1 bytes read from at, as text: up to the first zero byte.
    std::string Read(std::int64_t at, std::int64_t count) const {
        // substr clamps count at the document end.
        std::string s = m_doc.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
        return s.substr(0, s.find('\0'));
    }
    // Example: for text <w:sz w:val="24"/> and pattern <w:sz w:val=, a is 12, b is 15 and the
    // result is "24". The quote search starts one byte past the pattern's start, not its end; a
    // missing quote returns "" with found still true.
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
    // Skips leading white space, takes one sign, then digits; any other byte ends the number, and
    // no digits gives 0. Accumulation stops once past 2^40, well beyond int, and the result is
    // clamped: "-99999999999" gives INT_MIN, " 24x" gives 24.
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

    // A paragraph's own stretches of visited offsets, [from, to) each.
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

    // Alignment comes from the first span holding a jc value, searched one span at a time, so a
    // value split across a cut is not seen; a zero byte inside a span ends the search. Each span
    // is read without its last byte, and SpanRuns gets to - 1 as an inclusive end.
    void Paragraph(const Spans &spans) {
        m_props.strAlign = "NULL";
        for (const auto &[from, to] : spans) {
            const std::string w = Read(from, to - 1 - from);
            bool found = false;
            const std::string align = Value(w, "<w:jc w:val=", "NULL", &found);
            if (found) {
                m_props.strAlign = align;
                break;
            }
            if (static_cast<std::int64_t>(w.size()) < to - 1 - from) {
                break;
            }
        }
        for (const auto &[from, to] : spans) {
            if (!Running()) {
                return;
            }
            SpanRuns(from, to - 1);
        }
    }

    // Walks s to e inclusive. Start tags count at i, but end tags are found by looking ahead (7
    // bytes for rPr, 5 for t), so an end tag up to that far past e, or inside a passed-over
    // stretch, still closes. For "<w:rPr>" at ps and "</w:rPr>" at c, pe is c - 7 and Read takes
    // [ps + 7, c).
    void SpanRuns(std::int64_t s, std::int64_t e) {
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
                // Every rPr resets all properties but size to their defaults; the result applies
                // to each later text block until the next rPr, across paragraph boundaries.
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
                // The pattern needs the leading space, so a lang tag right after another tag is
                // not seen.
                m_props.strLang = Value(p, " <w:lang w:val=", "Default");
                m_props.bBold = p.find("<w:b/>") != std::string::npos;
                m_props.bItalic = p.find("<w:i/>") != std::string::npos;
                ps = pe = -1;
            }
            // "<w:t/>" and "<w:tab/>" match neither window, so they start no text.
            if (Window(i, "<w:t>") || Window(i, "<w:t ")) {
                ts = i;
            }
            if (Window(i + 5, "</w:t>")) {
                te = i;
            }
            if (ts >= 0 && te > ts) {
                std::string t = Read(ts + 5, te - ts);
                // 21 is the length of xml:space="preserve"> as read after "<w:t "; any text
                // containing "xml:space=" loses its first 21 bytes.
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
                // The record also carries m_run's table flag, row and cell as set by Extract and
                // TableRows.
                runs.push_back(m_run);
                ts = te = -1;
            }
        }
    }

    // Markup-compatibility blocks: the Fallback (and later Choices) is passed over where the first
    // Choice ended and holds no control character; the Choice where it did not and the Fallback
    // did. A branch without its end reaches the block's end, or the document's when no body end
    // follows it.
    void FindPassedOver() {
        m_passed.clear();
        struct Block {
            int in = 0; // 0 between, 1 Choice, 2 Fallback
            // cf/ct span the first Choice, ff/ft the Fallback, others any later Choices; -1 means
            // not seen, and a to of -1 means that branch's end tag was not seen.
            std::int64_t cf = -1, ct = -1, ff = -1, ft = -1;
            Spans others;
        };
        const auto n = static_cast<std::int64_t>(m_doc.size());
        const std::size_t bodyEnd = m_doc.rfind("</w:body>");
        const std::int64_t lastBodyEnd =
            bodyEnd == std::string::npos ? -1 : static_cast<std::int64_t>(bodyEnd);
        // False when either bound is -1, so a branch without its end tag never counts as sound.
        const auto sound = [&](std::int64_t from, std::int64_t to) {
            if (from < 0 || to < 0) {
                return false;
            }
            for (std::int64_t i = from; i < to && i < n; ++i) {
                const auto c = static_cast<unsigned char>(m_doc[static_cast<std::size_t>(i)]);
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    return false;
                }
            }
            return true;
        };
        const auto finish = [&](const Block &b, std::int64_t end) {
            const auto reach = [&](std::int64_t from, std::int64_t to) -> std::int64_t {
                // A branch's own end first, then the block's end, then the document end when no
                // "</w:body>" lies at or after from; -1 means nothing is passed over.
                return to >= 0 ? to : end >= 0 ? end : lastBodyEnd < from ? n : -1;
            };
            // Example: with a closed Choice A and a closed Fallback B, A free of control bytes,
            // the Fallback element, tags included, is passed over; if A holds byte 0x01 and B does
            // not, the Choice element is passed over instead.
            if (sound(b.cf, b.ct)) {
                for (const auto &[from, to] : b.others) {
                    if (reach(from, to) >= 0) {
                        m_passed.push_back({from, reach(from, to)});
                    }
                }
                if (b.ff >= 0 && reach(b.ff, b.ft) >= 0) {
                    m_passed.push_back({b.ff, reach(b.ff, b.ft)});
                }
            } else if (b.cf >= 0 && (b.ct >= 0 || b.ff >= 0) && sound(b.ff, b.ft)) {
                m_passed.push_back({b.cf, b.ct >= 0 ? b.ct : b.ff});
                for (const auto &[from, to] : b.others) {
                    m_passed.push_back({from, to >= 0 ? to : b.ff});
                }
            }
        };
        std::vector<Block> open;
        for (std::int64_t i = 0; i < n; ++i) {
            // Names are tried in this order and the first one matching at i handles the offset.
            for (const char *name : {"AlternateContent", "Choice", "Fallback"}) {
                const std::string start = std::string("<mc:") + name;
                const std::string end = std::string("</mc:") + name + ">";
                const bool isEnd = Window(i, end);
                if (!isEnd && !StartTag(i, start, " \t\r\n>/")) {
                    continue;
                }
                // With no '>' left no tag can finish, so the whole scan ends.
                const std::size_t close = m_doc.find('>', static_cast<std::size_t>(i));
                if (close == std::string::npos) {
                    i = n;
                    break;
                }
                const auto tagEnd = static_cast<std::int64_t>(close) + 1;
                const bool empty = !isEnd && m_doc[close - 1] == '/';
                const std::string_view which(name);
                if (which == "AlternateContent") {
                    // An unmatched end is ignored and a self-closing AlternateContent opens no
                    // block.
                    if (isEnd && !open.empty()) {
                        finish(open.back(), i);
                        open.pop_back();
                    } else if (!isEnd && !empty) {
                        open.emplace_back();
                    }
                } else if (!open.empty()) {
                    Block &b = open.back();
                    if (which == "Choice") {
                        // A Choice start counts only between branches and before any Fallback; the
                        // first fills cf, later ones go to others.
                        if (!isEnd && b.in == 0 && b.ff < 0) {
                            if (b.cf < 0) {
                                b.cf = i;
                                b.ct = empty ? tagEnd : -1;
                            } else {
                                b.others.push_back({i, empty ? tagEnd : -1});
                            }
                            b.in = empty ? 0 : 1;
                        } else if (isEnd && b.in == 1) {
                            (b.others.empty() ? b.ct : b.others.back().second) = tagEnd;
                            b.in = 0;
                        }
                    } else if (!isEnd && b.ff < 0 && b.in != 2) {
                        b.ff = i;
                        b.ft = empty ? tagEnd : -1;
                        b.in = empty ? 0 : 2;
                    } else if (isEnd && b.in == 2) {
                        b.ft = tagEnd;
                        b.in = 0;
                    }
                }
                break;
            }
        }
        // Blocks never closed finish with end -1, so their open branches reach only the document
        // end.
        while (!open.empty()) {
            finish(open.back(), -1);
            open.pop_back();
        }
    }
    // Ranges are half-open, so an offset equal to a stretch's to is not passed over.
    bool PassedOver(std::int64_t at) const {
        for (const auto &[from, to] : m_passed) {
            if (from <= at && at < to) {
                return true;
            }
        }
        return false;
    }
    // [from, to) less the stretches passed over, appended to out.
    void Keep(std::int64_t from, std::int64_t to, Spans &out) const {
        std::int64_t begin = -1;
        for (std::int64_t i = from; i < to; ++i) {
            if (PassedOver(i)) {
                if (begin >= 0) {
                    out.push_back({begin, i});
                    begin = -1;
                }
            } else if (begin < 0) {
                begin = i;
            }
        }
        if (begin >= 0) {
            out.push_back({begin, to});
        }
    }
    static std::int64_t TagAt(const TagMarker &m) {
        // The same shifts Scan adds per kind, indexed by the kind's value.
        static constexpr std::int64_t kShift[] = {0, 12, 18, 25};
        return m.nPos + kShift[static_cast<int>(m.kind)];
    }

    // Paragraph starts and the ends that close them (-1: none), with a stack; empty starts
    // ("/>" before the next marker's tag) open nothing.
    struct Nesting {
        std::vector<std::int64_t> end;
        std::vector<bool> empty;
    };
    // A start is empty when the first '>' after its tag comes before the next list entry's tag
    // (passed over or not, or the document end) and follows a '/'. end holds the list index of the
    // ParaEnd that pops each start; table markers take no part.
    Nesting Nest(const std::vector<TagMarker> &list) const {
        Nesting out{std::vector<std::int64_t>(list.size(), -1), std::vector<bool>(list.size())};
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (PassedOver(TagAt(list[k]))) {
                continue;
            }
            if (list[k].kind == MarkerKind::ParaStart) {
                const std::size_t tag = static_cast<std::size_t>(TagAt(list[k]));
                const std::size_t limit =
                    k + 1 < list.size() ? static_cast<std::size_t>(TagAt(list[k + 1])) : m_doc.size();
                const std::size_t close = m_doc.find('>', tag);
                if (close != std::string::npos && close < limit && close > 0 && m_doc[close - 1] == '/') {
                    out.empty[k] = true;
                } else {
                    open.push_back(k);
                }
            } else if (list[k].kind == MarkerKind::ParaEnd && !open.empty()) {
                out.end[open.back()] = static_cast<std::int64_t>(k);
                open.pop_back();
            }
        }
        return out;
    }

    // The paragraph at list[k]: its own text, less what nests in it; without its end, up to the
    // next marker or limit.
    void ReadParagraph(const std::vector<TagMarker> &list, const Nesting &nesting, std::size_t k,
                       std::int64_t limit, bool body) {
        // An empty start yields no spans and no records.
        if (nesting.empty[k]) {
            return;
        }
        Spans spans;
        const std::int64_t end = nesting.end[k];
        // Without an end, the span runs from the start to the next marker not passed over, or to
        // limit when none follows.
        if (end < 0) {
            std::size_t j = k + 1;
            while (j < list.size() && PassedOver(TagAt(list[j]))) {
                ++j;
            }
            Keep(list[k].nPos, j < list.size() ? TagAt(list[j]) : limit, spans);
        } else {
            std::int64_t from = list[k].nPos;
            for (auto j = static_cast<std::int64_t>(k) + 1; j < end; ++j) {
                const TagMarker &m = list[static_cast<std::size_t>(j)];
                if (PassedOver(TagAt(m))) {
                    continue;
                }
                std::int64_t to = -1;
                const std::int64_t begin = TagAt(m);
                // A nested paragraph is cut from its "<w:p" tag to 6 bytes past its "</w:p>", the
                // tag's length, only when its end lies before this paragraph's end.
                if (m.kind == MarkerKind::ParaStart && !nesting.empty[static_cast<std::size_t>(j)]) {
                    const std::int64_t inner = nesting.end[static_cast<std::size_t>(j)];
                    if (inner > j && inner < end) {
                        j = inner;
                        to = TagAt(list[static_cast<std::size_t>(j)]) + 6;
                    }
                } else if (m.kind == MarkerKind::TableStart && j + 1 < end &&
                           list[static_cast<std::size_t>(j) + 1].kind == MarkerKind::TableEnd) {
                    ++j;
                    to = TagAt(list[static_cast<std::size_t>(j)]) + 8;
                }
                if (to >= 0) {
                    Keep(from, begin, spans);
                    from = to;
                }
            }
            // Example: "</w:p>" at 100 has nPos 88, so the last span stops at 89.
            Keep(from, list[static_cast<std::size_t>(end)].nPos + 1, spans);
        }
        if (body) {
            // Both offsets start at 0 and bNumbered is set at any offset where they differ: a
            // "<w:numPr>" at 40 sets it at once, even with no end tag. Nothing here clears it.
            std::int64_t numStart = 0, numEnd = 0;
            bool stopped = false;
            for (const auto &[from, to] : spans) {
                for (std::int64_t i = from; i < to; ++i) {
                    if (!Running()) {
                        stopped = true;
                        break;
                    }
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
                if (stopped) {
                    break;
                }
            }
        }
        Paragraph(spans);
    }

    // The table from the "<w:tbl>" of the start marker at s to the "</w:tbl>" of the end marker
    // at e, walked tag by tag.
    void TableRows(std::int64_t s, std::int64_t e) {
        int depth = 0;
        bool rowOpen = false, cellOpen = false;
        std::vector<TagMarker> cell;
        // Reads each paragraph start gathered for the cell, with at, the offset of the tag that
        // closed the cell, as the limit for paragraphs without an end.
        const auto closeCell = [&](std::int64_t at) {
            if (cellOpen) {
                m_run.nRow = m_nRow;
                m_run.nCell = m_nCell;
                const Nesting nesting = Nest(cell);
                for (std::size_t k = 0; k < cell.size() && Running(); ++k) {
                    if (cell[k].kind == MarkerKind::ParaStart) {
                        ReadParagraph(cell, nesting, k, at, false);
                    }
                }
            }
            cell.clear();
            cellOpen = false;
        };
        const auto openRow = [&] {
            rowOpen = true;
            // Rows and cells count from 1; two rows of two cells give records (1,1), (1,2), (2,1),
            // (2,2).
            ++m_nRow;
            m_nCell = 0;
        };
        for (std::int64_t j = s + 18; j <= e + 25; ++j) {
            if (!Running()) {
                break;
            }
            if (PassedOver(j)) {
                continue;
            }
            // Uses the depth before this tag, so the outer "<w:tbl>" itself and every tag of a
            // nested table do not count as own.
            const bool own = depth == 1;
            if (StartTag(j, "<w:tbl", " \t\r\n>")) {
                ++depth;
            } else if (Window(j, "</w:tbl>")) {
                --depth;
            } else if (StartTag(j, "<w:tr", " \t\r\n>") || Window(j, "</w:tr>")) {
                if (own) {
                    closeCell(j);
                    rowOpen = false;
                    // The byte after '<' tells an end tag from a start tag.
                    if (m_doc[static_cast<std::size_t>(j) + 1] != '/') {
                        openRow();
                    }
                }
            } else if (Window(j, "<w:tc>") || Window(j, "</w:tc>")) {
                if (own) {
                    closeCell(j);
                    if (m_doc[static_cast<std::size_t>(j) + 1] != '/') {
                        if (!rowOpen) {
                            openRow();
                        }
                        ++m_nCell;
                        cellOpen = true;
                    }
                }
            } else if ((ParaStart(j) || Window(j, "</w:p>")) && depth >= 1) {
                if (!cellOpen) {
                    if (!rowOpen) {
                        openRow();
                    }
                    // A paragraph outside any cell opens cell 1 of the current or a new row.
                    if (m_nCell == 0) {
                        ++m_nCell;
                    }
                    cellOpen = true;
                }
                // ParaEnd markers are stored 12 bytes before the tag, as Scan does, so TagAt and
                // Nest treat them alike.
                cell.push_back(ParaStart(j)
                                   ? TagMarker(MarkerKind::ParaStart, static_cast<std::int32_t>(j))
                                   : TagMarker(MarkerKind::ParaEnd, static_cast<std::int32_t>(j - 12)));
            }
        }
        // Reads the last open cell, with the "</w:tbl>" offset as its limit.
        closeCell(e + 25);
    }

    std::string m_doc;
    const platform::RunFlag &m_flag;
    platform::ProgressTarget *m_target;
    // Carries over from one paragraph to the next; only Extract clears bNumbered and Paragraph
    // sets strAlign.
    RunProps m_props;
    // The template every record is copied from; table fields are set here by Extract and
    // closeCell.
    RunRecord m_run;
    // Half-open stretches of tag offsets filled by FindPassedOver and read by PassedOver and Keep.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_passed;
    int m_nRow = 0;
    int m_nCell = 0;
};
