// The rebuilt document: the complete paragraphs and tables of the damaged word/document.xml, copied
// byte for byte into the body of the template's, and the salvaged package items moved over the
// template's. Each paragraph and table is read as XML in the rebuilt root's namespace context on
// its way: a paragraph that is not well-formed is left out, a table that is not gives way to the
// paragraphs and tables it holds, and references to relationships the package lost are taken out
// of the others.
#include "document/alternate_content.h"
#include "document/content_editor.h"
#include "document/document_reader.h"

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kBodyStart = "<w:body>";
constexpr std::string_view kParaClose = " </w:p>";
constexpr std::string_view kParaEnd = "</w:p>";
constexpr std::string_view kTableOpen = "<w:tbl>";
constexpr std::string_view kTableClose = "</w:tbl>";
constexpr std::string_view kDocumentClose = "</w:body></w:document>";
constexpr const char *kContentTypesItem = "[Content_Types].xml";
constexpr const char *kPackageRelsItem = "_rels";
constexpr const char *kPackageRels = "_rels/.rels";
constexpr const char *kDocumentRels = "word/_rels/document.xml.rels";
constexpr std::string_view kMarkupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The package items taken from the salvaged package, in the order they are moved.
constexpr const char *kPackageItems[] = {
    "[Content_Types].xml",  "_rels",      "docProps",           "word/settings.xml", "word/styles.xml",
    "word/_rels",           "word/media", "word/fontTable.xml", "word/theme",        "word/numbering.xml",
    "word/webSettings.xml",
};

// Every "<w:tbl>" of the document, in order, with the offset of the "</w:tbl>" that closes it
// (counting the tables nested in it), or -1 when the document ends first. One pass, so that many
// tables, or many unfinished ones, cost no more than the document's length.
std::vector<std::pair<std::int64_t, std::int64_t>> MatchTables(std::string_view doc) {
    std::vector<std::pair<std::int64_t, std::int64_t>> tables;
    std::vector<std::size_t> open;
    std::size_t nextOpen = doc.find(kTableOpen);
    std::size_t nextClose = doc.find(kTableClose);
    while (nextOpen != std::string_view::npos || nextClose != std::string_view::npos) {
        if (nextOpen != std::string_view::npos &&
            (nextClose == std::string_view::npos || nextOpen < nextClose)) {
            open.push_back(tables.size());
            tables.emplace_back(static_cast<std::int64_t>(nextOpen), -1);
            nextOpen = doc.find(kTableOpen, nextOpen + kTableOpen.size());
        } else {
            if (!open.empty()) {
                tables[open.back()].second = static_cast<std::int64_t>(nextClose);
                open.pop_back();
            }
            nextClose = doc.find(kTableClose, nextClose + kTableClose.size());
        }
    }
    return tables;
}

// Offset of the "</w:tbl>" that closes the "<w:tbl>" at start; -1 when there is none.
std::int64_t MatchingTableEnd(const std::vector<std::pair<std::int64_t, std::int64_t>> &tables,
                              std::int64_t start) {
    const auto found =
        std::lower_bound(tables.begin(), tables.end(), std::make_pair(start, std::int64_t{-1}));
    return found != tables.end() && found->first == start ? found->second : -1;
}

bool IsParagraphStart(std::string_view doc, std::size_t at) {
    if (doc.compare(at, 4, "<w:p") != 0 || at + 4 >= doc.size()) {
        return false;
    }
    const char next = doc[at + 4];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/';
}

// The paragraph tags of the document, in order. A start tag that reaches another "<" before its
// ">" is damaged: it starts nothing, and the tags inside it are read as tags. A self-closing start
// ("<w:p/>", "<w:p .../>") is a whole empty paragraph.
class ParagraphTags {
public:
    enum class Kind { Start, EmptyStart, End };
    explicit ParagraphTags(std::string_view doc) : m_doc(doc) {}
    // The next tag; false at the end of the document. tagAt is where it begins, tagEnd just past it.
    bool Next(Kind &kind, std::size_t &tagAt, std::size_t &tagEnd) {
        while (m_at < m_doc.size()) {
            const std::size_t tag = m_doc.find('<', m_at);
            if (tag == std::string_view::npos) {
                break;
            }
            m_at = tag + 1;
            // Most tags are neither: their second byte tells.
            const char second = m_at < m_doc.size() ? m_doc[m_at] : '\0';
            if (second != '/' && second != 'w') {
                continue;
            }
            if (m_doc.compare(tag, kParaEnd.size(), kParaEnd) == 0) {
                m_at = tag + kParaEnd.size();
                kind = Kind::End;
            } else if (IsParagraphStart(m_doc, tag)) {
                const std::size_t close = m_doc.find_first_of("<>", tag + 4);
                if (close == std::string_view::npos || m_doc[close] == '<') {
                    continue;
                }
                m_at = close + 1;
                kind = m_doc[close - 1] == '/' ? Kind::EmptyStart : Kind::Start;
            } else {
                continue;
            }
            tagAt = tag;
            tagEnd = m_at;
            return true;
        }
        m_at = m_doc.size();
        return false;
    }

private:
    std::string_view m_doc;
    std::size_t m_at = 0;
};

// Where each paragraph of the document ends, matched by depth in one pass, so that many
// paragraphs, or many unfinished ones, cost no more than the document's length. One 32-bit word
// per start tag (documents are far shorter than 1 GiB): the offset of the "</w:p>" that closes it
// (the paragraphs nested in it, such as text boxes, counted), or the end of a self-closing tag with
// kEmpty set, or kNone. While matching, the word of a start still open links to the one open below
// it, so the open starts need no memory of their own.
class ParagraphEnds {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kEmpty = 1u << 31;
    static constexpr std::uint32_t kOffset = kEmpty - 1;

    explicit ParagraphEnds(std::string_view doc) {
        constexpr std::uint32_t kOpen = 1u << 30;
        std::uint32_t top = kNone; // the index of the innermost open start
        ParagraphTags tags(doc);
        ParagraphTags::Kind kind{};
        std::size_t tagAt = 0;
        std::size_t tagEnd = 0;
        while (tags.Next(kind, tagAt, tagEnd)) {
            if (kind == ParagraphTags::Kind::End) {
                if (top != kNone) {
                    const std::uint32_t below = m_ends[top];
                    m_ends[top] = static_cast<std::uint32_t>(tagAt);
                    top = below == kNone ? kNone : below & ~kOpen;
                }
            } else if (kind == ParagraphTags::Kind::EmptyStart) {
                m_ends.push_back(kEmpty | static_cast<std::uint32_t>(tagEnd));
            } else {
                m_ends.push_back(top == kNone ? kNone : kOpen | top);
                top = static_cast<std::uint32_t>(m_ends.size() - 1);
            }
        }
        while (top != kNone) {
            const std::uint32_t below = m_ends[top];
            m_ends[top] = kNone;
            top = below == kNone ? kNone : below & ~kOpen;
        }
    }
    std::uint32_t operator[](std::size_t index) const { return m_ends[index]; }

private:
    std::vector<std::uint32_t> m_ends;
};

static_assert(DocumentReader::kDocumentLimit < (std::int64_t{1} << 30), "offsets and indexes fit 30 bits");

// The paragraph start tags of the document visited in order, each with its index.
class ParagraphStarts {
public:
    explicit ParagraphStarts(std::string_view doc) : m_tags(doc) { Advance(); }
    // The index of the start tag that begins at start; false when none does. Starts are asked for
    // in increasing order.
    bool Find(std::size_t start, std::size_t &index) {
        while (m_valid && m_at < start) {
            Advance();
        }
        index = m_index;
        return m_valid && m_at == start;
    }
    // The first start tag at or after from, and its index; false when none is. Asked for in
    // increasing order, with Find.
    bool Next(std::size_t from, std::size_t &at, std::size_t &index) {
        while (m_valid && m_at < from) {
            Advance();
        }
        at = m_at;
        index = m_index;
        return m_valid;
    }

private:
    void Advance() {
        if (m_valid) {
            ++m_index;
        }
        ParagraphTags::Kind kind{};
        std::size_t tagEnd = 0;
        do {
            m_valid = m_tags.Next(kind, m_at, tagEnd);
        } while (m_valid && kind == ParagraphTags::Kind::End);
    }
    ParagraphTags m_tags;
    std::size_t m_at = 0;
    std::size_t m_index = 0;
    bool m_valid = false;
};

// Writes through a buffer, so that a document of many small pairs costs few system calls. The
// first failure is kept; later writes are dropped.
class BufferedOutput {
public:
    explicit BufferedOutput(platform::File &file) : m_file(file) {}
    void Write(std::string_view bytes) {
        if (!m_ok) {
            return;
        }
        if (m_buffer.size() + bytes.size() > kLimit) {
            Flush();
        }
        if (bytes.size() >= kLimit) {
            m_ok = m_ok && m_file.Write(bytes.data(), bytes.size());
            return;
        }
        m_buffer.append(bytes);
    }
    bool Finish() {
        Flush();
        return m_ok;
    }

private:
    void Flush() {
        if (m_ok && !m_buffer.empty()) {
            m_ok = m_file.Write(m_buffer.data(), m_buffer.size());
        }
        m_buffer.clear();
    }
    static constexpr std::size_t kLimit = 1 << 20;
    platform::File &m_file;
    std::string m_buffer;
    bool m_ok = true;
};

// Writes the concatenation of pieces without the byte ranges of removals (in order, apart).
void WriteEdited(BufferedOutput &writer, std::initializer_list<std::string_view> pieces,
                 const std::vector<package_parts::ByteRange> &removals) {
    std::int64_t offset = 0; // where the piece begins in the concatenation
    auto removal = removals.begin();
    for (const std::string_view piece : pieces) {
        const std::int64_t pieceEnd = offset + static_cast<std::int64_t>(piece.size());
        std::int64_t at = offset;
        while (at < pieceEnd) {
            while (removal != removals.end() && removal->end <= at) {
                ++removal;
            }
            if (removal == removals.end() || removal->begin >= pieceEnd) {
                writer.Write(piece.substr(static_cast<std::size_t>(at - offset)));
                break;
            }
            if (removal->begin > at) {
                writer.Write(piece.substr(static_cast<std::size_t>(at - offset),
                                          static_cast<std::size_t>(removal->begin - at)));
            }
            at = std::min(removal->end, pieceEnd);
        }
        offset = pieceEnd;
    }
}

// Namespace bindings by prefix; the first binding of a prefix holds.
using BindingMap = std::map<std::string, std::string, std::less<>>;

BindingMap MapOf(const std::vector<package_parts::Binding> &bindings) {
    BindingMap map;
    for (const auto &[prefix, name] : bindings) {
        map.emplace(prefix, name);
    }
    return map;
}

// The namespace bound to prefix, or null.
const std::string *BoundTo(const BindingMap &bindings, std::string_view prefix) {
    const auto found = bindings.find(prefix);
    return found == bindings.end() ? nullptr : &found->second;
}

// The prefixes a start tag's mc:Ignorable lists (its markup-compatibility prefix found through
// bindings), and the attribute's qualified name ("" when it has none).
std::vector<std::string> IgnorablePrefixes(const package_parts::StartTag &tag, const BindingMap &bindings,
                                           std::string &name) {
    std::vector<std::string> prefixes;
    name.clear();
    for (const auto &[qualified, value] : tag.attributes) {
        const std::size_t colon = qualified.find(':');
        const std::string *bound = colon == std::string::npos
                                       ? nullptr
                                       : BoundTo(bindings, std::string_view(qualified).substr(0, colon));
        if (bound == nullptr || *bound != kMarkupCompatibility ||
            qualified.substr(colon + 1) != "Ignorable") {
            continue;
        }
        name = qualified;
        std::size_t at = 0;
        while (at < value.size()) {
            const std::size_t begin = value.find_first_not_of(" \t\r\n", at);
            if (begin == std::string::npos) {
                break;
            }
            const std::size_t end = std::min(value.find_first_of(" \t\r\n", begin), value.size());
            prefixes.push_back(value.substr(begin, end - begin));
            at = end;
        }
    }
    return prefixes;
}

// The rebuilt document's text before "<w:body>" and the namespace bindings of its root.
struct RootContext {
    std::string prefix;
    std::vector<package_parts::Binding> bindings;
};

// The template document's prefix, its root declaring also the prefixes that the damaged document's
// root declares and the template's does not (where both declare one, the template's binding
// holds), and marking ignorable the added prefixes that the damaged root marked so. mc:Ignorable
// names declared prefixes only. The prefix is left byte for byte when nothing is added.
RootContext MergeRoot(const std::string &templatePrefix, std::string_view damaged) {
    RootContext out{templatePrefix, {}};
    package_parts::StartTag root;
    if (!package_parts::ReadRootStartTag(templatePrefix, root)) {
        return out;
    }
    out.bindings = package_parts::Declarations(root);
    const BindingMap ours = MapOf(out.bindings);
    BindingMap merged = ours;
    package_parts::StartTag theirRoot;
    if (damaged.empty() || !package_parts::ReadRootStartTag(damaged, theirRoot)) {
        return out;
    }
    const BindingMap theirs = MapOf(package_parts::Declarations(theirRoot));
    std::string added;
    for (const auto &[prefix, name] : package_parts::Declarations(theirRoot)) {
        if (prefix == "xml" || !package_parts::IsValidDeclaration(prefix, name) ||
            !merged.emplace(prefix, name).second) {
            continue;
        }
        out.bindings.emplace_back(prefix, name);
        added += prefix.empty() ? std::string(" xmlns=\"") : " xmlns:" + prefix + "=\"";
        added += package_parts::AttributeText(name);
        added += '"';
    }
    std::string ignorableName;
    std::string theirIgnorableName;
    const std::vector<std::string> ignorable = IgnorablePrefixes(root, ours, ignorableName);
    std::vector<std::string> kept;
    std::set<std::string, std::less<>> listed;
    for (const std::string &prefix : ignorable) {
        if (BoundTo(merged, prefix) != nullptr && listed.insert(prefix).second) {
            kept.push_back(prefix);
        }
    }
    for (const std::string &prefix : IgnorablePrefixes(theirRoot, theirs, theirIgnorableName)) {
        const std::string *bound = BoundTo(merged, prefix);
        const std::string *theirsBound = BoundTo(theirs, prefix);
        if (bound != nullptr && theirsBound != nullptr && *bound == *theirsBound &&
            listed.insert(prefix).second) {
            kept.push_back(prefix);
        }
    }
    if (added.empty() && kept == ignorable) {
        return out;
    }
    std::string tag = templatePrefix.substr(root.begin, root.end - root.begin);
    if (kept != ignorable) {
        std::string list;
        for (const std::string &prefix : kept) {
            list += (list.empty() ? "" : " ") + prefix;
        }
        std::size_t begin = 0, valueBegin = 0, valueEnd = 0, end = 0;
        if (!ignorableName.empty() &&
            package_parts::FindAttribute(tag, ignorableName, begin, valueBegin, valueEnd, end)) {
            tag.replace(valueBegin, valueEnd - valueBegin, package_parts::AttributeText(list));
        } else {
            for (const auto &[prefix, name] : merged) {
                if (!prefix.empty() && name == kMarkupCompatibility) {
                    added += " " + prefix + ":Ignorable=\"" + package_parts::AttributeText(list) + "\"";
                    break;
                }
            }
        }
    }
    tag.insert(tag.size() - (tag.ends_with("/>") ? 2 : 1), added);
    out.prefix = templatePrefix.substr(0, root.begin) + tag + templatePrefix.substr(root.end);
    return out;
}

bool LinkExists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Resolves parts[index..] below path; true when every component was found. The exact name is
// tried first, then the names that differ from it in ASCII case only, in listing order.
bool ResolveNoCase(const std::string &path, const std::vector<std::string> &parts, std::size_t index,
                   std::string &out) {
    if (index == parts.size()) {
        out = path;
        return LinkExists(path);
    }
    const std::string base = path.empty() || path.back() == '/' ? path : path + "/";
    std::vector<std::string> candidates;
    if (LinkExists(base + parts[index])) {
        candidates.push_back(parts[index]);
    }
    std::vector<platform::FoundEntry> entries;
    if (platform::ListFolder(base.empty() ? std::string(".") : base, entries)) {
        for (const platform::FoundEntry &entry : entries) {
            if (entry.name != parts[index] && platform::EqualsNoCase(entry.name, parts[index])) {
                candidates.push_back(entry.name);
            }
        }
    }
    for (const std::string &candidate : candidates) {
        if (ResolveNoCase(base + candidate, parts, index + 1, out)) {
            return true;
        }
    }
    // Not found: the first candidate (or the name as given) with the rest as given.
    out = base + (candidates.empty() ? parts[index] : candidates.front());
    for (std::size_t i = index + 1; i < parts.size(); ++i) {
        out += "/" + parts[i];
    }
    return false;
}

} // namespace

std::string DocumentReader::FindPathNoCase(const std::string &folder, const std::string &relative) {
    const std::vector<std::string> parts = platform::PathSegments(relative);
    if (parts.empty()) {
        return folder;
    }
    std::string path;
    ResolveNoCase(folder, parts, 0, path);
    return path;
}

int DocumentReader::RebuildDocumentXml(std::string sourceFolder, std::string templateFolder) {
    m_rebuildParts = RebuildParts();
    // An empty path is a folder the run could not have, never the root.
    if (sourceFolder.empty() || templateFolder.empty()) {
        m_rebuildStatus = RebuildStatus::TemplateUnreadable;
        return 0;
    }
    sourceFolder = platform::WithTrailingSlash(sourceFolder);
    templateFolder = platform::WithTrailingSlash(templateFolder);
    const std::string templatePath = FindPathNoCase(templateFolder, package_parts::kMainDocumentPart);

    std::string templateText;
    if (!platform::ReadWholeFile(templatePath, templateText)) {
        m_rebuildStatus = RebuildStatus::TemplateUnreadable;
        return 0;
    }
    // The template is read as text: it ends at its first zero byte.
    const std::string_view text(templateText.c_str());
    const std::size_t body = text.find(kBodyStart);
    if (body == std::string_view::npos) {
        m_rebuildStatus = RebuildStatus::TemplateUnreadable;
        return 0;
    }
    const std::string prefix(text.substr(0, body));
    std::string().swap(templateText);

    // The new document is made before anything moves; its body is written once the package is
    // consistent, when what the document may reference is known.
    const std::string sourcePath = FindPathNoCase(sourceFolder, package_parts::kMainDocumentPart);
    const bool rebuild = platform::IsRegularFile(sourcePath) && platform::IsRegularFile(templatePath);
    platform::File out;
    if (rebuild) {
        ::unlink(templatePath.c_str());
        if (!out.Open(templatePath, platform::File::Mode::Create)) {
            m_rebuildStatus = RebuildStatus::CreateFailed;
            return 0;
        }
    }
    const package_parts::PackageOrigin origin = MovePackageItems(sourceFolder, templateFolder);
    package_parts::DocumentReferences references;
    package_parts::MakeConsistent(sourceFolder, templateFolder, m_rebuildParts, origin,
                                  rebuild ? &references : nullptr);
    m_rebuildStatus = rebuild ? WriteRebuiltDocument(out, prefix, references) : RebuildStatus::Ok;
    m_vecMarkers.clear();
    return m_rebuildStatus == RebuildStatus::WriteFailed ? 0 : 1;
}

DocumentReader::RebuildStatus
DocumentReader::WriteRebuiltDocument(platform::File &out, const std::string &prefix,
                                     const package_parts::DocumentReferences &references) {
    const std::string_view doc(Bytes(), static_cast<std::size_t>(Length()));
    const auto parses = [](const RootContext &root) {
        return package_parts::IsWellFormedXmlText(root.prefix + std::string(kBodyStart) +
                                                  std::string(kDocumentClose));
    };
    RootContext root = MergeRoot(prefix, doc);
    bool sound = parses(root);
    if (!sound && root.prefix != prefix) {
        root = MergeRoot(prefix, {});
        sound = parses(root);
    }
    package_parts::ContentEditor editor({&references.ids, &references.types, true});
    editor.SetContext(root.bindings);
    std::vector<package_parts::ByteRange> removals;
    BufferedOutput writer(out);
    const auto length = Length();
    // A pair is read again when it lies inside one that failed (a text box's paragraph, a table's
    // cell paragraph), once per failed pair around it. Tables nest up to 8 deep in real documents;
    // beyond that the work is bounded, so that failing pairs nested deep cost a few times the
    // document, not its square. Pairs beyond the bound are left out unread.
    const std::int64_t retryLimit = 8 * length + (std::int64_t{16} << 20);
    std::int64_t retried = 0;
    std::int64_t failedTo = 0;                                    // the end of the furthest pair that failed
    std::unique_ptr<document_detail::AlternateContent> alternate; // read at the first pair that fails
    // A pair is copied when it reads as XML in the root's context, with the edits the package
    // needs; one that does not is left out.
    const auto copy = [&](std::int64_t begin, std::int64_t end, std::string_view close) {
        const std::string_view range =
            doc.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        if (begin < failedTo) {
            retried += end - begin;
            if (retried > retryLimit) {
                return false;
            }
        }
        if (editor.CheckContent({range, close}, removals)) {
            WriteEdited(writer, {range, close}, removals);
        } else {
            // A text box whose newer form damage took reads in its older form alone: the pair again
            // with each such block giving way to its Fallback.
            if (!alternate) {
                alternate = std::make_unique<document_detail::AlternateContent>(doc);
            }
            std::string repaired;
            if (!alternate->Unwrapped(doc, begin, end, repaired) || (retried += end - begin) > retryLimit ||
                !editor.CheckContent({repaired, close}, removals)) {
                failedTo = std::max(failedTo, end);
                return false;
            }
            WriteEdited(writer, {repaired, close}, removals);
        }
        m_rebuildParts.droppedElements += editor.Dropped();
        m_rebuildParts.unwrappedElements += editor.Unwrapped();
        return true;
    };

    std::vector<std::pair<std::int64_t, std::int64_t>> tables;
    bool tablesMatched = false;
    const auto matchTables = [&] {
        if (!tablesMatched) {
            tables = MatchTables(doc);
            tablesMatched = true;
        }
    };
    std::unique_ptr<ParagraphEnds> paragraphEnds; // made at the first paragraph wanted
    std::unique_ptr<ParagraphStarts> paragraphStarts;
    const auto findParagraphs = [&] {
        if (!paragraphEnds) {
            paragraphEnds = std::make_unique<ParagraphEnds>(doc);
            paragraphStarts = std::make_unique<ParagraphStarts>(doc);
        }
    };
    // Copies the paragraph whose start tag begins at begin (the index-th) when it ends before
    // limit; where it copied to, or 0 when it copied nothing.
    const auto copyParagraph = [&](std::size_t begin, std::size_t index, std::int64_t limit) -> std::int64_t {
        const std::uint32_t end = (*paragraphEnds)[index];
        if (end == ParagraphEnds::kNone) {
            return 0;
        }
        const auto endAt = static_cast<std::int64_t>(end & ParagraphEnds::kOffset);
        const bool empty = (end & ParagraphEnds::kEmpty) != 0;
        const std::int64_t copiedTo = empty ? endAt : endAt + static_cast<std::int64_t>(kParaEnd.size());
        if (copiedTo > limit) {
            return 0;
        }
        if (!copy(static_cast<std::int64_t>(begin), endAt, empty ? std::string_view() : kParaClose)) {
            ++m_rebuildParts.leftOutPairs;
            return 0;
        }
        return copiedTo;
    };
    // In place of a table that does not read, or has no end, [begin, end): its paragraphs and
    // nested tables, outermost first, in order. A nested table that does not read is walked into
    // in turn; a paragraph left out gives way to the paragraphs inside it (its text boxes').
    const auto flattenTable = [&](std::int64_t begin, std::int64_t end) {
        findParagraphs();
        matchTables();
        ++m_rebuildParts.flattenedTables;
        auto table =
            std::lower_bound(tables.begin(), tables.end(), std::make_pair(begin + 1, std::int64_t{-1}));
        std::int64_t at = begin + static_cast<std::int64_t>(kTableOpen.size());
        while (at < end) {
            std::size_t paragraph = 0;
            std::size_t index = 0;
            const bool paragraphAhead =
                paragraphStarts->Next(static_cast<std::size_t>(at), paragraph, index) &&
                static_cast<std::int64_t>(paragraph) < end;
            while (table != tables.end() && table->first < at) {
                ++table;
            }
            const bool tableAhead = table != tables.end() && table->first < end;
            if (tableAhead && (!paragraphAhead || table->first < static_cast<std::int64_t>(paragraph))) {
                const auto [tableBegin, tableEnd] = *table;
                const std::int64_t tableTo = tableEnd + static_cast<std::int64_t>(kTableClose.size());
                if (tableEnd >= 0 && tableTo <= end && copy(tableBegin, tableEnd, kTableClose)) {
                    at = tableTo;
                } else {
                    ++m_rebuildParts.flattenedTables;
                    at = tableBegin + static_cast<std::int64_t>(kTableOpen.size());
                }
            } else if (paragraphAhead) {
                const std::int64_t copiedTo = copyParagraph(paragraph, index, end);
                at = copiedTo > 0 ? copiedTo : static_cast<std::int64_t>(paragraph) + 1;
            } else {
                break;
            }
        }
    };

    writer.Write(root.prefix);
    writer.Write(kBodyStart);
    // Paragraphs and tables are copied whole, up to their own end tags, with everything nested
    // in them; a marker whose tag lies in what was copied already is passed over. A paragraph
    // without its end tag, or that does not read, is left out, and the markers after it are taken
    // as they come; a table gives way to what it holds.
    std::int64_t copiedTo = 0; // the end of the bytes copied so far
    for (const TagMarker &marker : m_vecMarkers) {
        if (MarkerTagStart(marker) < copiedTo) {
            continue;
        }
        if (marker.kind == MarkerKind::ParaStart) {
            findParagraphs();
            std::size_t index = 0;
            if (marker.nPos < 0 || !paragraphStarts->Find(static_cast<std::size_t>(marker.nPos), index)) {
                continue;
            }
            const std::int64_t to = copyParagraph(static_cast<std::size_t>(marker.nPos), index, length);
            if (to > 0) {
                copiedTo = to;
            }
        } else if (marker.kind == MarkerKind::TableStart) {
            const std::int64_t begin = MarkerTagStart(marker);
            if (begin < 0 || begin > length) {
                continue;
            }
            matchTables();
            const std::int64_t end = MatchingTableEnd(tables, begin);
            if (end >= 0 && copy(begin, end, kTableClose)) {
                copiedTo = end + static_cast<std::int64_t>(kTableClose.size());
            } else {
                flattenTable(begin, end >= 0 ? end : length);
                copiedTo = end >= 0 ? end + static_cast<std::int64_t>(kTableClose.size()) : length;
            }
        }
    }
    writer.Write(kDocumentClose);
    const bool written = writer.Finish();
    const bool closed = out.Close();
    if (!written || !closed) {
        return RebuildStatus::WriteFailed;
    }
    // A root that does not parse, or pairs that could not be read, give no document that opens.
    return sound && editor.IsReady() ? RebuildStatus::Ok : RebuildStatus::Malformed;
}

package_parts::PackageOrigin DocumentReader::MovePackageItems(const std::string &sourceFolder,
                                                              const std::string &templateFolder) {
    const std::string contentTypes = FindPathNoCase(sourceFolder, kContentTypesItem);
    const std::string documentRels = FindPathNoCase(sourceFolder, kDocumentRels);
    const bool hadContentTypes = LinkExists(contentTypes);
    const bool hadDocumentRels = package_parts::IsSoundPart(documentRels);
    m_itemBase = templateFolder;
    for (const char *item : kPackageItems) {
        const std::string from = FindPathNoCase(sourceFolder, item);
        // The package's own content types and relationships come only from a package whose main
        // part is this document: a package stored inside it and taken apart brings its own.
        const std::string_view name(item);
        if (name == kContentTypesItem && package_parts::IsSoundPart(from) &&
            !package_parts::ContentTypesNameMainDocument(from)) {
            m_rebuildParts.kept.push_back(item);
            continue;
        }
        if (name == kPackageRelsItem && LinkExists(from) &&
            !package_parts::RelationshipsNameMainDocument(FindPathNoCase(sourceFolder, kPackageRels))) {
            m_rebuildParts.kept.push_back(kPackageRels);
            continue;
        }
        ReplacePackageItem(from, FindPathNoCase(templateFolder, item));
    }
    m_itemBase.clear();
    package_parts::PackageOrigin origin;
    origin.templateContentTypes = !hadContentTypes || LinkExists(contentTypes);
    origin.templateDocumentRelationships = !hadDocumentRels || LinkExists(documentRels);
    return origin;
}

std::string DocumentReader::ItemName(const std::string &path) const {
    return !m_itemBase.empty() && path.compare(0, m_itemBase.size(), m_itemBase) == 0
               ? path.substr(m_itemBase.size())
               : path;
}

void DocumentReader::CheckMovedFolder(const std::string &folder, const std::string &aside) {
    package_parts::VisitFiles(folder + "/", m_rebuildParts, [&](const std::string &name) {
        const std::string path = folder + "/" + name;
        if (package_parts::IsSoundPart(path)) {
            return;
        }
        const std::string kept = aside.empty() ? std::string() : aside + "/" + name;
        struct stat st {};
        if (!kept.empty() && ::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            std::rename(kept.c_str(), path.c_str()) == 0) {
            m_rebuildParts.kept.push_back(ItemName(path));
        } else if (::unlink(path.c_str()) == 0) {
            m_rebuildParts.dropped.push_back(ItemName(path));
        }
    });
}

void DocumentReader::RestoreRelationshipParts(const std::string &folder, const std::string &aside) {
    package_parts::VisitFiles(aside + "/", m_rebuildParts, [&](const std::string &name) {
        if (name.size() < 5 || !platform::EqualsNoCase(name.substr(name.size() - 5), ".rels") ||
            LinkExists(FindPathNoCase(folder + "/", name))) {
            return;
        }
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            platform::MakeFolder(folder + "/" + name.substr(0, slash));
        }
        const std::string path = folder + "/" + name;
        if (std::rename((aside + "/" + name).c_str(), path.c_str()) == 0) {
            m_rebuildParts.kept.push_back(ItemName(path));
        }
    });
}

void DocumentReader::ReplacePackageItem(const std::string &fromPath, const std::string &toPath) {
    const std::string from = WithoutTrailingSlash(fromPath);
    const std::string to = WithoutTrailingSlash(toPath);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        return;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // A part the salvager could not read is left as an empty file, one it read wrong may not be
    // XML: the template's part is better.
    if (S_ISREG(st.st_mode) && !package_parts::IsSoundPart(from)) {
        (LinkExists(to) ? m_rebuildParts.kept : m_rebuildParts.dropped).push_back(ItemName(to));
        return;
    }
    if (!LinkExists(to)) {
        if (std::rename(from.c_str(), to.c_str()) == 0 && folder) {
            CheckMovedFolder(to, "");
        }
        return;
    }
    // Keep the template's item until the salvaged one is in its place.
    std::string aside;
    for (int n = 0; n < 100; ++n) {
        std::string candidate = to + ".aside" + std::to_string(n);
        if (!LinkExists(candidate)) {
            aside = std::move(candidate);
            break;
        }
    }
    if (aside.empty() || std::rename(to.c_str(), aside.c_str()) != 0) {
        return;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        std::rename(aside.c_str(), to.c_str());
        return;
    }
    if (folder) {
        CheckMovedFolder(to, aside);
        RestoreRelationshipParts(to, aside);
    }
    struct stat asideStat {};
    const bool known = ::lstat(aside.c_str(), &asideStat) == 0;
    if (!DeleteFolderTree(aside) && known && ::lstat(aside.c_str(), &st) == 0) {
        m_rebuildParts.leftAside.push_back({aside, asideStat.st_dev, asideStat.st_ino});
    }
}

bool DocumentReader::DeleteFolderTree(const std::string &path) {
    return platform::RemoveTree(path);
}
