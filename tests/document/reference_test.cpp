#include "reference_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace {

auto Fields(const RunRecord &r) {
    return std::tie(r.strFont, r.strColor, r.strThemeColor, r.strThemeShade, r.nSize, r.strHighlight,
                    r.strUnderline, r.strLang, r.bItalic, r.bBold, r.bUnderline, r.strText, r.bParaEnd,
                    r.bInTable, r.bNumbered, r.strAlign, r.nRow, r.nCell);
}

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
};

std::string RandomDocument(std::mt19937 &rng) {
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(0, 400);
    std::string doc;
    const int count = length(rng);
    for (int k = 0; k < count; ++k) {
        const char *p = kPieces[piece(rng)];
        if (*p == '\0') {
            doc.push_back('\0');
        } else {
            doc += p;
        }
    }
    return doc;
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
    f.target.onSend = [&](const Message &) {
        if (f.target.messages.size() == stopAt) {
            f.flag = 0;
        }
    };
    Outcome o;
    f.reader.ScanBodyMarkers();
    o.scanned = f.reader.m_vecMarkers;
    f.reader.DropTableInnerMarkers();
    o.thinned = f.reader.m_vecMarkers;
    f.reader.ExtractRuns();
    o.runs = f.reader.m_vecRuns;
    o.messages = f.target.messages;
    return o;
}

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
    ASSERT_EQ(real.runs.size(), ref.runs.size());
    for (std::size_t k = 0; k < real.runs.size(); ++k) {
        EXPECT_TRUE(Fields(real.runs[k]) == Fields(ref.runs[k]))
            << "record " << k << ": " << real.runs[k].strText << " / " << ref.runs[k].strText;
    }
}

// Random documents: the real reader gives what the offset-by-offset reader gives, to the byte.
TEST(ReferenceReader, RandomDocumentsMatch) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const std::string doc = RandomDocument(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSame(RunReal(doc, 0), RunReference(doc, 0));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// A page that stops the run at its n-th message: the same markers and records either way.
TEST(ReferenceReader, StopsMatch) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        const std::string doc = RandomDocument(rng);
        const Outcome full = RunReference(doc, 0);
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
