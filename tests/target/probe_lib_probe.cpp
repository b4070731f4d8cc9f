// A small program that loads the probe host library the way the debugger does
// and prints what happened, so the search order can be tested from a fresh
// process placed anywhere. With an argument it also calls that bound function
// twice ("version", "halt", "open").

#include <cstdio>
#include <cstring>

#include "probe_lib.h"

int main(int argc, char** argv) {
    ProbeLib_SetErrorReporter([](const char* title, const char* text) { std::printf("report %s|%s\n", title, text); });
    const int r = ProbeLib_LoadDefault();
    std::printf("load %d %s\n", r, ProbeLib_Path());
    for (int i = 1; i < argc; ++i)
        for (int n = 0; n < 2; ++n) {
            if (std::strcmp(argv[i], "version") == 0) std::printf("version %u\n", HOLVEX_GetDLLVersion());
            if (std::strcmp(argv[i], "halt") == 0) std::printf("halt %d\n", HOLVEX_Halt());
            if (std::strcmp(argv[i], "open") == 0) std::printf("open %s\n", HOLVEX_Open() ? "error" : "ok");
        }
    std::printf("end\n");
    return 0;
}
