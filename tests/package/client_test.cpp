// Advanced results of every real package checked by real clients: an unzip tester, an XML parser,
// the package read part by part as a client reads it (package_check.h), and an office suite that
// opens each package and converts it to text. The office suite starts once for all rebuilt packages
// and once for the originals. Skipped when the corpus or the tools are missing.
#include "package_check.h"
#include "package_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HaveTool(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string &command) {
    return std::system(command.c_str());
}

std::string Quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string WithoutSpace(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

void AppendUtf8(std::string &out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A line of the .txt truth as a reader sees it: its escapes (\\ \n \r \t) and XML entities decoded.
std::string TruthText(const std::string &line) {
    std::string unescaped;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char c = line[++i];
            unescaped += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
            unescaped += line[i];
        }
    }
    static const std::map<std::string, std::string> kNamed = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    std::string out;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const std::size_t semi = unescaped[i] == '&' ? unescaped.find(';', i) : std::string::npos;
        if (semi == std::string::npos || semi - i > 10) {
            out += unescaped[i];
            continue;
        }
        const std::string name = unescaped.substr(i + 1, semi - i - 1);
        if (kNamed.count(name) != 0) {
            out += kNamed.at(name);
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            AppendUtf8(out, std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
        } else {
            out += unescaped.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return out;
}

// Packages whose rebuilt result the clients cannot judge, with the reason.
const std::map<std::string, std::string> kNotJudged = {
    // Its main document is not word/document.xml: the run takes the path for a document that
    // cannot be opened, and writes no package.
    {"docx2python__renamed_document_xml.docx", "no word/document.xml"},
};

struct Result {
    std::string name;
    std::string stem; // the file name of the package under which both conversions are written
};

// Lines of the .txt truth found in the text the office suite made (-1 when it made none).
int LinesFound(const std::string &textPath, const std::string &truthPath, int &lines) {
    lines = 0;
    const bool converted = platform::IsRegularFile(textPath);
    const std::string text = converted ? WithoutSpace(GetFile(textPath)) : std::string();
    std::istringstream truth(GetFile(truthPath));
    int found = 0;
    for (std::string line; std::getline(truth, line);) {
        const std::string words = WithoutSpace(TruthText(line));
        if (words.empty()) {
            continue;
        }
        ++lines;
        found += text.find(words) != std::string::npos ? 1 : 0;
    }
    return converted ? found : -1;
}

TEST(RealClients, EveryRebuiltPackageOpens) {
    const std::string corpus = std::string(DOTM_CORPUS_DIR) + "/real/";
    if (!platform::IsDirectory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    if (!HaveTool("xmllint") || !HaveTool("unzip")) {
        GTEST_SKIP() << "xmllint or unzip missing";
    }
    TestFolder dir;
    ScopedTmpDir tmp(dir.Path());
    const std::string out = dir.Path() + "out/";
    const std::string originals = dir.Path() + "orig/";
    const std::string staging = dir.Path() + "staging/";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(staging.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(originals.c_str(), 0700), 0);

    std::vector<platform::FoundEntry> files;
    ASSERT_TRUE(platform::ListFolder(corpus, files));
    std::vector<Result> toOpen;
    for (const platform::FoundEntry &file : files) {
        const std::size_t dot = file.name.rfind('.');
        if (dot == std::string::npos || file.name.substr(dot) == ".tsv") {
            continue;
        }
        SCOPED_TRACE(file.name);
        // Numbered names: two packages may differ in their extension only.
        const std::string stem = std::to_string(toOpen.size() + 1);
        const std::string package = out + stem + file.name.substr(dot);
        const bool saved = package_check::SaveAdvanced(corpus + file.name, staging, package);
        if (kNotJudged.count(file.name) != 0) {
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(Shell("unzip -tqq " + Quote(package) + " >/dev/null 2>&1"), 0);
        const std::string unpacked = dir.Path() + "unpacked/";
        ASSERT_EQ(
            Shell("rm -rf " + Quote(unpacked) + " && unzip -qq " + Quote(package) + " -d " + Quote(unpacked)),
            0);
        EXPECT_EQ(Shell("cd " + Quote(unpacked) +
                        " && find . -type f \\( -name '*.xml' -o -name '*.rels' \\) -print0 | "
                        "xargs -0 xmllint --noout"),
                  0);
        package_check::Entries entries;
        ASSERT_TRUE(package_check::ReadPackage(package, entries));
        EXPECT_EQ(package_check::Problems(entries), std::vector<std::string>());
        ASSERT_EQ(::symlink((corpus + file.name).c_str(), (originals + stem + file.name.substr(dot)).c_str()),
                  0);
        toOpen.push_back({file.name, stem});
    }
    ASSERT_GT(toOpen.size(), 40u);

    if (!HaveTool("soffice")) {
        GTEST_SKIP() << "soffice missing: the packages were not opened";
    }
    const std::string soffice = "soffice -env:UserInstallation=file://" + dir.Path() +
                                "profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir ";
    const std::string log = " >>" + Quote(dir.Path() + "soffice.log") + " 2>&1";
    const auto convert = [&](const std::string &from, const std::string &to) {
        std::string command = soffice + Quote(to);
        std::vector<platform::FoundEntry> packages;
        platform::ListFolder(from, packages);
        for (const platform::FoundEntry &package : packages) {
            command += ' ';
            command += Quote(from + package.name);
        }
        Shell(command + log);
        // The office suite ends a batch where it fails on one file: the files after it get their
        // own call.
        for (const platform::FoundEntry &package : packages) {
            const std::string stem = package.name.substr(0, package.name.rfind('.'));
            if (!platform::IsRegularFile(to + stem + ".txt")) {
                Shell(soffice + Quote(to) + " " + Quote(from + package.name) + log);
            }
        }
    };
    convert(out, dir.Path() + "txt/");
    convert(originals, dir.Path() + "orig-txt/");

    int linesInAll = 0, foundInAll = 0;
    for (const Result &result : toOpen) {
        SCOPED_TRACE(result.name);
        const std::string truth = std::string(DOTM_CORPUS_DIR) + "/truth/" + result.name + ".txt";
        int lines = 0;
        const int found = LinesFound(dir.Path() + "txt/" + result.stem + ".txt", truth, lines);
        const int foundInOriginal = LinesFound(dir.Path() + "orig-txt/" + result.stem + ".txt", truth, lines);
        if (found < 0) {
            ADD_FAILURE() << "the office suite did not open it";
            continue;
        }
        linesInAll += lines;
        foundInAll += found;
        // Text the office suite does not show for the original either (text boxes, objects) is not
        // asked of the rebuilt package.
        EXPECT_TRUE(found * 100 >= lines * 99 || found >= foundInOriginal)
            << found << " of " << lines << " lines in the text, " << foundInOriginal << " from the original";
    }
    EXPECT_GT(linesInAll, 0) << "no line was looked for";
    std::printf("rebuilt packages opened: %zu; truth lines found: %d of %d\n", toOpen.size(), foundInAll,
                linesInAll);
}

} // namespace
