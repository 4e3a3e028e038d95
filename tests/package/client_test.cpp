// Advanced results of real packages checked by real clients: an XML parser, an unzip tester and an
// office suite that opens the package and converts it to text. Slow (the office suite starts once
// for all files); skipped when the corpus or the tools are missing.
#include "app/run_prep.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "package_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <sys/stat.h>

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

// The Advanced per-file save without the page: what the run calls, in its order.
bool SaveAdvanced(const std::string &source, const std::string &outFolder, std::string &packagePath) {
    platform::RunFlag running{1};
    RunPaths paths = PrepareRun(RunKind::AdvancedSave, source);
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, running);
    if (!SourceFolderExists(paths)) {
        return false;
    }
    DocumentReader reader(running);
    if (reader.OpenDocument(GetDocumentPath(paths)) != 1) {
        return false;
    }
    reader.ScanBodyMarkers();
    reader.DropTableInnerMarkers();
    reader.RebuildDocumentXml(paths.sourceFolder, paths.templateFolder);
    reader.Close();
    packagePath = outFolder + paths.sourceFileName;
    reader.ZipFolderToFile(packagePath, paths.templateFolder);
    CleanTempWorkFolder();
    return reader.LastRebuildStatus() == DocumentReader::RebuildStatus::Ok &&
           reader.LastZipStatus() == DocumentReader::ZipStatus::Ok;
}

struct Sample {
    const char *file;
    bool opens; // false: a client refuses it by design (see below)
};

constexpr Sample kSamples[] = {
    {"npoi__drawing.docx", true},                  // 12 tables, 10 images
    {"openxmlsdk__complex_table.docx", true},      // nested tables
    {"npoi__Numbering.docx", true},                // numbering part
    {"npoi__VariousPictures.docx", true},          // five picture formats
    {"oletools__embedded-simple-2007.dotm", true}, // a macro-enabled template
    {"oletools__harmless-clean.docm", true},       // a macro-enabled document
    // Its VBA project is not among the parts carried over, while the relationships that name it
    // are: the office suite refuses such a package, so only the parser and the unzip tester judge.
    {"npoi__45690.docm", false},
};

TEST(RealClients, AdvancedResultsOpen) {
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
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);

    std::vector<std::string> toOpen;
    for (const Sample &sample : kSamples) {
        SCOPED_TRACE(sample.file);
        std::string package;
        ASSERT_TRUE(SaveAdvanced(corpus + sample.file, out, package));
        EXPECT_EQ(Shell("unzip -tqq " + Quote(package) + " >/dev/null 2>&1"), 0);
        const std::string xml = dir.Path() + "document.xml";
        ASSERT_EQ(Shell("unzip -p " + Quote(package) + " word/document.xml > " + Quote(xml)), 0);
        EXPECT_EQ(Shell("xmllint --noout " + Quote(xml)), 0);
        if (sample.opens) {
            toOpen.push_back(package);
        }
    }

    if (!HaveTool("soffice")) {
        GTEST_SKIP() << "soffice missing: the packages were not opened";
    }
    const std::string txt = dir.Path() + "txt/";
    std::string command = "soffice -env:UserInstallation=file://" + dir.Path() +
                          "profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir " + Quote(txt);
    for (const std::string &package : toOpen) {
        command += " " + Quote(package);
    }
    Shell(command + " >" + Quote(dir.Path() + "soffice.log") + " 2>&1");

    int checkedInAll = 0;
    for (const std::string &package : toOpen) {
        const std::string name = GetFileNameFromPath(package);
        SCOPED_TRACE(name);
        const std::string text = dir.Path() + "txt/" + name.substr(0, name.rfind('.')) + ".txt";
        ASSERT_TRUE(platform::IsRegularFile(text)) << "the office suite did not open it";
        const std::string converted = WithoutSpace(GetFile(text));
        // The paragraphs a fixed-pattern reader finds are the ones the rebuild copies; fields,
        // footnote marks and entities make a few lines differ in the converted text.
        std::istringstream truth(GetFile(std::string(DOTM_CORPUS_DIR) + "/truth/" + name + ".patterns.txt"));
        int checked = 0, found = 0;
        for (std::string line; std::getline(truth, line);) {
            const std::string words = WithoutSpace(line);
            if (words.size() < 4 || line.find('&') != std::string::npos ||
                line.find('\\') != std::string::npos) {
                continue;
            }
            ++checked;
            found += converted.find(words) != std::string::npos ? 1 : 0;
        }
        checkedInAll += checked;
        EXPECT_GE(found * 10, checked * 9) << found << " of " << checked << " paragraphs in the text";
    }
    EXPECT_GT(checkedInAll, 0) << "no paragraph text was looked for";
}

} // namespace
