#include "stages.h"

#include <cstdio>

int RunStandardStage(int, char **) {
    std::fprintf(stderr, "the standard stage is not built yet\n");
    return 2;
}
