/*
 * Makes standard output and error unbuffered and clears the error state of the C++ streams, on an
 * object created at first use and kept until the process ends.
 */
#include "app_console.h"

#include <cstdio>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

CAppConsole* CAppConsole::Instance() {
    static CAppConsole* console = new CAppConsole;
    return console;
}

void CAppConsole::Open() {
    // A stream whose descriptor is not open is left as it was.
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (fcntl(STDERR_FILENO, F_GETFD) != -1) std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(true);
    // A stream in a failed state discards all output until it is cleared; narrow and wide objects
    // hold separate states.
    for (std::ios* s : {static_cast<std::ios*>(&std::cout), static_cast<std::ios*>(&std::cerr),
                        static_cast<std::ios*>(&std::cin)})
        s->clear();
    for (std::wios* s : {static_cast<std::wios*>(&std::wcout), static_cast<std::wios*>(&std::wcerr),
                         static_cast<std::wios*>(&std::wcin)})
        s->clear();
}
