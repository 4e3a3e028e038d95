#pragma once

// Packages to save and readers of what a save wrote; shared by the core and the page tests.
#include "document/document_reader.h"
#include "platform/file.h"
#include "platform/folder.h"

#include <minizip/unzip.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace save_fixture {

inline constexpr const char *kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
inline constexpr const char *kDocumentTail =
    "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr></w:body></w:document>";

// Writes data at folder + relative (folder ends with "/"), making the folders on the way.
inline bool Put(const std::string &folder, const std::string &relative, const std::string &data) {
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        ::mkdir((folder + relative.substr(0, slash)).c_str(), 0700);
    }
    return platform::WriteWholeFile(folder + relative, data.data(), data.size());
}

inline std::string Get(const std::string &path) {
    std::string data;
    return platform::ReadWholeFile(path, data) ? data : std::string("<unreadable>");
}

// A package at folder + name made by the zipper: word/document.xml with document's bytes (left out
// when document is null), the image word/media/image1.png with image's bytes (left out when empty)
// and docProps/app.xml.
inline std::string MakePackageOf(const std::string &folder, const std::string &name,
                                 const std::string *document, const std::string &image = "png bytes") {
    const std::string parts = folder + name + ".parts/";
    ::mkdir(parts.c_str(), 0700);
    if (document != nullptr) {
        Put(parts, "word/document.xml", *document);
    }
    if (!image.empty()) {
        Put(parts, "word/media/image1.png", image);
    }
    Put(parts, "docProps/app.xml", "<Properties/>");
    platform::RunFlag running{1};
    DocumentReader zipper(running);
    zipper.ZipFolderToFile(folder + name, parts);
    platform::RemoveTree(parts);
    return folder + name;
}

// The same with a document of one paragraph with text (no document when text is empty).
inline std::string MakePackage(const std::string &folder, const std::string &name, const std::string &text,
                               const std::string &image = "png bytes") {
    const std::string document = std::string(kDocumentHead) + "<w:p w:rsidR=\"00A1\"><w:r><w:t>" + text +
                                 "</w:t></w:r></w:p>" + kDocumentTail;
    return MakePackageOf(folder, name, text.empty() ? nullptr : &document, image);
}

// One entry of a ZIP package read through its central directory; false when the package or the
// entry cannot be read or its CRC does not match.
inline bool ReadZipEntry(const std::string &package, const char *name, std::string &out) {
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(package.c_str()), unzClose);
    if (!zip || unzLocateFile(zip.get(), name, 1) != UNZ_OK || unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        return false;
    }
    out.clear();
    char buffer[1 << 16];
    int got = 0;
    while ((got = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return unzCloseCurrentFile(zip.get()) == UNZ_OK && got == 0;
}

} // namespace save_fixture
