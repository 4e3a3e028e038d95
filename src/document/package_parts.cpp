// The rebuilt package's parts made consistent: what its relationships name is in it, with a content
// type, and nothing names what is not. Parts are read with expat, streamed, so that a part of any
// size costs a fixed buffer; the edits remove byte ranges and leave every other byte as it was.
#include "document/package_parts.h"

#include "document/content_editor.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using package_parts::ByteRange;
using package_parts::FolderOf;
using package_parts::Parser;
using package_parts::PercentDecoded;
using package_parts::RelsNameOf;
using package_parts::ResolveTarget;

constexpr char kNamespaceSeparator = ' ';
constexpr const char *kContentTypesName = "[Content_Types].xml";
constexpr const char *kRootRelsName = "_rels/.rels";

Parser MakeParser() {
    return Parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
}

// The local part of an expat name ("uri local" or "local").
std::string_view LocalName(std::string_view name) {
    const std::size_t space = name.rfind(kNamespaceSeparator);
    return space == std::string_view::npos ? name : name.substr(space + 1);
}

// The last segment of a relationship type ("styles" of ".../relationships/styles").
std::string_view LastSegment(std::string_view type) {
    const std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// The value of the unqualified attribute name, or null.
const char *Attribute(const XML_Char **atts, std::string_view name) {
    for (int i = 0; atts[i] != nullptr; i += 2) {
        if (name == atts[i]) {
            return atts[i + 1];
        }
    }
    return nullptr;
}

// A path next to path that nothing holds yet ("" when none of 100 is free).
std::string FreeNameBeside(const std::string &path, const char *suffix) {
    for (int n = 0; n < 100; ++n) {
        std::string candidate = path + suffix + std::to_string(n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            return candidate;
        }
    }
    return {};
}

// Copies count bytes (all that is left when negative) from in to out.
bool CopyBytes(platform::File &in, platform::File &out, std::int64_t count, char *buffer) {
    while (count != 0) {
        const std::size_t want =
            count < 0 ? package_parts::kXmlPiece
                      : static_cast<std::size_t>(std::min<std::int64_t>(count, package_parts::kXmlPiece));
        const std::int64_t got = in.Read(buffer, want);
        if (got < 0 || (got == 0 && count > 0)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!out.Write(buffer, static_cast<std::size_t>(got))) {
            return false;
        }
        if (count > 0) {
            count -= got;
        }
    }
    return true;
}

// Rewrites the file at path without the byte ranges (in order, apart). False when it could not; the
// file is left as it was then.
bool RemoveRanges(const std::string &path, const std::vector<ByteRange> &ranges) {
    std::vector<package_parts::ByteEdit> edits;
    edits.reserve(ranges.size());
    for (const ByteRange &range : ranges) {
        edits.push_back({range.begin, range.end, {}});
    }
    return package_parts::EditFile(path, edits);
}

// Replaces the file at path with data, through a new file renamed over it.
bool ReplaceFile(const std::string &path, const std::string &data) {
    const std::string newPath = FreeNameBeside(path, ".new");
    platform::File out;
    if (newPath.empty() || !out.Open(newPath, platform::File::Mode::Create)) {
        return false;
    }
    const bool ok =
        out.Write(data.data(), data.size()) && out.Close() && std::rename(newPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(newPath.c_str());
    }
    return ok;
}

// Puts text before the last endTag of the file at path.
bool InsertBeforeLast(const std::string &path, std::string_view endTag, const std::string &text) {
    std::string data;
    if (!platform::ReadWholeFile(path, data)) {
        return false;
    }
    const std::size_t at = data.rfind(endTag);
    return at != std::string::npos && ReplaceFile(path, data.insert(at, text));
}

// Removes from the XML file at path the elements of the local name whose place among the elements
// of that name (in document order) is marked in drop, each as the byte range from its start tag to
// its end tag; every other byte stays. The file is left as it was when it is not well-formed or
// could not be rewritten.
void DropMarked(const std::string &path, std::string_view local, const std::vector<bool> &drop) {
    Parser parser = MakeParser();
    if (!parser) {
        return;
    }
    struct Dropping {
        XML_Parser parser;
        std::string_view local;
        const std::vector<bool> &drop;
        std::size_t index; // of the next element of the name
        int depth;
        int dropDepth; // of the element being dropped, or -1
        std::int64_t dropStart;
        std::vector<ByteRange> ranges;
    } dropping{parser.get(), local, drop, 0, 0, -1, 0, {}};
    XML_SetUserData(parser.get(), &dropping);
    XML_SetElementHandler(
        parser.get(),
        [](void *data, const XML_Char *name, const XML_Char **) {
            auto *d = static_cast<Dropping *>(data);
            ++d->depth;
            if (d->dropDepth >= 0 || LocalName(name) != d->local) {
                return;
            }
            const std::size_t at = d->index++;
            if (at < d->drop.size() && d->drop[at]) {
                d->dropDepth = d->depth;
                d->dropStart = XML_GetCurrentByteIndex(d->parser);
            }
        },
        [](void *data, const XML_Char *) {
            auto *d = static_cast<Dropping *>(data);
            if (d->dropDepth == d->depth) {
                d->dropDepth = -1;
                d->ranges.push_back(
                    {d->dropStart, XML_GetCurrentByteIndex(d->parser) + XML_GetCurrentByteCount(d->parser)});
            }
            --d->depth;
        });
    if (package_parts::ParseXmlFile(parser.get(), path)) {
        RemoveRanges(path, dropping.ranges);
    }
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

// The Relationship elements of a relationship part, in order; false when it is not well-formed.
bool ReadRelationships(const std::string &path, std::vector<Relationship> &out) {
    Parser parser = MakeParser();
    if (!parser) {
        return false;
    }
    XML_SetUserData(parser.get(), &out);
    XML_SetStartElementHandler(parser.get(), [](void *data, const XML_Char *name, const XML_Char **atts) {
        if (LocalName(name) != "Relationship") {
            return;
        }
        Relationship rel;
        const char *id = Attribute(atts, "Id");
        const char *type = Attribute(atts, "Type");
        const char *target = Attribute(atts, "Target");
        const char *mode = Attribute(atts, "TargetMode");
        rel.id = id != nullptr ? id : "";
        rel.type = type != nullptr ? type : "";
        rel.target = target != nullptr ? target : "";
        rel.external = mode != nullptr && std::string_view(mode) == "External";
        static_cast<std::vector<Relationship> *>(data)->push_back(std::move(rel));
    });
    return package_parts::ParseXmlFile(parser.get(), path);
}

// The content types of the package: the default of each extension and the parts with an
// override, both ASCII upper-cased. The override part names are kept in order of the file.
struct ContentTypes {
    std::set<std::string> defaults;
    std::set<std::string> overrides;
    std::vector<std::string> overrideOrder; // as written, for the removal pass
};

// A part name as the content types write it: "/" and the name, each byte outside the unreserved
// characters percent-encoded, then escaped for an attribute value.
std::string PartNameAttribute(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// A part name of the content types ("/word/document.xml") as a key: no leading "/", decoded,
// upper-cased.
std::string PartKey(std::string_view partName) {
    while (!partName.empty() && partName.front() == '/') {
        partName.remove_prefix(1);
    }
    return platform::AsciiUpper(PercentDecoded(partName));
}

bool ReadContentTypes(const std::string &path, ContentTypes &out) {
    Parser parser = MakeParser();
    if (!parser) {
        return false;
    }
    XML_SetUserData(parser.get(), &out);
    XML_SetStartElementHandler(parser.get(), [](void *data, const XML_Char *name, const XML_Char **atts) {
        auto *types = static_cast<ContentTypes *>(data);
        const std::string_view local = LocalName(name);
        if (local == "Default") {
            if (const char *extension = Attribute(atts, "Extension")) {
                types->defaults.insert(platform::AsciiUpper(extension));
            }
        } else if (local == "Override") {
            const char *part = Attribute(atts, "PartName");
            std::string key = part != nullptr ? PartKey(part) : std::string();
            types->overrides.insert(key);
            types->overrideOrder.push_back(std::move(key));
        }
    });
    return package_parts::ParseXmlFile(parser.get(), path);
}

// The extension of a part name ("" when its last segment has no dot).
std::string_view ExtensionOf(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
               ? name.substr(dot + 1)
               : std::string_view();
}

bool HasContentType(const ContentTypes &types, const std::string &key) {
    if (types.overrides.count(key) != 0) {
        return true;
    }
    const std::string_view extension = ExtensionOf(key);
    return !extension.empty() && types.defaults.count(std::string(extension)) != 0;
}

// The content type a part of a relationship type has (by the type's last segment), for the types
// whose parts share their extension with others (XML and binary parts).
const char *ContentTypeOfRelationship(std::string_view type) {
    static constexpr std::pair<std::string_view, const char *> kTypes[] = {
        {"styles", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
        {"settings", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
        {"webSettings", "application/vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml"},
        {"fontTable", "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"},
        {"numbering", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
        {"header", "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"},
        {"footer", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"},
        {"footnotes", "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"},
        {"endnotes", "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"},
        {"comments", "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"},
        {"commentsExtended",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml"},
        {"commentsIds", "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsIds+xml"},
        {"commentsExtensible",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtensible+xml"},
        {"people", "application/vnd.openxmlformats-officedocument.wordprocessingml.people+xml"},
        {"glossaryDocument",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.glossary+xml"},
        {"stylesWithEffects", "application/vnd.ms-word.stylesWithEffects+xml"},
        {"theme", "application/vnd.openxmlformats-officedocument.theme+xml"},
        {"core-properties", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"extended-properties", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
        {"custom-properties", "application/vnd.openxmlformats-officedocument.custom-properties+xml"},
        {"customXmlProps", "application/vnd.openxmlformats-officedocument.customXmlProperties+xml"},
        {"vbaProject", "application/vnd.ms-office.vbaProject"},
        {"wordVbaData", "application/vnd.ms-word.vbaData+xml"},
        {"keyMapCustomizations", "application/vnd.ms-word.keyMapCustomizations+xml"},
        {"attachedToolbars", "application/vnd.ms-word.attachedToolbars"},
        {"chart", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"},
        {"chartUserShapes", "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml"},
        {"chartStyle", "application/vnd.ms-office.chartstyle+xml"},
        {"chartColorStyle", "application/vnd.ms-office.chartcolorstyle+xml"},
        {"diagramData", "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml"},
        {"diagramLayout", "application/vnd.openxmlformats-officedocument.drawingml.diagramLayout+xml"},
        {"diagramQuickStyle", "application/vnd.openxmlformats-officedocument.drawingml.diagramStyle+xml"},
        {"diagramColors", "application/vnd.openxmlformats-officedocument.drawingml.diagramColors+xml"},
        {"diagramDrawing", "application/vnd.ms-office.drawingml.diagramDrawing+xml"},
        {"oleObject", "application/vnd.openxmlformats-officedocument.oleObject"},
        {"control", "application/vnd.ms-office.activeX+xml"},
        {"activeXControlBinary", "application/vnd.ms-office.activeX"},
    };
    for (const auto &[segment, contentType] : kTypes) {
        if (segment == type) {
            return contentType;
        }
    }
    return nullptr;
}

// The content type of the picture and binary parts by their extension (any ASCII case).
const char *ContentTypeOfExtension(std::string_view extension) {
    static constexpr std::pair<std::string_view, const char *> kExtensions[] = {
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"jfif", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"dib", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"emf", "image/x-emf"},
        {"wmf", "image/x-wmf"},
        {"svg", "image/svg+xml"},
        {"wdp", "image/vnd.ms-photo"},
        {"ico", "image/x-icon"},
        {"bin", "application/vnd.openxmlformats-officedocument.oleObject"},
        {"odttf", "application/vnd.openxmlformats-officedocument.obfuscatedFont"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"docm", "application/vnd.ms-word.document.macroEnabled.12"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"xls", "application/vnd.ms-excel"},
        {"doc", "application/msword"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"vml", "application/vnd.openxmlformats-officedocument.vmlDrawing"},
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"xml", "application/xml"},
    };
    for (const auto &[known, contentType] : kExtensions) {
        if (platform::EqualsNoCase(known, extension)) {
            return contentType;
        }
    }
    return nullptr;
}

// The regular files below a folder (links never followed, aside copies left out), by their
// upper-cased relative names, each with its name as on disk.
using PartIndex = std::map<std::string, std::string>;

PartIndex IndexFolder(const std::string &root, const RebuildParts &report) {
    PartIndex index;
    package_parts::VisitFiles(root, report, [&](const std::string &name) {
        if (platform::IsRegularFile(root + name)) {
            index.emplace(platform::AsciiUpper(name), name);
        }
    });
    return index;
}

// The part a relationship part belongs to ("" for the package's own); false when the name is not
// a relationship part's.
bool SourceOfRels(const std::string &rels, std::string &part) {
    if (platform::EqualsNoCase(rels, kRootRelsName)) {
        part.clear();
        return true;
    }
    const std::size_t slash = rels.rfind('/');
    if (slash == std::string::npos || slash < 5) {
        return false;
    }
    const std::string folder = rels.substr(0, slash + 1);
    const std::string base = rels.substr(slash + 1);
    if (!platform::EqualsNoCase(std::string_view(folder).substr(folder.size() - 6), "_rels/") ||
        (folder.size() > 6 && folder[folder.size() - 7] != '/') || base.size() <= 5 ||
        !platform::EqualsNoCase(std::string_view(base).substr(base.size() - 5), ".rels")) {
        return false;
    }
    part = folder.substr(0, folder.size() - 6) + base.substr(0, base.size() - 5);
    return true;
}

// Finds a resolved target in an index: as written, then percent-decoded. The key, or "".
std::string FindTarget(const PartIndex &index, const std::string &name) {
    std::string key = platform::AsciiUpper(name);
    if (index.count(key) != 0) {
        return key;
    }
    key = platform::AsciiUpper(PercentDecoded(name));
    return index.count(key) != 0 ? key : std::string();
}

// Moves the salvaged file at from to the part name in templateFolder, making its folders.
bool CarryFile(const std::string &from, const std::string &templateFolder, const std::string &name) {
    std::size_t slash = name.find('/');
    while (slash != std::string::npos) {
        if (!platform::MakeFolder(templateFolder + name.substr(0, slash))) {
            return false;
        }
        slash = name.find('/', slash + 1);
    }
    return std::rename(from.c_str(), (templateFolder + name).c_str()) == 0;
}

// Parts of the main document that it reaches by their relationship's type, never by id: when the
// document's own relationships are lost, a relationship to each of them is made again.
// The macro project is among them whatever the main part's content type: some writers keep one in
// a plain document's package.
struct FoundByType {
    const char *part;
    const char *type;
};
constexpr FoundByType kFoundByType[] = {
    {"word/numbering.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering"},
    {"word/footnotes.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes"},
    {"word/endnotes.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes"},
    {"word/comments.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments"},
    {"word/vbaProject.bin", "http://schemas.microsoft.com/office/2006/relationships/vbaProject"},
};

class Consistency {
public:
    Consistency(const std::string &sourceFolder, const std::string &templateFolder, RebuildParts &report,
                const package_parts::PackageOrigin &origin, package_parts::DocumentReferences *document)
        : m_source(sourceFolder), m_template(templateFolder), m_report(report), m_origin(origin),
          m_document(document) {}

    void Run() {
        m_package = IndexFolder(m_template, m_report);
        m_salvage = IndexFolder(m_source, m_report);
        const auto types = m_package.find(platform::AsciiUpper(kContentTypesName));
        if (types != m_package.end()) {
            ReadContentTypes(m_template + types->second, m_types);
        }
        if (m_origin.templateDocumentRelationships) {
            LinkPartsFoundByType();
        }

        Queue("", false);
        Walk();
        // Parts nothing reached still need a content type; the main document stays whatever the
        // package says of it.
        const PartIndex reached = m_package;
        for (const auto &[key, name] : reached) {
            std::string part;
            if (m_visited.count(key) == 0 && key != platform::AsciiUpper(kContentTypesName) &&
                key != platform::AsciiUpper(package_parts::kMainDocumentPart) && !SourceOfRels(name, part) &&
                !HasType(name, "")) {
                Remove(key);
            }
        }
        // Relationship parts the walk did not reach: those of parts in the package are made
        // consistent too (and may carry more); those of parts not in it go.
        for (bool more = true; more;) {
            more = false;
            const PartIndex now = m_package;
            for (const auto &[key, name] : now) {
                std::string part;
                if (m_package.count(key) == 0 || !SourceOfRels(name, part)) {
                    continue;
                }
                if (!part.empty() && m_package.count(platform::AsciiUpper(part)) == 0) {
                    Remove(key);
                } else if (m_visited.count(platform::AsciiUpper(part)) == 0) {
                    Queue(part.empty() ? part : m_package.at(platform::AsciiUpper(part)), false);
                    Walk();
                    more = true;
                }
            }
        }
        DropOverrides();
        WriteAddedTypes();
        DropReferences();
    }

private:
    void Queue(const std::string &part, bool carried) {
        if (m_visited.insert(platform::AsciiUpper(part)).second) {
            m_queue.emplace_back(part, carried);
        }
    }

    void Walk() {
        while (!m_queue.empty()) {
            const auto [part, carried] = m_queue.front();
            m_queue.pop_front();
            Visit(part, carried);
        }
    }

    void NoteDropped(const std::string &name) {
        if (m_droppedNames.insert(platform::AsciiUpper(name)).second) {
            m_report.dropped.push_back(name);
        }
    }

    void Remove(const std::string &key) {
        const auto found = m_package.find(key);
        if (found == m_package.end()) {
            return;
        }
        const std::string name = found->second;
        if (::unlink((m_template + name).c_str()) == 0) {
            m_package.erase(key);
            NoteDropped(name);
        }
    }

    // The template's document relationships stand in for the document's lost ones: the parts the
    // document reaches by type get a relationship when the package has them or can carry them.
    void LinkPartsFoundByType() {
        const std::string relsName = RelsNameOf(package_parts::kMainDocumentPart);
        const auto found = m_package.find(platform::AsciiUpper(relsName));
        std::vector<Relationship> rels;
        if (found == m_package.end() || !ReadRelationships(m_template + found->second, rels)) {
            return;
        }
        std::set<std::string> ids;
        std::set<std::string> targets;
        for (const Relationship &rel : rels) {
            ids.insert(rel.id);
            if (!rel.external) {
                targets.insert(platform::AsciiUpper(
                    ResolveTarget(FolderOf(package_parts::kMainDocumentPart), rel.target)));
            }
        }
        std::string added;
        int next = 1;
        for (const FoundByType &link : kFoundByType) {
            const std::string key = platform::AsciiUpper(link.part);
            if (targets.count(key) != 0 || (m_package.count(key) == 0 && m_salvage.count(key) == 0)) {
                continue;
            }
            std::string id;
            do {
                id = "rIdRecovered" + std::to_string(next++);
            } while (ids.count(id) != 0);
            added += "<Relationship Id=\"" + id + "\" Type=\"" + link.type + "\" Target=\"" +
                     std::string(link.part).substr(FolderOf(package_parts::kMainDocumentPart).size()) +
                     "\"/>";
            m_report.linked.push_back(link.part);
        }
        if (!added.empty()) {
            InsertBeforeLast(m_template + found->second, "</Relationships>", added);
        }
    }

    // true when the part name has a content type. With the template's content types, one is added
    // first where the part lacks its own: an override by the type of the relationship that names
    // it, else a default for a picture or binary extension.
    bool HasType(const std::string &name, std::string_view relationshipType) {
        const std::string key = platform::AsciiUpper(name);
        if (m_origin.templateContentTypes && key != platform::AsciiUpper(package_parts::kMainDocumentPart)) {
            const char *byRelationship = ContentTypeOfRelationship(LastSegment(relationshipType));
            if (byRelationship != nullptr && m_types.overrides.insert(key).second) {
                m_addedOverrides.emplace_back(name, byRelationship);
            }
            const std::string_view extension = ExtensionOf(name);
            const char *byExtension = ContentTypeOfExtension(extension);
            if (!HasContentType(m_types, key) && byExtension != nullptr) {
                m_types.defaults.insert(platform::AsciiUpper(extension));
                m_addedDefaults.emplace_back(platform::AsciiLower(extension), byExtension);
            }
        }
        return HasContentType(m_types, key);
    }

    // Makes the relationships of one part consistent, carrying what they name.
    void Visit(const std::string &part, bool carried) {
        const std::string partKey = platform::AsciiUpper(part);
        std::set<std::string> &ids = m_ids[partKey];
        const std::string relsName = RelsNameOf(part);
        const std::string relsKey = platform::AsciiUpper(relsName);
        if (m_package.count(relsKey) == 0) {
            // A carried part brings its own relationships.
            const auto salvaged = m_salvage.find(relsKey);
            if (!carried || salvaged == m_salvage.end() ||
                !package_parts::IsSoundPart(m_source + salvaged->second) ||
                !CarryFile(m_source + salvaged->second, m_template, relsName)) {
                return;
            }
            m_package.emplace(relsKey, relsName);
            m_report.carried.push_back(relsName);
        }
        const std::string relsActual = m_package.at(relsKey);
        const std::string relsPath = m_template + relsActual;
        std::vector<Relationship> rels;
        if (!ReadRelationships(relsPath, rels)) {
            Remove(relsKey);
            m_lostRelationships.insert(partKey);
            return;
        }
        const std::string folder = FolderOf(part);
        std::set<std::string> &types = m_keptTypes[partKey];
        std::vector<bool> drop(rels.size(), false);
        bool any = false;
        for (std::size_t i = 0; i < rels.size(); ++i) {
            const Relationship &rel = rels[i];
            const std::string target = rel.external ? std::string() : ResolveTarget(folder, rel.target);
            if (rel.external || (!target.empty() && Take(target, rel.type))) {
                ids.insert(rel.id);
                types.insert(std::string(LastSegment(rel.type)));
                continue;
            }
            drop[i] = true;
            any = true;
            m_report.droppedRelationships.push_back(relsActual + "#" + rel.id);
            if (!target.empty()) {
                NoteDropped(target);
            }
        }
        if (!any) {
            return;
        }
        m_lostRelationships.insert(partKey);
        DropMarked(relsPath, "Relationship", drop);
    }

    // true when target is in the package with a content type, already or carried now.
    bool Take(const std::string &target, std::string_view relationshipType) {
        const std::string inPackage = FindTarget(m_package, target);
        if (!inPackage.empty()) {
            const std::string name = m_package.at(inPackage);
            if (!HasType(name, relationshipType)) {
                return false;
            }
            Queue(name, false);
            return true;
        }
        const std::string inSalvage = FindTarget(m_salvage, target);
        if (inSalvage.empty()) {
            return false;
        }
        const std::string &salvagedName = m_salvage.at(inSalvage);
        // The part takes the name its relationship gives it, in the folders the template has.
        const std::string placed = TemplateFolderCase(
            m_salvage.count(platform::AsciiUpper(target)) != 0 ? target : PercentDecoded(target));
        if (!package_parts::IsSoundPart(m_source + salvagedName) || !HasType(placed, relationshipType) ||
            !CarryFile(m_source + salvagedName, m_template, placed)) {
            return false;
        }
        m_package.emplace(platform::AsciiUpper(placed), placed);
        m_report.carried.push_back(placed);
        Queue(placed, true);
        return true;
    }

    // name with each folder that the template already has written as the template has it.
    std::string TemplateFolderCase(const std::string &name) {
        std::string out;
        std::size_t begin = 0;
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', begin)) {
            const std::string wanted = out + name.substr(begin, slash - begin);
            auto known = m_folderCase.find(platform::AsciiUpper(wanted));
            if (known == m_folderCase.end()) {
                std::string chosen = name.substr(begin, slash - begin);
                std::vector<platform::FoundEntry> entries;
                if (platform::ListFolder(m_template + out, entries)) {
                    for (const platform::FoundEntry &entry : entries) {
                        if (entry.isDirectory && platform::EqualsNoCase(entry.name, chosen)) {
                            chosen = entry.name;
                            break;
                        }
                    }
                }
                known = m_folderCase.emplace(platform::AsciiUpper(wanted), out + chosen).first;
            }
            out = known->second + "/";
            begin = slash + 1;
        }
        return out + name.substr(begin);
    }

    void DropOverrides() {
        const auto found = m_package.find(platform::AsciiUpper(kContentTypesName));
        if (found == m_package.end()) {
            return;
        }
        std::vector<bool> drop;
        bool any = false;
        for (const std::string &key : m_types.overrideOrder) {
            const bool gone = m_package.count(key) == 0;
            drop.push_back(gone);
            any = any || gone;
            if (gone) {
                m_report.droppedOverrides.push_back(key);
            }
        }
        if (!any) {
            return;
        }
        DropMarked(m_template + found->second, "Override", drop);
    }

    // Writes the content types added to the template's for the parts that stayed.
    void WriteAddedTypes() {
        const auto found = m_package.find(platform::AsciiUpper(kContentTypesName));
        if (found == m_package.end()) {
            return;
        }
        std::string added;
        for (const auto &[extension, type] : m_addedDefaults) {
            added += "<Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
        }
        for (const auto &[name, type] : m_addedOverrides) {
            if (m_package.count(platform::AsciiUpper(name)) != 0) {
                added +=
                    "<Override PartName=\"" + PartNameAttribute(name) + "\" ContentType=\"" + type + "\"/>";
            }
        }
        if (!added.empty()) {
            InsertBeforeLast(m_template + found->second, "</Types>", added);
        }
    }

    // In the main document, and in every part that lost a relationship, each element that
    // references an id its part's relationships do not hold loses the reference. The main document
    // is left to the caller when it copies the document itself.
    void DropReferences() {
        const std::string mainKey = platform::AsciiUpper(package_parts::kMainDocumentPart);
        std::set<std::string> parts = m_lostRelationships;
        parts.insert(mainKey);
        const std::set<std::string> none;
        for (const std::string &key : parts) {
            const bool main = key == mainKey;
            // The template's relationships are none of the document's.
            const std::set<std::string> &ids =
                main && m_origin.templateDocumentRelationships ? none : m_ids[key];
            if (main && m_document != nullptr) {
                m_document->ids = ids;
                m_document->types = m_keptTypes[key];
                continue;
            }
            const auto found = m_package.find(key);
            if (found == m_package.end() || !package_parts::IsXmlName(found->second)) {
                continue;
            }
            package_parts::ContentEditor editor({&ids, &m_keptTypes[key], main});
            std::vector<ByteRange> removals;
            const std::string path = m_template + found->second;
            if (editor.CheckFile(path, removals) && RemoveRanges(path, removals)) {
                m_report.droppedElements += editor.Dropped();
                m_report.unwrappedElements += editor.Unwrapped();
            }
        }
    }

    const std::string &m_source;
    const std::string &m_template;
    RebuildParts &m_report;
    const package_parts::PackageOrigin m_origin;
    package_parts::DocumentReferences *m_document;
    PartIndex m_package;
    PartIndex m_salvage;
    ContentTypes m_types;
    std::vector<std::pair<std::string, const char *>> m_addedDefaults;  // known extension, content type
    std::vector<std::pair<std::string, const char *>> m_addedOverrides; // part name, content type
    std::deque<std::pair<std::string, bool>> m_queue;
    std::set<std::string> m_visited;                          // upper-cased part names ("" the package)
    std::map<std::string, std::set<std::string>> m_ids;       // the relationship ids each part keeps
    std::map<std::string, std::set<std::string>> m_keptTypes; // the last segments of their types
    std::set<std::string> m_lostRelationships;                // parts that lost a relationship
    std::set<std::string> m_droppedNames;
    std::map<std::string, std::string> m_folderCase; // upper-cased folder -> as the package has it
};

} // namespace

bool RebuildParts::IsLeftAside(const std::string &path) const {
    if (leftAside.empty()) {
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    return std::any_of(leftAside.begin(), leftAside.end(), [&](const AsideCopy &copy) {
        return copy.device == st.st_dev && copy.inode == st.st_ino;
    });
}

namespace package_parts {

void VisitFiles(const std::string &folder, const RebuildParts &report,
                const std::function<void(const std::string &relative)> &visit) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        std::vector<platform::FoundEntry> entries;
        if (!platform::ListFolder(folder + relative, entries)) {
            continue;
        }
        for (const platform::FoundEntry &entry : entries) {
            const std::string name = relative + entry.name;
            if (entry.isSymlink || report.IsLeftAside(folder + name)) {
                continue;
            }
            if (entry.isDirectory) {
                pending.push_back(name + "/");
            } else {
                visit(name);
            }
        }
    }
}

bool IsXmlName(std::string_view name) {
    for (std::string_view extension :
         {std::string_view(".xml"), std::string_view(".rels"), std::string_view(".vml")}) {
        if (name.size() >= extension.size() &&
            platform::EqualsNoCase(name.substr(name.size() - extension.size()), extension)) {
            return true;
        }
    }
    return false;
}

std::string FolderOf(const std::string &part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string RelsNameOf(const std::string &part) {
    if (part.empty()) {
        return kRootRelsName;
    }
    const std::string folder = FolderOf(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ResolveTarget(const std::string &folder, std::string_view target) {
    const std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) {
        target = target.substr(0, hash);
    }
    std::string joined;
    if (!target.empty() && target.front() == '/') {
        joined = std::string(target.substr(1));
    } else {
        joined = folder + std::string(target);
    }
    std::vector<std::string> parts;
    for (std::string &segment : platform::PathSegments(joined)) {
        if (segment == "..") {
            if (parts.empty()) {
                return {};
            }
            parts.pop_back();
        } else if (segment != ".") {
            parts.push_back(std::move(segment));
        }
    }
    std::string out;
    for (const std::string &segment : parts) {
        out += (out.empty() ? "" : "/") + segment;
    }
    return out;
}

std::string AttributeText(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool EditFile(const std::string &path, const std::vector<ByteEdit> &edits) {
    if (edits.empty()) {
        return true;
    }
    platform::File in;
    platform::File out;
    const std::string newPath = FreeNameBeside(path, ".new");
    if (newPath.empty() || !in.Open(path, platform::File::Mode::Read) ||
        !out.Open(newPath, platform::File::Mode::Create)) {
        return false;
    }
    const std::unique_ptr<char[]> buffer(new char[kXmlPiece]);
    std::int64_t at = 0;
    bool ok = true;
    for (const ByteEdit &edit : edits) {
        ok = ok && CopyBytes(in, out, edit.begin - at, buffer.get()) &&
             out.Write(edit.text.data(), edit.text.size()) && in.Seek(static_cast<std::uint64_t>(edit.end));
        at = edit.end;
    }
    ok = ok && CopyBytes(in, out, -1, buffer.get());
    ok = out.Close() && ok && std::rename(newPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(newPath.c_str());
    }
    return ok;
}

bool IsWellFormedXml(const std::string &path) {
    Parser parser = MakeParser();
    return parser && ParseXmlFile(parser.get(), path);
}

bool IsWellFormedXmlText(std::string_view text) {
    Parser parser = MakeParser();
    return parser && !text.empty() && ParseXmlText(parser.get(), text) &&
           XML_Parse(parser.get(), nullptr, 0, XML_TRUE) == XML_STATUS_OK;
}

bool IsSoundPart(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        return false;
    }
    return !IsXmlName(path) || IsWellFormedXml(path);
}

bool RelationshipsNameMainDocument(const std::string &path) {
    std::vector<Relationship> rels;
    if (!IsSoundPart(path) || !ReadRelationships(path, rels)) {
        return false;
    }
    return std::any_of(rels.begin(), rels.end(), [](const Relationship &rel) {
        return !rel.external && LastSegment(rel.type) == "officeDocument" &&
               platform::EqualsNoCase(PercentDecoded(ResolveTarget("", rel.target)),
                                      package_parts::kMainDocumentPart);
    });
}

bool ContentTypesNameMainDocument(const std::string &path) {
    ContentTypes types;
    return IsSoundPart(path) && ReadContentTypes(path, types) &&
           types.overrides.count(platform::AsciiUpper(package_parts::kMainDocumentPart)) != 0;
}

void MakeConsistent(const std::string &sourceFolder, const std::string &templateFolder, RebuildParts &report,
                    const PackageOrigin &origin, DocumentReferences *document) {
    Consistency(sourceFolder, templateFolder, report, origin, document).Run();
}

} // namespace package_parts
