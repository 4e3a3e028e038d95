// dotm_zip_bench FOLDER ZIPPATH: the package zipper alone on one folder (bench/compare_zipper.sh
// times it beside zip -r -8). Exit 0 when the package was written whole.
#include "document/document_reader.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dotm_zip_bench FOLDER ZIPPATH\n");
        return 2;
    }
    platform::RunFlag running{1};
    DocumentReader reader(running);
    const auto started = std::chrono::steady_clock::now();
    reader.ZipFolderToFile(argv[2], argv[1]);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr, "zipper: %.1f ms\n", std::chrono::duration<double, std::milli>(elapsed).count());
    return reader.LastZipStatus() == DocumentReader::ZipStatus::Ok ? 0 : 1;
}
