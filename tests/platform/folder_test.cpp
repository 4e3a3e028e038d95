/*
 * Tests for platform folder and text helpers. Listing sorts entries by their upper-cased names,
 * marks folders, and fails for a missing path. RemoveTree deletes a link without entering its
 * target, and succeeds for a path that never existed. MakeFolder refuses a link that points to a
 * folder but accepts a folder that already exists. Case folding touches ASCII letters only, and
 * path splitting drops empty pieces.
 */
#include "platform/folder.h"
#include "platform/file.h"
#include "platform/text.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(Folder, ListsSortedByUpperCasedName) {
    TestFolder dir;
    for (const char *name : {"b.txt", "A.txt", "_x", "c", "a.png"}) {
        ASSERT_TRUE(platform::WriteWholeFile(dir.Path() + name, "", 0));
    }
    ASSERT_TRUE(platform::MakeFolder(dir.Path() + "Sub"));
    std::vector<platform::FoundEntry> found;
    ASSERT_TRUE(platform::ListFolder(dir.Path(), found));
    std::vector<std::string> names;
    for (const auto &e : found) {
        names.push_back(e.name);
    }
    // '_' (0x5F) sorts after the upper-cased letters, as a case-insensitive listing gives it.
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "A.txt", "b.txt", "c", "Sub", "_x"}));
    // In the sorted order, index 4 is "Sub", the only folder made here.
    EXPECT_TRUE(found[4].isDirectory);
    EXPECT_FALSE(platform::ListFolder(dir.Path() + "missing", found));
}

TEST(Folder, RemoveTreeNeverFollowsLinks) {
    TestFolder outside;
    ASSERT_TRUE(platform::WriteWholeFile(outside.Path() + "keep", "k", 1));
    TestFolder dir;
    std::string tree = dir.Path() + "tree/";
    ASSERT_TRUE(platform::MakeFolder(tree));
    ASSERT_TRUE(platform::MakeFolder(tree + "a"));
    ASSERT_TRUE(platform::WriteWholeFile(tree + "a/f", "f", 1));
    // The link points to another test folder holding "keep". RemoveTree must remove the link
    // itself rather than the files it leads to.
    ASSERT_EQ(::symlink(outside.Path().c_str(), (tree + "a/link").c_str()), 0);
    EXPECT_TRUE(platform::RemoveTree(tree));
    EXPECT_FALSE(platform::Exists(tree));
    EXPECT_TRUE(platform::Exists(outside.Path() + "keep"));
    EXPECT_TRUE(platform::RemoveTree(dir.Path() + "never-was"));
}

TEST(Folder, MakeFolderRefusesALinkToAFolder) {
    TestFolder dir;
    TestFolder other;
    ASSERT_EQ(::symlink(other.Path().c_str(), (dir.Path() + "l").c_str()), 0);
    // This fails even though the link's target is a folder.
    EXPECT_FALSE(platform::MakeFolder(dir.Path() + "l"));
    EXPECT_TRUE(platform::MakeFolder(dir.Path() + "d"));
    EXPECT_TRUE(platform::MakeFolder(dir.Path() + "d")); // existing is fine
}

TEST(Text, AsciiFoldingOnly) {
    // Only ASCII letters change. The two-byte UTF-8 sequence passes through byte for byte.
    EXPECT_EQ(platform::AsciiUpper("abz\xC3\xA9_1"), "ABZ\xC3\xA9_1");
    EXPECT_EQ(platform::AsciiLower("ABZ\xC3\x89"), "abz\xC3\x89");
    EXPECT_TRUE(platform::EqualsNoCase("Sample.Dotm", "SAMPLE.DOTM"));
    EXPECT_LT(platform::CompareNoCase("a", "B"), 0);
    // The first letters compare equal, so the longer string compares greater.
    EXPECT_GT(platform::CompareNoCase("ab", "A"), 0);
    // Any run of trailing slashes becomes one slash, and the root stays "/".
    EXPECT_EQ(platform::WithTrailingSlash("/x//"), "/x/");
    EXPECT_EQ(platform::WithTrailingSlash("/"), "/");
}

TEST(Text, PathSegmentsLeaveOutEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::PathSegments(""), V{});
    EXPECT_EQ(platform::PathSegments("//"), V{});
    // A "." piece is kept, while empty pieces between or around slashes are dropped.
    EXPECT_EQ(platform::PathSegments("/word//media/./a.png/"), (V{"word", "media", ".", "a.png"}));
    // By default only '/' splits, so the backslash stays inside a piece. With "/\\" as the second
    // argument, both characters split.
    EXPECT_EQ(platform::PathSegments("a\\b/c"), (V{"a\\b", "c"}));
    EXPECT_EQ(platform::PathSegments("\\a\\b/../c\\", "/\\"), (V{"a", "b", "..", "c"}));
}
