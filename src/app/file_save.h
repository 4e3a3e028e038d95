#pragma once

#include "platform/progress.h"

#include <string>

// The per-file saves of the save runs: one damaged file into an output folder that the run has
// named and created. Both unpack the file and the template package into a clean work folder, copy
// the package's images into "Images" when asked, and then drive one DocumentReader through a fixed
// order of steps, showing a step text before each; a save that opened the document removes the work
// folder at its end, whatever its result.
// Called on the save run's worker thread; at most one save works in the work folder at a time.

// What a save asks of the page it works for. Each call is made from the run's thread and comes
// back when the page has done it.
class SaveFilePage {
public:
    virtual ~SaveFilePage() = default;
    // Sets the text of the status line.
    virtual void SetStatusText(const char *text) = 0;
    // The state of the "Save recovered images" check box.
    virtual bool SaveImagesChecked() = 0;
    // Where the unpack and the reader send their progress; null sends nothing.
    virtual platform::ProgressTarget *ProgressWindow() = 0;
};

// Step texts of the saves, in the order they show.
inline constexpr const char *kSavingImagesText = "Saving images....";
inline constexpr const char *kStepTexts[] = {
    "Scanning....(1/6)",      "Analyzing....(2/6)",       "Preparing....(3/6)",     "Extracting....(4/6)",
    "Writing data ....(5/6)", "Verifying data ....(6/6)", "Creating output file..",
};
inline constexpr const char *kAbortedText = "Repairing process aborted.";

// sourcePath is the damaged file; outputFolder ends with "/". running is the run flag: a cleared
// flag ends the unpack's and the reader's loops early and the save goes on with what it found.
// A save that ends with the flag cleared was cut short somewhere: it removes what it wrote (the
// output file and the "Images" folder it made), and the output folder when that leaves it empty,
// and returns 0.
//
// StandardSaveFile writes outputFolder + "output.html"; AdvancedSaveFile writes the rebuilt package
// as outputFolder + the source file's name (its case kept). Both return 1 when that output was
// written whole, and 0 when it was not: the source could not be unpacked into a folder, its
// word/document.xml could not be opened, the output folder is missing, or a write, the rebuild or
// the package failed. A save that could not open the document leaves the work folder in place (the
// next save cleans it first); Standard then shows "Repairing process aborted.".
int StandardSaveFile(SaveFilePage &page, const std::string &sourcePath, const std::string &outputFolder,
                     const platform::RunFlag &running);
int AdvancedSaveFile(SaveFilePage &page, const std::string &sourcePath, const std::string &outputFolder,
                     const platform::RunFlag &running);
