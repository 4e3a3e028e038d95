#include "document/content_editor.h"

#include "platform/file.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <unordered_map>

namespace package_parts {

void ParserFree::operator()(XML_ParserStruct *parser) const {
    XML_ParserFree(parser);
}

bool ParseXmlFile(XML_ParserStruct *parser, const std::string &path) {
    platform::File file;
    if (parser == nullptr || !file.Open(path, platform::File::Mode::Read)) {
        return false;
    }
    bool any = false;
    for (;;) {
        void *buffer = XML_GetBuffer(parser, kXmlPiece);
        if (buffer == nullptr) {
            return false;
        }
        const std::int64_t got = file.Read(buffer, kXmlPiece);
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

bool ParseXmlText(XML_ParserStruct *parser, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); at += kXmlPiece) {
        const std::size_t size = std::min<std::size_t>(kXmlPiece, text.size() - at);
        if (XML_Parse(parser, text.data() + at, static_cast<int>(size), XML_FALSE) != XML_STATUS_OK) {
            return false;
        }
    }
    return true;
}

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kRelationshipsNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};
constexpr std::string_view kWordNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};
// Content is read inside this element, so that a stretch may hold several elements.
constexpr std::string_view kWrapper = "<c>";

// Marks of the main document that point into the part of a relationship type, not by id.
struct NoteMark {
    std::string_view element;  // local name in the WordprocessingML namespace
    std::string_view partType; // the relationship type's last segment
};
constexpr NoteMark kNoteMarks[] = {
    {"commentReference", "comments"},   {"commentRangeStart", "comments"}, {"commentRangeEnd", "comments"},
    {"footnoteReference", "footnotes"}, {"endnoteReference", "endnotes"},
};

enum class Kind : std::uint8_t { Other, Relationships, Word };

Kind KindOf(std::string_view name) {
    if (std::find(std::begin(kRelationshipsNamespaces), std::end(kRelationshipsNamespaces), name) !=
        std::end(kRelationshipsNamespaces)) {
        return Kind::Relationships;
    }
    if (std::find(std::begin(kWordNamespaces), std::end(kWordNamespaces), name) !=
        std::end(kWordNamespaces)) {
        return Kind::Word;
    }
    return Kind::Other;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A local part or prefix must begin as a name does without its colon: not with a digit, ".", "-".
bool StartsName(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A namespace as bound: its name (null: no namespace) and its kind.
struct Namespace {
    const std::string *name = nullptr;
    Kind kind = Kind::Other;
};

// A namespace name written with the characters of a URI (and any non-ASCII byte): readers that
// split names at a separator refuse one holding a character a URI cannot.
bool IsUriText(std::string_view name) {
    constexpr std::string_view kMarks = "-._~:/?#[]@!$&'()*+,;=%";
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               static_cast<unsigned char>(c) >= 0x80 || kMarks.find(c) != std::string_view::npos;
    });
}

} // namespace

bool IsValidDeclaration(std::string_view prefix, std::string_view name) {
    if (prefix.find(':') != std::string_view::npos || prefix == "xmlns" || name == kXmlnsNamespace ||
        !IsUriText(name)) {
        return false;
    }
    if (prefix == "xml" || name == kXmlNamespace) {
        return prefix == "xml" && name == kXmlNamespace;
    }
    return prefix.empty() || !name.empty();
}

bool ReadRootStartTag(std::string_view text, StartTag &tag) {
    Parser parser(XML_ParserCreate(nullptr));
    if (!parser) {
        return false;
    }
    struct Reading {
        XML_Parser parser;
        StartTag *tag;
        bool found;
    } reading{parser.get(), &tag, false};
    XML_SetUserData(parser.get(), &reading);
    XML_SetStartElementHandler(parser.get(), [](void *data, const XML_Char *, const XML_Char **atts) {
        auto *r = static_cast<Reading *>(data);
        r->tag->attributes.clear();
        for (int i = 0; atts[i] != nullptr; i += 2) {
            r->tag->attributes.emplace_back(atts[i], atts[i + 1]);
        }
        r->tag->begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(r->parser));
        r->tag->end = r->tag->begin + static_cast<std::size_t>(XML_GetCurrentByteCount(r->parser));
        r->found = true;
        XML_StopParser(r->parser, XML_FALSE);
    });
    // The handler stops the parser at the root's start tag.
    ParseXmlText(parser.get(), text);
    return reading.found;
}

std::vector<Binding> Declarations(const StartTag &tag) {
    std::vector<Binding> out;
    for (const auto &[name, value] : tag.attributes) {
        if (name == "xmlns") {
            out.emplace_back("", value);
        } else if (name.starts_with("xmlns:")) {
            out.emplace_back(name.substr(6), value);
        }
    }
    return out;
}

bool FindAttribute(std::string_view tag, std::string_view qualifiedName, std::size_t &begin,
                   std::size_t &valueBegin, std::size_t &valueEnd, std::size_t &end) {
    std::size_t at = 1;
    while (at < tag.size() && !IsSpace(tag[at]) && tag[at] != '>' && tag[at] != '/') {
        ++at;
    }
    while (at < tag.size()) {
        const std::size_t spaceAt = at;
        while (at < tag.size() && IsSpace(tag[at])) {
            ++at;
        }
        const std::size_t nameAt = at;
        while (at < tag.size() && tag[at] != '=' && !IsSpace(tag[at]) && tag[at] != '>' && tag[at] != '/') {
            ++at;
        }
        const std::string_view name = tag.substr(nameAt, at - nameAt);
        while (at < tag.size() && IsSpace(tag[at])) {
            ++at;
        }
        if (name.empty() || at >= tag.size() || tag[at] != '=') {
            return false;
        }
        ++at;
        while (at < tag.size() && IsSpace(tag[at])) {
            ++at;
        }
        if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) {
            return false;
        }
        const std::size_t close = tag.find(tag[at], at + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        if (name == qualifiedName) {
            begin = spaceAt;
            valueBegin = at + 1;
            valueEnd = close;
            end = close + 1;
            return true;
        }
        at = close + 1;
    }
    return false;
}

struct ContentEditor::State {
    explicit State(const ReferenceRules &r) : rules(r) {
        if (rules.ids == nullptr) {
            rules.ids = &none;
        }
        if (rules.types == nullptr) {
            rules.types = &none;
        }
    }

    // A namespace declared inside what is read, in force until its element ends.
    struct Local {
        std::string prefix;
        std::string name;
        Namespace bound;
        int depth;
        std::int64_t shadowed; // the binding of the prefix it hides in locals, or -1
    };
    // The WordprocessingML elements that place tables: a cell lies in a row, a row in a table, a
    // table in a cell, a text box or the body (the content's top). Other elements between them
    // (content controls, custom XML) do not count.
    enum class Block : std::uint8_t { Paragraph, Table, Row, Cell, TextBox };
    struct OpenBlock {
        int depth;
        Block block;
    };
    // An element with a dangling reference, open. Small: a hostile document nests them deep.
    struct Open {
        std::int64_t tagBegin;
        std::uint32_t tagLength;
        std::int32_t depth;
        std::uint32_t editsAtStart;
        std::uint32_t droppedAtStart;
        std::uint32_t unwrappedAtStart;
        std::uint32_t referencesAt; // its references' ranges in references, up to the end
        bool kept;                  // keeps its tags and content, loses its dangling references
        bool text;                  // holds a w:t
    };

    ReferenceRules rules;
    const std::set<std::string> none;
    Parser parser;
    const unsigned long salt = std::random_device()();
    bool fresh = false; // reset, with the wrapper read
    int level = 0;      // the depth at which content begins: 1 in the wrapper, 0 in a file
    std::string xmlName{kXmlNamespace};
    std::vector<std::pair<std::string, Namespace>> context; // sorted by prefix
    std::deque<std::string> contextNames;
    std::deque<Local> locals;
    std::unordered_map<std::string, std::size_t> innermost; // prefix -> its binding in locals
    std::string cachedPrefix;
    Namespace cachedNamespace;
    bool cached = false;
    int depth = 0;
    std::int64_t fed = 0;
    std::int64_t base = 0;
    std::int64_t lastEnd = -1;
    bool failed = false;
    bool placeBlocks = false; // content: tables, rows and cells must lie where they may
    std::vector<OpenBlock> blocks;
    std::vector<Open> open;
    std::vector<ByteRange> references; // of the open elements that keep their tags
    std::vector<ByteRange> edits;
    std::uint64_t dropped = 0;
    std::uint64_t unwrapped = 0;
    std::vector<std::pair<Namespace, const char *>> prefixed; // per element: namespaced attributes
    std::vector<const char *> dangling;                       // per element: its dangling references

    void Fail() {
        failed = true;
        XML_StopParser(parser.get(), XML_FALSE);
    }

    // The namespace bound to prefix; false when none is ("" is always found: no namespace).
    bool Lookup(std::string_view prefix, Namespace &out) {
        if (cached && prefix == cachedPrefix) {
            out = cachedNamespace;
            return true;
        }
        bool found = false;
        if (!innermost.empty()) {
            const auto local = innermost.find(std::string(prefix));
            if (local != innermost.end()) {
                out = locals[local->second].bound;
                found = true;
            }
        }
        if (!found) {
            const auto at =
                std::lower_bound(context.begin(), context.end(), prefix,
                                 [](const auto &entry, std::string_view key) { return entry.first < key; });
            found = at != context.end() && at->first == prefix;
            out = found ? at->second : Namespace{};
        }
        if (!found && !prefix.empty()) {
            return false;
        }
        cachedPrefix.assign(prefix);
        cachedNamespace = out;
        cached = true;
        return true;
    }

    // Resolves a qualified name; false when it is not one or its prefix is not bound. An unprefixed
    // attribute is in no namespace, an unprefixed element in the default one.
    bool Resolve(const char *qualified, bool element, Namespace &ns, const char *&local) {
        const char *colon = std::strchr(qualified, ':');
        if (colon == nullptr) {
            local = qualified;
            ns = Namespace{};
            return !element || Lookup("", ns);
        }
        local = colon + 1;
        if (colon == qualified || !StartsName(colon[1]) || std::strchr(colon + 1, ':') != nullptr) {
            return false;
        }
        const std::string_view prefix(qualified, static_cast<std::size_t>(colon - qualified));
        if (prefix == "xml") {
            ns = Namespace{&xmlName, Kind::Other};
            return true;
        }
        return prefix != "xmlns" && Lookup(prefix, ns);
    }

    // Takes in the namespace declarations among atts; false when one is not allowed.
    bool Declare(const XML_Char **atts) {
        for (int i = 0; atts[i] != nullptr; i += 2) {
            const char *name = atts[i];
            if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':')) {
                continue;
            }
            const std::string_view prefix = name[5] == '\0' ? std::string_view() : std::string_view(name + 6);
            const std::string_view value = atts[i + 1];
            if ((name[5] == ':' && (prefix.empty() || !StartsName(prefix[0]))) ||
                !IsValidDeclaration(prefix, value)) {
                return false;
            }
            if (prefix == "xml") {
                continue;
            }
            Local &made = locals.emplace_back(Local{std::string(prefix), std::string(value), {}, depth, -1});
            made.bound = value.empty() ? Namespace{} : Namespace{&made.name, KindOf(value)};
            const auto [at, added] = innermost.emplace(made.prefix, locals.size() - 1);
            if (!added) {
                made.shadowed = static_cast<std::int64_t>(at->second);
                at->second = locals.size() - 1;
            }
            cached = false;
        }
        return true;
    }

    static void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **atts) {
        static_cast<State *>(data)->Start(name, atts);
    }
    static void XMLCALL OnEnd(void *data, const XML_Char *) { static_cast<State *>(data)->End(); }

    void Start(const XML_Char *name, const XML_Char **atts) {
        ++depth;
        if (failed || depth <= level) {
            return;
        }
        if (!Declare(atts)) {
            Fail();
            return;
        }
        Namespace element;
        const char *local = nullptr;
        if (!Resolve(name, true, element, local)) {
            Fail();
            return;
        }
        prefixed.clear();
        dangling.clear();
        for (int i = 0; atts[i] != nullptr; i += 2) {
            const char *attribute = atts[i];
            if (std::strncmp(attribute, "xmlns", 5) == 0 && (attribute[5] == '\0' || attribute[5] == ':')) {
                continue;
            }
            Namespace ns;
            const char *attributeLocal = nullptr;
            if (!Resolve(attribute, false, ns, attributeLocal)) {
                Fail();
                return;
            }
            if (ns.name == nullptr) {
                continue;
            }
            prefixed.emplace_back(ns, attributeLocal);
            if (ns.kind == Kind::Relationships && atts[i + 1][0] != '\0' &&
                rules.ids->count(atts[i + 1]) == 0) {
                dangling.push_back(attribute);
            }
        }
        if (prefixed.size() > 1 && !AttributesApart()) {
            Fail();
            return;
        }
        const bool word = element.kind == Kind::Word;
        if (word && placeBlocks && !PlaceBlock(local)) {
            Fail();
            return;
        }
        bool mark = false;
        if (word && rules.mainDocument) {
            for (const NoteMark &note : kNoteMarks) {
                if (note.element == local && rules.types->count(std::string(note.partType)) == 0) {
                    mark = true;
                }
            }
        }
        if (!dangling.empty() || mark) {
            // A hyperlink keeps its tags; so does a paragraph, table, row, cell or text box, which
            // unwrapped would put what it holds where it may not lie. One whose references cannot
            // be cut out fails the content.
            Block block{};
            const bool isBlock = word && BlockOf(local, block);
            if (!Opened(word && !mark && (isBlock || std::strcmp(local, "hyperlink") == 0)) && isBlock) {
                Fail();
                return;
            }
        }
        // The innermost open element holds the text; it tells the one around it when it closes.
        if (word && std::strcmp(local, "t") == 0 && !open.empty()) {
            open.back().text = true;
        }
    }

    // The block a local name of the WordprocessingML namespace opens; false for other elements.
    static bool BlockOf(const char *local, Block &block) {
        if (local[0] == 'p' && local[1] == '\0') {
            block = Block::Paragraph;
        } else if (local[0] != 't') {
            return false;
        } else if (std::strcmp(local + 1, "bl") == 0) {
            block = Block::Table;
        } else if (std::strcmp(local + 1, "r") == 0) {
            block = Block::Row;
        } else if (std::strcmp(local + 1, "c") == 0) {
            block = Block::Cell;
        } else if (std::strcmp(local + 1, "xbxContent") == 0) {
            block = Block::TextBox;
        } else {
            return false;
        }
        return true;
    }

    // Notes the block the element just started opens; false when it lies where it may not, which a
    // word processor refuses (a cell torn from its row by damage, a table inside a paragraph).
    bool PlaceBlock(const char *local) {
        Block block{};
        if (!BlockOf(local, block)) {
            return true;
        }
        const bool top = blocks.empty();
        const Block around = top ? Block::Paragraph : blocks.back().block;
        bool fits = true;
        switch (block) {
        case Block::Cell:
            fits = !top && around == Block::Row;
            break;
        case Block::Row:
            fits = !top && around == Block::Table;
            break;
        case Block::Table:
            fits = top || around == Block::Cell || around == Block::TextBox;
            break;
        case Block::Paragraph:
        case Block::TextBox:
            break;
        }
        if (fits) {
            blocks.push_back({depth, block});
        }
        return fits;
    }

    // false when two prefixes of one namespace make the same attribute twice.
    bool AttributesApart() {
        const auto same = [](const std::pair<Namespace, const char *> &a,
                             const std::pair<Namespace, const char *> &b) {
            return std::strcmp(a.second, b.second) == 0 && *a.first.name == *b.first.name;
        };
        if (prefixed.size() <= 8) {
            for (std::size_t i = 1; i < prefixed.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (same(prefixed[i], prefixed[j])) {
                        return false;
                    }
                }
            }
            return true;
        }
        std::sort(prefixed.begin(), prefixed.end(), [](const auto &a, const auto &b) {
            const int local = std::strcmp(a.second, b.second);
            return local != 0 ? local < 0 : *a.first.name < *b.first.name;
        });
        return std::adjacent_find(prefixed.begin(), prefixed.end(), same) == prefixed.end();
    }

    // Notes the element just started as one with a dangling reference, to keep its tags when
    // keepTags; false when they are to be kept but the references could not be found in them.
    bool Opened(bool keepTags) {
        const std::int64_t tagBegin = XML_GetCurrentByteIndex(parser.get()) - base;
        const int count = XML_GetCurrentByteCount(parser.get());
        Open &o = open.emplace_back(
            Open{tagBegin, static_cast<std::uint32_t>(count), depth, static_cast<std::uint32_t>(edits.size()),
                 static_cast<std::uint32_t>(dropped), static_cast<std::uint32_t>(unwrapped),
                 static_cast<std::uint32_t>(references.size()), false, false});
        if (!keepTags) {
            return true;
        }
        // The references are cut out of the start tag as written.
        int offset = 0;
        int size = 0;
        const char *context = XML_GetInputContext(parser.get(), &offset, &size);
        if (context == nullptr || offset < 0 || count < 0 || offset + count > size) {
            return false;
        }
        const std::string_view tag(context + offset, static_cast<std::size_t>(count));
        for (const char *attribute : dangling) {
            std::size_t begin = 0, valueBegin = 0, valueEnd = 0, end = 0;
            if (!FindAttribute(tag, attribute, begin, valueBegin, valueEnd, end)) {
                references.resize(o.referencesAt);
                return false;
            }
            references.push_back(
                {tagBegin + static_cast<std::int64_t>(begin), tagBegin + static_cast<std::int64_t>(end)});
        }
        o.kept = true;
        return true;
    }

    void End() {
        if (failed) {
            return;
        }
        const std::int64_t at = XML_GetCurrentByteIndex(parser.get()) - base;
        const std::int64_t end = at + XML_GetCurrentByteCount(parser.get());
        if (!open.empty() && open.back().depth == depth) {
            Close(end, at);
        }
        if (!blocks.empty() && blocks.back().depth == depth) {
            blocks.pop_back();
        }
        while (!locals.empty() && locals.back().depth == depth) {
            const Local &gone = locals.back();
            if (gone.shadowed >= 0) {
                innermost[gone.prefix] = static_cast<std::size_t>(gone.shadowed);
            } else {
                innermost.erase(gone.prefix);
            }
            locals.pop_back();
            cached = false;
        }
        --depth;
        lastEnd = end;
    }

    // The element with a dangling reference ends at end, its end tag beginning at endTag (end itself
    // for an empty element).
    void Close(std::int64_t end, std::int64_t endTag) {
        const Open o = open.back();
        open.pop_back();
        const std::int64_t tagEnd = o.tagBegin + o.tagLength;
        if (o.kept) {
            edits.insert(edits.end(), references.begin() + o.referencesAt, references.end());
            ++unwrapped;
        } else if (o.text) {
            edits.push_back({o.tagBegin, tagEnd});
            if (end > tagEnd) {
                edits.push_back({endTag, end});
            }
            ++unwrapped;
        } else {
            edits.resize(o.editsAtStart);
            dropped = o.droppedAtStart;
            unwrapped = o.unwrappedAtStart;
            edits.push_back({o.tagBegin, end});
            ++dropped;
        }
        references.resize(o.referencesAt);
        if (o.text && !open.empty()) {
            open.back().text = true;
        }
    }

    void Begin(int contentLevel, const char *encoding) {
        XML_ParserReset(parser.get(), encoding);
        // One salt for the editor's life: expat would draw a new one from the system at each start.
        XML_SetHashSalt(parser.get(), salt);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
        // A stretch is judged once its last byte is fed: expat 2.6 would hold back a long token's
        // end until much more input came, and the stretch would seem unclosed.
        XML_SetReparseDeferralEnabled(parser.get(), XML_FALSE);
#endif
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &State::OnStart, &State::OnEnd);
        level = contentLevel;
        depth = 0;
        fed = 0;
        locals.clear();
        innermost.clear();
        open.clear();
        blocks.clear();
        references.clear();
        cached = false;
        failed = false;
        fresh = false;
    }

    void StartReading() {
        base = fed;
        lastEnd = -1;
        edits.clear();
        dropped = 0;
        unwrapped = 0;
    }

    // The edits of what was read, in order.
    void TakeEdits(std::vector<ByteRange> &removals) {
        std::sort(edits.begin(), edits.end(),
                  [](const ByteRange &a, const ByteRange &b) { return a.begin < b.begin; });
        removals.swap(edits);
        edits.clear();
    }
};

ContentEditor::ContentEditor(const ReferenceRules &rules) : m_state(std::make_unique<State>(rules)) {
    m_state->parser.reset(XML_ParserCreate("UTF-8"));
}

ContentEditor::~ContentEditor() = default;

bool ContentEditor::IsReady() const {
    return m_state->parser != nullptr;
}

void ContentEditor::SetContext(const std::vector<Binding> &bindings) {
    State &s = *m_state;
    s.context.clear();
    s.contextNames.clear();
    for (const auto &[prefix, name] : bindings) {
        const std::string &kept = s.contextNames.emplace_back(name);
        s.context.emplace_back(prefix, name.empty() ? Namespace{} : Namespace{&kept, KindOf(name)});
    }
    std::stable_sort(s.context.begin(), s.context.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // The first binding of a prefix holds.
    s.context.erase(std::unique(s.context.begin(), s.context.end(),
                                [](const auto &a, const auto &b) { return a.first == b.first; }),
                    s.context.end());
    s.cached = false;
}

bool ContentEditor::CheckContent(std::initializer_list<std::string_view> pieces,
                                 std::vector<ByteRange> &removals) {
    State &s = *m_state;
    removals.clear();
    if (!s.parser) {
        return false;
    }
    if (!s.fresh) {
        s.Begin(1, "UTF-8");
        s.placeBlocks = true;
        if (!ParseXmlText(s.parser.get(), kWrapper)) {
            return false;
        }
        s.fed = static_cast<std::int64_t>(kWrapper.size());
        s.fresh = true;
    }
    s.StartReading();
    bool ok = true;
    for (std::string_view piece : pieces) {
        ok = ok && ParseXmlText(s.parser.get(), piece);
        s.fed += static_cast<std::int64_t>(piece.size());
    }
    // Closed in itself: back at the wrapper's level, its last byte the end of an element.
    if (!ok || s.failed || s.depth != s.level || s.lastEnd != s.fed - s.base) {
        s.fresh = false;
        return false;
    }
    s.TakeEdits(removals);
    return true;
}

bool ContentEditor::CheckFile(const std::string &path, std::vector<ByteRange> &removals) {
    State &s = *m_state;
    removals.clear();
    if (!s.parser) {
        return false;
    }
    s.Begin(0, nullptr);
    s.placeBlocks = false;
    s.StartReading();
    const bool ok = ParseXmlFile(s.parser.get(), path) && !s.failed;
    s.fresh = false;
    if (!ok) {
        return false;
    }
    s.TakeEdits(removals);
    return true;
}

std::uint64_t ContentEditor::Dropped() const {
    return m_state->dropped;
}

std::uint64_t ContentEditor::Unwrapped() const {
    return m_state->unwrapped;
}

} // namespace package_parts
