#include "stages.h"

#include "document/document_reader.h"
#include "document/main_part.h"
#include "platform/folder.h"
#include "salvage/zip.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// dotm_bench standard PACKAGE OUTDIR: salvages the package into a temporary folder, puts its main
// part at word/document.xml as the runs do, runs the Standard order of the document reader on it
// and writes OUTDIR/output.html.
// Prints the time of each step and the throughput over the size of document.xml to stderr.
// Exit 0 when the document opened, 1 when it did not or has no body, 2 on a usage error or no
// temporary folder.
int RunStandardStage(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dotm_bench standard PACKAGE OUTDIR\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dotm-standard-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "standard: no temporary folder\n");
        return 2;
    }
    const std::string folder = platform::WithTrailingSlash(pattern);
    const std::string output = platform::WithTrailingSlash(argv[1]) + "output.html";
    platform::RunFlag running{1};

    const auto t0 = Clock::now();
    Zip zip(running);
    zip.ScanAndExtract(argv[0], folder);
    package_parts::PlaceMainPart(folder);
    const auto t1 = Clock::now();
    DocumentReader reader(running);
    // As the runs: a document without a body counts as missing.
    const std::string documentPath = DocumentReader::FindPathNoCase(folder, package_parts::kMainDocumentPart);
    if (reader.OpenDocument(documentPath) != 1 || !reader.HasBodyStart()) {
        std::fprintf(stderr, "standard: the document could not be opened, or has no body\n");
        platform::RemoveTree(folder);
        return 1;
    }
    const auto t2 = Clock::now();
    reader.ScanBodyMarkers();
    const auto t3 = Clock::now();
    reader.DropTableInnerMarkers();
    const auto t4 = Clock::now();
    reader.ExtractRuns();
    const auto t5 = Clock::now();
    const std::size_t markers = reader.m_vecMarkers.size();
    const std::size_t runs = reader.m_vecRuns.size();
    reader.WriteHtmlPreview(output);
    reader.ReleaseBuffers();
    const auto t6 = Clock::now();
    std::uint64_t length = 0;
    {
        platform::File document;
        if (document.Open(documentPath, platform::File::Mode::Read)) {
            length = document.GetLength();
        }
    }
    reader.Close();
    platform::RemoveTree(folder);

    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto mbs = [&](Clock::duration d) {
        const double s = std::chrono::duration<double>(d).count();
        return s > 0 ? static_cast<double>(length) / 1e6 / s : 0.0;
    };
    std::fprintf(
        stderr,
        "standard: document.xml %.2f MB, %zu markers, %zu records\n"
        "standard: salvage %.1f ms, open %.1f ms, scan %.1f ms (%.0f MB/s), thin %.2f ms, runs %.1f ms "
        "(%.0f MB/s), page %.1f ms\n"
        "standard: document steps %.1f ms (%.0f MB/s), total %.1f ms\n",
        static_cast<double>(length) / 1e6, markers, runs, ms(t1 - t0), ms(t2 - t1), ms(t3 - t2), mbs(t3 - t2),
        ms(t4 - t3), ms(t5 - t4), mbs(t5 - t4), ms(t6 - t5), ms(t6 - t1), mbs(t6 - t1), ms(t6 - t0));
    if (reader.LastHtmlStatus() != DocumentReader::HtmlStatus::Ok) {
        std::fprintf(stderr, "standard: %s could not be written whole\n", output.c_str());
    }
    return 0;
}
