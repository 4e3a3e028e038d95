// The rebuilt document and the package items moved over the template's.
#include "document/document_reader.h"
#include "package_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace {

constexpr const char *kDocumentHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                                      "wordprocessingml/2006/main\"><w:body>";
constexpr const char *kDocumentTail = "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr></w:body></w:document>";

class Rebuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_source = m_dir.Path() + "src/";
        m_template = m_dir.Path() + "Sample Dotm/";
        for (const char *part : kTemplateParts) {
            ASSERT_TRUE(PutFile(m_template, part, GetFile(TemplateSourceDir() + part))) << part;
        }
        const std::string doc = GetFile(m_template + "word/document.xml");
        m_prefix = doc.substr(0, doc.find("<w:body>"));
    }

    // Writes the damaged document with body, opens it and finds its markers as a run does.
    void OpenSource(const std::string &body) {
        ASSERT_TRUE(PutFile(m_source, "word/document.xml", kDocumentHead + body + kDocumentTail));
        ASSERT_EQ(m_reader.OpenDocument(m_source + "word/document.xml"), 1);
        m_reader.ScanBodyMarkers();
        m_reader.DropTableInnerMarkers();
    }

    std::string Rebuilt() const { return GetFile(m_template + "word/document.xml"); }
    std::string Expected(const std::string &body) const {
        return m_prefix + "<w:body>" + body + "</w:body></w:document>";
    }

    TestFolder m_dir;
    std::string m_source;
    std::string m_template;
    std::string m_prefix;
    platform::RunFlag m_running{1};
    DocumentReader m_reader{m_running};
};

struct BodyCase {
    const char *name;
    const char *body;            // the damaged document's body before its section properties
    const char *expected;        // the rebuilt body
    std::uint64_t leftOut = 0;   // paragraphs left out as not well-formed
    std::uint64_t flattened = 0; // tables that gave way to what they hold
};

constexpr BodyCase kBodies[] = {
    {"no_pairs", "<w:bookmarkStart w:id=\"0\"/></w:p><w:p w:rsidR=\"1\">cut", ""},
    {"paragraph_gets_blank_before_end", "<w:p w:rsidR=\"00A1\"><w:r><w:t>Hi</w:t></w:r></w:p>",
     "<w:p w:rsidR=\"00A1\"><w:r><w:t>Hi</w:t></w:r> </w:p>"},
    {"text_between_pairs_dropped",
     "<w:p w:rsidR=\"1\"><w:r><w:t>a</w:t></w:r></w:p><w:bookmarkStart w:id=\"0\"/><w:p "
     "w:rsidRDefault=\"2\">b</w:p>",
     "<w:p w:rsidR=\"1\"><w:r><w:t>a</w:t></w:r> </w:p><w:p w:rsidRDefault=\"2\">b </w:p>"},
    {"modern_starts",
     "<w:p><w:r><w:t>bare</w:t></w:r></w:p><w:p w14:paraId=\"1\" w:rsidR=\"2\"><w:pPr/>x</w:p><w:p\n>y</w:p>",
     "<w:p><w:r><w:t>bare</w:t></w:r> </w:p><w:p w14:paraId=\"1\" w:rsidR=\"2\"><w:pPr/>x </w:p><w:p\n>y "
     "</w:p>"},
    // A text box's paragraphs stay inside their outer paragraph, which is copied whole.
    {"text_box_copied_with_its_paragraph",
     "<w:p w:rsidR=\"1\"><w:r><w:t>a</w:t></w:r><w:r><w:pict><w:txbxContent><w:p "
     "w:rsidR=\"2\"><w:r><w:t>in</w:t>"
     "</w:r></w:p><w:p><w:r><w:t>in2</w:t></w:r></w:p></w:txbxContent></w:pict></w:r><w:r><w:t>b</w:t></"
     "w:r></w:p>"
     "<w:p>after</w:p>",
     "<w:p w:rsidR=\"1\"><w:r><w:t>a</w:t></w:r><w:r><w:pict><w:txbxContent><w:p "
     "w:rsidR=\"2\"><w:r><w:t>in</w:t>"
     "</w:r></w:p><w:p><w:r><w:t>in2</w:t></w:r></w:p></w:txbxContent></w:pict></w:r><w:r><w:t>b</w:t></w:r> "
     "</w:p>"
     "<w:p>after </w:p>"},
    // A self-closing start is a whole empty paragraph: never the partner of the outer end tag.
    {"self_closing_start_in_text_box",
     "<w:p w:rsidR=\"1\"><w:r><w:pict><w:txbxContent><w:p "
     "w:rsidR=\"2\"/></w:txbxContent></w:pict></w:r></w:p>",
     "<w:p w:rsidR=\"1\"><w:r><w:pict><w:txbxContent><w:p "
     "w:rsidR=\"2\"/></w:txbxContent></w:pict></w:r> </w:p>"},
    {"self_closing_starts_copied_as_they_are", "<w:p w:rsidR=\"1\"/><w:p><w:r><w:t>x</w:t></w:r></w:p><w:p/>",
     "<w:p w:rsidR=\"1\"/><w:p><w:r><w:t>x</w:t></w:r> </w:p><w:p/>"},
    // An outer paragraph cut short is left out; the complete paragraphs inside it are copied.
    {"unfinished_paragraph_left_out",
     "<w:p w:rsidR=\"1\"><w:r><w:pict><w:txbxContent><w:p>in</w:p></w:txbxContent></w:pict></w:r>"
     "<w:p w14:paraId=\"2\">next</w:p>",
     "<w:p>in </w:p><w:p w14:paraId=\"2\">next </w:p>"},
    // Ends with no open start are passed over; an end closes the innermost open start, below any
    // self-closing ones.
    {"ends_match_by_depth",
     "</w:p><w:p w:rsidR=\"1\"><w:p w:rsidR=\"2\"><w:p/><w:p w:rsidR=\"3\">c</w:p><w:p/>b</w:p>"
     "<w:p w:rsidR=\"4\"><w:p w:rsidR=\"5\">d</w:p>",
     "<w:p w:rsidR=\"2\"><w:p/><w:p w:rsidR=\"3\">c</w:p><w:p/>b </w:p><w:p w:rsidR=\"5\">d </w:p>"},
    {"table_whole",
     "<w:tbl><w:tr><w:tc><w:p w:rsidR=\"1\"><w:r><w:t>a</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
     "<w:tbl><w:tr><w:tc><w:p w:rsidR=\"1\"><w:r><w:t>a</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"},
    {"nested_table_copied_to_its_own_end",
     "<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc><w:p w:rsidR=\"1\">in</w:p></w:tc></w:tr></w:tbl>"
     "<w:p w:rsidR=\"2\">after inner</w:p></w:tc></w:tr></w:tbl><w:p w:rsidR=\"3\">body</w:p>",
     "<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc><w:p w:rsidR=\"1\">in</w:p></w:tc></w:tr></w:tbl>"
     "<w:p w:rsidR=\"2\">after inner</w:p></w:tc></w:tr></w:tbl><w:p w:rsidR=\"3\">body </w:p>"},
    // A table may lie in a text box, inside its paragraph.
    {"table_in_text_box",
     "<w:p><w:r><w:pict><w:txbxContent><w:tbl><w:tr><w:tc><w:p>in</w:p></w:tc></w:tr></w:tbl>"
     "</w:txbxContent></w:pict></w:r></w:p>",
     "<w:p><w:r><w:pict><w:txbxContent><w:tbl><w:tr><w:tc><w:p>in</w:p></w:tc></w:tr></w:tbl>"
     "</w:txbxContent></w:pict></w:r> </w:p>"},
    // Rows and cells in content controls are where they may be.
    {"rows_and_cells_in_content_controls",
     "<w:tbl><w:sdt><w:sdtContent><w:tr><w:customXml><w:tc><w:p>a</w:p></w:tc></w:customXml></w:tr>"
     "</w:sdtContent></w:sdt></w:tbl>",
     "<w:tbl><w:sdt><w:sdtContent><w:tr><w:customXml><w:tc><w:p>a</w:p></w:tc></w:customXml></w:tr>"
     "</w:sdtContent></w:sdt></w:tbl>"},
};

class RebuildBody : public Rebuild, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(RebuildBody, CopiesCompletePairsOnly) {
    const BodyCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenSource(c.body));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::Ok);
    EXPECT_EQ(Rebuilt(), Expected(c.expected));
    EXPECT_EQ(m_reader.LastRebuildParts().leftOutPairs, c.leftOut);
    EXPECT_EQ(m_reader.LastRebuildParts().flattenedTables, c.flattened);
    EXPECT_TRUE(m_reader.m_vecMarkers.empty());
    EXPECT_TRUE(package_parts::IsWellFormedXml(m_template + "word/document.xml"));
}

INSTANTIATE_TEST_SUITE_P(Package, RebuildBody, ::testing::ValuesIn(kBodies),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rebuild, UnthinnedMarkersCopyATableOnce) {
    // A stop during the thinning leaves the table's inner markers in the list.
    const std::string table = "<w:tbl><w:tr><w:tc><w:p w:rsidR=\"1\">a</w:p></w:tc></w:tr></w:tbl>";
    ASSERT_TRUE(PutFile(m_source, "word/document.xml", kDocumentHead + table + "<w:p w:rsidR=\"2\">b</w:p>"));
    ASSERT_EQ(m_reader.OpenDocument(m_source + "word/document.xml"), 1);
    m_reader.ScanBodyMarkers();
    ASSERT_EQ(m_reader.m_vecMarkers.size(), 6u);
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), Expected(table + "<w:p w:rsidR=\"2\">b </w:p>"));
}

TEST_F(Rebuild, DamagedStartTagIsReadOnce) {
    // A start tag that runs into a flood of "<w:p " is damaged, and so is every "<w:p " of the
    // flood but the last, whose ">" ends it: one pass reads them all. The outer paragraph then lacks
    // its end and is left out; the last of the flood and the next paragraph are whole.
    std::string flood;
    for (int i = 0; i < 1000000; ++i) {
        flood += "<w:p ";
    }
    ASSERT_NO_FATAL_FAILURE(
        OpenSource("<w:p w:rsidR=\"1\">" + flood + "><w:t>x</w:t></w:p><w:p w:rsidR=\"2\">y</w:p>"));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), Expected("<w:p ><w:t>x</w:t> </w:p><w:p w:rsidR=\"2\">y </w:p>"));
}

TEST_F(Rebuild, ManyUnfinishedParagraphsAreReadOnce) {
    std::string body;
    for (int i = 0; i < 200000; ++i) {
        body += "<w:p><w:r><w:t>x</w:t></w:r>";
    }
    ASSERT_NO_FATAL_FAILURE(OpenSource(body + "<w:p>last</w:p>"));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), Expected("<w:p>last </w:p>"));
}

TEST_F(Rebuild, NestedFailingPairsAreReadAFewTimesOnly) {
    // Each paragraph fails near the middle, after those nested in it: reading every one again
    // would cost the square of the document. The table's cells are read again too.
    constexpr int kDepth = 40000;
    std::string nested;
    for (int i = 0; i < kDepth; ++i) {
        nested += "<w:p>";
    }
    nested += "<x>";
    for (int i = 0; i < kDepth; ++i) {
        nested += "</w:p>";
    }
    ASSERT_NO_FATAL_FAILURE(
        OpenSource(nested + "<w:tbl><w:tr><w:tc>" + nested + "</w:tc></w:tr></w:tbl><w:p>after</w:p>"));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::Ok);
    EXPECT_EQ(Rebuilt(), Expected("<w:p>after </w:p>"));
    EXPECT_EQ(m_reader.LastRebuildParts().leftOutPairs, 2u * kDepth);
    EXPECT_EQ(m_reader.LastRebuildParts().flattenedTables, 1u);
}

TEST_F(Rebuild, PairEndingRightAfterALongStartTagIsCopied) {
    // A shape's picture data in its start tag runs over three pieces of the read; the pair ends a
    // few bytes after it.
    const std::string paragraph =
        "<w:p><w:r><w:pict><v:shape o:gfxdata=\"" + std::string(200000, 'A') + "\"/></w:pict></w:r>";
    ASSERT_NO_FATAL_FAILURE(OpenSource(paragraph + "</w:p>"));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), Expected(paragraph + " </w:p>"));
}

TEST_F(Rebuild, TemplatePrefixDeclaresLaterNamespaces) {
    // Paragraphs of newer documents carry w14 and friends; the prefix must declare them.
    for (const char *prefix : {"xmlns:w=", "xmlns:w14=", "xmlns:w15=", "xmlns:wp14=", "xmlns:mc=",
                               "xmlns:ve=", "xmlns:wne=", "xmlns:r=", "mc:Ignorable="}) {
        EXPECT_NE(m_prefix.find(prefix), std::string::npos) << prefix;
    }
    EXPECT_EQ(m_prefix.find('\0'), std::string::npos);
    EXPECT_TRUE(m_prefix.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"));
}

// The damaged root's declarations that the template's lacks join the rebuilt root; where both
// declare a prefix the template's binding holds; a declared prefix the damaged root marks
// ignorable stays ignorable. Nothing else of the template's prefix changes.
TEST_F(Rebuild, RootDeclaresTheDamagedRootsPrefixes) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
        "xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:x1=\"urn:x&amp;1\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:bad=\"\" "
        "mc:Ignorable=\"x1 w14 a zz\"><w:body>";
    const std::string pair = "<w:p><w:r><a:graphic x1:k=\"1\"/><w:t>x</w:t></w:r></w:p>";
    ASSERT_TRUE(PutFile(m_source, "word/document.xml", head + pair + kDocumentTail));
    ASSERT_EQ(m_reader.OpenDocument(m_source + "word/document.xml"), 1);
    m_reader.ScanBodyMarkers();
    m_reader.DropTableInnerMarkers();
    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::Ok);

    std::string root = m_prefix;
    const std::string ignorable = "wp14\">";
    ASSERT_NE(root.find(ignorable), std::string::npos);
    root.replace(root.find(ignorable), ignorable.size(),
                 "wp14 x1 a\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                 "xmlns:x1=\"urn:x&amp;1\">");
    EXPECT_EQ(Rebuilt(), root + "<w:body><w:p><w:r><a:graphic x1:k=\"1\"/><w:t>x</w:t></w:r> </w:p>"
                                "</w:body></w:document>");
    EXPECT_TRUE(package_parts::IsWellFormedXml(m_template + "word/document.xml"));
}

// A paragraph that is not well-formed XML in the rebuilt root's namespaces, or holds a row or a
// cell out of place, is left out whole; the pairs after it, and those inside it, are taken as they
// come. A table that is not, or has no end, gives way to what it holds: its paragraphs and the
// nested tables that are sound, copied into the body in order, each read as a pair of its own.
constexpr BodyCase kLeftOut[] = {
    {"invalid_character", "<w:p><w:t>a\x01</w:t></w:p><w:p><w:t>b</w:t></w:p>", "<w:p><w:t>b</w:t> </w:p>",
     1},
    {"mismatched_tags", "<w:p><w:r><w:t>a</w:r></w:t></w:p><w:p>b</w:p>", "<w:p>b </w:p>", 1},
    {"undeclared_prefix", "<w:p><q:r/></w:p><w:p xmlns:q=\"urn:q\"><q:r xml:space=\"preserve\"/></w:p>",
     "<w:p xmlns:q=\"urn:q\"><q:r xml:space=\"preserve\"/> </w:p>", 1},
    {"prefix_declared_empty", "<w:p xmlns:q=\"\">a</w:p>", "", 1},
    {"attribute_twice_through_two_prefixes",
     "<w:p xmlns:v2=\"urn:schemas-microsoft-com:vml\"><w:r v:k=\"1\" v2:k=\"2\"/></w:p>", "", 1},
    {"attribute_twice_among_many",
     "<w:p xmlns:v2=\"urn:schemas-microsoft-com:vml\"><w:r w:a1=\"\" w:a2=\"\" w:a3=\"\" w:a4=\"\" w:a5=\"\" "
     "w:a6=\"\" w:a7=\"\" w:a8=\"\" v:k=\"1\" v2:k=\"2\"/></w:p>",
     "", 1},
    // A prefix declared inside a pair holds within its element only; an inner declaration hides an
    // outer one until it ends.
    {"prefix_out_of_scope",
     "<w:p><w:r xmlns:q=\"urn:q\"/><q:s/></w:p><w:p xmlns:q=\"urn:1\"><q:r xmlns:q=\"urn:2\">"
     "<q:s/></q:r><q:t/></w:p>",
     "<w:p xmlns:q=\"urn:1\"><q:r xmlns:q=\"urn:2\"><q:s/></q:r><q:t/> </w:p>", 1},
    {"name_with_two_colons", "<w:p><w:r w:a:b=\"1\"/></w:p>", "", 1},
    // Readers that split names at a space cannot take a namespace name holding one.
    {"namespace_name_with_a_space", "<w:p xmlns:q=\"urn:a\nb\"><q:r/></w:p>", "", 1},
    {"undefined_entity", "<w:p>&nbsp;</w:p><w:p>&amp;&#x41;</w:p>", "<w:p>&amp;&#x41; </w:p>", 1},
    // Closed at its end tag but a comment opened after it would swallow what follows.
    {"comment_left_open", "<w:p><!-- <w:p> --></w:p><!--</w:p><w:p>c</w:p>", "<w:p> --> </w:p><w:p>c </w:p>",
     1},
    {"text_box_of_a_damaged_paragraph",
     "<w:p><w:r><w:pict><w:txbxContent><w:p>in</w:p></w:txbxContent></w:pict></w:r><w:r></w:p>",
     "<w:p>in </w:p>", 1},
    // A text box whose DrawingML form is damaged, its VML form sound: the paragraph with the VML
    // form alone, its own text kept.
    {"text_box_with_a_damaged_choice",
     "<w:p><w:r><w:t>a</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
     "\x01\x9c#</w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>in</w:t></w:r></"
     "w:p>"
     "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>b</w:t></w:r></w:p>",
     "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>in</w:t></w:r></w:p>"
     "</w:txbxContent></w:pict></w:r><w:r><w:t>b</w:t></w:r> </w:p>"},
    {"text_box_whose_choice_lost_its_end",
     "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent><w:p>in</w:p>"
     "</w:txbxContent><mc:Fallback><w:pict><w:txbxContent><w:p>in</w:p></w:txbxContent></w:pict></"
     "mc:Fallback>"
     "</mc:AlternateContent></w:r><w:r><w:t>b</w:t></w:r></w:p>",
     "<w:p><w:r><w:pict><w:txbxContent><w:p>in</w:p></w:txbxContent></w:pict></w:r><w:r><w:t>b</w:t></w:r> "
     "</w:p>"},
    {"damaged_row", "<w:tbl><w:tr><w:tc><w:p>a</w:p></w:tc></w:tr x></w:tbl><w:p>after</w:p>",
     "<w:p>a </w:p><w:p>after </w:p>", 0, 1},
    // The other cells' paragraphs stay, empty ones too; a paragraph nested in the damaged one
    // (a text box's) stays.
    {"damaged_cell_paragraph",
     "<w:tbl><w:tblPr/><w:tr><w:tc><w:p w:rsidR=\"1\">a</w:p></w:tc><w:tc><w:p><w:t>b\x01</w:t><w:r><w:pict>"
     "<w:txbxContent><w:p>box</w:p></w:txbxContent></w:pict></w:r></w:p><w:p>c</w:p></w:tc></w:tr>"
     "<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p>after</w:p>",
     "<w:p w:rsidR=\"1\">a </w:p><w:p>box </w:p><w:p>c </w:p><w:p/><w:p>after </w:p>", 1, 1},
    // A cell paragraph whose end tag was damaged has no end: it goes, and the next cell's stays.
    {"cell_paragraph_without_end",
     "<w:tbl><w:tr><w:tc><w:p>a</w:px></w:tc><w:tc><w:p>b</w:p></w:tc></w:tr></w:tbl>", "<w:p>b </w:p>", 0,
     1},
    // A damaged nested table is walked into as well; a sound one is kept as a table.
    {"damaged_nested_table",
     "<w:tbl><w:tr><w:tc><w:p>a</w:p><w:tbl><w:tr><w:tc><w:p>in</w:p></w:tc></w:tr><w:tr x></w:tr></w:tbl>"
     "<w:p>b</w:p></w:tc></w:tr></w:tbl>",
     "<w:p>a </w:p><w:p>in </w:p><w:p>b </w:p>", 0, 2},
    {"sound_nested_table",
     "<w:tbl><w:tr><w:tc><w:p>a</w:p><w:tbl><w:tr><w:tc><w:p>in</w:p></w:tc></w:tr></w:tbl><w:p>b</w:p>"
     "</w:tc></w:tr x></w:tbl>",
     "<w:p>a </w:p><w:tbl><w:tr><w:tc><w:p>in</w:p></w:tc></w:tr></w:tbl><w:p>b </w:p>", 0, 1},
    // Well-formed, but a cell torn from its row: no cell goes outside a row, and no paragraph
    // holding one is copied.
    {"cell_outside_row", "<w:tbl><w:tr><w:tc><w:p>a</w:p></w:tc></w:tr><w:tc><w:p>b</w:p></w:tc></w:tbl>",
     "<w:p>a </w:p><w:p>b </w:p>", 0, 1},
    {"cell_inside_cell_paragraph",
     "<w:tbl><w:tr><w:tc><w:p>a<w:tc><w:p>b</w:p></w:tc></w:p></w:tc></w:tr></w:tbl>", "<w:p>b </w:p>", 1, 1},
    {"row_inside_paragraph", "<w:p><w:t>a</w:t><w:tr><w:tc><w:p>b</w:p></w:tc></w:tr></w:p>", "<w:p>b </w:p>",
     1},
    {"table_inside_paragraph",
     "<w:p><w:r><w:t>a</w:t></w:r><w:tbl><w:tr><w:tc><w:p>b</w:p></w:tc></w:tr></w:tbl></w:p>",
     "<w:tbl><w:tr><w:tc><w:p>b</w:p></w:tc></w:tr></w:tbl>", 1},
    // A table without its end gives way to everything after its start: its paragraphs, those of
    // the body after it, and the tables that end.
    {"table_without_end", "<w:p w:rsidR=\"1\">a</w:p><w:tbl><w:tr><w:tc><w:p w:rsidR=\"2\">b</w:p>",
     "<w:p w:rsidR=\"1\">a </w:p><w:p w:rsidR=\"2\">b </w:p>", 0, 1},
    {"table_without_end_before_a_table",
     "<w:tbl><w:tr><w:tc><w:p>a</w:p></w:tc><w:p>after</w:p><w:tbl><w:tr><w:tc><w:p>b</w:p></w:tc></w:tr>"
     "</w:tbl><w:p>last</w:p>",
     "<w:p>a </w:p><w:p>after </w:p><w:tbl><w:tr><w:tc><w:p>b</w:p></w:tc></w:tr></w:tbl><w:p>last </w:p>", 0,
     1},
};

INSTANTIATE_TEST_SUITE_P(LeftOut, RebuildBody, ::testing::ValuesIn(kLeftOut),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rebuild, TemplateRootThatDoesNotParseIsAFailure) {
    // A prefix that neither root declares.
    ASSERT_TRUE(
        PutFile(m_template, "word/document.xml",
                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                "q:k=\"1\"><w:body><w:p/></w:body></w:document>"));
    ASSERT_NO_FATAL_FAILURE(OpenSource("<w:p>x</w:p>"));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::Malformed);
}

// References to relationships the package does not have go, and the text they hold stays: a
// hyperlink, paragraph, table, row or cell loses its relationship id, another element holding text
// its tags, one without text goes whole.
TEST_F(Rebuild, LostRelationshipsKeepTheirText) {
    const std::string relsHead =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    ASSERT_TRUE(PutFile(
        m_source, "word/_rels/document.xml.rels",
        relsHead + "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                   "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>"));
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
                             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                             "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><w:body>";
    const std::string body =
        "<w:p><w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
        "<w:hyperlink\nr:id='rId9'/></w:p>"
        "<w:p><w:sdt r:id=\"rId9\"><w:sdtContent><w:r><w:t>kept</w:t></w:r></w:sdtContent></w:sdt></w:p>"
        "<w:p><w:r><w:drawing><a:blip "
        "r:embed=\"rId9\"><a:ext/></a:blip></w:drawing><w:t>caption</w:t></w:r></w:p>"
        "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>whole</w:t></w:r></w:hyperlink></w:p>"
        "<w:p><w:sdt r:id=\"rId8\"><w:sdt r:id=\"rId7\"><a:blip "
        "r:embed=\"rId6\"/><w:r><w:t>deep</w:t></w:r></w:sdt>"
        "<a:blip r:embed=\"rId6\"/></w:sdt></w:p>"
        // Unwrapped, a row would leave its cells in the table.
        "<w:tbl><w:tr r:id=\"rId9\"><w:tc r:id=\"rId9\"><w:p r:id=\"rId9\"><w:r><w:t>cell</w:t></w:r></w:p>"
        "</w:tc></w:tr></w:tbl>";
    ASSERT_TRUE(PutFile(m_source, "word/document.xml", head + body + kDocumentTail));
    ASSERT_EQ(m_reader.OpenDocument(m_source + "word/document.xml"), 1);
    m_reader.ScanBodyMarkers();
    m_reader.DropTableInnerMarkers();
    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    const std::string rebuilt = Rebuilt();
    EXPECT_EQ(rebuilt.substr(rebuilt.find("<w:body>")),
              "<w:body><w:p><w:hyperlink "
              "w:history=\"1\"><w:r><w:t>link</w:t></w:r></w:hyperlink><w:hyperlink/> </w:p>"
              "<w:p><w:sdtContent><w:r><w:t>kept</w:t></w:r></w:sdtContent> </w:p>"
              "<w:p><w:r><w:drawing></w:drawing><w:t>caption</w:t></w:r> </w:p>"
              "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>whole</w:t></w:r></w:hyperlink> </w:p>"
              "<w:p><w:r><w:t>deep</w:t></w:r> </w:p>"
              "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:body></"
              "w:document>");
    EXPECT_EQ(m_reader.LastRebuildParts().droppedElements, 3u);
    EXPECT_EQ(m_reader.LastRebuildParts().unwrappedElements, 8u);
}

// A template of nothing but its document: nothing names the document or gives it a content type,
// and it stays all the same.
TEST_F(Rebuild, DocumentStaysInAPackageThatDoesNotNameIt) {
    for (const char *part : kTemplateParts) {
        if (std::string_view(part) != "word/document.xml") {
            ASSERT_EQ(::unlink((m_template + part).c_str()), 0) << part;
        }
    }
    ASSERT_NO_FATAL_FAILURE(OpenSource("<w:p>x</w:p>"));
    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), Expected("<w:p>x </w:p>"));
}

// A moved folder that lacks a relationship part of the template's folder gets it back, so that
// what the template's relationships name stays named.
TEST_F(Rebuild, MovedFolderGetsTheTemplatesRelationshipPartsBack) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "a/_rels/vbaProject.bin.rels", "<salvaged/>"));
    ASSERT_TRUE(PutFile(m_dir.Path(), "b/_rels/document.xml.rels", "<template/>"));
    ASSERT_TRUE(PutFile(m_dir.Path(), "b/_rels/vbaProject.bin.rels", "<template/>"));
    ASSERT_TRUE(PutFile(m_dir.Path(), "b/_rels/notes.txt", "not a relationship part"));
    m_reader.ReplacePackageItem(m_dir.Path() + "a/_rels", m_dir.Path() + "b/_rels");
    EXPECT_EQ(GetFile(m_dir.Path() + "b/_rels/vbaProject.bin.rels"), "<salvaged/>");
    EXPECT_EQ(GetFile(m_dir.Path() + "b/_rels/document.xml.rels"), "<template/>");
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "b/_rels/notes.txt"));
    EXPECT_EQ(m_reader.LastRebuildParts().kept,
              (std::vector<std::string>{m_dir.Path() + "b/_rels/document.xml.rels"}));
}

TEST_F(Rebuild, MovesTheSalvagedItems) {
    ASSERT_TRUE(PutFile(m_source, "word/numbering.xml", "<numbering/>"));
    ASSERT_TRUE(PutFile(m_source, "word/media/image1.png", "png"));
    ASSERT_TRUE(PutFile(m_source, "docProps/app.xml", "<app>only</app>"));
    ASSERT_TRUE(PutFile(m_source, "word/settings.xml", "<settings>salvaged</settings>"));
    ASSERT_TRUE(PutFile(m_source, "word/styles.xml", "")); // an entry the salvager could not read
    ASSERT_TRUE(PutFile(m_source, "word/vbaProject.bin", "macros"));
    ASSERT_TRUE(PutFile(m_source, "customXml/item1.xml", "custom"));
    const std::string templateStyles = GetFile(m_template + "word/styles.xml");
    ASSERT_NO_FATAL_FAILURE(OpenSource("<w:p w:rsidR=\"1\">x</w:p>"));

    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(GetFile(m_template + "word/numbering.xml"), "<numbering/>");
    EXPECT_EQ(GetFile(m_template + "word/media/image1.png"), "png");
    EXPECT_EQ(GetFile(m_template + "docProps/app.xml"), "<app>only</app>");
    EXPECT_FALSE(platform::Exists(m_template + "docProps/core.xml")); // the folder is replaced whole
    EXPECT_EQ(GetFile(m_template + "word/settings.xml"), "<settings>salvaged</settings>");
    EXPECT_EQ(GetFile(m_template + "word/styles.xml"), templateStyles); // an empty part is no better
    EXPECT_FALSE(platform::Exists(m_template + "customXml"));
    // The document's relationships are the template's: what the document reaches by type gets a
    // relationship there, the macro project too.
    EXPECT_EQ(GetFile(m_template + "word/vbaProject.bin"), "macros");
    EXPECT_EQ(m_reader.LastRebuildParts().linked,
              (std::vector<std::string>{"word/numbering.xml", "word/vbaProject.bin"}));
    const std::string rels = GetFile(m_template + "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("Target=\"numbering.xml\""), std::string::npos);
    EXPECT_NE(rels.find("Target=\"vbaProject.bin\""), std::string::npos);
    EXPECT_FALSE(platform::Exists(m_source + "word/numbering.xml"));
    EXPECT_TRUE(platform::Exists(m_template + "[Content_Types].xml")); // missing from the source: kept
    EXPECT_EQ(Rebuilt(), Expected("<w:p w:rsidR=\"1\">x </w:p>"));
}

// The package's own content types, sound and naming the document, are not completed: a part they
// give no type goes, in place or named by a relationship, and so does what referenced it.
TEST_F(Rebuild, PartWithoutAContentTypeGoesUnderThePackagesOwnTypes) {
    ASSERT_TRUE(PutFile(m_source, "[Content_Types].xml",
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"r\"/><Default Extension=\"xml\" "
                        "ContentType=\"x\"/><Override PartName=\"/word/document.xml\" ContentType=\"d\"/>"
                        "</Types>"));
    const std::string relsHead =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    ASSERT_TRUE(PutFile(m_source, "_rels/.rels",
                        relsHead + "<Relationship Id=\"rId1\" Type=\"" + type +
                            "officeDocument\" Target=\"word/document.xml\"/></Relationships>"));
    const std::string styles =
        "<Relationship Id=\"rId1\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>";
    ASSERT_TRUE(PutFile(m_source, "word/_rels/document.xml.rels",
                        relsHead + styles + "<Relationship Id=\"rId4\" Type=\"" + type +
                            "image\" Target=\"media/image1.png\"/></Relationships>"));
    ASSERT_TRUE(PutFile(m_source, "word/media/image1.png", "png"));
    ASSERT_TRUE(PutFile(m_source, "word/media/image2.gif", "gif"));
    ASSERT_NO_FATAL_FAILURE(
        OpenSource("<w:p><w:r><w:object><v:imagedata r:id=\"rId4\"/></w:object><w:t>x</w:t></w:r></w:p>"));

    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), Expected("<w:p><w:r><w:object></w:object><w:t>x</w:t></w:r> </w:p>"));
    EXPECT_FALSE(platform::Exists(m_template + "word/media/image1.png"));
    EXPECT_FALSE(platform::Exists(m_template + "word/media/image2.gif"));
    EXPECT_EQ(GetFile(m_template + "word/_rels/document.xml.rels"), relsHead + styles + "</Relationships>");
    const RebuildParts &parts = m_reader.LastRebuildParts();
    EXPECT_EQ(parts.dropped, (std::vector<std::string>{"word/media/image1.png", "word/media/image2.gif"}));
    EXPECT_EQ(parts.droppedElements, 1u);
}

struct PartCase {
    const char *name;
    const char *data;
    bool sound;
};

constexpr PartCase kParts[] = {
    {"empty.xml", "", false},
    {"cut.xml", "<w:hdr xmlns:w=\"urn:w\"><w:p>", false},
    {"undeclared_prefix.xml", "<w:hdr/>", false},
    {"declared.xml", "<?xml version=\"1.0\"?>\r\n<w:hdr xmlns:w=\"urn:w\"/>", true},
    {"UPPER.RELS", "<Relationships", false},
    {"declared_entity.xml", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", true},
    {"undefined_entity.xml", "<a>&e;</a>", false},
    {"drawing.vml", "<xml><v:shape/></xml>", false},
    {"image.png", "\x89PNG not checked", true},
    {"empty.png", "", false},
};

TEST_F(Rebuild, SoundPartsAreWellFormedWhenXmlAndNeverEmpty) {
    for (const PartCase &c : kParts) {
        ASSERT_TRUE(PutFile(m_dir.Path(), c.name, c.data)) << c.name;
        EXPECT_EQ(package_parts::IsSoundPart(m_dir.Path() + c.name), c.sound) << c.name;
    }
}

// The package after the moves: what its relationships name is carried over when sound, the rest is
// dropped from the relationships, the content types and the document.
TEST_F(Rebuild, PackageKeepsOnlyWhatItsRelationshipsCanReach) {
    const std::string ct =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"r\"/><Default Extension=\"xml\" ContentType=\"x\"/>"
        "<Default Extension=\"bin\" ContentType=\"b\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"d\"/>"
        "<Override PartName=\"/word/header1.xml\" ContentType=\"h\"/>"
        "<Override PartName=\"/word/header2.xml\" ContentType=\"h\"/>"
        "<Override PartName=\"/word/footnotes.xml\" ContentType=\"f\"/>"
        "<Override PartName=\"/customXml/itemProps1.xml\" ContentType=\"p\"/></Types>";
    const std::string kHeader = "<w:hdr xmlns:w=\"urn:w\">present</w:hdr>";
    const std::string relsHead =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const auto rel = [](const char *id, const char *target, const char *extra = "") {
        return std::string("<Relationship Id=\"") + id + "\" Type=\"t\" Target=\"" + target + "\"" + extra +
               "/>";
    };
    ASSERT_TRUE(PutFile(m_source, "[Content_Types].xml", ct));
    ASSERT_TRUE(PutFile(
        m_source, "_rels/.rels",
        relsHead + "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                   "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"));
    ASSERT_TRUE(PutFile(m_source, "word/_rels/document.xml.rels",
                        relsHead + rel("rId1", "styles.xml") + rel("rId2", "header1.xml") +
                            rel("rId3", "header2.xml") + rel("rId4", "footnotes.xml") +
                            rel("rId5", "vbaProject.bin") +
                            rel("rId6", "http://x.test/", " TargetMode=\"External\"") +
                            rel("rId7", "../customXml/item1.xml") + "</Relationships>"));
    ASSERT_TRUE(PutFile(m_source, "word/header1.xml", kHeader));
    ASSERT_TRUE(PutFile(m_source, "word/footnotes.xml", "<w:footnotes><w:footnote>cut"));
    ASSERT_TRUE(PutFile(m_source, "word/vbaProject.bin", "macros"));
    ASSERT_TRUE(PutFile(m_source, "word/_rels/vbaProject.bin.rels",
                        relsHead + rel("rId1", "vbaData.xml") + "</Relationships>"));
    ASSERT_TRUE(PutFile(m_source, "word/vbaData.xml", "<wne:vbaSuppData xmlns:wne=\"urn:wne\"/>"));
    ASSERT_TRUE(PutFile(m_source, "customXml/item1.xml", "<b:Sources xmlns:b=\"urn:b\"/>"));
    ASSERT_TRUE(PutFile(m_source, "customXml/_rels/item1.xml.rels",
                        relsHead + rel("rId1", "itemProps1.xml") + rel("rId2", "itemProps9.xml") +
                            "</Relationships>"));
    ASSERT_TRUE(PutFile(m_source, "customXml/itemProps1.xml", "<ds:datastoreItem xmlns:ds=\"urn:ds\"/>"));
    // Moved items that are not well-formed keep the template's; one the template lacks goes.
    ASSERT_TRUE(PutFile(m_source, "word/styles.xml", "<w:styles>"));
    ASSERT_TRUE(PutFile(m_source, "word/theme/theme1.xml", "<a:theme"));
    ASSERT_TRUE(PutFile(m_source, "word/theme/theme2.xml", "<a:theme/></a:theme>"));
    const std::string templateStyles = GetFile(m_template + "word/styles.xml");
    const std::string templateTheme = GetFile(m_template + "word/theme/theme1.xml");
    const std::string section = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/>"
                                "<w:headerReference w:type=\"first\" r:id=\"rId3\"><w:x/></w:headerReference>"
                                "<w:footerReference w:type=\"default\" r:id=\"rId8\"/></w:sectPr>";
    // Comment and note marks point into parts the package does not have: no comments part, and a
    // footnotes part that is not well-formed.
    ASSERT_NO_FATAL_FAILURE(OpenSource("<w:p><w:pPr>" + section +
                                       "</w:pPr><w:commentRangeStart w:id=\"0\"/>"
                                       "<w:r><w:t>x</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>"));

    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(),
              Expected("<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/>"
                       "</w:sectPr></w:pPr><w:r><w:t>x</w:t></w:r> </w:p>"));
    EXPECT_EQ(GetFile(m_template + "word/header1.xml"), kHeader);
    EXPECT_EQ(GetFile(m_template + "word/vbaProject.bin"), "macros");
    EXPECT_TRUE(platform::IsRegularFile(m_template + "word/vbaData.xml"));
    EXPECT_TRUE(platform::IsRegularFile(m_template + "customXml/_rels/item1.xml.rels"));
    EXPECT_TRUE(platform::IsRegularFile(m_template + "customXml/itemProps1.xml"));
    EXPECT_FALSE(platform::Exists(m_template + "word/footnotes.xml"));
    EXPECT_FALSE(platform::Exists(m_template + "word/theme/theme2.xml"));
    EXPECT_EQ(GetFile(m_template + "word/styles.xml"), templateStyles);
    EXPECT_EQ(GetFile(m_template + "word/theme/theme1.xml"), templateTheme);

    const std::string docRels = GetFile(m_template + "word/_rels/document.xml.rels");
    EXPECT_EQ(docRels, relsHead + rel("rId1", "styles.xml") + rel("rId2", "header1.xml") +
                           rel("rId5", "vbaProject.bin") +
                           rel("rId6", "http://x.test/", " TargetMode=\"External\"") +
                           rel("rId7", "../customXml/item1.xml") + "</Relationships>");
    EXPECT_EQ(GetFile(m_template + "customXml/_rels/item1.xml.rels"),
              relsHead + rel("rId1", "itemProps1.xml") + "</Relationships>");
    const std::string types = GetFile(m_template + "[Content_Types].xml");
    EXPECT_EQ(types.find("header2.xml"), std::string::npos);
    EXPECT_EQ(types.find("footnotes.xml"), std::string::npos);
    EXPECT_NE(types.find("/word/header1.xml"), std::string::npos);

    const RebuildParts &parts = m_reader.LastRebuildParts();
    EXPECT_EQ(parts.carried,
              (std::vector<std::string>{"word/header1.xml", "word/vbaProject.bin", "customXml/item1.xml",
                                        "word/vbaData.xml", "customXml/_rels/item1.xml.rels",
                                        "customXml/itemProps1.xml"}));
    EXPECT_EQ(parts.kept, (std::vector<std::string>{"word/styles.xml", "word/theme/theme1.xml"}));
    EXPECT_EQ(parts.dropped, (std::vector<std::string>{"word/theme/theme2.xml", "word/header2.xml",
                                                       "word/footnotes.xml", "customXml/itemProps9.xml"}));
    EXPECT_EQ(parts.droppedRelationships, (std::vector<std::string>{"word/_rels/document.xml.rels#rId3",
                                                                    "word/_rels/document.xml.rels#rId4",
                                                                    "customXml/_rels/item1.xml.rels#rId2"}));
    EXPECT_EQ(parts.droppedOverrides, (std::vector<std::string>{"WORD/HEADER2.XML", "WORD/FOOTNOTES.XML"}));
    EXPECT_EQ(parts.droppedElements, 4u);
    EXPECT_TRUE(parts.leftAside.empty());
}

// A reader whose deletions fail, as on a folder another user holds.
class UndeletingReader : public DocumentReader {
public:
    using DocumentReader::DocumentReader;
    bool DeleteFolderTree(const std::string &) override { return false; }
};

TEST_F(Rebuild, AsideCopyThatStaysIsNeverPacked) {
    UndeletingReader reader(m_running);
    ASSERT_TRUE(PutFile(m_source, "word/theme/theme1.xml", "<theme>salvaged</theme>"));
    ASSERT_TRUE(PutFile(m_source, "word/document.xml", std::string(kDocumentHead) + kDocumentTail));
    ASSERT_EQ(reader.OpenDocument(m_source + "word/document.xml"), 1);
    ASSERT_EQ(reader.RebuildDocumentXml(m_source, m_template), 1);
    ASSERT_EQ(reader.LastRebuildParts().leftAside.size(), 1u);
    EXPECT_EQ(reader.LastRebuildParts().leftAside[0].path, m_template + "word/theme.aside0");
    ASSERT_TRUE(platform::IsRegularFile(m_template + "word/theme.aside0/theme1.xml"));

    reader.ZipFolderToFile(m_dir.Path() + "out.dotm", m_template);
    EXPECT_EQ(reader.LastZipStatus(), DocumentReader::ZipStatus::Ok);
    const std::string zip = GetFile(m_dir.Path() + "out.dotm");
    std::vector<std::string> names;
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        names.push_back(zip.substr(at + 46, Le16(zip, at + 28)));
    }
    EXPECT_EQ(names.size(), std::size(kTemplateParts));
    EXPECT_NE(std::find(names.begin(), names.end(), "word/theme/theme1.xml"), names.end());
    for (const std::string &name : names) {
        EXPECT_EQ(name.find("aside"), std::string::npos) << name;
    }
}

TEST_F(Rebuild, WithoutMediaTheTemplateGetsNone) {
    ASSERT_NO_FATAL_FAILURE(OpenSource(""));
    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_FALSE(platform::Exists(m_template + "word/media"));
    EXPECT_FALSE(platform::Exists(m_template + "word/numbering.xml"));
}

TEST_F(Rebuild, FindsItemsInAnyLetterCase) {
    ASSERT_TRUE(PutFile(m_source, "Word/Media/image1.png", "png"));
    ASSERT_TRUE(PutFile(m_source, "Word/Document.xml", std::string(kDocumentHead) + kDocumentTail));
    ASSERT_EQ(m_reader.OpenDocument(m_source + "Word/Document.xml"), 1);
    ASSERT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(GetFile(m_template + "word/media/image1.png"), "png");
    EXPECT_EQ(Rebuilt(), Expected(""));
}

TEST_F(Rebuild, TemplateFailuresLeaveEverythingInPlace) {
    ASSERT_TRUE(PutFile(m_source, "word/numbering.xml", "numbering"));
    ASSERT_NO_FATAL_FAILURE(OpenSource("<w:p w:rsidR=\"1\">x</w:p>"));
    const std::size_t markers = m_reader.m_vecMarkers.size();

    // A run without a work folder has empty folder paths.
    EXPECT_EQ(m_reader.RebuildDocumentXml("", m_template), 0);
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, ""), 0);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::TemplateUnreadable);

    ASSERT_TRUE(PutFile(m_template, "word/document.xml", "<w:document>no body</w:document>"));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 0);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::TemplateUnreadable);

    // "<w:body>" after a zero byte is not seen: the template is read as text.
    ASSERT_TRUE(PutFile(m_template, "word/document.xml", std::string("<w:document>\0<w:body>", 21)));
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 0);

    ASSERT_EQ(::unlink((m_template + "word/document.xml").c_str()), 0);
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 0);
    EXPECT_EQ(m_reader.LastRebuildStatus(), DocumentReader::RebuildStatus::TemplateUnreadable);

    EXPECT_EQ(m_reader.m_vecMarkers.size(), markers);
    EXPECT_TRUE(platform::Exists(m_source + "word/numbering.xml"));
    EXPECT_FALSE(platform::Exists(m_template + "word/numbering.xml"));
}

TEST_F(Rebuild, MissingSourceDocumentLeavesTheTemplateDocument) {
    ASSERT_TRUE(PutFile(m_source, "word/numbering.xml", "<numbering/>"));
    ASSERT_NO_FATAL_FAILURE(OpenSource("<w:p w:rsidR=\"1\">x</w:p>"));
    const std::string before = Rebuilt();
    ASSERT_EQ(::unlink((m_source + "word/document.xml").c_str()), 0);
    EXPECT_EQ(m_reader.RebuildDocumentXml(m_source, m_template), 1);
    EXPECT_EQ(Rebuilt(), before);
    EXPECT_EQ(GetFile(m_template + "word/numbering.xml"), "<numbering/>");
    EXPECT_TRUE(m_reader.m_vecMarkers.empty());
}

TEST_F(Rebuild, ReplaceRestoresTheTargetWhenTheMoveFails) {
    // Moving a folder into itself fails after the target was put aside.
    ASSERT_TRUE(PutFile(m_dir.Path(), "from/to", "template part"));
    m_reader.ReplacePackageItem(m_dir.Path() + "from", m_dir.Path() + "from/to");
    EXPECT_EQ(GetFile(m_dir.Path() + "from/to"), "template part");
    std::vector<platform::FoundEntry> left;
    ASSERT_TRUE(platform::ListFolder(m_dir.Path() + "from", left));
    EXPECT_EQ(left.size(), 1u);
}

TEST_F(Rebuild, ReplaceSwapsFilesAndFolders) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "a/theme/theme1.xml", "<salvaged/>"));
    ASSERT_TRUE(PutFile(m_dir.Path(), "b/theme/theme1.xml", "<template/>"));
    ASSERT_TRUE(PutFile(m_dir.Path(), "b/theme/extra.xml", "<template/>"));
    m_reader.ReplacePackageItem(m_dir.Path() + "a/theme", m_dir.Path() + "b/theme");
    EXPECT_EQ(GetFile(m_dir.Path() + "b/theme/theme1.xml"), "<salvaged/>");
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "b/theme/extra.xml"));
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "a/theme"));
    std::vector<platform::FoundEntry> left;
    ASSERT_TRUE(platform::ListFolder(m_dir.Path() + "b", left));
    EXPECT_EQ(left.size(), 1u); // nothing put aside stays behind

    m_reader.ReplacePackageItem(m_dir.Path() + "a/missing", m_dir.Path() + "b/theme");
    EXPECT_TRUE(platform::Exists(m_dir.Path() + "b/theme/theme1.xml"));
}

TEST_F(Rebuild, DeleteFolderTreeDoesNotFollowLinks) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "outside/keep.txt", "keep"));
    ASSERT_TRUE(PutFile(m_dir.Path(), "tree/sub/file.txt", "x"));
    ASSERT_EQ(::symlink((m_dir.Path() + "outside").c_str(), (m_dir.Path() + "tree/sub/link").c_str()), 0);
    EXPECT_TRUE(m_reader.DeleteFolderTree(m_dir.Path() + "tree"));
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "tree"));
    EXPECT_EQ(GetFile(m_dir.Path() + "outside/keep.txt"), "keep");
    EXPECT_TRUE(m_reader.DeleteFolderTree(m_dir.Path() + "outside/keep.txt"));
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "outside/keep.txt"));
}

} // namespace
