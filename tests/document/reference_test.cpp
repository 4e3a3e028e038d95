/*
 * Checks that the real reader, driven through ReaderFixture, produces the same scanned markers,
 * thinned markers, run records and progress messages as ReferenceReader. Documents come from two
 * generators: random glue of raw pieces and near misses, and structured documents with tables,
 * text boxes and numbering that are then damaged. Each run goes through scan, drop and extract,
 * with a snapshot after each stage, and ExpectSame compares both outcomes. Further tests cover
 * long spans, text tags at every offset of a 12-byte period, and stopping at a chosen message.
 */
#include "reference_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

// Pieces of WordprocessingML and near misses, glued at random: tags cut short, tags at odd
// distances from each other, nested and unfinished elements, zero bytes and quotes.
const char *const kPieces[] = {
    "<w:p w:rsidR=\"00A1\">",
    "<w:p w:rsidRDefault=\"1\">",
    "<w:p>",
    "</w:p>",
    "<w:tbl>",
    "</w:tbl>",
    "<w:tr w:rsidR=\"1\">",
    "<w:tr>",
    "</w:tr>",
    "<w:tc>",
    "</w:tc>",
    "<w:r>",
    "</w:r>",
    "<w:rPr>",
    "</w:rPr>",
    "<w:b/>",
    "<w:i/>",
    "<w:sz w:val=\"24\"/>",
    "<w:sz w:val=\"7",
    " <w:lang w:val=\"en\"/>",
    "<w:rFonts w:ascii=\"Arial\"/>",
    "<w:color w:val=\"FF0000\"/>",
    "<w:u w:val=\"single\"/>",
    "<w:highlight w:val=\"yellow\"/>",
    "<w:t>",
    "<w:t xml:space=\"preserve\">",
    "</w:t>",
    "<w:t/>",
    "<w:tab/>",
    "<w:numPr>",
    "</w:numPr>",
    "<w:jc w:val=\"center\"/>",
    "<w:pPr>",
    "</w:pPr>",
    "hello",
    "x",
    "\"",
    "<",
    "<w:",
    "</w:",
    "\0",
    "caf\xC3\xA9",
    "&amp;",
    "xml:space=",
    "<w:p w:rsid",
    "</w:tb",
    "<w:p/>",
    "<w:p w14:paraId=\"1\">",
    "<w:p\t",
    "<w:p",
    "<w:proofErr/>",
    "<w:tr w14:paraId=\"2\">",
    "<w:tr\n",
    "<w:tr/>",
    "<w:trPr>",
    "<mc:AlternateContent>",
    "</mc:AlternateContent>",
    "<mc:Choice Requires=\"wps\">",
    "</mc:Choice>",
    "<mc:Fallback>",
    "<mc:Fallback/>",
    "</mc:Fallback>",
    "<w:txbxContent>",
    "</w:txbxContent>",
    "\x01",
    "</w:body>",
};

// Between 0 and 400 pieces, each drawn uniformly from kPieces.
std::string RandomDocument(std::mt19937 &rng) {
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(0, 400);
    std::string doc;
    const int count = length(rng);
    for (int k = 0; k < count; ++k) {
        const char *p = kPieces[piece(rng)];
        // The "\0" piece is an empty C string, so its zero byte has to be pushed explicitly.
        if (*p == '\0') {
            doc.push_back('\0');
        } else {
            doc += p;
        }
    }
    return doc;
}

// A document with the usual structure (paragraphs, runs with properties, tables of rows and cells,
// tables in cells) and then a few cuts: a range removed, a piece put in, the end cut off.
std::string StructuredDocument(std::mt19937 &rng, int depth = 0) {
    // A uniform value from 0 to n - 1.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const char *const props[] = {"<w:b/>", "<w:i/><w:sz w:val=\"30\"/>", "<w:rFonts w:ascii=\"Arial\"/>",
                                 " <w:lang w:val=\"de\"/>",
                                 "<w:u w:val=\"none\"/><w:color w:val=\"00FF00\"/>"};
    // A text box's paragraphs, as DrawingML in a Choice and VML in the Fallback, or VML alone.
    std::function<std::string()> paragraph;
    // Holds 1 to 3 items, each a paragraph 5 times in 6 and otherwise a nested document; one time
    // in 3 the box is VML alone, otherwise the same content sits in both Choice and Fallback.
    auto box = [&]() {
        std::string inner;
        for (int p = pick(3) + 1; p > 0; --p) {
            inner += pick(6) ? paragraph() : StructuredDocument(rng, depth + 1);
        }
        const std::string vml = "<w:pict><v:shape><v:textbox><w:txbxContent>" + inner +
                                "</w:txbxContent></v:textbox></v:shape></w:pict>";
        if (pick(3) == 0) {
            return "<w:r>" + vml + "</w:r>";
        }
        return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>" +
               inner + "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback>" + vml +
               "</mc:Fallback></mc:AlternateContent></w:r>";
    };
    // Caps boxes at 6 per call, and no boxes are made from depth 2 on, which bounds the recursion.
    int boxes = 0;
    // Assigned after box is defined, and declared as std::function, because box and paragraph call
    // each other.
    paragraph = [&]() {
        std::string body;
        if (pick(3) == 0) {
            body += "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr><w:jc w:val=\"center\"/></w:pPr>";
        }
        for (int r = pick(4); r > 0; --r) {
            body += pick(2) ? PropRun(props[pick(5)], "t" + std::to_string(pick(100))) : Text("u");
            if (pick(8) == 0 && boxes < 6 && depth < 2) {
                ++boxes;
                body += box();
            }
        }
        // One paragraph in 4 uses an explicit start tag with an attribute instead of Para.
        return pick(4) ? Para(body) : "<w:p w14:paraId=\"1\">" + body + "</w:p>";
    };
    std::string doc;
    for (int k = pick(6); k > 0; --k) {
        // Tables appear one block in 3 below depth 2; a cell's nested document may hold tables of
        // its own.
        if (pick(3) == 0 && depth < 2) {
            std::string rows;
            for (int r = pick(3) + 1; r > 0; --r) {
                std::string cells;
                for (int c = pick(3) + 1; c > 0; --c) {
                    std::string inner = paragraph();
                    if (pick(4) == 0) {
                        inner += StructuredDocument(rng, depth + 1);
                    }
                    cells += "<w:tc><w:tcPr/>" + inner + "</w:tc>";
                }
                rows += pick(5) ? Row(cells) : "<w:tr>" + cells + "</w:tr>";
            }
            doc += Table(rows);
        } else {
            doc += paragraph();
        }
    }
    // Nested documents return their raw body, so damage and wrapping happen once, at the top.
    if (depth > 0) {
        return doc;
    }
    // End tags lost one at a time, as damage takes them.
    const char *const ends[] = {"</w:tbl>", "</w:tr>", "</w:tc>", "</w:p>", "</mc:Choice>", "</mc:Fallback>"};
    // Up to 2 end tags removed, each one random occurrence of a randomly chosen kind.
    for (int lost = pick(3); lost > 0; --lost) {
        const char *tag = ends[pick(static_cast<int>(std::size(ends)))];
        std::vector<std::size_t> found;
        for (std::size_t p = doc.find(tag); p != std::string::npos; p = doc.find(tag, p + 1)) {
            found.push_back(p);
        }
        if (!found.empty()) {
            doc.erase(found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))],
                      std::strlen(tag));
        }
    }
    // Up to 3 cuts at random offsets: erase up to 39 bytes, insert a piece, or cut the document at
    // that offset.
    for (int cuts = pick(4); cuts > 0 && !doc.empty(); --cuts) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, doc.size() - 1)(rng);
        switch (pick(3)) {
        case 0:
            doc.erase(at, static_cast<std::size_t>(pick(40)));
            break;
        case 1:
            // The "\0" piece inserts nothing here, since the C string is empty.
            doc.insert(at, kPieces[pick(static_cast<int>(std::size(kPieces)))]);
            break;
        default:
            doc.resize(at);
            break;
        }
    }
    return Document(doc);
}

struct Outcome {
    std::vector<TagMarker> scanned;
    std::vector<TagMarker> thinned;
    std::vector<RunRecord> runs;
    std::vector<Message> messages;
};

// Runs both readers with a page that clears the flag at message number stopAt (0: never).
Outcome RunReal(const std::string &doc, std::size_t stopAt) {
    ReaderFixture f;
    EXPECT_TRUE(f.Open(doc));
    // Both readers send the same messages, so counting them here clears the flag at the same point
    // in each run.
    f.target.onSend = [&](const Message &) {
        if (f.target.messages.size() == stopAt) {
            f.flag = 0;
        }
    };
    Outcome o;
    f.reader.ScanBodyMarkers();
    // Markers are copied after each stage, since the next stage changes them.
    o.scanned = f.reader.m_vecMarkers;
    f.reader.DropTableInnerMarkers();
    o.thinned = f.reader.m_vecMarkers;
    f.reader.ExtractRuns();
    o.runs = f.reader.m_vecRuns.Records();
    o.messages = f.target.messages;
    return o;
}

// The same stages in the same order as RunReal, on the reference model.
Outcome RunReference(const std::string &doc, std::size_t stopAt) {
    platform::RunFlag flag{1};
    RecordingTarget target;
    target.onSend = [&](const Message &) {
        if (target.messages.size() == stopAt) {
            flag = 0;
        }
    };
    ReferenceReader ref(doc, flag, &target);
    Outcome o;
    ref.Scan();
    o.scanned = ref.markers;
    ref.Drop();
    o.thinned = ref.markers;
    ref.Extract();
    o.runs = ref.runs;
    o.messages = target.messages;
    return o;
}

void ExpectSame(const Outcome &real, const Outcome &ref) {
    EXPECT_EQ(real.scanned, ref.scanned);
    EXPECT_EQ(real.thinned, ref.thinned);
    EXPECT_EQ(real.messages, ref.messages);
    // A size mismatch stops the comparison here, so the loop below never indexes past either list.
    ASSERT_EQ(real.runs.size(), ref.runs.size());
    for (std::size_t k = 0; k < real.runs.size(); ++k) {
        EXPECT_TRUE(RecordFields(real.runs[k]) == RecordFields(ref.runs[k]))
            << "record " << k << ": " << real.runs[k].strText << " / " << ref.runs[k].strText;
    }
}

// Random documents: the real reader gives what the offset-by-offset reader gives, to the byte.
TEST(ReferenceReader, RandomDocumentsMatch) {
    // A fixed seed makes every round reproducible from its number.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const std::string doc = RandomDocument(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSame(RunReal(doc, 0), RunReference(doc, 0));
        // Stops at the first failing round to keep the output short.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(ReferenceReader, StructuredDocumentsMatch) {
    std::mt19937 rng(99);
    std::size_t cellRecords = 0; // the generator must reach the table passes
    for (int round = 0; round < 300; ++round) {
        const std::string doc = StructuredDocument(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        const Outcome real = RunReal(doc, 0);
        ExpectSame(real, RunReference(doc, 0));
        if (::testing::Test::HasFailure()) {
            return;
        }
        // bInTable is 0 or 1, so the sum counts records read from table cells.
        for (const RunRecord &r : real.runs) {
            cellRecords += r.bInTable;
        }
    }
    EXPECT_GT(cellRecords, 0u);
    RecordProperty("cell_records", static_cast<int>(cellRecords));
}

// Spans much longer than the stretch of offsets the reader gathers at a time: a numbered
// paragraph and table cells of thousands of runs.
TEST(ReferenceReader, LongSpansMatch) {
    std::mt19937 rng(5);
    const char *const props[] = {"<w:b/>", "<w:i/><w:sz w:val=\"30\"/>", "<w:color w:val=\"FF0000\"/>", ""};
    const auto runs = [&](int count) {
        std::string body;
        for (int k = 0; k < count; ++k) {
            // Each text is 0 to 39 copies of one letter.
            const std::string text(rng() % 40, static_cast<char>('a' + rng() % 26));
            body += rng() % 3 == 0 ? PropRun(props[rng() % std::size(props)], text) : Text(text);
        }
        return body;
    };
    const std::string numbered = "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr>";
    std::string table;
    for (int row = 0; row < 3; ++row) {
        std::string cells = "<w:tc>";
        cells += Para(runs(2000)) + "</w:tc><w:tc>" + Para(runs(1500)) + "</w:tc>";
        table += Row(cells);
    }
    const std::string doc =
        Document(Para(runs(4000) + numbered + runs(10)) + Table(table) + Para(runs(3000)));
    // More than 256 KiB, so the spans cover far more than one stretch of gathered offsets.
    ASSERT_GT(doc.size(), 4u * 64 * 1024);
    ExpectSame(RunReal(doc, 0), RunReference(doc, 0));

    // Text blocks every 12 bytes, shifted by each amount: every offset of a period, the ends of
    // the stretches included, holds a hit in one of the documents.
    std::string texts;
    // Each block is 12 bytes long, so 0 to 11 leading spaces place the text tags at every offset
    // modulo 12.
    for (int k = 0; k < 6000; ++k) {
        texts += "<w:t>a</w:t>";
    }
    for (std::size_t shift = 0; shift < 12; ++shift) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        const std::string dense = Document(Para(std::string(shift, ' ') + texts));
        ExpectSame(RunReal(dense, 0), RunReference(dense, 0));
    }
}

// A page that stops the run at its n-th message: the same markers and records either way.
TEST(ReferenceReader, StopsMatch) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        // Even rounds use structured documents and odd rounds random ones.
        const std::string doc = round % 2 ? RandomDocument(rng) : StructuredDocument(rng);
        const Outcome full = RunReference(doc, 0);
        // The stop point lies from the first message to one past the full run's message count.
        std::uniform_int_distribution<std::size_t> at(1, full.messages.size() + 1);
        const std::size_t stopAt = at(rng);
        SCOPED_TRACE("round " + std::to_string(round) + " stop at message " + std::to_string(stopAt));
        ExpectSame(RunReal(doc, stopAt), RunReference(doc, stopAt));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace
