// The rebuilt package's parts made consistent: what its relationships name is in it, and nothing
// names what is not. Parts are read with expat (namespaces on), streamed, so that a part of any
// size costs a fixed buffer; the edits remove byte ranges of whole elements and leave every other
// byte as it was.
#include "document/package_parts.h"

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

constexpr int kPiece = 1 << 16;
constexpr char kNamespaceSeparator = ' ';
constexpr std::string_view kRelationshipsNs[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};
constexpr const char *kContentTypesName = "[Content_Types].xml";
constexpr const char *kRootRelsName = "_rels/.rels";
constexpr const char *kMainDocumentName = "word/document.xml";

struct ParserFree {
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

Parser MakeParser() {
    return Parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
}

// Feeds the file at path to parser; true when it was read to its end, held at least one byte and
// parsed without error (a handler may stop the parser to fail it).
bool ParseFile(XML_Parser parser, const std::string &path) {
    platform::File file;
    if (parser == nullptr || !file.Open(path, platform::File::Mode::Read)) {
        return false;
    }
    bool any = false;
    for (;;) {
        void *buffer = XML_GetBuffer(parser, kPiece);
        if (buffer == nullptr) {
            return false;
        }
        const std::int64_t got = file.Read(buffer, kPiece);
        if (got < 0) {
            return false;
        }
        any = any || got > 0;
        if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            return false;
        }
        if (got == 0) {
            return any;
        }
    }
}

// The local part of an expat name ("uri local" or "local").
std::string_view LocalName(std::string_view name) {
    const std::size_t space = name.rfind(kNamespaceSeparator);
    return space == std::string_view::npos ? name : name.substr(space + 1);
}

// The namespace of an expat name ("" when it has none).
std::string_view NamespaceOf(std::string_view name) {
    const std::size_t space = name.rfind(kNamespaceSeparator);
    return space == std::string_view::npos ? std::string_view() : name.substr(0, space);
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

// Removes, from the XML file at path, every outermost element for which drop(name, attributes)
// holds, as the byte range from its start tag to its end tag; every other byte stays. The file is
// rewritten only when something was dropped, through a new file renamed over it. The number of
// elements dropped, or -1 when the file is not well-formed or could not be rewritten (it is left
// as it was then).
class ElementDropper {
public:
    using Test = std::function<bool(std::string_view name, const XML_Char **atts)>;

    static std::int64_t Run(const std::string &path, const Test &drop) {
        ElementDropper dropper(path, drop);
        return dropper.Go();
    }

private:
    ElementDropper(const std::string &path, const Test &drop) : m_path(path), m_drop(drop) {}

    std::int64_t Go() {
        Parser parser = MakeParser();
        if (!parser) {
            return -1;
        }
        m_parser = parser.get();
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &ElementDropper::OnStart, &ElementDropper::OnEnd);
        const bool parsed = ParseFile(m_parser, m_path);
        if (!parsed || !m_ok) {
            Discard();
            return -1;
        }
        if (m_dropped == 0) {
            return 0;
        }
        if (!CopyTo(-1) || !m_out.Close() || std::rename(m_newPath.c_str(), m_path.c_str()) != 0) {
            Discard();
            return -1;
        }
        return static_cast<std::int64_t>(m_dropped);
    }

    static void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **atts) {
        auto *self = static_cast<ElementDropper *>(data);
        ++self->m_depth;
        if (self->m_dropDepth >= 0 || !self->m_drop(name, atts)) {
            return;
        }
        self->m_dropDepth = self->m_depth;
        self->m_dropStart = XML_GetCurrentByteIndex(self->m_parser);
    }

    static void XMLCALL OnEnd(void *data, const XML_Char *) {
        auto *self = static_cast<ElementDropper *>(data);
        if (self->m_dropDepth == self->m_depth) {
            self->m_dropDepth = -1;
            const std::int64_t end =
                XML_GetCurrentByteIndex(self->m_parser) + XML_GetCurrentByteCount(self->m_parser);
            if (!self->CopyTo(self->m_dropStart) || !self->m_in.Seek(static_cast<std::uint64_t>(end))) {
                self->m_ok = false;
                XML_StopParser(self->m_parser, XML_FALSE);
                return;
            }
            ++self->m_dropped;
        }
        --self->m_depth;
    }

    // Copies the bytes from the last copied one up to position (-1: the end of the file) into the
    // new file, which is made on the first call.
    bool CopyTo(std::int64_t position) {
        if (!m_in.IsOpen()) {
            if (!m_in.Open(m_path, platform::File::Mode::Read)) {
                return false;
            }
            for (int n = 0; n < 100 && m_newPath.empty(); ++n) {
                std::string candidate = m_path + ".new" + std::to_string(n);
                struct stat st {};
                if (::lstat(candidate.c_str(), &st) != 0) {
                    m_newPath = std::move(candidate);
                }
            }
            if (m_newPath.empty() || !m_out.Open(m_newPath, platform::File::Mode::Create)) {
                m_newPath.clear();
                return false;
            }
        }
        if (!m_buffer) {
            m_buffer.reset(new char[kPiece]);
        }
        char *buffer = m_buffer.get();
        std::uint64_t left =
            position < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(position) - m_in.GetPosition();
        while (left > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
            const std::int64_t got = m_in.Read(buffer, want);
            if (got < 0 || (got == 0 && position >= 0)) {
                return false;
            }
            if (got == 0) {
                return true;
            }
            if (!m_out.Write(buffer, static_cast<std::size_t>(got))) {
                return false;
            }
            left -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    void Discard() {
        if (!m_newPath.empty()) {
            m_out.Close();
            ::unlink(m_newPath.c_str());
        }
    }

    const std::string &m_path;
    const Test &m_drop;
    XML_Parser m_parser = nullptr;
    int m_depth = 0;
    int m_dropDepth = -1;
    std::int64_t m_dropStart = 0;
    std::uint64_t m_dropped = 0;
    bool m_ok = true;
    platform::File m_in;  // the original, read up to each dropped range and past it
    platform::File m_out; // the new file
    std::string m_newPath;
    std::unique_ptr<char[]> m_buffer;
};

// Removes from the XML file at path the elements of the local name whose place among the elements
// of that name (in document order) is marked in drop.
void DropMarked(const std::string &path, std::string_view local, const std::vector<bool> &drop) {
    std::size_t index = 0;
    ElementDropper::Run(path, [&](std::string_view name, const XML_Char **) {
        if (LocalName(name) != local) {
            return false;
        }
        const std::size_t at = index++;
        return at < drop.size() && drop[at];
    });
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
    return ParseFile(parser.get(), path);
}

// The content types of the package: the default of each extension and the parts with an
// override, both ASCII upper-cased. The override part names are kept in order of the file.
struct ContentTypes {
    std::set<std::string> defaults;
    std::set<std::string> overrides;
    std::vector<std::string> overrideOrder; // as written, for the removal pass
};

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
    return ParseFile(parser.get(), path);
}

bool HasContentType(const ContentTypes &types, const std::string &key) {
    if (types.overrides.count(key) != 0) {
        return true;
    }
    const std::size_t slash = key.rfind('/');
    const std::size_t dot = key.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           types.defaults.count(key.substr(dot + 1)) != 0;
}

// The regular files below a folder (links never followed, aside copies left out), by their
// upper-cased relative names, each with its name as on disk.
using PartIndex = std::map<std::string, std::string>;

PartIndex IndexFolder(const std::string &root, const RebuildParts &report) {
    PartIndex index;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        std::vector<platform::FoundEntry> entries;
        if (!platform::ListFolder(root + relative, entries)) {
            continue;
        }
        for (const platform::FoundEntry &entry : entries) {
            const std::string name = relative + entry.name;
            if (entry.isSymlink || report.IsLeftAside(root + name)) {
                continue;
            }
            if (entry.isDirectory) {
                pending.push_back(name + "/");
            } else if (platform::IsRegularFile(root + name)) {
                index.emplace(platform::AsciiUpper(name), name);
            }
        }
    }
    return index;
}

// The folder part of a part name, with its "/" ("" at the root).
std::string FolderOf(const std::string &part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The relationship part of a part ("" is the package itself).
std::string RelsNameOf(const std::string &part) {
    if (part.empty()) {
        return kRootRelsName;
    }
    const std::string folder = FolderOf(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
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

// The part name a relationship target names from the folder of its source part: "/" is the
// package root, "." and ".." are followed, a fragment is left off. Empty when it leads out of the
// package or names nothing.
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
    for (std::string &segment : package_parts::PathSegments(joined)) {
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

bool IsRelationshipAttribute(std::string_view name) {
    const std::string_view ns = NamespaceOf(name);
    return std::find(std::begin(kRelationshipsNs), std::end(kRelationshipsNs), ns) !=
           std::end(kRelationshipsNs);
}

// Marks of the main document that point into the part of a relationship type, not by id.
struct NoteMark {
    std::string_view element;  // local name in the WordprocessingML namespace
    std::string_view partType; // the relationship type's last segment
};
constexpr NoteMark kNoteMarks[] = {
    {"commentReference", "comments"},   {"commentRangeStart", "comments"}, {"commentRangeEnd", "comments"},
    {"footnoteReference", "footnotes"}, {"endnoteReference", "endnotes"},
};

bool IsWordElement(std::string_view name) {
    const std::string_view ns = NamespaceOf(name);
    return ns == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
           ns == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

class Consistency {
public:
    Consistency(const std::string &sourceFolder, const std::string &templateFolder, RebuildParts &report)
        : m_source(sourceFolder), m_template(templateFolder), m_report(report) {}

    void Run() {
        m_package = IndexFolder(m_template, m_report);
        m_salvage = IndexFolder(m_source, m_report);
        const auto types = m_package.find(platform::AsciiUpper(kContentTypesName));
        if (types != m_package.end()) {
            ReadContentTypes(m_template + types->second, m_types);
        }

        Queue("", false);
        Walk();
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
            if (rel.external || (!target.empty() && Take(target))) {
                ids.insert(rel.id);
                types.insert(rel.type.substr(rel.type.rfind('/') + 1));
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

    // true when target is in the package, already or carried now.
    bool Take(const std::string &target) {
        const std::string inPackage = FindTarget(m_package, target);
        if (!inPackage.empty()) {
            Queue(m_package.at(inPackage), false);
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
        if (!HasContentType(m_types, inSalvage) || !package_parts::IsSoundPart(m_source + salvagedName) ||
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

    // In the main document, and in every part that lost a relationship, each element that
    // references an id its part's relationships do not hold goes.
    void DropReferences() {
        std::set<std::string> parts = m_lostRelationships;
        parts.insert(platform::AsciiUpper(kMainDocumentName));
        for (const std::string &key : parts) {
            const auto found = m_package.find(key);
            if (found == m_package.end() || !package_parts::IsXmlName(found->second)) {
                continue;
            }
            const std::set<std::string> &ids = m_ids[key];
            const std::set<std::string> &types = m_keptTypes[key];
            const bool main = key == platform::AsciiUpper(kMainDocumentName);
            const std::int64_t dropped = ElementDropper::Run(
                m_template + found->second, [&](std::string_view name, const XML_Char **atts) {
                    // The main document's comment and note marks belong to its comments, footnotes
                    // and endnotes parts.
                    if (main && IsWordElement(name)) {
                        const std::string_view local = LocalName(name);
                        for (const NoteMark &mark : kNoteMarks) {
                            if (local == mark.element && types.count(std::string(mark.partType)) == 0) {
                                return true;
                            }
                        }
                    }
                    for (int i = 0; atts[i] != nullptr; i += 2) {
                        if (IsRelationshipAttribute(atts[i]) && atts[i + 1][0] != '\0' &&
                            ids.count(atts[i + 1]) == 0) {
                            return true;
                        }
                    }
                    return false;
                });
            if (dropped > 0) {
                m_report.droppedElements += static_cast<std::uint64_t>(dropped);
            }
        }
    }

    const std::string &m_source;
    const std::string &m_template;
    RebuildParts &m_report;
    PartIndex m_package;
    PartIndex m_salvage;
    ContentTypes m_types;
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

std::vector<std::string> PathSegments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > begin) {
            segments.emplace_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return segments;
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

bool IsWellFormedXml(const std::string &path) {
    Parser parser = MakeParser();
    return parser && ParseFile(parser.get(), path);
}

bool IsSoundPart(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        return false;
    }
    return !IsXmlName(path) || IsWellFormedXml(path);
}

void MakeConsistent(const std::string &sourceFolder, const std::string &templateFolder,
                    RebuildParts &report) {
    Consistency(sourceFolder, templateFolder, report).Run();
}

} // namespace package_parts
