#pragma once

// An Advanced save run without a page, and what a client asks of the package it writes: every XML
// part parses with namespaces, every internal relationship names a part, every part has a content
// type, and the package's main part is word/document.xml. Entries are read through minizip.
#include "app/file_save.h"
#include "document/content_editor.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <expat.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace package_check {

// A page that shows nothing and leaves the images where they are.
class QuietPage : public SaveFilePage {
public:
    void SetStatusText(const char *) override {}
    bool SaveImagesChecked() override { return false; }
    platform::ProgressTarget *ProgressWindow() override { return nullptr; }
};

// The Advanced per-file save of source, its package moved from staging (an empty folder ending
// with "/") to packagePath.
inline bool SaveAdvanced(const std::string &source, const std::string &staging,
                         const std::string &packagePath) {
    QuietPage page;
    const platform::RunFlag running{1};
    const bool saved = AdvancedSaveFile(page, source, staging, running) == 1;
    const std::string written = staging + source.substr(source.rfind('/') + 1);
    return std::rename(written.c_str(), packagePath.c_str()) == 0 && saved;
}

// Entries of a package, in the order of its central directory.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Every entry of the package at path; false when one cannot be read whole with its CRC.
inline bool ReadPackage(const std::string &path, Entries &entries) {
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(path.c_str()), unzClose);
    if (!zip) {
        return false;
    }
    entries.clear();
    std::vector<char> buffer(1 << 16);
    for (int r = unzGoToFirstFile(zip.get()); r == UNZ_OK; r = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            return false;
        }
        std::string data;
        int got = 0;
        while ((got = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()))) >
               0) {
            data.append(buffer.data(), static_cast<std::size_t>(got));
        }
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK || got < 0) {
            return false;
        }
        entries.emplace_back(name, std::move(data));
    }
    return true;
}

// The entry of that name in any ASCII case, or null.
inline const std::string *Find(const Entries &entries, std::string_view name) {
    for (const auto &[entry, data] : entries) {
        if (platform::EqualsNoCase(entry, name)) {
            return &data;
        }
    }
    return nullptr;
}

// Reads xml with namespaces ("uri local" names), calling start for each start tag; false when it
// does not parse.
inline bool Read(const std::string &xml, const std::function<void(std::string_view, const char **)> &start) {
    package_parts::Parser parser(XML_ParserCreateNS(nullptr, ' '));
    XML_SetUserData(parser.get(), const_cast<std::function<void(std::string_view, const char **)> *>(&start));
    XML_SetStartElementHandler(parser.get(), [](void *data, const XML_Char *name, const XML_Char **atts) {
        (*static_cast<std::function<void(std::string_view, const char **)> *>(data))(name, atts);
    });
    return XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
}

inline const char *Attribute(const char **atts, std::string_view name) {
    for (int i = 0; atts[i] != nullptr; i += 2) {
        if (name == atts[i]) {
            return atts[i + 1];
        }
    }
    return nullptr;
}

inline std::string_view Local(std::string_view name) {
    return name.substr(name.rfind(' ') + 1);
}

constexpr std::string_view kWordText = "http://schemas.openxmlformats.org/wordprocessingml/2006/main t";

// The texts of a document's w:t elements, one string each, in order; {"<does not parse>"} when it
// does not parse.
inline std::vector<std::string> Texts(const std::string &document) {
    struct State {
        std::vector<std::string> texts;
        bool inside = false;
    } state;
    package_parts::Parser parser(XML_ParserCreateNS(nullptr, ' '));
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(
        parser.get(),
        [](void *data, const XML_Char *name, const XML_Char **) {
            auto *s = static_cast<State *>(data);
            if (name == kWordText) {
                s->texts.emplace_back();
                s->inside = true;
            }
        },
        [](void *data, const XML_Char *) { static_cast<State *>(data)->inside = false; });
    XML_SetCharacterDataHandler(parser.get(), [](void *data, const XML_Char *chars, int length) {
        auto *s = static_cast<State *>(data);
        if (s->inside) {
            s->texts.back().append(chars, static_cast<std::size_t>(length));
        }
    });
    if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        return {"<does not parse>"};
    }
    return state.texts;
}

struct Relationship {
    std::string id, type, target;
    bool external = false;
};

inline std::vector<Relationship> Relationships(const std::string &rels, bool &parses) {
    std::vector<Relationship> out;
    parses = Read(rels, [&](std::string_view name, const char **atts) {
        if (Local(name) == "Relationship") {
            const char *id = Attribute(atts, "Id");
            const char *type = Attribute(atts, "Type");
            const char *target = Attribute(atts, "Target");
            const char *mode = Attribute(atts, "TargetMode");
            out.push_back({id ? id : "", type ? type : "", target ? target : "",
                           mode != nullptr && std::string_view(mode) == "External"});
        }
    });
    return out;
}

// The part a relationship target names from the relationship part rels ("a/_rels/b.xml.rels").
inline std::string Resolve(const std::string &rels, const std::string &target) {
    std::string base = rels.substr(0, rels.rfind('/') + 1);         // "a/_rels/"
    base = base.size() >= 6 ? base.substr(0, base.size() - 6) : ""; // "a/"
    std::vector<std::string> segments;
    const std::string joined = target.starts_with("/") ? target.substr(1) : base + target;
    std::size_t begin = 0;
    while (begin <= joined.size()) {
        const std::size_t end = std::min(joined.find('/', begin), joined.size());
        const std::string segment = joined.substr(begin, end - begin);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    std::string out;
    for (const std::string &segment : segments) {
        out += (out.empty() ? "" : "/") + segment;
    }
    return out;
}

// The relationship of the part's relationships (word/document.xml: word/_rels/document.xml.rels)
// whose type ends with typeEnd, or null.
inline const Relationship *RelationshipOfType(const std::vector<Relationship> &rels,
                                              std::string_view typeEnd) {
    for (const Relationship &rel : rels) {
        if (rel.type.ends_with(typeEnd)) {
            return &rel;
        }
    }
    return nullptr;
}

// What a client would refuse in the package, one line each.
inline std::vector<std::string> Problems(const Entries &entries) {
    std::vector<std::string> problems;
    std::map<std::string, std::string> overrides; // upper-cased part name -> content type
    std::map<std::string, std::string> defaults;  // upper-cased extension -> content type
    const std::string *types = Find(entries, "[Content_Types].xml");
    if (types == nullptr) {
        problems.push_back("no [Content_Types].xml");
    } else {
        Read(*types, [&](std::string_view name, const char **atts) {
            const char *type = Attribute(atts, "ContentType");
            if (Local(name) == "Default" && Attribute(atts, "Extension") != nullptr) {
                defaults[platform::AsciiUpper(Attribute(atts, "Extension"))] = type ? type : "";
            } else if (Local(name) == "Override" && Attribute(atts, "PartName") != nullptr) {
                overrides[platform::AsciiUpper(std::string(Attribute(atts, "PartName")).substr(1))] =
                    type ? type : "";
            }
        });
    }
    for (const auto &[name, data] : entries) {
        const std::size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos || name.find('/', dot) != std::string::npos
                                          ? std::string()
                                          : platform::AsciiUpper(name.substr(dot + 1));
        if ((extension == "XML" || extension == "RELS" || extension == "VML") &&
            !Read(data, [](std::string_view, const char **) {})) {
            problems.push_back("does not parse: " + name);
        }
        if (name != "[Content_Types].xml" && overrides.count(platform::AsciiUpper(name)) == 0 &&
            defaults.count(extension) == 0) {
            problems.push_back("no content type: " + name);
        }
        if (extension != "RELS") {
            continue;
        }
        bool parses = false;
        for (const Relationship &rel : Relationships(data, parses)) {
            if (!rel.external && Find(entries, Resolve(name, rel.target)) == nullptr) {
                problems.push_back(name + " names a missing part: " + rel.target);
            }
        }
    }
    bool parses = false;
    const std::string *root = Find(entries, "_rels/.rels");
    const std::vector<Relationship> rels =
        root == nullptr ? std::vector<Relationship>() : Relationships(*root, parses);
    const Relationship *main = RelationshipOfType(rels, "/officeDocument");
    if (main == nullptr ||
        !platform::EqualsNoCase(Resolve("_rels/.rels", main->target), "word/document.xml")) {
        problems.push_back("the package's main part is not word/document.xml");
    }
    return problems;
}

} // namespace package_check
