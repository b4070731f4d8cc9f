// The call-frame information: the input is a .debug_frame section, put into a small
// Cortex-M program file (4 KiB of code at 0x08000000) and opened through the
// program-file interface as the debugger opens its program; then the rules the call
// stack and the call graph ask at the start, middle and end of every FDE's range
// (libdwarf's frame executor runs each FDE's program up to that address).
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elf_cfi.h"
#include "elf_dwarf.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "fuzz_support.h"

namespace {

// Bounds the queries per input: a section of many FDEs is still one input.
constexpr uint32_t kMaxFdes = 64;
constexpr uint32_t kCodeAddress = 0x08000000, kCodeSize = 0x1000;

volatile uint64_t g_Sink;

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// An ELF32 little-endian ARM executable: .text (zeros), .debug_frame (the input), .shstrtab.
std::vector<uint8_t> ProgramWith(const uint8_t* frame, size_t size) {
    static const char kNames[] = "\0.text\0.debug_frame\0.shstrtab";
    const size_t text = 0x100, frameAt = text + kCodeSize, names = frameAt + size;
    const size_t headers = (names + sizeof kNames + 3) & ~size_t(3);
    std::vector<uint8_t> elf(headers + 4 * 40, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(elf.data(), ident, sizeof ident);
    Put16(elf, 16, 2);   // ET_EXEC
    Put16(elf, 18, 40);  // EM_ARM
    Put32(elf, 20, 1);
    Put32(elf, 24, kCodeAddress | 1);
    Put32(elf, 32, uint32_t(headers));
    Put32(elf, 36, 0x05000200);  // EABI 5, hard-float
    Put16(elf, 40, 52);
    Put16(elf, 46, 40);
    Put16(elf, 48, 4);
    Put16(elf, 50, 3);
    if (size) std::memcpy(elf.data() + frameAt, frame, size);
    std::memcpy(elf.data() + names, kNames, sizeof kNames);
    auto section = [&](int i, uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, size_t offset, size_t bytes,
                       uint32_t align) {
        const size_t at = headers + 40 * size_t(i);
        Put32(elf, at, name);
        Put32(elf, at + 4, type);
        Put32(elf, at + 8, flags);
        Put32(elf, at + 12, addr);
        Put32(elf, at + 16, uint32_t(offset));
        Put32(elf, at + 20, uint32_t(bytes));
        Put32(elf, at + 32, align);
    };
    section(1, 1, 1, 6, kCodeAddress, text, kCodeSize, 4);  // PROGBITS, SHF_ALLOC|SHF_EXECINSTR
    section(2, 7, 1, 0, 0, frameAt, size, 4);
    section(3, 20, 3, 0, 0, names, sizeof kNames, 1);  // STRTAB
    return elf;
}

}  // namespace

// libdwarf is built without frame pointers: the full unwinder names the frame executor
// in a leak's stack, which tools/lsan.supp holds to (its states left on an error return).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    ELFW_RegisterServices();
    ELF_DwarfSpRegister = 13;
    ELF_DwarfLinkRegister = 14;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> elf = ProgramWith(data, size);
    const QString path = kelvo::fuzz::WriteScratchQFile("frames.elf", elf.data(), elf.size());
    if (ELFW_Open(path) == 0 && ELFW_File) {
        uint64_t sink = 0;
        ELF_SYM_LOC rules[16];
        for (uint32_t n = 0; n < ELFW_File->fdeCount && n < kMaxFdes; n++) {
            uint64_t start = 0, length = 0;
            if (!ELF_GetFdeRange(ELFW_File, n, &start, &length)) continue;
            for (uint64_t pc : {start, start + length / 2, start + (length > 2 ? length - 2 : 0)}) {
                sink += ELF_GetCfaRule(ELFW_File, pc).count;
                sink += ELF_GetRegisterRules(ELFW_File, pc, 16, rules);
            }
            sink += uint64_t(ELF_GetFrameSize(ELFW_File, start));
        }
        g_Sink = sink;
    }
    ELFW_Close();
    return 0;
}
