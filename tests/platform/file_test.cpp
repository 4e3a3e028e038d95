/*
 * Tests for platform::File: opening for reading refuses anything but a regular file, and reads
 * that come up short report their count and either keep or zero the rest of the buffer. Create
 * mode refuses a link, a missing parent folder and a folder, and leaves an existing link target
 * unchanged.
 */
#include "platform/file.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::File;

TEST(File, ReadRefusesWhatIsNotARegularFile) {
    TestFolder dir;
    File file;
    EXPECT_FALSE(file.Open(dir.Path(), File::Mode::Read));
    EXPECT_FALSE(file.Open(dir.Path() + "missing", File::Mode::Read));
    EXPECT_FALSE(file.Open("", File::Mode::Read));
    ASSERT_EQ(::mkfifo((dir.Path() + "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(file.Open(dir.Path() + "fifo", File::Mode::Read)); // would block otherwise
}

TEST(File, ShortReadsKeepOrZeroTheRest) {
    TestFolder dir;
    ASSERT_TRUE(platform::WriteWholeFile(dir.Path() + "f", "abc", 3));
    File file;
    ASSERT_TRUE(file.Open(dir.Path() + "f", File::Mode::Read));
    EXPECT_EQ(file.GetLength(), 3u);
    char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // Only 3 of the 6 requested bytes exist, so Read returns 3 and leaves buf[3..5] as they were.
    EXPECT_EQ(file.Read(buf, 6), 3);
    EXPECT_EQ(std::string(buf, 6), "abcxxx");
    EXPECT_EQ(file.GetPosition(), 3u);
    EXPECT_EQ(file.Read(buf, 6), 0);
    ASSERT_TRUE(file.Seek(1));
    // From position 1 only "bc" remains, so 2 is returned and the other 4 bytes are set to zero.
    EXPECT_EQ(file.ReadZeroed(buf, 6), 2);
    EXPECT_EQ(std::string(buf, 6), std::string("bc\0\0\0\0", 6));
    ASSERT_TRUE(file.Seek(100)); // past the end is fine, and reads nothing
    EXPECT_EQ(file.Read(buf, 6), 0);
    // A positioned read leaves the object's position alone.
    EXPECT_EQ(file.ReadAt(1, buf, 6), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_EQ(file.ReadAt(3, buf, 6), 0);
    EXPECT_EQ(file.GetPosition(), 100u);
    // A File that was never opened reports -1, which sets failure apart from the 0 returned at end
    // of file.
    EXPECT_EQ(File().ReadAt(0, buf, 6), -1);
}

TEST(File, CreateTruncatesAndNeverFollowsALink) {
    TestFolder dir;
    ASSERT_TRUE(platform::WriteWholeFile(dir.Path() + "target", "secret", 6));
    ASSERT_EQ(::symlink((dir.Path() + "target").c_str(), (dir.Path() + "link").c_str()), 0);
    File file;
    EXPECT_FALSE(file.Open(dir.Path() + "link", File::Mode::Create));
    EXPECT_FALSE(file.Open(dir.Path() + "nofolder/x", File::Mode::Create));
    EXPECT_FALSE(file.Open(dir.Path(), File::Mode::Create));
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(dir.Path() + "target", text));
    EXPECT_EQ(text, "secret");
    // The target still holds 6 bytes, so getting back just "x" shows that the write truncates.
    ASSERT_TRUE(platform::WriteWholeFile(dir.Path() + "target", "x", 1));
    ASSERT_TRUE(platform::ReadWholeFile(dir.Path() + "target", text));
    EXPECT_EQ(text, "x");
}
