// Simple instruction trace: trace-port configuration, start, stop, flush, program
// counters with time stamps, execution statistics; and the controller's error texts.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "device.h"
#include "device_events.h"
#include "hostif.h"
#include "inst_trace_caps.h"

namespace {

// Configures and drives simple instruction trace on the probe and reads back program counters and
// execution counts. Settings are fetched through the system variable reader at each use, so a
// change takes effect at the next operation. Starting applies the configuration, then sets
// m_straceStarted, which both read paths require; stopping clears it and releases the statistics
// buffer. Flushing is built from stop and start. Failures leave a text per message kind that
// ErrorMsg hands out, and a failed start also withdraws the hardware capability that later calls
// check.
std::atomic<int64_t (*)(int)> g_sysVarReader{nullptr};

// Whether the probe holds the default sample delays on every line in use. Lives
// for the whole process, like the probe's own setting.
std::atomic<bool> g_defaultTiming{true};

// kCapTraceSwo and kCapStreaming are indices into m_hwCaps.
constexpr int kCapTraceSwo = 6, kDeviceTraceCapSwo = 1, kCapStreaming = 2;

U32 PortWidth() { return U32(DEVICE_ReadSysVar(DSV_TRACE_PORT_WIDTH)); }

U32 Delay(int line) { return U32(DEVICE_ReadSysVar(DSV_TRACE_PORT_DELAY_0 + line)); }

// A width other than 1 or 2 counts as four lines.
int LinesInUse(U32 width) { return width == 1 ? 1 : width == 2 ? 2 : 4; }

}  // namespace

void DEVICE_SetSysVarReader(int64_t (*reader)(int var)) { g_sysVarReader.store(reader); }

int64_t DEVICE_ReadSysVar(int var) {
    // An installed reader answers for every variable; the defaults below are not a fallback for
    // values it doesn't know.
    if (auto reader = g_sysVarReader.load()) return reader(var);
    switch (var) {
    case DSV_TRACE_PORT_WIDTH: return 4;
    case DSV_TRACE_PORT_DELAY_0:
    case DSV_TRACE_PORT_DELAY_1:
    case DSV_TRACE_PORT_DELAY_2:
    case DSV_TRACE_PORT_DELAY_3: return 2000;
    case DSV_TRACE_TIMESTAMPS_ENABLED: return 1;
    default: return 0;
    }
}

// Stores at most 2047 characters for the kind and logs them. A null text keeps the stored message
// and logs it again; an empty one is stored but not logged.
void CDevice::SetErrorMsg(int kind, const char* text) {
    if (kind < 0 || kind > 2) return;
    std::string stored;
    {
        std::lock_guard<std::mutex> guard(m_infoMutex);
        if (text) m_errorMsgs[kind] = std::string(text).substr(0, 2047);
        stored = m_errorMsgs[kind];
    }
    // Logs the local copy after the guard is released, so logging never runs with m_infoMutex
    // held.
    if (!stored.empty()) LogDebugMsg(stored.c_str());
}

// Returns a copy made under the lock, so a later SetErrorMsg can't change it in the caller's
// hands.
std::string CDevice::ErrorMsg(int kind) const {
    if (kind < 0 || kind > 2) return {};
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_errorMsgs[kind];
}

// Builds the probe command from the delays of the lines in use. With width 4 and 2000 everywhere
// it gives "TraceSampleAdjust TD = 2000"; with width 2 and delays 2000 and 1500 it names TD0 and
// TD1 separately. The text lives in a static buffer and holds only until the next call.
const char* CDevice::SetTraceSampleAdjust(U32 d0, U32 d1, U32 d2, U32 d3) {
    static char text[256];
    const U32 d[4] = {d0, d1, d2, d3};
    const int w = int(PortWidth());
    bool equal = true;
    // For width 1 the loop doesn't run, so the short form is chosen.
    for (int i = 1; i < w && i < 4; ++i) equal = equal && d[i] == d[0];
    if (w <= 0 || equal) {
        std::snprintf(text, sizeof text, "TraceSampleAdjust TD = %d", int32_t(d0));
        return text;
    }
    int n = std::snprintf(text, sizeof text, "TraceSampleAdjust ");
    for (int i = 0; i < w && i < 4; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), "TD%d = %d%s", i, int32_t(d[i]),
                           i < 3 ? " " : "");  // a blank after each of the items of lines 0 to 2
    return text;
}

const char* CDevice::GetTraceSourceErrorText(int source) {
    switch (source) {
    case 1: return "hardware does not support tracing via trace pins";
    case 2: return "hardware does not support tracing via trace buffer";
    case 3: return "hardware does not support tracing via SWO";
    default: return "";
    }
}

int CDevice::ApplySimpleInstTraceConfig() {
    const U32 w = PortWidth();
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "%s=%d", "PortWidth", int(w));
    HOSTIF_CALL(HOLVEX_STRACE_Config, cmd);
    bool allDefault = true;
    for (int i = 0; i < LinesInUse(w); ++i) allDefault = allDefault && Delay(i) == 2000;
    // The command is skipped only when the probe already has the defaults and the defaults are
    // wanted. Setting one line to 1500 sends it at every start; going back to 2000 sends it once
    // more, and after that it is skipped.
    if (!(g_defaultTiming.load() && allDefault)) {
        RunProbeCommandLogged(SetTraceSampleAdjust(Delay(0), Delay(1), Delay(2), Delay(3)), 128);
        g_defaultTiming = allDefault;
    }
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    std::snprintf(cmd, sizeof cmd, "%s=%d", "SelectTraceSource", source == 1 ? 1 : 0);
    RunProbeCommandLogged(cmd, 128);
    // Time stamps are enabled only for trace pins: with source 2 the command carries 0 whatever
    // the setting says.
    std::snprintf(cmd, sizeof cmd, "%s=%d", "TRACE_SetEnableTimestamps",
                  (DEVICE_ReadSysVar(DSV_TRACE_TIMESTAMPS_ENABLED) && source == 1) ? 1 : 0);
    RunProbeCommandLogged(cmd, 128, false);
    return 0;
}

int CDevice::StartSimpleInstTrace() {
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    if (!connected.load()) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, "not connected");
        return -1;
    }
    if (!m_hwCaps[DEVICE_InstTraceCapIndex(source)].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, GetTraceSourceErrorText(source));
        return -1;
    }
    // A second start counts as success, but changed settings are not applied until the trace is
    // stopped and started again.
    if (m_straceStarted.load()) {
        LogDebugMsg("StartSimpleInstTrace: trace already started");
        return 0;
    }
    ApplySimpleInstTraceConfig();
    const int r = HOSTIF_CALL(HOLVEX_STRACE_Start);
    if (r < 0) {
        HOSTIF_CALL(HOLVEX_STRACE_Stop);
        OnStartSimpleInstTraceFailed();
        return r;
    }
    m_straceStarted = true;
    // Stays set after a stop, which lets FlushSimpleInstTraceBuffer work on a trace that is no
    // longer running.
    m_straceDataAvailable = true;
    return 0;
}

// Withdraws the capability of the selected source together with the SWO one and tells the GUI.
// Later starts then end at the capability check with the same error text.
void CDevice::OnStartSimpleInstTraceFailed() {
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    const int cap = DEVICE_InstTraceCapIndex(source);
    // Already withdrawn: no second notification.
    if (!m_hwCaps[cap].load()) return;
    m_hwCaps[cap] = 0;
    m_hwCaps[kCapTraceSwo] = 0;
    DeviceToGuiApi::NotifyHWCapabilityChanged(cap, 0);
    DeviceToGuiApi::NotifyHWCapabilityChanged(kCapTraceSwo, 0);
    SetErrorMsg(DEVICE_ERR_MSG_STRACE, GetTraceSourceErrorText(source));
}

int CDevice::StopSimpleInstTrace() {
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    if (!connected.load()) {
        LogDebugMsg("StopSimpleInstTrace: not connected");
        return -1;
    }
    if (!m_hwCaps[DEVICE_InstTraceCapIndex(source)].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, GetTraceSourceErrorText(source));
        return -1;
    }
    if (!m_straceStarted.load()) {
        LogDebugMsg("StopSimpleInstTrace: instruction trace not started");
        return -1;
    }
    if (invalidStatusReported.load()) return -1;  // connection lost
    const int r = HOSTIF_CALL(HOLVEX_STRACE_Stop);
    // Cleared even when the host call failed, so the next start goes through the full sequence.
    m_straceStarted = false;
    m_instStatsBuffer.clear();
    // clear() alone would keep the memory, which can approach 1 GB after a large statistics
    // request.
    m_instStatsBuffer.shrink_to_fit();
    return r < 0 ? r : 0;
}

int CDevice::FlushSimpleInstTraceBuffer() {
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    if (!connected.load()) return -1;
    if (!m_hwCaps[DEVICE_InstTraceCapIndex(source)].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, GetTraceSourceErrorText(source));
        return -1;
    }
    if (source == 3) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, "Instruction trace cannot be used while SWO trace is active");
        return -1;
    }
    if (!m_straceDataAvailable.load()) return -1;
    const bool wasStarted = m_straceStarted.load();
    // For a trace that isn't running this returns -1; the result is deliberately replaced by that
    // of the start, which also reapplies the configuration.
    int r = StopSimpleInstTrace();
    r = StartSimpleInstTrace();
    // Restores the stopped state found on entry.
    if (!wasStarted) r = StopSimpleInstTrace();
    return r < 0 ? -1 : 0;
}

int CDevice::ReadSimpleInstTrace(U32 NumInsts, U64* paPC, HOLVEX_STRACE_TIMESTAMP_INFO* pOutInfo, int* pOutNumTS) {
    if (!paPC) return -1;
    const int limit = HOSTIF_CALL(HOLVEX_GetTraceItemLimit);
    if (NumInsts == 0 || NumInsts > U32(limit)) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, "Invalid read size");
        return -1;
    }
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    if (!connected.load()) return -1;
    if (!m_straceStarted.load()) {
        LogDebugMsg("ReadSimpleInstTrace: instruction trace not started");
        return -1;
    }
    if (!m_hwCaps[DEVICE_InstTraceCapIndex(source)].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, GetTraceSourceErrorText(source));
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadSimpleInstTrace :target not halted");
        return -1;
    }
    // Zeroed before the host call, so a failed read doesn't leave an old count with the caller.
    if (pOutNumTS) *pOutNumTS = 0;
    // The table delivers the program counters widened to 64 bits.
    std::vector<U64> pcs(NumInsts, 0);
    const int r = pOutInfo ? HOSTIF_CALL(HOLVEX_STRACE_ReadEx, pcs.data(), NumInsts, pOutInfo, pOutNumTS, 0u)
                           : HOSTIF_CALL(HOLVEX_STRACE_Read, pcs.data(), NumInsts);
    U32 count = r > 0 ? U32(r) : 0;
    char msg[256];
    // Clipping keeps the copy below within both pcs and the caller's array, which hold NumInsts
    // entries.
    if (count > NumInsts) {
        std::snprintf(msg, sizeof msg,
                      "ReadSimpleInstTrace: invalid PC sample count. #samples requested: %u, #samples returned: %u",
                      NumInsts, count);
        LogWarnMsg(msg);
        count = NumInsts;
    }
    if (pOutNumTS && *pOutNumTS > int(count)) {
        std::snprintf(msg, sizeof msg,
                      "ReadSimpleInstTrace: invalid timestamp sample count. #PC samples returned: %u, #timestamp "
                      "samples returned: %u",
                      count, unsigned(*pOutNumTS));
        LogWarnMsg(msg);
        *pOutNumTS = int(count);
    }
    if (r < 0) {
        SetErrorMsg(DEVICE_ERR_MSG_STRACE, "HOLVEX API call failed");
        return -1;
    }
    for (U32 i = 0; i < count; ++i) paPC[i] = pcs[i];
    if (count == 0) LogDebugMsg("ReadSimpleInstTrace: 0 instructions read");
    return int(count);
}

// Ranges are start/end pairs, counted in 2-byte steps. Results are packed one after another, and a
// skipped range leaves no gap, so positions match the ranges only if none was skipped. Returns the
// number of entries stored per array.
int CDevice::ReadSimpleTraceInstStats(U32 nAddrRanges, const U64* paAddrRanges, U32 BufSize, U64* paFetchStat,
                                      U64* paSkipStat, U64* pOutTotalFetchCnt, U64* pOutTotalSkipCnt) {
    if (pOutTotalFetchCnt) *pOutTotalFetchCnt = 0;
    if (pOutTotalSkipCnt) *pOutTotalSkipCnt = 0;
    if (!paAddrRanges || !paFetchStat || !paSkipStat) return -1;
    if (nAddrRanges == 0) {
        LogWarnMsg("ReadSimpleInstTraceInstStats: invalid request size");
        return -1;
    }
    if (!connected.load()) {
        LogDebugMsg("ReadSimpleInstTraceInstStats: not connected");
        return -1;
    }
    if (!m_straceStarted.load()) {
        LogDebugMsg("ReadSimpleInstTraceInstStats: instruction trace not started");
        return -1;
    }
    if (!m_hwCaps[kCapStreaming].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_STREAMING, "hardware does not support streaming trace");
        return -1;
    }
    U32 stored = 0;
    U64 fetchTotal = 0, skipTotal = 0;
    for (U32 i = 0; i < nAddrRanges; ++i) {
        const U64 s = paAddrRanges[2 * i], e = paAddrRanges[2 * i + 1];
        // Unknown or reversed ranges are passed over without an error.
        if (s == kNone64 || e < s) continue;
        const U64 n = (e - s) / 2;
        if (n == 0) continue;
        // Room for two blocks, fetch and skip, each with n entries plus a total. For 0x100 to
        // 0x108, n is 4 and k is 10: fetch counts in 0 to 3, their total in 4, skip counts in 5 to
        // 8, their total in 9.
        const U64 k = 2 * (n + 1);
        if (8 * k >= 1000000000ull) {
            char msg[128];
            const int digits = AddrSize() * 2;
            std::snprintf(msg, sizeof msg, "LTRACE read request exceeds buffer size limit @ 0x%0*" PRIX64, digits, s);
            LogWarnMsg(msg);
            continue;
        }
        // The buffer only grows here and is reused by later ranges and calls until the trace is
        // stopped.
        if (k >= m_instStatsBuffer.size()) m_instStatsBuffer.assign(size_t(k), 0);
        const U64 start = s;
        const int r = HOSTIF_CALL(HOLVEX_STRACE_GetInstStats, m_instStatsBuffer.data(), &start, U32(k), 8u, 9u);
        if (r <= 0) continue;
        // Fewer values than requested shift the skip block, so its position follows from m, not n.
        const U64 m = std::min<U64>(U64(r) / 2 - 1, n);
        // BufSize must exceed the entries stored: 4 entries need room for 5. On reaching the
        // limit, earlier ranges are kept and their count is still returned.
        if (stored + m >= BufSize) {
            SetErrorMsg(DEVICE_ERR_MSG_STREAMING, "request exceeds output buffer size");
            break;
        }
        const U64* buf = m_instStatsBuffer.data();
        std::memcpy(paFetchStat + stored, buf, size_t(m) * 8);
        std::memcpy(paSkipStat + stored, buf + m + 1, size_t(m) * 8);
        fetchTotal = buf[m];
        skipTotal = buf[2 * m + 1];
        stored += U32(m);
    }
    if (pOutTotalFetchCnt) *pOutTotalFetchCnt = fetchTotal;
    if (pOutTotalSkipCnt) *pOutTotalSkipCnt = skipTotal;
    return int(stored);
}

// Queues a statistics read with its own copy of the ranges, so the caller's array may go once this
// returns. Each range reserves one entry more than its 2-byte steps: 0x100 to 0x108 gives 5.
int CDevice::ScheduleReadInstStats(U32 nRanges, const U64* ranges) {
    if (!ranges || nRanges == 0) return -1;
    U64 entries = 0;
    for (U32 i = 0; i < nRanges; ++i)
        if (ranges[2 * i + 1] >= ranges[2 * i]) entries += (ranges[2 * i + 1] - ranges[2 * i]) / 2 + 1;
    DEVICE_JOB job{};
    job.Type = HT_READ_INST_STATS;
    job.Arg0 = nRanges;
    job.Arg1 = entries;
    if (AllocJobParam(&job, 0, nRanges * 16 + 1) != 0 || AllocJobParam(&job, 1, U32(8 * entries + 1)) != 0 ||
        AllocJobParam(&job, 2, U32(8 * entries + 1)) != 0) {
        // Frees whichever of the three buffers were allocated before the failure.
        FreeJobParams(&job);
        return -1;
    }
    std::memcpy(job.pDyn0, ranges, size_t(nRanges) * 16);
    return ScheduleJob(&job, 3);
}

// Queues a text command. With an address size of 4, address 0x8000 and size 256 become
// "ReadIntoTraceCache 0x00008000 0x100".
int CDevice::ScheduleReadIntoTraceCache(U64 addr, U32 size) {
    const int source = int(DEVICE_ReadSysVar(DSV_TRACE_SOURCE));
    if (!m_hwCaps[DEVICE_InstTraceCapIndex(source)].load()) return -1;
    char a[32], s[32], cmd[128];
    std::snprintf(a, sizeof a, "0x%0*" PRIX64, AddrSize() * 2, addr);
    std::snprintf(s, sizeof s, "0x%X", size);
    std::snprintf(cmd, sizeof cmd, "%s %s %s", "ReadIntoTraceCache", a, s);
    return ScheduleJobStrArg(cmd, 0, true);
}
