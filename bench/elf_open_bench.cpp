// Opening a 20 MB program file: a synthetic ELF32 ARM executable written by the
// bench itself (9 MB of Thumb-like code in ~100,000 functions, read-only tables,
// data, ~330,000 symbols with mapping symbols, file symbols and sizes left at 0
// for the reader to infer), opened through the parser with and without the
// program tables, and loaded as an image through the loaders.
//
//   build/release/bench/kelvo_elf_open_bench [--benchmark_filter=...]
//
// Reported per benchmark: time per open, bytes_per_second of file, the arena
// bytes the open file holds ("arena_MB"), and the peak resident set while the
// benchmark ran ("peak_rss_MB", the kernel's high-water mark reset before the
// runs) next to the resident set when it started ("base_rss_MB"), so the
// difference is what an open costs at its peak.

#include <benchmark/benchmark.h>

#include <elf.h>
#include <malloc.h>

#include <QString>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "elf_arena.h"
#include "elf_file.h"
#include "elf_open.h"
#include "elf_query.h"
#include "file_worker.h"

namespace {

// Builds one synthetic executable on disk and times three ways of reading it. MakeElf lays out
// code, tables, data, symbols and section headers in a byte buffer, then goes back to fill in the
// headers at the front. ElfPath runs it once per process and hands the same path to every
// benchmark. Each benchmark fetches the path first, calls ResetPeak next, runs its timed loop and
// ends in ReportFile, which reads the peak. That order keeps the cost of generating the file out
// of the time and memory figures.
constexpr uint32_t kTextAddr = 0x08000000;
constexpr uint32_t kTextSize = 9u << 20;
constexpr uint32_t kRodataSize = 3u << 20;
constexpr uint32_t kDataAddr = 0x20000000;
constexpr uint32_t kDataSize = 1u << 20;
constexpr uint32_t kBssSize = 2u << 20;

struct Writer {
    std::vector<uint8_t> b;
    void Pad(size_t align) {
        while (b.size() % align) b.push_back(0);
    }
    // Returns the offset at which the bytes landed, which becomes the file offset in the headers.
    // The source must not lie inside b itself, because a vector cannot insert from its own range.
    size_t Put(const void* p, size_t n) {
        const size_t at = b.size();
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return at;
    }
};

struct Strings {
    // Starts with one NUL so that offset 0 is the empty name, as ELF string tables require. The
    // first Add("$t") therefore returns 1, and the next string starts at 4.
    std::string s{'\0'};
    uint32_t Add(const std::string& t) {
        const uint32_t at = static_cast<uint32_t>(s.size());
        s += t;
        s.push_back('\0');
        return at;
    }
};

std::string MakeElf() {
    // The fixed seed makes each run produce the same bytes and symbols, so figures from different
    // runs compare.
    std::mt19937 rng(20);
    Writer w;
    // Reserves a whole page, so the code starts at file offset 0x1000 and matches the 0x1000
    // alignment declared in the program headers.
    w.b.resize(0x1000);  // headers, filled in at the end

    // Code: functions of 8 to 72 halfwords, each with a literal pool.
    std::vector<Elf32_Sym> locals, globals;
    Strings str;
    // Both mapping names are stored once, and all mapping symbols share their offsets.
    const uint32_t tMap = str.Add("$t"), dMap = str.Add("$d");
    auto sym = [](uint32_t name, uint32_t value, uint32_t size, int bind, int type, uint16_t shndx) {
        Elf32_Sym s{};
        s.st_name = name;
        s.st_value = value;
        s.st_size = size;
        s.st_info = static_cast<unsigned char>(ELF32_ST_INFO(bind, type));
        s.st_shndx = shndx;
        return s;
    };
    const size_t textOff = w.b.size();
    uint32_t func = 0;
    // The 512-byte margin leaves room for the last function: the longest has 71 halfwords and two
    // pool words, 150 bytes. The resize after the loop can then only append zeros, never cut code
    // off.
    while (w.b.size() - textOff < kTextSize - 512) {
        const uint32_t addr = kTextAddr + static_cast<uint32_t>(w.b.size() - textOff);
        const uint32_t halfwords = 8 + rng() % 64;
        for (uint32_t i = 0; i < halfwords; i++) {
            // Values stay within 0xB000 to 0xBFFF, so no halfword looks like the first half of a
            // 32-bit Thumb instruction.
            const uint16_t h = static_cast<uint16_t>(0xB000 | (rng() & 0x0FFF));
            w.Put(&h, 2);
        }
        const uint32_t pool = addr + halfwords * 2;
        for (int i = 0; i < 2; i++) {
            // Pool words hold addresses inside .data, as the literals of real code often do.
            const uint32_t word = kDataAddr + rng() % kDataSize;
            w.Put(&word, 4);
        }
        // File symbols go in ahead of the locals of the hundred functions they cover, since ELF
        // ties local symbols to the file symbol before them.
        if (func % 100 == 0) locals.push_back(sym(str.Add("module_" + std::to_string(func / 100) + ".c"), 0, 0,
                                                  STB_LOCAL, STT_FILE, SHN_ABS));
        // Mapping symbols carry the plain address, while the function symbol below sets bit 0 to
        // mark Thumb code.
        locals.push_back(sym(tMap, addr, 0, STB_LOCAL, STT_NOTYPE, 1));
        locals.push_back(sym(dMap, pool, 0, STB_LOCAL, STT_NOTYPE, 1));
        // One function in ten has no size (hand-written code): the reader infers it.
        const uint32_t size = func % 10 == 3 ? 0 : halfwords * 2 + 8;
        const std::string name = "subsystem_" + std::to_string(func % 97) + "_function_" + std::to_string(func);
        (func % 4 ? globals : locals).push_back(sym(str.Add(name), addr | 1, size, func % 4 ? STB_GLOBAL : STB_LOCAL,
                                                    STT_FUNC, 1));
        func++;
    }
    w.b.resize(textOff + kTextSize);
    // Read-only tables and data objects, a third of them without size.
    const size_t roOff = w.b.size();
    for (uint32_t i = 0; i < kRodataSize; i++) w.b.push_back(static_cast<uint8_t>(rng()));
    const size_t dataOff = w.b.size();
    // The low byte of i * 13 gives a pattern that repeats every 256 bytes; i = 20 gives 260,
    // stored as 4.
    for (uint32_t i = 0; i < kDataSize; i++) w.b.push_back(static_cast<uint8_t>(i * 13));
    // Shared by the three calls below, so the numbering runs on from tables to variables to
    // buffers and no object name occurs twice.
    uint32_t object = 0;
    auto objects = [&](uint32_t base, uint32_t total, uint16_t shndx, const char* prefix) {
        // Stopping 4096 bytes before the end keeps the last object, at most 1039 bytes, inside its
        // section.
        for (uint32_t at = 0; at + 4096 <= total; object++) {
            const uint32_t size = 16 + rng() % 1024;
            globals.push_back(sym(str.Add(std::string(prefix) + std::to_string(object)), base + at,
                                  object % 3 ? size : 0, STB_GLOBAL, STT_OBJECT, shndx));
            // Rounds up to 8 bytes, so an object of 17 bytes moves the next one on by 24.
            at += (size + 7) & ~7u;
        }
    };
    objects(kTextAddr + kTextSize, kRodataSize, 2, "table_");
    objects(kDataAddr, kDataSize, 3, "variable_");
    objects(kDataAddr + kDataSize, kBssSize, 4, "buffer_");

    Writer symtab;
    const Elf32_Sym null{};
    symtab.Put(&null, sizeof null);
    // Locals must precede all globals in an ELF symbol table; sh_info of .symtab below depends on
    // this order.
    for (const auto& s : locals) symtab.Put(&s, sizeof s);
    for (const auto& s : globals) symtab.Put(&s, sizeof s);
    w.Pad(4);
    const size_t symOff = w.Put(symtab.b.data(), symtab.b.size());
    const size_t strOff = w.Put(str.s.data(), str.s.size());
    Strings shstr;
    const uint32_t nText = shstr.Add(".text"), nRo = shstr.Add(".rodata"), nData = shstr.Add(".data"),
                   nBss = shstr.Add(".bss"), nSym = shstr.Add(".symtab"), nStr = shstr.Add(".strtab"),
                   nShstr = shstr.Add(".shstrtab");
    const size_t shstrOff = w.Put(shstr.s.data(), shstr.s.size());
    // The string tables end at arbitrary offsets, so the section headers need aligning again.
    w.Pad(4);

    auto sec = [](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, size_t off, size_t size,
                  uint32_t link = 0, uint32_t info = 0, uint32_t entsize = 0) {
        Elf32_Shdr s{};
        s.sh_name = name;
        s.sh_type = type;
        s.sh_flags = flags;
        s.sh_addr = addr;
        s.sh_offset = static_cast<uint32_t>(off);
        s.sh_size = static_cast<uint32_t>(size);
        s.sh_link = link;
        s.sh_info = info;
        s.sh_addralign = 4;
        s.sh_entsize = entsize;
        return s;
    };
    // The order is fixed by indexes used elsewhere: symbols name sections 1 to 4, .symtab links to
    // its strings at 6, and e_shstrndx is 7. The sh_info value is locals.size() + 1, the first
    // global's index after the null symbol.
    const Elf32_Shdr sections[] = {
        Elf32_Shdr{},
        sec(nText, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, kTextAddr, textOff, kTextSize),
        sec(nRo, SHT_PROGBITS, SHF_ALLOC, kTextAddr + kTextSize, roOff, kRodataSize),
        sec(nData, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, kDataAddr, dataOff, kDataSize),
        sec(nBss, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, kDataAddr + kDataSize, dataOff + kDataSize, kBssSize),
        sec(nSym, SHT_SYMTAB, 0, 0, symOff, symtab.b.size(), 6, static_cast<uint32_t>(locals.size() + 1),
            sizeof(Elf32_Sym)),
        sec(nStr, SHT_STRTAB, 0, 0, strOff, str.s.size()),
        sec(nShstr, SHT_STRTAB, 0, 0, shstrOff, shstr.s.size()),
    };
    const size_t shOff = w.Put(sections, sizeof sections);

    Elf32_Ehdr h{};
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS32;
    // Structures and words are copied in host byte order, so this declaration holds on a
    // little-endian host.
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_EXEC;
    h.e_machine = EM_ARM;
    h.e_version = EV_CURRENT;
    h.e_entry = kTextAddr | 1;
    h.e_phoff = sizeof h;
    h.e_shoff = static_cast<uint32_t>(shOff);
    h.e_ehsize = sizeof h;
    h.e_phentsize = sizeof(Elf32_Phdr);
    h.e_phnum = 2;
    h.e_shentsize = sizeof(Elf32_Shdr);
    h.e_shnum = sizeof sections / sizeof sections[0];
    h.e_shstrndx = 7;
    Elf32_Phdr ph[2] = {};
    // One segment covers code and read-only tables because they are adjacent both in the file and
    // in memory.
    ph[0] = {PT_LOAD, static_cast<uint32_t>(textOff), kTextAddr, kTextAddr, kTextSize + kRodataSize,
             kTextSize + kRodataSize, PF_R | PF_X, 0x1000};
    // The memory size exceeds the file size by kBssSize, the part a loader fills with zeros. The
    // physical address places the initial data right behind the read-only tables, at 0x08C00000.
    ph[1] = {PT_LOAD, static_cast<uint32_t>(dataOff), kDataAddr, kTextAddr + kTextSize + kRodataSize, kDataSize,
             kDataSize + kBssSize, PF_R | PF_W, 0x1000};
    std::memcpy(w.b.data(), &h, sizeof h);
    std::memcpy(w.b.data() + sizeof h, ph, sizeof ph);

    const std::string path = (std::filesystem::temp_directory_path() / "kelvo_bench_20mb.elf").string();
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.b.data()), w.b.size());
    return path;
}

const std::string& ElfPath() {
    static const std::string path = [] {
        std::string p = MakeElf();
        malloc_trim(0);  // the generator's buffers go back before anything is measured
        return p;
    }();
    return path;
}

// Resident-set figures of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMB(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

// Resets the kernel's high-water mark of the resident set; returns the current one.
double ResetPeak() {
    malloc_trim(0);  // memory freed by earlier runs goes back first
    // Writing 5 sets VmHWM back to the current resident set. The temporary stream closes here,
    // before the status is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusMB("VmRSS");
}

// Call it after the timed loop, when the iteration count is final. A null f reports 0 symbols and
// functions. The file and arena figures use units of 1e6 bytes, the resident-set figures units of
// 1024 * 1024.
void ReportFile(benchmark::State& state, ELF_FILE* f, uint64_t arena, double baseRss) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(ElfPath())));
    state.counters["file_MB"] = std::filesystem::file_size(ElfPath()) / 1e6;
    state.counters["symbols"] = f ? f->elfSymCount : 0;
    state.counters["functions"] = f ? f->funcSymCount : 0;
    state.counters["arena_MB"] = arena / 1e6;
    state.counters["base_rss_MB"] = baseRss;
    state.counters["peak_rss_MB"] = StatusMB("VmHWM");
}

void BM_OpenProgramFile(benchmark::State& state) {
    const std::string& path = ElfPath();
    ELF_CodeAlignment = 2;
    uint64_t arena = 0;
    uint32_t symbols = 0, functions = 0;
    const double base = ResetPeak();
    for (auto _ : state) {
        ELF_FILE* f = ELF_Open(path.c_str(), 1);  // with the program tables
        if (!f) {
            state.SkipWithError("open failed");
            return;
        }
        // Must be read while the file is still open; the counts are copied out for the same
        // reason, as f is gone after ELF_Close. Closing is part of the measured time.
        arena = ELF_ArenaBytesInUse();
        symbols = f->elfSymCount;
        functions = f->funcSymCount;
        ELF_Close(f);
    }
    // Only carries the two saved counts into ReportFile.
    ELF_FILE info{};
    info.elfSymCount = symbols;
    info.funcSymCount = functions;
    ReportFile(state, &info, arena, base);
}
BENCHMARK(BM_OpenProgramFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenWithoutTables(benchmark::State& state) {
    const std::string& path = ElfPath();
    ELF_CodeAlignment = 2;
    uint64_t arena = 0;
    const double base = ResetPeak();
    for (auto _ : state) {
        ELF_FILE* f = ELF_Open(path.c_str(), 0);
        arena = ELF_ArenaBytesInUse();
        ELF_Close(f);
    }
    // Passes no file, so the symbol and function counters show 0 here whatever the file holds.
    ReportFile(state, nullptr, arena, base);
}
BENCHMARK(BM_OpenWithoutTables)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadAsImage(benchmark::State& state) {
    const QString path = QString::fromStdString(ElfPath());
    size_t bytes = 0;
    const double base = ResetPeak();
    for (auto _ : state) {
        const DataSegmentList segments = HFile::CFileWorker::GetInstance()->LoadFile(path, ~0ull);
        // Restarted in each iteration, so image_MB is the size of one load and not the sum over
        // all of them.
        bytes = 0;
        for (const DataSegment& s : segments) bytes += s.size;
        benchmark::DoNotOptimize(bytes);
    }
    ReportFile(state, nullptr, 0, base);
    state.counters["image_MB"] = bytes / 1e6;
}
BENCHMARK(BM_LoadAsImage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
