// The salvager against real packages and their damaged variants from the shared corpus. A second,
// trusting reader (minizip, through the central directory) gives what each entry holds.

#include "salvage/zip.h"

#include "test_folder.h"
#include "zip_fixture.h"

#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

using namespace salvage_test;

namespace {

const std::string kCorpus = DOTM_CORPUS_DIR;

struct Item {
    std::string name;
    std::string data;
    bool readable = false;         // minizip read it whole with a matching CRC-32
    std::uint64_t dataAt = 0;      // where its data begins
    bool deflatedSameSize = false; // deflated, with equal compressed and uncompressed sizes
};

std::vector<Item> ReadWithMinizip(const std::string &path) {
    std::vector<Item> items;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        return items;
    }
    std::vector<char> buffer(1 << 16);
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[4096] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            continue;
        }
        Item item;
        item.name.assign(name, std::min<std::size_t>(info.size_filename, sizeof name - 1));
        item.deflatedSameSize =
            info.compression_method != 0 && info.compressed_size == info.uncompressed_size;
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            item.dataAt = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(zip));
            item.readable = true;
            int got = 0;
            while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
                item.data.append(buffer.data(), static_cast<std::size_t>(got));
            }
            if (got < 0) {
                item.readable = false;
            }
            if (unzCloseCurrentFile(zip) != UNZ_OK) {
                item.readable = false; // CRC-32 mismatch
            }
        }
        items.push_back(std::move(item));
    }
    unzClose(zip);
    return items;
}

// The path an entry name gets below the destination; empty for a folder entry or a name that would
// leave the destination.
std::string PathFor(const std::string &name) {
    if (name.empty() || name.back() == '/') {
        return {};
    }
    std::string path;
    std::string slashes = name;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    std::stringstream parts(slashes);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            path += (path.empty() ? "" : "/") + part;
        }
    }
    return path;
}

std::uint32_t Le32(const std::string &b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t Le16(const std::string &b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Each entry's span in a sound package: from its local header to the next one, or to the central
// directory (APPNOTE 4.3.16, 4.3.12).
struct Span {
    std::string name;
    std::uint64_t begin;
    std::uint64_t end;
};

std::vector<Span> Spans(const std::string &bytes) {
    std::vector<Span> spans;
    const std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + 22 > bytes.size()) {
        return spans;
    }
    const std::uint64_t cd = Le32(bytes, eocd + 16);
    std::size_t at = cd;
    for (unsigned i = 0; i < Le16(bytes, eocd + 10) && at + 46 <= bytes.size(); ++i) {
        const std::size_t nameLength = Le16(bytes, at + 28);
        spans.push_back({bytes.substr(at + 46, nameLength), Le32(bytes, at + 42), 0});
        at += 46 + nameLength + Le16(bytes, at + 30) + Le16(bytes, at + 32);
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    for (std::size_t i = 0; i < spans.size(); ++i) {
        spans[i].end = i + 1 < spans.size() ? spans[i + 1].begin : cd;
    }
    return spans;
}

// An entry whose sizes are only in its data descriptor (APPNOTE 4.4.4, bit 3; zero sizes in its local
// header) is sized by the 12 bytes before the next listed header, a stored one by the descriptor that
// matches its data. Pinned: a deflated one without a local or central header right after its span (a
// cut or damaged next record), or with a non-zero uncompressed size in its header, is not extracted.
bool SizeOutOfReach(const std::string &bytes, std::uint64_t header, std::uint64_t end) {
    if (header + 30 > bytes.size() || (Le16(bytes, header + 6) & 8) == 0 || Le32(bytes, header + 18) != 0) {
        return false;
    }
    if (Le16(bytes, header + 8) == 0 && Le32(bytes, header + 22) == 0) {
        return false;
    }
    if (Le32(bytes, header + 22) != 0 || end + 4 > bytes.size()) {
        return true;
    }
    const std::string next = bytes.substr(end, 4);
    return next != std::string("PK\x03\x04", 4) && next != std::string("PK\x01\x02", 4);
}

// Every file below dest (not folders) by relative path.
std::vector<std::string> FilesBelow(const std::string &dest) {
    std::vector<std::string> files;
    for (const std::string &path : ListTree(dest)) {
        if (path.back() != '/') {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> RealPackages() {
    std::vector<platform::FoundEntry> entries;
    std::vector<std::string> out;
    if (platform::ListFolder(kCorpus + "/real", entries)) {
        for (const platform::FoundEntry &e : entries) {
            if (!e.isDirectory && e.name.rfind(".do") != std::string::npos) {
                out.push_back(e.path);
            }
        }
    }
    return out;
}

int Salvage(const std::string &package, const std::string &dest, Recorder *sink = nullptr) {
    platform::RunFlag running{1};
    Zip zip(running);
    zip.m_hWndProgress = sink;
    return zip.ScanAndExtract(package, dest);
}

TEST(SalvageRealPackages, SameEntriesAndBytesAsMinizip) {
    const std::vector<std::string> packages = RealPackages();
    if (packages.empty()) {
        GTEST_SKIP() << "no corpus at " << kCorpus;
    }
    int compared = 0;
    for (const std::string &package : packages) {
        SCOPED_TRACE(package);
        TestFolder dest;
        Recorder sink;
        ASSERT_EQ(Salvage(package, dest.Path(), &sink), 1);
        EXPECT_EQ(sink.Log().back(), "P(1000)");
        std::vector<std::string> expected;
        for (const Item &item : ReadWithMinizip(package)) {
            const std::string path = PathFor(item.name);
            if (path.empty()) {
                continue;
            }
            ASSERT_TRUE(item.readable) << item.name;
            expected.push_back(path);
            EXPECT_EQ(ReadFile(dest.Path() + path), item.data) << item.name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesBelow(dest.Path()), expected);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// The damaged variants of a few real packages, made by the corpus's damage generator with small
// bombs, and two front cuts made here (half-way through the first entry's data, and the first
// quarter of the file).
class SalvageDamaged : public ::testing::Test {
protected:
    static inline TestFolder *s_variants = nullptr;
    static inline std::vector<std::string> s_kinds;
    static inline bool s_made = false;

    static constexpr const char *kPackages[] = {
        "openxmlsdk__Open_XML_API_testing_Macro_enabled.dotm", "npoi__45690.docm", "npoi__bug59058.docx",
        "docx2python__nested_paragraphs_in_header3b.docx", // over 1 MB
        "openxmlsdk__Complex01.docx",                      // a workbook stored inside
        "docx2python__libreoffice_conversion.docx",        // data descriptors, the document last
    };
    static constexpr const char *kFrontCuts[] = {"front_cut_first_entry", "front_cut25"};

    static void SetUpTestSuite() {
        s_variants = new TestFolder;
        const std::string damage = kCorpus + "/damage.py";
        if (!IsFile(damage) || std::system("python3 --version > /dev/null 2>&1") != 0) {
            return;
        }
        std::string list = s_variants->Path() + "kinds.txt";
        if (std::system(("python3 '" + damage + "' --list-kinds > '" + list + "'").c_str()) != 0) {
            return;
        }
        std::stringstream kinds(ReadFile(list));
        for (std::string kind; std::getline(kinds, kind);) {
            if (!kind.empty()) {
                s_kinds.push_back(kind);
            }
        }
        std::string command =
            "python3 '" + damage + "' --seed 1 --bomb-mib 8 --out '" + s_variants->Path() + "out'";
        for (const char *package : kPackages) {
            command += " '" + kCorpus + "/real/" + package + "'";
        }
        s_made = std::system((command + " > /dev/null").c_str()) == 0;
        for (const char *package : kPackages) {
            const std::string bytes = ReadFile(kCorpus + "/real/" + package);
            const std::vector<Span> spans = Spans(bytes);
            if (spans.empty()) {
                continue;
            }
            const std::size_t firstData = spans[0].begin + 30 + Le16(bytes, spans[0].begin + 26) +
                                          Le16(bytes, spans[0].begin + 28);
            const std::size_t cuts[] = {firstData + (spans[0].end - firstData) / 2, bytes.size() / 4};
            const std::string folder = s_variants->Path() + "out/" + package + "/";
            const std::string extension = std::string(package).substr(std::string(package).rfind('.'));
            for (std::size_t i = 0; i < 2; ++i) {
                s_made = s_made && WriteFile(folder + kFrontCuts[i] + extension, bytes.substr(cuts[i]));
            }
        }
        s_kinds.insert(s_kinds.end(), std::begin(kFrontCuts), std::end(kFrontCuts));
    }
    static void TearDownTestSuite() {
        delete s_variants;
        s_variants = nullptr;
    }

    // The damage generator's own account of each variant: file name -> state of the central directory.
    static std::map<std::string, std::string> CentralStates(const std::string &package) {
        std::map<std::string, std::string> states;
        std::stringstream rows(ReadFile(s_variants->Path() + "out/" + package + "/variants.tsv"));
        std::string row;
        std::getline(rows, row); // column names
        while (std::getline(rows, row)) {
            std::vector<std::string> cells;
            std::stringstream cellStream(row);
            for (std::string cell; std::getline(cellStream, cell, '\t');) {
                cells.push_back(cell);
            }
            if (cells.size() > 6) {
                states[cells[2].substr(cells[2].find('/') + 1)] = cells[6];
            }
        }
        return states;
    }
};

struct Expectation {
    std::string path;
    std::string data;
};

TEST_F(SalvageDamaged, UntouchedEntriesStayExactAndNothingLeavesTheDestination) {
    if (!s_made || s_kinds.empty()) {
        GTEST_SKIP() << "damage generator not available";
    }
    int checkedEntries = 0;
    for (const char *package : kPackages) {
        const std::string original = ReadFile(kCorpus + "/real/" + package);
        const std::vector<Item> originalItems = ReadWithMinizip(kCorpus + "/real/" + package);
        std::map<std::string, std::string> originalData;
        for (const Item &item : originalItems) {
            originalData[item.name] = item.data;
        }
        const std::map<std::string, std::string> states = CentralStates(package);
        const std::string extension = std::string(package).substr(std::string(package).rfind('.'));
        for (const std::string &kind : s_kinds) {
            const std::string file = kind + (kind == "as_dotm" ? ".dotm" : extension);
            const std::string variant = s_variants->Path() + "out/" + package + "/" + file;
            if (!IsFile(variant)) {
                continue; // the kind does not apply to this package
            }
            SCOPED_TRACE(std::string(package) + " " + kind);
            const std::string damaged = ReadFile(variant);

            TestFolder root;
            const std::string chain = "l1/l2/l3/l4/l5/dest/";
            std::string dest = root.Path();
            for (std::size_t at = 0; (at = chain.find('/', at)) != std::string::npos; ++at) {
                ASSERT_TRUE(platform::MakeFolder(root.Path() + chain.substr(0, at)));
            }
            dest += chain;
            Recorder sink;
            ASSERT_EQ(Salvage(variant, dest, &sink), 1);
            EXPECT_EQ(sink.Log().back(), "P(1000)");
            for (const std::string &path : ListTree(root.Path())) {
                const bool onChain = chain.compare(0, path.size(), path) == 0 && path.back() == '/';
                EXPECT_TRUE(onChain || path.rfind(chain, 0) == 0) << "outside the destination: " << path;
            }

            std::vector<Expectation> expected;
            if (states.count(file) != 0 && states.at(file) == "intact") {
                std::map<std::string, Span> spans;
                for (const Span &span : Spans(damaged)) {
                    spans[span.name] = span;
                }
                // The variant's own central directory tells what each entry holds; an entry it
                // cannot read whole with its CRC-32 was touched by the damage.
                for (const Item &item : ReadWithMinizip(variant)) {
                    const std::string path = PathFor(item.name);
                    if (path.empty() || !item.readable) {
                        continue; // folder entries; names with ".." are refused
                    }
                    if (item.name.size() >= 1024) {
                        continue; // pinned: names of 1024 bytes and more are not extracted
                    }
                    const auto span = spans.find(item.name);
                    if (span != spans.end() && SizeOutOfReach(damaged, span->second.begin, span->second.end)) {
                        continue;
                    }
                    if (item.deflatedSameSize) {
                        // Pinned: equal sizes are copied undecoded, also for a deflated entry (a
                        // short text whose deflated form happens to be as long as itself).
                        continue;
                    }
                    expected.push_back({path, item.data});
                }
            } else {
                // Byte-level damage: an entry is untouched when its whole span is still there,
                // where the original had it, 1000 bytes on (junk prepended) or as far back as the
                // front was cut.
                std::int64_t shift = 0;
                if (damaged.size() > original.size() &&
                    damaged.compare(damaged.size() - original.size(), original.size(), original) == 0) {
                    shift = static_cast<std::int64_t>(damaged.size() - original.size());
                } else if (damaged.size() < original.size() &&
                           original.compare(original.size() - damaged.size(), damaged.size(), damaged) == 0) {
                    shift = -static_cast<std::int64_t>(original.size() - damaged.size());
                }
                for (const Span &span : Spans(original)) {
                    if (static_cast<std::int64_t>(span.begin) + shift < 0) {
                        continue;
                    }
                    const std::uint64_t begin = static_cast<std::uint64_t>(static_cast<std::int64_t>(span.begin) + shift);
                    const std::uint64_t length = span.end - span.begin;
                    if (begin + length > damaged.size() ||
                        damaged.compare(begin, length, original, span.begin, length) != 0 ||
                        SizeOutOfReach(damaged, begin, begin + length)) {
                        continue;
                    }
                    const std::string path = PathFor(span.name);
                    if (!path.empty()) {
                        expected.push_back({path, originalData[span.name]});
                    }
                }
            }
            for (const Expectation &e : expected) {
                EXPECT_EQ(ReadFile(dest + e.path), e.data) << e.path;
                ++checkedEntries;
            }
        }
    }
    EXPECT_GT(checkedEntries, 0);
    std::printf("[ checked  ] %d untouched entries\n", checkedEntries);
}

} // namespace
