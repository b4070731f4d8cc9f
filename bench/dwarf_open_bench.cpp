// Opening a large program with its debugging data, next to gdb on the same file.
// The bench writes a program of N compilation units (default 2,000: functions,
// structures, enumerations, static data and macros in each), cross-builds it with
// arm-none-eabi-gcc -g3 -O2, then reports in one run:
//   - the parser's ELF_Open with DWARF: wall time and peak resident memory added;
//   - gdb-multiarch -batch -ex 'info functions xyz' on the same file: wall time
//     and peak resident memory;
// and the ratio of the two; then the cost of the symbol queries the debugger
// makes on every function and global variable after the open (declaration file
// and line, type text, address ranges, location at the function's start, members
// of the variable's type), per symbol; then the program-file interface over the
// same file: its whole open (parse and every table), and per query the cost of
// address-to-line and function-by-address over every line address (the
// function lookup twice: first answers, then from its per-address cache).
//
//   build/bench/bench/kelvo_dwarf_open_bench [units] [parallel compile jobs]
//
// Nothing is committed: the sources and the ELF live in a temporary folder that
// is removed at the end.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "elf_die_size.h"
#include "elf_dwarf.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elf_open.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_func_lookup.h"
#include "elfw_line_map.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"

#include <QtGlobal>

extern char** environ;

namespace {

namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The interface's open and its two most frequent queries over every line address.
void InterfaceCosts(const fs::path& elf) {
    qInstallMessageHandler(Quiet);
    ELFW_RegisterServices();
    const auto t0 = std::chrono::steady_clock::now();
    if (ELFW_Open(QString::fromStdString(elf.string())) != 0) {
        std::fprintf(stderr, "the interface refused the program\n");
        return;
    }
    const double openSeconds = Seconds(std::chrono::steady_clock::now() - t0);
    const std::vector<uint64_t> addrs = ELFW_LineAddrs;
    uint64_t sum = 0;
    auto timeAll = [&](auto query) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t a : addrs) sum += query(a);
        return Seconds(std::chrono::steady_clock::now() - start);
    };
    const double lineSeconds = timeAll([](uint64_t a) { return ELFW_GetSrcLocByAddr(a).line; });
    const double funcFirst = timeAll([](uint64_t a) { return ELFW_GetFuncByAddr(a, false); });
    const double funcCached = timeAll([](uint64_t a) { return ELFW_GetFuncByAddr(a, false); });
    ELFW_Close();
    const double n = addrs.empty() ? 1.0 : static_cast<double>(addrs.size());
    std::printf("\nprogram-file interface (%zu line addresses, checksum %llu):\n", addrs.size(),
                static_cast<unsigned long long>(sum));
    std::printf("%-44s %10s %12s\n", "", "seconds", "us / query");
    std::printf("%-44s %10.3f %12s\n", "ELFW_Open (parse and every table)", openSeconds, "");
    std::printf("%-44s %10.3f %12.3f\n", "ELFW_GetSrcLocByAddr", lineSeconds, lineSeconds * 1e6 / n);
    std::printf("%-44s %10.3f %12.3f\n", "ELFW_GetFuncByAddr, first time", funcFirst, funcFirst * 1e6 / n);
    std::printf("%-44s %10.3f %12.3f\n", "ELFW_GetFuncByAddr, cached", funcCached, funcCached * 1e6 / n);
}

// A status line of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
    return 0;
}

// Runs a program; its wall time and peak resident memory (kB).
int Run(const std::vector<std::string>& argv, double* seconds, long* maxKb, bool quiet) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (seconds) *seconds = Seconds(std::chrono::steady_clock::now() - t0);
    if (maxKb) *maxKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteUnit(const fs::path& dir, int n) {
    std::ofstream out(dir / ("unit" + std::to_string(n) + ".c"));
    out << "#include \"common.h\"\n"
        << "#define UNIT_ID " << n << "\n#define SCALE_" << n << "(x) ((x) * " << (n % 7 + 2) << ")\n"
        << "struct rec" << n << " { int id; short kind; unsigned flags : 3; char name[8]; struct pair p; };\n"
        << "enum state" << n << " { S" << n << "_IDLE, S" << n << "_RUN, S" << n << "_DONE };\n"
        << "static struct rec" << n << " table" << n << "[4];\n"
        << "int counter" << n << ";\n"
        << "static inline int helper" << n << "(int v) { return SCALE_" << n << "(v) + UNIT_ID; }\n"
        << "int work" << n << "(int v) {\n  enum state" << n << " s = S" << n << "_RUN;\n"
        << "  for (int i = 0; i < 4; i++) { table" << n << "[i].id = helper" << n << "(v + i); counter" << n
        << " += table" << n << "[i].id; }\n  return s == S" << n << "_RUN ? counter" << n << " : 0;\n}\n"
        << "int query" << n << "(const struct pair* p) { return p->a + helper" << n << "(p->b); }\n";
}

bool Generate(const fs::path& dir, int units, int jobs, fs::path* elf) {
    std::ofstream(dir / "common.h") << "#pragma once\n#define COMMON_LIMIT 100\nstruct pair { int a, b; };\n";
    std::ofstream mk(dir / "Makefile");
    mk << "CC = arm-none-eabi-gcc\nCFLAGS = -mcpu=cortex-m4 -mthumb -g3 -O2\nOBJS =";
    for (int n = 0; n < units; n++) mk << " unit" << n << ".o";
    mk << " main.o\nprog.elf: $(OBJS)\n\t$(CC) $(CFLAGS) $(OBJS) --specs=nosys.specs -o $@\n"
       << "%.o: %.c common.h\n\t$(CC) $(CFLAGS) -c $< -o $@\n";
    mk.close();
    std::ofstream main(dir / "main.c");
    main << "#include \"common.h\"\n";
    for (int n = 0; n < units; n++) main << "int work" << n << "(int);\n";
    main << "int main(void) { int s = 0;\n";
    for (int n = 0; n < units; n++) main << "  s += work" << n << "(s);\n";
    main << "  return s; }\n";
    main.close();
    for (int n = 0; n < units; n++) WriteUnit(dir, n);
    *elf = dir / "prog.elf";
    return Run({"make", "-s", "-C", dir.string(), "-j" + std::to_string(jobs), "prog.elf"}, nullptr, nullptr, true) == 0;
}

// The per-symbol queries, each run over every function and global variable in
// turn, with their times; the checksum keeps every call.
struct QueryCost {
    const char* name;
    double seconds;
};

uint64_t QueryAll(ELF_FILE* f, uint32_t* symbols, std::vector<QueryCost>* costs) {
    std::vector<ELF_SYM_HANDLE> handles;
    for (uint32_t i = 0; i < ELF_GetNumFuncs(f); i++) handles.push_back(ELF_GetFunc(f, i));
    for (uint32_t i = 0; i < ELF_GetNumGlobalVars(f); i++) handles.push_back(ELF_GetGlobalVar(f, i));
    *symbols = static_cast<uint32_t>(handles.size());
    uint64_t sum = 0;
    auto time = [&](const char* name, auto&& query) {
        const auto t0 = std::chrono::steady_clock::now();
        for (ELF_SYM_HANDLE h : handles) sum += query(h);
        costs->push_back({name, Seconds(std::chrono::steady_clock::now() - t0)});
    };
    time("declaration file and line",
         [](ELF_SYM_HANDLE h) { return std::strlen(ELF_GetSymDeclFile(h)) + ELF_GetSymDeclLine(h); });
    time("type text", [](ELF_SYM_HANDLE h) {
        const char* text = ELF_GetSymTypeText(h);
        return text ? std::strlen(text) : 0;
    });
    time("address ranges and location at the start", [](ELF_SYM_HANDLE h) -> uint64_t {
        ELF_ADDR_RANGE ranges[8];
        const uint32_t n = ELF_GetSymAddrRanges(h, 8, ranges);
        return n ? n + ELF_GetSymLocation(h, ranges[0].start).count : 0;
    });
    time("members of the type", [](ELF_SYM_HANDLE h) { return ELF_GetNumMembers(ELF_GetDieRef(h, false)); });
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const int units = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int jobs = argc > 2 ? std::atoi(argv[2]) : 4;
    const fs::path dir = fs::temp_directory_path() / ("kelvo_dwarf_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path elf;
    std::printf("generating and building %d units with -j%d ...\n", units, jobs);
    if (!Generate(dir, units, jobs, &elf)) {
        std::fprintf(stderr, "build failed (needs arm-none-eabi-gcc and make)\n");
        fs::remove_all(dir);
        return 1;
    }
    std::printf("program: %.1f MB\n", static_cast<double>(fs::file_size(elf)) / 1e6);

    // Peak memory of the open: the kernel's high-water mark, reset just before.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long baseKb = StatusKb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    ELF_FILE* f = ELF_Open(elf.c_str(), 1);
    const double ourSeconds = Seconds(std::chrono::steady_clock::now() - t0);
    const long ourKb = StatusKb("VmHWM:") - baseKb;
    if (!f) {
        std::fprintf(stderr, "the parser refused the program\n");
        fs::remove_all(dir);
        return 1;
    }
    std::printf("parser: %u units, %u functions, %u line rows\n", ELF_GetNumCompUnits(f), ELF_GetNumFuncs(f),
                ELF_GetNumSrcLinesOf(f));
    uint32_t symbols = 0;
    std::vector<QueryCost> costs;
    const uint64_t checksum = QueryAll(f, &symbols, &costs);
    ELF_Close(f);

    double gdbSeconds = 0;
    long gdbKb = 0;
    const int rc = Run({"gdb-multiarch", "-batch", "-nx", "-ex", "info functions xyz", elf.string()}, &gdbSeconds,
                       &gdbKb, true);
    std::printf("\n%-44s %10s %12s\n", "", "seconds", "peak MB");
    std::printf("%-44s %10.3f %12.1f\n", "ELF_Open with DWARF", ourSeconds, ourKb / 1024.0);
    std::printf("%-44s %10.3f %12.1f%s\n", "gdb-multiarch -batch 'info functions xyz'", gdbSeconds, gdbKb / 1024.0,
                rc == 0 ? "" : "  (gdb failed)");
    if (gdbSeconds > 0 && gdbKb > 0)
        std::printf("%-44s %10.2f %12.2f\n", "ratio (parser / gdb)", ourSeconds / gdbSeconds,
                    static_cast<double>(ourKb) / gdbKb);
    std::printf("\nqueries on %u functions and global variables (checksum %llu):\n", symbols,
                static_cast<unsigned long long>(checksum));
    std::printf("%-44s %10s %12s\n", "", "seconds", "us / symbol");
    for (const QueryCost& c : costs)
        std::printf("%-44s %10.3f %12.2f\n", c.name, c.seconds, symbols ? c.seconds * 1e6 / symbols : 0.0);
    InterfaceCosts(elf);
    fs::remove_all(dir);
    return 0;
}
