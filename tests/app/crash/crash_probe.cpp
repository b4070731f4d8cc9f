// crash_probe <report folder> <helper> <kind>: installs the crash handler and then
// crashes on purpose: "segv" (a write to an unmapped address), "abort", "throw"
// (an uncaught exception) or "ill" (an undefined instruction).
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "crash_reporter.h"

namespace {
[[gnu::noinline]] void CrashNow(const char* kind) {
    if (std::strcmp(kind, "segv") == 0) {
        volatile int* volatile p = reinterpret_cast<int*>(static_cast<uintptr_t>(16));
        *p = 42;
    } else if (std::strcmp(kind, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(kind, "throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else if (std::strcmp(kind, "ill") == 0) {
        __builtin_trap();
    }
}
}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) return 2;
    SetupCrashReporting(QString::fromUtf8(argv[1]), argv[2]);
    CrashNow(argv[3]);
    return 0;  // not reached
}
