// The main document part found by what the package says of it and put where the readers look. The
// package's relationships and content types are read with expat, whole; the edits to them replace
// attribute values and remove elements, byte for byte, and leave every other byte as it was.
#include "document/main_part.h"

#include "document/content_editor.h"
#include "document/document_reader.h"
#include "document/package_parts.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

constexpr const char *kWordFolder = "word";
constexpr const char *kRelsFolder = "_rels";
constexpr const char *kMainBaseName = "document.xml";
constexpr const char *kMainRelsName = "document.xml.rels";
constexpr const char *kPackageRels = "_rels/.rels";
constexpr const char *kContentTypes = "[Content_Types].xml";

constexpr std::array<std::string_view, 2> kOfficeDocumentTypes = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
};
constexpr std::array<std::string_view, 4> kMainContentTypes = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};
// Root elements as expat names them with namespace processing ("uri local").
constexpr std::array<std::string_view, 2> kDocumentRoots = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main document",
    "http://purl.oclc.org/ooxml/wordprocessingml/main document",
};
// Word writes the root start tag of a document, with all its namespace declarations, in under
// 3 KiB; what has no root start tag this far in is not taken for one.
constexpr std::size_t kRootWindow = 8 << 10;

constexpr char kNamespaceSeparator = ' ';

package_parts::Parser MakeParser() {
    return package_parts::Parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
}

std::string_view LocalName(std::string_view name) {
    const std::size_t space = name.rfind(kNamespaceSeparator);
    return space == std::string_view::npos ? name : name.substr(space + 1);
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && platform::EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// An element of a package part as read: its attributes (references expanded), its start tag's
// bytes, and where it lies in the part: the start tag from begin, the whole element [begin, end).
struct Element {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string tag;
    std::int64_t begin = 0;
    std::int64_t end = 0;

    const std::string *Attribute(std::string_view name) const {
        for (const auto &[attribute, value] : attributes) {
            if (attribute == name) {
                return &value;
            }
        }
        return nullptr;
    }
};

// Which elements a reader keeps: a part of any size costs only the elements its caller wants.
using Keep = std::function<bool(const Element &)>;

// The elements of the local name in the XML part at path that keep takes (every one when it is
// empty), in order, none inside another; false when the part is not well-formed.
bool ReadElements(const std::string &path, std::string_view local, std::vector<Element> &out,
                  const Keep &keep = {}) {
    package_parts::Parser parser = MakeParser();
    if (!parser) {
        return false;
    }
    struct Reading {
        XML_Parser parser;
        std::string_view local;
        std::vector<Element> &out;
        const Keep &keep;
        int depth;
        int openDepth; // of the element being read, or -1
        bool failed;
    } reading{parser.get(), local, out, keep, 0, -1, false};
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(
        parser.get(),
        [](void *data, const XML_Char *name, const XML_Char **atts) {
            auto *r = static_cast<Reading *>(data);
            ++r->depth;
            if (r->openDepth >= 0 || LocalName(name) != r->local) {
                return;
            }
            int offset = 0;
            int size = 0;
            const char *context = XML_GetInputContext(r->parser, &offset, &size);
            const int count = XML_GetCurrentByteCount(r->parser);
            if (context == nullptr || offset < 0 || count < 0 || offset + count > size) {
                r->failed = true;
                XML_StopParser(r->parser, XML_FALSE);
                return;
            }
            Element element;
            element.tag.assign(context + offset, static_cast<std::size_t>(count));
            element.begin = XML_GetCurrentByteIndex(r->parser);
            for (int i = 0; atts[i] != nullptr; i += 2) {
                element.attributes.emplace_back(atts[i], atts[i + 1]);
            }
            if (!r->keep || r->keep(element)) {
                r->out.push_back(std::move(element));
                r->openDepth = r->depth;
            }
        },
        [](void *data, const XML_Char *) {
            auto *r = static_cast<Reading *>(data);
            if (r->openDepth == r->depth) {
                r->openDepth = -1;
                r->out.back().end = XML_GetCurrentByteIndex(r->parser) + XML_GetCurrentByteCount(r->parser);
            }
            --r->depth;
        });
    return package_parts::ParseXmlFile(parser.get(), path) && !reading.failed;
}

// What Held asks of the last component of a name.
enum class Kind {
    Part,   // a non-empty regular file
    Folder, // a real folder
    Any,    // anything, a link included (never followed)
};

// The name on disk of name (relative to folder, found in any ASCII case) when it lies below folder
// through real folders only and its last component is of the kind; "" otherwise.
std::string Held(const std::string &folder, const std::string &name, Kind kind = Kind::Part) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        return {};
    }
    for (const std::string &segment : platform::PathSegments(name)) {
        if (segment == "." || segment == "..") {
            return {};
        }
    }
    const std::string path = DocumentReader::FindPathNoCase(folder, name);
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
        return {};
    }
    const std::string relative = path.substr(folder.size());
    struct stat st {};
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        if (::lstat((folder + relative.substr(0, slash)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return {};
        }
    }
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    switch (kind) {
    case Kind::Part:
        return S_ISREG(st.st_mode) && st.st_size > 0 ? relative : std::string();
    case Kind::Folder:
        return S_ISDIR(st.st_mode) ? relative : std::string();
    case Kind::Any:
        break;
    }
    return relative;
}

// What the first kRootWindow bytes of a part tell of its root element.
enum class Root {
    Document, // a WordprocessingML document
    Other,    // another element (a glossary document, a workbook of an embedded package taken apart)
    Unknown,  // none: not XML, damaged, or a start tag longer than the window
};

Root RootOf(const std::string &path) {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        return Root::Unknown;
    }
    std::vector<char> head(kRootWindow);
    const std::int64_t got = file.Read(head.data(), head.size());
    package_parts::Parser parser = MakeParser();
    if (got <= 0 || !parser) {
        return Root::Unknown;
    }
    struct Reading {
        XML_Parser parser;
        std::string name;
        bool seen;
    } root{parser.get(), {}, false};
    XML_SetUserData(parser.get(), &root);
    XML_SetStartElementHandler(parser.get(), [](void *data, const XML_Char *name, const XML_Char **) {
        auto *r = static_cast<Reading *>(data);
        r->name = name;
        r->seen = true;
        XML_StopParser(r->parser, XML_FALSE);
    });
    XML_Parse(parser.get(), head.data(), static_cast<int>(got), XML_FALSE);
    if (!root.seen) {
        return Root::Unknown;
    }
    return std::find(kDocumentRoots.begin(), kDocumentRoots.end(), root.name) != kDocumentRoots.end()
               ? Root::Document
               : Root::Other;
}

// A part the package names (a resolved target, a part name without its "/"), as written or
// percent-decoded, when the salvage holds it and it may be the main part; "" otherwise.
std::string HeldCandidate(const std::string &folder, const std::string &name) {
    if (name.empty() || platform::EqualsNoCase(name, kContentTypes) || EndsWithNoCase(name, ".rels")) {
        return {};
    }
    std::string held = Held(folder, name);
    const std::string decoded = package_parts::PercentDecoded(name);
    if (held.empty() && decoded != name && !EndsWithNoCase(decoded, ".rels") &&
        !platform::EqualsNoCase(decoded, kContentTypes)) {
        held = Held(folder, decoded);
    }
    // The package's own relationships and content types may have given way to those of a package
    // stored inside it and taken apart; a part whose start is damaged is still taken.
    return held.empty() || RootOf(folder + held) == Root::Other ? std::string() : held;
}

bool IsOfficeDocument(const Element &rel) {
    const std::string *type = rel.Attribute("Type");
    const std::string *mode = rel.Attribute("TargetMode");
    return type != nullptr && rel.Attribute("Target") != nullptr &&
           (mode == nullptr || *mode != "External") &&
           std::find(kOfficeDocumentTypes.begin(), kOfficeDocumentTypes.end(), *type) !=
               kOfficeDocumentTypes.end();
}

bool IsMainOverride(const Element &override) {
    const std::string *type = override.Attribute("ContentType");
    return type != nullptr &&
           std::any_of(kMainContentTypes.begin(), kMainContentTypes.end(),
                       [&](std::string_view main) { return platform::EqualsNoCase(*type, main); });
}

// A content types part name ("/word/document.xml") as a name relative to the package.
std::string PartNameOf(const Element &override) {
    const std::string *part = override.Attribute("PartName");
    if (part == nullptr) {
        return {};
    }
    const std::size_t first = part->find_first_not_of('/');
    return first == std::string::npos ? std::string() : part->substr(first);
}

// The package's relationships, or its content types, read when the salvage holds them whole and
// well-formed; path is set to where they lie.
bool ReadPackagePart(const std::string &folder, const char *name, std::string_view local, std::string &path,
                     std::vector<Element> &elements, const Keep &keep) {
    const std::string held = Held(folder, name);
    path = folder + held;
    return !held.empty() && ReadElements(path, local, elements, keep);
}

// The salvaged .xml part whose root element is a WordprocessingML document: under word/ first,
// then in name order.
std::string FindDocumentRoot(const std::string &folder) {
    std::vector<std::string> names;
    const RebuildParts none;
    package_parts::VisitFiles(folder, none, [&](const std::string &name) {
        if (EndsWithNoCase(name, ".xml") && !platform::EqualsNoCase(name, kContentTypes)) {
            names.push_back(name);
        }
    });
    const auto underWord = [](const std::string &name) {
        return name.size() > 5 && platform::EqualsNoCase(std::string_view(name).substr(0, 5), "word/");
    };
    std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
        if (underWord(a) != underWord(b)) {
            return underWord(a);
        }
        return platform::CompareNoCase(a, b) < 0;
    });
    for (const std::string &name : names) {
        struct stat st {};
        if (::lstat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            RootOf(folder + name) == Root::Document) {
            return name;
        }
    }
    return {};
}

// Adds the edit that gives the attribute of element the value (escaped); nothing when the start tag
// does not hold it.
void SetAttribute(const Element &element, std::string_view attribute, std::string_view value,
                  std::vector<package_parts::ByteEdit> &edits) {
    std::size_t begin = 0, valueBegin = 0, valueEnd = 0, end = 0;
    if (package_parts::FindAttribute(element.tag, attribute, begin, valueBegin, valueEnd, end)) {
        edits.push_back({element.begin + static_cast<std::int64_t>(valueBegin),
                         element.begin + static_cast<std::int64_t>(valueEnd),
                         package_parts::AttributeText(value)});
    }
}

// A real folder named name (any ASCII case) in folder + parent, made when there is none: its name
// relative to folder, ending with "/"; "" when something else is in its place.
std::string FolderIn(const std::string &folder, const std::string &parent, const char *name) {
    std::string held = Held(folder, parent + name, Kind::Folder);
    if (held.empty() && platform::MakeFolder(folder + parent + name, 0700)) {
        held = parent + name;
    }
    return held.empty() ? held : held + "/";
}

// Removes what the runs would read as word/document.xml or its relationships (name below folder,
// any case): it is not the main part's.
void GiveWay(const std::string &folder, const std::string &name) {
    const std::string held = Held(folder, name, Kind::Any);
    if (!held.empty()) {
        platform::RemoveTree(folder + held);
    }
}

// The relationships at path were the part's in from (a folder name ending with "/") and now belong
// to a part in another folder: each relative internal target becomes the absolute name of what it
// named.
void RebaseTargets(const std::string &path, const std::string &from) {
    std::vector<Element> rels;
    if (!ReadElements(path, "Relationship", rels)) {
        return;
    }
    std::vector<package_parts::ByteEdit> edits;
    for (const Element &rel : rels) {
        const std::string *target = rel.Attribute("Target");
        const std::string *mode = rel.Attribute("TargetMode");
        if (target == nullptr || target->empty() || target->front() == '/' || target->front() == '#' ||
            (mode != nullptr && *mode == "External")) {
            continue;
        }
        const std::size_t hash = target->find('#');
        const std::string resolved = package_parts::ResolveTarget(from, *target);
        if (!resolved.empty()) {
            SetAttribute(rel, "Target",
                         "/" + resolved + (hash == std::string::npos ? std::string() : target->substr(hash)),
                         edits);
        }
    }
    package_parts::EditFile(path, edits);
}

// The package's relationships and content types name the main part, moved from main, as
// word/document.xml.
void NameMovedPart(const std::string &folder, const std::string &main) {
    std::string path;
    std::vector<Element> elements;
    std::vector<package_parts::ByteEdit> edits;
    if (ReadPackagePart(folder, kPackageRels, "Relationship", path, elements, IsOfficeDocument)) {
        for (const Element &rel : elements) {
            // What named the main part, or names nothing, names it now; what names a part still
            // there (another package's main part) is left as it is.
            const std::string name = package_parts::ResolveTarget("", *rel.Attribute("Target"));
            if (Held(folder, name).empty() && Held(folder, package_parts::PercentDecoded(name)).empty()) {
                SetAttribute(rel, "Target", package_parts::kMainDocumentPart, edits);
            }
        }
        package_parts::EditFile(path, edits);
    }
    elements.clear();
    edits.clear();
    // The main part's override names it there; one that named the part that gave way goes.
    const auto names = [](const Element &override, const std::string &part) {
        const std::string name = PartNameOf(override);
        return platform::EqualsNoCase(name, part) ||
               platform::EqualsNoCase(package_parts::PercentDecoded(name), part);
    };
    if (ReadPackagePart(folder, kContentTypes, "Override", path, elements, [&](const Element &override) {
            return names(override, main) || names(override, package_parts::kMainDocumentPart);
        })) {
        for (const Element &override : elements) {
            if (names(override, main)) {
                SetAttribute(override, "PartName", std::string("/") + package_parts::kMainDocumentPart,
                             edits);
            } else {
                edits.push_back({override.begin, override.end, {}});
            }
        }
        package_parts::EditFile(path, edits);
    }
}

} // namespace

namespace package_parts {

std::string FindMainPart(const std::string &folder) {
    std::string path;
    std::vector<Element> elements;
    if (ReadPackagePart(folder, kPackageRels, "Relationship", path, elements, IsOfficeDocument)) {
        for (const Element &rel : elements) {
            std::string main = HeldCandidate(folder, ResolveTarget("", *rel.Attribute("Target")));
            if (!main.empty()) {
                return main;
            }
        }
    }
    elements.clear();
    if (ReadPackagePart(folder, kContentTypes, "Override", path, elements, IsMainOverride)) {
        for (const Element &override : elements) {
            std::string main = HeldCandidate(folder, PartNameOf(override));
            if (!main.empty()) {
                return main;
            }
        }
    }
    std::string main = Held(folder, package_parts::kMainDocumentPart);
    return main.empty() ? FindDocumentRoot(folder) : main;
}

MainPartPlace PlaceMainPart(const std::string &folder) {
    const std::string main = FindMainPart(folder);
    if (main.empty()) {
        return MainPartPlace::None;
    }
    if (platform::EqualsNoCase(main, package_parts::kMainDocumentPart)) {
        return MainPartPlace::Standard;
    }
    const std::string from = package_parts::FolderOf(main);
    const std::string rels = Held(folder, package_parts::RelsNameOf(main));
    const std::string word = FolderIn(folder, "", kWordFolder);
    if (word.empty()) {
        return MainPartPlace::Failed;
    }
    GiveWay(folder, word + kMainBaseName);
    GiveWay(folder, word + kRelsFolder + "/" + kMainRelsName);
    if (std::rename((folder + main).c_str(), (folder + word + kMainBaseName).c_str()) != 0) {
        return MainPartPlace::Failed;
    }
    if (!rels.empty()) {
        const std::string relsFolder = FolderIn(folder, word, kRelsFolder);
        const std::string placed = folder + relsFolder + kMainRelsName;
        if (!relsFolder.empty() && std::rename((folder + rels).c_str(), placed.c_str()) == 0 &&
            !platform::EqualsNoCase(from, word)) {
            RebaseTargets(placed, from);
        }
    }
    NameMovedPart(folder, main);
    return MainPartPlace::Moved;
}

} // namespace package_parts
