// The call-stack unwinder against gdb-multiarch on a halted target, and on a
// synthetic stack deeper than any real one.
//
// The frames program runs on kelvo-sim to a breakpoint in its leaf, 19 frames
// deep (recursion, a table switch, functions with and without a frame pointer;
// -O0 and -O2). gdb-multiarch, connected to it, prints bt, info frame and info
// args of every frame and dumps the registers and RAM. The unwinder then reads
// that halted state and must find gdb's frames: PCs, function names, CFAs and
// the values of the parameters. The same program without .debug_frame must
// unwind by instruction analysis to the same frames.
//
// The RV64GC build (picolibc's start-up code) halted at the same leaf on
// kelvo-sim as the built-in RV64 device runs it unwinds to gdb's frames as
// well, by its call-frame information and without it by instruction analysis.
//
// The same comparison runs live: the device controller connected to a second
// kelvo-sim halted at the same place, the frames read asynchronously through
// the device data manager, one frame at a time as the call-stack window asks
// for them; and step out runs to the return address the unwinding found.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "call_stack.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device_data_manager.h"
#include "hostif.h"
#include "membuf_store.h"
#include "number_format.h"
#include "elf_sym_attrs.h"
#include "elfw_func_lookup.h"
#include "elfw_addr_ranges.h"
#include "elfw_open.h"
#include "elfw_scope_names.h"
#include "elfw_sym_search.h"
#include "elfw_sym_queries.h"
#include "elfw_state.h"
#include "expression.h"
#include "gdb_server_session.h"
#include "inst_reg_rules.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "symbol.h"
#include "symbol_frame.h"

namespace {

using kelvo::test::BackgroundProcess;
using kelvo::test::FreeTcpPort;
using kelvo::test::GdbServerSession;
using kelvo::test::RunTool;
using kelvo::test::SplitLines;
using kelvo::test::StartQemuNetduinoplus2;
using kelvo::test::TempDir;

constexpr uint64_t kRamStart = 0x20000000, kRamSize = 0x4000;

// The core a frames program runs on: the plug-in that analyses it, kelvo-sim's
// options that simulate it, the RAM that holds its stack (what the snapshot
// keeps) and the objcopy of its toolchain.
struct Machine {
    bool riscv;
    uint32_t coreId;
    const char* plugin;
    std::vector<std::string> simOptions;
    uint64_t ramStart, ramSize;
    const char* objcopy;
};
const Machine kCortexM4{false, 0x0E0000FF, "libcoresupport_arm.so", {"--chip", "K66P144M180SF5RMV2"},
                        kRamStart, kRamSize, KELVO_PEER_ARM_OBJCOPY};
// The built-in RV64 device's simulator; the stack is at the top of the RAM
// picolibc's link gives the program (0x80200000, 2 MiB): its last 16 KiB.
const Machine kRv64{true, 0x1300FFFF, "libcoresupport_riscv.so",
                    {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"},
                    0x803FC000, 0x4000, KELVO_PEER_RISCV_OBJCOPY};

// A halted target as data: core registers and RAM; code and constants come from
// the program image.
class Snapshot final : public CallFrameData {
public:
    std::map<uint32_t, uint64_t> regs;
    uint64_t ramStart = kRamStart;
    std::vector<uint8_t> ram;

    int ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, uint8_t* data) override {
        if (loc.count != 1 || n > 8) return -1;
        const ELF_LOC_PIECE& p = loc.pieces[0];
        uint64_t v = 0;
        switch (p.kind) {
        case ELF_LOC_VALUE: v = p.value; break;
        case ELF_LOC_REGISTER:
        case ELF_LOC_REG_OFFSET: {
            auto it = regs.find(p.reg);
            if (it == regs.end()) return -1;
            v = it->second;
            break;
        }
        case ELF_LOC_ADDRESS:
        case ELF_LOC_MEMORY:
            if (p.address >= ramStart && p.address + n <= ramStart + ram.size()) {
                std::memcpy(&v, ram.data() + (p.address - ramStart), n);
            } else if (!CORE_ReadProgramImage(p.address, n, &v)) {
                return -1;
            }
            break;
        default: return -1;
        }
        std::memcpy(data, &v, n);
        return 0;
    }
};

// Value objects read the same halted state as the frames.
Snapshot* g_snapshot = nullptr;

QByteArray SnapshotMemory(uint64_t address, uint64_t size) {
    QByteArray out(qsizetype(size), '\0');
    for (uint64_t i = 0; i < size; ++i) {
        ELF_SYM_LOC loc{};
        loc.count = 1;
        loc.pieces[0].kind = ELF_LOC_ADDRESS;
        loc.pieces[0].address = address + i;
        if (!g_snapshot || g_snapshot->ReadSymData(loc, 1, reinterpret_cast<uint8_t*>(out.data()) + i) != 0) return {};
    }
    return out;
}

bool SnapshotRegister(uint32_t reg, uint64_t* value) {
    if (!g_snapshot || !g_snapshot->regs.count(reg)) return false;
    *value = g_snapshot->regs.at(reg);
    return true;
}

QByteArray SnapshotLocation(const ELF_SYM_LOC& loc, uint64_t size) {
    QByteArray out(8, '\0');
    if (!g_snapshot || size > 8 || g_snapshot->ReadSymData(loc, uint32_t(size), reinterpret_cast<uint8_t*>(out.data())) != 0)
        return {};
    return out.left(qsizetype(size));
}

struct GdbFrame {
    uint64_t pc = 0, cfa = 0;
    std::string function;
    std::map<std::string, std::string> args;
};

struct GdbView {
    std::vector<GdbFrame> frames;
    Snapshot target;
};

int MarkedLine(const char* source, const char* mark) {
    std::ifstream in(source);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(mark) != std::string::npos) return n;
    return 0;
}

int LeafLine(const char* source) { return MarkedLine(source, "halt here"); }

// The GDB server gdb halts the program on: kelvo-sim, or QEMU's netduinoplus2
// (a Cortex-M4 as well; the programs' code at 0 and RAM at 0x20000000 fit both).
enum class Server { KelvoSim, Qemu };

// gdb-multiarch on a server running the program: the commands after the
// connection, the last of them echoing "@@END".
kelvo::test::ToolResult RunGdbOnSim(const TempDir& dir, const std::string& elf, const std::vector<std::string>& commands,
                                    Server server = Server::KelvoSim, const Machine& machine = kCortexM4) {
    const uint16_t port = FreeTcpPort();
    std::unique_ptr<BackgroundProcess> sim;
    if (server == Server::Qemu) {
        sim = StartQemuNetduinoplus2(elf, dir / "sim", port);
    } else {
        std::filesystem::create_directories(dir / "sim");
        std::vector<std::string> argv = {KELVO_SIM_PATH};
        argv.insert(argv.end(), machine.simOptions.begin(), machine.simOptions.end());
        argv.insert(argv.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()), elf});
        sim = std::make_unique<BackgroundProcess>(argv, dir / "sim");
    }
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "file " + elf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) argv.insert(argv.end(), {"-ex", c});
    kelvo::test::ToolResult gdb;
    for (int attempt = 0; attempt < 50; ++attempt) {
        gdb = RunTool(argv);
        if (gdb.out.find("@@END") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return gdb;
}

// The halted state as gdb sees it: frame 0's registers (section REGS) and RAM.
std::vector<std::string> SnapshotCommands(const TempDir& dir, const Machine& machine = kCortexM4) {
    return {"frame 0", "echo @@REGS\\n", "info registers",
            "dump binary memory " + (dir / "ram.bin").string() + " " + std::to_string(machine.ramStart) + " " +
                std::to_string(machine.ramStart + machine.ramSize)};
}

// The core register gdb names (RISC-V: x0-x31 by their ABI names, the PC after
// them, as the plug-in numbers them); -1 for others.
int CoreRegister(const std::string& name, bool riscv) {
    if (riscv) {
        static const char* const abi[] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",
                                          "a1",   "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
        for (int r = 0; r < 32; ++r)
            if (name == abi[r]) return r;
        return name == "fp" ? 8 : name == "pc" ? 32 : -1;
    }
    static const std::map<std::string, int> names = {{"sp", 13}, {"lr", 14}, {"pc", 15}};
    if (name.size() > 1 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1])))
        return std::stoi(name.substr(1));
    return names.count(name) ? names.at(name) : -1;  // the wide floating-point registers among the others
}

// One line of the REGS section into the snapshot (core registers only).
void ReadRegisterLine(const std::string& l, Snapshot* target, const Machine& machine = kCortexM4) {
    static const std::regex reg(R"(^(\w+)\s+0x([0-9a-f]+))");
    std::smatch m;
    if (!std::regex_search(l, m, reg)) return;
    const int r = CoreRegister(m[1].str(), machine.riscv);
    if (r >= 0) target->regs[uint32_t(r)] = std::stoull(m[2].str(), nullptr, 16);
}

void ReadRam(const TempDir& dir, const kelvo::test::ToolResult& gdb, Snapshot* target, const Machine& machine = kCortexM4) {
    const std::string ram = kelvo::test::ReadFile((dir / "ram.bin").string());
    target->ram.assign(ram.begin(), ram.end());
    target->ramStart = machine.ramStart;
    EXPECT_EQ(target->ram.size(), machine.ramSize) << gdb.out << gdb.err;
}

// Halted in the leaf, every frame described, registers and RAM saved. Past
// main on the Cortex-M4 (the program's own reset handler); on RISC-V gdb stops
// at main, below which lies picolibc's start-up code (one function inlined
// into another, then a frame at PC 0).
GdbView AskGdb(const TempDir& dir, const std::string& elf, Server server = Server::KelvoSim,
               const Machine& machine = kCortexM4) {
    GdbView view;
    std::vector<std::string> commands = {"break frames.c:" + std::to_string(LeafLine(FRAMES_SOURCE)), "continue",
                                         machine.riscv ? "set backtrace past-main off" : "set backtrace past-main on",
                                         "echo @@BT\\n", "bt"};
    for (int i = 0; i < 24; ++i)
        commands.insert(commands.end(), {"echo @@FRAME\\n", "frame " + std::to_string(i), "info frame",
                                         "echo @@ARGS\\n", "info args"});
    for (const std::string& c : SnapshotCommands(dir, machine)) commands.push_back(c);
    commands.push_back("echo @@END\\n");
    const kelvo::test::ToolResult gdb = RunGdbOnSim(dir, elf, commands, server, machine);
    static const std::regex frameAt(R"(^Stack level (\d+), frame at 0x([0-9a-f]+):)");
    static const std::regex pcIn(R"(^\s*pc = 0x([0-9a-f]+) in (\w+))");
    static const std::regex arg(R"(^(\w+) = (.*)$)");
    std::string section;
    GdbFrame* cur = nullptr;
    for (const std::string& l : SplitLines(gdb.out)) {
        if (l.rfind("@@", 0) == 0) {
            section = l.substr(2);
            continue;
        }
        std::smatch m;
        if (section == "FRAME" && std::regex_search(l, m, frameAt)) {
            if (std::stoul(m[1].str()) != view.frames.size()) continue;
            view.frames.emplace_back();
            cur = &view.frames.back();
            cur->cfa = std::stoull(m[2].str(), nullptr, 16);
        } else if (section == "FRAME" && cur && cur->function.empty() && std::regex_search(l, m, pcIn)) {
            cur->pc = std::stoull(m[1].str(), nullptr, 16);
            cur->function = m[2].str();
        } else if (section == "ARGS" && cur && std::regex_match(l, m, arg)) {
            cur->args[m[1].str()] = m[2].str();
        } else if (section == "REGS") {
            ReadRegisterLine(l, &view.target, machine);
        }
    }
    ReadRam(dir, gdb, &view.target, machine);
    return view;
}

class CallStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
    }
    void TearDown() override {
        CALLFRAME_SetDataSource(nullptr);
        SYM_SetMemoryReader(nullptr);
        SYM_SetLocationReader(nullptr);
        SYM_SetRegisterReader(nullptr);
        g_snapshot = nullptr;
        ELFW_PrefShowFuncTypeSignatures = 0;
        CCallStack::GetInstance()->ClearFrames();
        CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_AUTO);
        RULECACHE_Clear();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    void Open(const std::string& elf, uint32_t depthLimit, const Machine& machine = kCortexM4) {
        CORE_INIT_RECORD r{};
        r.coreId = machine.coreId;
        std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s/%s", KELVO_CORE_PLUGIN_DIR, machine.plugin);
        CORE_SetCallStackDepthLimit(depthLimit);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
        REGRULES_SetCore(REGRULES_CoreFromInfo(CORE_StaticInfo()));
        RULECACHE_Clear();
    }

public:
    // The value of a parameter in a frame, as gdb prints an int.
    static std::string ParamValue(const CCallFrame& f, const std::string& name) {
        const ELF_SYM_HANDLE fn = ELFW_GetFuncByAddr(f.PC, true);
        for (uint32_t i = 0; i < ELF_GetNumLocals(fn); ++i) {
            const ELF_SYM_HANDLE local = ELF_GetLocal(fn, i);
            if (ELFW_GetSymName(local).toStdString() != name) continue;
            const ELF_SYM_LOC loc = f.EvalLocation(ELFW_GetSymLocation(local, f.PC));
            uint8_t bytes[4] = {};
            if (!ELF_IsLocationComplete(loc) || CALLFRAME_ReadSymData(loc, 4, bytes) != 0) return "<unreadable>";
            int32_t v;
            std::memcpy(&v, bytes, 4);
            if (loc.count == 1 && (loc.pieces[0].kind == ELF_LOC_MEMORY || loc.pieces[0].kind == ELF_LOC_REG_OFFSET))
                v += int32_t(loc.pieces[0].offset);
            return std::to_string(v);
        }
        return "<no parameter>";
    }
};

// Our frames against gdb's, by frame: the PC (gdb shows a caller's return
// address, which the call instruction we name reaches), the function, the CFA
// and every parameter gdb can show.
// Parameters: every one gdb shows must read the same, or (lenient, -O2) may be
// unreadable where gdb recovers a caller-saved register from call-site
// information, which the unwinder does not use; a value read must be gdb's.
enum class Params { None, Strict, Lenient };

// `count` frames (0: all of gdb's) are compared; with fewer than gdb's, the
// last one is not unwound yet (a partial commit): its CFA is still unknown.
// Where gdb stopped at main, the unwinder may find more frames below it.
void CompareFrames(const GdbView& gdb, const char* what, Params params, size_t count = 0, bool gdbStoppedAtMain = false) {
    const CCallStack* stack = CCallStack::GetInstance();
    std::ostringstream ours;
    for (const CCallFrame& f : stack->frames)
        ours << std::hex << " 0x" << f.PC << " " << f.GetFunctionName().toStdString() << " cfa 0x" << f.CFA << ";";
    if (count == 0) count = gdb.frames.size();
    if (gdbStoppedAtMain) {
        ASSERT_GT(stack->frames.size(), count)
            << what << ": " << stack->GetStopReasonText().toStdString() << "; frames:" << ours.str();
    } else {
        ASSERT_EQ(stack->frames.size(), count)
            << what << ": " << stack->GetStopReasonText().toStdString() << "; frames:" << ours.str();
    }
    for (size_t i = 0; i < count; ++i) {
        const CCallFrame& f = stack->frames[i];
        const GdbFrame& g = gdb.frames[i];
        const uint64_t reaches = i == 0 ? f.PC : f.PC + CORE_GetInstSize(f.PC);
        EXPECT_EQ(reaches, g.pc) << what << " frame " << i;
        if (i > 0) {
            EXPECT_EQ(stack->frames[i - 1].RA, g.pc) << what << " frame " << i;
        }
        EXPECT_EQ(f.GetFunctionName().toStdString(), g.function) << what << " frame " << i;
        if (i + 1 == count && count < gdb.frames.size()) {
            EXPECT_EQ(f.cfaState, FRAME_UNKNOWN) << what << " frame " << i;
            continue;
        }
        EXPECT_EQ(f.CFA, g.cfa) << what << " frame " << i << " (" << g.function << ")";
        if (params == Params::None) continue;
        for (const auto& [name, value] : g.args) {
            if (value.find_first_not_of("-0123456789") != std::string::npos) continue;  // <optimized out>
            const std::string ours = CallStackTest::ParamValue(f, name);
            if (params == Params::Lenient && ours == "<unreadable>") continue;
            EXPECT_EQ(ours, value) << what << " frame " << i << " " << name;
        }
    }
}

// With a frame selected, an expression naming a parameter reads that frame's
// copy (the scope and the frame base follow the selection), as gdb's
// "frame N" and "info args" show; the ELF layer's frame PC is the frame's.
void CompareSelectedFrameExpressions(const GdbView& gdb) {
    CCallStack* stack = CCallStack::GetInstance();
    ASSERT_EQ(stack->frames.size(), gdb.frames.size());
    int compared = 0;
    for (size_t i = 0; i < gdb.frames.size(); ++i) {
        // A selection in the call-stack window: the frame, and its function's
        // locals as the scope of names.
        stack->selectedFrame = int(i);
        ELFW_SetLocalsScope(stack->frames[i].PC);
        EXPECT_EQ(ELFW_GetCurrentFramePC(), stack->frames[i].PC) << "frame " << i;
        EXPECT_EQ(SYM_GetSelectedFrame().cfa, stack->frames[i].CFA) << "frame " << i;
        for (const auto& [name, shown] : gdb.frames[i].args) {
            // At -O2 most parameters of the callers are values on entry (bt:
            // "depth=depth@entry=3"), found through each caller's call site, or
            // have none ("<optimized out>"): the debugger shows the same value,
            // or none either.
            const std::string value = shown.substr(shown.rfind('=') + 1);
            CExpression e(QString::fromStdString(name));
            const int32_t n = e.Evaluate(CSrcLoc{});
            bool ok = false;
            const int64_t raw = n > 0 ? e.GetResult().ReadRawValue(&ok) : 0;
            if (value.find_first_not_of("-0123456789") != std::string::npos) {
                EXPECT_FALSE(ok) << "frame " << i << " " << name << " (gdb: " << shown << "): " << raw;
                continue;
            }
            // -O2: in the frame that called the leaf, depth is r1 - 3 after the
            // call. gdb takes r1 as kept because the leaf's frame rules do not
            // mention it; r1 is caller-saved, so the unwinder does not assume
            // that and the debugger shows no value (never a wrong one).
            if (!ok && i == 1 && name == "depth" && shown == "0") continue;
            EXPECT_GT(n, 0) << "frame " << i << " " << name << ": " << e.GetErrorText().toStdString();
            EXPECT_TRUE(ok) << "frame " << i << " " << name;
            EXPECT_EQ(std::to_string(int32_t(raw)), value) << "frame " << i << " " << name;
            ++compared;
        }
    }
    stack->selectedFrame = 0;
    EXPECT_GE(compared, 15) << "parameters of the recursion and its callers";
}

struct Build {
    const char* name;
    const char* elf;
    Params params;
    Server server = Server::KelvoSim;  // where gdb halts the program
};

// Each fixture program at -O0 and -O2, halted by gdb on kelvo-sim and on QEMU.
const Build kFrameBuilds[] = {
    {"O0", FRAMES_ARM_O0_ELF, Params::Strict},
    {"O2", FRAMES_ARM_O2_ELF, Params::Lenient},
    {"O0OnQemu", FRAMES_ARM_O0_ELF, Params::Strict, Server::Qemu},
    {"O2OnQemu", FRAMES_ARM_O2_ELF, Params::Lenient, Server::Qemu},
};
std::string BuildName(const ::testing::TestParamInfo<Build>& info) { return info.param.name; }

class CallStackAgainstGdb : public CallStackTest, public ::testing::WithParamInterface<Build> {};

TEST_P(CallStackAgainstGdb, FramesOfTheLeaf) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    if (GetParam().server == Server::Qemu) KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    TempDir dir;
    const GdbView gdb = AskGdb(dir, GetParam().elf, GetParam().server);
    ASSERT_EQ(gdb.frames.size(), 19u) << "gdb's bt of the leaf";
    ASSERT_EQ(gdb.frames.front().function, "leaf");

    Snapshot target = gdb.target;
    CALLFRAME_SetDataSource(&target);

    // With the call-frame information.
    Open(GetParam().elf, 50);
    CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_DWARF);
    CCallStack::GetInstance()->UnwindAll();
    CompareFrames(gdb, "call-frame information", GetParam().params);
    g_snapshot = &target;
    SYM_SetMemoryReader(&SnapshotMemory);
    SYM_SetLocationReader(&SnapshotLocation);
    SYM_SetRegisterReader(&SnapshotRegister);
    CompareSelectedFrameExpressions(gdb);

    // Type signatures on: the display name carries them, the frame's name
    // stays gdb's (the call-stack window lists the parameters itself).
    ELFW_PrefShowFuncTypeSignatures = 1;
    const CCallFrame& leafFrame = CCallStack::GetInstance()->frames.front();
    EXPECT_EQ(ELFW_GetSymDisplayName(leafFrame.funcHandle).toStdString(), "leaf(int, int)");
    CompareFrames(gdb, "type signatures on", Params::None);
    ELFW_PrefShowFuncTypeSignatures = 0;
    ELFW_Close();
    CORE_DeinitPlugin();

    // Without it, by instruction analysis.
    const std::string stripped = (dir / "stripped.elf").string();
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "--remove-section", ".debug_frame", GetParam().elf, stripped}).exitCode, 0);
    Open(stripped, 50);
    CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_INST_ANALYSIS);
    CCallStack::GetInstance()->UnwindAll();
    CompareFrames(gdb, "instruction analysis", Params::None);
}

INSTANTIATE_TEST_SUITE_P(Frames, CallStackAgainstGdb,
                         ::testing::ValuesIn(kFrameBuilds), BuildName);

// RV64GC: the leaf, the 13 frames of the recursion, with_fp (frame pointer
// kept), no_fp, dispatch and main, as gdb's bt shows them, by call-frame information and, without
// it, by instruction analysis (stack adjustments by ADDI and C.ADDI16SP,
// registers saved by SD and C.SDSP).
const Build kRv64FrameBuilds[] = {
    {"O0", FRAMES_RV64_O0_ELF, Params::Strict},
    {"O2", FRAMES_RV64_O2_ELF, Params::Lenient},
};

class CallStackAgainstGdbOnRv64 : public CallStackTest, public ::testing::WithParamInterface<Build> {};

TEST_P(CallStackAgainstGdbOnRv64, FramesOfTheLeaf) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_OBJCOPY);
    ASSERT_TRUE(*GetParam().elf) << "fixture not built";
    TempDir dir;
    const GdbView gdb = AskGdb(dir, GetParam().elf, Server::KelvoSim, kRv64);
    ASSERT_EQ(gdb.frames.size(), 18u) << "gdb's bt of the leaf";
    ASSERT_EQ(gdb.frames.front().function, "leaf");
    ASSERT_EQ(gdb.frames.back().function, "main");

    Snapshot target = gdb.target;
    CALLFRAME_SetDataSource(&target);
    // The PC has no DWARF register number on RISC-V: frame 0's is the core register's.
    g_snapshot = &target;
    SYM_SetRegisterReader(&SnapshotRegister);
    Open(GetParam().elf, 50, kRv64);
    CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_DWARF);
    CCallStack::GetInstance()->UnwindAll();
    CompareFrames(gdb, "call-frame information", GetParam().params, 0, true);
    ELFW_Close();
    CORE_DeinitPlugin();

    const std::string stripped = (dir / "stripped.elf").string();
    ASSERT_EQ(RunTool({kRv64.objcopy, "--remove-section", ".debug_frame", GetParam().elf, stripped}).exitCode, 0);
    Open(stripped, 50, kRv64);
    CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_INST_ANALYSIS);
    CCallStack::GetInstance()->UnwindAll();
    CompareFrames(gdb, "instruction analysis", Params::None, 0, true);
}

INSTANTIATE_TEST_SUITE_P(Frames, CallStackAgainstGdbOnRv64, ::testing::ValuesIn(kRv64FrameBuilds), BuildName);

// A recursion 10,000 frames deep (recurse() of the -O2 program: push {r3, lr},
// so every frame's CFA is SP + 8 and its return address is at CFA - 4): the
// unwinder walks it with a loop, the depth limit decides where it stops, and
// the last frame says so. Driven as the call-stack window drives it (the next
// frame asked for from the handler of the last one, every read answered at
// once), it must not nest a call per frame either.
TEST_F(CallStackTest, DeepRecursionStopsAtTheDepthLimit) {
    struct Case {
        uint32_t depth, limit;
        size_t frames;
        const char* reason;
        bool window;
    };
    const Case cases[] = {
        {10000, 10000, 10000, "Top of stack - depth limit reached", false},
        {10000, 10000, 10000, "Top of stack - depth limit reached", true},
        {20000, 50, 50, "Top of stack - depth limit reached", false},
    };
    for (const Case& c : cases) {
        Open(FRAMES_ARM_O2_ELF, c.limit);
        uint64_t start = 0;
        for (ELF_SYM_HANDLE f : ELFW_GetFuncList())
            if (ELFW_GetSymName(f) == "recurse") start = ELFW_GetSymAddr(f, 0);
        ASSERT_NE(start, 0u);
        // The instruction after the recursive call: the return address of every frame.
        uint64_t ret = 0;
        for (uint64_t a = start; a < start + 0x20 && !ret; a += CORE_GetInstSize(a)) {
            CORE_INST_INFO info{};
            if (CORE_AnalyzeInst(CORE_GetRegionAttr(a), a, &info) >= 0 && (info.flags & CORE_CLASS_CALL) &&
                info.value64 == start)
                ret = a + info.size;
        }
        ASSERT_NE(ret, 0u);
        Snapshot target;
        target.ramStart = 0x10000000;
        target.ram.assign(size_t(c.depth + 1) * 8, 0);
        for (uint32_t k = 0; k <= c.depth; ++k) {
            const uint32_t lr = uint32_t(ret | 1);
            std::memcpy(target.ram.data() + size_t(k) * 8 + 4, &lr, 4);
        }
        target.regs = {{13, target.ramStart}, {15, ret}};
        CALLFRAME_SetDataSource(&target);
        CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_DWARF);
        CCallStack* stack = CCallStack::GetInstance();
        if (c.window) {
            int completed = 0;
            QObject::connect(stack, &CCallStack::UnwindNextFrameDone, [stack] { stack->UnwindNextFrame(); });
            QObject::connect(stack, &CCallStack::UnwindComplete, [&] { ++completed; });
            CCallStack::StartUnwind(stack);
            stack->UnwindNextFrame();
            QObject::disconnect(stack, nullptr, nullptr, nullptr);
            EXPECT_EQ(completed, 1);
        } else {
            stack->UnwindAll();
        }
        ASSERT_EQ(stack->frames.size(), c.frames) << c.depth << " " << stack->GetStopReasonText().toStdString();
        EXPECT_EQ(stack->GetStopReasonText().toStdString(), c.reason);
        const CCallFrame& last = stack->frames.back();
        EXPECT_EQ(last.CFA, target.ramStart + 8 * c.frames);
        EXPECT_EQ(last.GetFunctionName().toStdString(), "recurse");
        CALLFRAME_SetDataSource(nullptr);
        ELFW_Close();
        CORE_DeinitPlugin();
    }
}

// The frames of the live target through the device controller, the GDB
// client and the data manager.
class CallStackOnSim : public CallStackTest, public ::testing::WithParamInterface<Build>, protected GdbServerSession {
protected:
    void TearDown() override {
        QObject::disconnect(CCallStack::GetInstance(), nullptr, nullptr, nullptr);
        Disconnect();
        CallStackTest::TearDown();
    }
};

// Frames of a stack as (PC, SP, CFA), to see that nothing changed.
std::vector<std::array<uint64_t, 3>> FrameValues(const CCallStack* stack) {
    std::vector<std::array<uint64_t, 3>> out;
    for (const CCallFrame& f : stack->frames) out.push_back({f.PC, f.SP, f.CFA});
    return out;
}

TEST_P(CallStackOnSim, WindowDrivenUnwindMatchesGdbAndStepOutReturnsToFrameOne) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const bool qemu = GetParam().server == Server::Qemu;
    if (qemu) KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    TempDir dir;
    const GdbView gdb = AskGdb(dir, GetParam().elf, GetParam().server);
    ASSERT_EQ(gdb.frames.size(), 19u) << "gdb's bt of the leaf";

    Open(GetParam().elf, 50);
    CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_DWARF);
    ELFW_RegisterServices();
    CDeviceDataManager* manager = CDeviceDataManager::GetInstance();
    const uint16_t port = FreeTcpPort();
    if (qemu) {
        Connect(StartQemuNetduinoplus2(GetParam().elf, dir / "live", port), port);
    } else {
        std::filesystem::create_directories(dir / "live");
        Connect(std::make_unique<BackgroundProcess>(
                    std::vector<std::string>{KELVO_SIM_PATH, "--chip", "K66P144M180SF5RMV2", "--port",
                                             std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()),
                                             GetParam().elf},
                    dir / "live"),
                port);
    }
    ASSERT_EQ(RunJob(Job(HT_SET_BP, gdb.frames[0].pc, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 20000));
    ASSERT_EQ(rec.halts.back().first, gdb.frames[0].pc);

    CCallStack* stack = CCallStack::GetInstance();
    CCallStack* working = stack->workingStack;
    // The call-stack window: one more frame on every UnwindNextFrameDone, or
    // a commit part-way when `commitAt` frames are there.
    size_t commitAt = 0;
    int added = 0, completed = 0;
    QObject::connect(stack, &CCallStack::UnwindNextFrameDone, [&] {
        ++added;
        if (working->frames.size() == commitAt) {
            commitAt = 0;
            stack->Commit();
        } else {
            stack->UnwindNextFrame();
        }
    });
    QObject::connect(stack, &CCallStack::UnwindComplete, [&] { ++completed; });

    // Stack memory is not in the data manager's cache after the halt: a read
    // is outstanding when UnwindNextFrame returns (registers, frame 0's return
    // address in LR, are answered at once). A new unwinding drops it; its
    // answer, when it comes, changes nothing.
    CCallStack::StartUnwind(stack);
    stack->UnwindNextFrame();
    EXPECT_NE(working->pendingRead, uint32_t(READ_NONE)) << "frame reads answered without waiting";
    const int addedAtOnce = added;
    CCallStack::StartUnwind(stack);
    ASSERT_TRUE(PumpUntil([&] { return manager->PendingRequestCount() == 0; }));
    PumpFor(50);
    EXPECT_EQ(added, addedAtOnce);
    added = 0;
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(working->frames.size(), 1u);
    EXPECT_EQ(working->pendingRead, uint32_t(READ_NONE));

    // Six frames, committed part-way (as a closed window does), then on to the top.
    commitAt = 6;
    CCallStack::StartUnwind(stack);
    stack->UnwindNextFrame();
    ASSERT_TRUE(PumpUntil([&] { return completed == 1; }, 10000));
    EXPECT_EQ(stack->stopReason, uint32_t(STOP_TOP));
    CompareFrames(gdb, "asynchronous, committed part-way", Params::None, 6);
    stack->UnwindNextFrame();
    ASSERT_TRUE(PumpUntil([&] { return completed == 2; }, 10000));
    EXPECT_GE(added, int(gdb.frames.size()) - 1);
    CompareFrames(gdb, "asynchronous", GetParam().params);

    // Frame 0's return address went to the device controller: step out runs
    // to it and halts where gdb's frame 1 is.
    uint8_t status = 0xFF;
    EXPECT_EQ(dev->ReturnAddr(&status), gdb.frames[1].pc);
    EXPECT_EQ(status, kValueValid);
    const size_t jobsBefore = rec.jobs.size();
    DEVICE_JOB out = Job(HT_STEP_OUT);
    ASSERT_EQ(dev->ScheduleJob(&out, 3), 0);
    uint64_t stepPc = 0;
    ASSERT_TRUE(PumpUntil([&] {
        for (size_t i = jobsBefore; i < rec.jobs.size(); ++i)
            if (rec.jobs[i].type == HT_STEP_OUT) return stepPc = rec.jobs[i].result0, true;
        return false;
    }, 20000));
    EXPECT_EQ(stepPc, gdb.frames[1].pc);
    EXPECT_EQ(dev->ReturnAddr(&status), 0u);
    EXPECT_EQ(status, kValueToRead) << "the return address of the state before the step";

    // While the target runs (no RTOS task selected), a new unwinding changes
    // neither stack, nor does the window asking for the next frame of the
    // ended one.
    ASSERT_EQ(RunJob(Job(HT_CLEAR_BP, gdb.frames[0].pc)), 0);
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    ASSERT_FALSE(dev->IsTargetHalted());
    stack->selectedFrame = 3;
    const auto committedBefore = FrameValues(stack), workingBefore = FrameValues(working);
    CCallStack::StartUnwind(stack);
    stack->UnwindNextFrame();
    EXPECT_EQ(FrameValues(stack), committedBefore);
    EXPECT_EQ(FrameValues(working), workingBefore);
    EXPECT_EQ(stack->selectedFrame, 3);
    EXPECT_EQ(working->frames.size(), 19u);
    EXPECT_EQ(completed, 3);

    // With an RTOS task selected, frame 0 is the task's (the RTOS window made
    // it): a new unwinding starts from it while the target runs, and frame 0
    // is not read from the core again.
    DDM_SetTaskRegisterSource([](uint32_t, uint64_t*, uint8_t* state) {
        *state = CACHE_INVALID;
        return true;
    });
    CCallStack::StartUnwind(stack);
    DDM_SetTaskRegisterSource(nullptr);
    EXPECT_EQ(FrameValues(stack), committedBefore);
    ASSERT_EQ(working->frames.size(), 1u);
    EXPECT_EQ(FrameValues(working)[0], committedBefore[0]);
    stack->selectedFrame = 0;
    EXPECT_EQ(RunJob(Job(HT_HALT)), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, CallStackOnSim,
                         ::testing::ValuesIn(kFrameBuilds), BuildName);

// A frame without a function is named by its PC, in digit groups as the
// hexadecimal block separator preference says (none for "None").
TEST_F(CallStackTest, FrameWithoutAFunctionIsNamedByItsPc) {
    Open(FRAMES_ARM_O0_ELF, 50);
    CCallFrame f = CCallFrame::Default();
    f.PC = 0x1234ABCE;
    f.pcState = FRAME_VALID;
    f.UpdateFunction();
    ASSERT_EQ(f.funcHandle, 0u);
    const struct {
        int selection;
        const char* name;
    } cases[] = {{0, "@ 1234ABCE"}, {2, "@ 1234 ABCE"}, {5, "@ 1234_ABCE"}, {4, "@ 1234:ABCE"}};
    for (const auto& c : cases) {
        UtilSetHexBlockSeparator(UtilBlockSeparatorForSelection(c.selection));
        EXPECT_EQ(f.GetFunctionName().toStdString(), c.name) << c.selection;
    }
    UtilSetHexBlockSeparator(UTIL_HALF_SPACE);
}

// ---- Exception frames ----------------------------------------------------------

// gdb on kelvo-sim running the exception program: halted in the function the
// SysTick handler calls (frames, registers, RAM), then, with that breakpoint
// gone, halted again in the interrupted loop once the handler has returned,
// where the interrupted code's frames and stack pointer are plain to see.
struct GdbTickView {
    std::vector<GdbFrame> halted, resumed;
    uint64_t resumedSp = 0;
    uint64_t psp = 0;  // where the handler found the process stack pointer (program on that stack)
    Snapshot target;
};

GdbTickView AskGdbAtTick(const TempDir& dir, const std::string& elf, const std::string& resumeAt) {
    GdbTickView view;
    const std::string source = "exception_m4.c:";
    std::vector<std::string> commands = {"break " + source + std::to_string(MarkedLine(EXCEPTION_SOURCE, "halt here")),
                                         "continue", "set backtrace past-main on"};
    auto frames = [&](const char* section) {
        for (int i = 0; i < 8; ++i)
            commands.insert(commands.end(),
                            {std::string("echo @@") + section + "\\n", "frame " + std::to_string(i), "info frame"});
    };
    frames("HALTED");
    commands.insert(commands.end(), {"echo @@PSP\\n", "p/x g_psp"});
    for (const std::string& c : SnapshotCommands(dir)) commands.push_back(c);
    commands.insert(commands.end(), {"delete", "break " + (resumeAt.empty() ? source + std::to_string(MarkedLine(
                                                                                           EXCEPTION_SOURCE, "resumed here"))
                                                                                   : resumeAt),
                                     "continue", "echo @@SP\\n", "p/x $sp"});
    frames("RESUMED");
    commands.push_back("echo @@END\\n");
    const kelvo::test::ToolResult gdb = RunGdbOnSim(dir, elf, commands);
    static const std::regex frameAt(R"(^Stack level (\d+), frame at 0x([0-9a-f]+):)");
    static const std::regex pcIn(R"(^\s*pc = 0x([0-9a-f]+)(?: in (\w+))?)");
    static const std::regex value(R"(^\$\d+ = 0x([0-9a-f]+))");
    std::string section;
    std::vector<GdbFrame>* list = nullptr;
    GdbFrame* cur = nullptr;
    for (const std::string& l : SplitLines(gdb.out)) {
        if (l.rfind("@@", 0) == 0) {
            section = l.substr(2);
            list = section == "HALTED" ? &view.halted : section == "RESUMED" ? &view.resumed : nullptr;
            continue;
        }
        std::smatch m;
        if (list && std::regex_search(l, m, frameAt)) {
            cur = nullptr;
            if (std::stoul(m[1].str()) != list->size()) continue;
            list->emplace_back();
            cur = &list->back();
            cur->cfa = std::stoull(m[2].str(), nullptr, 16);
        } else if (list && cur && cur->pc == 0 && std::regex_search(l, m, pcIn)) {
            cur->pc = std::stoull(m[1].str(), nullptr, 16);
            cur->function = m[2].matched ? m[2].str() : "<signal handler called>";
        } else if ((section == "SP" || section == "PSP") && std::regex_search(l, m, value)) {
            (section == "SP" ? view.resumedSp : view.psp) = std::stoull(m[1].str(), nullptr, 16);
        } else if (section == "REGS") {
            ReadRegisterLine(l, &view.target);
        }
    }
    // gdb cannot go past a frame it cannot unwind: what it shows there has no CFA.
    while (!view.halted.empty() && view.halted.back().cfa == 0) view.halted.pop_back();
    ReadRam(dir, gdb, &view.target);
    return view;
}

struct TickBuild {
    const char* name;
    const char* elf;
    const char* interrupted;  // the function the tick interrupted
    const char* resumeAt;     // where gdb halts once the handler has returned (empty: spin's loop)
    uint64_t excReturn;   // thread mode, main or process stack; with or without floating-point context
    bool gdbUnwindsIt;    // gdb on kelvo-sim unwinds the basic frame, not the extended one
};

class ExceptionFrames : public CallStackTest, public ::testing::WithParamInterface<TickBuild> {
protected:
    // What the debugger holds of the halted target's memory: the plug-in reads
    // the stacked frame through it.
    static void LoadRam(const Snapshot& target) {
        std::vector<uint8_t> states(target.ram.size(), kMemValid);
        ASSERT_NE(CORE_MemBufOps(), nullptr);
        ASSERT_GE(CORE_MemBufOps()->WriteBytes(nullptr, target.ramStart, target.ram.size(), target.ram.data(),
                                               states.data()),
                  0);
    }
};

// Halted in on_tick, called by the SysTick handler that interrupted spin: the
// frames are on_tick, the handler, the exception frame (the plug-in's), then
// the interrupted spin at the very instruction it was stopped at, and its
// callers as gdb shows them once the handler has returned. Where gdb unwinds
// the exception frame itself, every frame is also compared with its bt.
TEST_P(ExceptionFrames, UnwoundThroughTheStackedFrame) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    TempDir dir;
    const GdbTickView gdb = AskGdbAtTick(dir, GetParam().elf, GetParam().resumeAt);
    ASSERT_GE(gdb.halted.size(), 2u);
    ASSERT_EQ(gdb.halted[0].function, "on_tick");
    ASSERT_EQ(gdb.halted[1].function, "SysTick_Handler");
    ASSERT_GE(gdb.resumed.size(), 4u) << "the interrupted function, spin, work, main, Reset_Handler";
    ASSERT_EQ(gdb.resumed.front().function, GetParam().interrupted);
    ASSERT_EQ(gdb.resumed.back().function, "Reset_Handler");
    if (GetParam().gdbUnwindsIt) {
        ASSERT_EQ(gdb.halted.size(), 3 + gdb.resumed.size());
    }

    // The process stack pointer, as a probe reads it: what the handler found.
    static HostInterfaceApi probe = HostInterfaceApiProbe;
    static uint64_t psp;
    psp = gdb.psp;
    probe.HOLVEX_ReadSystemReg = [](const char* name, uint64_t* value) {
        if (std::strcmp(name, "PSP") != 0 || psp == 0) return -1;
        *value = psp;
        return 0;
    };
    const HostInterfaceApi* host = HOSTIF_GetCurrentApi();
    HOSTIF_SetCurrentApi(&probe);
    struct Restore {
        const HostInterfaceApi* api;
        ~Restore() { HOSTIF_SetCurrentApi(api); }
    } restore{host};

    Snapshot target = gdb.target;
    CALLFRAME_SetDataSource(&target);
    Open(GetParam().elf, 50);
    LoadRam(target);
    CALLFRAME_SetUnwindInfoSetting(UNWINDING_SRC_DWARF);
    CCallStack* stack = CCallStack::GetInstance();
    stack->UnwindAll();
    std::ostringstream ours;
    for (const CCallFrame& f : stack->frames)
        ours << std::hex << " 0x" << f.PC << " " << f.GetFunctionName().toStdString() << " cfa 0x" << f.CFA << ";";
    ASSERT_EQ(stack->frames.size(), 3 + gdb.resumed.size()) << stack->GetStopReasonText().toStdString() << ours.str();

    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stack->frames[i].GetFunctionName().toStdString(), gdb.halted[i].function) << i;
        EXPECT_EQ(stack->frames[i].CFA, gdb.halted[i].cfa) << i;
    }
    const CCallFrame& e = stack->frames[2];
    EXPECT_EQ(stack->frames[1].RA, GetParam().excReturn);
    EXPECT_EQ(e.pluginUnwound, 1u);
    EXPECT_EQ(e.PC, GetParam().excReturn) << "the EXC_RETURN value itself";
    EXPECT_EQ(e.GetFunctionName().toStdString(), "<exception frame>");
    EXPECT_EQ(e.GetFunctionAddr(), GetParam().excReturn);
    EXPECT_EQ(e.CFA, gdb.resumedSp) << "the interrupted code's stack pointer";
    EXPECT_EQ(e.SP, gdb.psp ? gdb.psp : stack->frames[1].CFA) << "the stack the core stacked the frame on";
    EXPECT_TRUE(e.stackUsageBreak);
    EXPECT_TRUE(e.advanceReturnAddr);

    // The interrupted code: spin at the stacked PC, then its callers.
    for (size_t k = 0; k < gdb.resumed.size(); ++k) {
        const CCallFrame& f = stack->frames[3 + k];
        const GdbFrame& g = gdb.resumed[k];
        EXPECT_EQ(f.GetFunctionName().toStdString(), g.function) << k;
        EXPECT_EQ(f.CFA, g.cfa) << g.function;
        EXPECT_EQ(f.pluginUnwound, 0u) << g.function;
        if (k > 0) {
            EXPECT_EQ(f.PC + CORE_GetInstSize(f.PC), g.pc) << g.function;
        }
    }
    if (GetParam().gdbUnwindsIt) {
        EXPECT_EQ(e.PC, gdb.halted[2].pc);
        EXPECT_EQ(e.CFA, gdb.halted[2].cfa);
        EXPECT_EQ(stack->frames[3].PC, gdb.halted[3].pc) << "the interrupted instruction, not a call before it";
        for (size_t i = 3; i < gdb.halted.size(); ++i) {
            EXPECT_EQ(stack->frames[i].GetFunctionName().toStdString(), gdb.halted[i].function) << i;
            EXPECT_EQ(stack->frames[i].CFA, gdb.halted[i].cfa) << i;
        }
    }
    // The stack usage of the handler's frames is counted apart from the
    // interrupted code's: the sum restarts below the handler.
    uint32_t below = 0;
    for (size_t i = 2; i < stack->frames.size(); ++i) below += stack->frames[i].frameSize;
    EXPECT_EQ(stack->GetStackUsage(2), below);
    EXPECT_EQ(stack->GetStackUsage(0), stack->frames[0].frameSize);
    ELFW_Close();
    CORE_DeinitPlugin();

    // A plug-in without the operation: the handler's caller is out of the
    // program, and the stack ends there as it always did.
    CORE_INIT_RECORD r{};
    r.coreId = 0x0E0000FF;
    std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s/libcoresupport_arm_nounwind.so", KELVO_TEST_PLUGIN_DIR);
    NativePlugin_AddTrustedFolder(KELVO_TEST_PLUGIN_DIR);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(GetParam().elf)), 0);
    LoadRam(target);
    stack->UnwindAll();
    ASSERT_EQ(stack->frames.size(), 2u) << stack->GetStopReasonText().toStdString();
    EXPECT_EQ(stack->frames[1].GetFunctionName().toStdString(), "SysTick_Handler");
    EXPECT_EQ(stack->frames[1].pluginUnwound, 0u);
    EXPECT_EQ(stack->GetStopReasonText().toStdString(), "Top of stack - return address out of range: " +
                                                           UtilFormatHex(GetParam().excReturn, 0, true, false, false).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Tick, ExceptionFrames,
                         ::testing::Values(TickBuild{"BasicFrame", EXCEPTION_SOFT_ELF, "spin", "", 0xFFFFFFF9u, true},
                                           // gdb finds no "psp" register on kelvo-sim and unwinds
                                           // the process stack as the main one: its bt after the
                                           // return is the reference.
                                           TickBuild{"ProcessStack", EXCEPTION_PSP_ELF, "spin", "", 0xFFFFFFFDu, false},
                                           TickBuild{"BasicFramePadded", EXCEPTION_ODD_ELF, "wait_odd",
                                                     "*wait_odd_loop", 0xFFFFFFF9u, true},
                                           TickBuild{"FloatingPointFrame", EXCEPTION_FPU_ELF, "spin", "", 0xFFFFFFE9u,
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
