// The device controller driving QEMU's gdbstub through the GDB client, with
// demofirm on a netduinoplus2 (Cortex-M4, flash at 0x08000000). Expected
// values come from binutils (vector table, image bytes, symbol addresses)
// and from gdb-multiarch driving a twin QEMU through the same steps.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "device_test_util.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

// Starts a QEMU for each test, connects the controller to it and checks registers, memory, a
// breakpoint, a step, a watchpoint and an interrupt. The fixture turns asynchronous work into
// plain calls: a job is scheduled, events are pumped, and the outcome is picked up from rec. Job
// reports gather in rec.jobs and stops in rec.halts, and both lists outlive a single call, so the
// helpers skip or clear older entries. SetUp has to connect and see the target halted before a
// test schedules its first job.
const std::string kElf = KELVO_DEMOFIRM_ELF;

// nm prints no address for an undefined symbol, so its line has two words, the third read fails
// and the line is left out. If a name occurs twice, the later line wins.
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

// The flat binary begins at the image's lowest load address, so offset 0 stands for the flash
// start 0x08000000 and the vector table there. The tests index it on that basis.
std::string ImageBytes(const TempDir& dir) {
    const auto bin = dir / "image.bin";
    RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", kElf, bin.string()});
    return ReadFile(bin);
}

// Each char goes through uint8_t first: where char is signed, 0x80 would otherwise widen to
// 0xFFFFFF80 and fill the upper bytes. The bytes 00 00 02 20 give 0x20020000. The caller ensures
// that at + 3 lies inside s.
uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// -S keeps the CPU stopped at reset until a debugger resumes it, so the initial registers can
// still be read after connecting. sub keeps the folders of a test's two QEMU processes apart.
std::unique_ptr<BackgroundProcess> StartQemu(const TempDir& dir, uint16_t port, const std::string& sub) {
    std::filesystem::create_directories(dir / sub);
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port), "-kernel", kElf, "-nographic"},
        dir / sub);
}

// gdb-multiarch on its own QEMU: the same steps, its answers as "kelvo name=value" lines.
std::map<std::string, uint32_t> GdbTwin(const TempDir& dir, const std::vector<std::string>& commands) {
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemu(dir, port, "twin");
    // The limit is 60 seconds, with a kill 5 seconds later if gdb is still there; without it, a
    // "continue" that never stops would hang the test.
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
            // For "kelvo step=0x8000123" eq is 10, so the key is the 4 characters from offset 6,
            // "step". Base 0 lets stoul take the 0x that %#x prints.
            values[line.substr(6, eq - 6)] = uint32_t(std::stoul(line.substr(eq + 1), nullptr, 0));
        }
    EXPECT_FALSE(values.empty()) << gdb.out << gdb.err;
    return values;
}

class DeviceOnQemu : public testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
        CDevice::s_debugLogging = true;
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        port_ = FreeTcpPort();
        qemu_ = StartQemu(dir_, port_, "qemu");
        dev = CDevice::GetInstance();
        {
            // The lock covers the connect call alone and is released at the brace, before Run
            // starts pumping events.
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ASSERT_EQ(HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port_)).c_str()), 0);
        }
        // QEMU may still be starting: try the connection a few times.
        for (int attempt = 0; attempt < 100 && !dev->connected.load(); ++attempt) {
            if (Run(Job(HT_CONNECT, CM_ATTACH)) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(dev->connected.load()) << qemu_->err();
        ASSERT_TRUE(PumpUntil([&] { return dev->haltConfirmed.load() == 1; }));
        // A halt recorded while connecting would satisfy a test's first WaitHalt at once, so the
        // list starts empty.
        rec.halts.clear();
    }
    void TearDown() override {
        // gtest calls TearDown even after a fatal failure in SetUp, when dev may still be null or
        // unconnected.
        if (dev && dev->connected.load()) Run(Job(HT_DISCONNECT));
        HOSTIF_SetCurrentApi(nullptr);
    }
    // Runs a job and returns its Failed field (-3 when no report came).
    int Run(DEVICE_JOB j) {
        // Reports are matched by type alone, so the search starts behind those already there;
        // otherwise a second HT_CONTINUE would be answered by the first one's report. A job that
        // cannot be scheduled gives -2.
        const size_t before = rec.jobs.size();
        const uint32_t type = j.Type;
        if (dev->ScheduleJob(&j, 3) != 0) return -2;
        if (!PumpUntil([&] {
                for (size_t i = before; i < rec.jobs.size(); ++i)
                    if (rec.jobs[i].type == type) return true;
                return false;
            }, 20000))
            return -3;
        for (size_t i = before; i < rec.jobs.size(); ++i)
            if (rec.jobs[i].type == type) return int(rec.jobs[i].failed);
        return -3;
    }
    // The job carries three parallel buffers: 4 bytes per index, 8 per value and 1 per status, so
    // {13, 15} takes 8, 16 and 2 bytes. The result stays empty if no read event arrives.
    std::vector<uint64_t> Regs(std::vector<uint32_t> indices) {
        DEVICE_JOB j = Job(HT_READ_REGS, indices.size());
        const uint32_t n = uint32_t(indices.size());
        EXPECT_EQ(dev->AllocJobParam(&j, 0, n * 4), 0);
        EXPECT_EQ(dev->AllocJobParam(&j, 1, n * 8), 0);
        EXPECT_EQ(dev->AllocJobParam(&j, 2, n), 0);
        std::memcpy(j.pDyn0, indices.data(), n * 4);
        struct Grab : CDeviceEventListener {
            std::vector<uint64_t> values;
            void OnDeviceReadRegsDone(U32 c, U32*, U64* v, U8*) override { values.assign(v, v + c); }
        } grab;
        EXPECT_EQ(Run(j), 0);
        return grab.values;
    }
    // Returns the PC of the newest halt and drops the whole list, so that the next call waits for
    // a new stop. ~0 means none came; a negative reason accepts any.
    uint64_t WaitHalt(int reason = -1) {
        EXPECT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 20000));
        if (rec.halts.empty()) return ~0ull;
        if (reason >= 0) EXPECT_EQ(rec.halts.back().second, reason);
        const uint64_t pc = rec.halts.back().first;
        rec.halts.clear();
        return pc;
    }
    // Members are destroyed in reverse order, so qemu_ goes before the folder it was started in.
    TempDir dir_;
    uint16_t port_ = 0;
    std::unique_ptr<BackgroundProcess> qemu_;
    CDevice* dev = nullptr;
    Recorder rec;
};

TEST_F(DeviceOnQemu, RegistersAndMemoryMatchTheImage) {
    const std::string image = ImageBytes(dir_);
    ASSERT_GE(image.size(), 256u);
    const auto regs = Regs({13, 15});
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0], Le32(image, 0));            // initial SP from the vector table
    EXPECT_EQ(regs[1], Le32(image, 4) & ~1u);      // reset handler, Thumb bit cleared
    // ReadMem and WriteMem are called directly here, not as jobs, so the worker is held off
    // meanwhile. Regs has to come before this, as its job needs the worker.
    std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
    // The 9 is a marker: a status byte that ReadMem leaves untouched fails the check for 0.
    std::vector<uint8_t> data(256), status(256, 9);
    EXPECT_EQ(dev->ReadMem(0x08000000, 256, 0, 0, 0, nullptr, data.data(), status.data()), 256);
    EXPECT_EQ(std::memcmp(data.data(), image.data(), 256), 0);
    for (uint8_t s : status) ASSERT_EQ(s, 0);
    // Every byte value survives a write: '#', '$', '}' and '*' travel escaped
    // (QEMU reads an unescaped '*' as a run-length mark).
    std::vector<uint8_t> all(4096), back(4096), st(4096);
    // 131 is odd, so each run of 256 bytes holds every value once (7, 138, 13, ...), and the 1024
    // bytes read back cover the cycle four times.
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

TEST_F(DeviceOnQemu, BreakpointAtMainStepAndWatchpointAgreeWithGdb) {
    const auto syms = Symbols();
    ASSERT_TRUE(syms.count("main") && syms.count("NumPrimes"));
    const uint32_t mainAddr = syms.at("main");
    ASSERT_EQ(Run(Job(HT_SET_BP, mainAddr, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    EXPECT_EQ(WaitHalt(HALT_USER_BP), mainAddr);
    // Clearing before the step matches the "delete" before "stepi" in the twin's commands; the two
    // sequences must stay in step for their PCs to be comparable.
    ASSERT_EQ(Run(Job(HT_CLEAR_BP, mainAddr)), 0);
    ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
    const uint64_t afterStep = dev->ValidPC();
    EXPECT_NE(afterStep, mainAddr);
    // A write watchpoint on the global the program counts in.
    DEVICE_JOB w = Job(HT_SET_WPS, 1);
    ASSERT_EQ(dev->AllocJobParam(&w, 0, sizeof(WP)), 0);
    WP* wp = static_cast<WP*>(w.pDyn0);
    wp->Addr = syms.at("NumPrimes");
    wp->DataMask = 0xFFFFFFFFu;
    wp->AccessType = 2;  // reads and writes alike: gdb's "awatch" reports each access
    wp->AccessSize = 4;
    wp->State = 1;
    ASSERT_EQ(Run(w), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    const uint64_t atAccess = WaitHalt();
    EXPECT_NE(atAccess, ~0ull);
    // gdb steps over the accessing instruction before it reports: so do we.
    ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
    const uint64_t atWatch = dev->ValidPC();
    char breakMain[32];
    std::snprintf(breakMain, sizeof breakMain, "break *0x%x", mainAddr);
    const auto twin = GdbTwin(dir_, {breakMain, "continue", "delete", "stepi", "printf \"kelvo step=%#x\\n\", $pc",
                                     "awatch NumPrimes", "continue", "printf \"kelvo watch=%#x\\n\", $pc"});
    EXPECT_EQ(afterStep, twin.at("step"));
    EXPECT_EQ(atWatch, twin.at("watch"));
}

TEST_F(DeviceOnQemu, InterruptStopsARunningTarget) {
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    PumpFor(150);
    ASSERT_TRUE(rec.halts.empty()) << "the target stopped on its own";
    ASSERT_TRUE(dev->running.load());
    // Run does not fit here: it waits for a job report and would end with -3.
    DEVICE_JOB halt = Job(HT_HALT);
    ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
    // The halt job reports nothing itself; its outcome is the halt event.
    const uint64_t pc = WaitHalt(HALT_OTHER);
    EXPECT_NE(pc, ~0ull);
    EXPECT_TRUE(dev->halted.load());
    // The PC read afresh through a register job must equal the one the halt event carried.
    EXPECT_EQ(Regs({15}).at(0), pc);
}

}  // namespace
}  // namespace kelvo::test
