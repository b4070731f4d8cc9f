// The controller's instruction trace and streaming channels against an
// in-process probe table that records what it is asked: the trace port set-up
// commands, read-size limits, count clamping, statistics layout, SWO, DCX,
// sampling and power trace, each with its refusal paths.
#include <algorithm>
#include <cstring>

#include "device_test_util.h"
#include "fake_target.h"
#include "hostif.h"

// Writes the controller's capability array directly, so that a test decides what the hardware
// offers. It stands outside the unnamed namespace because a class declared elsewhere could not
// name it as a friend inside one.
struct CDeviceTestAccess {
    // The index is used unchecked and must lie within the array; SetUp writes 0 to 6.
    static void SetCapability(CDevice* d, int index, uint8_t value) { d->m_hwCaps[index] = value; }
};

namespace {

// The debugger's system variables as the controller sees them, indexed by the DSV_ constants. The
// reader installed in SetUp does not check the index, so only 0 to 7 are valid. Nothing resets the
// values between tests, so a test sets those it depends on.
int64_t g_vars[8] = {0, 4, 2000, 2000, 2000, 2000, 1, 0};

// Records what the controller asks of the table and holds the answers it gets. Calls may come from
// a thread other than the test's, so the log is locked; the plain answers are set before the call
// or job that reads them.
struct Probe {
    std::mutex mutex;
    std::vector<std::string> calls;
    int straceRead = 0;      // what STRACE_Read answers
    int straceTs = 0;        // time stamps it reports
    // Zero means "grant what was asked": the set-up command then returns the third word of its
    // input. Any other value is returned as it is.
    int powerSetupAnswer = 0;
    int powerStopAnswer = 0;
    // One bit per channel, so 0x3 offers channels 0 and 1.
    uint32_t powerChannels = 0x3;
    void Log(const std::string& s) {
        std::lock_guard<std::mutex> g(mutex);
        calls.push_back(s);
    }
    // Counts the entries that begin with prefix, so "stats" counts every statistics request and
    // "stats 134217984 10" just one kind. The log is not cleared between tests; a test that cannot
    // rely on a count of zero takes the count first and compares with that.
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};
Probe g_probe;

// Built once and static, so its address stays valid for as long as the host interface holds it.
// The entries look at g_probe when called, which lets a test change an answer without a new table.
const HostInterfaceApi& ChannelTable() {
    static const HostInterfaceApi t = [] {
        HostInterfaceApi t = FakeTable();
        t.HOLVEX_STRACE_Config = [](const char* c) { return g_probe.Log(std::string("config ") + c), 0; };
        t.HOLVEX_STRACE_Start = [] { return g_probe.Log("start"), 0; };
        t.HOLVEX_STRACE_Stop = [] { return g_probe.Log("stop"), 0; };
        // Fills the n entries asked for whatever number it returns. That way it can claim 12
        // samples for a request of 8 without writing past the caller's buffer.
        t.HOLVEX_STRACE_Read = [](uint64_t* pcs, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) pcs[i] = 0x08000000u + 2 * i;
            return g_probe.straceRead;
        };
        t.HOLVEX_STRACE_ReadEx = [](uint64_t* pcs, uint32_t n, void*, int* ts, uint32_t) {
            for (uint32_t i = 0; i < n; ++i) pcs[i] = 0x08000000u + 2 * i;
            *ts = g_probe.straceTs;
            return g_probe.straceRead;
        };
        // Counts per halfword: fetch i+1, skip 100+i, then the totals.
        t.HOLVEX_STRACE_GetInstStats = [](void* stats, const void* range, uint32_t k, uint32_t, uint32_t) {
            // The range arrives as an untyped pointer whose first eight bytes are the start
            // address; memcpy reads them without assuming an alignment.
            uint64_t start;
            std::memcpy(&start, range, 8);
            g_probe.Log("stats " + std::to_string(start) + " " + std::to_string(k));
            auto* v = static_cast<uint64_t*>(stats);
            // k covers two blocks of m counters, each followed by its total. With k = 10, m is 4:
            // fetch counts in 0 to 3 and their total in 4, skip counts in 5 to 8 and their total
            // in 9.
            const uint32_t m = k / 2 - 1;
            for (uint32_t i = 0; i < m; ++i) v[i] = i + 1, v[m + 1 + i] = 100 + i;
            v[m] = 1000, v[2 * m + 1] = 2000;
            return int(k);
        };
        t.HOLVEXARM_SWO_DisableTarget = [](uint32_t) { return g_probe.Log("swo-disable"), 0; };
        t.HOLVEX_SWO_Control = [](uint32_t, void*) { return 0; };
        t.HOLVEXARM_SWO_EnableTarget = [](uint32_t, uint32_t, uint32_t, uint32_t) { return g_probe.Log("swo-enable"), 0; };
        t.HOLVEXARM_SWO_ReadStimulus = [](uint32_t, uint8_t*, uint32_t n) { return int(n); };
        // Logged although it would succeed, so that a test can prove the controller never got this
        // far.
        t.HOLVEX_DCXTERMINAL_Read = [](uint32_t, void*, uint32_t n) { return g_probe.Log("dcx-read"), int(n); };
        t.HOLVEX_HSS_Start = [](void*, int n, int, int) { return g_probe.Log("hss " + std::to_string(n)), 0; };
        // Command 4 reports the channels, 0 sets up and 2 stops. The answer to a stop is the
        // number of samples still buffered, which PowerTrace uses to provoke a final read.
        t.HOLVEX_POWERTRACE_Control = [](int cmd, void* in, void* out) {
            g_probe.Log("power " + std::to_string(cmd));
            if (cmd == 4) {
                auto* caps = static_cast<uint32_t*>(out);
                caps[1] = g_probe.powerChannels;
                caps[2] = 0;
                return 0;
            }
            if (cmd == 0) return g_probe.powerSetupAnswer ? g_probe.powerSetupAnswer : int(static_cast<uint32_t*>(in)[2]);
            if (cmd == 2) return g_probe.powerStopAnswer;
            return 0;
        };
        return t;
    }();
    return t;
}

// Connects the controller to the fake target before each test and switches all the capabilities
// used here on. Tests call the controller directly or send it a job with Run; log lines and
// finished jobs arrive in rec only while the events are pumped.
class DeviceChannels : public testing::Test {
protected:
    void SetUp() override {
        CDevice::s_debugLogging = true;
        // The reader and the event worker are in place before the table is installed and the
        // connection is scheduled, as the job may need them as soon as it runs.
        DEVICE_SetSysVarReader([](int v) { return g_vars[v]; });
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        HOSTIF_SetCurrentApi(&ChannelTable());
        dev = CDevice::GetInstance();
        DEVICE_JOB c = Job(HT_CONNECT, CM_ATTACH);
        ASSERT_EQ(dev->ScheduleJob(&c, 3), 0);
        ASSERT_TRUE(PumpUntil([&] { return rec.Count(HT_CONNECT) == 1; }));
        // The connect job being reported is not enough: the tests start from a halted target, so
        // the confirmation of the halt is awaited too.
        ASSERT_TRUE(PumpUntil([&] { return dev->haltConfirmed.load() == 1; }));
        // Done after the connection, so that nothing the connect job stores can overwrite it, and
        // done for each test, since FailedStartMarksTheSourceUnsupported leaves 4 and 6 at zero.
        for (int cap = 0; cap < 7; ++cap) CDeviceTestAccess::SetCapability(dev, cap, 1);
        dev->SetConfigParam(DEV_CONFIG_TARGET_IF, 1);  // SWD
    }
    void TearDown() override {
        HOSTIF_SetCurrentApi(nullptr);
        DEVICE_SetSysVarReader(nullptr);
    }
    // Schedules a job and pumps events until it is finished, so its side effects can be checked on
    // return. 0 means success; a failed job gives another value, such as 1 for the DCX start.
    int Run(DEVICE_JOB j) {
        return RunJob(dev, rec, j, [](auto done) { return PumpUntil(done); });
    }
    // Returns a copy made under the fake's lock, so the caller can walk through it while the
    // controller goes on adding. These are the command strings sent to the probe, separate from
    // g_probe.calls.
    std::vector<std::string> ProbeCommands() {
        std::lock_guard<std::mutex> g(Fake().mutex);
        return Fake().commands;
    }
    CDevice* dev = nullptr;
    Recorder rec;
};

TEST_F(DeviceChannels, SampleDelayCommand) {
    struct Case {
        int width;
        uint32_t d[4];
        const char* command;
    };
    // Only the lanes within the port width count. In the first row lanes 2 and 3 differ, but the
    // width is 2 and lanes 0 and 1 agree, so the short form is used. The two-lane form ends in a
    // space, the four-lane form does not. Delays are printed as signed numbers.
    const Case cases[] = {
        {2, {2000, 2000, 500, 500}, "TraceSampleAdjust TD = 2000"},
        {4, {2000, 1500, 2000, 2000}, "TraceSampleAdjust TD0 = 2000 TD1 = 1500 TD2 = 2000 TD3 = 2000"},
        {2, {100, 200, 0, 0}, "TraceSampleAdjust TD0 = 100 TD1 = 200 "},
        {1, {300, 1, 2, 3}, "TraceSampleAdjust TD = 300"},
        {4, {uint32_t(-500), uint32_t(-500), uint32_t(-500), uint32_t(-500)}, "TraceSampleAdjust TD = -500"},
    };
    for (const Case& c : cases) {
        // The width is read from the system variable and is not an argument, so it has to be set
        // before the call.
        g_vars[DSV_TRACE_PORT_WIDTH] = c.width;
        EXPECT_STREQ(CDevice::SetTraceSampleAdjust(c.d[0], c.d[1], c.d[2], c.d[3]), c.command);
    }
}

TEST_F(DeviceChannels, TraceConfigSendsDelaysOnlyWhenTheProbeDoesNotHoldThem) {
    g_vars[DSV_TRACE_SOURCE] = 1;
    g_vars[DSV_TRACE_PORT_WIDTH] = 4;
    // Counts the delay commands sent so far; the checks below expect 0, 1, 2 and 2 in turn.
    auto adjustCount = [&] {
        int n = 0;
        for (const auto& c : ProbeCommands()) n += c.rfind("TraceSampleAdjust", 0) == 0;
        return n;
    };
    dev->ApplySimpleInstTraceConfig();
    EXPECT_EQ(adjustCount(), 0) << "defaults are what the probe holds";
    EXPECT_EQ(g_probe.Count("config PortWidth=4"), 1);
    g_vars[DSV_TRACE_PORT_DELAY_1] = 1500;
    dev->ApplySimpleInstTraceConfig();
    EXPECT_EQ(adjustCount(), 1);
    // The comparison is with what was last sent, not with the defaults. The probe still holds 1500
    // for lane 1, so 2000 has to go out again; the repeat after that changes nothing and sends
    // nothing.
    g_vars[DSV_TRACE_PORT_DELAY_1] = 2000;
    dev->ApplySimpleInstTraceConfig();
    EXPECT_EQ(adjustCount(), 2) << "back to the defaults must be sent";
    dev->ApplySimpleInstTraceConfig();
    EXPECT_EQ(adjustCount(), 2);
    const auto cmds = ProbeCommands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "SelectTraceSource=1"), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "TRACE_SetEnableTimestamps=1"), cmds.end());
}

TEST_F(DeviceChannels, TraceReadLimitsAndClamping) {
    g_vars[DSV_TRACE_SOURCE] = 2;
    // One entry more than the largest read, so the refusal of 200001 comes from the limit and the
    // buffer would have been large enough.
    std::vector<U64> pcs(200001);
    EXPECT_EQ(dev->ReadSimpleInstTrace(10, pcs.data(), nullptr, nullptr), -1) << "not started";
    ASSERT_EQ(dev->StartSimpleInstTrace(), 0);
    EXPECT_EQ(dev->ReadSimpleInstTrace(200001, pcs.data(), nullptr, nullptr), -1);
    EXPECT_EQ(dev->ErrorMsg(DEVICE_ERR_MSG_STRACE), "Invalid read size");
    g_probe.straceRead = 5;
    // 200000 is the limit itself and is accepted. The return value is the number of samples
    // delivered, 5, not the number requested.
    EXPECT_EQ(dev->ReadSimpleInstTrace(200000, pcs.data(), nullptr, nullptr), 5);
    // More than asked for: exactly the number asked for, and one warning naming both.
    g_probe.straceRead = 12;
    g_probe.straceTs = 20;
    HOLVEX_STRACE_TIMESTAMP_INFO info{};
    int ts = -1;
    // The library claims 12 samples and 20 time stamps for a request of 8. Both counts come back
    // as 8, so a caller that trusts them stays inside its buffers.
    EXPECT_EQ(dev->ReadSimpleInstTrace(8, pcs.data(), &info, &ts), 8);
    EXPECT_EQ(ts, 8);
    // The last valid sample: 0x08000000 + 2 x 7 = 0x0800000E.
    EXPECT_EQ(pcs[7], 0x0800000Eu);
    // Log lines reach the recorder through the event queue, so it has to be pumped before they are
    // looked for.
    PumpFor(50);
    EXPECT_TRUE(rec.Logged("#samples requested: 8, #samples returned: 12"));
    EXPECT_TRUE(rec.Logged("#PC samples returned: 8, #timestamp samples returned: 20"));
    // A library failure.
    g_probe.straceRead = -3;
    // The library's own code, -3, is not passed on: the caller gets -1 and finds the reason in the
    // message.
    EXPECT_EQ(dev->ReadSimpleInstTrace(8, pcs.data(), nullptr, nullptr), -1);
    EXPECT_EQ(dev->ErrorMsg(DEVICE_ERR_MSG_STRACE), "HOLVEX API call failed");
}

TEST_F(DeviceChannels, TraceReadJobCarriesItsResults) {
    g_vars[DSV_TRACE_SOURCE] = 2;
    ASSERT_EQ(Run(Job(HT_START_SIMPLE_TRACE)), 0);
    g_probe.straceRead = 3;
    DEVICE_JOB j = Job(HT_READ_SIMPLE_TRACE, 4);
    // Four program counters of eight bytes each; the job carries the buffer that the read fills.
    ASSERT_EQ(dev->AllocJobParam(&j, 0, 4 * 8), 0);
    ASSERT_EQ(Run(j), 0);
    // Three samples arrive for four requested, and the job reports the number that arrived.
    EXPECT_EQ(rec.jobs.back().result0, 3u);
}

TEST_F(DeviceChannels, FlushWithSwoSourceFailsAndLeavesTheTraceRunning) {
    g_vars[DSV_TRACE_SOURCE] = 3;
    ASSERT_EQ(dev->StartSimpleInstTrace(), 0);
    // Taken after the start, so that both comparisons below measure the flush alone.
    const int stops = g_probe.Count("stop");
    EXPECT_EQ(dev->FlushSimpleInstTraceBuffer(), -1);
    EXPECT_EQ(dev->ErrorMsg(DEVICE_ERR_MSG_STRACE), "Instruction trace cannot be used while SWO trace is active");
    EXPECT_TRUE(dev->SimpleTraceStarted());
    // The refusal must come before anything is touched: a stop sent first would end a trace that
    // is then not started again.
    EXPECT_EQ(g_probe.Count("stop"), stops);
    // With another source a flush restarts the trace.
    g_vars[DSV_TRACE_SOURCE] = 2;
    EXPECT_EQ(dev->FlushSimpleInstTraceBuffer(), 0);
    EXPECT_TRUE(dev->SimpleTraceStarted());
    // A flush is a stop followed by a new start, hence exactly one more stop with the trace still
    // running afterwards.
    EXPECT_EQ(g_probe.Count("stop"), stops + 1);
}

TEST_F(DeviceChannels, FailedStartMarksTheSourceUnsupported) {
    // A local table, current only within this test. The static one is put back at the end of the
    // body, before this one goes out of scope.
    HostInterfaceApi failing = ChannelTable();
    failing.HOLVEX_STRACE_Start = [] { return -7; };
    HOSTIF_SetCurrentApi(&failing);
    g_vars[DSV_TRACE_SOURCE] = 1;
    // Here the library's code does come back unchanged. The second attempt gives -1 and not -7,
    // which shows that it is refused on the cleared capability and no longer reaches the library.
    EXPECT_EQ(dev->StartSimpleInstTrace(), -7);
    EXPECT_EQ(dev->HWCapability(4), 0);
    EXPECT_EQ(dev->HWCapability(6), 0);
    EXPECT_EQ(dev->StartSimpleInstTrace(), -1);
    EXPECT_EQ(dev->ErrorMsg(DEVICE_ERR_MSG_STRACE), "hardware does not support tracing via trace pins");
    HOSTIF_SetCurrentApi(&ChannelTable());
}

TEST_F(DeviceChannels, InstructionStatisticsLayout) {
    g_vars[DSV_TRACE_SOURCE] = 2;
    ASSERT_EQ(dev->StartSimpleInstTrace(), 0);
    // An all-ones start and a range shorter than two bytes contribute nothing.
    const U64 ranges[] = {~0ull, 0x100, 0x08000000, 0x08000001, 0x08000100, 0x08000108};
    std::vector<U64> fetch(64), skip(64);
    U64 fetchTotal = 0, skipTotal = 0;
    EXPECT_EQ(dev->ReadSimpleTraceInstStats(3, ranges, 64, fetch.data(), skip.data(), &fetchTotal, &skipTotal), 4);
    // The two useless ranges must not even cause a request, so there is one call for three ranges.
    EXPECT_EQ(g_probe.Count("stats"), 1);
    EXPECT_EQ(g_probe.Count("stats 134217984 10"), 1) << "K = 2 x (N + 1) with N = 4 halfwords";
    EXPECT_EQ((std::vector<U64>(fetch.begin(), fetch.begin() + 4)), (std::vector<U64>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<U64>(skip.begin(), skip.begin() + 4)), (std::vector<U64>{100, 101, 102, 103}));
    EXPECT_EQ(fetchTotal, 1000u);
    EXPECT_EQ(skipTotal, 2000u);
    // An output buffer too small.
    EXPECT_EQ(dev->ReadSimpleTraceInstStats(3, ranges, 4, fetch.data(), skip.data(), nullptr, nullptr), 0);
    EXPECT_EQ(dev->ErrorMsg(DEVICE_ERR_MSG_STREAMING), "request exceeds output buffer size");
}

TEST_F(DeviceChannels, Swo) {
    std::vector<U8> data(4001);
    EXPECT_EQ(dev->StopSWO(1), 0) << "never started: only logged";
    // A core frequency of zero is refused before the target is touched, which the count of
    // swo-enable confirms.
    EXPECT_EQ(dev->StartSWO(0, 0, 1), -1);
    EXPECT_EQ(dev->ErrorMsg(DEVICE_ERR_MSG_SWO), "SWO trace cannot be started: invalid core frequency");
    EXPECT_EQ(g_probe.Count("swo-enable"), 0);
    ASSERT_EQ(dev->StartSWO(48000000, 6000000, 1), 0);
    EXPECT_EQ(dev->ReadSWODataPort(0, 4000, data.data()), 4000);
    // 4000 is the largest read. The buffer has 4001 bytes, so the request fails on its size and
    // could not overrun even if it were let through.
    EXPECT_EQ(dev->ReadSWODataPort(0, 4001, data.data()), -1);
    PumpFor(50);
    EXPECT_TRUE(rec.Logged("ReadSWODataPort: invalid read request size"));
    EXPECT_EQ(dev->StopSWO(1), 0);
    EXPECT_FALSE(dev->SWOStarted());
}

TEST_F(DeviceChannels, DcxDisabledFailsBeforeAnyProbeCall) {
    U8 buf[16];
    // The table has a DCX read that would answer with 16 bytes, so the -1 can only come from the
    // controller's own check.
    g_vars[DSV_DCX_ENABLED] = 0;
    EXPECT_EQ(dev->ReadDCX(0, 16, buf), -1);
    ASSERT_EQ(Run(Job(HT_START_DCX)), 1) << "the fake table has no DCX terminal";
    EXPECT_EQ(g_probe.Count("dcx-read"), 0);
}

TEST_F(DeviceChannels, HssRangeCount) {
    std::vector<U64> ranges(2 * 512);
    // Neighbouring words of four bytes, each as a start and an end address.
    for (size_t i = 0; i < 512; ++i) ranges[2 * i] = 0x20000000 + 4 * i, ranges[2 * i + 1] = 0x20000004 + 4 * i;
    // 512 ranges are one too many and are refused without a library call; 511 from the same array
    // are accepted.
    EXPECT_EQ(dev->StartHSS(512, ranges.data(), 1000, 0), -1);
    EXPECT_EQ(g_probe.Count("hss"), 0);
    EXPECT_EQ(dev->StartHSS(511, ranges.data(), 1000, 0), 0);
    EXPECT_EQ(g_probe.Count("hss 511"), 1);
    EXPECT_TRUE(dev->HSSStarted());
}

TEST_F(DeviceChannels, PowerTrace) {
    // 0x4 is bit 2, which the supported mask 0x3 does not contain.
    EXPECT_EQ(dev->StartPowerTrace(0x4, 1000, 0, 0), -1) << "channel 2 is not supported";
    ASSERT_EQ(dev->StartPowerTrace(0x1, 1000, 0, 0), 1000);
    EXPECT_EQ(g_probe.Count("power 0"), 1);
    ASSERT_EQ(dev->StopPowerTrace(), 0);
    // The controller remembers the set-up it sent, so a second start with equal arguments leaves
    // the count of set-up commands at 1 and still returns 1000.
    ASSERT_EQ(dev->StartPowerTrace(0x1, 1000, 0, 0), 1000);
    EXPECT_EQ(g_probe.Count("power 0"), 1) << "the same set-up is not sent again";
    // Samples still buffered at stop: one read job for exactly those.
    g_probe.powerStopAnswer = 7;
    ASSERT_EQ(dev->StopPowerTrace(), 0);
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(HT_READ_POWER_TRACE) == 1; }));
    // Goes on pumping after the first read job has been seen, as a second, unwanted one would only
    // turn up later.
    PumpFor(50);
    EXPECT_EQ(rec.Count(HT_READ_POWER_TRACE), 1);
    EXPECT_EQ(rec.jobs.back().type, HT_READ_POWER_TRACE);
}

// A finished channel job reaches the listener operation of its type with the
// job's arguments, results and buffer, as the windows that poll the channels
// expect (terminal: SWO and DCX, trace and profile: the trace reads).
class ChannelListener : public CDeviceEventListener {
public:
    // One line per operation called, with its arguments in decimal. The test never hands the
    // listener to the controller; constructing it is enough for the events to arrive.
    std::vector<std::string> calls;
    void Add(std::string text) { calls.push_back(std::move(text)); }
    static std::string N(uint64_t v) { return std::to_string(v); }
    void OnDeviceStartSWODone(U32 cpu, U32 swo, U32 mask) override { Add("StartSWODone " + N(cpu) + " " + N(swo) + " " + N(mask)); }
    void OnDeviceStartSWOFailed(U32 cpu, U32 swo, U32 mask) override { Add("StartSWOFailed " + N(cpu) + " " + N(swo) + " " + N(mask)); }
    void OnDeviceStopSWODone(U32 mask) override { Add("StopSWODone " + N(mask)); }
    // The word "data" is added only when the operation was given a buffer, so the expected text
    // also tells whether the job's buffer reached the listener.
    void OnDeviceReadSWODone(U32 port, U32 n, U64 got, U8* d) override { Add("ReadSWODone " + N(port) + " " + N(n) + " " + N(got) + (d ? " data" : "")); }
    void OnDeviceReadSWOFailed(U32 port, U32 n) override { Add("ReadSWOFailed " + N(port) + " " + N(n)); }
    void OnDeviceStartDCXFailed() override { Add("StartDCXFailed"); }
    void OnDeviceReadDCXFailed(U32 b, U32 n) override { Add("ReadDCXFailed " + N(b) + " " + N(n)); }
    void OnDeviceWriteDCXFailed(U32 b, U32 n, U64 w, U8* d) override { Add("WriteDCXFailed " + N(b) + " " + N(n) + " " + N(w) + (d ? " data" : "")); }
    void OnDeviceStartInstTraceDone() override { Add("StartInstTraceDone"); }
    void OnDeviceReadInstTraceDone(U32 n, U64 got, U64, U64, U64* pcs, void*, U64) override {
        // Shows the second sample, not the first: 0x08000000 + 2 = 134217730 proves that the
        // buffer was filled and is read in steps of eight bytes.
        Add("ReadInstTraceDone " + N(n) + " " + N(got) + " " + N(pcs ? pcs[1] : 0));
    }
    void OnDeviceStartHSSDone(U32 n, U64* r, U32 us, int) override { Add("StartHSSDone " + N(n) + " " + N(r ? r[0] : 0) + " " + N(us)); }
    void OnDeviceStopPowerTraceDone() override { Add("StopPowerTraceDone"); }
};

TEST_F(DeviceChannels, FinishedChannelJobsReachTheirListenerOperations) {
    ChannelListener listener;
    g_vars[DSV_TRACE_SOURCE] = 2;
    g_probe.straceRead = 3;
    g_vars[DSV_DCX_ENABLED] = 1;
    DEVICE_JOB swoRead = Job(HT_READ_SWO_PORT_DATA, 0, 4000);
    // One byte more than the 4000 requested; the DCX jobs below are likewise given one spare byte.
    ASSERT_EQ(dev->AllocJobParam(&swoRead, 0, 4001), 0);
    DEVICE_JOB traceRead = Job(HT_READ_SIMPLE_TRACE, 4);
    ASSERT_EQ(dev->AllocJobParam(&traceRead, 0, 4 * 8), 0);
    DEVICE_JOB dcxWrite = Job(HT_WRITE_DCX, 0, 3);
    ASSERT_EQ(dev->AllocJobParam(&dcxWrite, 0, 4), 0);
    DEVICE_JOB swoReadStopped = swoRead;
    // The copied job still points to the first job's buffer. The pointer and size are cleared
    // before allocating, so that each job has a buffer of its own.
    swoReadStopped.pDyn0 = nullptr, swoReadStopped.DynSize0 = 0;
    ASSERT_EQ(dev->AllocJobParam(&swoReadStopped, 0, 4001), 0);
    DEVICE_JOB dcxRead = Job(HT_READ_DCX, 0, 16);
    ASSERT_EQ(dev->AllocJobParam(&dcxRead, 0, 17), 0);
    DEVICE_JOB hss = Job(HT_START_HSS, 1, 1000);
    ASSERT_EQ(dev->AllocJobParam(&hss, 0, 16), 0);
    // One range of four bytes; its start, 0x20000000, is the 536870912 expected in the report.
    static_cast<U64*>(hss.pDyn0)[0] = 0x20000000, static_cast<U64*>(hss.pDyn0)[1] = 0x20000004;
    // The order of the rows matters, as each job meets the state left by the one before: SWO is
    // read while running, then stopped, and the same read then fails. The trace read needs the
    // start in the row above it.
    const struct {
        DEVICE_JOB job;
        const char* call;
    } cases[] = {
        {Job(HT_START_SWO, 0, 6000000, 1), "StartSWOFailed 0 6000000 1"},  // no core clock
        {Job(HT_START_SWO, 48000000, 6000000, 1), "StartSWODone 48000000 6000000 1"},
        {swoRead, "ReadSWODone 0 4000 4000 data"},
        {Job(HT_STOP_SWO, 0xFFFFFFFF), "StopSWODone 4294967295"},
        {swoReadStopped, "ReadSWOFailed 0 4000"},
        {Job(HT_START_DCX), "StartDCXFailed"},                         // the table has no DCX terminal
        {dcxRead, "ReadDCXFailed 0 16"},  // not started
        {dcxWrite, "WriteDCXFailed 0 3 0 data"},
        {Job(HT_START_SIMPLE_TRACE), "StartInstTraceDone"},
        {traceRead, "ReadInstTraceDone 4 3 134217730"},
        {hss, "StartHSSDone 1 536870912 1000"},
    };
    for (const auto& c : cases) {
        listener.calls.clear();
        // The cases are const but ScheduleJob takes a plain pointer, hence the cast.
        ASSERT_EQ(dev->ScheduleJob(const_cast<DEVICE_JOB*>(&c.job), 3), 0) << c.call;
        // Other jobs of the controller may finish first: wait for this one's report.
        EXPECT_TRUE(PumpUntil([&] { return !listener.calls.empty(); })) << c.call;
        // The whole list is compared, so a job that was reported to a second operation as well,
        // such as both Done and Failed, would not pass.
        EXPECT_EQ(listener.calls, std::vector<std::string>{c.call}) << c.call;
    }
}

}  // namespace
