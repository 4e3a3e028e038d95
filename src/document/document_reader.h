#pragma once

#include "document/alternate_content.h"
#include "document/byte_windows.h"
#include "document/package_parts.h"
#include "platform/progress.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class File;
}
namespace document_detail {
class ParagraphNesting;
} // namespace document_detail

// Kinds of body markers, in the order their windows are compared at one offset.
enum class MarkerKind : std::uint8_t { ParaStart, ParaEnd, TableStart, TableEnd };

// "ParaStart", "ParaEnd", "TableStart" or "TableEnd".
const char *MarkerName(MarkerKind kind);

// One body marker: a paragraph or table start or end tag of word/document.xml. nPos is the offset
// the scan was visiting when it saw the tag; the tag itself begins 0 (ParaStart), 12 (ParaEnd),
// 18 (TableStart) or 25 (TableEnd) bytes after it. Documents are at most 512 MiB (see
// DocumentReader::kDocumentLimit), so kind and position share 32 bits: a flood of short tags costs
// 4 bytes a marker.
struct TagMarker {
    TagMarker() = default;
    constexpr TagMarker(MarkerKind markerKind, std::int32_t pos) : kind(markerKind), nPos(pos) {}
    MarkerKind kind : 2 = MarkerKind::ParaStart;
    std::int32_t nPos : 30 = 0;
    bool operator==(const TagMarker &) const = default;
};
static_assert(sizeof(TagMarker) == 4);

// The offset at which the marker's tag begins.
std::int64_t MarkerTagStart(const TagMarker &marker);

// One recovered text run, or the separator record ("###" texts, size 9999, bParaEnd 1) that
// follows each body paragraph. Texts are the document's own bytes (entities and UTF-8 undecoded).
// A self-contained copy: the reader keeps its records in a RunList.
struct RunRecord {
    std::string strFont;
    std::string strColor;
    std::string strThemeColor;
    std::string strThemeShade;
    int nSize = 0;
    std::string strHighlight;
    std::string strUnderline;
    std::string strLang;
    std::uint8_t bItalic = 0;
    std::uint8_t bBold = 0;
    std::uint8_t bUnderline = 0;
    std::string strText;
    std::uint8_t bParaEnd = 0;
    std::uint8_t bInTable = 0;
    std::uint8_t bNumbered = 0;
    std::string strAlign;
    int nRow = 0;
    int nCell = 0;
};

// Every field of a run record but its text, with the strings as ids of a RunList's string pool.
// Records with equal styles share one.
struct RunStyle {
    std::uint32_t font = 0;
    std::uint32_t color = 0;
    std::uint32_t themeColor = 0;
    std::uint32_t themeShade = 0;
    std::uint32_t highlight = 0;
    std::uint32_t underline = 0;
    std::uint32_t lang = 0;
    std::uint32_t align = 0;
    std::int32_t nSize = 0;
    std::int32_t nRow = 0;
    std::int32_t nCell = 0;
    std::uint8_t bItalic = 0;
    std::uint8_t bBold = 0;
    std::uint8_t bUnderline = 0;
    std::uint8_t bParaEnd = 0;
    std::uint8_t bInTable = 0;
    std::uint8_t bNumbered = 0;
    bool operator==(const RunStyle &) const = default;
};

// The run list. Each record is a shared style and its own text: property strings and styles are
// stored once however many records use them, so a record costs 12 bytes plus its text.
// operator[] and iteration give self-contained RunRecord copies (for tests and callers that
// want them); the page writer reads styles and texts in place.
class RunList {
public:
    // Pooled strings present from the start.
    static constexpr std::uint32_t kEmpty = 0;     // ""
    static constexpr std::uint32_t kSeparator = 1; // "###"

    RunList();
    RunList &operator=(const std::vector<RunRecord> &records);

    std::size_t size() const { return m_nEntries; }
    bool empty() const { return m_nEntries == 0; }
    // Removes every record; the pools stay, so ids held by a caller stay valid.
    void clear();
    void push_back(const RunRecord &record);
    RunRecord operator[](std::size_t k) const;
    std::vector<RunRecord> Records() const;

    class const_iterator {
    public:
        const_iterator(const RunList *list, std::size_t k) : m_list(list), m_k(k) {}
        RunRecord operator*() const { return (*m_list)[m_k]; }
        const_iterator &operator++() {
            ++m_k;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return m_k != other.m_k; }

    private:
        const RunList *m_list;
        std::size_t m_k;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The id of a string equal to text, added to the pool when new.
    std::uint32_t InternString(std::string_view text);
    std::string_view String(std::uint32_t id) const;
    // The id of a style equal to style, added when new.
    std::uint32_t InternStyle(const RunStyle &style);
    // Appends a record of an interned style.
    void Append(std::uint32_t style, std::string_view text);
    const RunStyle &StyleAt(std::size_t k) const { return m_styles[EntryAt(k).style]; }
    // Room for bytes more of text without moving the texts held.
    void ReserveText(std::size_t bytes);
    std::string_view TextAt(std::size_t k) const;

private:
    struct Entry {
        std::uint32_t style;
        std::uint32_t textOffset; // in m_texts; the separator text "###" is its first bytes
        std::uint32_t textLength;
    };
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    // Open addressing (linear probing) over ids + 1; 0 marks a free slot.
    static void Reindex(std::vector<std::uint32_t> &slots, std::size_t count,
                        std::uint64_t (*hash)(const RunList &, std::uint32_t), const RunList &list);
    static std::uint64_t StringHash(const RunList &list, std::uint32_t id);
    static std::uint64_t StyleHash(const RunList &list, std::uint32_t id);

    // Records in blocks of a fixed size: the list grows without copying what it holds.
    static constexpr std::size_t kBlockShift = 16;
    const Entry &EntryAt(std::size_t k) const {
        return m_blocks[k >> kBlockShift][k & ((std::size_t{1} << kBlockShift) - 1)];
    }
    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    std::size_t m_nEntries = 0;
    std::string m_texts;
    std::string m_stringBytes;
    std::vector<Span> m_strings;
    std::vector<std::uint32_t> m_stringSlots;
    std::vector<RunStyle> m_styles;
    std::vector<std::uint32_t> m_styleSlots;
};

// Reads the main document part, word/document.xml, of an unpacked package by fixed byte patterns
// (no XML parsing): body markers, text runs with their properties, and the HTML preview.
//
// One reader serves one run and is used by that run's worker thread only. The run sets
// m_hWndProgress (or leaves it null) before any other call; progress messages go to it
// synchronously from the calling thread. The run flag is read, never written; when it reads 0 each
// loop ends at its next test and the operation returns with what it found so far.
//
// Standard order: OpenDocument, ScanBodyMarkers, DropTableInnerMarkers, ExtractRuns,
// WriteHtmlPreview, ReleaseBuffers, Close.
class DocumentReader {
public:
    // runFlag must outlive the reader.
    explicit DocumentReader(const platform::RunFlag &runFlag);
    virtual ~DocumentReader();
    DocumentReader(const DocumentReader &) = delete;
    DocumentReader &operator=(const DocumentReader &) = delete;

    // Status of the last WriteHtmlPreview, whose own result is 0 in every case.
    enum class HtmlStatus {
        NotWritten,   // no WriteHtmlPreview yet
        Ok,           // every piece was written and the file closed
        CreateFailed, // the output file could not be created; nothing was written
        WriteFailed,  // a write or the close failed; the file is incomplete
    };

    // Documents longer than this (larger than any word processor writes) are not read.
    static constexpr std::int64_t kDocumentLimit = std::int64_t{512} * 1024 * 1024;

    // Opens path (a regular file only) and reads it whole. 1 when the document is open afterwards,
    // 0 when it cannot be opened or read, or is longer than m_nDocumentLimit (nothing is kept
    // then). An open document is closed first.
    int OpenDocument(std::string path);
    bool IsOpen() const { return m_bOpen; }
    // true when the open document holds a body start tag ("<w:body" and white space, ">" or "/>").
    // The runs take a document without one (salvaged to no bytes, or cut before its body) as
    // missing; a body without text is a document.
    bool HasBodyStart() const;
    // Closes the document and frees its bytes; harmless when nothing is open.
    void Close();

    // Appends the paragraph and table markers of the whole document to m_vecMarkers, in order of
    // position. Returns 1 on every path (nothing open, empty document, stopped).
    // Progress: range (0, length), position 0, then position i at each offset i with i mod 100 = 1.
    int ScanBodyMarkers();
    // Thins m_vecMarkers so that each table start that a table end closes (an end closes the
    // innermost open table) is followed by that end: what the table holds, nested tables too, is
    // read by the table pass. A start that none closes
    // (its end cut off or damaged) keeps the markers after it: Standard reads them as they come,
    // Advanced walks such a table itself. Progress: range (0, 100), position 0.
    void DropTableInnerMarkers();
    // Appends the text runs and separator records of the marker list to m_vecRuns; when out is
    // given, it receives a copy of m_vecRuns. Progress: range (0, 100), position 0, then
    // pairs x 100 / markers once per paragraph or table pair.
    void ExtractRuns(std::vector<RunRecord> *out = nullptr);
    // Writes m_vecRuns as an HTML page to outputPath (created or truncated; a symbolic link there is
    // refused). Texts go out as the document's bytes with "<" and ">" as entities. Returns 0 in
    // every case; LastHtmlStatus() tells whether the file was created and written whole.
    // Progress: range (0, 100) and position 0, i x 100 / n at each step of n records, then 100.
    int WriteHtmlPreview(const std::string &outputPath);
    HtmlStatus LastHtmlStatus() const { return m_htmlStatus; }
    // Empties m_vecMarkers and m_vecRuns and frees their memory. Properties, counters and the
    // document stay.
    void ReleaseBuffers();

    // Table pass of ExtractRuns: the table between the TableStart at start and its TableEnd at end
    // (visited offsets), walked tag by tag. Its rows and cells number the records; a row or cell
    // start also ends the one before it, whose end tag is lost; an end tag without a start is
    // passed over; a table nested in a cell gives its paragraphs to that cell, in their places.
    void ScanTableRows(std::int64_t start, std::int64_t end);
    // Appends the text records of the cell whose paragraph markers the table pass gathered;
    // cellEnd: where the cell ends (a paragraph without its end reads up to there).
    void ProcessCellParagraphs(std::int64_t cellEnd);

    // The page that receives UM_PROGRESS_RANGE / UM_PROGRESS_POS; null sends nothing. Not owned.
    platform::ProgressTarget *m_hWndProgress = nullptr;

    // Results of the passes, in document order; read by the rebuild, the writer and tests.
    std::vector<TagMarker> m_vecMarkers;
    RunList m_vecRuns;
    // The longest document OpenDocument reads; at most kDocumentLimit (a larger value counts as
    // kDocumentLimit).
    std::int64_t m_nDocumentLimit = kDocumentLimit;

    // Rebuilt package and zipper (document_rebuild.cpp, package_zipper.cpp).
    // Both run to their end (no progress, no run flag) on the calling run's worker thread. Their
    // results are the fixed ones the runs expect; the Last...Status() calls tell whether the
    // package really is whole.
    enum class RebuildStatus {
        NotRun,
        Ok,                 // the document was rebuilt (or left as the template's) and the items moved
        TemplateUnreadable, // the template document could not be read, or has no "<w:body>"
        CreateFailed,       // the new template document could not be created
        WriteFailed,        // a write to the new template document failed; it is incomplete
        Malformed,          // the rebuilt document would not parse: its root start tag (the template's
                            // with the added declarations) is not well-formed, or the pairs could
                            // not be read
    };
    enum class ZipStatus {
        NotRun,
        Ok,           // every file below the folder is in the package, which was closed whole
        NoFolder,     // the folder does not exist; no package was created
        CreateFailed, // the package file could not be created
        Incomplete,   // a file was left out (unreadable, name over 259 bytes, 4 GiB or more) or a
                      // write or the close failed
    };

    // Replaces the body of templateFolder's word/document.xml with the complete paragraphs and tables
    // of the open document, copied byte for byte, after the package items of sourceFolder were moved
    // over the template's and the package made consistent (package_parts::MakeConsistent: what its
    // relationships name is carried over or dropped). The salvaged [Content_Types].xml and _rels move
    // only when they name word/document.xml. The rebuilt root declares the prefixes of the damaged
    // root that the template's lacks; a paragraph that is not well-formed XML in that context, or
    // puts a table, row or cell where it may not lie, is left out; a table that is not, or has no
    // end, gives way to its paragraphs and sound nested tables; references to relationships the
    // package does not have are taken out of the others (package_parts::ContentEditor). Both
    // folders end with "/"; the open document is sourceFolder's word/document.xml with its markers
    // scanned and thinned. 1 when it went through to the moves
    // (m_vecMarkers is emptied then; LastRebuildStatus() tells whether the document was written
    // whole and parses), 0 when the template document could not be read or created, or a folder
    // path is empty (nothing moved), or a write to the new document failed.
    int RebuildDocumentXml(std::string sourceFolder, std::string templateFolder);
    RebuildStatus LastRebuildStatus() const { return m_rebuildStatus; }
    // The parts the last RebuildDocumentXml carried, kept or dropped (package_parts.h).
    const RebuildParts &LastRebuildParts() const { return m_rebuildParts; }
    // Moves the file or folder fromPath over toPath. Nothing happens when fromPath does not exist,
    // or is a file that is not a sound part (empty, or an XML part that is not well-formed): the
    // template's part is kept. In a moved folder, each file that is not sound is replaced by the
    // template's file of the same name, or removed when the template has none, and each
    // relationship part of the template's folder that the moved one lacks is put back. The old toPath is
    // moved aside first and restored when the move fails; an aside copy that cannot be deleted is
    // noted in LastRebuildParts() and never packed by ZipFolderToFile.
    void ReplacePackageItem(const std::string &fromPath, const std::string &toPath);
    // Deletes a file, or a folder with everything in it, never following a symbolic link. true when
    // the deletion succeeded.
    virtual bool DeleteFolderTree(const std::string &path);
    // folder + relative, each component of relative matched without regard to ASCII case when the
    // exact name does not exist (the first match in listing order wins); components that match
    // nothing are kept as given. For paths inside the work folder.
    static std::string FindPathNoCase(const std::string &folder, const std::string &relative);

    // Writes every file below folder (ending with "/") into a new ZIP package at zipPath, under its
    // path relative to folder, in sorted listing order, depth first. Returns 1 in every case; an
    // existing file at zipPath is replaced, and nothing is created when folder does not exist or
    // the path is empty.
    int ZipFolderToFile(std::string zipPath, std::string folder);
    ZipStatus LastZipStatus() const { return m_zipStatus; }
    // The package being written by ZipFolderToFile (defined in package_zipper.cpp).
    struct ZipWriter;
    // Adds every file below folderPath (no trailing "/") under relativePrefix + "/" + its relative
    // path. Returns 0.
    int AddFolderToZip(ZipWriter *writer, const std::string &relativePrefix, const std::string &folderPath);

private:
    RebuildStatus m_rebuildStatus = RebuildStatus::NotRun;
    RebuildParts m_rebuildParts;
    std::string m_itemBase; // the template folder while items are moved, for the names noted
    std::string ItemName(const std::string &path) const;
    // Replaces or removes the files of a folder just moved in that are not sound parts (aside: the
    // template's folder it replaced, or "").
    void CheckMovedFolder(const std::string &folder, const std::string &aside);
    // Moves the relationship parts of aside that folder lacks into it.
    void RestoreRelationshipParts(const std::string &folder, const std::string &aside);
    // Moves the eleven package items over the template's; whose content types and document
    // relationships the package holds afterwards.
    package_parts::PackageOrigin MovePackageItems(const std::string &sourceFolder,
                                                  const std::string &templateFolder);
    // Writes the rebuilt document into out (created, empty): the prefix with the damaged root's
    // declarations, "<w:body>", the pairs, the close.
    RebuildStatus WriteRebuiltDocument(platform::File &out, const std::string &prefix,
                                       const package_parts::DocumentReferences &references);
    ZipStatus m_zipStatus = ZipStatus::NotRun;

private:
    // The open document's bytes [0, size): the windows of every pass are compared in place.
    const char *Bytes() const { return m_document.get(); }
    std::int64_t Length() const { return m_nLength; }
    std::string_view Doc() const { return {Bytes(), static_cast<std::size_t>(m_nLength)}; }
    bool Running() const { return platform::IsRunning(m_bProcessRunning); }
    void SendRange(std::int64_t low, std::int64_t high);
    void SendPos(std::int64_t pos);
    // Reads the paragraph whose start is markers[k]: its own text, less the paragraphs and tables
    // nested in it (they come on their own); one without its end up to the next marker, or to
    // limit. Body paragraphs get the numbering test.
    void ReadParagraph(std::span<const TagMarker> markers, const document_detail::ParagraphNesting &nesting,
                       std::size_t k, std::int64_t limit, bool body);
    void NumberingTest(const std::vector<document_detail::ByteSpan> &spans);
    // Sets the paragraph's alignment and appends the text records of its own stretches of visited
    // offsets ([from, to) each), in order.
    void ParseParagraphRuns(const std::vector<document_detail::ByteSpan> &spans);
    void SetPropsFromBlock(std::string_view block);
    void SetString(std::uint32_t &id, std::string_view value);
    void AppendText(std::string_view text);
    void AppendSeparator();

    const platform::RunFlag &m_bProcessRunning;
    std::unique_ptr<char[]> m_document; // the open document's bytes
    std::int64_t m_nLength = 0;
    bool m_bOpen = false;
    HtmlStatus m_htmlStatus = HtmlStatus::NotWritten;

    int m_nRow = 0;  // 1-based row of the table being read; 0 outside tables
    int m_nCell = 0; // 1-based cell of the row being read; 0 outside rows
    // The paragraph markers of the cell being read (body convention), and how they nest.
    std::vector<TagMarker> m_vecCellMarkers;
    std::unique_ptr<document_detail::ParagraphNesting> m_cellNesting;
    // The forms of markup-compatibility blocks ExtractRuns passes over (made for its run).
    std::unique_ptr<document_detail::AlternateContent> m_alternate;
    // Scratch of the passes, kept from paragraph to paragraph.
    std::vector<document_detail::ByteSpan> m_spans;
    std::vector<document_detail::WindowHit> m_hits;
    std::vector<document_detail::WindowHit> m_tableHits;
    // The properties in force (carried over from run to run), the paragraph's alignment and
    // numbering, and the table row and cell, as the next text record takes them.
    RunStyle m_props;
    // m_props as last interned, and its id in m_vecRuns (stale when m_props differs).
    RunStyle m_lastProps;
    std::uint32_t m_nLastStyle = 0;
    bool m_bHaveStyle = false;
    // The separator records' style in m_vecRuns, once interned.
    std::uint32_t m_nSeparatorStyle = 0;
    bool m_bHaveSeparator = false;
};
