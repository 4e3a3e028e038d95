#include "app/file_save.h"

#include "app/run_prep.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "platform/folder.h"

#include <memory>
#include <unistd.h>

namespace {

enum Step { kScanning, kAnalyzing, kPreparing, kExtracting, kWritingData, kVerifyingData, kCreatingOutput };

// What one save put into its output folder. A save that ends with the run flag cleared may have
// been cut anywhere (the unpack, the document passes, the write), so none of it may stay behind to
// pass for a whole recovery: End takes it back, and the output folder with it once that is empty.
// A save that failed takes back its page or package when that was not written whole (a full disk,
// a rebuilt document that does not parse): a package that does not open is no recovery. The
// pictures it copied are whole files and stay.
struct SaveOutput {
    std::string folder;      // the output folder, ending with "/"
    std::string file;        // output.html or the package, once its write has begun
    bool imagesMade = false; // "Images" was made by this save

    int End(int result, const platform::RunFlag &running) const {
        const bool stopped = !platform::IsRunning(running);
        if ((stopped || result != 1) && !file.empty()) {
            ::unlink(file.c_str());
        }
        if (!stopped) {
            return result;
        }
        if (imagesMade) {
            platform::RemoveTree(folder + "Images");
        }
        ::rmdir(folder.c_str()); // only when nothing else is in it
        return 0;
    }
};

// The common start of both saves: preparation, unpack, images, the open document, and the steps up
// to its preparation. Returns the reader with the document prepared, or null when the save ends here
// (result 0); unopened tells whether it ended at the document.
std::unique_ptr<DocumentReader> BeginSave(SaveFilePage &page, RunKind kind, const std::string &sourcePath,
                                          SaveOutput &output, const platform::RunFlag &running,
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
        const std::string imagesFolder = output.folder + "Images";
        output.imagesMade = !platform::Exists(imagesFolder) && platform::MakeFolder(imagesFolder);
        CopyImageFiles(paths.sourceFolder.substr(0, paths.sourceFolder.size() - 1), imagesFolder);
    }
    auto reader = std::make_unique<DocumentReader>(running);
    reader->m_hWndProgress = page.ProgressWindow();
    // A document that salvaged to nothing, or holds no body, is as good as missing.
    if (reader->OpenDocument(GetDocumentPath(paths)) != 1 || !reader->HasBodyStart()) {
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
    SaveOutput output;
    output.folder = outputFolder;
    bool unopened = false;
    const std::unique_ptr<DocumentReader> reader =
        BeginSave(page, RunKind::StandardSave, sourcePath, output, running, paths, unopened);
    if (!reader) {
        if (unopened) {
            page.SetStatusText(kAbortedText);
        }
        return output.End(0, running);
    }
    page.SetStatusText(kStepTexts[kExtracting]);
    reader->ExtractRuns();
    page.SetStatusText(kStepTexts[kWritingData]);
    output.file = outputFolder + "output.html";
    page.SetStatusText(kStepTexts[kVerifyingData]);
    page.SetStatusText(kStepTexts[kCreatingOutput]);
    reader->WriteHtmlPreview(output.file);
    reader->ReleaseBuffers();
    reader->Close();
    CleanTempWorkFolder();
    return output.End(reader->LastHtmlStatus() == DocumentReader::HtmlStatus::Ok ? 1 : 0, running);
}

int AdvancedSaveFile(SaveFilePage &page, const std::string &sourcePath, const std::string &outputFolder,
                     const platform::RunFlag &running) {
    RunPaths paths;
    SaveOutput output;
    output.folder = outputFolder;
    bool unopened = false;
    const std::unique_ptr<DocumentReader> reader =
        BeginSave(page, RunKind::AdvancedSave, sourcePath, output, running, paths, unopened);
    if (!reader) {
        return output.End(0, running);
    }
    const int rebuilt = reader->RebuildDocumentXml(paths.sourceFolder, paths.templateFolder);
    page.SetStatusText(kStepTexts[kExtracting]);
    reader->Close();
    output.file = outputFolder + paths.sourceFileName;
    page.SetStatusText(kStepTexts[kWritingData]);
    reader->ZipFolderToFile(output.file, paths.templateFolder);
    page.SetStatusText(kStepTexts[kVerifyingData]);
    page.SetStatusText(kStepTexts[kCreatingOutput]);
    CleanTempWorkFolder();
    const bool whole = rebuilt == 1 && reader->LastRebuildStatus() == DocumentReader::RebuildStatus::Ok &&
                       reader->LastZipStatus() == DocumentReader::ZipStatus::Ok;
    return output.End(whole ? 1 : 0, running);
}
