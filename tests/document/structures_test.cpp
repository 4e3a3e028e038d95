// Structures that nest, whole, cut short or damaged part way: paragraphs that hold text boxes,
// tables in cells, content controls, and tables whose tags damage left unpaired. The page shows
// every paragraph once, in order: a box's paragraphs right after the paragraph that holds it, a
// table nested in a cell among that cell's paragraphs; what a structure cut short holds up to the
// cut, then what follows it.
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

// A paragraph of runs and boxes.
std::string ParaOf(std::string_view body) {
    return "<w:p w:rsidR=\"1\" w:rsidRDefault=\"2\">" + std::string(body) + "</w:p>";
}

// A text box holding paragraphs as Word 2010 and later write it: DrawingML in the Choice, the same
// paragraphs as VML in the Fallback.
std::string Box(std::string_view paragraphs) {
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
           "<a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           std::string(paragraphs) +
           "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
           "</w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
           std::string(paragraphs) +
           "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}
// Older writers: VML alone; DrawingML alone.
std::string VmlBox(std::string_view paragraphs) {
    return "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + std::string(paragraphs) +
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}
std::string DrawingBox(std::string_view paragraphs) {
    return "<w:r><w:drawing><wp:inline><wps:wsp><wps:txbx><w:txbxContent>" + std::string(paragraphs) +
           "</w:txbxContent></wps:txbx></wps:wsp></wp:inline></w:drawing></w:r>";
}

// The first occurrence of from replaced by to.
std::string Replaced(std::string doc, std::string_view from, std::string_view to) {
    const std::size_t at = doc.find(from);
    if (at == std::string::npos) {
        throw std::invalid_argument(std::string(from));
    }
    return doc.replace(at, from.size(), to);
}

// doc up to and with the first occurrence of tag: the rest is cut off.
std::string UpTo(const std::string &doc, std::string_view tag) {
    return doc.substr(0, doc.find(tag) + tag.size());
}

// Bytes a damaged stream decodes to, holding a tag.
std::string Garbage(std::string_view tag) {
    return "\x9c\x13#Zq" + std::string(tag) + "\xfe\x07k";
}

// A table of one row standing in a cell, and one floating before the cell's paragraphs.
std::string InnerTable(std::string_view a, std::string_view b) {
    return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid/>" +
           Row(Cell(a) + Cell(b)) + "</w:tbl>";
}
std::string FloatingTable(std::string_view a) {
    return "<w:tbl><w:tblPr><w:tblpPr w:leftFromText=\"180\" w:tblpY=\"1\"/></w:tblPr><w:tblGrid/>" +
           Row(Cell(a)) + "</w:tbl>";
}

struct CutCase {
    const char *name;
    std::string document;
    // What the page shows, in order: a body paragraph's texts joined by "|", or "row.cell:text" for
    // each text of a table cell.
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
    // The paragraph that holds the box gives its text up to the box, its end being cut off.
    {"text_box_cut",
     CutDocument(
         Para(Text("before")) + "<w:p w:rsidR=\"1\">" + Text("beside") +
         "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>" +
         Para(Text("q1")) + CutParagraph("q2")),
     {"before", "beside", "q1"}},
    // Cut in the Fallback: the Choice is whole, the rest of the Fallback repeats it.
    {"text_box_cut_in_its_fallback",
     CutDocument(Para(Text("before")) +
                 UpTo(ParaOf(Text("beside") + Box(Para(Text("q1")) + Para(Text("q2")))), "<v:textbox>") +
                 "<w:txbxContent>" + CutParagraph("q1")),
     {"before", "beside", "q1", "q2"}},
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
    // A nested table's paragraphs stand in its cell, in their places; the outer rows go on.
    {"whole_nested_table",
     Document(
         Table(Row(CellOf(Para(Text("x")) + Table(Row(Cell("n1")) + Row(Cell("n2"))))) + Row(Cell("after")))),
     {"1.1:x", "1.1:n1", "1.1:n2", "2.1:after"}},

    // Text boxes: the paragraph's own text is one paragraph, the box's paragraphs follow it, once.
    {"box_in_both_forms",
     Document(Para(Text("first")) +
              ParaOf(Text("before") + Box(Para(Text("q1")) + Para(Text("q2"))) + Text("after")) +
              Para(Text("last"))),
     {"first", "before|after", "q1", "q2", "last"}},
    {"box_as_vml",
     Document(ParaOf(Text("before") + VmlBox(Para(Text("q1"))) + Text("after"))),
     {"before|after", "q1"}},
    {"box_as_drawing",
     Document(ParaOf(Text("before") + DrawingBox(Para(Text("q1"))) + Text("after"))),
     {"before|after", "q1"}},
    {"box_first_in_its_paragraph",
     Document(ParaOf(Box(Para(Text("q1"))) + Text("after")) + Para(Text("next"))),
     {"after", "q1", "next"}},
    {"two_boxes_in_one_paragraph",
     Document(ParaOf(Text("a") + Box(Para(Text("x"))) + Text("b") + VmlBox(Para(Text("y"))) + Text("c"))),
     {"a|b|c", "x", "y"}},
    {"box_in_a_box",
     Document(ParaOf(Text("outer") + Box(ParaOf(Text("inner") + Box(Para(Text("deep"))) + Text("tail")) +
                                         Para(Text("inner2"))))),
     {"outer", "inner|tail", "deep", "inner2"}},
    {"box_holding_a_table",
     Document(ParaOf(Text("before") + Box(Para(Text("q1")) + Table(Row(Cell("t1") + Cell("t2"))))) +
              Para(Text("last"))),
     {"before", "q1", "1.1:t1", "1.2:t2", "last"}},
    {"box_with_empty_paragraphs",
     Document(
         ParaOf(Text("before") + Box("<w:p w:rsidR=\"1\"/>" + Para(Text("q1")) + "<w:p/>") + Text("after"))),
     {"before|after", "q1"}},
    {"box_in_a_cell",
     Document(Table(
         Row(Cell("a") + CellOf(ParaOf(Text("b") + Box(Para(Text("q1")) + Para(Text("q2"))) + Text("c")))) +
         Row(Cell("d")))),
     {"1.1:a", "1.2:b", "1.2:c", "1.2:q1", "1.2:q2", "2.1:d"}},
    // Damage in the Choice (a control character, or its end tag lost): the Fallback's paragraphs.
    {"box_choice_damaged",
     Document(ParaOf(Text("before") + Replaced(Box(Para(Text("q1")) + Para(Text("q2"))), Para(Text("q1")),
                                               "<w:p w:rsidR=\"1\">" + Text("q\x01") + "</w:p>")) +
              Para(Text("last"))),
     {"before", "q1", "q2", "last"}},
    {"box_choice_end_lost",
     Document(ParaOf(Text("before") + Replaced(Box(Para(Text("q1"))), "</mc:Choice>", "")) +
              Para(Text("last"))),
     {"before", "q1", "last"}},
    // A block with a second Choice: the first sound one is read, the others pass like the Fallback.
    {"box_with_two_choices",
     Document(
         ParaOf(Text("before") + Replaced(Box(Para(Text("q1"))), "<mc:Fallback>",
                                          "<mc:Choice Requires=\"w14\"><w:txbxContent>" + Para(Text("q1")) +
                                              "</w:txbxContent></mc:Choice><mc:Fallback>")) +
         Para(Text("last"))),
     {"before", "q1", "last"}},
    {"box_fallback_end_lost",
     Document(ParaOf(Text("before") + Replaced(Box(Para(Text("q1"))), "</mc:Fallback>", "")) +
              Para(Text("last"))),
     {"before", "q1", "last"}},
    // Both branches damaged: both are read rather than lose one.
    {"box_both_branches_damaged",
     Document(ParaOf(Replaced(Replaced(Box(Para(Text("q1"))), "</mc:Choice>", ""), "</mc:Fallback>", "")) +
              Para(Text("last"))),
     {"q1", "q1", "last"}},
    // A paragraph whose end tag damage took: its text up to the next paragraph.
    {"paragraph_end_lost", Document(Damaged(Para(Text("a")), "</w:p>") + Para(Text("b"))), {"a", "b"}},

    // Tables in cells: before, between or after the cell's paragraphs, in any cell.
    {"nested_table_in_a_middle_cell",
     Document(Table(
         Row(Cell("a") + CellOf(Para(Text("b")) + InnerTable("n1", "n2") + Para(Text("c"))) + Cell("d")) +
         Row(Cell("e")))),
     {"1.1:a", "1.2:b", "1.2:n1", "1.2:n2", "1.2:c", "1.3:d", "2.1:e"}},
    {"floating_table_in_the_first_cell",
     Document(Table(Row(CellOf(FloatingTable("f1") + Para(Text("a"))) + Cell("b"))) + Para(Text("after"))),
     {"1.1:f1", "1.1:a", "1.2:b", "after"}},
    {"nested_table_in_the_last_cell",
     Document(Table(Row(Cell("a") + CellOf(Para(Text("b")) + InnerTable("n1", "n2"))) + Row(Cell("c")))),
     {"1.1:a", "1.2:b", "1.2:n1", "1.2:n2", "2.1:c"}},
    {"table_in_a_table_in_a_cell",
     Document(Table(
         Row(CellOf(Para(Text("a")) + Table(Row(CellOf(InnerTable("deep1", "deep2") + Para(Text("n1")))))) +
             Cell("b")))),
     {"1.1:a", "1.1:deep1", "1.1:deep2", "1.1:n1", "1.2:b"}},

    // Stray table tags that damaged data decoded to, inside a table: the paragraphs after them
    // still come back.
    {"stray_cell_end",
     Document(Table(Row(CellOf(Para(Text("a")) + Garbage("</w:tc>") + Para(Text("b"))) + Cell("c")) +
                    Row(Cell("d")))),
     {"1.1:a", "1.1:b", "1.2:c", "2.1:d"}},
    {"stray_row_end",
     Document(Table(Row(CellOf(Para(Text("a")) + Garbage("</w:tr>") + Para(Text("b"))) + Cell("c")) +
                    Row(Cell("d")))),
     {"1.1:a", "2.1:b", "2.2:c", "3.1:d"}},
    {"stray_table_start",
     Document(Table(Row(CellOf(Para(Text("a")) + Garbage("<w:tbl>") + Para(Text("b"))) + Cell("c")) +
                    Row(Cell("d"))) +
              Para(Text("after"))),
     {"a", "1.1:b", "1.2:c", "2.1:d", "after"}},
    {"stray_table_end",
     Document(Table(Row(CellOf(Para(Text("a")) + Garbage("</w:tbl>") + Para(Text("b"))) + Cell("c")) +
                    Row(Cell("d"))) +
              Para(Text("after"))),
     {"1.1:a", "b", "c", "d", "after"}},
    {"stray_tags_together",
     Document(
         Table(Row(CellOf(Para(Text("a")) + Garbage("</w:tc></w:tr><w:tbl>") + Para(Text("b"))) + Cell("c")) +
               Row(Cell("d"))) +
         Para(Text("after"))),
     {"a", "1.1:b", "1.2:c", "2.1:d", "after"}},
};

class Structures : public ::testing::TestWithParam<CutCase> {};

TEST_P(Structures, PageShowsEveryParagraphOnceInOrder) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(GetParam().document));
    f.Extract();
    std::vector<std::string> shown;
    std::string paragraph;
    bool open = false;
    for (const RunRecord &r : f.reader.m_vecRuns) {
        if (r.bParaEnd != 0) {
            if (open) {
                shown.push_back(paragraph);
            }
            paragraph.clear();
            open = false;
        } else if (r.bInTable != 0) {
            shown.push_back(std::to_string(r.nRow) + "." + std::to_string(r.nCell) + ":" + r.strText);
        } else {
            paragraph += (open ? "|" : "") + r.strText;
            open = true;
        }
    }
    if (open) {
        shown.push_back(paragraph);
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
        std::string texts = entry.substr(entry.find(':') == std::string::npos ? 0 : entry.find(':') + 1);
        for (std::size_t bar = 0; bar != std::string::npos;) {
            const std::size_t next = texts.find('|', bar);
            const std::string text = texts.substr(bar, next == std::string::npos ? next : next - bar);
            bar = next == std::string::npos ? next : next + 1;
            at = page.find(">" + text + "<", at);
            ASSERT_NE(at, std::string::npos) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Document, Structures, ::testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
