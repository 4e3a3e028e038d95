// Both modes end to end on damaged packages, from the bytes of the file to what the user gets: the
// paragraphs the Standard page shows and the rebuilt package keeps, in order. The packages are made
// here as word processors and zip writers write them: Word's (sizes in the local headers, the
// document's paragraphs and rows with rsid attributes), Word Online's (the same with the main part
// word/document2.xml) and streamed ones (every entry deflated with flag bit 3, zero local sizes and a
// data descriptor after its data, the document last), whole, cut, with their central directory lost
// or without the package's relationships or content types.
#include "package_check.h"
#include "package_fixture.h"
#include "salvage/zip_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

using package_check::Entries;

namespace {

const std::string kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const std::string kType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Paragraph(const std::string &text) {
    return "<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00A1\"><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}
std::string Cell(const std::string &text) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"4788\" w:type=\"dxa\"/></w:tcPr>" + Paragraph(text) + "</w:tc>";
}
std::string Row(const std::string &a, const std::string &b) {
    return "<w:tr w:rsidR=\"00A1\">" + Cell(a) + Cell(b) + "</w:tr>";
}

// A form as a word processor writes one: a title, a table of three rows, a paragraph, a content
// control holding two paragraphs, a picture with its caption and a last paragraph.
const std::string kBody =
    Paragraph("Title") + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid/>" +
    Row("A1", "B1") + Row("A2", "B2") + Row("A3", "B3") + "</w:tbl>" + Paragraph("After the table") +
    "<w:sdt><w:sdtPr><w:alias w:val=\"Box\"/></w:sdtPr><w:sdtContent>" + Paragraph("In the control") +
    Paragraph("Also in the control") + "</w:sdtContent></w:sdt>" +
    "<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00A1\"><w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" "
    "cy=\"9525\"/><wp:docPr id=\"1\" name=\"p\"/><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr "
    "id=\"1\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rId9\"/>"
    "</pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"
    "<w:r><w:t>Caption</w:t></w:r></w:p>" +
    Paragraph("Last");

const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
    kBody + "<w:sectPr w:rsidR=\"00A1\"/></w:body></w:document>";

const std::vector<std::string> kAllTexts{"Title",
                                         "A1",
                                         "B1",
                                         "A2",
                                         "B2",
                                         "A3",
                                         "B3",
                                         "After the table",
                                         "In the control",
                                         "Also in the control",
                                         "Caption",
                                         "Last"};

std::vector<std::string> First(std::size_t count) {
    return {kAllTexts.begin(), kAllTexts.begin() + static_cast<std::ptrdiff_t>(count)};
}

// A picture that does not compress: its deflated form is larger than it.
const std::string &Picture() {
    static const std::string picture = [] {
        std::mt19937 rng(5);
        std::string bytes = "\x89PNG\r\n\x1A\n";
        while (bytes.size() < 200000) {
            bytes += static_cast<char>(rng() & 0xFF);
        }
        return bytes;
    }();
    return picture;
}

// Where the package keeps its main part: Word's name and Word Online's.
const std::string kWordMain = "word/document.xml";
const std::string kOnlineMain = "word/document2.xml";

// The package's parts, the document given as the main part main (a part of word/), in the order a
// streaming writer puts them (the document last but for the picture and the content types, which
// LibreOffice writes after it).
Entries Parts(const std::string &document, const std::string &main) {
    return {
        {"_rels/.rels", kRels + "<Relationship Id=\"rId1\" Type=\"" + kType + "officeDocument\" Target=\"" +
                            main + "\"/></Relationships>"},
        {"word/_rels/" + main.substr(5) + ".rels",
         kRels + "<Relationship Id=\"rId9\" Type=\"" + kType +
             "image\" Target=\"media/image1.png\"/></Relationships>"},
        {main, document},
        {"word/media/image1.png", Picture()},
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>"
         "<Override PartName=\"/" +
             main +
             "\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
    };
}

// How the package is written and what is done to it.
enum class Writer { Word, Streamed };
enum class Damage {
    None,
    NoCentralDirectory,
    CutInDocument,
    JunkLocalSizes,
    NoPackageRelationships,
    NoContentTypes,
    NoPackageItems, // neither
};

// The package bytes; a cut ends them right after the document's first `cutAt` bytes.
std::string Package(const std::string &document, Writer writer, Damage damage, std::size_t cutAt = 0,
                    const std::string &main = kWordMain) {
    std::string out;
    for (const auto &[name, data] : Parts(document, main)) {
        const bool isDocument = name == main;
        if ((name == "_rels/.rels" &&
             (damage == Damage::NoPackageRelationships || damage == Damage::NoPackageItems)) ||
            (name == "[Content_Types].xml" &&
             (damage == Damage::NoContentTypes || damage == Damage::NoPackageItems))) {
            continue;
        }
        const salvage_test::FlushedDeflate deflated =
            salvage_test::DeflateWithFlush(data, isDocument && cutAt != 0 ? cutAt : data.size());
        if (writer == Writer::Word) {
            // Word stores pictures and deflates the rest, sizes in the local header.
            if (name == "word/media/image1.png") {
                out += salvage_test::Entry(name, data, 0);
                continue;
            }
            salvage_test::Header h;
            h.name = name;
            h.method = 8;
            h.flags = 6;
            h.crc = salvage_test::Crc(data);
            h.compressed = static_cast<std::uint32_t>(deflated.stream.size());
            h.uncompressed = static_cast<std::uint32_t>(data.size());
            out += salvage_test::LocalHeader(h);
            if (isDocument && damage == Damage::CutInDocument) {
                return out + deflated.stream.substr(0, deflated.cut);
            }
            out += deflated.stream;
            continue;
        }
        salvage_test::StreamedDeflate s;
        s.name = name;
        s.data = deflated.stream;
        s.crc = salvage_test::Crc(data);
        s.size = data.size();
        if (isDocument && damage == Damage::JunkLocalSizes) {
            s.localCompressed = 0;
            s.localUncompressed = 0xFFFFFFF0;
        }
        const std::string entry = salvage_test::Bytes(s);
        if (isDocument && damage == Damage::CutInDocument) {
            return out + entry.substr(0, entry.size() - s.data.size() - 16 + deflated.cut);
        }
        out += entry;
    }
    return damage == Damage::NoCentralDirectory ? out : out + salvage_test::CentralDirectory();
}

// The document cut right after `after` (its first occurrence).
std::size_t CutAfter(const std::string &after) {
    return kDocument.find(after) + after.size();
}

struct RecoveryCase {
    const char *name;
    std::function<std::string()> package;
    std::vector<std::string> standard; // the texts the page shows, in order
    std::vector<std::string> advanced; // the texts the rebuilt document keeps
    bool picture = false;              // the picture comes back whole, in both modes
    bool fails = false;                // both saves fail, as for a package without a document
};
void PrintTo(const RecoveryCase &c, std::ostream *os) {
    *os << c.name;
}

// A page that keeps the images, so that the Standard save copies them.
class ImagesPage : public package_check::QuietPage {
public:
    bool SaveImagesChecked() override { return true; }
};

// The visible texts of a page, in order: what lies between tags but white space, entities as written.
std::vector<std::string> PageTexts(const std::string &html) {
    std::vector<std::string> texts;
    static const std::regex text(">([^<]*[^<\\s][^<]*)<");
    for (std::sregex_iterator it(html.begin(), html.end(), text), end; it != end; ++it) {
        texts.push_back((*it)[1]);
    }
    return texts;
}

const RecoveryCase kCases[] = {
    {"word_whole", [] { return Package(kDocument, Writer::Word, Damage::None); }, kAllTexts, kAllTexts, true},
    {"word_cut_inside_the_table",
     [] {
         return Package(kDocument, Writer::Word, Damage::CutInDocument,
                        CutAfter("B2</w:t></w:r></w:p></w:tc>"));
     },
     First(5), First(5)},
    {"word_cut_inside_a_cell",
     [] { return Package(kDocument, Writer::Word, Damage::CutInDocument, CutAfter("<w:t>A3")); }, First(5),
     First(5)},
    {"word_cut_inside_the_content_control",
     [] {
         return Package(kDocument, Writer::Word, Damage::CutInDocument,
                        CutAfter("In the control</w:t></w:r></w:p>"));
     },
     First(9), First(9)},
    {"streamed_whole", [] { return Package(kDocument, Writer::Streamed, Damage::None); }, kAllTexts,
     kAllTexts, true},
    {"streamed_no_central_directory",
     [] { return Package(kDocument, Writer::Streamed, Damage::NoCentralDirectory); }, kAllTexts, kAllTexts,
     true},
    {"streamed_cut_inside_the_table",
     [] {
         return Package(kDocument, Writer::Streamed, Damage::CutInDocument,
                        CutAfter("B2</w:t></w:r></w:p></w:tc>"));
     },
     First(5), First(5)},
    {"streamed_junk_local_sizes", [] { return Package(kDocument, Writer::Streamed, Damage::JunkLocalSizes); },
     kAllTexts, kAllTexts, true},
    // An empty streamed part before the document (a signature origin: two bytes of DEFLATE).
    {"streamed_empty_entry",
     [] {
         return salvage_test::Bytes(salvage_test::Streamed("_xmlsignatures/origin.sigs", "")) +
                Package(kDocument, Writer::Streamed, Damage::None);
     },
     kAllTexts, kAllTexts, true},
    // Word Online's main part is read as Word's, whatever is lost around it.
    {"online_whole", [] { return Package(kDocument, Writer::Word, Damage::None, 0, kOnlineMain); }, kAllTexts,
     kAllTexts, true},
    {"online_no_central_directory",
     [] { return Package(kDocument, Writer::Word, Damage::NoCentralDirectory, 0, kOnlineMain); }, kAllTexts,
     kAllTexts, true},
    {"online_cut_inside_the_table",
     [] {
         return Package(kDocument, Writer::Word, Damage::CutInDocument,
                        CutAfter("B2</w:t></w:r></w:p></w:tc>"), kOnlineMain);
     },
     First(5), First(5)},
    {"online_streamed", [] { return Package(kDocument, Writer::Streamed, Damage::None, 0, kOnlineMain); },
     kAllTexts, kAllTexts, true},
    {"online_no_package_relationships",
     [] { return Package(kDocument, Writer::Word, Damage::NoPackageRelationships, 0, kOnlineMain); },
     kAllTexts, kAllTexts, true},
    {"online_no_content_types",
     [] { return Package(kDocument, Writer::Streamed, Damage::NoContentTypes, 0, kOnlineMain); }, kAllTexts,
     kAllTexts, true},
    {"online_no_package_items",
     [] { return Package(kDocument, Writer::Word, Damage::NoPackageItems, 0, kOnlineMain); }, kAllTexts,
     kAllTexts, true},
    // A document with no bytes, or no body, is a missing one; one whose body has no text is not.
    {"empty_document", [] { return Package("", Writer::Streamed, Damage::None); }, {}, {}, false, true},
    {"document_without_body",
     [] {
         return Package("<?xml version=\"1.0\"?><w:document "
                        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>",
                        Writer::Word, Damage::None);
     },
     {},
     {},
     false,
     true},
    {"body_without_text",
     [] {
         return Package("<?xml version=\"1.0\"?><w:document "
                        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                        "<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00A1\"/><w:sectPr/></w:body></w:document>",
                        Writer::Word, Damage::None);
     },
     {},
     {}},
};

// Both saves of one package, each in a folder of its own.
struct BothSaves {
    TestFolder dir;
    int standard = 0;    // the Standard save's result
    std::string page;    // its output.html
    std::string picture; // its Images/image1.png
    bool advanced = false;
    Entries rebuilt; // the Advanced save's package
};
void SaveBoth(const std::string &package, BothSaves &out) {
    ScopedTmpDir tmp(out.dir.Path());
    ASSERT_TRUE(PutFile(out.dir.Path(), "Form.dotm", package));
    const std::string source = out.dir.Path() + "Form.dotm";
    const std::string standardOut = out.dir.Path() + "standard/";
    ASSERT_TRUE(platform::MakeFolder(standardOut, 0700));
    ImagesPage page;
    const platform::RunFlag running{1};
    out.standard = StandardSaveFile(page, source, standardOut, running);
    out.page = GetFile(standardOut + "output.html");
    out.picture = GetFile(standardOut + "Images/image1.png");
    const std::string staging = out.dir.Path() + "advanced/";
    ASSERT_TRUE(platform::MakeFolder(staging, 0700));
    out.advanced = package_check::SaveAdvanced(source, staging, out.dir.Path() + "out.dotm");
    if (out.advanced) {
        ASSERT_TRUE(package_check::ReadPackage(out.dir.Path() + "out.dotm", out.rebuilt));
    }
}

class RecoveryCases : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryCases, PageAndPackageHoldWhatTheFileHolds) {
    const RecoveryCase &c = GetParam();
    BothSaves saves;
    SaveBoth(c.package(), saves);
    if (c.fails) {
        EXPECT_EQ(saves.standard, 0);
        EXPECT_FALSE(saves.advanced);
        return;
    }
    ASSERT_EQ(saves.standard, 1);
    EXPECT_EQ(PageTexts(saves.page), c.standard);
    ASSERT_TRUE(saves.advanced);
    EXPECT_EQ(package_check::Problems(saves.rebuilt), std::vector<std::string>());
    const std::string *document = package_check::Find(saves.rebuilt, "word/document.xml");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(package_check::Texts(*document), c.advanced);
    if (c.picture) {
        EXPECT_TRUE(saves.picture == Picture());
        const std::string *picture = package_check::Find(saves.rebuilt, "word/media/image1.png");
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(*picture == Picture());
    }
}

INSTANTIATE_TEST_SUITE_P(Recovery, RecoveryCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A real package whose main part is word/blah_blah.xml: both modes give back its one paragraph.
TEST(RecoveryCorpus, MainPartOfAnotherName) {
    const std::string corpus = DOTM_CORPUS_DIR;
    const std::string name = "docx2python__renamed_document_xml.docx";
    std::string package;
    std::string truth;
    if (!platform::ReadWholeFile(corpus + "/real/" + name, package) ||
        !platform::ReadWholeFile(corpus + "/truth/" + name + ".txt", truth)) {
        GTEST_SKIP() << "no corpus";
    }
    const auto line = [](const std::vector<std::string> &texts) {
        std::string joined;
        for (const std::string &text : texts) {
            joined += text;
        }
        return joined + "\n";
    };
    BothSaves saves;
    SaveBoth(package, saves);
    ASSERT_EQ(saves.standard, 1);
    EXPECT_EQ(line(PageTexts(saves.page)), truth);
    ASSERT_TRUE(saves.advanced);
    EXPECT_EQ(package_check::Problems(saves.rebuilt), std::vector<std::string>());
    const std::string *document = package_check::Find(saves.rebuilt, "word/document.xml");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(line(package_check::Texts(*document)), truth);
}

} // namespace
