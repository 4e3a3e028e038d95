// Documents cut short, or damaged part way, inside a table, row, cell, nested table, text box or
// content control: the page shows what the structure holds up to there, in order, then what
// follows it.
#include "document_fixture.h"

#include <gtest/gtest.h>

namespace {

// A document cut off after body: no end tags follow.
std::string CutDocument(std::string_view body) {
    return "<?xml version=\"1.0\"?><w:document><w:body>" + std::string(body);
}

// A paragraph cut inside its text.
std::string CutParagraph(std::string_view text) {
    return "<w:p w:rsidR=\"00A1\"><w:r><w:t>" + std::string(text);
}

// The first occurrence of tag replaced by bytes a damaged stream decodes to.
std::string Damaged(std::string doc, std::string_view tag) {
    const std::size_t at = doc.find(tag);
    if (at == std::string::npos) {
        throw std::invalid_argument(std::string(tag));
    }
    return doc.replace(at, tag.size(), "\x9c\x13#Zq\xfe");
}

std::string CellOf(std::string_view paragraphs) {
    return "<w:tc>" + std::string(paragraphs) + "</w:tc>";
}

struct CutCase {
    const char *name;
    std::string document;
    // What the page shows, in order: a body paragraph's text, or "row.cell:text" for a table cell's.
    std::vector<std::string> shown;
};

const CutCase kCutCases[] = {
    {"table_cut_inside_a_cell",
     CutDocument(Para(Text("before")) + "<w:tbl><w:tblPr/>" + Row(Cell("a") + Cell("b")) +
                 "<w:tr w:rsidR=\"1\"><w:tc>" + Para(Text("c")) + CutParagraph("d")),
     {"before", "a", "b", "c"}},
    {"form_table_cut_between_rows",
     CutDocument("<w:tbl>" + Row(Cell("a") + Cell("b")) + Row(Cell("c"))),
     {"a", "b", "c"}},
    // The outer table and the second nested one lost their ends; the first nested one is whole.
    {"table_cut_inside_a_nested_table",
     CutDocument("<w:tbl><w:tr w:rsidR=\"1\"><w:tc>" + Para(Text("x")) + Table(Row(Cell("y") + Cell("z"))) +
                 Para(Text("w")) + "</w:tc><w:tc><w:tbl>" + Row(Cell("n1")) + "<w:tr><w:tc>" +
                 CutParagraph("n2")),
     {"x", "1.1:y", "1.2:z", "w", "n1"}},
    {"table_end_damaged_mid_document",
     Document(Para(Text("first")) + Damaged(Table(Row(Cell("a"))), "</w:tbl>") + Para(Text("mid")) +
              Table(Row(Cell("t"))) + Para(Text("after"))),
     {"first", "a", "mid", "1.1:t", "after"}},
    {"row_end_damaged",
     Document(Table(Damaged(Row(Cell("a") + Cell("b")), "</w:tr>") + Row(Cell("c")))),
     {"1.1:a", "1.2:b", "2.1:c"}},
    {"last_row_end_damaged",
     Document(Table(Row(Cell("a")) + Damaged(Row(Cell("b")), "</w:tr>")) + Para(Text("e"))),
     {"1.1:a", "2.1:b", "e"}},
    {"cell_end_damaged", Document(Table(Row(Damaged(Cell("a"), "</w:tc>") + Cell("b")))), {"1.1:a", "1.2:b"}},
    {"last_cell_end_damaged",
     Document(Table(Row(Cell("a") + Damaged(CellOf(Para(Text("b")) + Para(Text("b2"))), "</w:tc>")) +
                    Row(Cell("c")))),
     {"1.1:a", "1.2:b", "1.2:b2", "2.1:c"}},
    // Cell end, row end, row start and cell start gone at once: the two cells read as one.
    {"damage_over_a_row_boundary",
     Document(Damaged(Table(Row(Cell("a")) + Row(Cell("b")) + Row(Cell("c"))),
                      "</w:tc></w:tr><w:tr w:rsidR=\"00B2\"><w:tc>")),
     {"1.1:a", "1.1:b", "2.1:c"}},
    // The paragraph that holds the text box gives its separator only, as when whole.
    {"text_box_cut",
     CutDocument(
         Para(Text("before")) + "<w:p w:rsidR=\"1\">" + Text("beside") +
         "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>" +
         Para(Text("q1")) + CutParagraph("q2")),
     {"before", "q1"}},
    {"text_box_in_a_cell_cut",
     CutDocument("<w:tbl>" + Row(Cell("a")) + "<w:tr w:rsidR=\"1\"><w:tc><w:p w:rsidR=\"1\"><w:r><w:pict>" +
                 "<v:shape><v:textbox><w:txbxContent>" + Para(Text("q1")) + CutParagraph("q2")),
     {"a", "q1"}},
    {"content_control_cut",
     CutDocument(Para(Text("before")) + "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent>" +
                 Para(Text("s1")) + CutParagraph("s2")),
     {"before", "s1"}},
    {"content_controls_in_a_table_cut",
     CutDocument("<w:tbl>" +
                 Row("<w:sdt><w:sdtContent>" + Cell("a") + "</w:sdtContent></w:sdt>" + Cell("b")) +
                 "<w:sdt><w:sdtContent><w:tr w:rsidR=\"1\">" + Cell("c") + "<w:tc><w:sdt><w:sdtContent>" +
                 CutParagraph("d")),
     {"a", "b", "c"}},
    // Whole: a row start followed by a nested table's row start has not lost its end. The table
    // reads to the nested table's end, as ever; the outer table's rest comes as body paragraphs.
    {"whole_nested_table",
     Document(
         Table(Row(CellOf(Para(Text("x")) + Table(Row(Cell("n1")) + Row(Cell("n2"))))) + Row(Cell("after")))),
     {"1.1:n1", "2.1:n2", "after"}},
};

class CutStructures : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutStructures, PageShowsWhatCameBeforeTheCut) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(GetParam().document));
    f.Extract();
    std::vector<std::string> shown;
    for (const RunRecord &r : f.reader.m_vecRuns) {
        if (r.bParaEnd != 0) {
            continue;
        }
        shown.push_back(r.bInTable != 0
                            ? std::to_string(r.nRow) + "." + std::to_string(r.nCell) + ":" + r.strText
                            : r.strText);
    }
    EXPECT_EQ(shown, GetParam().shown);

    // The page holds the texts in that order.
    const std::string out = f.folder.Path() + "output.html";
    f.reader.WriteHtmlPreview(out);
    ASSERT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::Ok);
    std::string page;
    ASSERT_TRUE(platform::ReadWholeFile(out, page));
    std::size_t at = 0;
    for (const std::string &entry : GetParam().shown) {
        const std::string text = entry.substr(entry.find(':') == std::string::npos ? 0 : entry.find(':') + 1);
        at = page.find(">" + text + "<", at);
        ASSERT_NE(at, std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Document, CutStructures, ::testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
