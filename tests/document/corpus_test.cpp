#include "document_fixture.h"
#include "platform/folder.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

namespace {

const std::string kCorpus = DOTM_CORPUS_DIR;

// word/document.xml of an intact package.
bool ReadDocumentXml(const std::string &package, std::string &out) {
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(package.c_str()), unzClose);
    if (!zip || unzLocateFile(zip.get(), "word/document.xml", 1) != UNZ_OK ||
        unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        return false;
    }
    out.clear();
    char buffer[1 << 16];
    int got = 0;
    while ((got = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    unzCloseCurrentFile(zip.get());
    return got == 0;
}

// Every paragraph element starts "<w:p w:rsidR": the fixed patterns can see all of them.
bool AllParagraphsVisible(const std::string &doc) {
    std::size_t count = 0;
    for (std::size_t p = doc.find("<w:p"); p != std::string::npos; p = doc.find("<w:p", p + 1)) {
        const char next = p + 4 < doc.size() ? doc[p + 4] : '\0';
        if (next == ' ' || next == '>' || next == '/') {
            if (doc.compare(p, 12, "<w:p w:rsidR") != 0) {
                return false;
            }
            ++count;
        }
    }
    return count > 0;
}

// A truth line back to the bytes it stands for (\\ \n \r \t escaped).
std::string Unescape(const std::string &line) {
    std::string out;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '\\' && k + 1 < line.size()) {
            const char c = line[++k];
            out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
        } else {
            out.push_back(line[k]);
        }
    }
    return out;
}

// The page's text: tags removed, and the numbering arrow that the page puts before numbered runs.
std::string PageText(const std::string &html) {
    std::string bare; // the arrows out first: their ">" is the only one outside a tag
    for (std::size_t p = 0;;) {
        const std::size_t arrow = html.find("->\t", p);
        bare.append(html, p, arrow == std::string::npos ? std::string::npos : arrow - p);
        if (arrow == std::string::npos) {
            break;
        }
        p = arrow + 3;
    }
    std::string text;
    bool inTag = false;
    for (char c : bare) {
        if (c == '<') {
            inTag = true;
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            text.push_back(c);
        }
    }
    return text;
}

// How the page writes a text: angle brackets as entities.
std::string AsOnPage(const std::string &text) {
    std::string out;
    for (char c : text) {
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return out;
}

// Where each paragraph of the pattern truth stands: in the body, in a table the patterns can read
// (rows that start "<w:tr w:rsidR", no table inside), or in another table; or whether it holds a
// paragraph (a text box), whose truth line runs on into the inner paragraph's text while the
// reader gives the outer paragraph only its separator.
enum class Place { Body, ReadableTable, OtherTable, HoldsParagraph };

bool RowsReadable(const std::string &doc, std::size_t from, std::size_t to) {
    for (std::size_t p = doc.find("<w:tr", from); p != std::string::npos && p < to;
         p = doc.find("<w:tr", p + 1)) {
        const char next = p + 5 < doc.size() ? doc[p + 5] : '\0';
        if ((next == ' ' || next == '>') && doc.compare(p, 13, "<w:tr w:rsidR") != 0) {
            return false;
        }
    }
    return true;
}

std::vector<Place> PatternParagraphPlaces(const std::string &doc) {
    // Outermost tables with whether they can be read.
    struct Range {
        std::size_t from, to;
        bool readable;
    };
    std::vector<Range> tables;
    int depth = 0;
    bool nested = false;
    std::size_t start = 0;
    // Walk start and end tags together.
    std::vector<std::pair<std::size_t, int>> tags;
    for (std::size_t p = doc.find("<w:tbl>"); p != std::string::npos; p = doc.find("<w:tbl>", p + 1)) {
        tags.push_back({p, 1});
    }
    for (std::size_t p = doc.find("</w:tbl>"); p != std::string::npos; p = doc.find("</w:tbl>", p + 1)) {
        tags.push_back({p, -1});
    }
    std::sort(tags.begin(), tags.end());
    for (auto [offset, step] : tags) {
        if (step > 0) {
            if (depth == 0) {
                start = offset;
                nested = false;
            } else {
                nested = true;
            }
            ++depth;
        } else if (depth > 0 && --depth == 0) {
            tables.push_back({start, offset, !nested && RowsReadable(doc, start, offset)});
        }
    }
    std::vector<Place> places;
    std::size_t pos = 0;
    while (true) {
        const std::size_t s = doc.find("<w:p w:rsidR", pos);
        if (s == std::string::npos) {
            break;
        }
        Place place = Place::Body;
        for (const Range &t : tables) {
            if (t.from < s && s < t.to) {
                place = t.readable ? Place::ReadableTable : Place::OtherTable;
            }
        }
        places.push_back(place);
        const std::size_t gt = doc.find('>', s);
        if (gt == std::string::npos) {
            break;
        }
        if (doc[gt - 1] == '/') {
            pos = gt + 1;
            continue;
        }
        const std::size_t e = doc.find("</w:p>", gt + 1);
        if (e == std::string::npos) {
            break;
        }
        if (doc.find("<w:p w:rsidR", gt) < e) {
            places.back() = Place::HoldsParagraph;
        }
        pos = e + 6;
    }
    return places;
}

// For every real package whose paragraphs the fixed patterns all see: each non-empty paragraph
// line of the pattern truth appears, in order, in the text of the page. Lines of tables that hold
// tables (thinning pairs such a table with its inner end) or whose rows the patterns do not see
// are left out.
TEST(Corpus, PageHoldsThePatternTruth) {
    const std::string real = kCorpus + "/real";
    std::vector<platform::FoundEntry> entries;
    if (!platform::ListFolder(real, entries)) {
        GTEST_SKIP() << "no corpus at " << real;
    }
    int checked = 0;
    int compared = 0;
    for (const platform::FoundEntry &entry : entries) {
        std::string doc;
        if (entry.isDirectory || !ReadDocumentXml(entry.path, doc) || !AllParagraphsVisible(doc)) {
            continue;
        }
        std::ifstream truth(kCorpus + "/truth/" + entry.name + ".patterns.txt", std::ios::binary);
        if (!truth) {
            continue;
        }
        SCOPED_TRACE(entry.name);
        ReaderFixture f;
        ASSERT_TRUE(f.Open(doc));
        const std::string html = f.Html();
        ASSERT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::Ok);
        const std::string text = PageText(html);

        const std::vector<Place> places = PatternParagraphPlaces(doc);
        std::string line;
        std::size_t index = 0;
        std::size_t at = 0;
        while (std::getline(truth, line)) {
            const Place place = index < places.size() ? places[index] : Place::Body;
            ++index;
            if (line.empty() || place == Place::OtherTable || place == Place::HoldsParagraph) {
                continue;
            }
            const std::string want = AsOnPage(Unescape(line));
            const std::size_t hit = text.find(want, at);
            EXPECT_NE(hit, std::string::npos)
                << "paragraph " << index << (place == Place::Body ? "" : " (in a table)")
                << " not found in order: " << line;
            if (hit != std::string::npos) {
                at = hit + want.size();
                ++compared;
            }
        }
        EXPECT_EQ(index, places.size());
        ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_GT(compared, 0);
    RecordProperty("packages", checked);
    RecordProperty("lines", compared);
}

// Every real package with a word/document.xml: the page holds every non-empty paragraph line of the
// text truth (every paragraph, as an XML parser sees it), whatever the form of its start tag, also
// the text beside a text box and the cells around a nested table. A line is looked for anywhere:
// the truth repeats a box's paragraphs from each form of its markup-compatibility block, the page
// shows them once.
TEST(Corpus, PageHoldsTheTextTruth) {
    const std::string real = kCorpus + "/real";
    std::vector<platform::FoundEntry> entries;
    if (!platform::ListFolder(real, entries)) {
        GTEST_SKIP() << "no corpus at " << real;
    }
    std::size_t lines = 0;
    std::size_t held = 0;
    int packages = 0;
    for (const platform::FoundEntry &entry : entries) {
        std::string doc;
        if (entry.isDirectory || !ReadDocumentXml(entry.path, doc)) {
            continue;
        }
        std::ifstream truth(kCorpus + "/truth/" + entry.name + ".txt", std::ios::binary);
        if (!truth) {
            continue;
        }
        SCOPED_TRACE(entry.name);
        ReaderFixture f;
        ASSERT_TRUE(f.Open(doc));
        const std::string text = PageText(f.Html());
        ASSERT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::Ok);
        std::size_t packageLines = 0;
        std::size_t packageHeld = 0;
        std::string line;
        while (std::getline(truth, line)) {
            if (line.empty()) {
                continue;
            }
            ++packageLines;
            if (text.find(AsOnPage(Unescape(line))) != std::string::npos) {
                ++packageHeld;
            }
        }
        EXPECT_EQ(packageHeld, packageLines);
        lines += packageLines;
        held += packageHeld;
        ++packages;
    }
    EXPECT_GT(packages, 0);
    EXPECT_EQ(held, lines);
    RecordProperty("packages", packages);
    RecordProperty("lines", static_cast<int>(lines));
    RecordProperty("held", static_cast<int>(held));
}

// Where each paragraph element of doc ends (just past its end tag, or its empty start tag), in
// the order of their start tags, which is the order of the text truth's lines; npos for one
// without its end. Paragraphs nest (text boxes).
std::vector<std::size_t> ParagraphEnds(const std::string &doc) {
    std::vector<std::size_t> ends;
    std::vector<std::size_t> open;
    for (std::size_t p = doc.find('<'); p != std::string::npos; p = doc.find('<', p + 1)) {
        if (doc.compare(p, 6, "</w:p>") == 0) {
            if (!open.empty()) {
                ends[open.back()] = p + 6;
                open.pop_back();
            }
        } else if (doc.compare(p, 4, "<w:p") == 0 && p + 4 < doc.size() &&
                   std::string_view(" \t\r\n>/").find(doc[p + 4]) != std::string_view::npos) {
            const std::size_t close = doc.find('>', p);
            if (close == std::string::npos) {
                ends.push_back(std::string::npos);
                break;
            }
            if (doc[close - 1] == '/') {
                ends.push_back(close + 1);
            } else {
                open.push_back(ends.size());
                ends.push_back(std::string::npos);
            }
        }
    }
    return ends;
}

// Offsets inside tables at which to cut a document: a third and two thirds into the first and the
// last outermost table and the first nested one, and right after the first row of each.
std::vector<std::size_t> CutsInsideTables(const std::string &doc) {
    std::vector<std::pair<std::size_t, int>> tags; // offset, +1 start or -1 end
    for (std::size_t p = doc.find("<w:tbl>"); p != std::string::npos; p = doc.find("<w:tbl>", p + 1)) {
        tags.push_back({p, 1});
    }
    for (std::size_t p = doc.find("</w:tbl>"); p != std::string::npos; p = doc.find("</w:tbl>", p + 1)) {
        tags.push_back({p, -1});
    }
    std::sort(tags.begin(), tags.end());
    struct Span {
        std::size_t from, to;
    };
    std::vector<Span> outer;
    std::optional<Span> nested;
    std::vector<std::size_t> open;
    for (auto [offset, step] : tags) {
        if (step > 0) {
            open.push_back(offset);
        } else if (!open.empty()) {
            const Span span{open.back(), offset};
            open.pop_back();
            if (open.empty()) {
                outer.push_back(span);
            } else if (!nested || span.from < nested->from) {
                nested = span;
            }
        }
    }
    std::vector<Span> picked;
    if (!outer.empty()) {
        picked = {outer.front(), outer.back()};
    }
    if (nested) {
        picked.push_back(*nested);
    }
    std::vector<std::size_t> cuts;
    for (const Span &t : picked) {
        cuts.push_back(t.from + (t.to - t.from) / 3);
        cuts.push_back(t.from + (t.to - t.from) * 2 / 3);
        const std::size_t row = doc.find("</w:tr>", t.from);
        if (row < t.to) {
            cuts.push_back(row + 7);
        }
    }
    return cuts;
}

// Every real package with tables, its document cut at a few offsets inside them: each non-empty
// text truth line of a paragraph that ends before the cut, and that the page of the whole document
// shows, is on the page of the cut one.
TEST(Corpus, CutInsideATableKeepsWhatCameBefore) {
    const std::string real = kCorpus + "/real";
    std::vector<platform::FoundEntry> entries;
    if (!platform::ListFolder(real, entries)) {
        GTEST_SKIP() << "no corpus at " << real;
    }
    int cutsMade = 0;
    std::size_t linesChecked = 0;
    for (const platform::FoundEntry &entry : entries) {
        std::string doc;
        if (entry.isDirectory || !ReadDocumentXml(entry.path, doc)) {
            continue;
        }
        std::ifstream truth(kCorpus + "/truth/" + entry.name + ".txt", std::ios::binary);
        const std::vector<std::size_t> cuts = CutsInsideTables(doc);
        if (!truth || cuts.empty()) {
            continue;
        }
        std::vector<std::string> lines;
        for (std::string line; std::getline(truth, line);) {
            lines.push_back(AsOnPage(Unescape(line)));
        }
        const std::vector<std::size_t> ends = ParagraphEnds(doc);
        ASSERT_EQ(ends.size(), lines.size()) << entry.name;
        ReaderFixture whole;
        ASSERT_TRUE(whole.Open(doc));
        const std::string wholeText = PageText(whole.Html());
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(entry.name + " cut at " + std::to_string(cut));
            ReaderFixture f;
            ASSERT_TRUE(f.Open(std::string_view(doc).substr(0, cut)));
            const std::string text = PageText(f.Html());
            ASSERT_EQ(f.reader.LastHtmlStatus(), DocumentReader::HtmlStatus::Ok);
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (lines[k].empty() || ends[k] > cut || wholeText.find(lines[k]) == std::string::npos) {
                    continue;
                }
                ++linesChecked;
                EXPECT_NE(text.find(lines[k]), std::string::npos)
                    << "paragraph " << k + 1 << ": " << lines[k];
            }
            ++cutsMade;
        }
    }
    EXPECT_GT(cutsMade, 0);
    EXPECT_GT(linesChecked, 0u);
    RecordProperty("cuts", cutsMade);
    RecordProperty("lines", static_cast<int>(linesChecked));
}

} // namespace
