#pragma once

#include <string>

// The main document part of an unpacked package. Word names it word/document.xml, but the package's
// officeDocument relationship may name any part: Word Online writes word/document2.xml (with
// word/_rels/document2.xml.rels), other writers other names. Both modes read word/document.xml, so
// the unpack step puts the main part there first. Qt-free; called on the run's worker thread, on a
// folder no other thread changes.

namespace package_parts {

// The main document part of the package unpacked in folder (ending with "/"): its name relative to
// folder as on disk, "" when none is found. The first rule that names a part the salvage holds wins:
//  - the target of the officeDocument relationship of _rels/.rels (transitional or strict type;
//    relative to the package root, "/" allowed, percent-encoded or not; one that leads out of the
//    package is refused);
//  - the part [Content_Types].xml gives a main document content type (document or template,
//    macro-enabled or not);
//  - word/document.xml;
//  - a .xml part whose root element is a WordprocessingML document (never a glossary document), one
//    under word/ first; only the first 8 KiB of each are read.
// A part counts only as a non-empty regular file below folder reached through real folders (no
// symbolic link), found in any ASCII case; a relationship or content types part is never the main
// part, nor is a part the first two rules name whose root element is not a document (another
// package's, stored inside this one and taken apart; a part whose start is damaged is taken).
// _rels/.rels or [Content_Types].xml that is not well-formed is passed over whole.
std::string FindMainPart(const std::string &folder);

enum class MainPartPlace {
    None,     // no main part was found: the folder is left as it was
    Standard, // the main part is word/document.xml already
    Moved,    // the main part was moved to word/document.xml
    Failed,   // the main part could not be moved (a file where a folder goes, a rename that failed)
};

// Puts the main part FindMainPart names at word/document.xml (the folder word/ in the case the
// package has it), and its relationship part (<folder>/_rels/<name>.rels) at
// word/_rels/document.xml.rels; a word/document.xml or word/_rels/document.xml.rels already there
// is not the main part's and is removed first. A main part from another folder than word/ has the
// relative targets of its relationships made absolute ("/folder/target"), so that they name the same
// parts. In _rels/.rels (when well-formed) each internal officeDocument relationship whose target
// the salvage does not hold now (the main part's old name, a lost part) then targets
// word/document.xml, and in [Content_Types].xml (when well-formed) the override of the main part
// names /word/document.xml and one that named the part that gave way goes; every other byte of
// both parts stays. Symbolic links are never followed and nothing outside folder is touched.
MainPartPlace PlaceMainPart(const std::string &folder);

} // namespace package_parts
