// Advanced saves of damaged packages, judged as a client reads the package written: every part
// parses with namespaces, every relationship resolves, every part has a content type, the main part
// is word/document.xml; the document's text comes back whole where the document was intact, and the
// macro project is carried. Small packages are made here, crafted or cut from corpus packages.
#include "package_check.h"
#include "package_fixture.h"
#include "salvage/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using package_check::Entries;

namespace {

const std::string kCorpus = std::string(DOTM_CORPUS_DIR) + "/real/";

const std::string kRelationshipsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const std::string kType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Rel(const char *id, const std::string &type, const char *target, bool external = false) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

std::string Override(const char *part, const std::string &type) {
    return std::string("<Override PartName=\"") + part + "\" ContentType=\"application/vnd." + type + "\"/>";
}

// The body of the crafted document: plain text, a hyperlink, a picture with a caption, a numbered
// paragraph, a table and a paragraph whose section has a header.
constexpr const char *kPlain = "<w:p w14:paraId=\"1\"><w:r><w:t>Plain words</w:t></w:r></w:p>";
constexpr const char *kLink =
    "<w:p><w:hyperlink r:id=\"rId3\" w:history=\"1\"><w:r><w:t>linked words</w:t></w:r></w:hyperlink></w:p>";
constexpr const char *kPicture =
    "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"1\" name=\"p\"/>"
    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
    "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
    "<a:blip r:embed=\"rId4\"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline>"
    "</w:drawing></w:r><w:r><w:t>caption</w:t></w:r></w:p>";
constexpr const char *kNumbered =
    "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
    "<w:r><w:t>numbered</w:t></w:r></w:p>";
constexpr const char *kTable =
    "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p>"
    "</w:tc></w:tr></w:tbl>";
constexpr const char *kLast = "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId5\"/>"
                              "</w:sectPr></w:pPr><w:r><w:t>last</w:t></w:r></w:p>";

std::string Document(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
           "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
           "mc:Ignorable=\"w14\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

// A macro-enabled document as a word processor writes it, the document's parts in package order.
Entries MacroPackage(const std::string &body = std::string(kPlain) + kLink + kPicture + kNumbered + kTable +
                                               kLast) {
    const std::string w = "<w:X xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
    const auto part = [&](const char *element) {
        std::string xml = w;
        xml.replace(xml.find('X'), 1, element);
        return xml;
    };
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
         "ContentType=\"image/png\"/>" +
             Override("/word/document.xml", "ms-word.document.macroEnabled.main+xml") +
             Override("/word/styles.xml", "openxmlformats-officedocument.wordprocessingml.styles+xml") +
             Override("/word/settings.xml", "openxmlformats-officedocument.wordprocessingml.settings+xml") +
             Override("/word/numbering.xml", "openxmlformats-officedocument.wordprocessingml.numbering+xml") +
             Override("/word/header1.xml", "openxmlformats-officedocument.wordprocessingml.header+xml") +
             Override("/word/vbaProject.bin", "ms-office.vbaProject") +
             Override("/word/vbaData.xml", "ms-word.vbaData+xml") + "</Types>"},
        {"_rels/.rels", kRelationshipsHead + Rel("rId1", kType + "officeDocument", "word/document.xml") +
                            "</Relationships>"},
        {"word/document.xml", Document(body)},
        {"word/_rels/document.xml.rels",
         kRelationshipsHead + Rel("rId1", kType + "styles", "styles.xml") +
             Rel("rId2", kType + "numbering", "numbering.xml") +
             Rel("rId3", kType + "hyperlink", "http://example.com/", true) +
             Rel("rId4", kType + "image", "media/image1.png") + Rel("rId5", kType + "header", "header1.xml") +
             Rel("rId6", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                 "vbaProject.bin") +
             Rel("rId7", kType + "settings", "settings.xml") + "</Relationships>"},
        {"word/vbaProject.bin", "\xD0\xCF\x11\xE0 macro project"},
        {"word/_rels/vbaProject.bin.rels",
         kRelationshipsHead +
             Rel("rId1", "http://schemas.microsoft.com/office/2006/relationships/wordVbaData",
                 "vbaData.xml") +
             "</Relationships>"},
        {"word/vbaData.xml",
         "<wne:vbaSuppData xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"/>"},
        {"word/styles.xml", part("styles")},
        {"word/settings.xml", part("settings")},
        {"word/numbering.xml", part("numbering")},
        {"word/header1.xml",
         "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:p><w:r><w:t>header</w:t></w:r></w:p></w:hdr>"},
        {"word/media/image1.png", "\x89PNG picture"},
    };
}

// The same package declared a plain document, as a writer that keeps macros in any package does.
Entries AsPlainDocument(Entries entries) {
    const std::string macroEnabled = "ms-word.document.macroEnabled.main+xml";
    for (auto &[entry, bytes] : entries) {
        const std::size_t at = bytes.find(macroEnabled);
        if (entry == "[Content_Types].xml" && at != std::string::npos) {
            bytes.replace(at, macroEnabled.size(),
                          "openxmlformats-officedocument.wordprocessingml.document.main+xml");
        }
    }
    return entries;
}

Entries Without(Entries entries, const std::string &name) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const auto &entry) { return entry.first == name; }),
                  entries.end());
    return entries;
}

Entries Replaced(Entries entries, const std::string &name, const std::string &data) {
    for (auto &[entry, bytes] : entries) {
        if (entry == name) {
            bytes = data;
        }
    }
    return entries;
}

// A workbook stored inside the document and taken apart by the salvage: its own content types and
// package relationships come last and take the document's places.
Entries WithWorkbookParts(Entries entries) {
    entries.emplace_back(
        "[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
            Override("/xl/workbook.xml", "openxmlformats-officedocument.spreadsheetml.sheet.main+xml") +
            "</Types>");
    entries.emplace_back("_rels/.rels", kRelationshipsHead +
                                            Rel("rId1", kType + "officeDocument", "xl/workbook.xml") +
                                            "</Relationships>");
    entries.emplace_back("xl/workbook.xml",
                         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
    return entries;
}

// The package as the salvage finds it: the entries' local headers, deflated.
std::string Zip(const Entries &entries) {
    std::string out;
    for (const auto &[name, data] : entries) {
        out += salvage_test::Entry(name, data, 8);
    }
    return out + salvage_test::CentralDirectory();
}

// A corpus package, or nothing when the corpus is missing.
Entries Corpus(const std::string &name) {
    Entries entries;
    package_check::ReadPackage(kCorpus + name, entries);
    return entries;
}

// A corpus package whose document has junk written over 32 bytes in its middle, as random bytes
// written into its compressed data leave it, and the texts of its paragraphs but the damaged one.
struct DamagedPackage {
    Entries entries;
    std::vector<std::string> texts;
};

DamagedPackage DamagedInTheMiddle(const std::string &name) {
    DamagedPackage damaged{Corpus(name), {}};
    std::string *document = nullptr;
    for (auto &[entry, data] : damaged.entries) {
        document = entry == "word/document.xml" ? &data : document;
    }
    if (document == nullptr) {
        return {};
    }
    const std::size_t middle = document->size() / 2;
    constexpr std::size_t kJunk = 32;
    // A paragraph start tag is "<w:p" and a blank, ">" or "/"; the damage lies in one paragraph
    // that holds no other.
    const auto isStart = [&](std::size_t at) {
        return document->compare(at, 4, "<w:p") == 0 &&
               std::string_view(" >/").find((*document)[at + 4]) != std::string_view::npos;
    };
    std::size_t start = document->rfind("<w:p", middle);
    while (start != std::string::npos && !isStart(start)) {
        start = start == 0 ? std::string::npos : document->rfind("<w:p", start - 1);
    }
    const std::size_t end = document->find("</w:p>", middle + kJunk);
    std::string without = *document;
    if (start != std::string::npos && end != std::string::npos) {
        for (std::size_t at = document->find("<w:p", start + 1); at < end;
             at = document->find("<w:p", at + 1)) {
            if (isStart(at)) {
                return {};
            }
        }
        without.erase(start, end + 6 - start);
    }
    damaged.texts = package_check::Texts(without);
    for (std::size_t i = 0; i < kJunk; ++i) {
        (*document)[middle + i] = "\x01&\xfe\x02"[i % 4];
    }
    return damaged;
}

struct PackageCase {
    const char *name;
    std::function<Entries()> make; // the damaged package; empty: skipped (no corpus)
    // The texts of the rebuilt document: all of the source's (true), or these.
    bool sameText;
    std::vector<std::string> texts;
    bool macros;    // the macro project is carried and named by the document's relationships
    bool picture;   // the picture's relationship is kept
    bool templates; // the document's relationships are the template's
    std::function<std::vector<std::string>()> computeTexts = {}; // the texts instead, when given
};

const PackageCase kCases[] = {
    {"intact", [] { return MacroPackage(); }, true, {}, true, true, false},
    // The document's relationships are gone but the folder stays (vbaProject.bin.rels): the
    // template's take their place, so styles, settings and the like stay referenced; the parts the
    // document reaches by type come back, the hyperlink keeps its text, the picture its caption.
    {"document_relationships_missing",
     [] { return Without(MacroPackage(), "word/_rels/document.xml.rels"); },
     true,
     {},
     true,
     false,
     true},
    // Cut in half: the template's content types, completed for the parts carried.
    {"content_types_cut",
     [] {
         Entries entries = MacroPackage();
         const std::string &types = entries.front().second;
         return Replaced(entries, "[Content_Types].xml", types.substr(0, types.size() / 2));
     },
     true,
     {},
     true,
     true,
     false},
    {"embedded_package_parts", [] { return WithWorkbookParts(MacroPackage()); }, true, {}, true, true, false},
    // A macro project in a package whose main part is a plain document's stays, with its
    // relationship and its content type, in each place they can come from.
    {"plain_document_macros", [] { return AsPlainDocument(MacroPackage()); }, true, {}, true, true, false},
    {"plain_document_macros_without_document_relationships",
     [] { return Without(AsPlainDocument(MacroPackage()), "word/_rels/document.xml.rels"); },
     true,
     {},
     true,
     false,
     true},
    {"plain_document_macros_without_content_types",
     [] { return Without(AsPlainDocument(MacroPackage()), "[Content_Types].xml"); },
     true,
     {},
     true,
     true,
     false},
    // A paragraph whose bytes were damaged goes; the others stay.
    {"damaged_paragraph",
     [] {
         return MacroPackage(std::string(kPlain) + "<w:p><w:r><w:t>dam\x01ged</w:t></w:r></w:p>" +
                             "<w:p><w:r><w:t>mismatched</w:r></w:t></w:p>" + kLink + kLast);
     },
     false,
     {"Plain words", "linked words", "last"},
     true,
     false,
     false},
    // The template lacks a:, pic: and the default namespace of other writers' roots.
    {"picture_from_another_writer",
     [] {
         Entries entries;
         package_check::ReadPackage(std::string(DOTM_TEST_DATA_DIR) + "/pandoc_picture.docx", entries);
         return entries;
     },
     true,
     {},
     false,
     true,
     false},
    {"npoi_simple_macro", [] { return Corpus("npoi__SimpleMacro.docm"); }, true, {}, true, false, false},
    {"oletools_form_macro",
     [] { return Corpus("oletools__oleform-PR314.docm"); },
     true,
     {},
     true,
     false,
     false},
    {"npoi_macro_without_document_relationships",
     [] { return Without(Corpus("npoi__45690.docm"), "word/_rels/document.xml.rels"); },
     true,
     {},
     true,
     false,
     true},
    // The document is one table: its paragraphs but the damaged one come back as paragraphs.
    {"damaged_one_table_document",
     [] { return DamagedInTheMiddle("openxmlsdk__equation-1.docx").entries; },
     false,
     {},
     false,
     false,
     false,
     [] { return DamagedInTheMiddle("openxmlsdk__equation-1.docx").texts; }},
};

// The Advanced save of a package holding these entries, and the package it wrote, read back.
::testing::AssertionResult SaveAndRead(const Entries &source, Entries &rebuilt) {
    TestFolder dir;
    ScopedTmpDir tmp(dir.Path());
    const std::string staging = dir.Path() + "staging/";
    if (!platform::MakeFolder(staging, 0700) || !PutFile(dir.Path(), "Damaged.dotm", Zip(source))) {
        return ::testing::AssertionFailure() << "the damaged package could not be written";
    }
    if (!package_check::SaveAdvanced(dir.Path() + "Damaged.dotm", staging, dir.Path() + "out.dotm")) {
        return ::testing::AssertionFailure() << "the save failed";
    }
    if (!package_check::ReadPackage(dir.Path() + "out.dotm", rebuilt)) {
        return ::testing::AssertionFailure() << "the rebuilt package does not read";
    }
    return ::testing::AssertionSuccess();
}

void PrintTo(const PackageCase &c, std::ostream *os) {
    *os << c.name;
}

class PackageCases : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageCases, RebuiltPackageIsWholeAndKeepsText) {
    const PackageCase &c = GetParam();
    const Entries source = c.make();
    if (source.empty()) {
        GTEST_SKIP() << "no corpus at " << kCorpus;
    }
    Entries rebuilt;
    ASSERT_TRUE(SaveAndRead(source, rebuilt));
    EXPECT_EQ(package_check::Problems(rebuilt), std::vector<std::string>());
    const std::string *document = package_check::Find(rebuilt, "word/document.xml");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(package_check::Texts(*document),
              c.sameText       ? package_check::Texts(*package_check::Find(source, "word/document.xml"))
              : c.computeTexts ? c.computeTexts()
                               : c.texts);

    // The template's parts the document needs stay referenced.
    bool parses = false;
    const std::string *rels = package_check::Find(rebuilt, "word/_rels/document.xml.rels");
    ASSERT_NE(rels, nullptr);
    const std::vector<package_check::Relationship> relationships =
        package_check::Relationships(*rels, parses);
    EXPECT_TRUE(parses);
    const std::string *sourceRels = package_check::Find(source, "word/_rels/document.xml.rels");
    const std::vector<package_check::Relationship> sourceRelationships =
        sourceRels != nullptr ? package_check::Relationships(*sourceRels, parses)
                              : std::vector<package_check::Relationship>();
    for (const char *type : {"/styles", "/settings", "/fontTable", "/theme", "/webSettings"}) {
        if (c.templates || package_check::RelationshipOfType(sourceRelationships, type) != nullptr) {
            EXPECT_NE(package_check::RelationshipOfType(relationships, type), nullptr) << type;
        }
    }
    const package_check::Relationship *macros =
        package_check::RelationshipOfType(relationships, "/vbaProject");
    if (c.macros) {
        ASSERT_NE(macros, nullptr);
        const std::string *project = package_check::Find(
            rebuilt, package_check::Resolve("word/_rels/document.xml.rels", macros->target));
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(*project, *package_check::Find(source, "word/vbaProject.bin"));
        // Its data part comes with it, named by the project's own relationships.
        if (package_check::Find(source, "word/vbaData.xml") != nullptr) {
            const std::string *projectRels = package_check::Find(rebuilt, "word/_rels/vbaProject.bin.rels");
            ASSERT_NE(projectRels, nullptr);
            const std::vector<package_check::Relationship> data =
                package_check::Relationships(*projectRels, parses);
            const package_check::Relationship *vbaData =
                package_check::RelationshipOfType(data, "/wordVbaData");
            ASSERT_NE(vbaData, nullptr);
            EXPECT_NE(package_check::Find(
                          rebuilt, package_check::Resolve("word/_rels/vbaProject.bin.rels", vbaData->target)),
                      nullptr);
        }
    }
    if (c.picture) {
        const package_check::Relationship *picture =
            package_check::RelationshipOfType(relationships, "/image");
        ASSERT_NE(picture, nullptr);
        EXPECT_NE(document->find("r:embed=\"" + picture->id + "\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Package, PackageCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The package's own parts as a word processor writes them, named by _rels/.rels: core, extended
// and custom properties and a thumbnail, at the places given.
Entries WithPackageParts(Entries entries, const std::string &thumbnail,
                         const std::string &custom = "docProps/custom.xml") {
    const std::string metadata = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/";
    for (auto &[entry, bytes] : entries) {
        if (entry == "_rels/.rels") {
            bytes = kRelationshipsHead + Rel("rId1", kType + "officeDocument", "word/document.xml") +
                    Rel("rId2", metadata + "thumbnail", thumbnail.c_str()) +
                    Rel("rId3", metadata + "core-properties", "docProps/core.xml") +
                    Rel("rId4", kType + "extended-properties", "docProps/app.xml") +
                    Rel("rId5", kType + "custom-properties", custom.c_str()) + "</Relationships>";
        } else if (entry == "[Content_Types].xml") {
            bytes.insert(
                bytes.rfind("</Types>"),
                "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>" +
                    Override("/docProps/core.xml", "openxmlformats-package.core-properties+xml") +
                    Override("/docProps/app.xml", "openxmlformats-officedocument.extended-properties+xml") +
                    Override(("/" + custom).c_str(), "openxmlformats-officedocument.custom-properties+xml"));
        }
    }
    entries.emplace_back(thumbnail, "\xFF\xD8\xFF\xE0 thumbnail");
    entries.emplace_back("docProps/core.xml",
                         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                         "metadata/core-properties\"/>");
    entries.emplace_back("docProps/app.xml", "<Properties xmlns=\"http://schemas.openxmlformats.org/"
                                             "officeDocument/2006/extended-properties\"/>");
    entries.emplace_back(custom, "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                 "custom-properties\"/>");
    return entries;
}

struct PackagePartsCase {
    const char *name;
    std::function<Entries()> make;
    std::vector<std::string> kept;    // named by the rebuilt _rels/.rels, as the source has them
    std::vector<std::string> dropped; // neither in the rebuilt package nor named by it
};

const std::vector<std::string> kProperties = {"docProps/core.xml", "docProps/app.xml", "docProps/custom.xml"};

std::vector<std::string> PropertiesAnd(const std::string &part) {
    std::vector<std::string> parts = kProperties;
    parts.push_back(part);
    return parts;
}

const PackagePartsCase kPackageParts[] = {
    {"thumbnail_in_docprops",
     [] { return WithPackageParts(MacroPackage(), "docProps/thumbnail.jpeg"); },
     PropertiesAnd("docProps/thumbnail.jpeg"),
     {}},
    {"thumbnail_at_the_root",
     [] { return WithPackageParts(MacroPackage(), "thumbnail.jpeg"); },
     PropertiesAnd("thumbnail.jpeg"),
     {}},
    {"thumbnail_missing",
     [] {
         return Without(WithPackageParts(MacroPackage(), "docProps/thumbnail.jpeg"),
                        "docProps/thumbnail.jpeg");
     },
     kProperties,
     {"docProps/thumbnail.jpeg"}},
    // The salvage leaves an entry it cannot read empty.
    {"thumbnail_damaged",
     [] {
         return Replaced(WithPackageParts(MacroPackage(), "docProps/thumbnail.jpeg"),
                         "docProps/thumbnail.jpeg", "");
     },
     kProperties,
     {"docProps/thumbnail.jpeg"}},
    {"thumbnail_at_the_root_damaged",
     [] { return Replaced(WithPackageParts(MacroPackage(), "thumbnail.jpeg"), "thumbnail.jpeg", ""); },
     kProperties,
     {"thumbnail.jpeg"}},
    {"custom_properties_damaged",
     [] {
         return Replaced(WithPackageParts(MacroPackage(), "docProps/thumbnail.jpeg"), "docProps/custom.xml",
                         "<Properties");
     },
     {"docProps/core.xml", "docProps/app.xml", "docProps/thumbnail.jpeg"},
     {"docProps/custom.xml"}},
    {"custom_properties_outside_docprops",
     [] { return WithPackageParts(MacroPackage(), "docProps/thumbnail.jpeg", "props/custom.xml"); },
     {"docProps/core.xml", "docProps/app.xml", "props/custom.xml", "docProps/thumbnail.jpeg"},
     {}},
    // The template's content types get the types of the parts carried.
    {"content_types_missing",
     [] { return Without(WithPackageParts(MacroPackage(), "thumbnail.jpeg"), "[Content_Types].xml"); },
     PropertiesAnd("thumbnail.jpeg"),
     {}},
    {"document_relationships_missing",
     [] {
         return Without(WithPackageParts(MacroPackage(), "docProps/thumbnail.jpeg"),
                        "word/_rels/document.xml.rels");
     },
     PropertiesAnd("docProps/thumbnail.jpeg"),
     {}},
};

void PrintTo(const PackagePartsCase &c, std::ostream *os) {
    *os << c.name;
}

class PackagePartsCases : public ::testing::TestWithParam<PackagePartsCase> {};

TEST_P(PackagePartsCases, PackageRelationshipsNameWhatIsCarried) {
    const PackagePartsCase &c = GetParam();
    const Entries source = c.make();
    Entries rebuilt;
    ASSERT_TRUE(SaveAndRead(source, rebuilt));
    EXPECT_EQ(package_check::Problems(rebuilt), std::vector<std::string>());
    const std::string *rels = package_check::Find(rebuilt, "_rels/.rels");
    ASSERT_NE(rels, nullptr);
    bool parses = false;
    std::vector<std::string> named;
    for (const package_check::Relationship &rel : package_check::Relationships(*rels, parses)) {
        named.push_back(platform::AsciiUpper(package_check::Resolve("_rels/.rels", rel.target)));
    }
    const auto isNamed = [&](const std::string &part) {
        return std::find(named.begin(), named.end(), platform::AsciiUpper(part)) != named.end();
    };
    for (const std::string &part : c.kept) {
        EXPECT_TRUE(isNamed(part)) << part;
        const std::string *data = package_check::Find(rebuilt, part);
        ASSERT_NE(data, nullptr) << part;
        EXPECT_EQ(*data, *package_check::Find(source, part)) << part;
    }
    for (const std::string &part : c.dropped) {
        EXPECT_FALSE(isNamed(part)) << part;
        EXPECT_EQ(package_check::Find(rebuilt, part), nullptr) << part;
    }
}

INSTANTIATE_TEST_SUITE_P(Package, PackagePartsCases, ::testing::ValuesIn(kPackageParts),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
