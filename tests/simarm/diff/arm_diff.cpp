#include "arm_diff.h"

#include <cstdio>
#include <sstream>

#include "arm32_simulator.h"
#include "arm_decoder.h"
#include "elf_reader.h"
#include "kelvo_test_support.h"
#include "sim_facade.h"

namespace kelvo::armdiff {

namespace {

constexpr u32 kCodeBase = 0x00000000;
constexpr u32 kCodeSize = 0x00400000;
constexpr u32 kRamBase = 0x20000000;
constexpr u32 kRamSize = 0x00400000;

StepState Capture(const ARM32Simulator* a) {
    StepState s;
    for (int i = 0; i < 15; ++i) s.r[i] = a->r[i];
    s.r[15] = a->pc;
    s.nzcv = ((a->nzValue >> 31) << 3) | ((a->nzValue == 0 ? 1u : 0u) << 2) | (u32{a->flagC} << 1) | a->flagV;
    return s;
}

}  // namespace

std::string Describe(const StepState& s) {
    std::string out;
    char b[32];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof b, "%sR%d=%08X", i ? " " : "", i, s.r[i]);
        out += b;
    }
    std::snprintf(b, sizeof b, " NZCV=%X", s.nzcv);
    return out + b;
}

u32 SymbolAddress(const std::string& elf, const char* name, bool* found) {
    ElfReader reader;
    u64 value = 0;
    *found = ELFREADER_Open(&reader, elf.c_str()) == 0 && ELFREADER_FindSymbol(&reader, name, &value);
    return static_cast<u32>(value);
}

bool TraceOnSimulator(const std::string& elf, u32 stopAt, u32 maxSteps, std::vector<StepState>* states,
                      std::string* error, bool untilNotBuilt) {
    ElfReader reader;
    if (ELFREADER_Open(&reader, elf.c_str()) != 0) {
        *error = std::string("cannot open ") + elf + ": " + (reader.errorText ? reader.errorText : "?");
        return false;
    }
    ARMDecoder::Install();
    SimInstance* inst = SIM_Create(SIM_CORE_ARM32);
    ARM32Simulator* a = static_cast<ARM32Simulator*>(inst->simulator);
    a->properties = PropertySet{};
    a->SetArchProperty("arm-cortex-m4", true);
    SIM_AddMemorySegment(inst, kCodeBase, kCodeSize, SEG_X | SEG_W);
    SIM_AddMemorySegment(inst, kRamBase, kRamSize, SEG_W);
    SIM_AddCodeRegion(inst, kCodeBase, kCodeSize);
    bool ok = true;
    for (const ElfSegment& seg : reader.segments) {
        if (seg.fileSize && SIM_WriteMemory(inst, seg.address, static_cast<int>(seg.fileSize), seg.contents) != 0) {
            *error = "segment outside the board's memory";
            ok = false;
        }
    }
    if (ok) {
        SIM_Reset(inst);
        states->clear();
        states->push_back(Capture(a));
        for (u32 i = 0; i < maxSteps && a->pc != stopAt; ++i) {
            if (SIM_Step(inst)) {
                *error = SIM_GetHaltReasonText(inst);
                ok = untilNotBuilt && SIM_GetHaltInfo(inst)->code == HALT_ILLEGAL_INSTRUCTION;
                break;
            }
            states->push_back(Capture(a));
        }
    }
    SIM_Destroy(inst);
    return ok;
}

bool TraceOnQemu(const std::string& qemu, const std::string& gdb, const std::string& elf, u32 steps,
                 std::vector<StepState>* states, std::string* error) {
    using namespace kelvo::test;
    TempDir dir;
    const std::string port = std::to_string(FreeTcpPort());
    BackgroundProcess board({qemu, "-M", "mps2-an386", "-nographic", "-S", "-gdb", "tcp:127.0.0.1:" + port, "-kernel",
                             elf},
                            dir.path());
    if (!board.started()) {
        *error = "cannot start QEMU: " + board.err();
        return false;
    }
    // One gdb session prints every state as a "kelvo-step" line of 17 hex words.
    std::ostringstream script;
    script << "set pagination off\n"
           << "target remote 127.0.0.1:" << port << "\n"
           << "python\n"
           << "import gdb\n"
           << "names = ['r%d' % i for i in range(13)] + ['sp', 'lr', 'pc', 'xpsr']\n"
           << "for step in range(" << steps + 1 << "):\n"
           << "    frame = gdb.selected_frame()\n"
           << "    values = [int(frame.read_register(n)) & 0xffffffff for n in names]\n"
           << "    print('kelvo-step ' + ' '.join('%08x' % v for v in values))\n"
           << "    if step < " << steps << ":\n"
           << "        gdb.execute('stepi', to_string=True)\n"
           << "end\n";
    WriteFile(dir / "trace.gdb", script.str());
    const ToolResult r = RunTool({"timeout", "-k", "5", "120", gdb, "-batch", "-nx", "-x", (dir / "trace.gdb").string()});
    board.stop();
    states->clear();
    for (const std::string& line : SplitLines(r.out)) {
        if (line.rfind("kelvo-step ", 0) != 0) continue;
        std::istringstream in(line.substr(11));
        StepState s;
        u32 v[17];
        for (u32& x : v) in >> std::hex >> x;
        if (!in) break;
        for (int i = 0; i < 16; ++i) s.r[i] = v[i];
        s.nzcv = v[16] >> 28;
        states->push_back(s);
    }
    if (states->size() != steps + 1) {
        *error = "gdb gave " + std::to_string(states->size()) + " of " + std::to_string(steps + 1) +
                 " states (exit " + std::to_string(r.exitCode) + ")\n--- gdb stdout\n" + r.out + "--- gdb stderr\n" +
                 r.err + "--- qemu stderr\n" + board.err();
        return false;
    }
    return true;
}

int FirstDifference(const std::vector<StepState>& a, const std::vector<StepState>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        StepState x = a[i], y = b[i];
        if (i == 0) {
            // At reset only SP and PC are defined (the vector table); programs set the rest.
            x = StepState{};
            y = StepState{};
            x.r[13] = a[i].r[13], x.r[15] = a[i].r[15];
            y.r[13] = b[i].r[13], y.r[15] = b[i].r[15];
        }
        if (!(x == y)) return static_cast<int>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int>(n);
}

}  // namespace kelvo::armdiff
