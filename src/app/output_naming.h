#pragma once

#include <ctime>
#include <functional>
#include <string>

// The output folder of one source file of a save run: the destination as typed (ending with "/"),
// then the source file's name and a time stamp, the appended part in ASCII upper case. Only what
// the program appends is upper-cased: the destination names a folder the user has, in its case.

// Time-stamp formats of the two save runs (FormatTimeStamp, English whatever the locale).
inline constexpr const char *kSingleFileStampFormat = "(%b-%d-%Y)(%I-%M-%S-%p)";
inline constexpr const char *kBatchStampFormat = "%b-%d-%Y(%I-%M-%S-%p)";

// destination with one "/" appended when its last character is not one ("" stays "").
std::string NormaliseDestination(const std::string &destination);

// The folder path (no trailing "/") for sourcePath saved at local time t:
// NormaliseDestination(destination) + upper(file name + FormatTimeStamp(t, stampFormat)).
// The file name is the text after the last "/" of sourcePath, "" when it has none.
std::string FormOutputFolderPath(const std::string &destination, const std::string &sourcePath, std::time_t t,
                                 const char *stampFormat);

// The clock the naming reads: now, and a wait until now would read a later second.
struct NamingClock {
    std::function<std::time_t()> now;
    std::function<void(std::time_t)> waitForSecondAfter;
};
// The system clock: std::time, and short sleeps until the second has changed.
NamingClock SystemClock();

// Names and creates the output folder of one file and returns its path ending with "/". A folder
// of that name that already exists belongs to a file saved earlier in the same second: the name is
// taken again once the clock has moved on, so each file gets a folder of its own. The creation is
// not checked here: the per-file save finds a missing folder itself. Called on the run's thread.
std::string MakeOutputFolder(const std::string &destination, const std::string &sourcePath,
                             const char *stampFormat, const NamingClock &clock = SystemClock());
