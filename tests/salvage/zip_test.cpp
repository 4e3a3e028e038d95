#include "salvage/zip.h"

#include "test_folder.h"
#include "zip_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using namespace salvage_test;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// The messages that end a call which extracted `count` listed offsets: the position 0 after the scan,
// i * 1000 / count per offset, then 1000.
std::string ExtractionTail(std::size_t count) {
    std::string out = "P(0)";
    for (std::size_t i = 0; i < count; ++i) {
        out += " P(" + std::to_string(static_cast<std::uint64_t>(i * 1000.0 / count)) + ")";
    }
    return out + " P(1000)";
}

bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Incompressible(std::size_t size, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char &c : out) {
        c = static_cast<char>(rng() & 0xFF);
        if (c == 'P') {
            c = 'Q'; // no accidental signature
        }
    }
    return out;
}

// One salvage call on bytes written as a package; the destination is a folder "dest/" inside a
// private root, so that anything written beside it shows.
class Salvage : public ::testing::Test {
protected:
    TestFolder m_root;
    std::string m_dest = m_root.Path() + "dest/";
    std::string m_package = m_root.Path() + "package.zip";
    platform::RunFlag m_running{1};
    Recorder m_sink;

    void SetUp() override { ASSERT_TRUE(platform::MakeFolder(m_dest)); }

    int Run(const std::string &bytes, const SalvageLimits &limits = kDefaultSalvageLimits) {
        EXPECT_TRUE(WriteFile(m_package, bytes));
        Zip zip(m_running, limits);
        zip.m_hWndProgress = &m_sink;
        return zip.ScanAndExtract(m_package, m_dest);
    }
    std::string Out(const std::string &name) const { return ReadFile(m_dest + name); }
    // Everything in the root but the package and the destination's own tree.
    std::vector<std::string> Outside() const {
        std::vector<std::string> out;
        for (const std::string &path : ListTree(m_root.Path())) {
            if (path != "package.zip" && path.rfind("dest/", 0) != 0) {
                out.push_back(path);
            }
        }
        return out;
    }
};

TEST_F(Salvage, PackageThatCannotBeOpenedSendsNothing) {
    Zip zip(m_running);
    zip.m_hWndProgress = &m_sink;
    EXPECT_EQ(zip.ScanAndExtract(m_root.Path() + "missing.zip", m_dest), 0);
    EXPECT_EQ(zip.ScanAndExtract(m_dest, m_dest), 0); // a folder opens on Linux, but is refused
    EXPECT_EQ(zip.ScanAndExtract("", m_dest), 0);
    EXPECT_TRUE(m_sink.Log().empty());
    EXPECT_TRUE(ListTree(m_dest).empty());
}

struct ProgressCase {
    const char *name;
    std::string bytes;
    const char *expect;
};
void PrintTo(const ProgressCase &c, std::ostream *os) {
    *os << c.name;
}

class SalvageProgress : public Salvage, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(SalvageProgress, SendsThePositionsInOrder) {
    EXPECT_EQ(Run(GetParam().bytes), 1);
    EXPECT_EQ(m_sink.Text(), GetParam().expect);
    EXPECT_TRUE(ListTree(m_dest).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Scan, SalvageProgress,
    ::testing::Values(
        ProgressCase{"empty", "", "R(0,1000) P(0) P(1000)"},
        ProgressCase{"three_bytes", "PK\x03", "R(0,1000) P(0) P(1000)"},
        // one-byte steps report at every multiple of 10000
        ProgressCase{"zeros_25000", std::string(25000, '\0'), "R(0,1000) P(400) P(800) P(0) P(1000)"},
        // after an accepted header (here with no name and no data: no file), a central-directory
        // record at a multiple of 10000 reports it, then ends
        ProgressCase{"central_at_10000",
                     std::string("PK\x03\x04") + std::string(26, '\0') + std::string(9970, 'x') +
                         "PK\x01\x02" + std::string(42, '\0') + std::string(19958, 'x'),
                     "R(0,1000) P(0) P(333) P(333) P(0) P(0) P(500) P(1000)"},
        // before any accepted header the same record is junk
        ProgressCase{"central_before_any_entry",
                     std::string(10000, 'x') + "PK\x01\x02" + std::string(42, '\0') + std::string(19954, 'x'),
                     "R(0,1000) P(333) P(666) P(0) P(1000)"},
        // a central-directory signature whose record does not parse is an ordinary byte
        ProgressCase{"central_not_a_record", std::string(10000, 'x') + "PK\x01\x02" + std::string(19996, 'x'),
                     "R(0,1000) P(333) P(666) P(0) P(1000)"},
        // a candidate moves the scan 4 bytes on and reports that position, whether rejected (a
        // name of 0x7878 bytes) or accepted without a record behind its data
        ProgressCase{"signature_rejected", "abPK\x03\x04" + std::string(94, 'x'),
                     "R(0,1000) P(60) P(0) P(1000)"},
        ProgressCase{"signature_accepted", "abPK\x03\x04" + std::string(26, '\0') + std::string(68, 'x'),
                     "R(0,1000) P(60) P(0) P(0) P(1000)"},
        // an accepted header whose data ends with the file is passed over whole (an empty name: no file)
        ProgressCase{"header_passed_over",
                     "ab" + LocalHeader([] {
                         Header h;
                         h.compressed = h.uncompressed = 68;
                         return h;
                     }()) +
                         std::string(68, 'x'),
                     "R(0,1000) P(1000) P(0) P(0) P(1000)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Two blocks and a remainder longer than a megabyte (each block stops 60 bytes short of a whole
// megabyte): one-byte steps report every multiple of 10000, also where a lone 'P' stands, and a
// signature cut by the remainder's read window is still found, 4 bytes on from it.
TEST_F(Salvage, ProgressOverBlocksAndRemainder) {
    const std::size_t length = 3 * kMiB - 100;
    std::string bytes(length, '\0');
    bytes[20000] = 'P';
    bytes[1040000] = 'P';
    bytes[2100000] = 'P';
    const std::size_t signature = 2097032 + kMiB - 2; // the remainder starts at 2097032
    bytes.replace(signature, 4, "PK\x03\x04");
    EXPECT_EQ(Run(bytes), 1);
    std::string expect = "R(0,1000)";
    const auto perMille = [&](std::size_t n) {
        return " P(" + std::to_string(static_cast<std::uint64_t>(n * 1000.0 / static_cast<double>(length))) +
               ")";
    };
    for (std::size_t n = 10000; n < length; n += 10000) {
        expect += perMille(n);
    }
    expect += perMille(signature + 4) + " P(0) P(0) P(1000)";
    EXPECT_EQ(m_sink.Text(), expect);
}

// A header that claims more data than the file holds is not passed over: the entry behind it is
// found, and the claimed data is written as far as the file goes.
TEST_F(Salvage, ClaimedDataPastTheEndIsNotPassedOver) {
    Header h;
    h.name = "a.txt";
    h.compressed = h.uncompressed = 0xFFFFFFFF;
    std::string bytes = LocalHeader(h);
    bytes.resize(1048676, 'x');
    bytes += Entry("b.txt", "second");
    bytes.resize(2 * kMiB, 'y');
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Out("a.txt"), bytes.substr(35));
    EXPECT_EQ(Out("b.txt"), "second");
}

// An embedded package stored as it is (a chart's workbook): its entries and its central directory
// are data of the outer entry, passed over with it; every entry after it is extracted.
TEST_F(Salvage, StoredInnerPackageIsData) {
    const std::string inner = Entry("[Content_Types].xml", "inner types") + Entry("inner.txt", "nested") +
                              Entry("_rels/.rels", "inner rels") + CentralDirectory();
    for (const std::size_t pad :
         {std::size_t{1000}, 3 * kMiB / 2}) { // in the first read window and across it
        SCOPED_TRACE(pad);
        platform::RemoveTree(m_dest);
        ASSERT_TRUE(platform::MakeFolder(m_dest));
        const std::string padding = Incompressible(pad);
        const std::string bytes = Entry("[Content_Types].xml", "outer types") + Entry("pad.bin", padding) +
                                  Entry("word/embeddings/book.xlsx", inner) +
                                  Entry("word/document.xml", "<doc/>", 8) + Entry("_rels/.rels", "rels") +
                                  CentralDirectory();
        EXPECT_EQ(Run(bytes), 1);
        EXPECT_EQ(ListTree(m_dest),
                  (std::vector<std::string>{"pad.bin", "word/", "word/document.xml", "word/embeddings/",
                                            "word/embeddings/book.xlsx", "[Content_Types].xml", "_rels/",
                                            "_rels/.rels"}));
        EXPECT_EQ(Out("[Content_Types].xml"), "outer types");
        EXPECT_EQ(Out("word/embeddings/book.xlsx"), inner);
        EXPECT_EQ(Out("word/document.xml"), "<doc/>");
        EXPECT_EQ(Out("_rels/.rels"), "rels");
        // listed: the five entries and the central directory
        EXPECT_TRUE(EndsWith(m_sink.Text(), ExtractionTail(6))) << m_sink.Text();
    }
    // Whatever record follows the embedded package (or none: the end of the file), it stays data.
    std::string descriptor = "PK\x07\x08";
    Put32(descriptor, Crc(inner));
    Put32(descriptor, static_cast<std::uint32_t>(inner.size()));
    Put32(descriptor, static_cast<std::uint32_t>(inner.size()));
    const std::string endRecord = "PK\x05\x06" + std::string(18, '\0');
    for (const std::string &follower : {std::string(), descriptor, CentralDirectory(), endRecord}) {
        SCOPED_TRACE(follower.substr(0, 4));
        platform::RemoveTree(m_dest);
        ASSERT_TRUE(platform::MakeFolder(m_dest));
        Header book;
        book.name = "book.xlsx";
        book.flags = follower == descriptor ? 8 : 0;
        book.crc = Crc(inner);
        book.compressed = book.uncompressed = static_cast<std::uint32_t>(inner.size());
        EXPECT_EQ(Run(Entry("[Content_Types].xml", "outer types") + LocalHeader(book) + inner + follower), 1);
        EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"book.xlsx", "[Content_Types].xml"}));
        EXPECT_EQ(Out("[Content_Types].xml"), "outer types");
        EXPECT_EQ(Out("book.xlsx"), inner);
    }

    // A central-directory signature in stored data whose header has no record behind its data (its
    // size is one short) is still no central directory when its record does not parse.
    Header h;
    h.name = "a.bin";
    h.compressed = h.uncompressed = 8;
    EXPECT_EQ(Run(LocalHeader(h) + "xxPK\x01\x02yyy" + Entry("b.txt", "B") + CentralDirectory()), 1);
    EXPECT_EQ(Out("a.bin"), "xxPK\x01\x02yy");
    EXPECT_EQ(Out("b.txt"), "B");
}

// An embedded package stored as a stream (flag bit 3, zero sizes): it ends where a data descriptor
// holds the CRC-32 and the size of the bytes before it, so it stays one file and the entries after it
// are found. Descriptors in either form, across the scan's 1 MiB read windows, behind decoys
// whose sizes match but whose CRC-32 does not, and at the very end of the file.
struct StreamedCase {
    const char *name;
    bool signature;
    bool zip64;
    std::size_t descriptorAt; // 0: behind the inner package alone; else filled up to this offset
    bool decoys;
    bool last; // the streamed entry ends the file: no entries and no central directory after it
};
void PrintTo(const StreamedCase &c, std::ostream *os) {
    *os << c.name;
}

class StreamedStoredEntry : public Salvage, public ::testing::WithParamInterface<StreamedCase> {};

TEST_P(StreamedStoredEntry, EndsAtItsDescriptor) {
    const StreamedCase &c = GetParam();
    const std::string package = Entry("[Content_Types].xml", "inner types") + Entry("inner.txt", "nested") +
                                StreamedStored("inner/streamed.bin", "also streamed", c.signature, c.zip64) +
                                Entry("_rels/.rels", "inner rels");
    const std::string first = Entry("[Content_Types].xml", "outer types");
    const std::string book = "word/embeddings/book.xlsx";
    std::string inner = package + CentralDirectory();
    if (c.descriptorAt != 0) {
        const std::size_t innerSize = c.descriptorAt - first.size() - 30 - book.size() - (c.zip64 ? 20 : 0);
        const std::size_t fill = innerSize - inner.size() - 30 - std::string("inner/fill.bin").size();
        inner = package + Entry("inner/fill.bin", Incompressible(fill)) + CentralDirectory();
        ASSERT_EQ(inner.size(), innerSize);
    }
    if (c.decoys) {
        std::string decoy = "PK\x07\x08";
        Put32(decoy, Crc(inner) ^ 1);
        Put32(decoy, static_cast<std::uint32_t>(inner.size()));
        Put32(decoy, static_cast<std::uint32_t>(inner.size()));
        inner += decoy + "x";
        decoy.clear();
        Put32(decoy, Crc(inner) ^ 1);
        Put32(decoy, static_cast<std::uint32_t>(inner.size()));
        Put32(decoy, static_cast<std::uint32_t>(inner.size()));
        inner += decoy + "y";
    }
    std::string bytes = first + StreamedStored(book, inner, c.signature, c.zip64);
    if (!c.last) {
        bytes += Entry("word/document.xml", "<doc/>", 8) + Entry("_rels/.rels", "rels") + CentralDirectory();
    }
    EXPECT_EQ(Run(bytes), 1);
    std::vector<std::string> tree{"word/", "word/embeddings/", "word/embeddings/book.xlsx",
                                  "[Content_Types].xml"};
    if (!c.last) {
        tree = {"word/",
                "word/document.xml",
                "word/embeddings/",
                "word/embeddings/book.xlsx",
                "[Content_Types].xml",
                "_rels/",
                "_rels/.rels"};
        EXPECT_EQ(Out("word/document.xml"), "<doc/>");
        EXPECT_EQ(Out("_rels/.rels"), "rels");
    }
    EXPECT_EQ(ListTree(m_dest), tree);
    EXPECT_EQ(Out("[Content_Types].xml"), "outer types");
    EXPECT_EQ(Out("word/embeddings/book.xlsx"), inner);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, StreamedStoredEntry,
    ::testing::Values(StreamedCase{"signature", true, false, 0, false, false},
                      StreamedCase{"no_signature", false, false, 0, false, false},
                      StreamedCase{"zip64_signature", true, true, 0, false, false},
                      StreamedCase{"zip64_no_signature", false, true, 0, false, false},
                      StreamedCase{"decoys", true, false, 0, true, false},
                      StreamedCase{"decoys_no_signature", false, false, 0, true, false},
                      // the descriptor across the end of the first 1 MiB read window
                      StreamedCase{"across_window_end", true, false, kMiB - 8, false, false},
                      StreamedCase{"zip64_across_window_end", false, true, kMiB - 8, false, false},
                      StreamedCase{"over_two_windows", true, false, 5 * kMiB / 2, true, false},
                      StreamedCase{"last_in_the_file", true, false, 0, false, true},
                      StreamedCase{"last_in_the_file_no_signature", false, true, 0, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty streamed entry (its descriptor right after its name) gives no file; the entries after
// it are found. A descriptor whose CRC-32 does not match leaves the entry open: its data is
// scanned, an embedded package in it is taken apart, and its central directory does not end the
// scan, so the entries after the streamed one are found too.
TEST_F(Salvage, StreamedStoredEdges) {
    for (const bool signature : {true, false}) {
        SCOPED_TRACE(signature);
        platform::RemoveTree(m_dest);
        ASSERT_TRUE(platform::MakeFolder(m_dest));
        EXPECT_EQ(
            Run(StreamedStored("empty.bin", "", signature, false) + Entry("b.txt", "B") + CentralDirectory()),
            1);
        EXPECT_EQ(ListTree(m_dest), std::vector<std::string>{"b.txt"});
        EXPECT_EQ(Out("b.txt"), "B");
    }

    platform::RemoveTree(m_dest);
    ASSERT_TRUE(platform::MakeFolder(m_dest));
    const std::string inner = Entry("inner.txt", "nested") + CentralDirectory();
    EXPECT_EQ(Run(StreamedStored("book.xlsx", inner, true, false, Crc(inner) ^ 1) + Entry("b.txt", "B") +
                  CentralDirectory()),
              1);
    EXPECT_EQ(Out("inner.txt"), "nested");
    EXPECT_EQ(Out("b.txt"), "B");

    // A streamed header whose name runs past the first read window and that has no extra field: the
    // empty extra field is read from the file, not the window (a fuzz finding).
    platform::RemoveTree(m_dest);
    ASSERT_TRUE(platform::MakeFolder(m_dest));
    const std::string longName = std::string(60, 'n') + ".bin";
    EXPECT_EQ(Run(std::string(kMiB - 64, '\0') + StreamedStored(longName, "streamed", true, false) +
                  Entry("b.txt", "B") + CentralDirectory()),
              1);
    EXPECT_EQ(Out(longName), "streamed");
    EXPECT_EQ(Out("b.txt"), "B");
}

// Deflated entries written as streams, as word processors, Java's and Python's zip writers and
// server-side generators write every entry: read to the end of their DEFLATE stream whatever the
// local sizes say, with or without a descriptor after them and a central directory after that.
struct StreamCase {
    const char *name;
    std::function<std::string(const std::string &doc)> bytes; // the package around the document's entry
    enum { Whole, Prefix, Damaged } document; // whole; a true prefix; what decoded before the damage first
    bool nextFound = true;                    // the entry after the document's
};
void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.name;
}

class StreamedDeflateEntry : public Salvage, public ::testing::WithParamInterface<StreamCase> {
public:
    // A document long enough for several 16 KB pieces and the scan's 1 MiB windows.
    static std::string Document() {
        std::string doc = "<w:document><w:body>";
        for (int i = 0; doc.size() < 3 * kMiB / 2; ++i) {
            doc += "<w:p><w:r><w:t>Paragraph " + std::to_string(i * 7919 % 100003) + "</w:t></w:r></w:p>";
        }
        return doc + "</w:body></w:document>";
    }
    static std::string Before() { return Entry("[Content_Types].xml", "types", 8) + Entry("a.txt", "A"); }
    static std::string After() { return Entry("z.txt", "Z") + CentralDirectory(); }
};

TEST_P(StreamedDeflateEntry, ReadToTheEndOfItsStream) {
    static const std::string doc = Document();
    EXPECT_EQ(Run(GetParam().bytes(doc)), 1);
    EXPECT_EQ(Out("[Content_Types].xml"), "types");
    EXPECT_EQ(Out("a.txt"), "A");
    const std::string out = Out("word/document.xml");
    if (GetParam().document == StreamCase::Whole) {
        EXPECT_EQ(out.size(), doc.size());
        EXPECT_TRUE(out == doc);
    } else {
        ASSERT_GT(out.size(), doc.size() / 4);
        const std::size_t same = GetParam().document == StreamCase::Prefix ? out.size() : doc.size() / 4;
        EXPECT_TRUE(doc.compare(0, same, out, 0, same) == 0);
    }
    EXPECT_EQ(IsFile(m_dest + "z.txt"), GetParam().nextFound);
    // Nothing but the entries: the stream's bytes are no headers.
    for (const std::string &path : ListTree(m_dest)) {
        EXPECT_TRUE(path == "word/" || path == "word/document.xml" || path == "[Content_Types].xml" ||
                    path == "a.txt" || path == "z.txt")
            << path;
    }
}

std::string WithDescriptor(const std::string &doc, const std::string &descriptor) {
    StreamedDeflate s = Streamed("word/document.xml", doc);
    s.descriptor = descriptor;
    return StreamedDeflateEntry::Before() + Bytes(s) + StreamedDeflateEntry::After();
}

INSTANTIATE_TEST_SUITE_P(
    Extract, StreamedDeflateEntry,
    ::testing::Values(
        StreamCase{"descriptor_signed", [](const std::string &d) { return WithDescriptor(d, "sig"); },
                   StreamCase::Whole},
        StreamCase{"descriptor_unsigned", [](const std::string &d) { return WithDescriptor(d, "nosig"); },
                   StreamCase::Whole},
        StreamCase{"descriptor_zip64", [](const std::string &d) { return WithDescriptor(d, "zip64"); },
                   StreamCase::Whole},
        StreamCase{"descriptor_zip64_unsigned",
                   [](const std::string &d) { return WithDescriptor(d, "zip64-nosig"); }, StreamCase::Whole},
        // the last entry, its central directory lost: with its descriptor, or none
        StreamCase{"last_no_central_directory",
                   [](const std::string &d) {
                       return StreamedDeflateEntry::Before() + Bytes(Streamed("word/document.xml", d));
                   },
                   StreamCase::Whole, false},
        StreamCase{"last_unsigned_descriptor_ends_the_file",
                   [](const std::string &d) {
                       StreamedDeflate s = Streamed("word/document.xml", d);
                       s.descriptor = "nosig";
                       return StreamedDeflateEntry::Before() + Bytes(s);
                   },
                   StreamCase::Whole, false},
        StreamCase{"last_without_descriptor",
                   [](const std::string &d) {
                       StreamedDeflate s = Streamed("word/document.xml", d);
                       s.descriptor = "";
                       return StreamedDeflateEntry::Before() + Bytes(s);
                   },
                   StreamCase::Whole, false},
        // the package cut inside the document: what decodes up to the cut
        StreamCase{"cut_inside",
                   [](const std::string &d) {
                       const std::string bytes = WithDescriptor(d, "sig");
                       return bytes.substr(0, bytes.size() * 2 / 3);
                   },
                   StreamCase::Prefix, false},
        // local sizes that lie (the real ones are only in the descriptor)
        StreamCase{"junk_local_sizes",
                   [](const std::string &d) {
                       StreamedDeflate s = Streamed("word/document.xml", d);
                       s.localCompressed = 5;
                       s.localUncompressed = 0xFFFFFFF0;
                       s.localCrc = 0x12345678;
                       return StreamedDeflateEntry::Before() + Bytes(s) + StreamedDeflateEntry::After();
                   },
                   StreamCase::Whole},
        // a descriptor whose sizes were damaged: the stream still ends the entry
        StreamCase{"damaged_descriptor",
                   [](const std::string &d) {
                       std::string entry = Bytes(Streamed("word/document.xml", d));
                       entry[entry.size() - 8] ^= 0x5A; // its compressed size
                       return StreamedDeflateEntry::Before() + entry + StreamedDeflateEntry::After();
                   },
                   StreamCase::Whole},
        // damaged DEFLATE data inside an entry its descriptor describes: decoded up to the damage
        StreamCase{"damaged_data",
                   [](const std::string &d) {
                       StreamedDeflate s = Streamed("word/document.xml", d);
                       for (std::size_t i = s.data.size() / 2; i < s.data.size() / 2 + 64; ++i) {
                           s.data[i] = static_cast<char>(0xFF);
                       }
                       return StreamedDeflateEntry::Before() + Bytes(s) + StreamedDeflateEntry::After();
                   },
                   StreamCase::Damaged}),
    [](const auto &info) { return std::string(info.param.name); });

// Streamed entries whose stream is not what its sizes suggest: an empty part (a two-byte stream), a
// picture that does not compress (its stream is larger than it), and stored DEFLATE blocks holding a
// whole package with its own headers, which stay its data whether a descriptor or only the stream's
// end tells where it ends. A deflated header with a size but no compressed size is read the same way.
TEST_F(Salvage, StreamedDeflateContents) {
    const std::string picture = Incompressible(300000, 11);
    const std::string innerPackage = Entry("[Content_Types].xml", "inner types") +
                                     Entry("word/document.xml", "inner") + CentralDirectory();
    StreamedDeflate empty = Streamed("_xmlsignatures/origin.sigs", "");
    StreamedDeflate image = Streamed("word/media/image1.png", picture);
    ASSERT_GT(image.data.size(), picture.size());
    StreamedDeflate embedded = Streamed("word/embeddings/doc.docx", innerPackage, 0);
    ASSERT_NE(embedded.data.find("PK\x03\x04"), std::string::npos);
    StreamedDeflate bare = embedded; // no descriptor: the stream's end tells
    bare.name = "word/embeddings/bare.docx";
    bare.descriptor = "";
    // Not streamed, but damaged: a size without a compressed size.
    Header noCompressedSize;
    noCompressedSize.name = "word/document.xml";
    noCompressedSize.method = 8;
    noCompressedSize.uncompressed = 0xFFFFFFF0;
    const std::string bytes = Bytes(Streamed("[Content_Types].xml", "outer types")) + Bytes(empty) +
                              Bytes(image) + Bytes(embedded) + Bytes(bare) + LocalHeader(noCompressedSize) +
                              RawDeflate("outer") + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_TRUE(IsFile(m_dest + "_xmlsignatures/origin.sigs"));
    EXPECT_EQ(Out("_xmlsignatures/origin.sigs"), "");
    EXPECT_TRUE(Out("word/media/image1.png") == picture);
    EXPECT_TRUE(Out("word/embeddings/doc.docx") == innerPackage);
    EXPECT_TRUE(Out("word/embeddings/bare.docx") == innerPackage);
    EXPECT_EQ(Out("[Content_Types].xml"), "outer types");
    EXPECT_EQ(Out("word/document.xml"), "outer");
    EXPECT_EQ(ListTree(m_dest),
              (std::vector<std::string>{"word/", "word/document.xml", "word/embeddings/",
                                        "word/embeddings/bare.docx", "word/embeddings/doc.docx",
                                        "word/media/", "word/media/image1.png", "[Content_Types].xml",
                                        "_xmlsignatures/", "_xmlsignatures/origin.sigs"}));
}

// Junk before the first entry (a damaged file's prefix) with signatures in it: a rejected header, an
// accepted one whose data cannot fit, a central-directory signature that is no record, and a local
// signature whose 30 bytes run into the first real header. Or a whole central-directory record (of
// zeros) before any accepted header. None of them hides a real entry.
TEST_F(Salvage, JunkWithFakeSignaturesBeforeTheFirstEntry) {
    std::string signatures = Incompressible(1000, 11);
    signatures.replace(100, 30, "PK\x03\x04" + std::string(26, '\xEE')); // a negative version: rejected
    Header unfit;                                                        // plausible, with no name
    unfit.compressed = 0x7FFFFFF0;
    signatures.replace(400, 30, LocalHeader(unfit));
    signatures.replace(500, 30, "PK\x01\x02" + std::string(26, '\xEE')); // method 0xEEEE
    signatures.replace(990, 10, "PK\x03\x04" + std::string(6, '\0'));
    std::string rejectedThenRecord = Incompressible(100, 13) + "PK\x01\x02" + std::string(60, '\0');
    rejectedThenRecord.replace(10, 30, "PK\x03\x04" + std::string(26, '\xEE'));
    const std::string content = Incompressible(5000, 12);
    const std::string package = Entry("[Content_Types].xml", "types") +
                                Entry("word/document.xml", content, 8) + Entry("_rels/.rels", "rels") +
                                CentralDirectory();
    const std::string junks[] = {signatures, Incompressible(100, 13) + "PK\x01\x02" + std::string(60, '\0'),
                                 rejectedThenRecord};
    for (const std::string &junk : junks) {
        SCOPED_TRACE(&junk - junks);
        platform::RemoveTree(m_dest);
        ASSERT_TRUE(platform::MakeFolder(m_dest));
        EXPECT_EQ(Run(junk + package), 1);
        EXPECT_EQ(ListTree(m_dest),
                  (std::vector<std::string>{"word/", "word/document.xml", "[Content_Types].xml", "_rels/",
                                            "_rels/.rels"}));
        EXPECT_EQ(Out("[Content_Types].xml"), "types");
        EXPECT_EQ(Out("word/document.xml"), content);
        EXPECT_EQ(Out("_rels/.rels"), "rels");
    }
}

// Block phase: a candidate that fails the plausibility test moves the scan on by 30 bytes, onto the
// real entry behind it; a name length of 1024 still passes the scan.
struct CandidateCase {
    const char *name;
    Header header;
    bool accepted;
};
void PrintTo(const CandidateCase &c, std::ostream *os) {
    *os << c.name;
}

class BlockCandidate : public Salvage, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(BlockCandidate, RealEntryThirtyBytesOnIsFound) {
    Header candidate = GetParam().header;
    std::string bytes = LocalHeader(candidate);
    ASSERT_EQ(bytes.size(), 30u);
    bytes += Entry("real.txt", "hello");
    const std::string filler(kMiB + 1000, 'z');
    bytes += Entry("fill.bin", filler);
    EXPECT_EQ(Run(bytes + CentralDirectory()), 1);
    EXPECT_EQ(Out("real.txt"), "hello");
    EXPECT_EQ(Out("fill.bin"), filler);
    // listed: [candidate,] real, fill, central directory
    EXPECT_TRUE(EndsWith(m_sink.Text(), ExtractionTail(GetParam().accepted ? 4 : 3))) << m_sink.Text();
}

Header Candidate(std::uint16_t version, std::uint16_t flags, std::uint16_t nameLength,
                 std::uint16_t extraLength) {
    Header h;
    h.version = version;
    h.flags = flags;
    h.nameLength = nameLength;
    h.extraLength = extraLength;
    return h;
}

INSTANTIATE_TEST_SUITE_P(Scan, BlockCandidate,
                         ::testing::Values(CandidateCase{"name_1025", Candidate(20, 0, 1025, 0), false},
                                           CandidateCase{"flags_8000", Candidate(20, 0x8000, 4, 0), false},
                                           CandidateCase{"version_8000", Candidate(0x8000, 0, 4, 0), false},
                                           CandidateCase{"extra_8000", Candidate(20, 0, 4, 0x8000), false},
                                           CandidateCase{"name_1024", Candidate(20, 0, 1024, 0), true}),
                         [](const auto &info) { return std::string(info.param.name); });

// An accepted entry followed by the next header is passed over whole, however large: no signature
// inside its data is seen. The scan reports the position after each.
TEST_F(Salvage, AcceptedEntryIsPassedOverWhole) {
    std::string data = Incompressible(kMiB + kMiB / 2);
    data.replace(1000, 4, "PK\x03\x04");
    data.replace(data.size() - 100, 4, "PK\x01\x02");
    std::string bytes = Entry("big.bin", data);
    const std::size_t second = bytes.size();
    bytes += Entry("b.txt", "B") + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(Out("big.bin"), data);
    EXPECT_EQ(Out("b.txt"), "B");
    const double length = static_cast<double>(bytes.size());
    const auto perMille = [&](double n) {
        return "P(" + std::to_string(static_cast<std::uint64_t>(n * 1000 / length)) + ")";
    };
    ASSERT_GE(m_sink.Log().size(), 3u);
    EXPECT_EQ(m_sink.Log()[1], perMille(second));
    EXPECT_EQ(m_sink.Log()[2], perMille(bytes.size() - CentralDirectory().size()));
    EXPECT_TRUE(EndsWith(m_sink.Text(), ExtractionTail(3))) << m_sink.Text();
}

// Signatures and records cut by the end of a 1 MiB read window are found whole by the next one.
TEST_F(Salvage, SignatureStraddlingTheReadWindow) {
    std::string bytes(kMiB - 2, 'f');
    bytes += Entry("doc.xml", "<doc/>");
    const std::string tail(kMiB, 't');
    bytes += Entry("tail.bin", tail) + CentralDirectory();
    ASSERT_GE(bytes.size(), 2 * kMiB);
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(Out("doc.xml"), "<doc/>");
    EXPECT_EQ(Out("tail.bin"), tail);
    EXPECT_TRUE(EndsWith(m_sink.Text(), ExtractionTail(3))) << m_sink.Text();

    // A header in the window's last bytes, listed once, and a central-directory record across the
    // window's end, which ends the scan.
    for (const std::size_t at : {kMiB - 40, kMiB - 75}) {
        SCOPED_TRACE(at);
        platform::RemoveTree(m_dest);
        ASSERT_TRUE(platform::MakeFolder(m_dest));
        Header empty;
        empty.name = "e.txt";
        bytes =
            std::string(at, 'f') + LocalHeader(empty) + "x" + CentralDirectory() + Entry("after.txt", "a");
        bytes.resize(kMiB + 100, 'x');
        EXPECT_EQ(Run(bytes), 1);
        EXPECT_EQ(ListTree(m_dest), std::vector<std::string>{"e.txt"});
        EXPECT_TRUE(EndsWith(m_sink.Text(), ExtractionTail(2))) << m_sink.Text();
    }
}

// Data descriptors (APPNOTE 4.3.9) are read as the 12 bytes before the next listed header when the
// flags, as a signed 16-bit number, are at least 8.
TEST_F(Salvage, DataDescriptorGivesTheSizes) {
    const std::string content(1000, 'a');
    const std::string data = RawDeflate(content);
    Header h;
    h.name = "a.txt";
    h.flags = 0x0008;
    h.method = 8;
    h.crc = 0;
    std::string bytes = LocalHeader(h) + data + "PK\x07\x08";
    Put32(bytes, Crc(content));
    Put32(bytes, static_cast<std::uint32_t>(data.size()));
    Put32(bytes, static_cast<std::uint32_t>(content.size()));
    bytes += Entry("next.txt", "n") + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(Out("a.txt"), content);
    EXPECT_EQ(Out("next.txt"), "n");
}

struct DescriptorCase {
    const char *name;
    std::uint16_t version;
    std::uint16_t flags;
    std::uint32_t descriptorCompressed;
    std::uint32_t descriptorUncompressed;
    const char *expect; // nullptr: no file
};
void PrintTo(const DescriptorCase &c, std::ostream *os) {
    *os << c.name;
}

class Descriptor : public Salvage, public ::testing::WithParamInterface<DescriptorCase> {};

// An entry with zero sizes and CRC whose "descriptor" is the end of its own extra field: the 12
// bytes there give the sizes when the test allows it, and the copy then takes the next header's
// first bytes as data.
TEST_P(Descriptor, TwelveBytesBeforeTheNextHeader) {
    const DescriptorCase &c = GetParam();
    Header h;
    h.name = "z.txt";
    h.version = c.version;
    h.flags = c.flags;
    h.crc = 0;
    Put32(h.extra, 5);
    Put32(h.extra, c.descriptorCompressed);
    Put32(h.extra, c.descriptorUncompressed);
    const std::string bytes = LocalHeader(h) + Entry("next.txt", "n") + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    if (c.expect == nullptr) {
        EXPECT_FALSE(IsFile(m_dest + "z.txt"));
    } else {
        EXPECT_EQ(Out("z.txt"), c.expect);
    }
    EXPECT_EQ(Out("next.txt"), "n");
}

INSTANTIATE_TEST_SUITE_P(
    Extract, Descriptor,
    ::testing::Values(DescriptorCase{"utf8_flag_only", 20, 0x0800, 3, 3, "PK\x03"},
                      DescriptorCase{"flags_exactly_8", 20, 0x0008, 3, 3, "PK\x03"},
                      DescriptorCase{"flags_below_8", 20, 0x0006, 3, 3, nullptr},
                      DescriptorCase{"flags_negative", 20, 0x8008, 3, 3, nullptr},
                      // compressed larger than uncompressed: refused below version 45 ...
                      DescriptorCase{"larger_compressed_v20", 20, 0x0008, 4, 3, nullptr},
                      // ... taken from 45 on, and decoded: "PK\3\4" is no DEFLATE data
                      DescriptorCase{"larger_compressed_v45", 45, 0x0008, 4, 3, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Zip64 (APPNOTE 4.5.3): from version 45 a leading 0x0001 block with 16 data bytes gives the
// compressed size; the uncompressed size stays 0xFFFFFFFF, so the entry is decoded.
TEST_F(Salvage, Zip64BlockGivesTheCompressedSize) {
    const std::string content = "zip64 content, zip64 content, zip64 content";
    const std::string data = RawDeflate(content);
    const auto entry = [&](const std::string &name, std::uint16_t version, std::uint16_t dataSize) {
        Header h;
        h.name = name;
        h.version = version;
        h.method = 8;
        h.compressed = h.uncompressed = 0xFFFFFFFF;
        Put16(h.extra, 1);
        Put16(h.extra, dataSize);
        Put64(h.extra, content.size());
        if (dataSize >= 16) {
            Put64(h.extra, data.size());
        }
        return LocalHeader(h) + data;
    };
    const std::string bytes =
        entry("v45.txt", 45, 16) + entry("short.txt", 45, 8) + entry("v20.txt", 20, 16) + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(Out("v45.txt"), content);
    // Without a usable block the claimed sizes run past the end: decoded to the stream's end.
    EXPECT_EQ(Out("short.txt"), content);
    EXPECT_EQ(Out("v20.txt"), content);
}

// DEFLATE data is decoded whatever the sizes say: a picture whose deflated form is no smaller than
// itself has equal sizes. Other methods go by the sizes: equal ones mean a copy, different ones a
// decode.
TEST_F(Salvage, SizesChooseCopyOrDecode) {
    const std::string text = "hello world, hello world";
    const std::string deflated = RawDeflate(text);
    Header equal;
    equal.name = "x";
    equal.method = 8;
    equal.compressed = equal.uncompressed = static_cast<std::uint32_t>(text.size()); // stream + padding
    Header storedEqual = equal;
    storedEqual.name = "w";
    storedEqual.method = 0;
    Header storedButDeflated;
    storedButDeflated.name = "y";
    storedButDeflated.compressed = static_cast<std::uint32_t>(deflated.size());
    storedButDeflated.uncompressed = static_cast<std::uint32_t>(text.size());
    // Below 16 KB of compressed data, an uncompressed size of 0 leaves the file empty.
    Header noSize = storedButDeflated;
    noSize.name = "z";
    noSize.uncompressed = 0;
    const std::string padded = deflated + std::string(text.size() - deflated.size(), 'p');
    const std::string bytes = LocalHeader(equal) + padded + LocalHeader(storedEqual) + padded +
                              LocalHeader(storedButDeflated) + deflated + LocalHeader(noSize) + deflated +
                              CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(Out("x"), text);
    EXPECT_EQ(Out("w"), padded);
    EXPECT_EQ(Out("y"), text);
    EXPECT_TRUE(IsFile(m_dest + "z"));
    EXPECT_EQ(Out("z"), "");
}

// Compressed sizes of 16 KB and more go through the main loop in 16 KB pieces.
TEST_F(Salvage, LargeDeflatedEntries) {
    const std::string content = Incompressible(100000) + std::string(300000, 'r');
    const std::string data = RawDeflate(content);
    ASSERT_GT(data.size(), 3 * 16384u);
    Header noSize;
    noSize.name = "u0.bin";
    noSize.method = 8;
    noSize.compressed = static_cast<std::uint32_t>(data.size());
    noSize.uncompressed = 0; // only the output of the first piece is kept
    const std::string bytes =
        Entry("whole.bin", content, 8) + LocalHeader(noSize) + data + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(Out("whole.bin"), content);
    const std::string first = Out("u0.bin");
    EXPECT_GT(first.size(), 0u);
    EXPECT_LT(first.size(), content.size());
    EXPECT_EQ(first, content.substr(0, first.size()));
}

// Invalid DEFLATE data restarts the decoder one byte further on; it always ends, and what decoded
// before the damage stays.
TEST_F(Salvage, DamagedDeflateDataEnds) {
    const std::string content = Incompressible(60000, 3);
    std::string data = RawDeflate(content);
    for (std::size_t i = 20000; i < 20400; ++i) {
        data[i] = static_cast<char>(0xFF);
    }
    Header h;
    h.name = "broken.bin";
    h.method = 8;
    h.compressed = static_cast<std::uint32_t>(data.size());
    h.uncompressed = static_cast<std::uint32_t>(content.size());
    const std::string garbage(30000, '\xFF');
    Header noise = h;
    noise.name = "noise.bin";
    noise.compressed = static_cast<std::uint32_t>(garbage.size());
    const std::string bytes = LocalHeader(h) + data + LocalHeader(noise) + garbage + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    const std::string out = Out("broken.bin");
    ASSERT_GE(out.size(), 16384u);
    EXPECT_EQ(out.substr(0, 16384), content.substr(0, 16384));
    EXPECT_TRUE(IsFile(m_dest + "noise.bin"));
    EXPECT_TRUE(EndsWith(m_sink.Text(), "P(1000)"));
}

// What the decoder gave before it met damaged data stays whole, also the part of it that the call
// meeting the damage decoded: here a stream flushed to a byte boundary, then an invalid block.
TEST_F(Salvage, DecodedBeforeTheDamageStays) {
    std::mt19937 rng(9);
    const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "<w:p>", "</w:t>"};
    std::string content;
    while (content.size() < 10000) {
        content += words[rng() % 8];
    }
    const FlushedDeflate flushed = DeflateWithFlush(content, content.size());
    const std::string data = flushed.stream.substr(0, flushed.cut) + std::string(16, '\xFF') +
                             Incompressible(20000); // more than one 16 KB piece
    Header h;
    h.name = "broken.txt";
    h.method = 8;
    h.compressed = static_cast<std::uint32_t>(data.size());
    h.uncompressed = static_cast<std::uint32_t>(content.size() + 20000);
    EXPECT_EQ(Run(LocalHeader(h) + data + CentralDirectory()), 1);
    const std::string out = Out("broken.txt");
    ASSERT_GE(out.size(), content.size());
    EXPECT_TRUE(out.compare(0, content.size(), content) == 0);
}

TEST_F(Salvage, SameNameLastWins) {
    EXPECT_EQ(Run(Entry("x.txt", "1") + Entry("x.txt", "2") + CentralDirectory()), 1);
    EXPECT_EQ(Out("x.txt"), "2");
    // Still true when the earlier one takes long to decode.
    EXPECT_EQ(Run(Entry("a/dup.bin", Incompressible(3 * kMiB), 8) + Entry("b.txt", "b") +
                  Entry("a/dup.bin", "small") + CentralDirectory()),
              1);
    EXPECT_EQ(Out("a/dup.bin"), "small");
}

// A package cut inside an entry keeps what the file holds of it: stored data up to the end, deflated
// data decoded until the input ends (in whole pieces and in the short remainder). Data that ends at
// the last byte of the file is written whole.
struct CutCase {
    const char *name;
    std::uint16_t method;
    std::size_t contentSize;
    double kept; // the part of the entry's data left in the file
};
void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.name;
}

class CutEntry : public Salvage, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutEntry, WrittenAsFarAsTheFileGoes) {
    const CutCase &c = GetParam();
    std::string content;
    while (content.size() < c.contentSize) {
        content += "<w:p><w:r><w:t>paragraph " + std::to_string(content.size()) + "</w:t></w:r></w:p>";
        content += Incompressible(40, static_cast<unsigned>(content.size()));
    }
    const std::string first = Entry("[Content_Types].xml", "types");
    const std::string doc = Entry("word/document.xml", content, c.method);
    const std::size_t dataSize = doc.size() - 30 - std::string("word/document.xml").size();
    const std::size_t cut =
        first.size() + doc.size() - dataSize + static_cast<std::size_t>(dataSize * c.kept);
    EXPECT_EQ(Run((first + doc).substr(0, cut)), 1);
    EXPECT_EQ(Out("[Content_Types].xml"), "types");
    const std::string out = Out("word/document.xml");
    if (c.kept >= 1.0) {
        EXPECT_EQ(out, content);
    } else {
        EXPECT_EQ(out, content.substr(0, out.size()));
        EXPECT_GE(out.size(), static_cast<std::size_t>(content.size() * c.kept * 0.8)) << content.size();
        EXPECT_LT(out.size(), content.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Extract, CutEntry,
                         ::testing::Values(CutCase{"stored_inside", 0, 50000, 0.5},
                                           CutCase{"stored_at_last_byte", 0, 50000, 1.0},
                                           CutCase{"deflated_pieces_inside", 8, 300000, 0.5},
                                           CutCase{"deflated_remainder_inside", 8, 6000, 0.5},
                                           CutCase{"deflated_at_last_byte", 8, 300000, 1.0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NameCase {
    const char *name;
    std::string entry;
    std::vector<std::string> tree; // the destination afterwards
};
void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.name;
}

class EntryName : public Salvage, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EntryName, StaysUnderTheDestination) {
    EXPECT_EQ(Run(Entry(GetParam().entry, "data") + CentralDirectory()), 1);
    EXPECT_EQ(ListTree(m_dest), GetParam().tree);
    EXPECT_TRUE(Outside().empty());
    for (const std::string &path : GetParam().tree) {
        if (path.back() != '/') {
            EXPECT_EQ(Out(path), "data") << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extract, EntryName,
    ::testing::Values(
        NameCase{"nested", "word/media/image1.png", {"word/", "word/media/", "word/media/image1.png"}},
        NameCase{"plain", "[Content_Types].xml", {"[Content_Types].xml"}},
        NameCase{"leading_slash", "/x.xml", {"x.xml"}},
        NameCase{"absolute", "/tmp/abs.txt", {"tmp/", "tmp/abs.txt"}}, NameCase{"dot_dot", "../evil.txt", {}},
        NameCase{"inner_dot_dot", "a/../../evil.txt", {}},
        NameCase{"dot_dot_backslash_after_slash", "a/..\\x", {}},
        NameCase{"dot_dot_backslash", "..\\..\\x", {}}, NameCase{"dot_dot_alone", "..", {}},
        NameCase{"dots_dropped", "./a/./b.txt", {"a/", "a/b.txt"}}, NameCase{"folder_only", "a/b/", {"a/"}},
        NameCase{"folder_dot", "a/b/.", {"a/", "a/b/"}}, NameCase{"file_part_dot", "a/x\\.", {"a/", "a/x/"}},
        NameCase{"zero_byte", std::string("abc\0def", 7), {"abc"}},
        // a "\" after the last "/" stays in the file part, whose folder is not made
        NameCase{"backslash_in_file_part", "a/b\\c", {"a/", "a/b/"}},
        NameCase{"backslash_without_slash", "a\\b", {}},
        NameCase{"utf8_bytes", "word/\xC3\xA9t\xC3\xA9.xml", {"word/", "word/\xC3\xA9t\xC3\xA9.xml"}},
        NameCase{"windows_characters", "a:b*?.txt", {"a:b*?.txt"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A link planted in the destination is never followed, neither as a folder nor as the file.
TEST_F(Salvage, SymbolicLinksInTheDestinationAreNotFollowed) {
    ASSERT_TRUE(platform::MakeFolder(m_root.Path() + "outside"));
    ASSERT_TRUE(WriteFile(m_root.Path() + "outside/x.txt", "keep"));
    ASSERT_EQ(::symlink((m_root.Path() + "outside").c_str(), (m_dest + "word").c_str()), 0);
    ASSERT_EQ(::symlink((m_root.Path() + "outside/x.txt").c_str(), (m_dest + "x.txt").c_str()), 0);
    ASSERT_TRUE(platform::MakeFolder(m_dest + "a"));
    ASSERT_EQ(::symlink((m_root.Path() + "outside").c_str(), (m_dest + "a/b").c_str()), 0);
    const std::string bytes = Entry("word/x.txt", "evil") + Entry("word/new/y.txt", "evil") +
                              Entry("x.txt", "evil") + Entry("a/b/x.txt", "evil") +
                              Entry("a/b/c/z.txt", "evil") + CentralDirectory();
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(ReadFile(m_root.Path() + "outside/x.txt"), "keep");
    EXPECT_EQ(ListTree(m_root.Path() + "outside"), std::vector<std::string>{"x.txt"});
    EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"a/", "a/b@", "word@", "x.txt@"}));
}

// The output budget: past the byte budget data is not written (entries decode side by side, so
// which of them the cut falls in may vary, not the total), past the file budget nothing is created,
// and the offsets list stops the scan when full.
TEST_F(Salvage, BombStopsAtTheBudget) {
    const std::string zeros(8 * kMiB, '\0');
    const std::string bomb = RawDeflate(zeros);
    std::string bombs;
    for (const char *name : {"b1.bin", "b2.bin", "b3.bin"}) {
        Header h;
        h.name = name;
        h.method = 8;
        h.compressed = static_cast<std::uint32_t>(bomb.size());
        h.uncompressed = 100; // lies: the output is not cut at it within a piece
        bombs += LocalHeader(h) + bomb;
    }
    EXPECT_EQ(Run(bombs + CentralDirectory(), SalvageLimits{kMiB + 5, 100, 100}), 1);
    std::size_t total = 0;
    for (const char *name : {"b1.bin", "b2.bin", "b3.bin"}) {
        const std::string out = Out(name);
        EXPECT_TRUE(IsFile(m_dest + name));
        EXPECT_EQ(out, std::string(out.size(), '\0'));
        total += out.size();
    }
    EXPECT_EQ(total, kMiB + 5);

    const std::string bytes =
        Entry("bomb.bin", zeros, 8) + Entry("after.txt", "x") + Entry("more.txt", "y") + CentralDirectory();
    platform::RemoveTree(m_dest);
    ASSERT_TRUE(platform::MakeFolder(m_dest));
    EXPECT_EQ(Run(bytes, SalvageLimits{16 * kMiB, 2, 100}), 1);
    EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"after.txt", "bomb.bin"}));
    EXPECT_EQ(Out("bomb.bin"), zeros);

    platform::RemoveTree(m_dest);
    ASSERT_TRUE(platform::MakeFolder(m_dest));
    EXPECT_EQ(Run(bytes, SalvageLimits{16 * kMiB, 100, 2}), 1);
    EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"after.txt", "bomb.bin"}));

    // New folders count against the file budget too.
    platform::RemoveTree(m_dest);
    ASSERT_TRUE(platform::MakeFolder(m_dest));
    EXPECT_EQ(Run(Entry("d1/d2/f.txt", "f") + Entry("d3/g.txt", "g") + CentralDirectory(),
                  SalvageLimits{16 * kMiB, 2, 100}),
              1);
    EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"d1/", "d1/d2/"}));
}

// A failed write (here the file-size limit, as a full disk would) ends that entry, not the call.
TEST_F(Salvage, FailedWriteEndsOnlyThatEntry) {
    const std::string big = Incompressible(300000);
    const std::string bytes =
        Entry("big.bin", big) + Entry("big2.bin", big, 8) + Entry("ok.txt", "fine") + CentralDirectory();
    ASSERT_TRUE(WriteFile(m_package, bytes));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Zip zip(m_running);
    zip.m_hWndProgress = &m_sink;
    const int result = zip.ScanAndExtract(m_package, m_dest);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Out("big.bin"), big.substr(0, 100000));
    EXPECT_EQ(Out("big2.bin"), big.substr(0, 100000));
    EXPECT_EQ(Out("ok.txt"), "fine");
    EXPECT_TRUE(EndsWith(m_sink.Text(), "P(1000)"));
}

// A package cut short while it is being read: reads past the new end come back short and count as
// zeros or as the end of an entry's data; the call still ends normally.
TEST_F(Salvage, PackageShrinkingUnderTheCall) {
    const std::string first = Incompressible(100000, 1);
    const std::string second = Incompressible(2500000, 2);
    const std::string bytes = Entry("first.bin", first) + Entry("second.bin", second) +
                              Entry("third.txt", "3") + CentralDirectory();
    ASSERT_TRUE(WriteFile(m_package, bytes));
    const std::size_t cut = 1500000;
    Recorder sink;
    sink.m_hook = [&](const std::string &) {
        if (sink.Log().size() == 2) {
            ASSERT_EQ(::truncate(m_package.c_str(), static_cast<off_t>(cut)), 0);
        }
    };
    Zip zip(m_running);
    zip.m_hWndProgress = &sink;
    EXPECT_EQ(zip.ScanAndExtract(m_package, m_dest), 1);
    EXPECT_EQ(sink.Log().back(), "P(1000)");
    EXPECT_EQ(Out("first.bin"), first);
    const std::string partial = Out("second.bin");
    EXPECT_EQ(partial, second.substr(0, partial.size()));
    EXPECT_LT(partial.size(), second.size());
    EXPECT_FALSE(IsFile(m_dest + "third.txt"));
}

// Stop: before the call nothing is scanned; during the scan no entry is extracted; during the
// extraction an entry already begun is finished (also one still decoding) and no further one begun.
// The call always ends with 1000.
TEST_F(Salvage, StopEndsScanOrExtraction) {
    const std::string first = Incompressible(900000, 5);
    const std::string bytes =
        Entry("a.bin", first, 8) + Entry("b.txt", "B") + Entry("c.txt", "C") + CentralDirectory();
    m_running = 0;
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_EQ(m_sink.Text(), "R(0,1000) P(0) P(1000)");
    EXPECT_TRUE(ListTree(m_dest).empty());

    m_running = 1;
    Recorder duringScan;
    duringScan.m_hook = [&](const std::string &) {
        if (duringScan.Log().size() == 2) { // the first signature's position
            m_running = 0;
        }
    };
    {
        Zip zip(m_running);
        zip.m_hWndProgress = &duringScan;
        EXPECT_EQ(zip.ScanAndExtract(m_package, m_dest), 1);
    }
    EXPECT_EQ(duringScan.Log().size(), 4u) << duringScan.Text();
    EXPECT_EQ(duringScan.Log().back(), "P(1000)");
    EXPECT_TRUE(ListTree(m_dest).empty());

    m_running = 1;
    Recorder duringExtraction;
    duringExtraction.m_hook = [&](const std::string &message) {
        if (message == "P(250)") { // the second of four listed offsets
            m_running = 0;
        }
    };
    {
        Zip zip(m_running);
        zip.m_hWndProgress = &duringExtraction;
        EXPECT_EQ(zip.ScanAndExtract(m_package, m_dest), 1);
    }
    EXPECT_TRUE(EndsWith(duringExtraction.Text(), "P(0) P(0) P(250) P(1000)")) << duringExtraction.Text();
    EXPECT_EQ(ListTree(m_dest), (std::vector<std::string>{"a.bin", "b.txt"}));
    EXPECT_EQ(Out("a.bin"), first);
}

// A Zip64 entry (version 45) whose compressed size, 2^50, runs past the end of the file over junk
// that no decoder start accepts, then a sound raw DEFLATE stream.
std::string Zip64OverJunk(std::size_t junk, const std::string &content) {
    Header h;
    h.name = "doc.xml";
    h.version = 45;
    h.method = 8;
    h.compressed = h.uncompressed = 0xFFFFFFFF;
    Put16(h.extra, 1);
    Put16(h.extra, 16);
    Put64(h.extra, 0xFFFFFFFF);
    Put64(h.extra, std::uint64_t{1} << 50);
    return LocalHeader(h) + std::string(junk, '\xFF') + RawDeflate(content);
}

// A data error restarts the decoder one byte on, so the stream behind the junk is found; the
// restarts of one entry are limited, and a stop is read between them.
TEST_F(Salvage, RestartsOverJunk) {
    const std::string content = Incompressible(5000, 21);
    SalvageLimits few = kDefaultSalvageLimits;
    few.maxRestarts = 50;
    for (const SalvageLimits &limits : {kDefaultSalvageLimits, few}) {
        SCOPED_TRACE(limits.maxRestarts);
        EXPECT_EQ(Run(Zip64OverJunk(100, content), limits), 1);
        EXPECT_TRUE(IsFile(m_dest + "doc.xml"));
        EXPECT_EQ(Out("doc.xml").size(), limits.maxRestarts > 100 ? content.size() : 0u);
        EXPECT_EQ(Out("doc.xml"), limits.maxRestarts > 100 ? content : "");
    }

    // Restarts without limit over megabytes of junk: the run flag cleared by another thread while
    // the entry decodes ends it before the stream behind the junk is reached.
    SalvageLimits unlimited = kDefaultSalvageLimits;
    unlimited.maxRestarts = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(WriteFile(m_package, Zip64OverJunk(8 * kMiB, content)));
    std::thread stopper;
    Recorder sink;
    sink.m_hook = [&](const std::string &message) {
        const std::vector<std::string> &log = sink.Log();
        // the position before the only entry follows the scan's closing 0
        if (message == "P(0)" && log.size() > 3 && log[log.size() - 2] == "P(0)" && !stopper.joinable()) {
            stopper = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                m_running = 0;
            });
        }
    };
    Zip zip(m_running, unlimited);
    zip.m_hWndProgress = &sink;
    EXPECT_EQ(zip.ScanAndExtract(m_package, m_dest), 1);
    ASSERT_TRUE(stopper.joinable()) << sink.Text();
    stopper.join();
    EXPECT_EQ(sink.Log().back(), "P(1000)");
    EXPECT_TRUE(IsFile(m_dest + "doc.xml"));
    EXPECT_EQ(Out("doc.xml").size(), 0u);
}

// One object serves two calls; each extracts its own package only.
TEST_F(Salvage, SecondCallExtractsOnlyItsOwnPackage) {
    ASSERT_TRUE(WriteFile(m_root.Path() + "one.zip", Entry("one.txt", "1") + CentralDirectory()));
    ASSERT_TRUE(WriteFile(m_root.Path() + "two.zip", Entry("two.txt", "2") + CentralDirectory()));
    ASSERT_TRUE(platform::MakeFolder(m_root.Path() + "second"));
    Zip zip(m_running);
    zip.m_hWndProgress = &m_sink;
    EXPECT_EQ(zip.ScanAndExtract(m_root.Path() + "one.zip", m_dest), 1);
    EXPECT_EQ(zip.ScanAndExtract(m_root.Path() + "two.zip", m_root.Path() + "second/"), 1);
    EXPECT_EQ(ListTree(m_root.Path() + "second"), std::vector<std::string>{"two.txt"});
    EXPECT_EQ(ListTree(m_dest), std::vector<std::string>{"one.txt"});
}

} // namespace
