// The main document part of an unpacked package: which part each rule names, and the move to
// word/document.xml that leaves the package's relationships and content types naming it there.
#include "document/main_part.h"
#include "package_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using package_parts::MainPartPlace;

namespace {

// The transitional WordprocessingML namespace that the document, glossary and styles parts below
// are declared in.
const std::string kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// A whole main part with one paragraph of text. The outside files hold the same bytes, so
// OutsideUntouched can compare against it, and placement cases can check that these bytes reach
// word/document.xml.
const std::string kDocument = "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + kWordNamespace +
                              "\"><w:body><w:p><w:r><w:t>main</w:t></w:r></w:p></w:body></w:document>";
// A second valid document with different bytes, so a case can tell which of two candidates was
// taken. root_element_under_word_first expects word/zz.xml over a/main.xml, and
// stale_document_gives_way expects these bytes to be replaced by kDocument.
const std::string kOtherDocument = "<w:document xmlns:w=\"" + kWordNamespace + "\"><w:body/></w:document>";
// Same root element in the Strict namespace; strict_root_element expects the finder to accept it
// by its root alone.
const std::string kStrictDocument =
    "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body/></w:document>";
// Its root is a glossary document, which glossary_only shows is never taken as the main part, even
// when it is the only candidate.
const std::string kGlossary = "<w:glossaryDocument xmlns:w=\"" + kWordNamespace + "\"/>";
const std::string kStyles = "<w:styles xmlns:w=\"" + kWordNamespace + "\"/>";
// The main part of a spreadsheet package; a relationship naming it must give way to
// word/document.xml and must keep its own target when the main part is moved.
const std::string kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";

const std::string kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const std::string kStrictOfficeDocument =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
const std::string kStyleType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
// The content type every Override gets unless a case passes another; the template and macro
// variants in kFindCases are accepted as well, a theme type is not.
const std::string kMainType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// Placement cases compare files byte for byte, so the declaration, the CRLF and the namespace here
// must match what the code under test writes back unchanged.
std::string Rels(const std::string &relationships) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}
// `more` is pasted inside the element before "/>", e.g. " TargetMode=\"External\"" to make the
// target external.
std::string Rel(const std::string &id, const std::string &type, const std::string &target,
                const std::string &more = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" + more + "/>";
}
// Package relationships with one relationship, rId1. For example, Main("word/document2.xml") names
// that part with the transitional officeDocument type.
std::string Main(const std::string &target, const std::string &type = kOfficeDocument) {
    return Rels(Rel("rId1", type, target));
}
std::string Types(const std::string &overrides) {
    return "<?xml version=\"1.0\"?><Types "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
           overrides + "</Types>";
}
std::string Override(const std::string &part, const std::string &type = kMainType) {
    return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
}
// What comes before the first `at` in text.
std::string CutAt(const std::string &text, const std::string &at) {
    // When `at` is absent, find gives npos and substr returns all of text. The cases use this to
    // drop a closing root tag, so the XML stops being well-formed while everything before the
    // damage stays readable.
    return text.substr(0, text.find(at));
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Every case's package folder lies in a test folder that also holds outside.xml, a document, and
// elsewhere/document.xml: a link or a target may lead to either, and neither may be taken or touched.
class PackageFolder {
public:
    // The outside files are written before the package, and the package files before the links. A
    // link such as word/document2.xml needs its word/ folder to exist already. Relative link
    // targets resolve from the link's own folder: package/word/../../outside.xml is the test
    // folder's outside.xml.
    PackageFolder(const Files &files, const Files &links) {
        EXPECT_TRUE(PutFile(m_dir.Path(), "outside.xml", kDocument));
        EXPECT_TRUE(PutFile(m_dir.Path(), "elsewhere/document.xml", kDocument));
        EXPECT_TRUE(platform::MakeFolder(m_folder));
        for (const auto &[name, data] : files) {
            EXPECT_TRUE(PutFile(m_folder, name, data)) << name;
        }
        for (const auto &[name, target] : links) {
            EXPECT_EQ(::symlink(target.c_str(), (m_folder + name).c_str()), 0) << name;
        }
    }
    // Ends with '/', so callers append part names straight onto it.
    const std::string &Path() const { return m_folder; }
    // Any move, rewrite or deletion done through a link or an escaping target would change one of
    // these two files away from kDocument.
    bool OutsideUntouched() const {
        return GetFile(m_dir.Path() + "outside.xml") == kDocument &&
               GetFile(m_dir.Path() + "elsewhere/document.xml") == kDocument;
    }

private:
    // Declared before m_folder, because members are built in declaration order and m_folder's
    // initializer calls m_dir.Path().
    TestFolder m_dir;
    std::string m_folder = m_dir.Path() + "package/";
};

struct FindCase {
    const char *name;
    Files files;
    const char *expect; // the main part, "" for none
    Files links = {};   // symbolic links made in the package: name, target
};
// Lets gtest print a failing parameter by its case name instead of dumping its fields.
void PrintTo(const FindCase &c, std::ostream *os) {
    *os << c.name;
}

// The cases follow the order the rules are tried in: the package relationship, then a content-type
// override, then a part whose root is a document. When one rule's candidate is lost, empty or of
// another package, the next rule decides. In lost_target, for example, document2.xml is missing,
// so the override's document3.xml is named.
const FindCase kFindCases[] = {
    // The package's relationship wins over word/document.xml.
    {"relationship",
     {{"_rels/.rels", Main("word/document2.xml")},
      {"word/document2.xml", kDocument},
      {"word/document.xml", kDocument}},
     "word/document2.xml"},
    {"strict_relationship",
     {{"_rels/.rels", Main("word/document2.xml", kStrictOfficeDocument)}, {"word/document2.xml", kDocument}},
     "word/document2.xml"},
    {"absolute_target",
     {{"_rels/.rels", Main("/word/document2.xml")}, {"word/document2.xml", kDocument}},
     "word/document2.xml"},
    {"percent_encoded_target",
     {{"_rels/.rels", Main("word/main%20part.xml")}, {"word/main part.xml", kDocument}},
     "word/main part.xml"},
    {"names_in_any_case",
     {{"_RELS/.Rels", Main("word/document2.xml")}, {"Word/DOCUMENT2.xml", kDocument}},
     "Word/DOCUMENT2.xml"},
    // Neither a target out of the package nor a link is followed, whatever they lead to.
    {"target_out_of_the_package",
     {{"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "../outside.xml") +
                           Rel("rId2", kOfficeDocument, "word/../../outside.xml") +
                           Rel("rId3", kOfficeDocument, "%2E%2E/outside.xml"))}},
     ""},
    {"linked_part",
     {{"_rels/.rels", Main("word/document2.xml")}, {"word/styles.xml", kStyles}},
     "",
     {{"word/document2.xml", "../../outside.xml"}}},
    {"linked_folder", {{"_rels/.rels", Main("word/document.xml")}}, "", {{"word", "../elsewhere"}}},
    {"external_target",
     {{"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "word/document2.xml", " TargetMode=\"External\""))},
      {"word/document2.xml", kDocument},
      {"word/document.xml", kDocument}},
     "word/document.xml"},
    // A target the salvage does not hold, holds empty, or holds as another package's main part
    // gives way to the next rule; a part whose start is damaged does not.
    {"lost_target",
     {{"_rels/.rels", Main("word/document2.xml")},
      {"[Content_Types].xml", Types(Override("/word/document3.xml"))},
      {"word/document3.xml", kDocument}},
     "word/document3.xml"},
    {"empty_target",
     {{"_rels/.rels", Main("word/document2.xml")},
      {"word/document2.xml", ""},
      {"word/document.xml", kDocument}},
     "word/document.xml"},
    {"another_package_main_part",
     {{"_rels/.rels", Main("xl/workbook.xml")},
      {"xl/workbook.xml", kWorkbook},
      {"word/document.xml", kDocument}},
     "word/document.xml"},
    {"package_part_target",
     {{"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "_rels/.rels") +
                           Rel("rId2", kOfficeDocument, "[Content_Types].xml"))},
      {"[Content_Types].xml", Types("")},
      {"word/document.xml", kDocument}},
     "word/document.xml"},
    {"damaged_start",
     {{"_rels/.rels", Main("word/document2.xml")}, {"word/document2.xml", "\x01\x9c junk <w:body><w:p>"}},
     "word/document2.xml"},
    // Relationships or content types that are not well-formed are passed over whole, even for what
    // they held before the damage.
    {"damaged_relationships",
     {{"_rels/.rels", CutAt(Main("word/document2.xml"), "</Relationships>")},
      {"[Content_Types].xml", Types(Override("/word/document3.xml"))},
      {"word/document2.xml", kDocument},
      {"word/document3.xml", kDocument}},
     "word/document3.xml"},
    {"damaged_content_types",
     {{"[Content_Types].xml", CutAt(Types(Override("/word/document2.xml")), "</Types>")},
      {"word/document2.xml", kDocument},
      {"word/document.xml", kDocument}},
     "word/document.xml"},
    {"template_content_type",
     {{"[Content_Types].xml",
       Types(Override("/word/document2.xml",
                      "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"))},
      {"word/document2.xml", kDocument}},
     "word/document2.xml"},
    {"macro_document_content_type",
     {{"[Content_Types].xml",
       Types(Override("/word/document2.xml", "application/vnd.ms-word.document.macroEnabled.main+xml"))},
      {"word/document2.xml", kDocument}},
     "word/document2.xml"},
    {"macro_template_content_type",
     {{"[Content_Types].xml",
       Types(Override("/word/document2.xml",
                      "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"))},
      {"word/document2.xml", kDocument}},
     "word/document2.xml"},
    {"other_content_type",
     {{"[Content_Types].xml",
       Types(Override("/word/document2.xml", "application/vnd.openxmlformats-officedocument.theme+xml"))},
      {"word/document2.xml", kDocument},
      {"word/document.xml", kDocument}},
     "word/document.xml"},
    // Without names: the part whose root is a document, under word/ first; never a glossary.
    {"root_element",
     {{"word/glossary/document.xml", kGlossary},
      {"word/document2.xml", kDocument},
      {"word/styles.xml", kStyles}},
     "word/document2.xml"},
    {"strict_root_element", {{"word/x.xml", kStrictDocument}}, "word/x.xml"},
    {"root_element_under_word_first",
     {{"a/main.xml", kDocument}, {"word/zz.xml", kOtherDocument}},
     "word/zz.xml"},
    {"root_element_elsewhere", {{"a/main.xml", kDocument}, {"word/styles.xml", kStyles}}, "a/main.xml"},
    {"glossary_only", {{"word/glossary/document.xml", kGlossary}}, ""},
    {"root_past_the_window",
     {{"word/document2.xml", "<?xml version=\"1.0\"?><!--" + std::string(9000, ' ') + "-->" + kDocument}},
     ""},
};

// One instance per FindCase. Each instance builds its package in a fresh TestFolder, so no case
// sees another's files.
class MainPartFinder : public ::testing::TestWithParam<FindCase> {};

TEST_P(MainPartFinder, NamesThePart) {
    const FindCase &c = GetParam();
    PackageFolder package(c.files, c.links);
    // The result is the part's name relative to the package folder, in the case it has on disk, as
    // names_in_any_case shows with Word/DOCUMENT2.xml.
    EXPECT_EQ(package_parts::FindMainPart(package.Path()), c.expect);
    EXPECT_TRUE(package.OutsideUntouched());
}

// The case name becomes the test name, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Package, MainPartFinder, ::testing::ValuesIn(kFindCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The Word Online package's parts, its main part at main with its relationships at mainRels.
const std::string kPackageRels = Rels(
    Rel("rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
        "docProps/app.xml") +
    Rel("rId1", kOfficeDocument, "/word/document2.xml"));
// Covers relative, parent-relative, absolute, percent-encoded, external and fragment targets.
// main_part_elsewhere shows that only the relative ones are rewritten when the main part changes
// folder.
const std::string kDocumentRels =
    Rels(Rel("rId1", kStyleType, "styles.xml") +
         Rel("rId2", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
             "media/image%201.png") +
         Rel("rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml",
             "../customXml/item1.xml") +
         Rel("rId4", kStyleType, "/word/abs.xml") +
         Rel("rId5", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
             "http://x/", " TargetMode=\"External\"") +
         Rel("rId6", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
             "#bookmark"));
// Overrides both the main part at /word/document2.xml and the styles part, so a move can be
// checked to rename only the main part's entry.
const std::string kContentTypes =
    Types(Override("/word/document2.xml") + Override("/word/styles.xml", "application/"
                                                                         "vnd.openxmlformats-officedocument."
                                                                         "wordprocessingml.styles+xml"));

// Replaces only the first match and returns text unchanged when `from` is absent. The
// stale-document case relies on this to insert one override before the styles entry.
std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}
// The package relationships and content types as they name word/document.xml.
const std::string kPackageRelsThere = Replaced(kPackageRels, "/word/document2.xml", "word/document.xml");
// PartName keeps its leading slash, while the package relationship above becomes the relative
// target word/document.xml. The expected bytes differ in exactly that.
const std::string kContentTypesThere = Replaced(kContentTypes, "/word/document2.xml", "/word/document.xml");

struct PlaceCase {
    const char *name;
    Files files;
    MainPartPlace expect;
    // Each listed file must hold exactly these bytes after PlaceMainPart.
    Files after;      // files and their bytes afterwards
    // Checked by name only, with lstat, so a link left behind at the name still counts as present.
    Files gone = {};  // names that are no longer there (the second of each pair is unused)
    Files links = {}; // symbolic links made in the package: name, target
};
void PrintTo(const PlaceCase &c, std::ostream *os) {
    *os << c.name;
}

// word_online traces a whole move. document2.xml and its .rels go to word/document.xml and
// word/_rels/document.xml.rels, with kDocumentRels unchanged because the folder is the same. The
// target "/word/document2.xml" becomes "word/document.xml", the override is renamed, and rId3
// stays. Failed cases leave every file as it was.
const PlaceCase kPlaceCases[] = {
    {"word_online",
     {{"_rels/.rels", kPackageRels},
      {"[Content_Types].xml", kContentTypes},
      {"word/document2.xml", kDocument},
      {"word/_rels/document2.xml.rels", kDocumentRels}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument},
      {"word/_rels/document.xml.rels", kDocumentRels},
      {"_rels/.rels", kPackageRelsThere},
      {"[Content_Types].xml", kContentTypesThere}},
     {{"word/document2.xml", ""}, {"word/_rels/document2.xml.rels", ""}}},
    // What stood at word/document.xml, its relationships and its override are not the main part's.
    {"stale_document_gives_way",
     {{"_rels/.rels", kPackageRels},
      {"[Content_Types].xml",
       Replaced(kContentTypes, "<Override PartName=\"/word/styles.xml\"",
                "<Override PartName=\"/Word/Document.xml\" ContentType=\"" + kMainType + "\"></Override>" +
                    "<Override PartName=\"/word/styles.xml\"")},
      {"word/document2.xml", kDocument},
      {"word/document.xml", kOtherDocument},
      {"word/_rels/document.xml.rels", Rels("")}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument},
      {"_rels/.rels", kPackageRelsThere},
      {"[Content_Types].xml", kContentTypesThere}},
     {{"word/_rels/document.xml.rels", ""}}},
    // From another folder, relative targets become absolute names of the same parts.
    {"main_part_elsewhere",
     {{"_rels/.rels", Main("doc/main.xml")},
      {"[Content_Types].xml", Types(Override("/doc/main.xml"))},
      {"doc/main.xml", kDocument},
      {"doc/_rels/main.xml.rels", kDocumentRels}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument},
      {"word/_rels/document.xml.rels",
       Replaced(Replaced(Replaced(kDocumentRels, "\"styles.xml\"", "\"/doc/styles.xml\""),
                         "\"media/image%201.png\"", "\"/doc/media/image%201.png\""),
                "\"../customXml/item1.xml\"", "\"/customXml/item1.xml\"")},
      {"_rels/.rels", Main("word/document.xml")},
      {"[Content_Types].xml", Types(Override("/word/document.xml"))}},
     {{"doc/main.xml", ""}, {"doc/_rels/main.xml.rels", ""}}},
    {"main_part_at_the_root",
     {{"_rels/.rels", Main("document.xml")},
      {"document.xml", kDocument},
      {"_rels/document.xml.rels", Rels(Rel("rId1", kStyleType, "styles.xml"))}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument},
      {"word/_rels/document.xml.rels", Rels(Rel("rId1", kStyleType, "/styles.xml"))},
      {"_rels/.rels", Main("word/document.xml")}},
     {{"document.xml", ""}, {"_rels/document.xml.rels", ""}}},
    // A target that names nothing the salvage holds is the main part's; another package's main part
    // keeps its relationship.
    {"lost_target_renamed",
     {{"_rels/.rels", Main("word/document9.xml")},
      {"[Content_Types].xml", kContentTypes},
      {"word/document2.xml", kDocument}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument},
      {"_rels/.rels", Main("word/document.xml")},
      {"[Content_Types].xml", kContentTypesThere}}},
    {"another_package_relationships_stay",
     {{"_rels/.rels", Main("xl/workbook.xml")},
      {"xl/workbook.xml", kWorkbook},
      {"word/document2.xml", kDocument}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument}, {"_rels/.rels", Main("xl/workbook.xml")}}},
    {"damaged_package_parts_stay",
     {{"_rels/.rels", CutAt(kPackageRels, "</Relationships>")},
      {"[Content_Types].xml", CutAt(kContentTypes, "</Types>")},
      {"word/document2.xml", kDocument}},
     MainPartPlace::Moved,
     {{"word/document.xml", kDocument},
      {"_rels/.rels", CutAt(kPackageRels, "</Relationships>")},
      {"[Content_Types].xml", CutAt(kContentTypes, "</Types>")}}},
    {"already_there",
     {{"_rels/.rels", Main("word/document.xml")}, {"word/document.xml", kDocument}},
     MainPartPlace::Standard,
     {{"word/document.xml", kDocument}, {"_rels/.rels", Main("word/document.xml")}}},
    {"no_main_part", {{"word/styles.xml", kStyles}}, MainPartPlace::None, {{"word/styles.xml", kStyles}}},
    {"file_in_the_word_folder_place",
     {{"_rels/.rels", Main("doc/main.xml")}, {"doc/main.xml", kDocument}, {"word", "a file"}},
     MainPartPlace::Failed,
     {{"doc/main.xml", kDocument}, {"word", "a file"}, {"_rels/.rels", Main("doc/main.xml")}}},
    {"linked_word_folder",
     {{"_rels/.rels", Main("doc/main.xml")}, {"doc/main.xml", kDocument}},
     MainPartPlace::Failed,
     {{"doc/main.xml", kDocument}},
     {},
     {{"word", "../elsewhere"}}},
};

class MainPartPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(MainPartPlacement, LeavesThePackageNamingIt) {
    const PlaceCase &c = GetParam();
    PackageFolder package(c.files, c.links);
    // One call both finds the main part and moves it; the returned MainPartPlace tells a move, a
    // part already in place, no part, or a failure apart.
    EXPECT_EQ(package_parts::PlaceMainPart(package.Path()), c.expect);
    for (const auto &[name, data] : c.after) {
        EXPECT_EQ(GetFile(package.Path() + name), data) << name;
    }
    for (const auto &[name, unused] : c.gone) {
        // Zero-initialized only because lstat needs somewhere to write; the test reads none of its
        // fields.
        struct stat st {};
        // Unlike stat, lstat does not follow links, so a dangling link at a removed name would
        // make it return zero and fail the check.
        EXPECT_NE(::lstat((package.Path() + name).c_str(), &st), 0) << name;
    }
    // Covers linked_word_folder in particular: a move through the word link would have written
    // into elsewhere/.
    EXPECT_TRUE(package.OutsideUntouched());
}

INSTANTIATE_TEST_SUITE_P(Package, MainPartPlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
