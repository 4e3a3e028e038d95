#include "app/run_prep.h"

#include "app/work_folder.h"
#include "document/document_reader.h"
#include "document/main_part.h"
#include "platform/folder.h"
#include "salvage/zip.h"

namespace {

constexpr const char *kSourceParentName = "Source";
constexpr const char *kTemplateFolderName = "Sample Dotm";
constexpr const char *kTrialFolderName = "Rec_Dotm";
constexpr const char *kTrialPackageName = "RepFile.Dotm";

// Creates a folder inside the work folder and returns its path ending with "/". An existing real
// folder is the normal case; a link or a file found in its place is refused, never followed, and
// the path is "" (a refused source folder shows in the source folder test).
std::string MakeRunFolder(const std::string &path) {
    if (!platform::MakeFolder(path, 0700)) {
        return std::string();
    }
    return platform::WithTrailingSlash(path);
}

// A name that makes a folder directly inside its parent, never the parent itself or above it.
bool IsRunFolderName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

void PrepareTemplatePackage(RunPaths &paths) {
    ExtractTemplatePackage(paths.templatePackage);
}

void PrepareWorkFolder(RunPaths &paths) {
    paths.workFolder = GetTempWorkFolder();
}

void PrepareSourceFileName(RunPaths &paths) {
    paths.sourceFileName = GetFileNameFromPath(paths.sourcePath);
}

bool IsSourceFile(const std::string &path) {
    return platform::IsRegularFile(path);
}

void PrepareSourceFolder(RunPaths &paths) {
    paths.sourceFolder.clear();
    // Only a regular file is unpacked, and only into a folder of its own: a path without a file
    // name, or one ending in "/..", must not unpack into the work folder or the folder above it.
    if (paths.workFolder.empty() || !IsSourceFile(paths.sourcePath) ||
        !IsRunFolderName(paths.sourceFileName)) {
        return;
    }
    // One level down, where no name the work folder uses ("Sample.Dotm", "temp.mht", "Sample Dotm",
    // "Rec_Dotm") can stand in the way: a source may have any of those names.
    const std::string parent = MakeRunFolder(paths.workFolder + kSourceParentName);
    if (!parent.empty()) {
        paths.sourceFolder = MakeRunFolder(parent + paths.sourceFileName);
    }
}

void PrepareTemplateFolder(RunPaths &paths) {
    paths.templateFolder.clear();
    if (!paths.workFolder.empty()) {
        paths.templateFolder = MakeRunFolder(paths.workFolder + kTemplateFolderName);
    }
}

RunPaths PrepareRun(RunKind kind, const std::string &sourcePath) {
    RunPaths paths;
    paths.sourcePath = sourcePath;
    switch (kind) {
    case RunKind::StandardPreview:
    case RunKind::AdvancedPreview:
        PrepareTemplatePackage(paths);
        PrepareWorkFolder(paths);
        PrepareSourceFileName(paths);
        PrepareSourceFolder(paths);
        PrepareTemplateFolder(paths);
        break;
    case RunKind::StandardSave:
    case RunKind::AdvancedSave:
        // A failed save leaves its work folder behind; the next file must not inherit it.
        CleanTempWorkFolder();
        PrepareWorkFolder(paths);
        PrepareSourceFileName(paths);
        PrepareSourceFolder(paths);
        PrepareTemplateFolder(paths);
        PrepareTemplatePackage(paths);
        break;
    }
    return paths;
}

void UnpackSourceAndTemplate(std::string sourcePath, std::string templatePackagePath,
                             std::string sourceFolder, std::string templateFolder,
                             platform::ProgressTarget *page, const platform::RunFlag &running) {
    Zip zip(running);
    zip.m_hWndProgress = page;
    // Each call extracts its own package only; an empty folder would mean the current directory.
    if (!sourceFolder.empty()) {
        zip.ScanAndExtract(std::move(sourcePath), sourceFolder);
        // Both modes read word/document.xml; a package may name its main part otherwise.
        if (platform::IsRunning(running)) {
            package_parts::PlaceMainPart(sourceFolder);
        }
    }
    if (!templateFolder.empty()) {
        zip.ScanAndExtract(std::move(templatePackagePath), std::move(templateFolder));
    }
}

bool SourceFolderExists(const RunPaths &paths) {
    return !paths.sourceFolder.empty() && platform::Exists(paths.sourceFolder);
}

std::string GetDocumentPath(const RunPaths &paths) {
    if (paths.sourceFolder.empty()) {
        return std::string();
    }
    return DocumentReader::FindPathNoCase(paths.sourceFolder, package_parts::kMainDocumentPart);
}

std::string GetTrialPackagePath(const RunPaths &paths) {
    if (paths.workFolder.empty()) {
        return std::string();
    }
    const std::string folder = MakeRunFolder(paths.workFolder + kTrialFolderName);
    return folder.empty() ? std::string() : folder + kTrialPackageName;
}
