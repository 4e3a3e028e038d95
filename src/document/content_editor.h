#pragma once

// XML read with expat as plain names; the editor resolves namespace prefixes itself, so that the
// bindings around a stretch of content (the rebuilt document's root) are in force from the start
// at no cost per stretch. It checks the content the way a namespace-aware parser does and collects
// the byte ranges that take out references to relationships a part does not have.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct XML_ParserStruct;

namespace package_parts {

// Files are fed to expat in pieces of this size.
constexpr int kXmlPiece = 1 << 16;

struct ParserFree {
    void operator()(XML_ParserStruct *parser) const;
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// Feeds the file at path to parser; true when it was read to its end, held at least one byte and
// parsed without error (a handler may stop the parser to fail it).
bool ParseXmlFile(XML_ParserStruct *parser, const std::string &path);
// Feeds text to parser in pieces, never as its final input; false at the first error.
bool ParseXmlText(XML_ParserStruct *parser, std::string_view text);

// A namespace binding: prefix ("" the default namespace) and namespace name.
using Binding = std::pair<std::string, std::string>;

// A start tag as read: where it lies in the bytes it was read from and its attributes in order
// (values with their references expanded).
struct StartTag {
    std::size_t begin = 0;
    std::size_t end = 0; // just past its ">"
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The start tag of the root element of text, which may go on past it or end right after it. False
// when text does not reach a well-formed root start tag.
bool ReadRootStartTag(std::string_view text, StartTag &tag);

// The namespace declarations among a start tag's attributes.
std::vector<Binding> Declarations(const StartTag &tag);

// The bytes of the attribute qualifiedName in the start tag text tag (well-formed), from the white
// space before it to its closing quote, and of its value between the quotes. False when absent.
bool FindAttribute(std::string_view tag, std::string_view qualifiedName, std::size_t &begin,
                   std::size_t &valueBegin, std::size_t &valueEnd, std::size_t &end);

// true when a namespace declaration may bind prefix to name: the rules of namespaces in XML 1.0,
// and a name of URI characters.
bool IsValidDeclaration(std::string_view prefix, std::string_view name);

// Which references of a part point at nothing.
struct ReferenceRules {
    const std::set<std::string> *ids = nullptr;   // the relationship ids the part has
    const std::set<std::string> *types = nullptr; // the last segments of the types of its relationships
    bool mainDocument = false;                    // comment and note marks need their parts
};

// Byte offsets [begin, end) of the content or file read.
struct ByteRange {
    std::int64_t begin;
    std::int64_t end;
};

// Edits that take dangling references out of XML. An element with an attribute in the
// relationships namespace naming no relationship of the part (or, in the main document, a comment
// or note mark whose part is missing) goes: a w:hyperlink, and a paragraph, table, row, cell or
// text box, keep their content and lose the attribute; another element that holds text (a w:t)
// loses its start and end tags and keeps its content; one without text goes whole.
class ContentEditor {
public:
    explicit ContentEditor(const ReferenceRules &rules);
    ~ContentEditor();
    ContentEditor(const ContentEditor &) = delete;
    ContentEditor &operator=(const ContentEditor &) = delete;

    // false when no parser could be made: nothing can be read.
    bool IsReady() const;
    // The bindings in force around content read by CheckContent.
    void SetContext(const std::vector<Binding> &bindings);
    // Reads the concatenation of pieces as element content in the context. true when it is a
    // sequence of well-formed elements (with text, comments and the like between them) in UTF-8
    // with well-formed namespaces, closed in itself, whose WordprocessingML cells lie in rows, rows
    // in tables and tables at its top, in cells or in text boxes; removals then holds the edits,
    // offsets in the concatenation, in order and apart. Content that fails leaves nothing behind
    // for the next.
    bool CheckContent(std::initializer_list<std::string_view> pieces, std::vector<ByteRange> &removals);
    // Reads the XML file at path; true when it is well-formed with well-formed namespaces, with
    // removals as above in offsets of the file.
    bool CheckFile(const std::string &path, std::vector<ByteRange> &removals);
    // Elements of the last content or file read that went whole, and those that kept their content.
    std::uint64_t Dropped() const;
    std::uint64_t Unwrapped() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace package_parts
