/*
 * Turns a fatal signal into a text report on disk and a helper process that tells the user where
 * it lies. SetupCrashReporting fills the path buffers, the alternate stack and the saved
 * dispositions ahead of time; on a crash OnFatalSignal runs WriteReport, then RunHelper, then
 * raises the signal again. Setup and RemoveCrashReporting form a pair, and the globals below carry
 * the former signal actions, terminate handler and stack from one to the other.
 */
#include "crash_reporter.h"

#include <QDir>
#include <QUuid>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

extern char** environ;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// Prepared at installation; the handler only reads them.
bool g_Installed = false;
char g_ReportPath[2048];
char g_HelperPath[2048];
// Entry i holds the former action of kFatalSignals[i]; installing and removing both rely on that
// shared index.
struct sigaction g_Previous[kSignalCount];
std::terminate_handler g_PreviousTerminate = nullptr;
// The handler runs on this stack, so an overflow that used up the thread's own stack can still be
// reported.
alignas(16) char g_AltStack[64 * 1024];
stack_t g_PreviousAltStack;
bool g_AltStackSet = false;

// Async-signal-safe writers: no stdio, no allocation.
void WriteText(int fd, const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        // write may take only part of the text: the loop goes on at the first byte not yet
        // written, and an error drops the rest.
        const ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteHex(int fd, unsigned long long value) {
    char digits[19] = "0x";
    // Digits run from the top four bits down: i = 0 shifts by 60, i = 15 by 0, so 31 becomes
    // 0x000000000000001f.
    for (int i = 0; i < 16; ++i) digits[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
    digits[18] = 0;
    WriteText(fd, digits);
}

void WriteDecimal(int fd, long long value) {
    char text[24];
    char* p = text + sizeof(text) - 1;
    *p = 0;
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest long long has no positive counterpart and -value
    // would overflow.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // The body runs at least once, so 0 is written as "0" and not as an empty text.
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) *--p = '-';
    WriteText(fd, p);
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

void WriteRegisters(int fd, const void* context) {
    if (!context) return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    // Indexed by the gregs numbering of ucontext.h, from r8 at 0 to REG_EFL at 17; a name out of
    // place would label another register's value.
    static const char* const kNames[] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp",
                                         "rbx", "rdx", "rax", "rcx", "rsp", "rip", "eflags"};
    for (int i = 0; i <= REG_EFL; ++i) {
        WriteText(fd, kNames[i]);
        WriteText(fd, " = ");
        WriteHex(fd, static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]));
        WriteText(fd, "\n");
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        WriteText(fd, "x");
        WriteDecimal(fd, i);
        WriteText(fd, " = ");
        WriteHex(fd, uc->uc_mcontext.regs[i]);
        WriteText(fd, "\n");
    }
    WriteText(fd, "sp = ");
    WriteHex(fd, uc->uc_mcontext.sp);
    WriteText(fd, "\npc = ");
    WriteHex(fd, uc->uc_mcontext.pc);
    WriteText(fd, "\n");
#else
    (void)uc;
    WriteText(fd, "(registers not recorded on this architecture)\n");
#endif
}

void CopyFile(int fd, const char* path) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(in, buffer, sizeof(buffer))) > 0) {
        if (write(fd, buffer, static_cast<size_t>(n)) != n) break;
    }
    close(in);
}

void WriteReport(int signal, const siginfo_t* info, const void* context) {
    // Mode 0600 leaves the report to its owner alone. When the open fails there is no report, and
    // OnFatalSignal still starts the helper.
    const int fd = open(g_ReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteText(fd, "Kelvo crash report\nsignal: ");
    WriteText(fd, SignalName(signal));
    WriteText(fd, " (");
    WriteDecimal(fd, signal);
    WriteText(fd, ")\nfault address: ");
    // A fault address for memory, instruction and arithmetic faults; for an abort the number has
    // no such meaning.
    WriteHex(fd, info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    WriteText(fd, "\nprocess: ");
    WriteDecimal(fd, getpid());
    WriteText(fd, "\n\nregisters:\n");
    WriteRegisters(fd, context);
    WriteText(fd, "\nbacktrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "\nmemory map:\n");
    CopyFile(fd, "/proc/self/maps");
    close(fd);
}

// Shows the message through the helper and waits for the user's answer.
void RunHelper() {
    if (!g_HelperPath[0]) return;
    const pid_t pid = fork();
    if (pid == 0) {
        char* const argv[] = {g_HelperPath, g_ReportPath, nullptr};
        execve(g_HelperPath, argv, environ);
        // Reached only when execve failed. _exit skips the exit handlers and stream flushing that
        // the child copied from the crashed process.
        _exit(127);
    }
    if (pid < 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    // SA_RESETHAND restored the default action: a second fault in here ends the process.
    WriteReport(signal, info, context);
    RunHelper();
    // Re-raised with the default action, so the exit status stays a crash. A fault
    // raised by an instruction would also recur on return; raise covers abort and kill.
    ::signal(signal, SIG_DFL);
    // On Linux the signal is blocked while its own handler runs, so this one stays pending and
    // ends the process as OnFatalSignal returns.
    raise(signal);
}

void OnTerminate() {
    // An uncaught exception (or a pure virtual call) ends in abort, which the handler
    // reports; the runtime's own handler names the exception first.
    if (g_PreviousTerminate) g_PreviousTerminate();
    // Reached without an earlier handler, or when that one returned; a terminate handler must not
    // return.
    std::abort();
}

}  // namespace

void FormatCrashMessage(char* buffer, int size, const char* reportPath) {
    std::snprintf(buffer, static_cast<size_t>(size),
                  "An unexpected exception occurred and Kelvo needs to close.\nA crash report was stored to:\n\n%s.\n\n"
                  "Press OK to copy the file path to the clipboard.",
                  reportPath);
}

void SetupCrashReporting(const QString& folder, const char* helperPath) {
    // Undone first, or g_Previous would record OnFatalSignal itself as the action to restore.
    if (g_Installed) RemoveCrashReporting();
    QDir().mkpath(folder);  // a folder that cannot be made: the report fails, the message still names it
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    std::snprintf(g_ReportPath, sizeof(g_ReportPath), "%s/%s.dmp", folder.toUtf8().constData(), id.constData());
    if (helperPath) {
        std::snprintf(g_HelperPath, sizeof(g_HelperPath), "%s", helperPath);
    } else {
        char self[2048];
        // readlink adds no terminator: one byte is kept free and the end is set from n.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        self[n > 0 ? n : 0] = 0;
        char* slash = std::strrchr(self, '/');
        if (slash) *slash = 0;
        const int written = std::snprintf(g_HelperPath, sizeof(g_HelperPath), "%s/kelvo-crash-helper", self);
        if (written < 0 || written >= static_cast<int>(sizeof(g_HelperPath))) g_HelperPath[0] = 0;  // no such helper then
    }
    // backtrace() loads its unwinder on first use, which may allocate: do it now.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack{};
    stack.ss_sp = g_AltStack;
    stack.ss_size = sizeof(g_AltStack);
    g_AltStackSet = sigaltstack(&stack, &g_PreviousAltStack) == 0;

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &action, &g_Previous[i]);
    g_PreviousTerminate = std::set_terminate(OnTerminate);
    g_Installed = true;
}

void RemoveCrashReporting() {
    // Without a setup, g_Previous and the terminate handler are still zero and must not be put in
    // force.
    if (!g_Installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &g_Previous[i], nullptr);
    std::set_terminate(g_PreviousTerminate);
    if (g_AltStackSet) sigaltstack(&g_PreviousAltStack, nullptr);
    g_Installed = false;
    g_ReportPath[0] = 0;
}

const char* GetCrashReportPath() { return g_ReportPath; }
