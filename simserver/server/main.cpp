#include <cstdio>
#include <cstring>

#include "kelvo_version.h"

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kelvo-sim %s\n", KELVO_VERSION_STRING);
            return 0;
        }
    }
    std::fprintf(stderr, "kelvo-sim: no simulator core yet; try --version\n");
    return 1;
}
