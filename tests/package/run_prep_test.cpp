// Run preparation, the unpack step and the template package it unpacks.
#include "app/run_prep.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "package_fixture.h"
#include "resources/resources.h"
#include "salvage/zip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Progress target that keeps only UM_PROGRESS_RANGE messages, each as its (wParam, lParam) pair,
// and drops every other message, so a test can count how many progress ranges an unpack sets.
class Recorder : public platform::ProgressTarget {
public:
    void Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) override {
        if (message == platform::UM_PROGRESS_RANGE) {
            ranges.emplace_back(wParam, lParam);
        }
    }
    // Ranges in the order they arrived; LaysOutTheFoldersAndUnpacksBothPackages expects one for
    // each of the two packages.
    std::vector<std::pair<std::uint64_t, std::int64_t>> ranges;
};

// Lists every file below folder as a path relative to it, built by recursing into subfolders with
// the prefix extended by "name/"; folders themselves are never listed, so a tree of empty folders
// gives an empty vector, and the order is whatever platform::ListFolder returns.
std::vector<std::string> ListTree(const std::string &folder, const std::string &prefix = "") {
    std::vector<std::string> names;
    std::vector<platform::FoundEntry> entries;
    platform::ListFolder(folder, entries);
    for (const platform::FoundEntry &e : entries) {
        if (e.isDirectory) {
            for (std::string &inner : ListTree(e.path, prefix + e.name + "/")) {
                names.push_back(std::move(inner));
            }
        } else {
            names.push_back(prefix + e.name);
        }
    }
    return names;
}

// Members initialise in declaration order, and the tests rely on that chain: m_dir exists before
// m_tmp is built from its path, tmp/ is made before m_scoped points the temporary location at it,
// and m_work then names the per-user work folder the code is expected to choose there.
class RunPrep : public ::testing::Test {
protected:
    // A small damaged-package stand-in: a real package made by the zipper.
    std::string MakePackage(const std::string &name) {
        const std::string parts = m_dir.Path() + "parts/";
        EXPECT_TRUE(PutFile(parts, "Word/Document.xml", "<w:document><w:body></w:body></w:document>"));
        EXPECT_TRUE(PutFile(parts, "word/media/image1.png", "png"));
        DocumentReader zipper(m_running);
        const std::string path = m_dir.Path() + name;
        zipper.ZipFolderToFile(path, parts);
        EXPECT_EQ(zipper.LastZipStatus(), DocumentReader::ZipStatus::Ok);
        return path;
    }

    TestFolder m_dir;
    std::string m_tmp = m_dir.Path() + "tmp/";
    // Kept only so mkdir runs during member initialisation, before m_scoped is built.
    bool m_madeTmp = ::mkdir(m_tmp.c_str(), 0700) == 0;
    ScopedTmpDir m_scoped{m_tmp};
    // Expected work folder: the temporary folder plus a name ending in the effective user id, with
    // a trailing slash.
    std::string m_work = m_tmp + "sRecDotmTmp-" + std::to_string(::geteuid()) + "/";
    // A flag of 1 lets runs proceed; StopEndsTheUnpackEarly passes 0 instead.
    platform::RunFlag m_running{1};
};

TEST_F(RunPrep, LaysOutTheFoldersAndUnpacksBothPackages) {
    const std::string source = MakePackage("Report.dotm");
    const RunPaths paths = PrepareRun(RunKind::AdvancedSave, source);
    EXPECT_EQ(paths.workFolder, m_work);
    EXPECT_EQ(paths.sourceFileName, "Report.dotm");
    EXPECT_EQ(paths.sourceFolder, m_work + "Source/Report.dotm/");
    EXPECT_EQ(paths.templateFolder, m_work + "Sample Dotm/");
    EXPECT_EQ(paths.templatePackage, m_work + "Sample.Dotm");

    Recorder page;
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            &page, m_running);
    // The bar shows the damaged package first, then the template.
    EXPECT_EQ(page.ranges.size(), 2u);
    EXPECT_TRUE(SourceFolderExists(paths));
    // The document path keeps the case of the entry name the package was zipped with.
    EXPECT_EQ(GetDocumentPath(paths), m_work + "Source/Report.dotm/Word/Document.xml");
    EXPECT_EQ(GetFile(paths.sourceFolder + "word/media/image1.png"), "png");
    // The template side holds exactly one file per entry of kTemplateParts.
    EXPECT_EQ(ListTree(paths.templateFolder).size(), std::size(kTemplateParts));
    EXPECT_EQ(GetTrialPackagePath(paths), m_work + "Rec_Dotm/RepFile.Dotm");
    // Preparing the run also makes the folder the trial package goes into.
    EXPECT_TRUE(platform::IsDirectory(m_work + "Rec_Dotm"));
}

// A main part of another name is where both modes read it once the unpack step ends.
TEST_F(RunPrep, UnpackPutsTheMainPartWhereTheRunsReadIt) {
    // The package has only a main part named word/document2.xml and package relationships whose
    // target starts with "/".
    const std::string document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                 "2006/main\"><w:body></w:body></w:document>";
    const std::string parts = m_dir.Path() + "online/";
    ASSERT_TRUE(PutFile(parts, "word/document2.xml", document));
    ASSERT_TRUE(
        PutFile(parts, "_rels/.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/officeDocument\" Target=\"/word/document2.xml\"/></Relationships>"));
    DocumentReader zipper(m_running);
    zipper.ZipFolderToFile(m_dir.Path() + "Online.dotm", parts);
    const RunPaths paths = PrepareRun(RunKind::StandardSave, m_dir.Path() + "Online.dotm");
    // A null progress target is accepted: the unpack then reports no progress.
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, m_running);
    // The main part comes back under the standard name with its bytes unchanged.
    EXPECT_EQ(GetFile(GetDocumentPath(paths)), document);
    // No word/document2.xml remains after the unpack, so the part is moved rather than copied.
    EXPECT_EQ(ListTree(paths.sourceFolder), (std::vector<std::string>{"word/document.xml", "_rels/.rels"}));
}

TEST_F(RunPrep, TemplatePackageUnpacksToItsSources) {
    std::string package;
    // ExtractTemplatePackage returns 1 on success and fills package with the template's zip bytes.
    ASSERT_EQ(ExtractTemplatePackage(package), 1);
    const std::string out = m_dir.Path() + "out/";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    Zip salvager(m_running);
    // The template must unpack through the salvaging reader too, giving exactly the template's
    // source files with identical contents.
    ASSERT_EQ(salvager.ScanAndExtract(package, out), 1);
    std::vector<std::string> expected(std::begin(kTemplateParts), std::end(kTemplateParts));
    std::vector<std::string> found = ListTree(out);
    // Both lists are sorted because ListTree's order is not fixed.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    for (const char *part : kTemplateParts) {
        EXPECT_EQ(GetFile(out + part), GetFile(TemplateSourceDir() + part)) << part;
    }
}

// A source may bear any name the work folder uses, in any case: every run unpacks it and the
// template as for any other name, and nothing of one lands in the other.
constexpr const char *kWorkFolderNames[] = {"Sample.Dotm", "sample.dotm", "SAMPLE.DOTM",     "Sample Dotm",
                                            "sample dotm", "Rec_Dotm",    "REC_DOTM",        "temp.mht",
                                            "Temp.MHT",    "Source",      "Sample.Dotm.dotm"};
// Each name is tried with all four run kinds, and the work folder is emptied before every run so
// that no run sees another's leftovers.
TEST_F(RunPrep, SourceNamedLikeTheWorkFolderItems) {
    const std::string document = "<w:document><w:body></w:body></w:document>";
    for (const char *name : kWorkFolderNames) {
        const std::string source = MakePackage(name);
        for (RunKind kind : {RunKind::StandardPreview, RunKind::AdvancedPreview, RunKind::StandardSave,
                             RunKind::AdvancedSave}) {
            CleanTempWorkFolder();
            std::string page;
            // A standard preview needs the progress page extracted first; the extraction must
            // report 1.
            if (kind == RunKind::StandardPreview) {
                ASSERT_EQ(ExtractProgressPage(page), 1);
            }
            const RunPaths paths = PrepareRun(kind, source);
            // The source always sits below Source/, so a name such as "Sample.Dotm" cannot land on
            // the template package at the work folder's top level.
            EXPECT_EQ(paths.sourceFolder, m_work + "Source/" + name + "/");
            EXPECT_EQ(paths.templatePackage, m_work + "Sample.Dotm") << name;
            UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder,
                                    paths.templateFolder, nullptr, m_running);
            ASSERT_TRUE(SourceFolderExists(paths)) << name;
            EXPECT_EQ(GetFile(GetDocumentPath(paths)), document) << name;
            // Two files: the document and the picture that MakePackage put in.
            EXPECT_EQ(ListTree(paths.sourceFolder).size(), 2u) << name;
            EXPECT_EQ(ListTree(paths.templateFolder).size(), std::size(kTemplateParts)) << name;
            EXPECT_EQ(GetTrialPackagePath(paths), m_work + "Rec_Dotm/RepFile.Dotm");
        }
        ::unlink(source.c_str());
    }
}

// Paths that name no regular file, or no file name: each run fails the source folder test, the
// template side is laid out as usual, and nothing of the source lands anywhere.
struct RefusedSource {
    // Case name, used as the test's suffix and to pick out the relative case.
    const char *name;
    const char *path; // below the test folder, which holds the package "Report.dotm", the folder
                      // "old.dotm" and the fifo "pipe.dotm"
};
// Every entry should fail IsSourceFile except the relative one, which does name a file.
constexpr RefusedSource kRefusedSources[] = {
    {"folder", "old.dotm"},
    {"dot_dot_after_folder", "old.dotm/.."}, // the file name would be ".."
    {"dot_dot_after_file", "Report.dotm/.."},
    {"dot_after_folder", "old.dotm/."},
    {"slash_after_file", "Report.dotm/"}, // the file name would be empty
    {"relative", "Report.dotm"},          // run from the test folder: no file name
    {"fifo", "pipe.dotm"},
    {"missing", "missing.dotm"},
};
class RunPrepRefuses : public RunPrep, public ::testing::WithParamInterface<RefusedSource> {};
TEST_P(RunPrepRefuses, SourcesThatAreNoRegularFile) {
    // A real package beside the refused paths, used to show that IsSourceFile still accepts a
    // proper one.
    const std::string package = MakePackage("Report.dotm");
    ASSERT_EQ(::mkdir((m_dir.Path() + "old.dotm").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((m_dir.Path() + "pipe.dotm").c_str(), 0600), 0);
    const bool relative = std::string_view(GetParam().name) == "relative";
    // Only the relative case is given without the test folder in front.
    const std::string source = relative ? GetParam().path : m_dir.Path() + GetParam().path;
    // getcwd with a null buffer allocates it, hence the free after the working directory is
    // restored.
    char *cwd = ::getcwd(nullptr, 0);
    // The relative path resolves to the package only from inside the test folder.
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    EXPECT_EQ(IsSourceFile(source), relative); // the relative path is a file, but names none
    EXPECT_TRUE(IsSourceFile(package));
    for (RunKind kind :
         {RunKind::StandardPreview, RunKind::AdvancedPreview, RunKind::StandardSave, RunKind::AdvancedSave}) {
        CleanTempWorkFolder();
        const RunPaths paths = PrepareRun(kind, source);
        // A refused source leaves the source folder name empty, while the template folder is still
        // named.
        EXPECT_EQ(paths.sourceFolder, "");
        EXPECT_EQ(paths.templateFolder, m_work + "Sample Dotm/");
        UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder,
                                paths.templateFolder, nullptr, m_running);
        EXPECT_FALSE(SourceFolderExists(paths));
        EXPECT_EQ(GetDocumentPath(paths), "");
        // The template's parts plus the package Sample.Dotm itself, and nothing for the source.
        EXPECT_EQ(ListTree(m_work).size(), std::size(kTemplateParts) + 1); // the template and its parts
        // The same count one level up shows that nothing was written beside the work folder
        // either.
        EXPECT_EQ(ListTree(m_tmp).size(), std::size(kTemplateParts) + 1);  // nothing beside the work folder
    }
    EXPECT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    // The folder named like a package is still empty: nothing was unpacked into it.
    EXPECT_EQ(ListTree(m_dir.Path() + "old.dotm"), std::vector<std::string>{});
}
INSTANTIATE_TEST_SUITE_P(Package, RunPrepRefuses, ::testing::ValuesIn(kRefusedSources),
                         [](const auto &info) { return std::string(info.param.name); });

// The source folder is made only for a name of its own, directly inside the work folder, even when
// a run hands the step a name itself.
TEST_F(RunPrep, SourceFolderNamesThatLeaveTheWorkFolder) {
    // Built by hand, so PrepareSourceFolder is tested with file names no PrepareRun would produce.
    RunPaths paths;
    paths.sourcePath = MakePackage("Report.dotm");
    PrepareWorkFolder(paths);
    // Empty, dot, dot-dot and names holding a slash would each put the folder somewhere other than
    // directly below Source/, and each leaves sourceFolder empty.
    for (const char *name : {"", ".", "..", "../x", "a/b"}) {
        paths.sourceFileName = name;
        PrepareSourceFolder(paths);
        EXPECT_EQ(paths.sourceFolder, "") << name;
    }
    paths.sourceFileName = "..x.dotm"; // dots inside a name are ordinary
    PrepareSourceFolder(paths);
    EXPECT_EQ(paths.sourceFolder, m_work + "Source/..x.dotm/");
    // None of the refused names created a folder: not from "a/b" inside the work folder or below
    // Source/, and not from "../x" next to the work folder.
    EXPECT_FALSE(platform::Exists(m_work + "a"));
    EXPECT_FALSE(platform::Exists(m_work + "Source/a"));
    EXPECT_FALSE(platform::Exists(m_tmp + "x"));
}

// A link planted in the work folder where a run folder goes is refused, never followed; the saves
// start from an empty work folder, so they remove it and make real folders.
TEST_F(RunPrep, LinksInPlaceOfRunFoldersAreRefused) {
    const std::string source = MakePackage("Report.dotm");
    const std::string outside = m_dir.Path() + "outside/";
    ASSERT_TRUE(PutFile(outside, "keep.txt", "keep"));
    // The source's own folder, or the folder that holds it.
    for (const char *sourceLink : {"Source", "Source/Report.dotm"}) {
        // Only the previews are run in the loop; the saves are checked once, after it.
        for (RunKind kind : {RunKind::StandardPreview, RunKind::AdvancedPreview}) {
            CleanTempWorkFolder();
            const std::string work = GetTempWorkFolder();
            // Made so that "Source/Report.dotm" has a parent; the link loop below then replaces
            // the folders.
            ASSERT_TRUE(platform::MakeFolder(work + "Source"));
            for (const char *name : {sourceLink, "Sample Dotm", "Rec_Dotm"}) {
                // Whatever is at the name is removed first, because symlink fails when its path
                // already exists.
                platform::RemoveTree(work + name);
                ASSERT_EQ(::symlink(outside.c_str(), (work + name).c_str()), 0);
            }
            const RunPaths paths = PrepareRun(kind, source);
            // Both run folders are refused while links stand in their place, and so the trial
            // package path is empty too.
            EXPECT_EQ(paths.sourceFolder, "");
            EXPECT_EQ(paths.templateFolder, "");
            UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder,
                                    paths.templateFolder, nullptr, m_running);
            EXPECT_FALSE(SourceFolderExists(paths));
            EXPECT_EQ(GetTrialPackagePath(paths), "");
        }
    }
    // Nothing was written through the links into the outside folder.
    EXPECT_EQ(ListTree(outside), std::vector<std::string>{"keep.txt"});

    // The links are still present here; the save empties the work folder first and then makes its
    // own folders.
    const RunPaths paths = PrepareRun(RunKind::AdvancedSave, source);
    struct stat st {};
    for (const std::string &folder : {paths.sourceFolder, paths.templateFolder}) {
        ASSERT_FALSE(folder.empty());
        // lstat does not follow links, so S_ISDIR here shows the paths are real directories, not
        // the planted links.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    }
    EXPECT_EQ(ListTree(outside), std::vector<std::string>{"keep.txt"});
}

TEST_F(RunPrep, SavesStartFromAnEmptyWorkFolder) {
    // GetTempWorkFolder names the folder before any run is prepared, so a stale image from some
    // other package can be planted where this source will be unpacked.
    ASSERT_TRUE(
        PutFile(GetTempWorkFolder(), "Source/Report.dotm/word/media/stale.png", "another file's image"));
    const RunPaths paths = PrepareRun(RunKind::StandardSave, MakePackage("Report.dotm"));
    EXPECT_FALSE(platform::Exists(paths.sourceFolder + "word/media/stale.png"));
    EXPECT_TRUE(SourceFolderExists(paths));
}

// The user's folder refused: the run works in the process's private folder, and never in theirs.
TEST_F(RunPrep, RefusedWorkFolderGivesAPrivateOne) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "elsewhere/keep.txt", "keep"));
    // Without the trailing slash, so that the link replaces the work folder path itself.
    const std::string user = m_work.substr(0, m_work.size() - 1);
    ASSERT_EQ(::symlink((m_dir.Path() + "elsewhere").c_str(), user.c_str()), 0);
    const RunPaths paths = PrepareRun(RunKind::AdvancedSave, MakePackage("Report.dotm"));
    // The private folder's name is the refused one followed by "-" and a suffix.
    EXPECT_EQ(paths.workFolder.substr(0, user.size() + 1), user + "-");
    EXPECT_EQ(paths.sourceFolder, paths.workFolder + "Source/Report.dotm/");
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, m_running);
    EXPECT_TRUE(SourceFolderExists(paths));
    EXPECT_EQ(ListTree(paths.templateFolder).size(), std::size(kTemplateParts));
    EXPECT_EQ(GetTrialPackagePath(paths), paths.workFolder + "Rec_Dotm/RepFile.Dotm");
    EXPECT_EQ(ListTree(m_dir.Path() + "elsewhere"), std::vector<std::string>{"keep.txt"});
    // Ending the session removes the private folder with everything in it.
    EndWorkFolderSession();
    EXPECT_FALSE(platform::Exists(paths.workFolder));
}

TEST_F(RunPrep, NoWorkFolderFailsTheTest) {
    // Points the temporary location at a folder that does not exist; the run must not create it.
    ScopedTmpDir missing(m_dir.Path() + "missing");
    const RunPaths paths = PrepareRun(RunKind::AdvancedSave, MakePackage("Report.dotm"));
    // Without a work folder, every folder and package path comes back empty.
    EXPECT_EQ(paths.workFolder, "");
    EXPECT_EQ(paths.sourceFolder, "");
    EXPECT_EQ(paths.templateFolder, "");
    EXPECT_EQ(paths.templatePackage, "");
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, m_running);
    EXPECT_FALSE(SourceFolderExists(paths));
    EXPECT_EQ(GetTrialPackagePath(paths), "");
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "missing"));
}

TEST_F(RunPrep, PackageWithoutHeadersLeavesAnEmptySourceFolder) {
    // 4096 zero bytes contain no zip header at all.
    ASSERT_TRUE(PutFile(m_dir.Path(), "zeros.dotm", std::string(4096, '\0')));
    const RunPaths paths = PrepareRun(RunKind::AdvancedSave, m_dir.Path() + "zeros.dotm");
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, m_running);
    // The source folder is still made, so the source folder check passes with nothing in it.
    EXPECT_TRUE(SourceFolderExists(paths));
    EXPECT_TRUE(ListTree(paths.sourceFolder).empty());
    DocumentReader reader(m_running);
    // Opening the document at the returned path fails with 0, so the failure comes when the
    // document is read.
    EXPECT_EQ(reader.OpenDocument(GetDocumentPath(paths)), 0);
}

TEST_F(RunPrep, StopEndsTheUnpackEarly) {
    const RunPaths paths = PrepareRun(RunKind::AdvancedPreview, MakePackage("Report.dotm"));
    // A flag of 0 makes the unpack stop before it writes any part.
    platform::RunFlag stopped{0};
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, stopped);
    EXPECT_TRUE(SourceFolderExists(paths)); // the test passes; the document open fails later
    EXPECT_TRUE(ListTree(paths.sourceFolder).empty());
    // The template side is stopped as well, so neither folder holds a file.
    EXPECT_TRUE(ListTree(paths.templateFolder).empty());
}

TEST(ProgressPage, IsAMimeArchiveWithTheSpinner) {
    // The progress page resource must be present; its bytes are read from data and size, with no
    // terminator assumed.
    const resources::Resource page = resources::FindResource(resources::IDR_PROGRESS_PAGE);
    ASSERT_NE(page.data, nullptr);
    const std::string mht(reinterpret_cast<const char *>(page.data), page.size);
    // The page is a multipart MIME archive whose HTML shows the spinner at 200 by 200 pixels.
    EXPECT_NE(mht.find("Content-Type: multipart/related;"), std::string::npos);
    EXPECT_NE(mht.find("<img src=\"spinner.gif\" width=\"200\" height=\"200\""), std::string::npos);
    // The spinner's base64 body starts right after its Content-Location header and the blank line
    // that ends the part's headers.
    const std::string marker = "Content-Location: spinner.gif\r\n\r\n";
    const std::size_t start = mht.find(marker);
    ASSERT_NE(start, std::string::npos);
    // The GIF's first 12 base64 characters: "GIF89a", then 200 x 200 little-endian.
    const std::string head = mht.substr(start + marker.size(), 12);
    EXPECT_EQ(head, "R0lGODlhyADI");
}

} // namespace
