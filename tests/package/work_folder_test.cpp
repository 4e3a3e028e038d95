// The work folder and the helper files around it.
#include "app/work_folder.h"
#include "package_fixture.h"
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WorkFolder : public ::testing::Test {
protected:
    TestFolder m_dir;
    ScopedTmpDir m_tmp{m_dir.Path()};
    std::string m_work = m_dir.Path() + "sRecDotmTmp/";
};

TEST_F(WorkFolder, MadeInTheTemporaryDirectoryForThisUserOnly) {
    EXPECT_EQ(GetTempWorkFolder(), m_work); // TMPDIR ends with "/": still exactly one
    struct stat st {};
    ASSERT_EQ(::lstat(m_work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempWorkFolder(), m_work); // an existing folder is the normal case

    ScopedTmpDir noSlash(m_dir.Path().substr(0, m_dir.Path().size() - 1));
    EXPECT_EQ(GetTempWorkFolder(), m_work);
}

TEST_F(WorkFolder, RefusesALinkOrAFileOfThatName) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "elsewhere/keep.txt", "keep"));
    ASSERT_EQ(::symlink((m_dir.Path() + "elsewhere").c_str(), (m_dir.Path() + "sRecDotmTmp").c_str()), 0);
    EXPECT_EQ(GetTempWorkFolder(), "");
    std::string path = "unchanged";
    EXPECT_EQ(ExtractTemplatePackage(path), 0);
    EXPECT_EQ(path, "");
    CleanTempWorkFolder();
    EXPECT_EQ(GetFile(m_dir.Path() + "elsewhere/keep.txt"), "keep");
    EXPECT_FALSE(platform::Exists(m_dir.Path() + "elsewhere/Sample.Dotm"));

    ASSERT_EQ(::unlink((m_dir.Path() + "sRecDotmTmp").c_str()), 0);
    ASSERT_TRUE(PutFile(m_dir.Path(), "sRecDotmTmp", "a file"));
    EXPECT_EQ(GetTempWorkFolder(), "");
    EXPECT_EQ(ExtractProgressPage(path), 0);
}

// A work folder that someone else may write (or owns) could hold their links: it is refused, and
// nothing is written into it or removed from it.
TEST_F(WorkFolder, RefusesAFolderOthersMayWrite) {
    ASSERT_EQ(GetTempWorkFolder(), m_work);
    ASSERT_TRUE(PutFile(m_work, "planted", "theirs"));
    for (mode_t mode : {0777, 0770, 0720, 0702, 01777}) {
        ASSERT_EQ(::chmod(m_work.c_str(), mode), 0);
        EXPECT_EQ(GetTempWorkFolder(), "") << std::oct << mode;
        std::string path = "unchanged";
        EXPECT_EQ(ExtractTemplatePackage(path), 0);
        EXPECT_EQ(path, "");
        CleanTempWorkFolder();
        EXPECT_EQ(GetFile(m_work + "planted"), "theirs");
    }
    ASSERT_EQ(::chmod(m_work.c_str(), 0700), 0);
    if (::geteuid() == 0) { // only root can give the folder away
        ASSERT_EQ(::chown(m_work.c_str(), 65534, 65534), 0);
        EXPECT_EQ(GetTempWorkFolder(), "");
        ASSERT_EQ(::chown(m_work.c_str(), ::geteuid(), ::getegid()), 0);
    }
    EXPECT_EQ(GetTempWorkFolder(), m_work);
    EXPECT_EQ(::access((m_work + "Sample.Dotm").c_str(), F_OK), -1);
}

TEST_F(WorkFolder, CleanRemovesEverythingAndNeverFollowsLinks) {
    CleanTempWorkFolder(); // none yet: made and removed again
    EXPECT_FALSE(platform::Exists(m_work));

    ASSERT_TRUE(PutFile(m_dir.Path(), "outside/keep.txt", "keep"));
    ASSERT_TRUE(PutFile(GetTempWorkFolder(), "src/word/media/image1.png", "png"));
    ASSERT_TRUE(PutFile(m_work, "Sample.Dotm", "zip"));
    ASSERT_EQ(::symlink((m_dir.Path() + "outside").c_str(), (m_work + "src/word/link").c_str()), 0);
    DeleteFolderContents(m_work + "src");
    EXPECT_TRUE(platform::IsDirectory(m_work + "src"));
    EXPECT_FALSE(platform::Exists(m_work + "src/word"));
    EXPECT_TRUE(platform::Exists(m_work + "Sample.Dotm"));
    CleanTempWorkFolder();
    EXPECT_FALSE(platform::Exists(m_work));
    EXPECT_EQ(GetFile(m_dir.Path() + "outside/keep.txt"), "keep");
}

TEST_F(WorkFolder, ExtractsTheResourcesOverOldFiles) {
    const resources::Resource package = resources::FindResource(resources::IDR_TEMPLATE_PACKAGE);
    ASSERT_NE(package.data, nullptr);
    std::string path;
    ASSERT_TRUE(PutFile(GetTempWorkFolder(), "Sample.Dotm", "old and longer than nothing"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ExtractTemplatePackage(path), 1);
        EXPECT_EQ(path, m_work + "Sample.Dotm");
        EXPECT_EQ(GetFile(path), std::string(reinterpret_cast<const char *>(package.data), package.size));
    }
    EXPECT_EQ(ExtractProgressPage(path), 1);
    EXPECT_EQ(path, m_work + "temp.mht");
    EXPECT_TRUE(GetFile(path).starts_with("MIME-Version: 1.0\r\n"));
    EXPECT_EQ(resources::FindResource(1).data, nullptr);

    // A folder of that name (a source file called "Sample.Dotm") blocks the package.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(ExtractProgressPage(path), 0);
    EXPECT_EQ(path, "");
}

struct NameCase {
    const char *name;
    const char *path;
    const char *expected;
};
constexpr NameCase kNames[] = {
    {"nested", "/a/b.Dotm", "b.Dotm"},
    {"no_separator", "b.Dotm", ""},
    {"trailing_separator", "/a/", ""},
    {"root", "/x", "x"},
};
class FileName : public ::testing::TestWithParam<NameCase> {};
TEST_P(FileName, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(GetFileNameFromPath(GetParam().path), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Package, FileName, ::testing::ValuesIn(kNames),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkFolder, CollectsImagesByExtensionInSortedOrder) {
    const std::string src = m_dir.Path() + "src/";
    for (const char *name : {"x.JPG", "y.jpeg", "z.Wmf", ".png", "a.tif", "b", "c.png.bak", "d.", "sub/B.gif",
                             "sub/a.emf", "Sub2/c.bmp"}) {
        ASSERT_TRUE(PutFile(src, name, "img"));
    }
    ASSERT_EQ(::symlink((src + "x.JPG").c_str(), (src + "link.png").c_str()), 0);
    std::vector<std::string> images{"kept"};
    EXPECT_EQ(CollectImageFiles(src, images), 1);
    EXPECT_EQ(images,
              (std::vector<std::string>{"kept", src + ".png", src + "sub/a.emf", src + "sub/B.gif",
                                        src + "Sub2/c.bmp", src + "x.JPG", src + "y.jpeg", src + "z.Wmf"}));
}

TEST_F(WorkFolder, CopiesImagesFlatTheLastOfANameWins) {
    const std::string src = m_dir.Path() + "src/";
    const std::string images = m_dir.Path() + "Images";
    ASSERT_TRUE(PutFile(src, "word/glossary/media/image1.png", "glossary"));
    ASSERT_TRUE(PutFile(src, "word/media/image1.png", "body"));
    ASSERT_TRUE(PutFile(src, "docProps/thumbnail.jpeg", "thumb"));
    ASSERT_TRUE(PutFile(src, "word/document.xml", "not an image"));
    ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
    ASSERT_TRUE(PutFile(images, "image1.png", "older"));
    EXPECT_TRUE(CopyImageFiles(src.substr(0, src.size() - 1), images));
    EXPECT_EQ(GetFile(images + "/image1.png"), "body"); // "word/media" sorts after "word/glossary"
    EXPECT_EQ(GetFile(images + "/thumbnail.jpeg"), "thumb");
    EXPECT_FALSE(platform::Exists(images + "/document.xml"));
}

TEST(TimeStamp, EnglishWhateverTheLocale) {
    const char *oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // when the machine has it; the result must not change
    EXPECT_EQ(FormatTimeStamp(1267798029, "(%b-%d-%Y)(%I-%M-%S-%p)"), "(Mar-05-2010)(02-07-09-PM)");
    EXPECT_EQ(FormatTimeStamp(1322730303, "%b-%d-%Y(%I-%M-%S-%p)"), "Dec-01-2011(09-05-03-AM)");
    EXPECT_EQ(FormatTimeStamp(1322697600, "%I %p %H %m %y %%"), "12 AM 00 12 11 %");
    EXPECT_EQ(FormatTimeStamp(0, ""), "");
    EXPECT_EQ(FormatTimeStamp(0, std::string(127, 'x').c_str()), std::string(127, 'x'));
    EXPECT_EQ(FormatTimeStamp(0, std::string(125, 'x').append("%Y").c_str()), "");
    std::setlocale(LC_ALL, "C");
    if (oldTz != nullptr) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

} // namespace
