#include "stages.h"

#include <cstdio>

int RunSalvageStage(int, char **) {
    std::fprintf(stderr, "the salvage stage is not built yet\n");
    return 2;
}
