// Streaming channels of a running target: SWO stimulus ports, the DCX terminal,
// high-speed sampling of memory blocks and power samples; the core-clock
// measurement SWO needs; switching the target supply on.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "device.h"
#include "hostif.h"

namespace {

constexpr int kCapBma = 0, kCapSwo = 1, kCapPower = 3;
constexpr U32 kTifSwd = 1;

struct PowerCaps {
    U32 size = 12, channelMask = 0, flags = 0;
};

std::string FormatHz(U32 hz) {
    char b[32];
    if (hz >= 1000000 && hz % 1000000 == 0)
        std::snprintf(b, sizeof b, "%u MHz", hz / 1000000);
    else if (hz >= 1000 && hz < 1000000 && hz % 1000 == 0)
        std::snprintf(b, sizeof b, "%u kHz", hz / 1000);
    else
        std::snprintf(b, sizeof b, "%u Hz", hz);
    return b;
}

}  // namespace

// ---- SWO -----------------------------------------------------------------------------

int CDevice::StartSWO(U32 CpuHz, U32 SWOHz, U32 PortMask) {
    const char* error = nullptr;
    if (!connected.load())
        error = "not connected";
    else if (U32(Config().targetIF) != kTifSwd)
        error = "target interface not set to SWD";
    else if (!m_hwCaps[kCapSwo].load())
        error = "SWO trace not supported";
    else if (m_straceStarted.load())
        error = "SWO trace cannot be used in conjunction with instruction trace";
    if (error) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, error);
        return -1;
    }
    if (HOSTIF_CALL(HOLVEXARM_SWO_DisableTarget, 0xFFFFFFFFu) < 0) {
        LogWarnMsg("HDebug_SWO_DisableTarget: Holvex API call failed");
        return -1;
    }
    if (HOSTIF_CALL(HOLVEX_SWO_Control, 2u, nullptr) < 0) return -1;
    const U32 cpu = CpuHz ? CpuHz : m_coreClockHz.load();
    if (cpu == 0) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "SWO trace cannot be started: invalid core frequency");
        return -1;
    }
    U32 swo = SWOHz;
    if (swo == 0) {
        U32 speeds[10] = {};
        swo = GetCompatibleSWOSpeeds(cpu, 10, speeds) > 0 ? speeds[0] : 0;
    }
    if (HOSTIF_CALL(HOLVEXARM_SWO_EnableTarget, cpu, swo, 0u, PortMask) < 0) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "Holvex API call failed");
        return -1;
    }
    m_swoStarted = true;
    return 0;
}

int CDevice::StopSWO(U32 PortMask) {
    if (!connected.load()) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "not connected");
        return -1;
    }
    if (invalidStatusReported.load()) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "connection lost");
        return -1;
    }
    if (!m_hwCaps[kCapSwo].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "SWO trace not supported");
        return -1;
    }
    if (!m_swoStarted.load()) {
        LogDebugMsg("StopSWO: SWO trace not started");
        return 0;
    }
    if (m_straceStarted.load()) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "SWO trace cannot be used in conjunction with instruction trace");
        return -1;
    }
    if (HOSTIF_CALL(HOLVEXARM_SWO_DisableTarget, PortMask) < 0) {
        LogWarnMsg("HDebug_SWO_DisableTarget: Holvex API call failed.");
        return -1;
    }
    m_swoStarted = false;
    return 0;
}

int CDevice::ReadSWODataPort(U32 Port, U32 NumBytes, U8* paData) {
    if (!paData) {
        LogWarnMsg("ReadSWODataPort: invalid data buffer");
        return -1;
    }
    if (NumBytes == 0 || NumBytes > 4000) {
        LogWarnMsg("ReadSWODataPort: invalid read request size");
        return -1;
    }
    if (!connected.load()) {
        LogDebugMsg("ReadSWODataPort: not connected.");
        return -1;
    }
    if (!m_hwCaps[kCapSwo].load()) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "SWO trace not supported");
        return -1;
    }
    if (!m_swoStarted.load() && !m_straceStarted.load()) {
        LogDebugMsg("ReadSWODataPort: SWO trace not started");
        return -1;
    }
    int count = HOSTIF_CALL(HOLVEXARM_SWO_ReadStimulus, Port, paData, NumBytes);
    if (count == 0) {
        LogDebugMsg("ReadSWODataPort: 0 bytes read");
        return 0;
    }
    HOSTIF_CALL(HOLVEX_SWO_Control, 2u, &count);
    return count;
}

int CDevice::GetCompatibleSWOSpeeds(U32 CpuHZ, U32 NumItems, U32* paItems) {
    const U32 cpu = CpuHZ ? CpuHZ : m_coreClockHz.load();
    if (!paItems || NumItems == 0) {
        LogWarnMsg("GetCompatibleSWOFreqs: invalid input buffer");
        return -1;
    }
    if (!connected.load()) {
        LogDebugMsg("GetCompatibleSWOFreqs: not connected");
        return -1;
    }
    if (!m_hwCaps[kCapSwo].load()) {
        LogDebugMsg("GetCompatibleSWOFreqs: SWO not supported");
        return -1;
    }
    if (cpu) {
        const int r = HOSTIF_CALL(HOLVEXARM_SWO_GetCompatibleSpeeds, cpu, 0u, paItems, NumItems);
        if (r > 0) return int(std::min<U32>(U32(r), NumItems));
    }
    LogWarnMsg("Could not find compatible SWO frequencies for CPU clock given.");
    return -1;
}

int CDevice::MeasureCoreSpeed() {
    U64 ram;
    {
        std::lock_guard<std::mutex> guard(m_infoMutex);
        ram = m_ramAddr;
    }
    if (ram == kNone64) {
        SetErrorMsg(DEVICE_ERR_MSG_SWO, "MeasureCoreSpeed: invalid RAM address");
        return -1;
    }
    if (!connected.load()) {
        LogDebugMsg("MeasureCoreSpeed: not connected");
        return -1;
    }
    if (!halted.load() && PollTargetHaltStatus(50) != 1) {
        LogDebugMsg("MeasureCoreSpeed: not halted");
        return -1;
    }
    if (ram != 0) {
        const int hz = HOSTIF_CALL(HOLVEX_MeasureCPUSpeedEx, U32(ram), 1, 1);
        if (hz > 0) {
            char msg[64];
            std::snprintf(msg, sizeof msg, "Core speed measured at %d Hz", hz);
            LogDebugMsg(msg);
            m_coreClockHz = U32(hz);
            return hz;
        }
    }
    SetErrorMsg(DEVICE_ERR_MSG_SWO, "could not determine core frequency");
    return -1;
}

// ---- DCX terminal ----------------------------------------------------------------------

namespace {
// Runs one DCX set-up command; 0, or -1 when the probe reported an error and failed.
int DcxCommand(CDevice* d, const std::string& cmd) {
    std::string error;
    const int r = d->RunProbeCommandLogged(cmd.c_str(), 513, true, &error);
    if (error.empty() || r == 0) return 0;
    d->LogWarnMsg(("Holvex API call failed: " + error).c_str());
    return -1;
}
}  // namespace

int CDevice::InitDCXCtrlBlockAddr() {
    const U64 addr = Config().dcxCbAddr;
    if (addr == kNone64) return 0;
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "%s 0x%" PRIx64, "SetDCXAddr", addr);
    return DcxCommand(this, cmd);
}

int CDevice::InitDCXSearchRanges() {
    const DEV_CONFIG c = Config();
    const int n = std::min(c.dcxNumSearchRanges, int(std::size(c.dcxSearchRanges)));
    if (n <= 0) return 0;
    char item[64];
    std::snprintf(item, sizeof item, " 0x%" PRIX64 " 0x%" PRIX64, c.dcxSearchRanges[0].addr, c.dcxSearchRanges[0].size);
    std::string text = std::string("SetDCXSearchRanges") + item;
    for (int i = 1; i < n; ++i) {
        std::snprintf(item, sizeof item, ", 0x%" PRIX64 " 0x%" PRIX64, c.dcxSearchRanges[i].addr,
                      c.dcxSearchRanges[i].size);
        text += item;
    }
    if (text.size() > 1023) text.resize(1023);
    return DcxCommand(this, text);
}

int CDevice::StartDCX() {
    if (!connected.load()) {
        LogDebugMsg("StartDCX: Not connected");
        return -1;
    }
    if (!m_hwCaps[kCapBma].load()) {
        LogDebugMsg("StartDCX: not supported");
        return -1;
    }
    InitDCXSearchRanges();
    InitDCXCtrlBlockAddr();
    LogDebugMsg("Starting DCX");
    if (HOSTIF_CALL(HOLVEX_DCXTERMINAL_Control, 0u, nullptr) != 0) {
        LogWarnMsg("StartDCX: HOLVEX API call failed: ");
        return -1;
    }
    m_dcxStarted = true;
    return 0;
}

int CDevice::StopDCX() {
    if (!connected.load()) {
        LogDebugMsg("StopDCX: Not connected");
        return -1;
    }
    if (!m_dcxStarted.load()) {
        LogDebugMsg("StopDCX: DCX not started");
        return 0;
    }
    LogDebugMsg("Stopping DCX");
    const int r = HOSTIF_CALL(HOLVEX_DCXTERMINAL_Control, 1u, nullptr);
    m_dcxStarted = false;
    if (r != 0) LogWarnMsg("StopDCX: HOLVEX API call failed");
    return 0;
}

int CDevice::ReadDCX(U32 BuffIdx, U32 NumBytes, U8* paData) {
    char msg[128];
    if (!paData) return LogWarnMsg("ReadDCX: invalid data buffer"), -1;
    if (NumBytes == 0) {
        std::snprintf(msg, sizeof msg, "ReadDCX: invalid transfer size: %d bytes", int(NumBytes));
        LogWarnMsg(msg);
        return -1;
    }
    if (!DEVICE_ReadSysVar(DSV_DCX_ENABLED)) return LogDebugMsg("ReadDCX: not enabled"), -1;
    if (!m_dcxStarted.load()) return LogDebugMsg("ReadDCX: not started"), -1;
    if (!connected.load()) return LogDebugMsg("ReadDCX: not connected"), -1;
    if (!m_hwCaps[kCapBma].load()) return LogDebugMsg("ReadDCX: target does not support background memory access"), -1;
    const int r = HOSTIF_CALL(HOLVEX_DCXTERMINAL_Read, BuffIdx, paData, NumBytes);
    if (r >= 0) return r;
    LogWarnMsg("ReadDCX: HOLVEX API call failed");
    return -1;
}

int CDevice::WriteDCX(U32 BuffIdx, U32 NumBytes, const U8* paData) {
    if (!paData) return LogWarnMsg("WriteDCX: invalid data buffer"), 0;
    if (NumBytes == 0) return LogWarnMsg("WriteDCX: invalid transfer size"), 0;
    if (!connected.load()) return LogDebugMsg("WriteDCX: Not connected"), 0;
    if (!DEVICE_ReadSysVar(DSV_DCX_ENABLED)) return LogDebugMsg("WriteDCX: not enabled"), 0;
    if (!m_dcxStarted.load()) return LogDebugMsg("WriteDCX: not started"), 0;
    if (!m_hwCaps[kCapBma].load())
        return LogDebugMsg("WriteDCX: target does not support background memory access"), -1;
    const int r = HOSTIF_CALL(HOLVEX_DCXTERMINAL_Write, BuffIdx, paData, NumBytes);
    if (r >= 0) return r;
    LogWarnMsg("WriteDCX: HOLVEX API call failed");
    return 0;
}

// ---- high-speed sampling ------------------------------------------------------------------

int CDevice::StartHSS(U32 Cnt, const U64* paAddrRanges, int interval_us, U32 Flags) {
    if (!paAddrRanges || Cnt < 1 || Cnt > 511) {
        LogWarnMsg("StartHSS: invalid address range input");
        return -1;
    }
    if (!connected.load()) {
        LogDebugMsg("StartHSS: not connected");
        return -1;
    }
    const int period = interval_us < 0 ? 0 : interval_us;
    std::vector<U32> blocks(512 * 4, 0);
    LogDebugMsg("Starting HSS");
    for (U32 i = 0; i < Cnt; ++i) {
        const U64 start = paAddrRanges[2 * i], end = paAddrRanges[2 * i + 1];
        blocks[4 * i] = U32(start);
        blocks[4 * i + 1] = U32(end) - U32(start);
        char msg[96];
        std::snprintf(msg, sizeof msg, "%u: Addr=0x%X, NumBytes=%u", i, blocks[4 * i], blocks[4 * i + 1]);
        LogDebugMsg(msg);
    }
    const int r = HOSTIF_CALL(HOLVEX_HSS_Start, blocks.data(), int(Cnt), period, int(Flags));
    if (r == 0) {
        m_hssStarted = true;
        return 0;
    }
    const char* why = r == -2   ? "Failed to allocate memory for one or more buffers on the debug probe side"
                      : r == -3 ? "Too many memory blocks specified"
                      : r == -4 ? "Target hardware does not support high speed sampling"
                                : "Unspecified error";
    char msg[160];
    std::snprintf(msg, sizeof msg, "StartHSS: %s", why);
    LogWarnMsg(msg);
    return -1;
}

int CDevice::StopHSS() {
    if (!connected.load()) return LogDebugMsg("StopHSS: Not connected"), -1;
    if (!m_hssStarted.load()) return LogDebugMsg("StopHSS: hss data capture not active"), -1;
    LogDebugMsg("Stopping HSS");
    const int r = HOSTIF_CALL(HOLVEX_HSS_Stop);
    m_hssStarted = false;
    if (r < 0) return LogWarnMsg("StopHSS: HOLVEX API call failed"), -1;
    return 0;
}

int CDevice::ReadHSS(U32 Cnt, U8* paData) {
    if (!paData) return LogWarnMsg("ReadHSS: invalid data buffer"), 0;
    if (Cnt == 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "ReadHSS: invalid transfer size: %d bytes", int(Cnt));
        LogWarnMsg(msg);
        return 0;
    }
    if (!m_hssStarted.load()) return LogDebugMsg("ReadHSS: not started"), 0;
    if (!connected.load()) return LogDebugMsg("ReadHSS: not connected"), 0;
    const int r = HOSTIF_CALL(HOLVEX_HSS_Read, paData, Cnt);
    if (r >= 0) return r;
    LogWarnMsg("ReadHSS: HOLVEX API call failed");
    return 0;
}

// ---- power trace ----------------------------------------------------------------------------

int CDevice::StartPowerTrace(U32 ChannelMask, U32 FreqHz, U32 RefSelect, U32 EnableCond) {
    if (!connected.load()) return LogDebugMsg("StartPowerTrace: not connected"), -1;
    PowerCaps caps;
    if (HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 4, nullptr, &caps) != 0 || (ChannelMask & ~caps.channelMask)) {
        LogErrorMsg("StartPowerTrace: not all of the selected channels are supported.");
        return -1;
    }
    const U32 flags = ((caps.flags >> 1) & 1) ? 2 : 0;
    const U32 setup[6] = {24, ChannelMask, FreqHz, RefSelect, EnableCond, flags};
    int freq = int(FreqHz);
    if (std::memcmp(setup, m_lastPowerSetup, sizeof setup) != 0) {
        freq = HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 0, const_cast<U32*>(setup), nullptr);
        std::memcpy(m_lastPowerSetup, setup, sizeof setup);
    }
    char msg[256];
    if (freq < 0) {
        std::snprintf(msg, sizeof msg, "StartPowerTrace: configuration returned error code %d", freq);
        LogErrorMsg(msg);
        return -1;
    }
    if (U32(freq) != FreqHz) {
        std::snprintf(msg, sizeof msg, "The requested power sampling frequency (%s) is not supported. Selecting %s",
                      FormatHz(FreqHz).c_str(), FormatHz(U32(freq)).c_str());
        LogErrorMsg(msg);
    }
    PowerCaps again;
    m_powerTimeBase =
        (HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 4, nullptr, &again) == 0 && ((again.flags >> 1) & 1)) ? 1000000 : 1000;
    LogDebugMsg("Starting Power Trace");
    const int r = HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 1, nullptr, nullptr);
    if (r < 0) {
        std::snprintf(msg, sizeof msg, "StartPowerTrace: Power sampling could not be started. Holvex error code: %d", r);
        LogErrorMsg(msg);
        return r;
    }
    m_powerStarted = true;
    return freq;
}

int CDevice::StopPowerTrace() {
    if (!connected.load()) return LogDebugMsg("StopPowerTrace: Not connected"), -1;
    if (!m_powerStarted.load()) return LogDebugMsg("StopPowerTrace: power trace not started"), -1;
    LogDebugMsg("Stopping Power Trace");
    const int r = HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 2, nullptr, nullptr);
    m_powerStarted = false;
    if (r < 0) return LogWarnMsg("StopPowerTrace: HOLVEX API call failed"), -1;
    if (r > 0) {
        // Samples still buffered: one read for exactly those.
        DEVICE_JOB job{};
        job.Type = HT_READ_POWER_TRACE;
        job.Arg0 = U64(r);
        job.Arg1 = 1;
        if (AllocJobParam(&job, 0, U32(8 * r)) == 0) ScheduleJob(&job, 3);
    }
    return 0;
}

int CDevice::FlushPowerTrace() {
    if (!connected.load()) return LogDebugMsg("FlushPowerTrace: Not connected"), -1;
    LogDebugMsg("Flushing Holvex's power trace buffer");
    if (HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 3, nullptr, nullptr) >= 0) return 0;
    LogWarnMsg("FlushPowerTrace: HOLVEX API call failed");
    return -1;
}

int CDevice::ReadPowerTrace(U32 NumSamples, U64* paOutSamples, bool AllowReadWhenStopped) {
    if (!paOutSamples) return LogWarnMsg("ReadPowerTrace: invalid data buffer"), 0;
    if (NumSamples == 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "ReadPowerTrace: invalid transfer size: %u samples", NumSamples);
        LogWarnMsg(msg);
        return 0;
    }
    if (!m_powerStarted.load() && !AllowReadWhenStopped) return LogDebugMsg("ReadPowerTrace: not started"), 0;
    if (!connected.load()) return LogDebugMsg("ReadPowerTrace: not connected"), 0;
    LogDebugMsg("Reading Power Trace");
    const int r = HOSTIF_CALL(HOLVEX_POWERTRACE_Read, paOutSamples, NumSamples);
    if (r >= 0) return r;
    LogWarnMsg("ReadPowerTrace: HOLVEX API call failed");
    return 0;
}

int CDevice::TurnOnTargetPower() {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "%s=1", "SupplyPower");
    std::string error;
    const int r = RunProbeCommandLogged(cmd, 256, true, &error);
    return (!error.empty() && r != 0) ? 1 : 0;
}
