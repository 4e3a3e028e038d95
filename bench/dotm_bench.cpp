// Benchmark driver: runs one stage of a repair on one package, without the UI.
//   dotm_bench salvage  PACKAGE DESTDIR
//   dotm_bench standard PACKAGE OUTDIR
//   dotm_bench advanced PACKAGE OUTDIR
#include "stages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char **argv) {
    // The runs take absolute source paths, as the program gives them.
    std::unique_ptr<char, decltype(&std::free)> package(argc >= 3 ? ::realpath(argv[2], nullptr) : nullptr,
                                                       &std::free);
    if (package) {
        argv[2] = package.get();
    }
    if (argc >= 2) {
        if (std::strcmp(argv[1], "salvage") == 0) {
            return RunSalvageStage(argc - 2, argv + 2);
        }
        if (std::strcmp(argv[1], "standard") == 0) {
            return RunStandardStage(argc - 2, argv + 2);
        }
        if (std::strcmp(argv[1], "advanced") == 0) {
            return RunAdvancedStage(argc - 2, argv + 2);
        }
    }
    std::fprintf(stderr, "usage: dotm_bench salvage|standard|advanced PACKAGE FOLDER\n");
    return 2;
}
