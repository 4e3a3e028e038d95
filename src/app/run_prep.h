#pragma once

#include "platform/progress.h"

#include <string>

// Preparation and unpack step of the four runs that work on one damaged file: the per-run folders
// in the work folder, the template package written from the resources, the salvage of the damaged
// package and of the template side by side, and the source folder test. Called on the run's worker
// thread; at most one run may be inside these steps at a time.

// Which run is preparing: each takes the steps in its own order.
enum class RunKind {
    StandardPreview,
    AdvancedPreview,
    StandardSave,
    AdvancedSave,
};

// Only an existing regular file (or a link to one) is a damaged file to repair: a folder, a device
// or a fifo is not. The main page, the file list and the runs all ask this.
bool IsSourceFile(const std::string &path);

// The paths of one run. Folder paths end with "/". An empty folder path means the folder could not
// be had (no work folder could be made, a link or a file in the folder's place, or a source that is
// not a regular file); every step then fails as for a folder that cannot be created.
struct RunPaths {
    std::string sourcePath;      // the damaged file, as given
    std::string workFolder;      // GetTempWorkFolder()
    std::string sourceFileName;  // GetFileNameFromPath(sourcePath), extension kept
    std::string sourceFolder;    // work folder + "Source/" + source file name: the unpacked damaged
                                 // package, apart from the work folder's own names
    std::string templateFolder;  // work folder + "Sample Dotm": the unpacked template package
    std::string templatePackage; // work folder + "Sample.Dotm" when it was written, else ""
};

// The preparation steps in the order of kind: template package, work folder, source file name,
// source folder, template folder for the previews; work folder, source file name, source folder,
// template folder, template package for the saves. A save first removes whatever an earlier file
// left in the work folder, so that nothing of another file mixes into this one. The progress page
// of the Standard preview is written by the run itself (ExtractProgressPage) before this.
RunPaths PrepareRun(RunKind kind, const std::string &sourcePath);

// The single steps, for runs that interleave their own work. PrepareSourceFolder makes the folder
// only for a source that IsSourceFile and whose file name is neither empty, "." nor "..", so the
// source folder always lies directly inside the work folder's "Source" folder.
void PrepareTemplatePackage(RunPaths &paths);
void PrepareWorkFolder(RunPaths &paths);
void PrepareSourceFileName(RunPaths &paths);
void PrepareSourceFolder(RunPaths &paths);
void PrepareTemplateFolder(RunPaths &paths);

// Unpacks the damaged package into sourceFolder and then the template package into templateFolder
// with one salvager, whose progress goes to page (null sends nothing). The salvaged package's main
// document part is then put at word/document.xml, with its relationships, wherever the package had
// it (package_parts::PlaceMainPart). A stop (running read 0) ends each salvage early; the step
// returns normally either way. A call with an empty folder is not made.
void UnpackSourceAndTemplate(std::string sourcePath, std::string templatePackagePath,
                             std::string sourceFolder, std::string templateFolder,
                             platform::ProgressTarget *page, const platform::RunFlag &running);

// The source folder test: true when the unpacked source folder exists.
bool SourceFolderExists(const RunPaths &paths);
// The unpacked main document part, sourceFolder + "word/document.xml", its components found
// without regard to ASCII case.
std::string GetDocumentPath(const RunPaths &paths);
// The Advanced preview's trial package: work folder + "Rec_Dotm/RepFile.Dotm" (the folder is
// created); "" when the work folder could not be had.
std::string GetTrialPackagePath(const RunPaths &paths);
