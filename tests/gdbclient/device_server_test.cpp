// The device controller driving a GDB server through the GDB client, with
// demofirm on a Cortex-M4 (flash at 0x08000000, RAM at 0x20000000). Each
// case runs against QEMU's gdbstub (netduinoplus2) and against kelvo-sim.
// Expected values come from binutils (vector table, image bytes, symbol
// addresses) and from gdb-multiarch driving a twin QEMU through the same steps.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "gdb_server_session.h"
#include "sys_ip.h"

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;

std::map<std::string, uint32_t> Symbols() {
    std::map<std::string, uint32_t> syms;
    const ToolResult nm = RunTool({KELVO_PEER_ARM_NM, kElf});
    for (const std::string& line : SplitLines(nm.out)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name) syms[name] = uint32_t(std::stoul(addr, nullptr, 16));
    }
    return syms;
}

std::string ImageBytes(const TempDir& dir) {
    const auto bin = dir / "image.bin";
    RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", kElf, bin.string()});
    return ReadFile(bin);
}

uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

std::unique_ptr<BackgroundProcess> StartQemu(const TempDir& dir, uint16_t port, const std::string& sub) {
    return StartQemuNetduinoplus2(kElf, dir / sub, port);
}

// kelvo-sim with the memory of demofirm's part as large as the netduinoplus2's
// (1 MiB flash, 128 KiB RAM), so that both servers take the same accesses.
std::unique_ptr<BackgroundProcess> StartKelvoSim(const TempDir& dir, uint16_t port) {
    std::filesystem::create_directories(dir / "sim");
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                 std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                                 "--mem", "RW,20000000,20000", kElf},
        dir / "sim");
}

/// The GDB servers the controller is checked against, and what they offer.
struct ServerKind {
    const char* name;
    bool kelvoSim;
    bool watchpoints;  ///< takes "Z2".."Z4" (kelvo-sim has no data watchpoints)
    bool reset;        ///< resets through a monitor command ("reset"; QEMU's gdbstub "system_reset") or "R"
    bool systemRegs;   ///< describes primask and basepri (QEMU 7 does not)
};

constexpr ServerKind kServers[] = {
    {"qemu", false, true, true, false},
    {"kelvosim", true, false, true, true},
};

// gdb-multiarch on its own QEMU: the same steps, its answers as "kelvo name=value" lines.
std::map<std::string, uint32_t> GdbTwin(const TempDir& dir, const std::vector<std::string>& commands) {
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemu(dir, port, "twin");
    std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                     "file " + kElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
        argv.push_back("-ex");
        argv.push_back(c);
    }
    const ToolResult gdb = RunTool(argv);
    std::map<std::string, uint32_t> values;
    for (const std::string& line : SplitLines(gdb.out))
        if (line.rfind("kelvo ", 0) == 0) {
            const size_t eq = line.find('=');
            values[line.substr(6, eq - 6)] = uint32_t(std::stoul(line.substr(eq + 1), nullptr, 0));
        }
    EXPECT_FALSE(values.empty()) << gdb.out << gdb.err;
    return values;
}

class DeviceOnServer : public testing::TestWithParam<ServerKind>, protected GdbServerSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);  // the twin of the gdb-multiarch comparisons
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
        CDevice::s_debugLogging = true;
        port_ = FreeTcpPort();
        Connect(GetParam().kelvoSim ? StartKelvoSim(dir_, port_) : StartQemu(dir_, port_, "qemu"), port_);
    }
    void TearDown() override { Disconnect(); }
    struct RegRead {
        int failed = -3;
        std::vector<uint64_t> values;
        std::vector<uint8_t> status;
    };
    RegRead ReadRegs(const std::vector<uint32_t>& indices) {
        DEVICE_JOB j = Job(HT_READ_REGS, indices.size());
        const uint32_t n = uint32_t(indices.size());
        EXPECT_EQ(dev->AllocJobParam(&j, 0, n * 4), 0);
        EXPECT_EQ(dev->AllocJobParam(&j, 1, n * 8), 0);
        EXPECT_EQ(dev->AllocJobParam(&j, 2, n), 0);
        std::memcpy(j.pDyn0, indices.data(), n * 4);
        struct Grab : CDeviceEventListener {
            RegRead read;
            void OnDeviceReadRegsDone(U32 c, U32*, U64* v, U8* st) override {
                read.values.assign(v, v + c);
                read.status.assign(st, st + c);
            }
        } grab;
        grab.read.failed = RunJob(j);
        return grab.read;
    }
    std::vector<uint64_t> Regs(const std::vector<uint32_t>& indices) {
        const RegRead r = ReadRegs(indices);
        EXPECT_EQ(r.failed, 0);
        return r.values;
    }
    void SetWatchpoint(uint32_t address) {
        DEVICE_JOB w = Job(HT_SET_WPS, 1);
        ASSERT_EQ(dev->AllocJobParam(&w, 0, sizeof(WP)), 0);
        WP* wp = static_cast<WP*>(w.pDyn0);
        wp->Addr = address;
        wp->DataMask = 0xFFFFFFFFu;
        wp->AccessType = 2;  // reads and writes alike: gdb's "awatch" reports each access
        wp->AccessSize = 4;
        wp->State = 1;
        ASSERT_EQ(RunJob(w), 0);  // the list takes it (a server that refuses it makes it disabled)
    }
    uint64_t WaitHalt(int reason = -1) {
        EXPECT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 20000));
        if (rec.halts.empty()) return ~0ull;
        if (reason >= 0) EXPECT_EQ(rec.halts.back().second, reason);
        const uint64_t pc = rec.halts.back().first;
        rec.halts.clear();
        return pc;
    }
    TempDir dir_;
    uint16_t port_ = 0;
};

TEST_P(DeviceOnServer, RegistersAndMemoryMatchTheImage) {
    const std::string image = ImageBytes(dir_);
    ASSERT_GE(image.size(), 256u);
    const auto regs = Regs({13, 15});
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0], Le32(image, 0));            // initial SP from the vector table
    EXPECT_EQ(regs[1], Le32(image, 4) & ~1u);      // reset handler, Thumb bit cleared
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    std::vector<uint8_t> data(256), status(256, 9);
    EXPECT_EQ(dev->ReadMem(0x08000000, 256, 0, 0, 0, nullptr, data.data(), status.data()), 256);
    EXPECT_EQ(std::memcmp(data.data(), image.data(), 256), 0);
    for (uint8_t s : status) ASSERT_EQ(s, 0);
    // Every byte value survives a write: '#', '$', '}' and '*' travel escaped
    // (QEMU reads an unescaped '*' as a run-length mark).
    std::vector<uint8_t> all(4096), back(4096), st(4096);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i * 131 + 7);
    EXPECT_EQ(dev->WriteMem(0x20004000, 4096, 0, 0, 0, nullptr, all.data()), 4096);
    EXPECT_EQ(dev->ReadMem(0x20004000, 1024, 0, 0, 0, nullptr, back.data(), st.data()), 1024);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1024, all.begin()));
    // Write and read back RAM, through both unit and array forms.
    uint8_t out[6] = {1, 2, 3, 4, 5, 6}, in[6] = {};
    EXPECT_EQ(dev->WriteMem(0x20008000, 4, 0, 0, 0, nullptr, out), 4);
    EXPECT_EQ(dev->WriteMem(0x20008004, 2, 0, 0, 0, nullptr, out + 4), 2);
    EXPECT_EQ(dev->ReadMem(0x20008000, 6, 0, 0, 0, nullptr, in, status.data()), 6);
    EXPECT_EQ(std::memcmp(in, out, 6), 0);
}

TEST_P(DeviceOnServer, BreakpointAtMainStepAndWatchpointAgreeWithGdb) {
    const auto syms = Symbols();
    ASSERT_TRUE(syms.count("main") && syms.count("NumPrimes"));
    const uint32_t mainAddr = syms.at("main");
    ASSERT_EQ(RunJob(Job(HT_SET_BP, mainAddr, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    EXPECT_EQ(WaitHalt(HALT_USER_BP), mainAddr);
    ASSERT_EQ(RunJob(Job(HT_CLEAR_BP, mainAddr)), 0);
    ASSERT_EQ(RunJob(Job(HT_STEP_INST)), 0);
    const uint64_t afterStep = dev->ValidPC();
    EXPECT_NE(afterStep, mainAddr);
    char breakMain[32];
    std::snprintf(breakMain, sizeof breakMain, "break *0x%x", mainAddr);
    std::vector<std::string> twinSteps = {breakMain, "continue", "delete", "stepi", "printf \"kelvo step=%#x\\n\", $pc"};
    if (!GetParam().watchpoints) {
        EXPECT_EQ(afterStep, GdbTwin(dir_, twinSteps).at("step"));
        // The server refuses the watchpoint as it is set: the controller's entry
        // turns disabled with the error, and nothing refused is left to insert
        // when the target runs on to the breakpoint.
        const uint32_t calc = syms.at("_CalcPrimes");
        ASSERT_EQ(RunJob(Job(HT_SET_BP, calc, BP_STATE_SET, BP_TYPE_ANY)), 0);
        SetWatchpoint(syms.at("NumPrimes"));
        bool refused = false;
        for (const WP& w : dev->CopyWPList())
            refused |= w.Addr == syms.at("NumPrimes") && w.State == BP_STATE_DISABLED && w.Result != 0;
        EXPECT_TRUE(refused);
        ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        EXPECT_EQ(WaitHalt(HALT_USER_BP), calc);
        ASSERT_EQ(RunJob(Job(HT_CLEAR_BP, calc)), 0);
        ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        PumpFor(300);  // _CalcPrimes runs again and again: no stop there any more
        EXPECT_TRUE(rec.halts.empty());
        DEVICE_JOB halt = Job(HT_HALT);
        ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
        WaitHalt(HALT_OTHER);
        return;
    }
    // A watchpoint on the global the program counts in.
    SetWatchpoint(syms.at("NumPrimes"));
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    // QEMU stops before the access; gdb steps over the accessing instruction
    // before it reports, and so does the client before the halt is seen.
    const uint64_t atWatch = WaitHalt();
    EXPECT_NE(atWatch, ~0ull);
    twinSteps.insert(twinSteps.end(), {"awatch NumPrimes", "continue", "printf \"kelvo watch=%#x\\n\", $pc"});
    const auto twin = GdbTwin(dir_, twinSteps);
    EXPECT_EQ(afterStep, twin.at("step"));
    EXPECT_EQ(atWatch, twin.at("watch"));
}

TEST_P(DeviceOnServer, InterruptStopsARunningTarget) {
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    PumpFor(150);
    ASSERT_TRUE(rec.halts.empty()) << "the target stopped on its own";
    ASSERT_TRUE(dev->running.load());
    DEVICE_JOB halt = Job(HT_HALT);
    ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
    // The halt job reports nothing itself; its outcome is the halt event.
    const uint64_t pc = WaitHalt(HALT_OTHER);
    EXPECT_NE(pc, ~0ull);
    EXPECT_TRUE(dev->halted.load());
    EXPECT_EQ(Regs({15}).at(0), pc);
}

// The server ends under the session: the controller reports the lost
// connection once, whether the target ran (stop-reply polls) or was halted
// (the worker's periodic status query).
void ExpectLostConnectionReported(GdbServerSession& s) {
    PumpFor(100);
    ASSERT_EQ(s.rec.connectionLost, 0);
    s.Server().stop();
    EXPECT_TRUE(PumpUntil([&] { return s.rec.connectionLost > 0; }, 30000));
    PumpFor(200);
    EXPECT_EQ(s.rec.connectionLost, 1);
    EXPECT_TRUE(GdbState().connectionLost);
}

TEST_P(DeviceOnServer, ServerEndingWhileRunningIsALostConnection) {
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(PumpUntil([&] { return dev->running.load(); }));
    ExpectLostConnectionReported(*this);
}

TEST_P(DeviceOnServer, ServerEndingWhileHaltedIsALostConnection) {
    ASSERT_TRUE(dev->halted.load());
    ExpectLostConnectionReported(*this);
}

TEST_P(DeviceOnServer, ResetReturnsToTheResetVector) {
    const std::string image = ImageBytes(dir_);
    const uint32_t mainAddr = Symbols().at("main");
    ASSERT_EQ(RunJob(Job(HT_SET_BP, mainAddr, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    ASSERT_EQ(WaitHalt(HALT_USER_BP), mainAddr);
    const int reset = RunJob(Job(HT_RESET, RM_RESET_HALT));
    if (!GetParam().reset) {
        // Neither the monitor command nor "R" resets this server: a failure, not a done reset.
        EXPECT_EQ(reset, 1);
        EXPECT_EQ(Regs({15}).at(0), mainAddr);
        return;
    }
    ASSERT_EQ(reset, 0);
    const auto regs = Regs({13, 15});
    EXPECT_EQ(regs.at(0), Le32(image, 0));
    EXPECT_EQ(regs.at(1), Le32(image, 4) & ~1u);
    // The breakpoint outlives the reset: the program stops in main again.
    ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
    EXPECT_EQ(WaitHalt(HALT_USER_BP), mainAddr);
}

// M-profile status and mask registers, wherever the server's description puts them.
TEST_P(DeviceOnServer, StatusAndMaskRegisters) {
    const auto xpsr = Regs({16}).at(0);
    EXPECT_EQ(xpsr & 0x01000000u, 0x01000000u);  // Thumb state out of reset
    EXPECT_EQ(xpsr & 0x1FFu, 0u);                // thread mode
    const RegRead masks = ReadRegs({19, 20});    // primask, basepri
    if (!GetParam().systemRegs) {
        // Not in the description: marked unread, never made up.
        EXPECT_EQ(masks.status, (std::vector<uint8_t>{1, 1}));
        return;
    }
    EXPECT_EQ(masks.status, (std::vector<uint8_t>{0, 0}));
    ASSERT_EQ(masks.failed, 0);
    EXPECT_EQ(masks.values, (std::vector<uint64_t>{0, 0}));
    // Written values come back.
    DEVICE_JOB w = Job(HT_WRITE_REGS, 2);
    ASSERT_EQ(dev->AllocJobParam(&w, 0, 8), 0);
    ASSERT_EQ(dev->AllocJobParam(&w, 1, 16), 0);
    const uint32_t idx[2] = {19, 20};
    const uint64_t val[2] = {1, 0x40};
    std::memcpy(w.pDyn0, idx, sizeof idx);
    std::memcpy(w.pDyn1, val, sizeof val);
    ASSERT_EQ(RunJob(w), 0);
    EXPECT_EQ(Regs({19, 20}), (std::vector<uint64_t>{1, 0x40}));
}

// A download bracket around a 64 KiB block in flash the image leaves free; its
// bytes hold every value, the protocol's special characters included.
TEST_P(DeviceOnServer, DownloadLandsInFlash) {
    constexpr uint32_t kAt = 0x08080000, kSize = 64 * 1024;
    std::vector<uint8_t> block(kSize);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 131 + 7 + (i >> 8));
    ASSERT_EQ(RunJob(Job(HT_BEGIN_DOWNLOAD)), 0);
    DEVICE_JOB w = Job(HT_WRITE_MEM, kAt, kSize);
    ASSERT_EQ(dev->AllocJobParam(&w, 0, kSize), 0);
    std::memcpy(w.pDyn0, block.data(), kSize);
    ASSERT_EQ(RunJob(w), 0);
    ASSERT_EQ(RunJob(Job(HT_END_DOWNLOAD)), 0);
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    std::vector<uint8_t> back(kSize), status(kSize);
    ASSERT_EQ(dev->ReadMem(kAt, kSize, 1024, 0, 0, nullptr, back.data(), status.data()), int(kSize));
    EXPECT_TRUE(back == block);
}

// The maker's own queries: kelvo-sim names itself and records the
// instructions it runs; QEMU answers neither and is taken as a plain server.
TEST_P(DeviceOnServer, OwnServerQueriesAndInstructionTrace) {
    EXPECT_EQ(IsHolvexGdbServer(), GetParam().kelvoSim);
    EXPECT_EQ(GdbCap("Strace"), GetParam().kelvoSim ? 1 : 0);
    if (!GetParam().kelvoSim) {
        EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), -1);
        return;
    }
    // The first instructions of the reset handler (the vector table's entry), as objdump lists them.
    const uint32_t entry = Le32(ImageBytes(dir_), 4) & ~1u;
    std::vector<uint64_t> expected;
    const ToolResult od = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", kElf});
    for (const std::string& line : SplitLines(od.out)) {
        unsigned addr = 0;
        char colon = 0;
        if (line.rfind(" ", 0) == 0 && std::sscanf(line.c_str(), " %x%c", &addr, &colon) == 2 && colon == ':' &&
            addr >= entry && expected.size() < 4)
            expected.push_back(addr);
    }
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(Regs({15}).at(0), expected[0]);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(RunJob(Job(HT_STEP_INST)), 0);
    uint64_t items[16] = {};
    const int n = HOSTIF_CALL(HOLVEX_STRACE_Read, items, 16);
    ASSERT_EQ(n, 4);
    // Newest first.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(items[i], expected[3 - i]) << i;

    // The raw statistics frame: per halfword from the entry, the total count
    // (16 entries and their sum) then the skipped count (16 and their sum);
    // each of the four instructions objdump lists ran once, nothing was skipped.
    EXPECT_EQ(GdbCap("StraceInstStats"), 1);
    const uint64_t start = entry;
    std::vector<uint64_t> stats(34, 0xEEEEEEEEEEEEEEEEull);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, stats.data(), &start, 34u, 8u, 9u), 34);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const bool ran = std::find(expected.begin(), expected.end(), entry + 2 * i) != expected.end();
        EXPECT_EQ(stats[i], ran ? 1u : 0u) << "halfword " << i;
        EXPECT_EQ(stats[17 + i], 0u) << "halfword " << i;
        sum += stats[i];
    }
    EXPECT_EQ(stats[16], sum);
    EXPECT_EQ(sum, 4u);
    // Only count x size bytes are written, even for a request of fewer items
    // than a statistics block holds.
    std::vector<uint64_t> few(8, 0xEEEEEEEEEEEEEEEEull);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, few.data(), &start, 4u, 8u, 9u), 4);
    EXPECT_EQ(few[0], 1u);
    for (size_t i = 4; i < few.size(); ++i) EXPECT_EQ(few[i], 0xEEEEEEEEEEEEEEEEull) << i;
    // Another kind is refused without an exchange; a request beyond what the
    // server answers gets its short failure block, and the session goes on.
    EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, stats.data(), &start, 34u, 8u, 8u), -1);
    std::vector<uint64_t> huge(2u << 20);
    EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, huge.data(), &start, uint32_t(huge.size()), 8u, 9u), -1);
    const RegRead after = ReadRegs({15});
    ASSERT_EQ(after.failed, 0);
    EXPECT_GT(after.values.at(0), expected[3]);
    EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
}

// A run that ends while the trace statistics are asked for: kelvo-sim answers
// the request as the target runs, and the stop reply (longer than the block
// asked for) can come first. The worker is held off meanwhile, so the reply
// is on the socket when the request goes out. The block is still the
// statistics, and the stop reply is the halt at the breakpoint.
TEST_P(DeviceOnServer, StopReplyAheadOfTheTraceStatisticsIsTheHalt) {
    if (!GetParam().kelvoSim) {
        EXPECT_EQ(GdbCap("StraceInstStats"), 0);  // kelvo-sim's own request: QEMU is not asked
        return;
    }
    const auto syms = Symbols();
    ASSERT_TRUE(syms.count("main"));
    const uint32_t mainAddr = syms.at("main");
    ASSERT_EQ(RunJob(Job(HT_SET_BP, mainAddr, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Start), 0);
    {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        ASSERT_EQ(dev->Continue(RESUME_MODES(0)), 0);
        ASSERT_EQ(SYS_IP_WaitReadable(GdbState().socket, 20000), 1) << "no stop reply";
        const uint64_t start = mainAddr;
        std::vector<uint64_t> stats(4, 0xEEEEEEEEEEEEEEEEull);
        EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, stats.data(), &start, 4u, 8u, 9u), 4);
        // main's first instruction is where the run stopped: it has not run yet.
        EXPECT_EQ(stats[0], 0u);
    }
    EXPECT_EQ(WaitHalt(HALT_USER_BP), mainAddr);
    EXPECT_EQ(HOSTIF_CALL(HOLVEX_STRACE_Stop), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceOnServer, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<ServerKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
