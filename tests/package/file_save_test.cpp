// The per-file saves without the page: their steps, outputs and results.
#include "app/file_save.h"
#include "app/work_folder.h"
#include "package_fixture.h"
#include "salvage/zip_fixture.h"
#include "save_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

namespace {

using save_fixture::MakePackage;

class RecordingPage : public SaveFilePage, public platform::ProgressTarget {
public:
    void SetStatusText(const char *text) override {
        texts.emplace_back(text);
        // A Stop as the user gives it, between two steps.
        if (stopAt != nullptr && texts.back() == stopAt) {
            *flag = 0;
        }
    }
    bool SaveImagesChecked() override { return saveImages; }
    platform::ProgressTarget *ProgressWindow() override { return this; }
    void Send(unsigned, std::uint64_t, std::int64_t) override { ++messages; }

    std::vector<std::string> texts;
    bool saveImages = true;
    int messages = 0;
    const char *stopAt = nullptr;
    platform::RunFlag *flag = nullptr;
};

using SaveFn = int (*)(SaveFilePage &, const std::string &, const std::string &, const platform::RunFlag &);

const std::vector<std::string> kSteps(std::begin(kStepTexts), std::end(kStepTexts));

std::vector<std::string> WithImages(std::vector<std::string> texts) {
    texts.insert(texts.begin(), kSavingImagesText);
    return texts;
}

class FileSave : public ::testing::Test {
protected:
    // The output folder as a run makes it.
    std::string Output(const std::string &name) {
        const std::string folder = m_dir.Path() + name + "/";
        EXPECT_TRUE(platform::MakeFolder(folder));
        return folder;
    }

    TestFolder m_dir;
    std::string m_tmp = m_dir.Path() + "tmp/";
    bool m_madeTmp = platform::MakeFolder(m_tmp, 0700);
    ScopedTmpDir m_scoped{m_tmp};
    std::string m_work = m_tmp + "sRecDotmTmp-" + std::to_string(::geteuid());
    platform::RunFlag m_running{1};
    RecordingPage m_page;
};

TEST_F(FileSave, StandardWritesTheHtmlAndTheImages) {
    const std::string source = MakePackage(m_dir.Path(), "Report.dotm", "Hello save");
    const std::string out = Output("OUT");
    ASSERT_EQ(StandardSaveFile(m_page, source, out, m_running), 1);
    EXPECT_EQ(m_page.texts, WithImages(kSteps));
    EXPECT_NE(GetFile(out + "output.html").find("Hello save"), std::string::npos);
    EXPECT_EQ(GetFile(out + "Images/image1.png"), "png bytes");
    EXPECT_GT(m_page.messages, 0);
    EXPECT_FALSE(platform::Exists(m_work));
}

TEST_F(FileSave, AdvancedWritesThePackageUnderTheSourceName) {
    const std::string source = MakePackage(m_dir.Path(), "Report.dotm", "Hello save");
    const std::string out = Output("REPORT.DOTM(X)");
    m_page.saveImages = false;
    ASSERT_EQ(AdvancedSaveFile(m_page, source, out, m_running), 1);
    EXPECT_EQ(m_page.texts, kSteps);
    EXPECT_FALSE(platform::Exists(out + "Images"));
    std::string document;
    ASSERT_TRUE(save_fixture::ReadZipEntry(out + "Report.dotm", "word/document.xml", document));
    EXPECT_NE(document.find("<w:t>Hello save</w:t>"), std::string::npos);
    EXPECT_FALSE(platform::Exists(m_work));
}

// A word/document.xml that is missing, salvaged to no bytes, or holds no body: nothing but the
// images is saved, the result is 0 and the work folder stays for a look; only Standard says so on
// the status line. A document whose body holds no text is saved as any other.
struct DocumentCase {
    const char *name;
    std::optional<std::string> document;
    bool saved;
};

const std::string kRoot =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";

const DocumentCase kDocumentCases[] = {
    {"missing", std::nullopt, false},
    {"empty", "", false},
    {"cut_before_its_body", kRoot.substr(0, kRoot.size() - 20), false},
    {"cut_inside_the_body_tag", kRoot + "<w:body", false},
    {"body_named_alike_only", kRoot + "<w:bodyPr>" + save_fixture::kDocumentTail, false},
    {"body_without_paragraphs", std::string(save_fixture::kDocumentHead) + save_fixture::kDocumentTail, true},
    {"empty_paragraphs",
     std::string(save_fixture::kDocumentHead) + "<w:p w:rsidR=\"00A1\"/><w:p></w:p>" +
         save_fixture::kDocumentTail,
     true},
    {"empty_body_element", kRoot + "<w:body/></w:document>", true},
};

class FileSaveDocument : public FileSave, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(FileSaveDocument, SavesOnlyADocumentWithABody) {
    const DocumentCase &c = GetParam();
    const std::string source =
        save_fixture::MakePackageOf(m_dir.Path(), "Broken.dotm", c.document ? &*c.document : nullptr);
    const struct {
        SaveFn save;
        const char *folder;
        std::vector<std::string> failureTexts;
        const char *output;
    } kModes[] = {{StandardSaveFile, "STANDARD", {kSavingImagesText, kAbortedText}, "output.html"},
                  {AdvancedSaveFile, "ADVANCED", {kSavingImagesText}, "Broken.dotm"}};
    for (const auto &[save, folder, failureTexts, output] : kModes) {
        SCOPED_TRACE(folder);
        m_page.texts.clear();
        const std::string out = Output(folder);
        EXPECT_EQ(save(m_page, source, out, m_running), c.saved ? 1 : 0);
        EXPECT_EQ(m_page.texts, c.saved ? WithImages(kSteps) : failureTexts);
        EXPECT_EQ(GetFile(out + "Images/image1.png"), "png bytes");
        EXPECT_EQ(platform::Exists(out + output), c.saved);
        std::vector<platform::FoundEntry> entries;
        platform::ListFolder(out, entries);
        EXPECT_EQ(entries.size(), c.saved ? 2u : 1u);
        EXPECT_EQ(platform::IsDirectory(m_work + "/Source/Broken.dotm"), !c.saved);
    }
}

INSTANTIATE_TEST_SUITE_P(Document, FileSaveDocument, ::testing::ValuesIn(kDocumentCases),
                         [](const auto &info) { return std::string(info.param.name); });

// An output that cannot be written is a failed save, not a success.
TEST_F(FileSave, OutputFolderMissing) {
    const std::string source = MakePackage(m_dir.Path(), "Report.dotm", "Hello save");
    std::ofstream(m_dir.Path() + "file") << "x";
    const std::string out = m_dir.Path() + "file/REPORT.DOTM(X)/";
    for (SaveFn save : {StandardSaveFile, AdvancedSaveFile}) {
        m_page.texts.clear();
        EXPECT_EQ(save(m_page, source, out, m_running), 0);
        EXPECT_EQ(m_page.texts, WithImages(kSteps)); // the steps ran; their writes failed
        EXPECT_FALSE(platform::Exists(m_work));      // and the failed save still cleaned up after itself
    }
}

// A source that cannot be unpacked into a folder of its own saves nothing and fails.
TEST_F(FileSave, SourceThatIsNoFile) {
    const std::string out = Output("OUT");
    for (SaveFn save : {StandardSaveFile, AdvancedSaveFile}) {
        m_page.texts.clear();
        EXPECT_EQ(save(m_page, m_dir.Path() + "missing.dotm", out, m_running), 0);
        EXPECT_TRUE(m_page.texts.empty());
    }
    std::vector<platform::FoundEntry> entries;
    platform::ListFolder(out, entries);
    EXPECT_TRUE(entries.empty());
}

// A failed file leaves its unpacked parts behind; the next file of the same name must not pick up
// any of them (its images, its media in the rebuilt package).
TEST_F(FileSave, NothingOfAFailedFileMixesIntoTheNext) {
    ASSERT_TRUE(platform::MakeFolder(m_dir.Path() + "d1"));
    ASSERT_TRUE(platform::MakeFolder(m_dir.Path() + "d2"));
    const std::string broken = MakePackage(m_dir.Path() + "d1/", "Report.dotm", "", "old image");
    const std::string good = MakePackage(m_dir.Path() + "d2/", "Report.dotm", "Hello save", "");
    for (SaveFn save : {StandardSaveFile, AdvancedSaveFile}) {
        EXPECT_EQ(save(m_page, broken, Output(save == StandardSaveFile ? "S1" : "A1"), m_running), 0);
        const std::string out = Output(save == StandardSaveFile ? "S2" : "A2");
        EXPECT_EQ(save(m_page, good, out, m_running), 1);
        std::vector<platform::FoundEntry> images;
        platform::ListFolder(out + "Images", images);
        EXPECT_TRUE(images.empty());
        std::string media;
        EXPECT_FALSE(save_fixture::ReadZipEntry(out + "Report.dotm", "word/media/image1.png", media));
    }
}

// The same bytes recover the same under every name, the names the work folder uses for itself
// included: the same page, the same rebuilt document, under the source's own name.
TEST_F(FileSave, EveryNameRecoversTheSame) {
    const std::string plain = MakePackage(m_dir.Path(), "Report.dotm", "Hello save");
    std::string package;
    ASSERT_TRUE(platform::ReadWholeFile(plain, package));
    const auto outputs = [&](const std::string &name) {
        const std::string source = m_dir.Path() + "in/" + name;
        EXPECT_TRUE(PutFile(m_dir.Path() + "in", name, package));
        const std::string standard = Output("S-" + name);
        const std::string advanced = Output("A-" + name);
        EXPECT_EQ(StandardSaveFile(m_page, source, standard, m_running), 1) << name;
        EXPECT_EQ(AdvancedSaveFile(m_page, source, advanced, m_running), 1) << name;
        std::string document = "<unreadable>";
        save_fixture::ReadZipEntry(advanced + name, "word/document.xml", document);
        ::unlink(source.c_str());
        return std::make_pair(GetFile(standard + "output.html"), document);
    };
    const auto expected = outputs("Report.dotm");
    ASSERT_NE(expected.first.find("Hello save"), std::string::npos);
    ASSERT_NE(expected.second.find("<w:t>Hello save</w:t>"), std::string::npos);
    constexpr const char *kNames[] = {"Sample.Dotm", "sample.dotm",     "Sample Dotm", "SAMPLE DOTM",
                                      "Rec_Dotm",    "rec_dotm",        "temp.mht",    "TEMP.MHT",
                                      "Source",      "Sample.Dotm.dotm"};
    for (const char *name : kNames) {
        EXPECT_TRUE(outputs(name) == expected) << name;
    }
}

// A save that ends with the run flag cleared was cut short somewhere (its output may look whole):
// nothing it wrote stays, and its output folder goes once empty; what the folder held before stays.
TEST_F(FileSave, StoppedSaveTakesBackWhatItWrote) {
    const std::string source = MakePackage(m_dir.Path(), "Report.dotm", "Hello save");
    const struct {
        SaveFn save;
        const char *stopAt;
        bool heldAFile;
    } kStops[] = {
        {StandardSaveFile, kSavingImagesText, false},
        {StandardSaveFile, "Creating output file..", false},
        {StandardSaveFile, "Creating output file..", true},
        {AdvancedSaveFile, "Writing data ....(5/6)", false},
        {AdvancedSaveFile, kSavingImagesText, true},
    };
    int n = 0;
    for (const auto &[save, stopAt, heldAFile] : kStops) {
        SCOPED_TRACE(stopAt);
        const std::string out = Output("OUT" + std::to_string(++n));
        if (heldAFile) {
            std::ofstream(out + "earlier.txt") << "x";
        }
        m_running = 1;
        m_page.stopAt = stopAt;
        m_page.flag = &m_running;
        EXPECT_EQ(save(m_page, source, out, m_running), 0);
        std::vector<platform::FoundEntry> left;
        EXPECT_EQ(platform::ListFolder(out, left), heldAFile);
        if (heldAFile) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.front().name, "earlier.txt");
        }
    }
}

// A failed save leaves no page or package that was not written whole (a package that does not
// open is no recovery); the pictures it copied stay, and nothing it did not make is touched.
TEST_F(FileSave, FailedSaveLeavesNoBrokenOutput) {
    // A picture whose name is too long for a package entry: the package cannot be written whole.
    const std::string package = MakePackage(m_dir.Path(), "Report.dotm", "Hello save", "");
    salvage_test::Header entry;
    const std::string longName = "word/media/" + std::string(200, 'd') + "/" + std::string(60, 'e') + ".png";
    entry.name = longName.c_str();
    entry.crc = salvage_test::Crc("x");
    entry.compressed = entry.uncompressed = 1;
    const std::string bytes = salvage_test::LocalHeader(entry) + "x" + save_fixture::Get(package);
    ASSERT_TRUE(platform::WriteWholeFile(package, bytes.data(), bytes.size()));
    const std::string out = Output("A");
    EXPECT_EQ(AdvancedSaveFile(m_page, package, out, m_running), 0);
    EXPECT_FALSE(platform::Exists(out + "Report.dotm"));
    std::vector<platform::FoundEntry> images;
    EXPECT_TRUE(platform::ListFolder(out + "Images", images));
    EXPECT_EQ(images.size(), 1u);

    // A page that cannot be written because its name is taken: what holds the name stays.
    const std::string plain = MakePackage(m_dir.Path(), "Plain.dotm", "Hello save");
    const std::string standard = Output("S");
    ASSERT_TRUE(platform::MakeFolder(standard + "output.html"));
    EXPECT_EQ(StandardSaveFile(m_page, plain, standard, m_running), 0);
    EXPECT_TRUE(platform::Exists(standard + "output.html"));
}

} // namespace
