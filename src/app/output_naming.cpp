#include "app/output_naming.h"

#include "app/work_folder.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <chrono>
#include <thread>

namespace {

// A stamp changes every second, so a name is free again within a second or two; a folder that
// stays taken longer (a stamp that cannot be formatted, names made in advance) is used as it is.
constexpr int kMaxNamingTries = 4;

} // namespace

std::string NormaliseDestination(const std::string &destination) {
    if (destination.empty() || destination.back() == '/') {
        return destination;
    }
    return destination + '/';
}

std::string FormOutputFolderPath(const std::string &destination, const std::string &sourcePath, std::time_t t,
                                 const char *stampFormat) {
    std::string appended = GetFileNameFromPath(sourcePath);
    appended += FormatTimeStamp(t, stampFormat);
    std::string path = NormaliseDestination(destination);
    path += platform::AsciiUpper(appended);
    return path;
}

NamingClock SystemClock() {
    NamingClock clock;
    clock.now = [] { return std::time(nullptr); };
    clock.waitForSecondAfter = [](std::time_t t) {
        while (std::time(nullptr) <= t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    return clock;
}

std::string MakeOutputFolder(const std::string &destination, const std::string &sourcePath,
                             const char *stampFormat, const NamingClock &clock) {
    std::time_t t = clock.now();
    std::string path = FormOutputFolderPath(destination, sourcePath, t, stampFormat);
    for (int tries = 1; tries < kMaxNamingTries && platform::Exists(path); ++tries) {
        clock.waitForSecondAfter(t);
        t = clock.now();
        path = FormOutputFolderPath(destination, sourcePath, t, stampFormat);
    }
    platform::MakeFolder(path);
    return platform::WithTrailingSlash(path);
}
