// Damaged package relationships, content types and main part relationships in, the main part put at
// word/document.xml: nothing outside the package folder is read as a part or touched, a part moved
// is where the runs read it, and an edited part that was well-formed stays well-formed. The input
// is split at its first two 0x01 bytes: _rels/.rels, [Content_Types].xml and the relationships of
// the main part, whose place the first byte chooses (word/document2.xml, doc/main.xml or
// document.xml).
#include "document/main_part.h"
#include "document/package_parts.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "test_folder.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDocument =
    "<w:document "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/></w:document>";
constexpr std::array<std::pair<const char *, const char *>, 3> kMainParts = {{
    {"word/document2.xml", "word/_rels/document2.xml.rels"},
    {"doc/main.xml", "doc/_rels/main.xml.rels"},
    {"document.xml", "_rels/document.xml.rels"},
}};

bool Put(const std::string &folder, const std::string &name, std::string_view data) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        platform::MakeFolder(folder + name.substr(0, slash), 0700);
    }
    return platform::WriteWholeFile(folder + name, data.data(), data.size());
}

// The next piece of input up to a 0x01 byte (or its end).
std::string_view Piece(std::string_view &input) {
    const std::size_t end = input.find('\x01');
    const std::string_view piece = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const TestFolder base;
    static const bool outside = Put(base.Path(), "outside.xml", kDocument);
    const std::string folder = base.Path() + "package/";
    platform::RemoveTree(folder);
    if (!outside || !platform::MakeFolder(folder, 0700)) {
        return 0;
    }
    const auto &[main, mainRels] = kMainParts[data[0] % kMainParts.size()];
    std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string_view rels = Piece(input);
    const std::string_view types = Piece(input);
    if (!Put(folder, "_rels/.rels", rels) || !Put(folder, "[Content_Types].xml", types) ||
        !Put(folder, mainRels, input) || !Put(folder, main, kDocument)) {
        return 0;
    }
    const bool relsSound = package_parts::IsWellFormedXmlText(rels);
    const bool typesSound = package_parts::IsWellFormedXmlText(types);
    const bool mainRelsSound = package_parts::IsWellFormedXmlText(input);

    const package_parts::MainPartPlace place = package_parts::PlaceMainPart(folder);
    std::string kept;
    if (!platform::ReadWholeFile(base.Path() + "outside.xml", kept) || kept != kDocument) {
        std::abort();
    }
    if (place != package_parts::MainPartPlace::Moved) {
        return 0;
    }
    if (!platform::ReadWholeFile(folder + "word/document.xml", kept) ||
        (relsSound && !package_parts::IsWellFormedXml(folder + "_rels/.rels")) ||
        (typesSound && !package_parts::IsWellFormedXml(folder + "[Content_Types].xml")) ||
        (mainRelsSound && !package_parts::IsWellFormedXml(folder + "word/_rels/document.xml.rels"))) {
        std::abort();
    }
    return 0;
}
