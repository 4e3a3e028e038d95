#pragma once

#include "platform/file.h"
#include "platform/folder.h"
#include "test_folder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Small helpers shared by the package tests.

// Writes data at folder + relative, creating the folders on the way.
inline bool PutFile(const std::string &folder, const std::string &relative, const std::string &data) {
    std::string path = folder;
    ::mkdir(path.c_str(), 0777);
    std::size_t begin = 0;
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', begin)) {
        path = platform::WithTrailingSlash(path) + relative.substr(begin, slash - begin);
        ::mkdir(path.c_str(), 0777);
        begin = slash + 1;
    }
    return platform::WriteWholeFile(platform::WithTrailingSlash(path) + relative.substr(begin), data.data(),
                                    data.size());
}

inline std::string GetFile(const std::string &path) {
    std::string data;
    return platform::ReadWholeFile(path, data) ? data : std::string("<unreadable>");
}

inline std::uint16_t Le16(const std::string &bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t Le32(const std::string &bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Le16(bytes, at)) | static_cast<std::uint32_t>(Le16(bytes, at + 2))
                                                             << 16;
}

// Points TMPDIR at another folder for the life of the object.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string &value) {
        const char *old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        m_old = m_had ? old : "";
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_had) {
            ::setenv("TMPDIR", m_old.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ScopedTmpDir(const ScopedTmpDir &) = delete;
    ScopedTmpDir &operator=(const ScopedTmpDir &) = delete;

private:
    bool m_had;
    std::string m_old;
};

// The readable template sources the built-in package is zipped from.
inline std::string TemplateSourceDir() {
    return std::string(DOTM_SOURCE_DIR) + "/res/template/";
}

// The eleven parts of the template package, in package order.
inline constexpr const char *kTemplateParts[] = {
    "[Content_Types].xml", "_rels/.rels",           "word/_rels/document.xml.rels",
    "word/document.xml",   "word/theme/theme1.xml", "word/settings.xml",
    "word/fontTable.xml",  "word/webSettings.xml",  "docProps/app.xml",
    "docProps/core.xml",   "word/styles.xml",
};
