// The rebuilt document: the complete paragraphs and tables of the damaged word/document.xml, copied
// byte for byte into the body of the template's, and the salvaged package items moved over the
// template's.
#include "document/document_reader.h"

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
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
constexpr const char *kDocumentPart = "word/document.xml";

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
    const std::vector<std::string> parts = package_parts::PathSegments(relative);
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
    const std::string templatePath = FindPathNoCase(templateFolder, kDocumentPart);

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

    const std::string sourcePath = FindPathNoCase(sourceFolder, kDocumentPart);
    if (platform::IsRegularFile(sourcePath) && platform::IsRegularFile(templatePath)) {
        ::unlink(templatePath.c_str());
        platform::File out;
        if (!out.Open(templatePath, platform::File::Mode::Create)) {
            m_rebuildStatus = RebuildStatus::CreateFailed;
            return 0;
        }
        BufferedOutput writer(out);
        writer.Write(prefix);
        writer.Write(kBodyStart);

        const std::string_view doc(Bytes(), static_cast<std::size_t>(Length()));
        const auto length = Length();
        std::vector<std::pair<std::int64_t, std::int64_t>> tables;
        bool tablesMatched = false;
        std::unique_ptr<ParagraphEnds> paragraphEnds; // made at the first paragraph start marker
        std::unique_ptr<ParagraphStarts> paragraphStarts;
        // Paragraphs and tables are copied whole, up to their own end tags, with everything nested
        // in them; a marker whose tag lies in what was copied already is passed over. One without
        // its end tag is left out, and the markers after it are taken as they come.
        std::int64_t copiedTo = 0; // the end of the bytes copied so far
        for (const TagMarker &marker : m_vecMarkers) {
            if (MarkerTagStart(marker) < copiedTo) {
                continue;
            }
            if (marker.kind == MarkerKind::ParaStart) {
                if (!paragraphEnds) {
                    paragraphEnds = std::make_unique<ParagraphEnds>(doc);
                    paragraphStarts = std::make_unique<ParagraphStarts>(doc);
                }
                std::size_t index = 0;
                if (marker.nPos < 0 || !paragraphStarts->Find(static_cast<std::size_t>(marker.nPos), index)) {
                    continue;
                }
                const std::uint32_t end = (*paragraphEnds)[index];
                if (end == ParagraphEnds::kNone) {
                    continue;
                }
                const auto begin = static_cast<std::size_t>(marker.nPos);
                const std::size_t endAt = end & ParagraphEnds::kOffset;
                writer.Write(doc.substr(begin, endAt - begin));
                if ((end & ParagraphEnds::kEmpty) != 0) {
                    copiedTo = static_cast<std::int64_t>(endAt);
                } else {
                    writer.Write(kParaClose);
                    copiedTo = static_cast<std::int64_t>(endAt + kParaEnd.size());
                }
            } else if (marker.kind == MarkerKind::TableStart) {
                const std::int64_t begin = MarkerTagStart(marker);
                if (begin < 0 || begin > length) {
                    continue;
                }
                if (!tablesMatched) {
                    tables = MatchTables(doc);
                    tablesMatched = true;
                }
                const std::int64_t end = MatchingTableEnd(tables, begin);
                if (end < 0) {
                    continue;
                }
                writer.Write(
                    doc.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
                writer.Write(kTableClose);
                copiedTo = end + static_cast<std::int64_t>(kTableClose.size());
            }
        }
        writer.Write(kDocumentClose);
        const bool written = writer.Finish();
        const bool closed = out.Close();
        if (!written || !closed) {
            m_rebuildStatus = RebuildStatus::WriteFailed;
            return 0;
        }
    }

    m_vecMarkers.clear();
    m_itemBase = templateFolder;
    for (const char *item : kPackageItems) {
        ReplacePackageItem(FindPathNoCase(sourceFolder, item), FindPathNoCase(templateFolder, item));
    }
    m_itemBase.clear();
    package_parts::MakeConsistent(sourceFolder, templateFolder, m_rebuildParts);
    m_rebuildStatus = RebuildStatus::Ok;
    return 1;
}

std::string DocumentReader::ItemName(const std::string &path) const {
    return !m_itemBase.empty() && path.compare(0, m_itemBase.size(), m_itemBase) == 0
               ? path.substr(m_itemBase.size())
               : path;
}

void DocumentReader::CheckMovedFolder(const std::string &folder, const std::string &aside) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        std::vector<platform::FoundEntry> entries;
        if (!platform::ListFolder(folder + "/" + relative, entries)) {
            continue;
        }
        for (const platform::FoundEntry &entry : entries) {
            const std::string name = relative + entry.name;
            const std::string path = folder + "/" + name;
            if (entry.isDirectory) {
                pending.push_back(name + "/");
                continue;
            }
            if (entry.isSymlink || package_parts::IsSoundPart(path)) {
                continue;
            }
            const std::string kept = aside.empty() ? std::string() : aside + "/" + name;
            struct stat st {};
            if (!kept.empty() && ::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                std::rename(kept.c_str(), path.c_str()) == 0) {
                m_rebuildParts.kept.push_back(ItemName(path));
            } else if (::unlink(path.c_str()) == 0) {
                m_rebuildParts.dropped.push_back(ItemName(path));
            }
        }
    }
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
