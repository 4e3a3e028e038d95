// The program's own template package: salvaged, it gives back the template's sources byte for byte.
#include "salvage/zip.h"

#include "test_folder.h"
#include "zip_fixture.h"

#include <resources/resources.h>

#include <gtest/gtest.h>

using namespace salvage_test;

// Writes the built-in package as a .Dotm file, salvages it into "dest/", then checks that the
// extracted tree and every file's bytes match the template's source folder.
TEST(SalvageTemplate, GivesBackEveryPartOfTheBuiltInPackage) {
    const std::string sources = std::string(DOTM_TEMPLATE_DIR) + "/";
    const resources::Resource package = resources::FindResource(resources::IDR_TEMPLATE_PACKAGE);
    // A null data pointer means no resource was found; the test stops here instead of salvaging an
    // empty package.
    ASSERT_NE(package.data, nullptr);
    TestFolder dir;
    ASSERT_TRUE(platform::MakeFolder(dir.Path() + "dest"));
    ASSERT_TRUE(WriteFile(dir.Path() + "Sample.Dotm",
                          std::string(reinterpret_cast<const char *>(package.data), package.size)));
    // The flag starts set, so neither the scan nor the extraction is stopped.
    platform::RunFlag running{1};
    Recorder sink;
    Zip zip(running);
    zip.m_hWndProgress = &sink;
    ASSERT_EQ(zip.ScanAndExtract(dir.Path() + "Sample.Dotm", dir.Path() + "dest/"), 1);
    EXPECT_EQ(sink.Log().front(), "R(0,1000)");
    EXPECT_EQ(sink.Log().back(), "P(1000)");
    std::vector<std::string> expected;
    for (const std::string &path : ListTree(sources)) {
        if (path != ".gitattributes") { // the checkout's, not the package's
            expected.push_back(path);
        }
    }
    EXPECT_EQ(ListTree(dir.Path() + "dest"), expected);
    int files = 0;
    for (const std::string &path : expected) {
        // ListTree marks folders with a trailing '/'; only files are compared and counted.
        if (path.back() != '/') {
            EXPECT_EQ(ReadFile(dir.Path() + "dest/" + path), ReadFile(sources + path)) << path;
            ++files;
        }
    }
    EXPECT_EQ(files, 11);
}
