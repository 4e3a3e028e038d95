/*
 * Checks how the reader turns a document body into run records: one record per text element,
 * carrying the run properties in force, the paragraph's alignment and numbering, and its table row
 * and cell, plus a separator record closing each paragraph outside tables. Each test builds XML
 * with the fixture's helpers, opens it in a ReaderFixture, runs Extract and reads
 * f.reader.m_vecRuns. Property blocks and text handling are each checked through a table of cases.
 * The progress and stop tests call ScanBodyMarkers, DropTableInnerMarkers and ExtractRuns in that
 * order themselves, so only the messages sent during extraction are seen.
 */
#include "document_fixture.h"

#include <gtest/gtest.h>

#include <climits>

using namespace std::string_literals;

namespace {

// Value held by every string field of a paragraph-end record; run records in these tests hold
// text, "Default", "NULL" or "" instead.
constexpr const char *kSeparator = "###";

// A paragraph-end record: every string field "###", size 9999, bParaEnd 1, and the flags and the
// row and cell counters all 0.
void ExpectSeparator(const RunRecord &r) {
    for (const std::string *s : {&r.strFont, &r.strColor, &r.strThemeColor, &r.strThemeShade, &r.strHighlight,
                                 &r.strUnderline, &r.strLang, &r.strText, &r.strAlign}) {
        EXPECT_EQ(*s, kSeparator);
    }
    EXPECT_EQ(r.nSize, 9999);
    EXPECT_EQ(r.bParaEnd, 1);
    EXPECT_EQ(r.bItalic + r.bBold + r.bUnderline + r.bInTable + r.bNumbered, 0);
    EXPECT_EQ(r.nRow + r.nCell, 0);
}

// A size of 24 half-points is stored as 12 points; fields the block leaves unset read "Default"
// for font and language and "NULL" for the rest. One run gives two records: the run and its
// paragraph's separator.
TEST(RunExtraction, HelloRunAndItsSeparator) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(Para(PropRun("<w:b/><w:sz w:val=\"24\"/>", "Hello")))));
    f.Extract();
    ASSERT_EQ(f.reader.m_vecRuns.size(), 2u);
    const RunRecord &r = f.reader.m_vecRuns[0];
    EXPECT_EQ(r.strText, "Hello");
    EXPECT_EQ(r.bBold, 1);
    EXPECT_EQ(r.bItalic, 0);
    EXPECT_EQ(r.nSize, 12);
    EXPECT_EQ(r.strFont, "Default");
    EXPECT_EQ(r.strLang, "Default");
    for (const std::string *s :
         {&r.strColor, &r.strThemeColor, &r.strThemeShade, &r.strHighlight, &r.strUnderline, &r.strAlign}) {
        EXPECT_EQ(*s, "NULL");
    }
    EXPECT_EQ(r.bUnderline + r.bParaEnd + r.bInTable + r.bNumbered, 0);
    EXPECT_EQ(r.nRow + r.nCell, 0);
    ExpectSeparator(f.reader.m_vecRuns[1]);

    // The expected 4 is twice the two records of one pass.
    std::vector<RunRecord> copy;
    f.reader.ExtractRuns(&copy); // appends again: the list is not emptied first
    EXPECT_EQ(copy.size(), 4u);
}

// One property block, the fields it sets.
struct PropCase {
    // Test name suffix; gtest accepts only letters, digits and underscores here.
    const char *name;
    const char *block;
    const char *font;
    // Expected nSize in points, the half-point value halved.
    int size;
    const char *underline;
    int bUnderline;
    const char *lang;
    int bold;
    int italic;
};

// Sizes are halved with truncation toward zero: 25 gives 12, -7 gives -3. A value not starting
// with a number, or without quotes, gives 0; a leading blank is skipped and trailing letters
// ignored, so " 30pt" gives 15. Out-of-range values are held at the int limits before halving.
// lang is read only after a blank; rFonts only when w:ascii is its first attribute. Theme fonts,
// bCs, iCs and b with val 0 set nothing; u with "none" still sets bUnderline.
const PropCase kPropCases[] = {
    {"size_24", "<w:sz w:val=\"24\"/>", "Default", 12, "NULL", 0, "Default", 0, 0},
    {"size_25", "<w:sz w:val=\"25\"/>", "Default", 12, "NULL", 0, "Default", 0, 0},
    {"size_negative", "<w:sz w:val=\"-7\"/>", "Default", -3, "NULL", 0, "Default", 0, 0},
    {"size_not_a_number", "<w:sz w:val=\"big\"/>", "Default", 0, "NULL", 0, "Default", 0, 0},
    {"size_leading_blank", "<w:sz w:val=\" 30pt\"/>", "Default", 15, "NULL", 0, "Default", 0, 0},
    {"size_overflow_clamped", "<w:sz w:val=\"99999999999\"/>", "Default", INT_MAX / 2, "NULL", 0, "Default",
     0, 0},
    {"size_underflow_clamped", "<w:sz w:val=\"-99999999999\"/>", "Default", INT_MIN / 2, "NULL", 0, "Default",
     0, 0},
    {"size_without_quote", "<w:sz w:val=24/>", "Default", 0, "NULL", 0, "Default", 0, 0},
    {"lang_without_blank", "<w:b/><w:lang w:val=\"en-US\"/>", "Default", 0, "NULL", 0, "Default", 1, 0},
    {"lang_with_blank", "<w:b/> <w:lang w:val=\"en-US\"/>", "Default", 0, "NULL", 0, "en-US", 1, 0},
    {"underline_none", "<w:u w:val=\"none\"/>", "Default", 0, "none", 1, "Default", 0, 0},
    {"fonts_ascii_first", "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/>", "Arial", 0, "NULL", 0, "Default",
     0, 0},
    {"fonts_hansi_first", "<w:rFonts w:hAnsi=\"Arial\" w:ascii=\"Arial\"/>", "Default", 0, "NULL", 0,
     "Default", 0, 0},
    {"fonts_theme", "<w:rFonts w:asciiTheme=\"minorHAnsi\"/>", "Default", 0, "NULL", 0, "Default", 0, 0},
    {"bold_off", "<w:b w:val=\"0\"/>", "Default", 0, "NULL", 0, "Default", 0, 0},
    {"bold_complex_script", "<w:bCs/><w:iCs/>", "Default", 0, "NULL", 0, "Default", 0, 0},
    {"italic", "<w:i/>", "Default", 0, "NULL", 0, "Default", 0, 1},
};

class PropertyBlock : public ::testing::TestWithParam<PropCase> {};

// Each case is one run under one block, so record 0 is the run and record 1 its separator.
TEST_P(PropertyBlock, SetsTheRunProperties) {
    const PropCase &c = GetParam();
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(Para(PropRun(c.block, "x")))));
    f.Extract();
    ASSERT_EQ(f.reader.m_vecRuns.size(), 2u);
    const RunRecord &r = f.reader.m_vecRuns[0];
    EXPECT_EQ(r.strFont, c.font);
    EXPECT_EQ(r.nSize, c.size);
    EXPECT_EQ(r.strUnderline, c.underline);
    EXPECT_EQ(r.bUnderline, c.bUnderline);
    EXPECT_EQ(r.strLang, c.lang);
    EXPECT_EQ(r.bBold, c.bold);
    EXPECT_EQ(r.bItalic, c.italic);
}

// The lambda names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Document, PropertyBlock, ::testing::ValuesIn(kPropCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A property value of more than 64 bytes is taken as absent; 64 bytes are kept.
TEST(RunExtraction, LongPropertyValuesAreAbsent) {
    // v64 is 64 bytes ("24" plus 62 letters), v65 is 65; both lead with digits so a size read from
    // them shows in nSize.
    const std::string v64 = "24" + std::string(62, 'v');
    const std::string v65 = "26" + std::string(63, 'v');
    // Values are a number followed by letters, so that a size taken shows.
    const auto block = [](const std::string &v) {
        // The blank before the lang tag is needed for the language to be read at all, so its
        // absence under v65 comes from the length alone.
        return "<w:rFonts w:ascii=\"" + v + "\"/><w:color w:val=\"" + v + "\" w:themeColor=\"" + v +
               "\" w:themeShade=\"" + v + "\"/><w:highlight w:val=\"" + v + "\"/><w:u w:val=\"" + v +
               "\"/> <w:lang w:val=\"" + v + "\"/><w:sz w:val=\"" + v + "\"/>";
    };
    ReaderFixture f;
    // Records come out as a, b, separator, c, separator: b is index 1 and c index 3.
    ASSERT_TRUE(
        f.Open(Document(Para("<w:pPr><w:jc w:val=\"" + v64 + "\"/></w:pPr>" +
                             PropRun("<w:sz w:val=\"20\"/>", "a") + PropRun(block(v64), "b")) +
                        Para("<w:pPr><w:jc w:val=\"" + v65 + "\"/></w:pPr>" + PropRun(block(v65), "c")))));
    f.Extract();
    ASSERT_EQ(f.reader.m_vecRuns.size(), 5u);
    const RunRecord kept = f.reader.m_vecRuns[1];
    for (const std::string *s : {&kept.strFont, &kept.strColor, &kept.strThemeColor, &kept.strThemeShade,
                                 &kept.strHighlight, &kept.strUnderline, &kept.strLang, &kept.strAlign}) {
        EXPECT_EQ(*s, v64);
    }
    // bUnderline follows from the u value being taken.
    EXPECT_EQ(kept.bUnderline, 1);
    EXPECT_EQ(kept.nSize, 12); // "24vvv..."
    const RunRecord absent = f.reader.m_vecRuns[3];
    EXPECT_EQ(absent.strText, "c");
    EXPECT_EQ(absent.strFont, "Default");
    EXPECT_EQ(absent.strLang, "Default");
    for (const std::string *s : {&absent.strColor, &absent.strThemeColor, &absent.strThemeShade,
                                 &absent.strHighlight, &absent.strUnderline, &absent.strAlign}) {
        EXPECT_EQ(*s, "NULL");
    }
    EXPECT_EQ(absent.bUnderline, 0);
    EXPECT_EQ(absent.nSize, 12); // an absent size leaves the size as it was
}

// Records read under one property block share its strings: a thousand runs cost no more strings
// than one.
TEST(RunExtraction, RecordsShareTheirStyle) {
    // Run "a" carries the font block and 1000 bare text runs inherit it; with the separator that
    // makes 1002 records, and index 1000 holds "t999" because index 0 is "a".
    std::string runs;
    for (int k = 0; k < 1000; ++k) {
        std::string text = "t";
        text += std::to_string(k);
        runs += Text(text);
    }
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(Para(PropRun("<w:rFonts w:ascii=\"Arial\"/>", "a") + runs))));
    f.Extract();
    const RunList &list = f.reader.m_vecRuns;
    ASSERT_EQ(list.size(), 1002u);
    // Equal addresses show the records share one style object rather than each holding a copy.
    EXPECT_EQ(&list.StyleAt(0), &list.StyleAt(1000));
    EXPECT_EQ(list.TextAt(1000), "t999");
    EXPECT_EQ(list[1000].strFont, "Arial");
}

// An unquoted color value reads as an empty string, where an unquoted size reads as 0. Run b's
// block sets no highlight and gets "NULL": a new block resets the strings it doesn't set instead
// of keeping a's values.
TEST(RunExtraction, ColourValuesAndMissingQuote) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(
        Document(Para(PropRun("<w:color w:val=\"FF0000\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>"
                              "<w:highlight w:val=\"yellow\"/>",
                              "a") +
                      PropRun("<w:color w:val=red/>", "b")))));
    f.Extract();
    ASSERT_EQ(f.reader.m_vecRuns.size(), 3u);
    const RunRecord &a = f.reader.m_vecRuns[0];
    EXPECT_EQ(a.strColor, "FF0000");
    EXPECT_EQ(a.strThemeColor, "accent1");
    EXPECT_EQ(a.strThemeShade, "BF");
    EXPECT_EQ(a.strHighlight, "yellow");
    const RunRecord &b = f.reader.m_vecRuns[1];
    EXPECT_EQ(b.strColor, ""); // no double quote after the pattern: empty value
    EXPECT_EQ(b.strHighlight, "NULL");
}

// Properties carry over: a block without a size keeps the size, a run without a block keeps all.
TEST(RunExtraction, PropertiesCarryOverRunsAndParagraphs) {
    // 40 half-points gives 20; run b's block has no size and keeps 20, and c, with no block, keeps
    // size and bold across the paragraph break. Index 2 is the first paragraph's separator, so c
    // is index 3.
    ReaderFixture f;
    ASSERT_TRUE(f.Open(
        Document(Para(PropRun("<w:sz w:val=\"40\"/>", "a") + PropRun("<w:b/>", "b")) + Para(Text("c")))));
    f.Extract();
    ASSERT_EQ(f.Texts(), (std::vector<std::string>{"a", "b", "c"}));
    const auto &runs = f.reader.m_vecRuns;
    EXPECT_EQ(runs[0].nSize, 20);
    EXPECT_EQ(runs[1].nSize, 20);
    EXPECT_EQ(runs[1].bBold, 1);
    EXPECT_EQ(runs[3].strText, "c");
    EXPECT_EQ(runs[3].nSize, 20);
    EXPECT_EQ(runs[3].bBold, 1);
}

// run is raw XML placed in one paragraph; texts lists the expected non-separator texts in order.
struct TextCase {
    const char *name;
    std::string run;
    std::vector<std::string> texts;
};

// Text is taken as written: xml:space="preserve" keeps the leading blank, entities stay undecoded
// and UTF-8 bytes pass through. The s suffix keeps the zero byte in the string, and the text ends
// at it. An empty or self-closed w:t gives no record, nor does w:tab.
const TextCase kTextCases[] = {
    {"preserve", "<w:r><w:t xml:space=\"preserve\"> two words</w:t></w:r>", {" two words"}},
    {"xml_space_in_text", "<w:r><w:t>a xml:space= b</w:t></w:r>", {""}},
    {"xml_space_long_text", "<w:r><w:t>xml:space=123456789012345</w:t></w:r>", {"2345"}},
    {"entities_and_utf8", "<w:r><w:t>caf&amp;\xC3\xA9</w:t></w:r>", {"caf&amp;\xC3\xA9"}},
    {"zero_byte", "<w:r><w:t>ab\0cd</w:t></w:r>"s, {"ab"}},
    {"empty_text", "<w:r><w:t></w:t></w:r>", {}},
    {"self_closed_text", "<w:r><w:t/></w:r>" + Text("z"), {"z"}},
    {"tab_and_table_tags_are_not_text", "<w:r><w:tab/><w:t>q</w:t></w:r>", {"q"}},
    {"two_texts", Text("one") + Text("two"), {"one", "two"}},
};

class TextBlock : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextBlock, GivesTheRecordTexts) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(Para(GetParam().run))));
    f.Extract();
    EXPECT_EQ(f.Texts(), GetParam().texts);
    ASSERT_FALSE(f.reader.m_vecRuns.empty());
    // Even when no text record comes out, the paragraph still gives its separator, and it is last.
    ExpectSeparator(f.reader.m_vecRuns[f.reader.m_vecRuns.size() - 1]);
}

INSTANTIATE_TEST_SUITE_P(Document, TextBlock, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Before any property block the strings are empty and the size 0, unlike the "Default" and "NULL"
// of a block that sets nothing. Alignment comes from each paragraph's own jc and does not carry:
// y, at index 2 after x's separator, reads "NULL".
TEST(RunExtraction, RunBeforeAnyPropertyBlockHasEmptyProperties) {
    ReaderFixture f;
    ASSERT_TRUE(
        f.Open(Document(Para("<w:pPr><w:jc w:val=\"center\"/></w:pPr>" + Text("x")) + Para(Text("y")))));
    f.Extract();
    ASSERT_EQ(f.reader.m_vecRuns.size(), 4u);
    const RunRecord &x = f.reader.m_vecRuns[0];
    for (const std::string *s : {&x.strFont, &x.strColor, &x.strThemeColor, &x.strThemeShade, &x.strHighlight,
                                 &x.strUnderline, &x.strLang}) {
        EXPECT_EQ(*s, "");
    }
    EXPECT_EQ(x.nSize, 0);
    EXPECT_EQ(x.strAlign, "center");
    EXPECT_EQ(f.reader.m_vecRuns[2].strAlign, "NULL");
}

// Records a, b and c sit at 0, 2 and 4 with separators between; only the numPr holding an ilvl
// marks its paragraph.
TEST(RunExtraction, NumberingMarksOnlyItsParagraph) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(Para("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr>" + Text("a")) +
                                Para(Text("b")) + Para("<w:pPr><w:numPr></w:numPr></w:pPr>" + Text("c")))));
    f.Extract();
    const auto &runs = f.reader.m_vecRuns;
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].bNumbered, 1);
    EXPECT_EQ(runs[2].bNumbered, 0);
    EXPECT_EQ(runs[4].bNumbered, 0); // an empty numPr does not count
}

// The rPr inside rPrChange is read after the outer block and replaces its properties: the run ends
// italic and not bold.
TEST(RunExtraction, ChangeRecordInnerBlockSetsTheProperties) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document(Para(
        PropRun("<w:b/><w:rPrChange w:id=\"1\" w:author=\"a\"><w:rPr><w:i/></w:rPr></w:rPrChange>", "x")))));
    f.Extract();
    ASSERT_EQ(f.reader.m_vecRuns.size(), 2u);
    EXPECT_EQ(f.reader.m_vecRuns[0].bItalic, 1);
    EXPECT_EQ(f.reader.m_vecRuns[0].bBold, 0);
}

struct CellText {
    int row;
    int cell;
    std::string text;
    // The defaulted comparison lets EXPECT_EQ compare vectors of these.
    bool operator==(const CellText &) const = default;
};

// Keeps only records inside a table; separators have bInTable 0 and drop out.
std::vector<CellText> TableTexts(const std::vector<RunRecord> &runs) {
    std::vector<CellText> out;
    for (const RunRecord &r : runs) {
        if (r.bInTable != 0) {
            out.push_back({r.nRow, r.nCell, r.strText});
        }
    }
    return out;
}

TEST(RunExtraction, TableOfTwoByTwo) {
    ReaderFixture f;
    // Cell paragraphs get no numbering test: a numbered one still gives bNumbered 0.
    const std::string numberedCell =
        "<w:tc>" + Para("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr>" + Text("a")) + "</w:tc>";
    // Rows and cells count from 1, and cells start again at 1 in each row.
    ASSERT_TRUE(f.Open(Document(Table(Row(numberedCell + Cell("b")) + Row(Cell("c") + Cell("d"))) +
                                Para(PropRun("<w:b/>", "e")))));
    f.Extract();
    EXPECT_EQ(TableTexts(f.reader.m_vecRuns.Records()),
              (std::vector<CellText>{{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}, {2, 2, "d"}}));
    const auto &runs = f.reader.m_vecRuns;
    // Cell paragraphs give no separators, so the six records are a to d, then e and its separator.
    ASSERT_EQ(runs.size(), 6u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(runs[k].bInTable, 1);
        EXPECT_EQ(runs[k].bNumbered, 0);
        EXPECT_EQ(runs[k].bParaEnd, 0);
    }
    // After the table the counters are back to 0.
    EXPECT_EQ(runs[4].strText, "e");
    EXPECT_EQ(runs[4].bInTable + runs[4].nRow + runs[4].nCell, 0);
    ExpectSeparator(runs[5]);
}

// Rows and paragraphs as newer word processors write them: any attributes, or none. Row and
// paragraph properties are not starts.
TEST(RunExtraction, ModernRowAndParagraphStarts) {
    ReaderFixture f;
    // w14 attributes on p and tr, a bare w:tr, and one with a newline before ">" each start their
    // element. The second row's empty cell gives no record; after the table come body, its
    // separator, the empty paragraph's separator, last and its separator, nine records in all.
    const std::string paraIdCell =
        "<w:tc><w:p w14:paraId=\"1\" w14:textId=\"2\">" + Text("b") + "</w:p></w:tc>";
    const std::string bareCell =
        "<w:tc><w:p><w:pPr/><w:proofErr w:type=\"x\"/>" + Text("d") + "</w:p></w:tc>";
    ASSERT_TRUE(f.Open(Document(
        Table("<w:tr w14:paraId=\"3\"><w:trPr><w:trHeight w:val=\"1\"/></w:trPr>" + Cell("a") + paraIdCell +
              "</w:tr><w:tr>" + bareCell + "<w:tc><w:p/></w:tc></w:tr><w:tr\n>" + Cell("e") + "</w:tr>") +
        "<w:p>" + Text("body") + "</w:p><w:p/>" + "<w:p w14:paraId=\"4\">" + Text("last") + "</w:p>")));
    f.Extract();
    EXPECT_EQ(TableTexts(f.reader.m_vecRuns.Records()),
              (std::vector<CellText>{{1, 1, "a"}, {1, 2, "b"}, {2, 1, "d"}, {3, 1, "e"}}));
    // The empty paragraph gives its separator only.
    EXPECT_EQ(f.Texts(), (std::vector<std::string>{"a", "b", "d", "e", "body", "last"}));
    const auto &runs = f.reader.m_vecRuns;
    ASSERT_EQ(runs.size(), 9u);
    ExpectSeparator(runs[5]);
    ExpectSeparator(runs[6]);
    ExpectSeparator(runs[8]);
}

// A paragraph start followed by another start whose end is the first end: the first lost its end
// and gives its text up to the second.
TEST(RunExtraction, ParagraphWithoutItsEndGivesItsTextUpToTheNext) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Document("<w:p w:rsidR=\"1\">" + Text("outer") + Para(Text("inner")))));
    f.Extract();
    const auto &runs = f.reader.m_vecRuns;
    // The outer paragraph still gets its separator before the inner one begins.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].strText, "outer");
    ExpectSeparator(runs[1]);
    EXPECT_EQ(runs[2].strText, "inner");
    ExpectSeparator(runs[3]);
}

TEST(RunExtraction, FiveParagraphsProgress) {
    ReaderFixture f;
    // "p0" to "p4", built without prepending to a temporary (GCC 12 warns falsely on that at -O3).
    const auto name = [](int k) { return std::string{'p', static_cast<char>('0' + k)}; };
    std::string body;
    for (int k = 0; k < 5; ++k) {
        body += Para(Text(name(k)));
    }
    ASSERT_TRUE(f.Open(body));
    f.reader.ScanBodyMarkers();
    f.reader.DropTableInnerMarkers();
    // Messages sent while opening are cleared so only extraction's are compared: R(0, 100), then
    // six P messages for five paragraphs, stepping by 10.
    f.target.messages.clear();
    f.reader.ExtractRuns();
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 100), P(0), P(10), P(20), P(30), P(40), P(50)}));
    ASSERT_EQ(f.reader.m_vecRuns.size(), 10u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(f.reader.m_vecRuns[2 * k].strText, name(k));
        ExpectSeparator(f.reader.m_vecRuns[2 * k + 1]);
    }
}

// A stop during a paragraph's message: that paragraph gives no text but still its separator, and
// the walk ends at its next test.
TEST(RunExtractionStop, StoppedParagraphKeepsItsSeparator) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Para(Text("a")) + Para("<w:pPr><w:jc w:val=\"right\"/></w:pPr>" + Text("b")) +
                       Para(Text("c"))));
    f.reader.ScanBodyMarkers();
    f.reader.DropTableInnerMarkers();
    // Setting f.flag to 0 inside the send callback is the stop; it fires on P(33), which with
    // three paragraphs comes at the second, so "b" gives only its separator and "c" is never read.
    f.target.onSend = [&](const Message &m) {
        if (m == P(33)) {
            f.flag = 0;
        }
    };
    f.reader.ExtractRuns();
    const auto &runs = f.reader.m_vecRuns;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].strText, "a");
    ExpectSeparator(runs[1]);
    ExpectSeparator(runs[2]);
}

TEST(RunExtraction, ReleaseBuffersEmptiesMarkersAndRuns) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Para(Text("a"))));
    f.Extract();
    ASSERT_FALSE(f.reader.m_vecRuns.empty());
    // Both the marker list and the run list are emptied while the document stays open.
    f.reader.ReleaseBuffers();
    EXPECT_TRUE(f.reader.m_vecMarkers.empty());
    EXPECT_TRUE(f.reader.m_vecRuns.empty());
    EXPECT_TRUE(f.reader.IsOpen());
}

} // namespace
