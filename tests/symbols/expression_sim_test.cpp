// Expressions on a program halted in a function on kelvo-sim and on QEMU's
// netduinoplus2: the debugger reads locals (frame 0), parameters, globals,
// members and pointer targets through the device controller, the GDB client
// and the data manager; gdb-multiarch, on a second server of the same kind
// halted at the same line, prints the same expressions.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <climits>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>
#include <tuple>

#include "core_layer.h"
#include "device_data_manager.h"
#include "elfw_addr_ranges.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "expression.h"
#include "gdb_server_session.h"
#include "symbol.h"
#include "symbol_frame.h"

namespace kelvo::test {
namespace {

constexpr const char* kChip = "K66P144M180SF5RMV2";

// Every expression is compared by value with gdb's "print" of it.
const char* const kExpressions[] = {
    "count",
    "delta",
    "total",
    "small",
    "total * 2 - delta",
    "local_pt.x",
    "local_pt.y",
    "values[1]",
    "values[2] + values[3]",
    "r->id",
    "r->pt.y",
    "r->next->pt.x",
    "other->id",
    "other->flags",
    "other->level",
    "r->flags + r->level",
    "(*r).pt.x",
    "g_recs[1].next->level",
    "g_sink",
    "sizeof(local_pt)",
    "sizeof(values)",
    "&local_pt",
    "&values[2]",
    "r",
    "other + 1",
    "in_reg",
    "in_reg - count",
    "small - count",
    "other->pt.x * 2",
    "r->pt.x + delta",
};

// Locals whose one-line summaries (values read through the GDB client) are
// compared with gdb's print ("{10, 20}" where the debugger writes "[10, 20]").
const char* const kSummaries[] = {"local_pt", "values", "*other"};

// The source lines the program halts at, in the order it reaches them.
const char* const kHaltMarkers[] = {"halt here", "halt again"};

int MarkerLine(const char* marker) {
    std::ifstream in(HALT_M4_SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(marker) != std::string::npos) return n;
    return 0;
}

// The GDB servers the program is halted on; both take the same file (code at
// 0, which the netduinoplus2 maps onto its flash, data at 0x20000000). The
// program is built at -O0 and at -O2.
enum class ServerKind { KelvoSim, Qemu };
using Case = std::tuple<ServerKind, bool /* -O2 */>;

std::unique_ptr<BackgroundProcess> StartServer(ServerKind kind, const std::string& elf, const TempDir& dir,
                                               const std::string& sub, uint16_t port) {
    if (kind == ServerKind::Qemu) return StartQemuNetduinoplus2(elf, dir / sub, port);
    std::filesystem::create_directories(dir / sub);
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{KELVO_SIM_PATH, "--chip", kChip, "--port", std::to_string(port), "--TelnetPort",
                                 std::to_string(FreeTcpPort()), elf},
        dir / sub);
}

// What gdb shows at one halt: the pc and the values as it prints them.
struct GdbHalt {
    uint64_t pc = ~0ull;
    std::vector<uint64_t> registers;  ///< r0 to r12, sp, lr, pc
    std::vector<std::string> values;
};

constexpr const char* kGdbRegisters =
    "printf \"kelvo regs=%#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x\\n\", "
    "$r0, $r1, $r2, $r3, $r4, $r5, $r6, $r7, $r8, $r9, $r10, $r11, $r12, $sp, $lr, $pc";

// gdb-multiarch on its own server: halted at each line in turn, the pc and
// every expression printed.
std::vector<GdbHalt> GdbAnswers(ServerKind kind, const std::string& elf, const TempDir& dir) {
    const uint16_t port = FreeTcpPort();
    auto server = StartServer(kind, elf, dir, "twin", port);
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "file " + elf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const char* marker : kHaltMarkers) {
        argv.insert(argv.end(), {"-ex", "break halt_m4.c:" + std::to_string(MarkerLine(marker)), "-ex", "continue",
                                 "-ex", "printf \"kelvo pc=%#x\\n\", $pc", "-ex", kGdbRegisters});
        for (const char* e : kExpressions) argv.insert(argv.end(), {"-ex", "echo @@\\n", "-ex", std::string("print ") + e});
        for (const char* e : kSummaries) argv.insert(argv.end(), {"-ex", "echo @@\\n", "-ex", std::string("print ") + e});
    }
    ToolResult gdb;
    // The server may still be starting.
    for (int attempt = 0; attempt < 50; ++attempt) {
        gdb = RunTool(argv);
        if (gdb.out.find("kelvo pc=") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<GdbHalt> halts;
    bool started = false;
    for (const std::string& l : SplitLines(gdb.out)) {
        if (l.rfind("kelvo pc=", 0) == 0) {
            halts.emplace_back();
            halts.back().pc = std::stoull(l.substr(9), nullptr, 16);
            started = false;
        } else if (l.rfind("kelvo regs=", 0) == 0 && !halts.empty()) {
            std::istringstream in(l.substr(11));
            for (std::string v; in >> v;) halts.back().registers.push_back(std::stoull(v, nullptr, 16));
        } else if (l == "@@" && !halts.empty()) {
            halts.back().values.emplace_back();
            started = true;
        } else if (started && !l.empty() && l[0] == '$' && halts.back().values.back().empty()) {
            halts.back().values.back() = l.substr(l.find(" = ") + 3);
        }
    }
    EXPECT_EQ(halts.size(), std::size(kHaltMarkers)) << gdb.out << gdb.err;
    for (const GdbHalt& h : halts)
        EXPECT_EQ(h.values.size(), std::size(kExpressions) + std::size(kSummaries)) << gdb.out << gdb.err;
    return halts;
}

// The number gdb shows: characters and pointers by their value.
std::string GdbNumber(std::string v) {
    v = v.substr(0, v.find(" '"));
    if (!v.empty() && v[0] == '(') v = std::to_string(std::stoull(v.substr(v.find(") ") + 2), nullptr, 16));
    return v;
}

std::string OurNumber(const CSymbol& v) {
    bool ok = false;
    const int64_t raw = v.ReadRawValue(&ok);
    if (!ok) return "<no value>";
    return v.type.isSigned ? std::to_string(raw) : std::to_string(uint64_t(raw));
}

uint64_t g_framePc = ~0ull;
uint64_t FramePc() { return g_framePc; }

class ExpressionOnSim : public testing::TestWithParam<Case>, protected GdbServerSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(Elf());
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        if (Kind() == ServerKind::Qemu) KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        const uint16_t port = FreeTcpPort();
        CDeviceDataManager::GetInstance();  // listens to the controller's events from the connection on
        Connect(StartServer(Kind(), Elf(), dir_, "server", port), port);
    }
    ServerKind Kind() const { return std::get<0>(GetParam()); }
    std::string Elf() const { return std::get<1>(GetParam()) ? HALT_M4_O2_ELF : HALT_M4_O0_ELF; }
    void TearDown() override {
        SYM_SetMemoryReader(nullptr);
        SYM_SetLocationReader(nullptr);
        SYM_SetRegisterReader(nullptr);
        ELFW_SetFramePcSource(nullptr);
        ELFW_Close();
        Disconnect();
    }
    TempDir dir_;
};

TEST_P(ExpressionOnSim, LocalsMembersAndPointersMatchGdb) {
    for (const char* marker : kHaltMarkers) ASSERT_GT(MarkerLine(marker), 0) << marker;
    const std::vector<GdbHalt> halts = GdbAnswers(Kind(), Elf(), dir_);
    ASSERT_EQ(halts.size(), std::size(kHaltMarkers));
    ELFW_RegisterServices();
    ASSERT_EQ(ELFW_Open(QString::fromStdString(Elf())), 0);
    ELFW_SetFramePcSource(&FramePc);

    for (size_t h = 0; h < halts.size(); ++h) {
        const GdbHalt& halt = halts[h];
        const std::vector<std::string>& gdb = halt.values;
        SCOPED_TRACE(std::string(kHaltMarkers[h]) + " at pc " + std::to_string(halt.pc));
        ASSERT_NE(halt.pc, ~0ull);
        ASSERT_EQ(gdb.size(), std::size(kExpressions) + std::size(kSummaries));

        const size_t before = rec.halts.size();
        ASSERT_EQ(RunJob(Job(HT_SET_BP, halt.pc, BP_STATE_SET, BP_TYPE_ANY)), 0);
        ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(PumpUntil([&] { return rec.halts.size() > before; }, 20000));
        ASSERT_EQ(rec.halts.back().first, halt.pc);

        SYM_UseDeviceDataManager();
        const CSymbolFrame frame = SYM_GetFrame0();
        ASSERT_EQ(frame.pc, halt.pc);
        ASSERT_NE(frame.cfa, ~0ull);
        g_framePc = halt.pc;
        ELFW_SetLocalsScope(halt.pc);

        // The core registers as gdb reads them. They are kept in the
        // core-support layer's register cache: a value planted in its slot is
        // what the data manager answers, and the layer's cache reset makes the
        // data manager read the target again.
        ASSERT_EQ(halt.registers.size(), 16u);
        std::vector<uint32_t> indices(16);
        std::iota(indices.begin(), indices.end(), 0u);
        std::vector<uint64_t> values(16);
        std::vector<uint8_t> states(16);
        CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
        ASSERT_EQ(dm->ReadRegs(16, indices.data(), values.data(), states.data()), 0);
        EXPECT_EQ(values, halt.registers);
        for (uint32_t r = 0; r < 16; ++r) {
            uint64_t slot = 0;
            uint8_t state = CACHE_INVALID;
            ASSERT_TRUE(CORE_ReadRegisterSlot(r, &slot, &state)) << "r" << r;
            EXPECT_EQ(state, CACHE_VALID) << "r" << r;
            EXPECT_EQ(slot, halt.registers[r]) << "r" << r;
        }
        ASSERT_TRUE(CORE_WriteRegisterSlot(4, 0x5EED5EEDu, CACHE_VALID));
        uint64_t r4 = 0;
        ASSERT_EQ(dm->ReadReg(4, &r4), 0);
        EXPECT_EQ(r4, 0x5EED5EEDu);
        CORE_ResetCaches();
        ASSERT_EQ(dm->ReadReg(4, &r4), 0);
        EXPECT_EQ(r4, halt.registers[4]) << "read again from the target after the layer's cache reset";

        // At -O2 gdb has no value for some expressions ("<optimized out>", or
        // no address to take): the debugger must not show one either. Every
        // value gdb has, the debugger has too, and the same.
        for (size_t i = 0; i < std::size(kExpressions); ++i) {
            CExpression e(QString::fromUtf8(kExpressions[i]));
            const int32_t n = e.Evaluate(CSrcLoc{});
            if (gdb[i].empty() || gdb[i].find("<optimized out>") != std::string::npos) {
                if (n > 0) EXPECT_EQ(OurNumber(e.GetResult()), "<no value>") << kExpressions[i] << " (gdb: none)";
                continue;
            }
            EXPECT_GT(n, 0) << kExpressions[i] << ": " << e.GetErrorText().toStdString();
            if (n > 0) EXPECT_EQ(OurNumber(e.GetResult()), GdbNumber(gdb[i])) << kExpressions[i];
        }

        for (size_t i = 0; i < std::size(kSummaries); ++i) {
            CExpression e(QString::fromUtf8(kSummaries[i]));
            ASSERT_GE(e.Evaluate(CSrcLoc{}), 0) << kSummaries[i] << ": " << e.GetErrorText().toStdString();
            CSymbol v = e.GetResult();
            std::string ours = v.GetValueSummary(0, INT_MAX).toStdString();
            std::replace(ours.begin(), ours.end(), '[', '{');
            std::replace(ours.begin(), ours.end(), ']', '}');
            for (char& c : ours) c = char(std::tolower(uint8_t(c)));
            std::string want = gdb[std::size(kExpressions) + i];
            if (want.find("<optimized out>") != std::string::npos) continue;  // a member gdb cannot read either
            // gdb names the object a pointer points to and writes "0x"; the
            // summary gives the address in hexadecimal alone.
            for (size_t at; (at = want.find(" <")) != std::string::npos;) want.erase(at, want.find('>', at) - at + 1);
            for (size_t at; (at = want.find("0x")) != std::string::npos;) want.erase(at, 2);
            // A structure inside a structure is not expanded.
            want = std::regex_replace(want, std::regex("= \\{[^{}]*=[^{}]*\\}"), "= {struct}");
            EXPECT_EQ(ours, want) << kSummaries[i];
        }
    }

    // Disconnected, the target's values are gone: none is shown as a number.
    ASSERT_EQ(RunJob(Job(HT_DISCONNECT)), 0);
    CExpression gone(QStringLiteral("local_pt.x + g_sink"));
    EXPECT_LT(gone.Evaluate(CSrcLoc{}), 0);
    EXPECT_TRUE(gone.GetErrorText().contains(QStringLiteral("not available"))) << gone.GetErrorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ExpressionOnSim,
                         testing::Combine(testing::Values(ServerKind::KelvoSim, ServerKind::Qemu), testing::Bool()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param) == ServerKind::Qemu ? "QemuNetduinoplus2"
                                                                                         : "KelvoSim") +
                                    (std::get<1>(info.param) ? "O2" : "O0");
                         });

}  // namespace
}  // namespace kelvo::test
