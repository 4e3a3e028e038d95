// The work folder and the helper files around it.
#include "app/work_folder.h"
#include "package_fixture.h"
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> Names(const std::string &folder) {
    std::vector<platform::FoundEntry> entries;
    platform::ListFolder(folder, entries);
    std::vector<std::string> names;
    for (const platform::FoundEntry &entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

class WorkFolder : public ::testing::Test {
protected:
    // Ending the session after every test means each test starts a fresh session, as the
    // refused-folder test relies on when it asks for a new folder.
    ~WorkFolder() override { EndWorkFolderSession(); }

    // m_dir is declared before m_tmp, so it is built first and its path is ready when m_tmp points
    // TMPDIR at it.
    TestFolder m_dir;
    ScopedTmpDir m_tmp{m_dir.Path()};
    // Keyed by effective user id, so two users sharing a temporary directory get different names;
    // with euid 1000 this is "sRecDotmTmp-1000".
    std::string m_name = "sRecDotmTmp-" + std::to_string(::geteuid());
    // With the trailing slash, as GetTempWorkFolder returns it, so file names can be appended
    // directly.
    std::string m_work = m_dir.Path() + m_name + "/";
};

// Each TMPDIR form below (with or without a trailing slash, empty, unset) must give the same
// per-user name, and the empty and unset forms fall back to /tmp. The folder must be a real
// directory (lstat, so a link would fail S_ISDIR) with exactly owner-only permissions.
TEST_F(WorkFolder, MadeInTheTemporaryDirectoryForThisUserOnly) {
    EXPECT_EQ(UserWorkFolderPath(), m_dir.Path() + m_name);
    EXPECT_EQ(GetTempWorkFolder(), m_work); // TMPDIR ends with "/": still exactly one
    struct stat st {};
    ASSERT_EQ(::lstat(m_work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempWorkFolder(), m_work); // an existing folder is the normal case
    EXPECT_EQ(WorkFolderProblem(), "");

    // Dropping the last character removes TMPDIR's trailing slash; the folder returned must still
    // have exactly one separator.
    ScopedTmpDir noSlash(m_dir.Path().substr(0, m_dir.Path().size() - 1));
    EXPECT_EQ(GetTempWorkFolder(), m_work);
    ScopedTmpDir empty("");
    EXPECT_EQ(UserWorkFolderPath(), "/tmp/" + m_name); // only named here: a run makes it
    ::unsetenv("TMPDIR");
    EXPECT_EQ(UserWorkFolderPath(), "/tmp/" + m_name);
}

// What stands in the user's folder's place and makes it unusable: it could be someone else's,
// or lead into someone else's tree. Nothing is written into it or removed from it.
enum class Refusal { Link, DanglingLink, File, OpenToOthers, OpenToGroup, OthersMayWrite, Sticky, NotOurs };
// The name becomes the suffix of each instantiated test's name.
struct RefusalCase {
    const char *name;
    Refusal refusal;
};
constexpr RefusalCase kRefusals[] = {
    {"link", Refusal::Link},
    {"dangling_link", Refusal::DanglingLink},
    {"file", Refusal::File},
    {"mode_0777", Refusal::OpenToOthers},
    {"mode_0770", Refusal::OpenToGroup},
    {"mode_0702", Refusal::OthersMayWrite},
    {"mode_01777", Refusal::Sticky},
    {"someone_elses", Refusal::NotOurs},
};
class RefusedWorkFolder : public WorkFolder, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Puts the refused thing in place; false when this user cannot make it.
    bool Plant() {
        // The exact place the per-user folder would take, with no trailing slash, so a link or
        // file can be put there.
        const std::string user = m_dir.Path() + m_name;
        const std::string elsewhere = m_dir.Path() + "elsewhere";
        switch (GetParam().refusal) {
        case Refusal::Link:
            // The link leads into a real folder holding keep.txt, so a cleaner that followed it
            // would be seen deleting that file.
            return PutFile(elsewhere, "keep.txt", "keep") && ::symlink(elsewhere.c_str(), user.c_str()) == 0;
        case Refusal::DanglingLink:
            // The link target is never created, so ExpectUntouched can check that nothing appeared
            // there.
            return ::symlink((m_dir.Path() + "nowhere").c_str(), user.c_str()) == 0;
        case Refusal::File:
            return PutFile(m_dir.Path(), m_name, "a file");
        case Refusal::OpenToOthers:
            return Folder(0777);
        case Refusal::OpenToGroup:
            return Folder(0770);
        case Refusal::OthersMayWrite:
            return Folder(0702);
        case Refusal::Sticky:
            return Folder(01777);
        case Refusal::NotOurs: // only root can give a folder away
            // Without root, chown to another owner fails, so Plant returns false and the test is
            // skipped.
            return ::geteuid() == 0 && Folder(0700) && ::chown(user.c_str(), 65534, 65534) == 0;
        }
        // Reached only for a value outside the enum; the test is then skipped rather than run
        // against nothing.
        return false;
    }
    // Creates the folder by writing "planted" into it, then sets the mode afterwards so the final
    // mode is exactly the one given, whatever mode PutFile created it with.
    bool Folder(mode_t mode) {
        const std::string user = m_dir.Path() + m_name;
        return PutFile(user, "planted", "theirs") && ::chmod(user.c_str(), mode) == 0;
    }
    // The refused thing as it was planted.
    void ExpectUntouched() {
        // Each case checks the one thing its planting left behind: the link's target, the absence
        // of the dangling target, the file's text, or for every folder mode only the "planted"
        // file.
        const std::string user = m_dir.Path() + m_name;
        switch (GetParam().refusal) {
        case Refusal::Link:
            EXPECT_EQ(Names(m_dir.Path() + "elsewhere"), std::vector<std::string>{"keep.txt"});
            break;
        case Refusal::DanglingLink:
            EXPECT_FALSE(platform::Exists(m_dir.Path() + "nowhere"));
            break;
        case Refusal::File:
            EXPECT_EQ(GetFile(user), "a file");
            break;
        default:
            EXPECT_EQ(Names(user), std::vector<std::string>{"planted"});
            break;
        }
    }
};

// When the per-user folder is refused, the program falls back to a mkdtemp folder named after it
// plus "-" and six characters, private to this user, for the whole session.
TEST_P(RefusedWorkFolder, GivesAFreshPrivateFolderForTheSession) {
    if (!Plant()) {
        GTEST_SKIP() << "cannot plant this here";
    }
    // A page's clean-up before any run leaves the refused thing alone.
    CleanTempWorkFolder();
    ExpectUntouched();
    const std::string folder = GetTempWorkFolder();
    const std::string prefix = m_dir.Path() + m_name + "-";
    // For example, prefix "/t/sRecDotmTmp-1000-" plus "Ab12Cd" plus "/" gives prefix.size() + 7.
    ASSERT_EQ(folder.size(), prefix.size() + 7) << folder; // mkdtemp's six characters and "/"
    EXPECT_EQ(folder.substr(0, prefix.size()), prefix);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 07777 rather than 0777 also rules out the setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(WorkFolderProblem(), "");

    // The same folder for every run of the session; the clean-up empties it and keeps its name.
    std::string path;
    // Extraction writes into the session's folder, not the refused one.
    ASSERT_EQ(ExtractTemplatePackage(path), 1);
    EXPECT_EQ(path, folder + "Sample.Dotm");
    ASSERT_TRUE(PutFile(folder, "Source/Report.dotm/word/document.xml", "x"));
    // Unlike the per-user folder, which CleanTempWorkFolder removes outright, the session folder
    // is only emptied, so its mkdtemp name stays valid.
    CleanTempWorkFolder();
    EXPECT_TRUE(platform::IsDirectory(folder));
    EXPECT_TRUE(Names(folder).empty());
    EXPECT_EQ(GetTempWorkFolder(), folder);
    ExpectUntouched();

    EndWorkFolderSession();
    // Ending the session removes the private folder itself, while the refused thing stays as
    // planted.
    EXPECT_FALSE(platform::Exists(folder));
    ExpectUntouched();
    // Another session makes another folder.
    const std::string next = GetTempWorkFolder();
    EXPECT_NE(next, "");
    // The refused folder is still in place, so the new session must again get a private folder
    // rather than the per-user one.
    EXPECT_NE(next, m_work);
}
INSTANTIATE_TEST_SUITE_P(Package, RefusedWorkFolder, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// However the process ends, its private folder goes with it.
TEST_F(WorkFolder, PrivateFolderGoesWithTheProcess) {
    // A folder open to everyone forces the fallback to a private folder.
    ASSERT_TRUE(PutFile(m_dir.Path() + m_name, "planted", "theirs"));
    ASSERT_EQ(::chmod((m_dir.Path() + m_name).c_str(), 0777), 0);
    // The block runs in a child process; it exits 3 only when extraction went into a private "-"
    // folder, and std::exit ends the child without running the fixture's destructor, so removal
    // must come from the process ending.
    EXPECT_EXIT(
        {
            std::string path;
            if (ExtractTemplatePackage(path) == 1 && path.find(m_name + "-") != std::string::npos) {
                std::exit(3);
            }
            std::exit(4);
        },
        ::testing::ExitedWithCode(3), "");
    // After the child ends, only the refused folder remains in the directory, so the child's
    // private folder was removed when it exited.
    EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{m_name});
}

// Where no folder can be made at all, every run is told why; nothing is made anywhere.
TEST_F(WorkFolder, NoFolderAtAllNamesTheDirectoryAndTheReason) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "file", "x"));
    const struct {
        std::string directory;
        int error;
    } kCases[] = {{m_dir.Path() + "missing", ENOENT}, {m_dir.Path() + "file", ENOTDIR}};
    for (const auto &[directory, error] : kCases) {
        ScopedTmpDir base(directory);
        EXPECT_EQ(GetTempWorkFolder(), "") << directory;
        // For example, in the C locale: "The work folder cannot be created in <dir>missing: No
        // such file or directory." followed by the TMPDIR advice.
        EXPECT_EQ(WorkFolderProblem(), "The work folder cannot be created in " + directory + ": " +
                                           std::strerror(error) +
                                           ".\nSet TMPDIR to a folder you may write to, then start the "
                                           "program again.");
        std::string path = "unchanged";
        // Without a folder the run fails with 0 and clears the out-path, rather than leaving the
        // caller's old value.
        EXPECT_EQ(ExtractProgressPage(path), 0);
        EXPECT_EQ(path, "");
        // Cleaning with no folder must not create one either, as the listing below checks.
        CleanTempWorkFolder();
    }
    // Only the planted file is left, so no folder was made in any of the cases.
    EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"file"});
}

TEST_F(WorkFolder, CleanRemovesEverythingAndNeverFollowsLinks) {
    CleanTempWorkFolder(); // none yet: made and removed again
    EXPECT_FALSE(platform::Exists(m_work));

    ASSERT_TRUE(PutFile(m_dir.Path(), "outside/keep.txt", "keep"));
    // GetTempWorkFolder makes the per-user folder here, the same path as m_work.
    ASSERT_TRUE(PutFile(GetTempWorkFolder(), "src/word/media/image1.png", "png"));
    ASSERT_TRUE(PutFile(m_work, "Sample.Dotm", "zip"));
    // A link inside the tree that leads outside it; deleting the tree must remove the link itself
    // and leave its target alone.
    ASSERT_EQ(::symlink((m_dir.Path() + "outside").c_str(), (m_work + "src/word/link").c_str()), 0);
    // Only the contents go: "src" stays while "word" and everything under it, link included, is
    // removed, and files beside "src" are unaffected.
    DeleteFolderContents(m_work + "src");
    EXPECT_TRUE(platform::IsDirectory(m_work + "src"));
    EXPECT_FALSE(platform::Exists(m_work + "src/word"));
    EXPECT_TRUE(platform::Exists(m_work + "Sample.Dotm"));
    CleanTempWorkFolder();
    // For the per-user folder the clean-up removes the folder itself, not just its contents.
    EXPECT_FALSE(platform::Exists(m_work));
    EXPECT_EQ(GetFile(m_dir.Path() + "outside/keep.txt"), "keep");
}

TEST_F(WorkFolder, ExtractsTheResourcesOverOldFiles) {
    const resources::Resource package = resources::FindResource(resources::IDR_TEMPLATE_PACKAGE);
    ASSERT_NE(package.data, nullptr);
    std::string path;
    // An older, longer file at the same name must be replaced fully, so no tail of it may survive
    // the shorter write.
    ASSERT_TRUE(PutFile(GetTempWorkFolder(), "Sample.Dotm", "old and longer than nothing"));
    // Runs twice to show that extracting over its own earlier output gives the same bytes again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ExtractTemplatePackage(path), 1);
        EXPECT_EQ(path, m_work + "Sample.Dotm");
        EXPECT_EQ(GetFile(path), std::string(reinterpret_cast<const char *>(package.data), package.size));
    }
    EXPECT_EQ(ExtractProgressPage(path), 1);
    EXPECT_EQ(path, m_work + "temp.mht");
    EXPECT_TRUE(GetFile(path).starts_with("MIME-Version: 1.0\r\n"));
    // An id with no resource gives a null data pointer.
    EXPECT_EQ(resources::FindResource(1).data, nullptr);

    // A folder of that name blocks the file.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // A directory where temp.mht should go makes extraction fail with 0 and an emptied path.
    EXPECT_EQ(ExtractProgressPage(path), 0);
    EXPECT_EQ(path, "");
}

struct NameCase {
    const char *name;
    const char *path;
    const char *expected;
};
// Only text after a '/' counts: a path with no separator gives an empty name, not the whole path.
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
    // Collected, by case-insensitive extension: .JPG, .jpeg, .Wmf, .png (even as a whole name),
    // .gif, .emf, .bmp. Not collected: .tif, no extension, a trailing ".bak", or a bare trailing
    // dot.
    for (const char *name : {"x.JPG", "y.jpeg", "z.Wmf", ".png", "a.tif", "b", "c.png.bak", "d.", "sub/B.gif",
                             "sub/a.emf", "Sub2/c.bmp"}) {
        ASSERT_TRUE(PutFile(src, name, "img"));
    }
    // A link with an image extension is still left out.
    ASSERT_EQ(::symlink((src + "x.JPG").c_str(), (src + "link.png").c_str()), 0);
    // The output is appended to, not cleared, so "kept" stays first.
    std::vector<std::string> images{"kept"};
    EXPECT_EQ(CollectImageFiles(src, images), 1);
    // Sorted by the upper-cased relative path: ".png" first since '.' sorts low, "SUB/" before
    // "SUB2/" since '/' sorts below '2', and "a.emf" before "B.gif" regardless of case.
    EXPECT_EQ(images,
              (std::vector<std::string>{"kept", src + ".png", src + "sub/a.emf", src + "sub/B.gif",
                                        src + "Sub2/c.bmp", src + "x.JPG", src + "y.jpeg", src + "z.Wmf"}));
}

TEST_F(WorkFolder, CopiesImagesFlatTheLastOfANameWins) {
    const std::string src = m_dir.Path() + "src/";
    const std::string images = m_dir.Path() + "Images";
    // Both image1.png files flatten to one name in Images, so the order of copying decides which
    // survives.
    ASSERT_TRUE(PutFile(src, "word/glossary/media/image1.png", "glossary"));
    ASSERT_TRUE(PutFile(src, "word/media/image1.png", "body"));
    ASSERT_TRUE(PutFile(src, "docProps/thumbnail.jpeg", "thumb"));
    ASSERT_TRUE(PutFile(src, "word/document.xml", "not an image"));
    ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
    // A file already in Images with that name is overwritten.
    ASSERT_TRUE(PutFile(images, "image1.png", "older"));
    // Source and target are both given without trailing slashes.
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
    // An output of 127 characters fits; the next case expands to 125 + 4 = 129 characters and
    // gives an empty string instead of a truncated one.
    EXPECT_EQ(FormatTimeStamp(0, std::string(127, 'x').c_str()), std::string(127, 'x'));
    EXPECT_EQ(FormatTimeStamp(0, std::string(125, 'x').append("%Y").c_str()), "");
    // Set back to "C", not to the locale in force before the test.
    std::setlocale(LC_ALL, "C");
    if (oldTz != nullptr) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

} // namespace
