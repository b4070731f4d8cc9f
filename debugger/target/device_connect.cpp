// Connection, probe commands and byte order.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "hostif.h"

namespace {

// The callback type carries only text, so each of the three handlers looks up the device anew and
// drops the message when there is none or when quiet is set. ConnectSimple registers them with the
// library.
void ProbeLogHandler(const char* text) {
    if (CDevice* d = CDevice::Instance(); d && !d->Config().quiet) DeviceToGuiApi::NotifyLogMsg(text, kLogProbeInfo);
}
void ProbeWarnHandler(const char* text) {
    if (CDevice* d = CDevice::Instance(); d && !d->Config().quiet) DeviceToGuiApi::NotifyLogMsg(text, kLogProbeWarning);
}
void ProbeErrorHandler(const char* text) {
    if (CDevice* d = CDevice::Instance(); d && !d->Config().quiet) DeviceToGuiApi::NotifyLogMsg(text, kLogProbeError);
}

}  // namespace

void CDevice::ClearCmdUponHolvexOpen() {
    std::lock_guard<std::mutex> guard(m_configMutex);
    m_cmdsUponOpen.clear();
}

// Entries stay in the list after use: ConnectSimple copies it, so each later connect runs them
// again, in the order they were added, until ClearCmdUponHolvexOpen empties it.
void CDevice::AddCmdUponHolvexOpen(const HOLVEX_CMD_ENTRY& entry) {
    std::lock_guard<std::mutex> guard(m_configMutex);
    m_cmdsUponOpen.push_back(entry);
}

// Success is judged by the answer text, not by the return code: an empty answer gives 0 whatever r
// holds, while any text is logged as an error and r is returned. `out` needs room for at least one
// byte.
int CDevice::ExecHolvexCmd(const char* cmd, U32 len, char* out, U8 logMsg) {
    if (!cmd || !out || len == 0) return -1;
    std::memset(out, 0, len);
    char command[1024];
    // Copies at most 1023 characters; a longer command is cut before it reaches the library.
    std::snprintf(command, sizeof command, "%s", cmd);
    const int r = HOSTIF_CALL(HOLVEX_ExecCommand, command, out, int(len));
    // Ends the text inside the buffer even when the answer filled all `len` bytes.
    out[len - 1] = 0;
    char msg[2048];
    if (out[0]) {
        std::snprintf(msg, sizeof msg, "Error executing Holvex command \"%s\": %s", command, out);
        LogErrorMsg(msg);
        return r;
    }
    if (logMsg) {
        std::snprintf(msg, sizeof msg, "Executed Holvex command \"%s\"", command);
        LogInfoMsg(msg);
    }
    return 0;
}

// Returns 0 without sending anything when ProbeRoad() is false. A null path sends the keyword
// followed by "=" and nothing else.
int CDevice::ExecHolvexScript(const char* path) {
    if (!ProbeRoad()) return 0;
    char cmd[1025];
    std::snprintf(cmd, sizeof cmd, "%s=%s", GetHolvexCmdName(7), path ? path : "");
    LogDebugMsg("Executing Holvex Script");
    char answer[1025];
    const int r = ExecHolvexCmd(cmd, sizeof answer, answer, 1);
    return r;
}

int CDevice::SetSuppressDeviceSelectionDialog(bool enabled) {
    if (!ProbeRoad()) return 0;
    char cmd[1025];
    std::snprintf(cmd, sizeof cmd, "%s=%s", GetHolvexCmdName(9), enabled ? "1" : "0");
    char answer[1025];
    return ExecHolvexCmd(cmd, sizeof answer, answer, 1);
}

int CDevice::ExecHolvexScriptFunc(const char* func, I64* outRetVal, U32* params, U32 numParams) {
    LogDebugMsg("Executing Holvex Script Function");
    return HOSTIF_CALL(HOLVEX_ExecScriptFunc, func, reinterpret_cast<int64_t*>(outRetVal), params, numParams);
}

// The active interface table is tested before the record: with any table but the probe's there is
// nothing to select, and hostIF only picks the log text.
int CDevice::SelectHostIF() {
    const DEV_CONFIG c = Config();
    if (HOSTIF_GetCurrentApi() != &HostInterfaceApiProbe) {
        LogInfoMsg(c.hostIF == HOST_IF_SIMULATOR ? "Connect: host interface is Simulator"
                                                 : "Connect: host interface is GDB");
        return 0;
    }
    switch (c.hostIF) {
    case HOST_IF_IP: {
        // 1 is the library's failure; an unbound function answers -1.
        if (HOLVEX_SelectIP(c.hostName, 0) != 0) {
            LogWarnMsg("Connect: error during configuration of IP interface");
            return -1;
        }
        return 0;
    }
    case HOST_IF_USB:
        // A serial number of 0 or less counts as not given: no emulator is selected by number and
        // the call still succeeds.
        if (c.useSerialNo && c.usbSerialNo >= 1) {
            if (HOLVEXARM_EMU_SelectByUSBSN(uint32_t(c.usbSerialNo)) < 0) {
                LogWarnMsg("Connect: serial number not found on usb");
                return -1;
            }
        }
        return 0;
    case HOST_IF_GDB_SERVER: LogInfoMsg("Connect: host interface is GDB"); return 0;
    default: LogWarnMsg("Connect: unknown host interface"); return -1;
    }
}

// The whole text is parsed before the first command is sent, so a malformed item means that none
// is sent. -1 stands for a parse failure only; the probe's answers do not change the result.
int CDevice::ExecFlashLoaderCommands() {
    const DEV_CONFIG c = Config();
    if (!c.flashLoader[0] || !ProbeRoad()) return 0;
    std::vector<std::string> cmds;
    if (ParseFlashLoaderText(c.flashLoader, &cmds) != 0) return -1;
    for (const std::string& cmd : cmds) {
        char answer[128] = {};
        HOSTIF_CALL(HOLVEX_ExecCommand, cmd.c_str(), answer, int(sizeof answer));
    }
    return 0;
}

// Runs between HOLVEX_Open and HOLVEX_Connect, so the device name, byte order, core, interface and
// speed are set before the target is contacted.
int CDevice::ConfigureProbeForTarget() {
    if (ExecFlashLoaderCommands() == -1) return -1;
    const DEV_CONFIG c = Config();
    if (ProbeRoad()) {
        char cmd[1025];
        std::snprintf(cmd, sizeof cmd, "%s=%s", GetHolvexCmdName(8), c.deviceName);
        char answer[2049] = {};
        HOSTIF_CALL(HOLVEX_ExecCommand, cmd, answer, int(sizeof answer));
        // Any answer text means that the device name was refused; ConnectSimple then closes the
        // probe again.
        if (answer[0]) return -1;
    }
    HOSTIF_CALL(HOLVEX_SetEndian, c.endian);
    HOSTIF_CALL(HOLVEXARM_SetCoreIndex, uint32_t(c.coreIndex));
    HOSTIF_CALL(HOLVEX_TIF_Select, c.targetIF);
    if (c.multipleTargets) HOSTIF_CALL(HOLVEX_ConfigJTAG, c.irPre, c.drPre);
    // The maximum setting wins over the adaptive one, and both win over the number. The record
    // holds Hz and the call takes kHz: 4000000 is passed as 4000.
    HOSTIF_SetSpeed(c.useMaxSpeed ? 0u : c.useAdaptive ? 65535u : uint32_t(c.speed) / 1000u);
    return 0;
}

// CM_CONNECT_ONLY neither drops an existing connection first nor runs FinishConnect. The other
// modes do both, and a negative result of ConnectSimple ends the call before FinishConnect.
int CDevice::Connect(CONNECT_MODES mode) {
    firstHaltAfterConnect = mode == CM_DOWNLOAD_RESET ? 1 : 0;
    if (mode == CM_CONNECT_ONLY) return ConnectSimple(mode);
    Disconnect();
    const int rc = ConnectSimple(mode);
    if (rc < 0) return rc;
    FinishConnect(mode);
    return 0;
}

// Order matters here: handlers, script and the beforeOpen commands precede HOLVEX_Open, the
// remaining commands and the configuration need the open probe, and HOLVEX_Connect comes last. The
// failure paths after a successful open close the probe before returning -1.
int CDevice::ConnectSimple(CONNECT_MODES mode) {
    const uint8_t firstHalt = firstHaltAfterConnect.load();
    ResetConnectionState();
    firstHaltAfterConnect = firstHalt;  // decided by the connect request
    if (SelectHostIF() != 0) return -1;
    // Installed before the open so that messages raised while opening already reach the log.
    HOSTIF_CALL(HOLVEX_EnableLog, &ProbeLogHandler);
    HOSTIF_CALL(HOLVEX_SetErrorOutHandler, &ProbeErrorHandler);
    HOSTIF_CALL(HOLVEX_SetWarnOutHandler, &ProbeWarnHandler);
    DEV_CONFIG c = Config();
    if (c.scriptFile[0]) ExecHolvexScript(c.scriptFile);
    LogDebugMsg("Opening connection to Holvex...");
    std::vector<HOLVEX_CMD_ENTRY> cmds;
    {
        // The list is copied so that the mutex is not held while commands run, and an entry added
        // from another thread cannot disturb the loops below.
        std::lock_guard<std::mutex> guard(m_configMutex);
        cmds = m_cmdsUponOpen;
    }
    char msg[2048];
    char answer[1025];
    for (const auto& e : cmds)
        if (e.beforeOpen == 1) {
            std::snprintf(msg, sizeof msg, "Executing Command %s before open", e.cmd.c_str());
            LogDebugMsg(msg);
            ExecHolvexCmd(e.cmd.c_str(), sizeof answer, answer, e.logMsg);
        }
    const char* err = HOSTIF_CALL(HOLVEX_Open);
    LogDebugMsg("Executing HDebug_Open()");
    // HOLVEX_Open answers null on success and an error text otherwise.
    if (err) {
        std::snprintf(msg, sizeof msg, "Open: HOLVEX API call failed with error message: %s", err);
        LogWarnMsg(msg);
        return -1;
    }
    // Sent for the two attach modes only, once the probe is open and ahead of the stored
    // after-open commands.
    if (mode == CM_ATTACH || mode == CM_ATTACH_HALT) {
        for (int k : {11, 12}) {
            char cmd[1024];
            std::snprintf(cmd, sizeof cmd, "%s=%d", GetHolvexCmdName(k), 1);
            RunProbeCommandLogged(cmd, 1025);
        }
    }
    for (const auto& e : cmds)
        if (e.beforeOpen == 0) {
            std::snprintf(msg, sizeof msg, "Executing Command %s after open", e.cmd.c_str());
            LogDebugMsg(msg);
            ExecHolvexCmd(e.cmd.c_str(), sizeof answer, answer, e.logMsg);
        }
    if (c.deviceIndex == -1) SetSuppressDeviceSelectionDialog(true);
    m_serialNo = U32(HOSTIF_CALL(HOLVEX_GetSN));
    UpdateHolvexFirmwareStr();
    UpdateHolvexWebserverURL();
    LogDebugMsg("Configuring hardware...");
    if (ConfigureProbeForTarget() == -1) {
        LogWarnMsg("Connect: could not configure Holvex");
        HOSTIF_CALL(HOLVEX_Close);
        return -1;
    }
    // Both conditions must hold: a return of 0 and then a connected state of exactly 1. A first
    // failure is retried once before the connect is given up.
    bool ok = HOSTIF_CALL(HOLVEX_Connect) == 0 && HOSTIF_CALL(HOLVEX_IsConnected) == 1;
    if (!ok) {
        connected = 0;
        LogDebugMsg("Connecting to target...");
        ok = HOSTIF_CALL(HOLVEX_Connect) == 0 && HOSTIF_CALL(HOLVEX_IsConnected) == 1;
    }
    if (!ok) {
        LogWarnMsg("Connect: HOLVEX API call failed");
        HOSTIF_Close();
        return -1;
    }
    // Set before the updates below because UpdateEndianess asks the probe only when this flag is
    // set; otherwise it would report the configured order.
    connected = 1;
    CORE_NoteCodeChanged();  // the code is now the target's
    UpdateTIFSpeed();
    UpdateHWCapabilityFlags();
    UpdateEndianess();
    UpdateMemZones();
    running = 1;
    return 0;
}

// Takes the connected flag afresh from the library instead of keeping ConnectSimple's value. A
// probe that is not open leaves it at 0, and the result is 0 in either case.
int CDevice::FinishConnect(CONNECT_MODES) {
    invalidStatusReported = 0;
    srcStepInProgress = 0;
    connected = 0;
    if (HOSTIF_CALL(HOLVEX_IsOpen) == 0) return 0;
    connected = HOSTIF_CALL(HOLVEX_IsConnected) != 0 ? 1 : 0;
    HOSTIF_CALL(HOLVEX_EnableSoftBPs, int8_t(1));
    if (connected.load()) HOSTIF_CALL(HOLVEX_SetEndian, Config().endian);
    UpdateEndianess();
    return 0;
}

// Does nothing when not connected. Breakpoints and data events are cleared while the probe is
// still open, and that step is skipped once an invalid status has been reported.
int CDevice::Disconnect() {
    if (!connected.load()) return 0;
    if (!invalidStatusReported.load()) {
        HOSTIF_CALL(HOLVEX_ClrBPEx, 0xFFFFFFFFu);
        HOSTIF_CALL(HOLVEX_ClrDataEvent, 0xFFFFFFFFu);
    }
    ResetConnectionState();
    HOSTIF_CALL(HOLVEX_Close);
    return 0;
}

// Bit 0 of the library's answer is the data order and bit 1 the code order: 2 gives data 0 and
// code 1. Without a connection, or on a negative answer, both take the configured value.
void CDevice::UpdateEndianess() {
    int data = Config().endian, code = data;
    if (connected.load()) {
        const int r = HOSTIF_CALL(HOLVEX_GetCurrentEndian);
        if (r >= 0) {
            data = r & 1;
            code = (r >> 1) & 1;
        }
    }
    const int prevData = m_dataEndian.load(), prevCode = m_codeEndian.load();
    // The event carries the previous pair, not the new one, and is sent only if at least one of
    // the two changed.
    if (data != prevData || code != prevCode) DeviceToGuiApi::NotifyEndianessChanged(prevData, prevCode);
    m_dataEndian = data;
    m_codeEndian = code;
}

// The order is read back rather than assumed, so the stored values show what the probe reports.
// Without a connection UpdateEndianess uses the configured order and the argument plays no part.
void CDevice::ApplyDataEndianess(ENDIAN endian) {
    if (connected.load()) HOSTIF_CALL(HOLVEX_SetEndian, int(endian));
    UpdateEndianess();
}
