// The call-frame information: the input is a .debug_frame section, put into a small
// Cortex-M program file (4 KiB of code at 0x08000000) and opened through the
// program-file interface as the debugger opens its program; then the rules the call
// stack and the call graph ask at the start, middle and end of every FDE's range
// (libdwarf's frame executor runs each FDE's program up to that address).
#include <QString>

#include <cstdint>
#include <vector>

#include "elf_cfi.h"
#include "elf_dwarf.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "fuzz_support.h"
#include "small_program.h"

namespace {

// Bounds the queries per input: a section of many FDEs is still one input.
constexpr uint32_t kMaxFdes = 64;

volatile uint64_t g_Sink;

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
    const std::vector<uint8_t> elf = kelvo::fuzz::SmallArmProgram({{".debug_frame", data, size}});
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
