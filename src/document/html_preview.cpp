#include "document/document_reader.h"

#include "platform/file.h"

#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view kSeparatorText = "###";
constexpr std::string_view kNoValue = "NULL";
constexpr int kSeparatorSize = 9999;

bool HasValue(std::string_view value) {
    return value != kNoValue && value != kSeparatorText;
}

// The page file. Pieces are gathered in a buffer of fixed capacity and written in large pieces; a
// piece that does not fit goes straight to the file, so the record loop never allocates and memory
// running out cannot cut the page short of its closing text. The first failed write marks the page
// failed, which ends the record loop like a write error would.
class HtmlOut {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    bool Open(const std::string &path) {
        m_buffer.reserve(kBufferSize);
        return m_file.Open(path, platform::File::Mode::Create);
    }
    bool Failed() const { return m_failed; }

    void Put(std::string_view piece) {
        if (m_buffer.size() + piece.size() > kBufferSize) {
            Flush();
            if (piece.size() > kBufferSize) {
                Write(piece);
                return;
            }
        }
        m_buffer.append(piece);
    }
    // Record text: the document's bytes, entities untouched; "<" and ">" as entities so that a
    // damaged text that swallowed tags cannot put markup on the page.
    void PutText(std::string_view text) { PutEscaped(text, "<>"); }
    // A value inside style="...": a quote or an angle bracket cannot end the attribute or the tag.
    void PutStyleValue(std::string_view value) { PutEscaped(value, "\"<>"); }

    void PutNumber(int value) {
        char digits[16];
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        Put({digits, static_cast<std::size_t>(result.ptr - digits)});
    }

    // false when anything failed, the close included.
    bool Finish() {
        Flush();
        const bool closed = m_file.Close();
        return closed && !m_failed;
    }

private:
    void PutEscaped(std::string_view text, std::string_view special) {
        while (!text.empty()) {
            const std::size_t k = text.find_first_of(special);
            if (k == std::string_view::npos) {
                Put(text);
                return;
            }
            Put(text.substr(0, k));
            switch (text[k]) {
            case '<':
                Put("&lt;");
                break;
            case '>':
                Put("&gt;");
                break;
            default:
                Put("&quot;");
                break;
            }
            text.remove_prefix(k + 1);
        }
    }

    void Write(std::string_view bytes) {
        if (!bytes.empty() && !m_failed && !m_file.Write(bytes.data(), bytes.size())) {
            m_failed = true;
        }
    }

    void Flush() {
        Write(m_buffer);
        m_buffer.clear();
    }

    platform::File m_file;
    std::string m_buffer;
    bool m_failed = false;
};

// A run record's element: an unclosed paragraph with the run's styles; only the separator record
// that ends the paragraph closes it.
void WriteRunElement(HtmlOut &out, const RunList &runs, const RunStyle &run, std::string_view text) {
    const std::string_view font = runs.String(run.font);
    const std::string_view color = runs.String(run.color);
    const std::string_view highlight = runs.String(run.highlight);
    out.Put("<p style=\"");
    if (HasValue(font)) {
        out.Put("font-family:");
        out.PutStyleValue(font);
        out.Put(";");
    }
    if (HasValue(color)) {
        out.Put("color:");
        out.PutStyleValue(color);
        out.Put(";");
    }
    // Size 0 means no size was read (runs before any size in the document, or a half point
    // rounded down); "font-size:0" would hide the recovered text, so the browser's size is kept.
    if (run.nSize != kSeparatorSize && run.nSize != 0) {
        out.Put("font-size:");
        out.PutNumber(run.nSize);
        out.Put(";");
    }
    if (run.bBold != 0) {
        out.Put("font-weight:Bold;");
    }
    if (run.bItalic != 0) {
        out.Put("font-style:Italic;");
    }
    out.Put("\">");
    const bool hasHighlight = HasValue(highlight);
    const bool center = runs.String(run.align) == "center";
    if (hasHighlight) {
        out.Put("<span style=\"background-color:");
        out.PutStyleValue(highlight);
        out.Put(";\">");
    }
    if (run.bUnderline != 0) {
        out.Put("<u>");
    }
    if (center) {
        out.Put("<center>");
    }
    if (run.bNumbered != 0) {
        out.Put("->\t");
    }
    out.PutText(text);
    if (center) {
        out.Put("</center>");
    }
    if (run.bUnderline != 0) {
        out.Put("</u>");
    }
    if (hasHighlight) {
        out.Put("</span>");
    }
}

} // namespace

int DocumentReader::WriteHtmlPreview(const std::string &outputPath) {
    SendRange(0, 100);
    SendPos(0);
    HtmlOut out;
    if (!out.Open(outputPath)) {
        m_htmlStatus = HtmlStatus::CreateFailed;
        return 0;
    }
    out.Put("<Html><body>");

    const RunList &runs = m_vecRuns;
    const std::size_t count = runs.size();
    std::size_t i = 0;
    while (i < count && Running() && !out.Failed()) {
        SendPos(static_cast<std::int64_t>(i) * 100 / static_cast<std::int64_t>(count));
        if (runs.StyleAt(i).bInTable != 0) {
            // Consecutive table records form one table: a row per run of equal nRow, a cell per
            // run of equal nCell within it. Table records carry no styles.
            out.Put("<table border=1>");
            while (i < count && runs.StyleAt(i).bInTable != 0 && Running()) {
                out.Put("<tr>");
                const int row = runs.StyleAt(i).nRow;
                while (i < count && runs.StyleAt(i).bInTable != 0 && runs.StyleAt(i).nRow == row &&
                       Running()) {
                    out.Put("<td>");
                    const int cell = runs.StyleAt(i).nCell;
                    do {
                        out.Put("<p>");
                        out.PutText(runs.TextAt(i));
                        out.Put("</p>");
                        ++i;
                    } while (i < count && runs.StyleAt(i).bInTable != 0 && runs.StyleAt(i).nRow == row &&
                             runs.StyleAt(i).nCell == cell);
                    out.Put("</td>");
                }
                out.Put("</tr>");
            }
            out.Put("</table>");
            continue;
        }
        const RunStyle &run = runs.StyleAt(i);
        const std::string_view text = runs.TextAt(i);
        if (text != kSeparatorText) {
            WriteRunElement(out, runs, run, text);
        }
        if (i + 1 < count) {
            // Two separators in a row: a paragraph that gave no text shows as an empty line.
            if (text == kSeparatorText && runs.TextAt(i + 1) == kSeparatorText) {
                out.Put("<p>&nbsp;</p>");
            } else if (run.bParaEnd != 0) {
                out.Put("</p>");
            }
        }
        ++i;
    }
    SendPos(100);
    out.Put("</body> </html>");
    m_htmlStatus = out.Finish() ? HtmlStatus::Ok : HtmlStatus::WriteFailed;
    return 0;
}
