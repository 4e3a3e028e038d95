#include "app/file_save.h"

#include "app/run_prep.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "platform/folder.h"

#include <memory>

namespace {

enum Step { kScanning, kAnalyzing, kPreparing, kExtracting, kWritingData, kVerifyingData, kCreatingOutput };

// The common start of both saves: preparation, unpack, images, the open document, and the steps up
// to its preparation. Returns the reader with the document prepared, or null when the save ends here
// (result 0); unopened tells whether it ended at the document.
std::unique_ptr<DocumentReader> BeginSave(SaveFilePage &page, RunKind kind, const std::string &sourcePath,
                                          const std::string &outputFolder, const platform::RunFlag &running,
                                          RunPaths &paths, bool &unopened) {
    unopened = false;
    paths = PrepareRun(kind, sourcePath);
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            page.ProgressWindow(), running);
    // Without its folder the source was never unpacked: nothing can be saved.
    if (!SourceFolderExists(paths)) {
        return nullptr;
    }
    if (page.SaveImagesChecked()) {
        page.SetStatusText(kSavingImagesText);
        const std::string imagesFolder = outputFolder + "Images";
        platform::MakeFolder(imagesFolder);
        CopyImageFiles(paths.sourceFolder.substr(0, paths.sourceFolder.size() - 1), imagesFolder);
    }
    auto reader = std::make_unique<DocumentReader>(running);
    reader->m_hWndProgress = page.ProgressWindow();
    if (reader->OpenDocument(GetDocumentPath(paths)) != 1) {
        unopened = true;
        return nullptr;
    }
    page.SetStatusText(kStepTexts[kScanning]);
    reader->ScanBodyMarkers();
    page.SetStatusText(kStepTexts[kAnalyzing]);
    page.SetStatusText(kStepTexts[kPreparing]);
    reader->DropTableInnerMarkers();
    return reader;
}

} // namespace

int StandardSaveFile(SaveFilePage &page, const std::string &sourcePath, const std::string &outputFolder,
                     const platform::RunFlag &running) {
    RunPaths paths;
    bool unopened = false;
    const std::unique_ptr<DocumentReader> reader =
        BeginSave(page, RunKind::StandardSave, sourcePath, outputFolder, running, paths, unopened);
    if (!reader) {
        if (unopened) {
            page.SetStatusText(kAbortedText);
        }
        return 0;
    }
    page.SetStatusText(kStepTexts[kExtracting]);
    reader->ExtractRuns();
    page.SetStatusText(kStepTexts[kWritingData]);
    const std::string htmlPath = outputFolder + "output.html";
    page.SetStatusText(kStepTexts[kVerifyingData]);
    page.SetStatusText(kStepTexts[kCreatingOutput]);
    reader->WriteHtmlPreview(htmlPath);
    reader->ReleaseBuffers();
    reader->Close();
    CleanTempWorkFolder();
    return reader->LastHtmlStatus() == DocumentReader::HtmlStatus::Ok ? 1 : 0;
}

int AdvancedSaveFile(SaveFilePage &page, const std::string &sourcePath, const std::string &outputFolder,
                     const platform::RunFlag &running) {
    RunPaths paths;
    bool unopened = false;
    const std::unique_ptr<DocumentReader> reader =
        BeginSave(page, RunKind::AdvancedSave, sourcePath, outputFolder, running, paths, unopened);
    if (!reader) {
        return 0;
    }
    const int rebuilt = reader->RebuildDocumentXml(paths.sourceFolder, paths.templateFolder);
    page.SetStatusText(kStepTexts[kExtracting]);
    reader->Close();
    const std::string packagePath = outputFolder + paths.sourceFileName;
    page.SetStatusText(kStepTexts[kWritingData]);
    reader->ZipFolderToFile(packagePath, paths.templateFolder);
    page.SetStatusText(kStepTexts[kVerifyingData]);
    page.SetStatusText(kStepTexts[kCreatingOutput]);
    CleanTempWorkFolder();
    const bool whole = rebuilt == 1 && reader->LastRebuildStatus() == DocumentReader::RebuildStatus::Ok &&
                       reader->LastZipStatus() == DocumentReader::ZipStatus::Ok;
    return whole ? 1 : 0;
}
