#include "stages.h"

#include <cstdio>

int RunAdvancedStage(int, char **) {
    std::fprintf(stderr, "the advanced stage is not built yet\n");
    return 2;
}
