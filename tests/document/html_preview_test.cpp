/*
 * Checks WriteHtmlPreview byte for byte. Each page case stores a hand-built run list straight into
 * the reader, so extraction is skipped, and compares the whole output with "<Html><body>" +
 * expected + "</body> </html>". The cases show how record fields map to the page: font, colour,
 * size, bold and italic go into a paragraph style, highlight into a span, a separator record
 * closes the paragraph, and consecutive in-table records become one bordered table laid out by row
 * and cell number. Further tests cover progress messages, stopping through the run flag, create
 * and write failures as told by LastHtmlStatus, and the full Standard order on small documents.
 */
#include "document_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// With colour, highlight and align all "NULL", the writer emits only font-family, font-size and
// font-weight and no span, which is the kBoldArial opening tag.
RunRecord TextRun(std::string text) {
    RunRecord r;
    r.strFont = "Arial";
    r.strColor = "NULL";
    r.nSize = 12;
    r.bBold = 1;
    r.strHighlight = "NULL";
    r.strAlign = "NULL";
    r.strText = std::move(text);
    return r;
}

// Every string is "###" and bParaEnd is 1. The cases show that the writer closes the open
// paragraph on it, and that two in a row give an empty <p>&nbsp;</p> line.
RunRecord Separator() {
    RunRecord r;
    r.strFont = r.strColor = r.strThemeColor = r.strThemeShade = r.strHighlight = r.strUnderline = r.strLang =
        r.strText = r.strAlign = "###";
    r.nSize = 9999;
    r.bParaEnd = 1;
    return r;
}

// Row and cell numbers start at 1. Consecutive records with the same pair land in one <td>, as in
// cell_of_two_records.
RunRecord CellRecord(int row, int cell, std::string text) {
    RunRecord r = TextRun(std::move(text));
    r.bInTable = 1;
    r.nRow = row;
    r.nCell = cell;
    return r;
}

// A run read before any property block: empty strings and size 0.
RunRecord BareRun(std::string text) {
    // Only align is set. run_before_property_block shows the result: empty font-family and color,
    // an empty background-color span, and no font-size because the size is 0.
    RunRecord r;
    r.strAlign = "NULL";
    r.strText = std::move(text);
    return r;
}

class HtmlPreview : public ::testing::Test {
protected:
    // WriteHtmlPreview is expected to return 0 on success, and the failure tests also get 0, so
    // LastHtmlStatus is what tells a good page from a failed one.
    std::string Write(std::vector<RunRecord> runs) {
        f.reader.m_vecRuns = std::move(runs);
        const std::string out = f.folder.Path() + "output.html";
        EXPECT_EQ(f.reader.WriteHtmlPreview(out), 0);
        std::string bytes;
        EXPECT_TRUE(platform::ReadWholeFile(out, bytes));
        return bytes;
    }
    ReaderFixture f;
};

constexpr const char *kBoldArial = "<p style=\"font-family:Arial;font-size:12;font-weight:Bold;\">";

struct PageCase {
    const char *name;
    std::vector<RunRecord> runs;
    std::string body; // between "<Html><body>" and "</body> </html>"
};

// In three_runs_one_paragraph each run opens its own styled <p>, but only the separator writes
// </p>. So a, b and c share one close, and the last run d, with no separator after it, is left
// open before </body>.
const PageCase kPageCases[] = {
    {"empty_list", {}, ""},
    {"bold_arial_paragraph", {TextRun("Hi"), Separator()}, std::string(kBoldArial) + "Hi"},
    {"two_paragraphs",
     {TextRun("A"), Separator(), TextRun("B"), Separator()},
     std::string(kBoldArial) + "A</p>" + kBoldArial + "B"},
    {"three_runs_one_paragraph",
     {TextRun("a"), TextRun("b"), TextRun("c"), Separator(), TextRun("d")},
     std::string(kBoldArial) + "a" + kBoldArial + "b" + kBoldArial + "c</p>" + kBoldArial + "d"},
    // No size read yet: no font-size at all, so the text stays visible.
    {"run_before_property_block",
     {BareRun("x"), Separator()},
     "<p style=\"font-family:;color:;\"><span style=\"background-color:;\">x</span>"},
    {"numbered_centred_underlined_italic",
     {[] {
         // The expected page shows the mapping: bNumbered puts "->" and a tab before the text,
         // center wraps it in <center>, underline wraps it in <u> outside that, italic adds
         // font-style, bold 0 drops font-weight, the size -3 is written as it is, and colour and
         // highlight appear once they are not "NULL".
         RunRecord r = TextRun("t");
         r.bNumbered = 1;
         r.strAlign = "center";
         r.bUnderline = 1;
         r.bItalic = 1;
         r.bBold = 0;
         r.strColor = "FF0000";
         r.strHighlight = "yellow";
         r.nSize = -3;
         return r;
     }()},
     "<p style=\"font-family:Arial;color:FF0000;font-size:-3;font-style:Italic;\"><span "
     "style=\"background-color:yellow;\"><u><center>->\tt</center></u></span>"},
    {"other_alignment_adds_nothing",
     {[] {
         // Only "center" produces a tag; "right" leaves the same bytes as an unaligned run.
         RunRecord r = TextRun("r");
         r.strAlign = "right";
         return r;
     }()},
     std::string(kBoldArial) + "r"},
    {"table_two_by_two",
     {CellRecord(1, 1, "a"), CellRecord(1, 2, "b"), CellRecord(2, 1, "c"), CellRecord(2, 2, "d")},
     "<table border=1><tr><td><p>a</p></td><td><p>b</p></td></tr><tr><td><p>c</p></td><td><p>d</p></td></tr>"
     "</table>"},
    {"table_one_column",
     {CellRecord(1, 1, "a"), CellRecord(2, 1, "b"), CellRecord(3, 1, "c"), TextRun("after"), Separator()},
     "<table "
     "border=1><tr><td><p>a</p></td></tr><tr><td><p>b</p></td></tr><tr><td><p>c</p></td></tr></table>" +
         std::string(kBoldArial) + "after"},
    {"cell_of_two_records",
     {CellRecord(1, 1, "a"), CellRecord(1, 1, "b")},
     "<table border=1><tr><td><p>a</p><p>b</p></td></tr></table>"},
    {"adjacent_tables_merge",
     {CellRecord(1, 1, "a"), CellRecord(1, 1, "b2"), CellRecord(1, 2, "c")},
     "<table border=1><tr><td><p>a</p><p>b2</p></td><td><p>c</p></td></tr></table>"},
    {"paragraph_then_table_at_end",
     {TextRun("p"), Separator(), CellRecord(1, 1, "z")},
     std::string(kBoldArial) + "p</p><table border=1><tr><td><p>z</p></td></tr></table>"},
    {"separator_text_run_writes_nothing", {TextRun("###"), TextRun("x")}, std::string(kBoldArial) + "x"},
    // Two separators in a row: a paragraph that gave no text becomes an empty line.
    {"empty_paragraph",
     {TextRun("a"), Separator(), Separator(), TextRun("b"), Separator()},
     std::string(kBoldArial) + "a<p>&nbsp;</p></p>" + kBoldArial + "b"},
    {"separator_text_run_before_separator", {TextRun("###"), Separator()}, "<p>&nbsp;</p>"},
    {"four_number_signs_are_text",
     {TextRun("####"), TextRun("####")},
     std::string(kBoldArial) + "####" + kBoldArial + "####"},
    // Text goes out as bytes: entities stay, UTF-8 is not re-encoded.
    {"entities_and_utf8",
     {TextRun("a&amp;b&lt;c \xE2\x80\x99\xC3\xA9"), Separator()},
     std::string(kBoldArial) + "a&amp;b&lt;c \xE2\x80\x99\xC3\xA9"},
    // Texts longer than the writer's buffer, around an escaped bracket, keep their place and bytes.
    {"text_longer_than_the_buffer",
     {TextRun(std::string(70000, 'x') + "<" + std::string(70000, 'y')), Separator(), TextRun("z")},
     std::string(kBoldArial) + std::string(70000, 'x') + "&lt;" + std::string(70000, 'y') + "</p>" +
         kBoldArial + "z"},
    // No markup from the document reaches the page.
    {"markup_in_text",
     {TextRun("<script>alert(1)</script>"), Separator(), CellRecord(1, 1, "<b>x</b>")},
     std::string(kBoldArial) +
         "&lt;script&gt;alert(1)&lt;/script&gt;</p><table border=1><tr><td><p>&lt;b&gt;x&lt;/b&gt;"
         "</p></td></tr></table>"},
    {"markup_in_style_values",
     {[] {
         // Quotes and angle brackets in style values are escaped to &quot;, &lt; and &gt;, so they
         // cannot end the style attribute or open a tag.
         RunRecord r = TextRun("v");
         r.strFont = "A\"><script>";
         r.strColor = "red\"";
         r.strHighlight = "<x>";
         r.bBold = 0;
         return r;
     }()},
     "<p style=\"font-family:A&quot;&gt;&lt;script&gt;;color:red&quot;;font-size:12;\"><span "
     "style=\"background-color:&lt;x&gt;;\">v</span>"},
};

class HtmlPage : public HtmlPreview, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HtmlPage, ExactBytes) {
    EXPECT_EQ(Write(GetParam().runs), "<Html><body>" + GetParam().body + "</body> </html>");
    EXPECT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(Document, HtmlPage, ::testing::ValuesIn(kPageCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The 27 bytes are "<Html><body>" (12) plus "</body> </html>" (15). Even with no records the
// writer sends the 0..100 range, a start position of 0 and a final position of 100.
TEST_F(HtmlPreview, EmptyPageIs27Bytes) {
    EXPECT_EQ(Write({}).size(), 27u);
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 100), P(0), P(100)}));
}

// One position per step of the record loop; a table is one step.
TEST_F(HtmlPreview, ProgressPerStep) {
    // After the range and the start P(0), positions match one step per record loop pass: "a" at
    // index 0 gives 0, the table starting at index 1 gives 25 and also takes in index 2, the
    // separator at index 3 gives 75, and the end gives 100.
    Write({TextRun("a"), CellRecord(1, 1, "b"), CellRecord(1, 2, "c"), Separator()});
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 100), P(0), P(0), P(25), P(75), P(100)}));
}

// Three records put the table step at 33 (index 1 of 3). Clearing the flag there stops the writer
// inside the table, which still closes it empty, ends the page, sends P(100) and reports Ok.
TEST_F(HtmlPreview, StopInsideATableClosesIt) {
    f.target.onSend = [&](const Message &m) {
        if (m == P(33)) {
            f.flag = 0;
        }
    };
    EXPECT_EQ(Write({TextRun("a"), CellRecord(1, 1, "b"), CellRecord(2, 1, "c")}),
              "<Html><body>" + std::string(kBoldArial) + "a<table border=1></table></body> </html>");
    EXPECT_EQ(f.target.messages.back(), P(100));
    EXPECT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::Ok);
}

// Inside a folder that does not exist the file cannot be created. The writer must not create the
// folder, and progress stops after the start P(0), with no final P(100).
TEST_F(HtmlPreview, CreateFailureIsVisible) {
    f.reader.m_vecRuns = {TextRun("a")};
    EXPECT_EQ(f.reader.WriteHtmlPreview(f.folder.Path() + "missing/output.html"), 0);
    EXPECT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::CreateFailed);
    EXPECT_FALSE(platform::Exists(f.folder.Path() + "missing"));
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 100), P(0)}));
}

TEST_F(HtmlPreview, WriteFailureIsVisible) {
    // /dev/full opens for writing, but every write fails for lack of space. Where it is missing or
    // not writable the test is skipped.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    f.reader.m_vecRuns = {TextRun("a"), Separator()};
    EXPECT_EQ(f.reader.WriteHtmlPreview("/dev/full"), 0);
    EXPECT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::WriteFailed);
    EXPECT_EQ(f.target.messages.back(), P(100));
}

// The whole Standard order on a document: the bold Arial paragraph as the page shows it.
TEST(StandardOrder, BoldArialParagraphPage) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(
        Para(PropRun("<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:b/><w:sz w:val=\"24\"/>", "Hi")) +
        Para(PropRun("<w:i/>", "caf\xC3\xA9")))));
    EXPECT_EQ(f.Html(),
              "<Html><body><p style=\"font-family:Arial;font-size:12;font-weight:Bold;\">Hi</p>"
              "<p style=\"font-family:Default;font-size:12;font-style:Italic;\">caf\xC3\xA9</body> </html>");
}

// A document as newer word processors write it: bare and paraId paragraph and row starts, and an
// empty self-closing paragraph, which shows as an empty line.
TEST(StandardOrder, ModernDocumentPage) {
    // jc center becomes <center> around the run, the self-closing <w:p/> becomes an empty line
    // inside the open paragraph, and the row start that carries only a paraId still reads as a
    // table row.
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(
        "<w:p w14:paraId=\"1\"><w:pPr><w:jc w:val=\"center\"/></w:pPr>" +
        PropRun("<w:b/><w:sz w:val=\"24\"/>", "Title") + "</w:p><w:p/><w:p>" + Text("end") + "</w:p>" +
        Table("<w:tr w14:paraId=\"2\"><w:tc><w:p>" + Text("a") + "</w:p></w:tc></w:tr>"))));
    EXPECT_EQ(f.Html(), "<Html><body><p style=\"font-family:Default;font-size:12;font-weight:Bold;\">"
                        "<center>Title</center><p>&nbsp;</p></p>"
                        "<p style=\"font-family:Default;font-size:12;font-weight:Bold;\">end</p>"
                        "<table border=1><tr><td><p>a</p></td></tr></table></body> </html>");
}

} // namespace
