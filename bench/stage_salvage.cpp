#include "stages.h"

#include "salvage/zip.h"

#include <cstdio>

// dotm_bench salvage PACKAGE DESTDIR: one salvage call, no progress target, the run flag set.
int RunSalvageStage(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dotm_bench salvage PACKAGE DESTDIR\n");
        return 2;
    }
    platform::RunFlag running{1};
    Zip zip(running);
    std::string dest = argv[1];
    if (dest.empty() || dest.back() != '/') {
        dest += '/';
    }
    return zip.ScanAndExtract(argv[0], dest) == 0 ? 1 : 0;
}
