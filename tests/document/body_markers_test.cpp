#include "document_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// pad(n): filler up to offset n, with no '<' in it.
std::string Pad(std::size_t n, std::string prefix = {}) {
    prefix.resize(std::max(n, prefix.size()), 'x');
    return prefix;
}

struct MarkerCase {
    const char *name;
    std::string doc;
    std::vector<TagMarker> expect;
};

const MarkerCase kMarkerCases[] = {
    {"para_start_and_end",
     Pad(100, "<w:p w:rsidR=\"1\">") + "</w:p>",
     {{MarkerKind::ParaStart, 0}, {MarkerKind::ParaEnd, 88}}},
    {"table_start_at_100", Pad(100) + "<w:tbl>", {{MarkerKind::TableStart, 82}}},
    {"table_end_at_100", Pad(100) + "</w:tbl>", {{MarkerKind::TableEnd, 75}}},
    {"rsidRPr", "<w:p w:rsidRPr=\"1\">", {{MarkerKind::ParaStart, 0}}},
    {"rsidRDefault", "xx<w:p w:rsidRDefault=\"1\">", {{MarkerKind::ParaStart, 2}}},
    // A paragraph start is "<w:p" and white space, ">" or "/", whatever its attributes.
    {"bare_paragraph",
     "<w:p><w:pPr/><w:pStyle w:val=\"a\"/><w:proofErr w:type=\"x\"/>",
     {{MarkerKind::ParaStart, 0}}},
    {"paraId_first", "<w:p w14:paraId=\"1\" w:rsidR=\"2\">", {{MarkerKind::ParaStart, 0}}},
    {"two_blanks", "<w:p  w:rsidR=\"3\">", {{MarkerKind::ParaStart, 0}}},
    {"white_space_after_name",
     "<w:p\tw:rsidR=\"3\"><w:p\na=\"\"><w:p\r>",
     {{MarkerKind::ParaStart, 0}, {MarkerKind::ParaStart, 17}, {MarkerKind::ParaStart, 27}}},
    {"self_closing", "<w:p/><w:p w:rsidR=\"1\"/>", {{MarkerKind::ParaStart, 0}, {MarkerKind::ParaStart, 6}}},
    // The end window still lies 12 bytes after the visited offset, whatever the start tag's length.
    {"bare_pair", "<w:p>" + Pad(100 - 5) + "</w:p>", {{MarkerKind::ParaStart, 0}, {MarkerKind::ParaEnd, 88}}},
    {"start_at_the_last_five_bytes", Pad(20) + "<w:p>", {{MarkerKind::ParaStart, 20}}},
    {"start_cut_after_name", Pad(20) + "<w:p", {}},
    {"other_elements", "<w:pict><w:p_><w:pgSz/><w:ptab/><W:p>", {}},
    {"table_properties", Pad(30) + "<w:tblPr><w:tblGrid><w:tbl >", {}},
    {"end_tags_before_their_shift", "</w:p>" + Pad(17 - 6) + "<w:tbl></w:tbl>", {}},
    {"end_tags_at_their_shift",
     Pad(12) + "</w:p>" + Pad(25 - 18) + "</w:tbl>",
     {{MarkerKind::ParaEnd, 0}, {MarkerKind::TableEnd, 0}}},
    // A "</w:tbl>" less than 13 bytes after a "</w:p>" gets the smaller position.
    {"table_end_sorts_first",
     Pad(100) + "</w:p></w:tbl>",
     {{MarkerKind::TableEnd, 81}, {MarkerKind::ParaEnd, 88}}},
    {"same_position_order",
     Pad(100) + "</w:p><w:tbl>",
     {{MarkerKind::ParaEnd, 88}, {MarkerKind::TableStart, 88}}},
    {"start_and_end_at_one_offset",
     Pad(50) + "<w:p w:rsidR</w:p>",
     {{MarkerKind::ParaStart, 50}, {MarkerKind::ParaEnd, 50}}},
    {"tag_at_end_of_file", Pad(40) + "</w:tbl>", {{MarkerKind::TableEnd, 15}}},
    {"truncated_table_end", Pad(40) + "</w:tbl", {}},
    {"truncated_para_start", "<w:p w:rsid", {{MarkerKind::ParaStart, 0}}},
};

class BodyMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(BodyMarkers, PositionsAreVisitedOffsets) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(GetParam().doc));
    EXPECT_EQ(f.reader.ScanBodyMarkers(), 1);
    EXPECT_EQ(f.reader.m_vecMarkers, GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Document, BodyMarkers, ::testing::ValuesIn(kMarkerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BodyMarkerProgress, RangeThenOneOffsetInAHundred) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Pad(250)));
    EXPECT_EQ(f.reader.ScanBodyMarkers(), 1);
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 250), P(0), P(1), P(101), P(201)}));
    EXPECT_TRUE(f.reader.m_vecMarkers.empty());
}

TEST(BodyMarkerProgress, EmptyDocument) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(""));
    EXPECT_EQ(f.reader.ScanBodyMarkers(), 1);
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 0), P(0)}));
    EXPECT_TRUE(f.reader.m_vecMarkers.empty());
}

// The flag is tested at every offset: a stop during the message for offset 101 keeps the markers
// of offsets up to 101, also those whose tags lie further on.
TEST(BodyMarkerStop, KeepsMarkersBeforeTheStoppingOffset) {
    ReaderFixture f;
    std::string doc =
        Pad(50) + "<w:p w:rsidR" + Pad(89 - 62) + "</w:p>" + Pad(101 - 95) + "<w:p w:rsidR<w:p w:rsidR";
    ASSERT_EQ(doc.find("<w:p w:rsidR", 60), 101u);
    ASSERT_TRUE(f.Open(doc));
    f.target.onSend = [&](const Message &m) {
        if (m == P(101)) {
            f.flag = 0;
        }
    };
    EXPECT_EQ(f.reader.ScanBodyMarkers(), 1);
    EXPECT_EQ(f.reader.m_vecMarkers,
              (std::vector<TagMarker>{
                  {MarkerKind::ParaStart, 50}, {MarkerKind::ParaEnd, 77}, {MarkerKind::ParaStart, 101}}));
    EXPECT_EQ(f.target.messages.back(), P(101));
}

TEST(BodyMarkerStop, StoppedBeforeTheFirstOffset) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open("<w:p w:rsidR=\"1\"></w:p>"));
    f.flag = 0;
    EXPECT_EQ(f.reader.ScanBodyMarkers(), 1);
    EXPECT_TRUE(f.reader.m_vecMarkers.empty());
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 23), P(0)}));
}

// A second scan appends to the list; its markers are ordered among themselves only.
TEST(BodyMarkers, ScanAppendsToTheList) {
    ReaderFixture f;
    ASSERT_TRUE(f.Open(Pad(100) + "</w:p></w:tbl>"));
    f.reader.ScanBodyMarkers();
    f.reader.ScanBodyMarkers();
    EXPECT_EQ(f.reader.m_vecMarkers, (std::vector<TagMarker>{{MarkerKind::TableEnd, 81},
                                                             {MarkerKind::ParaEnd, 88},
                                                             {MarkerKind::TableEnd, 81},
                                                             {MarkerKind::ParaEnd, 88}}));
}

TEST(OpenDocument, RefusesWhatIsNotARegularFile) {
    TestFolder folder;
    platform::RunFlag flag{1};
    DocumentReader reader(flag);
    EXPECT_EQ(reader.OpenDocument(folder.Path()), 0);
    EXPECT_EQ(reader.OpenDocument(folder.Path() + "missing.xml"), 0);
    const std::string fifo = folder.Path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(reader.OpenDocument(fifo), 0);
    EXPECT_FALSE(reader.IsOpen());
    // Nothing open: the scan still answers 1 with an empty range.
    EXPECT_EQ(reader.ScanBodyMarkers(), 1);
    EXPECT_TRUE(reader.m_vecMarkers.empty());

    const std::string file = folder.Path() + "document.xml";
    ASSERT_TRUE(platform::WriteWholeFile(file, "<w:p w:rsidR", 12));
    EXPECT_EQ(reader.OpenDocument(file), 1);
    EXPECT_TRUE(reader.IsOpen());
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
}

// A document longer than the limit is not read: the run takes its path for one that cannot be
// opened. The limit is lowered here; a sparse file shows the real one without writing 512 MiB.
TEST(OpenDocument, RefusesADocumentOverTheLimit) {
    ReaderFixture f;
    f.reader.m_nDocumentLimit = 20;
    ASSERT_TRUE(f.Open(Pad(20, "<w:p>")));
    ASSERT_TRUE(platform::WriteWholeFile(f.path, Pad(21, "<w:p>").data(), 21));
    EXPECT_EQ(f.reader.OpenDocument(f.path), 0);
    EXPECT_FALSE(f.reader.IsOpen());
    f.target.messages.clear();
    EXPECT_EQ(f.reader.ScanBodyMarkers(), 1);
    EXPECT_TRUE(f.reader.m_vecMarkers.empty());
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 0), P(0)}));

    // A limit above the real one counts as the real one.
    f.reader.m_nDocumentLimit = DocumentReader::kDocumentLimit * 4;
    const std::string sparse = f.folder.Path() + "sparse.xml";
    ASSERT_TRUE(platform::WriteWholeFile(sparse, "<w:p>", 5));
    ASSERT_EQ(::truncate(sparse.c_str(), DocumentReader::kDocumentLimit + 1), 0);
    EXPECT_EQ(f.reader.OpenDocument(sparse), 0);
    EXPECT_FALSE(f.reader.IsOpen());
}

struct ThinCase {
    const char *name;
    std::vector<const char *> in;
    std::vector<const char *> expect;
};

const ThinCase kThinCases[] = {
    {"table_then_paragraph",
     {"TableStart", "ParaStart", "ParaEnd", "TableEnd", "ParaStart", "ParaEnd"},
     {"TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
    // A start that no end closes keeps what follows it.
    {"table_without_end", {"TableStart", "ParaStart", "ParaEnd"}, {"TableStart", "ParaStart", "ParaEnd"}},
    {"start_before_last", {"TableStart", "ParaStart"}, {"TableStart", "ParaStart"}},
    {"unclosed_table_holding_a_closed_one",
     {"TableStart", "ParaStart", "ParaEnd", "TableStart", "ParaStart", "ParaEnd", "TableEnd", "ParaStart"},
     {"TableStart", "ParaStart", "ParaEnd", "TableStart", "TableEnd", "ParaStart"}},
    // The end of the first table is lost: the later table's end closes the later table only.
    {"end_lost_before_a_later_table",
     {"TableStart", "ParaStart", "ParaEnd", "ParaStart", "ParaEnd", "TableStart", "ParaStart", "ParaEnd",
      "TableEnd", "ParaStart", "ParaEnd"},
     {"TableStart", "ParaStart", "ParaEnd", "ParaStart", "ParaEnd", "TableStart", "TableEnd", "ParaStart",
      "ParaEnd"}},
    // The inner end is lost: the outer end closes the inner table, the outer one stays open.
    {"inner_end_lost",
     {"TableStart", "ParaStart", "ParaEnd", "TableStart", "ParaStart", "ParaEnd", "ParaStart", "ParaEnd",
      "TableEnd", "ParaStart", "ParaEnd"},
     {"TableStart", "ParaStart", "ParaEnd", "TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
    {"end_without_start",
     {"TableEnd", "TableStart", "ParaStart", "ParaEnd", "TableEnd", "ParaStart"},
     {"TableEnd", "TableStart", "TableEnd", "ParaStart"}},
    // A table start meets the end that closes it: a nested table goes with its outer one.
    {"nested_tables",
     {"TableStart", "ParaStart", "ParaEnd", "TableStart", "ParaStart", "ParaEnd", "TableEnd", "ParaStart",
      "ParaEnd", "TableEnd", "ParaStart", "ParaEnd"},
     {"TableStart", "TableEnd", "ParaStart", "ParaEnd"}},
    {"two_tables",
     {"TableStart", "ParaStart", "TableEnd", "TableStart", "ParaEnd", "TableEnd"},
     {"TableStart", "TableEnd", "TableStart", "TableEnd"}},
    {"one_marker", {"TableStart"}, {"TableStart"}},
};

class Thinning : public ::testing::TestWithParam<ThinCase> {};

TEST_P(Thinning, ClosedTableStartMeetsItsEnd) {
    ReaderFixture f;
    std::int32_t pos = 0;
    for (const char *name : GetParam().in) {
        f.reader.m_vecMarkers.push_back({KindNamed(name), pos++});
    }
    f.reader.DropTableInnerMarkers();
    std::vector<std::string> names;
    for (const TagMarker &m : f.reader.m_vecMarkers) {
        names.push_back(MarkerName(m.kind));
    }
    EXPECT_EQ(names, std::vector<std::string>(GetParam().expect.begin(), GetParam().expect.end()));
    EXPECT_EQ(f.target.messages, (std::vector<Message>{R(0, 100), P(0)}));
}

INSTANTIATE_TEST_SUITE_P(Document, Thinning, ::testing::ValuesIn(kThinCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ThinningStop, StoppedWalkRemovesNothing) {
    ReaderFixture f;
    f.reader.m_vecMarkers = {
        {MarkerKind::TableStart, 0}, {MarkerKind::ParaStart, 1}, {MarkerKind::ParaEnd, 2}};
    f.flag = 0;
    f.reader.DropTableInnerMarkers();
    EXPECT_EQ(f.reader.m_vecMarkers.size(), 3u);
}

} // namespace
