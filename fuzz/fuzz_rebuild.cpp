// Damaged document bytes in, rebuilt document out: the pairs and tables the rebuild copies from
// the markers of any input, in the template's root with the input root's declarations, and the
// references to relationships the package lacks taken out. A rebuild that reports success gives a
// document that parses with namespaces, and a body whose tables, rows and cells lie where they
// may. The first input byte's low bit stops the run before the thinning, so that unthinned marker
// lists reach the rebuild too; its next bit makes the input the document's relationships instead,
// for a fixed document whose references must leave it well-formed and every text in it.
#include "document/content_editor.h"
#include "document/document_reader.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "test_folder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

#define DOTM_FUZZ_DECLARATIONS                                                                               \
    "<?xml version=\"1.0\"?>\r\n<w:document "                                                                \
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "                              \
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "                       \
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
#define DOTM_FUZZ_HEAD DOTM_FUZZ_DECLARATIONS " mc:Ignorable=\"\">"
// The template's root start tag up to its own declarations: the ignorable prefixes and the input
// root's declarations may follow.
constexpr std::string_view kDeclarations = DOTM_FUZZ_DECLARATIONS;
constexpr std::string_view kHead = DOTM_FUZZ_HEAD;
constexpr std::string_view kTemplate = DOTM_FUZZ_HEAD "<w:body><w:p/></w:body></w:document>";
// A document whose paragraphs reference relationships by id, and relationships that name one part
// the package does not have.
constexpr std::string_view kReferencing =
    DOTM_FUZZ_HEAD "<w:body><w:p><w:r r:id=\"rId1\"><w:t>a</w:t></w:r><w:r r:id=\"rId2\"/></w:p>"
                   "<w:p><w:pPr><w:sectPr><w:headerReference r:id=\"rId3\"/></w:sectPr></w:pPr>"
                   "<w:hyperlink r:id=\"rId2\" w:history=\"1\"><w:r><w:t>b</w:t></w:r></w:hyperlink>"
                   "<w:commentRangeStart w:id=\"0\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
                   "</w:body></w:document>";
constexpr std::string_view kRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t\" Target=\"header1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"t\" Target=\"http://x.test/\" TargetMode=\"External\"/>"
    "</Relationships>";

// The source and template folders, in a folder removed at exit.
std::string MakeFolders() {
    static const TestFolder folder;
    for (const char *sub : {"src", "src/word", "tpl", "tpl/word"}) {
        platform::MakeFolder(folder.Path() + sub, 0700);
    }
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::string base = MakeFolders();
    const std::string source = base + "src/";
    const std::string templ = base + "tpl/";
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    const bool relationshipsMode = (data[0] & 2) != 0;
    const std::string doc = relationshipsMode ? std::string(kReferencing) : input;
    const std::string_view rels = relationshipsMode ? std::string_view(input) : kRelationships;
    // Each run starts from the same folders: the template's relationships folder as made, the
    // source's written anew.
    platform::RemoveTree(templ + "word/_rels");
    platform::MakeFolder(templ + "word/_rels", 0700);
    platform::MakeFolder(source + "word/_rels", 0700);
    if (!platform::WriteWholeFile(source + "word/document.xml", doc.data(), doc.size()) ||
        !platform::WriteWholeFile(source + "word/_rels/document.xml.rels", rels.data(), rels.size()) ||
        !platform::WriteWholeFile(templ + "word/document.xml", kTemplate.data(), kTemplate.size())) {
        return 0;
    }
    platform::RunFlag flag{1};
    DocumentReader reader(flag);
    if (reader.OpenDocument(source + "word/document.xml") != 1) {
        std::abort();
    }
    reader.ScanBodyMarkers();
    if ((data[0] & 1) != 0) {
        flag = 0;
    }
    reader.DropTableInnerMarkers();
    if (reader.RebuildDocumentXml(source, templ) != 1) {
        std::abort();
    }
    std::string rebuilt;
    if (!platform::ReadWholeFile(templ + "word/document.xml", rebuilt)) {
        std::abort();
    }
    const std::string_view out(rebuilt);
    if (!out.starts_with(kDeclarations) || out.find("<w:body>") == std::string_view::npos ||
        !out.ends_with("</w:body></w:document>") ||
        out.size() > kHead.size() + 30 + 4 * doc.size() + 7 * (doc.size() / 12 + 1)) {
        std::abort();
    }
    const bool parses = package_parts::IsWellFormedXml(templ + "word/document.xml");
    if (reader.LastRebuildStatus() == DocumentReader::RebuildStatus::Ok && !parses) {
        std::abort();
    }
    // Read again as content in its root's bindings, the body is whole too: cells in rows, rows in
    // tables, tables outside paragraphs, whatever a damaged table gave way to.
    if (parses && !out.ends_with("<w:body></w:body></w:document>")) {
        package_parts::StartTag root;
        const std::size_t body = out.find("<w:body>") + 8;
        const std::size_t close = out.rfind("</w:body>");
        package_parts::ContentEditor editor(package_parts::ReferenceRules{});
        std::vector<package_parts::ByteRange> removals;
        if (!package_parts::ReadRootStartTag(out, root) || close < body) {
            std::abort();
        }
        editor.SetContext(package_parts::Declarations(root));
        if (!editor.CheckContent({out.substr(body, close - body)}, removals)) {
            std::abort();
        }
    }
    if (relationshipsMode && (!parses || out.find("<w:t>a</w:t>") == std::string_view::npos ||
                              out.find("<w:t>b</w:t>") == std::string_view::npos)) {
        std::abort();
    }
    return 0;
}
