// Output folder naming of the save runs.
#include "app/output_naming.h"
#include "platform/folder.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

class OutputNaming : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        m_tz = m_hadTz ? tz : "";
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_hadTz) {
            ::setenv("TZ", m_tz.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // A clock that stands still until it is waited on.
    NamingClock FakeClock() {
        NamingClock clock;
        clock.now = [this] { return m_now; };
        clock.waitForSecondAfter = [this](std::time_t t) {
            ++m_waits;
            m_now = t + 1;
        };
        return clock;
    }

    bool m_hadTz = false;
    std::string m_tz;
    std::time_t m_now = 1322730303; // 1 December 2011, 09:05:03 UTC
    int m_waits = 0;
};

struct NameCase {
    const char *name;
    const char *destination;
    const char *source;
    std::time_t time;
    const char *format;
    const char *expect;
};
constexpr std::time_t kMorning = 1322730303;   // Dec-01-2011 09:05:03 AM
constexpr std::time_t kAfternoon = 1267798029; // Mar-05-2010 02:07:09 PM
constexpr NameCase kNames[] = {
    {"single", "/out", "/docs/report.dotm", kMorning, kSingleFileStampFormat,
     "/out/REPORT.DOTM(DEC-01-2011)(09-05-03-AM)"},
    {"batch", "/out", "/docs/report.dotm", kMorning, kBatchStampFormat,
     "/out/REPORT.DOTMDEC-01-2011(09-05-03-AM)"},
    {"destination_with_slash", "/out/", "/docs/report.dotm", kAfternoon, kSingleFileStampFormat,
     "/out/REPORT.DOTM(MAR-05-2010)(02-07-09-PM)"},
    // Only the appended part is upper-cased: the destination is a folder of the user's, as typed.
    {"destination_keeps_case", "/Home/u/Out Put", "/d/Mixed Case.Dotm", kAfternoon, kBatchStampFormat,
     "/Home/u/Out Put/MIXED CASE.DOTMMAR-05-2010(02-07-09-PM)"},
    {"relative_source", "/out", "a.dotm", kAfternoon, kSingleFileStampFormat,
     "/out/(MAR-05-2010)(02-07-09-PM)"},
    // Bytes outside a to z stay as they are.
    {"non_ascii_name", "/out", "/d/r\xc3\xa9sum\xc3\xa9.dotm", kMorning, kSingleFileStampFormat,
     "/out/R\xc3\xa9SUM\xc3\xa9.DOTM(DEC-01-2011)(09-05-03-AM)"},
};
class OutputFolderPath : public OutputNaming, public ::testing::WithParamInterface<NameCase> {};
TEST_P(OutputFolderPath, FollowsTheNamingRule) {
    const NameCase &c = GetParam();
    EXPECT_EQ(FormOutputFolderPath(c.destination, c.source, c.time, c.format), c.expect);
}
INSTANTIATE_TEST_SUITE_P(Package, OutputFolderPath, ::testing::ValuesIn(kNames),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OutputNaming, DestinationGetsOneSlash) {
    EXPECT_EQ(NormaliseDestination("/out"), "/out/");
    EXPECT_EQ(NormaliseDestination("/out/"), "/out/");
    EXPECT_EQ(NormaliseDestination("/"), "/");
    EXPECT_EQ(NormaliseDestination(""), "");
}

// Two files named alike in one second: the second waits for the next second and gets a folder of
// its own, named by the same rule.
TEST_F(OutputNaming, SameNameInOneSecondGetsTheNextSecond) {
    TestFolder dir;
    const std::string out = dir.Path() + "out";
    ASSERT_TRUE(platform::MakeFolder(out));
    const NamingClock clock = FakeClock();
    const std::string first = MakeOutputFolder(out, "/d1/a.dotm", kBatchStampFormat, clock);
    const std::string other = MakeOutputFolder(out, "/d1/b.dotm", kBatchStampFormat, clock);
    EXPECT_EQ(m_waits, 0);
    const std::string second = MakeOutputFolder(out + "/", "/d2/a.dotm", kBatchStampFormat, clock);
    EXPECT_EQ(m_waits, 1);
    EXPECT_EQ(first, out + "/A.DOTMDEC-01-2011(09-05-03-AM)/");
    EXPECT_EQ(other, out + "/B.DOTMDEC-01-2011(09-05-03-AM)/");
    EXPECT_EQ(second, out + "/A.DOTMDEC-01-2011(09-05-04-AM)/");
    for (const std::string &folder : {first, other, second}) {
        EXPECT_TRUE(platform::IsDirectory(folder)) << folder;
    }
}

// A name that stays taken (here the destination itself, for a file without a name and a stamp
// that cannot be formatted) is used after a few seconds rather than waited on for ever.
TEST_F(OutputNaming, NameThatStaysTakenEndsTheWait) {
    TestFolder dir;
    const std::string folder = MakeOutputFolder(dir.Path(), "noname", "", FakeClock());
    EXPECT_EQ(folder, dir.Path());
    EXPECT_GT(m_waits, 0);
    EXPECT_LT(m_waits, 5);
}

// A destination that names a file: the folder cannot be made, and the path is still given (the
// per-file save finds it missing).
TEST_F(OutputNaming, DestinationThatIsAFile) {
    TestFolder dir;
    const std::string file = dir.Path() + "file";
    std::ofstream(file) << "x";
    const std::string folder = MakeOutputFolder(file, "/d/a.dotm", kSingleFileStampFormat, FakeClock());
    EXPECT_EQ(folder, file + "/A.DOTM(DEC-01-2011)(09-05-03-AM)/");
    EXPECT_FALSE(platform::Exists(folder));
}

} // namespace
