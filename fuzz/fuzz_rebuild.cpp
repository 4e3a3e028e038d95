// Damaged document bytes in, rebuilt document out: the pairs and tables the rebuild copies from
// the markers of any input. The first input byte's low bit stops the run before the thinning, so
// that unthinned marker lists reach the rebuild too.
#include "document/document_reader.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "test_folder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kTemplate =
    "<?xml version=\"1.0\"?>\r\n<w:document xmlns:w=\"urn:w\"><w:body><w:p/>"
    "</w:body></w:document>";
constexpr std::string_view kHead = "<?xml version=\"1.0\"?>\r\n<w:document xmlns:w=\"urn:w\">";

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
    const std::string doc(reinterpret_cast<const char *>(data + 1), size - 1);
    if (!platform::WriteWholeFile(source + "word/document.xml", doc.data(), doc.size()) ||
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
    if (!out.starts_with(std::string(kHead) + "<w:body>") || !out.ends_with("</w:body></w:document>") ||
        out.size() > kHead.size() + 30 + 2 * doc.size() + 7 * (doc.size() / 12 + 1)) {
        std::abort();
    }
    return 0;
}
