/*
 * Runs the Advanced save as one straight line of calls: PrepareRun gives the paths,
 * UnpackSourceAndTemplate fills the source and template folders, the DocumentReader scans, thins
 * and rebuilds the document from the source folder into the template folder, and its zipper packs
 * the template folder into OUTDIR. Each step reads what the one before it wrote, so the order must
 * stay. Three clock stamps split the time into unpack, document work and zip.
 */
#include "stages.h"

#include "app/run_prep.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "platform/folder.h"

#include <chrono>
#include <cstdio>

// dotm_bench advanced PACKAGE OUTDIR: the Advanced per-file save without the page: preparation,
// unpack, document steps, rebuild and zipper, writing OUTDIR/<source file name>. Exit 0 when the
// package was written whole, 1 when the save failed, 2 on a usage error.
int RunAdvancedStage(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dotm_bench advanced PACKAGE OUTDIR\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    // Never cleared here, so no step is told to stop early.
    platform::RunFlag running{1};
    const std::string source = argv[0];
    // The trailing slash lets the package path be built by plain appending: "out" becomes "out/",
    // and the source file name is added after it.
    const std::string outFolder = platform::WithTrailingSlash(argv[1]);

    RunPaths paths = PrepareRun(RunKind::AdvancedSave, source);
    UnpackSourceAndTemplate(paths.sourcePath, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                            nullptr, running);
    const auto unpacked = Clock::now();
    if (!SourceFolderExists(paths)) {
        std::fprintf(stderr, "advanced: the source folder could not be made\n");
        return 1;
    }
    DocumentReader reader(running);
    if (reader.OpenDocument(GetDocumentPath(paths)) != 1 || !reader.HasBodyStart()) {
        std::fprintf(stderr, "advanced: the document could not be opened, or has no body\n");
        CleanTempWorkFolder();
        return 1;
    }
    reader.ScanBodyMarkers();
    reader.DropTableInnerMarkers();
    reader.RebuildDocumentXml(paths.sourceFolder, paths.templateFolder);
    reader.Close();
    const auto rebuilt = Clock::now();
    const std::string packagePath = outFolder + paths.sourceFileName;
    reader.ZipFolderToFile(packagePath, paths.templateFolder);
    const auto zipped = Clock::now();
    CleanTempWorkFolder();

    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::fprintf(stderr,
                 "advanced: unpack %.1f ms, document and rebuild %.1f ms, zip %.1f ms, total %.1f ms\n",
                 ms(unpacked - started), ms(rebuilt - unpacked), ms(zipped - rebuilt), ms(zipped - started));
    // The zip runs even after a rebuild that was not Ok, so both statuses decide the exit code.
    const bool whole = reader.LastRebuildStatus() == DocumentReader::RebuildStatus::Ok &&
                       reader.LastZipStatus() == DocumentReader::ZipStatus::Ok;
    if (!whole) {
        std::fprintf(stderr, "advanced: the package %s was not written whole\n", packagePath.c_str());
    }
    return whole ? 0 : 1;
}
