#pragma once

#include "document/content_editor.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// What the rebuild did to the package's parts beyond the rebuilt document. Names are part names
// relative to the template folder ("word/header1.xml"), in the order the rebuild met them. The save
// runs read it through DocumentReader::LastRebuildParts().
struct RebuildParts {
    // Parts brought over from the salvaged package because a relationship of the package names them
    // (with their own relationship parts).
    std::vector<std::string> carried;
    // Template parts kept because the salvaged part that was to replace them was empty or, for an
    // XML part, not well-formed; the package's relationships and content types when the salvaged
    // ones do not name word/document.xml; relationship parts a moved folder lacked.
    std::vector<std::string> kept;
    // Parts not in the package: named by a relationship but missing from the salvage or unsound, a
    // moved part that was unsound with no template part to keep, or the relationship part of a part
    // that is not in the package.
    std::vector<std::string> dropped;
    // Relationships removed because their target is not in the package: "<relationship part>#<Id>".
    std::vector<std::string> droppedRelationships;
    // Content-type overrides removed because their part is not in the package.
    std::vector<std::string> droppedOverrides;
    // Elements removed whole from XML parts because they referenced a relationship that is not
    // there (or, in word/document.xml, a missing comments or notes part).
    std::uint64_t droppedElements = 0;
    // Elements that lost such a reference but kept their content: a hyperlink its relationship id,
    // another element holding text its start and end tags.
    std::uint64_t unwrappedElements = 0;
    // Parts the document reaches by type (numbering, notes, comments, the macro project) given a
    // relationship again because the document's own relationships were lost.
    std::vector<std::string> linked;
    // Paragraphs of the damaged document left out because they were not well-formed (in the
    // rebuilt root's namespaces, with cells in rows, rows in tables and tables outside paragraphs
    // but in text boxes), or lay in such pairs when reading them again had cost 8 x the document
    // + 16 MiB. A table that is not well-formed is not left out whole: see flattenedTables.
    std::uint64_t leftOutPairs = 0;
    // Tables that were not well-formed, or lacked their end tag, whose paragraphs and well-formed
    // nested tables were copied in their place into the body, in order. Their paragraphs that were
    // not well-formed count in leftOutPairs, the tables themselves do not.
    std::uint64_t flattenedTables = 0;

    // A copy put aside while an item was replaced, which could not be deleted afterwards. The
    // zipper never packs it.
    struct AsideCopy {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    std::vector<AsideCopy> leftAside;

    // true when path (lstat, not followed) is one of the aside copies left behind.
    bool IsLeftAside(const std::string &path) const;
};

namespace package_parts {

// Calls visit with the relative name of every file below folder (ending with "/"), symbolic links
// and report's aside copies passed over, linked folders never entered.
void VisitFiles(const std::string &folder, const RebuildParts &report,
                const std::function<void(const std::string &relative)> &visit);
// An XML part by its name: ".xml", ".rels" or ".vml", in any ASCII case.
bool IsXmlName(std::string_view name);
// true when the file is well-formed XML with well-formed namespaces. An empty file is not.
bool IsWellFormedXml(const std::string &path);
// The same for text in memory.
bool IsWellFormedXmlText(std::string_view text);
// A part the package can take: a regular file that is not empty and, when its name is an XML
// part's, well-formed.
bool IsSoundPart(const std::string &path);

// Where the readers look for the main document part (main_part.h puts it there).
inline constexpr const char *kMainDocumentPart = "word/document.xml";

// The folder part of a part name, with its "/" ("" at the root).
std::string FolderOf(const std::string &part);
// The relationship part of a part ("" is the package itself).
std::string RelsNameOf(const std::string &part);

// A part name percent-decoded ("%20" a space); other bytes, and a "%" not followed by two hex
// digits, as they are.
std::string PercentDecoded(std::string_view text);
// The part name a relationship target names from folder (the folder of its source part, ending with
// "/", or "" for the package): "/" is the package root, "." and ".." are followed, a fragment is
// left off, percent-encoding is kept. Empty when it leads out of the package or names nothing.
std::string ResolveTarget(const std::string &folder, std::string_view target);

// value escaped for an attribute value in either quote (white space as character references, so
// that it stays as it is).
std::string AttributeText(std::string_view value);

// A change of a file's bytes: [begin, end) replaced by text.
struct ByteEdit {
    std::int64_t begin;
    std::int64_t end;
    std::string text;
};
// Rewrites the file at path with the edits (in order, apart) through a new file renamed over it;
// every other byte stays. False when it could not; the file is left as it was then.
bool EditFile(const std::string &path, const std::vector<ByteEdit> &edits);

// true when the relationship part at path is sound and its officeDocument relationship names
// word/document.xml (in any ASCII case).
bool RelationshipsNameMainDocument(const std::string &path);
// true when the content types at path are sound and give /word/document.xml an override.
bool ContentTypesNameMainDocument(const std::string &path);

// Whose the package's content types and the document's relationships are after the moves.
struct PackageOrigin {
    // [Content_Types].xml is the template's: it is completed for the parts the package takes
    // (overrides by relationship type, defaults for picture and binary extensions).
    bool templateContentTypes = false;
    // word/_rels/document.xml.rels is the template's: no id of the document names one of its
    // relationships, and the parts the document reaches by type get a relationship in it.
    bool templateDocumentRelationships = false;
};

// What word/document.xml may reference once the package is consistent.
struct DocumentReferences {
    std::set<std::string> ids;   // relationship ids
    std::set<std::string> types; // last segments of the relationship types
};

// Makes the package in templateFolder consistent after the salvaged items were moved in: carries
// over from sourceFolder every part its relationships name (through the carried parts' own
// relationships), when it is there, sound and has a content type; a part already in the package
// needs a content type too, and one nothing names goes without one; drops relationships whose
// target is not in the package, content-type overrides of parts not in it, relationship parts of
// parts not in it, and, in word/document.xml and every part that lost a relationship, each
// reference to a relationship id its part does not have (and, in word/document.xml, each comment,
// footnote or endnote mark when the document has no relationship to such a part), as
// ContentEditor does. With document given, word/document.xml is left alone and what it may
// reference is put there instead. Both folders end with "/". Aside copies in report are never
// taken for parts.
void MakeConsistent(const std::string &sourceFolder, const std::string &templateFolder, RebuildParts &report,
                    const PackageOrigin &origin = {}, DocumentReferences *document = nullptr);

} // namespace package_parts
