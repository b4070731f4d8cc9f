// Device information, probe information and hardware capabilities.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device.h"
#include "hostif.h"
#include "probe_lib.h"

namespace {

// Asks the probe library about the selected device, the supported cores, the probe and its trace
// abilities, and keeps the answers in CDevice members. Raw records are filled by the library and
// decoded here by fixed byte offsets. The update functions mostly do their library calls first and
// take m_infoMutex only to store the result, while the getters return copies under the same mutex.
// The capability flags depend on the core id that UpdateDeviceInfo stores, so that must run before
// UpdateHWCapabilityFlags. The free functions at the end work without a CDevice object.
constexpr size_t kDeviceInfoSize = 2424;

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters: 78 56 34 12 gives 0x12345678.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Decodes a table of up to 32 address and size pairs, 8 bytes each. The first entry with size 0
// ends the list, so entries behind such a gap are not seen. A full table takes 256 bytes: the one
// at offset 48 ends at 304, where the next one starts, and that ends at 560, where the core id is
// read.
std::vector<std::pair<U64, U64>> Areas(const uint8_t* rec, size_t offset) {
    std::vector<std::pair<U64, U64>> areas;
    for (int i = 0; i < 32; ++i) {
        const uint8_t* a = rec + offset + size_t(i) * 8;
        const uint32_t size = Le32(a + 4);
        if (size == 0) break;
        areas.emplace_back(Le32(a), size);
    }
    return areas;
}

// Keeps what precedes the word, including the blank before it: "V1 compiled today" becomes "V1 ".
// A text without the word is returned whole.
std::string CutAtCompiled(const char* text) {
    std::string s(text);
    const size_t p = s.find("compiled");
    if (p != std::string::npos) s.resize(p);
    return s;
}

}  // namespace

// Returns -1 when the configured name resolves to no index. By then the core name is empty and the
// core id is 0, but the RAM and flash areas still hold their former values.
int CDevice::UpdateDeviceInfo() {
    {
        std::lock_guard<std::mutex> guard(m_infoMutex);
        m_coreName.clear();
    }
    m_coreId = 0;
    DEV_CONFIG c = Config();
    int index = c.deviceIndex;
    // A negative index means not resolved yet. The index found is written back to m_config so that
    // later calls can skip the search by name.
    if (index < 0) {
        index = GetDeviceIndexByName(c.deviceName);
        std::lock_guard<std::mutex> guard(m_configMutex);
        m_config.deviceIndex = index;
    }
    if (index < 0) return -1;
    alignas(8) uint8_t rec[kDeviceInfoSize] = {};
    const uint32_t size = kDeviceInfoSize;
    // The record's first four bytes tell the library how large the caller's buffer is; they must
    // be set before the call.
    std::memcpy(rec, &size, 4);
    HOSTIF_CALL(HOLVEX_DEVICE_GetInfo, index, rec);
    const char* name = nullptr;
    // Offset 8 holds a pointer to the name, not the text itself. It is copied out as bytes, and a
    // null or empty name is replaced below.
    std::memcpy(&name, rec + 8, sizeof name);
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        std::snprintf(m_config.deviceName, 256, "%s", name && *name ? name : "Unspecified");
    }
    m_ramAddr = Le32(rec + 24);
    m_coreId = Le32(rec + 560);
    char coreName[32] = {};
    HOSTIF_CALL(HOLVEXARM_Core2CoreName, m_coreId.load(), coreName, uint32_t(sizeof coreName));
    coreName[31] = 0;
    {
        std::lock_guard<std::mutex> guard(m_infoMutex);
        m_coreName = coreName;
    }
    // Both calls lock m_infoMutex themselves. The mutex is not recursive, so the block above has
    // to release it first.
    UpdateRamAreaInfo(rec);
    UpdateFlashAreaInfo(rec);
    return 0;
}

// A null info just empties the list.
void CDevice::UpdateRamAreaInfo(const void* info) {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_ramAreas.clear();
    if (info) m_ramAreas = Areas(static_cast<const uint8_t*>(info), 304);
}

void CDevice::UpdateFlashAreaInfo(const void* info) {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_flashAreas.clear();
    if (info) m_flashAreas = Areas(static_cast<const uint8_t*>(info), 48);
}

void CDevice::UpdateSupportedCoresList() {
    std::vector<U32> cores;
    // Index -1 with no record asks for the number of devices. A result of 0 or less skips the loop
    // and leaves an empty list.
    const int n = HOSTIF_CALL(HOLVEX_DEVICE_GetInfo, -1, nullptr);
    for (int i = 0; i < n; ++i) {
        alignas(8) uint8_t rec[kDeviceInfoSize] = {};
        const uint32_t size = kDeviceInfoSize;
        std::memcpy(rec, &size, 4);
        HOSTIF_CALL(HOLVEX_DEVICE_GetInfo, i, rec);
        // The top byte of the core id is its family: 0x0E000000 gives 14. Families outside 1 to 20
        // and those listed below are left out of the list.
        const U32 core = Le32(rec + 560), family = core >> 24;
        if (family < 1 || family > 20) continue;
        if (family == 2 || family == 4 || family == 5 || family == 13 || family == 16 || family == 17 || family == 18)
            continue;
        bool known = false;
        // Many devices can share a core, so a core id is added only at its first appearance. The
        // list keeps the library's device order.
        for (U32 k : cores) known |= k == core;
        if (known) continue;
        if (cores.size() >= 1024) {
            LogErrorMsg("Internal error. supported cores list has insufficent size.");
            break;
        }
        cores.push_back(core);
    }
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_supportedCores = cores;
}

void CDevice::UpdateHolvexFirmwareStr() {
    char text[256] = {};
    HOSTIF_CALL(HOLVEX_GetFirmwareString, text, int(sizeof text));
    text[255] = 0;
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_firmware = CutAtCompiled(text);
}

void CDevice::UpdateHolvexWebserverURL() {
    alignas(8) uint8_t rec[64] = {};
    const int r = HOSTIF_CALL(HOLVEX_GetWebServerInfo, rec);
    // This default stands when the library call fails. Otherwise the port comes from two bytes,
    // low byte first: 0x88 and 0x4A give 0x4A88, which is 19080.
    int port = 19080;
    if (r >= 0) {
        port = rec[4] | rec[5] << 8;
        if (port == 0) {
            const uint32_t v = HOSTIF_CALL(HOLVEX_GetDLLVersion);
            // A reported port of 0 is replaced by the default only for these library versions.
            // With other versions the function leaves here and m_webServerUrl keeps its former
            // value.
            if (!(v < 62006 || v == 62100 || v == 62101)) return;
            port = 19080;
        }
    }
    char url[2048];
    std::snprintf(url, sizeof url, "http://%s:%d", "127.0.0.1", port);
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_webServerUrl = url;
}

// Without a connection the former list stays. The count is clamped to 0..16 because it bounds the
// reads from the local array, and a zone without a name still gets an empty entry so that list
// positions match the library's.
void CDevice::UpdateMemZones() {
    if (!connected.load()) return;
    struct ZoneRecord {
        const char* name;
        uint8_t rest[32];
    } zones[16] = {};
    int n = HOSTIF_CALL(HOLVEX_GetMemZones, zones, 16);
    if (n < 0) n = 0;
    if (n > 16) n = 16;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.emplace_back(zones[i].name ? std::string(zones[i].name).substr(0, 127) : "");
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_memZones = names;
}

// Reads into a local record and changes no member, unlike UpdateDeviceInfo. outCore may be null.
int CDevice::GetDeviceInfo(const char* name, U32* outCore) {
    if (!name) {
        LogWarnMsg("Invalid device name supplied to function GetDeviceInfo.");
        return -1;
    }
    const int index = GetDeviceIndexByName(name);
    alignas(8) uint8_t rec[kDeviceInfoSize] = {};
    const uint32_t size = kDeviceInfoSize;
    std::memcpy(rec, &size, 4);
    HOSTIF_CALL(HOLVEX_DEVICE_GetInfo, index, rec);
    if (outCore) *outCore = Le32(rec + 560);
    return 0;
}

// Sets every capability to present, the assumption that holds until UpdateHWCapabilityFlags has
// asked a connected probe.
void CDevice::ResetHWCapabilityFlags() {
    for (auto& f : m_hwCaps) f.store(1);
}

void CDevice::UpdateHWCapabilityFlags() {
    if (!connected.load()) return;
    for (auto& f : m_hwCaps) f.store(0);
    const int bma = HOSTIF_CALL(HOLVEX_BMA_GetCapability);
    // An answer of 2 counts as not available, the same mapping as in ReadBMACapability.
    m_hwCaps[0] = uint8_t(bma == 2 ? 0 : bma);
    m_hwCaps[1] = ReadSWOTraceCapability();
    m_hwCaps[2] = ReadStreamingTraceCapability();
    m_hwCaps[3] = ReadPowerTraceCapability();
    m_hwCaps[4] = m_hwCaps[5] = m_hwCaps[6] = 1;
}

int CDevice::ReadBMACapability() {
    if (!connected.load()) return 0;
    const int r = HOSTIF_CALL(HOLVEX_BMA_GetCapability);
    return r == 2 ? 0 : r;
}

// Tests the core family, then the target interface, and asks the probe last, so the stored message
// names the first obstacle found. Without a connection the answer is true and the message is
// cleared. It locks m_infoMutex, so a caller must not hold it.
bool CDevice::ReadSWOTraceCapability() {
    std::string err;
    bool ok = true;
    if (connected.load()) {
        const U32 family = m_coreId.load() >> 24;
        if (family != 1 && family != 3 && family != 6 && family != 14) {
            err = "SWO trace: not a Cortex-M target device";
            ok = false;
        } else if (Config().targetIF == 1) {
            ok = HOSTIF_CALL(HOLVEX_EMU_HasCapEx, 23) != 0;
            if (!ok) err = "Holvex emulator does not support SWO trace.";
        } else {
            err = "SWO trace: target interface not set to SWD";
            ok = false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_infoMutex);
        m_errorMsgs[DEVICE_ERR_MSG_SWO] = err;
    }
    if (!err.empty()) LogDebugMsg(err.c_str());
    return ok;
}

bool CDevice::ReadStreamingTraceCapability() {
    {
        std::lock_guard<std::mutex> guard(m_infoMutex);
        m_errorMsgs[DEVICE_ERR_MSG_STREAMING].clear();
    }
    if (!connected.load()) return true;
    if (HOSTIF_CALL(HOLVEX_GetDLLVersion) < 61000) return false;
    // Starts at 0 so that a call that writes nothing reads as not supported. Only bit 5 counts:
    // 0x20 gives true, 0x1F gives false.
    uint32_t caps = 0;
    HOSTIF_CALL(HOLVEX_RAWTRACE_Control, 4, &caps);
    return (caps >> 5) & 1;
}

bool CDevice::ReadPowerTraceCapability() {
    // The first word is the record's own size in bytes, three words of four.
    uint32_t rec[3] = {12, 0, 0};
    return HOSTIF_CALL(HOLVEX_POWERTRACE_Control, 4, nullptr, rec) != 0;
}

// This getter and those below return copies, so a caller can go on using the result while an
// update replaces the member.
std::vector<U32> CDevice::SupportedCores() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_supportedCores;
}
std::vector<std::pair<U64, U64>> CDevice::RamAreas() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_ramAreas;
}
std::vector<std::pair<U64, U64>> CDevice::FlashAreas() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_flashAreas;
}
std::vector<std::string> CDevice::MemZones() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_memZones;
}
std::string CDevice::FirmwareString() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_firmware;
}
std::string CDevice::WebServerUrl() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_webServerUrl;
}
std::string CDevice::UpdateProbeLibPath() {
    ProbeLib_LoadDefault();
    std::string path = ProbeLib_Path();
    std::replace(path.begin(), path.end(), '\\', '/');
    // Leaves room for a terminating zero in a 2048 byte buffer.
    if (path.size() > 2047) path.resize(2047);
    std::lock_guard<std::mutex> guard(m_infoMutex);
    m_probeLibPath = path;
    return path;
}
std::string CDevice::ProbeLibPath() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_probeLibPath;
}
std::string CDevice::CoreName() const {
    std::lock_guard<std::mutex> guard(m_infoMutex);
    return m_coreName;
}

// ---- probe list, device records, module paths ---------------------------------

int CDevice::GetProbeList(U32 hostIfMask, void* records) {
    const int n = HOLVEXARM_EMU_GetList(hostIfMask, records, kProbeListMaxRecords);
    if (n <= 0 || !records) return n;
    if (HOSTIF_CALL(HOLVEX_IsOpen)) return 0;
    char answer[128];
    for (const char* command : {"DisableAutoUpdateFW", "SuppressControlPanel", "SuppressBGThread", "SuppressEmuUSBDialog"})
        HOLVEXARM_ExecCommand(command, answer, sizeof answer);
    auto* base = static_cast<uint8_t*>(records);
    // The library may report more probes than the buffer holds. The loop stays within the buffer,
    // but the returned n is not reduced, so callers must bound their own walk by
    // kProbeListMaxRecords.
    const int count = std::min(n, kProbeListMaxRecords);
    for (int i = 0; i < count; ++i) {
        uint8_t* r = base + size_t(i) * kProbeListRecordSize;
        const uint32_t serial = Le32(r), kind = Le32(r + 4), openable = Le32(r + 8);
        if (openable != 0 || serial == 123456) continue;
        if (kind == 1) {
            HOLVEXARM_EMU_SelectByUSBSN(serial);
            // A non-null result means the open failed. The entry then keeps what the list call put
            // there, because the firmware text is erased only after a successful open.
            if (HOLVEXARM_Open() != nullptr) continue;
            char* firmware = reinterpret_cast<char*>(r + 114);
            std::memset(firmware, 0, 112);
            HOSTIF_CALL(HOLVEX_GetFirmwareString, firmware, 112);
            firmware[111] = 0;
            const uint32_t hw = HOSTIF_CALL(HOLVEX_GetHardwareVersion);
            std::memcpy(r + 40, &hw, 4);
            HOLVEXARM_Close();
        }
        // The build date after the version is not shown.
        for (const size_t at : {size_t(114), size_t(50)}) {
            char* text = reinterpret_cast<char*>(r + at);
            const size_t length = at == 114 ? 112 : 32;
            // Terminates the field before strstr searches it. The blank belongs to the search text
            // here, so "V1 compiled today" becomes "V1".
            text[length - 1] = 0;
            if (char* cut = std::strstr(text, " compiled")) *cut = 0;
        }
    }
    return n;
}

// The caller's record must have room for kDeviceInfoSize bytes, as all of them are cleared first.
// The library's result is not passed on: 0 only says that record was not null.
int GetDeviceInfoByIndex(int index, void* record) {
    if (!record) return -1;
    std::memset(record, 0, kDeviceInfoSize);
    const uint32_t size = kDeviceInfoSize;
    std::memcpy(record, &size, 4);
    HOSTIF_CALL(HOLVEX_DEVICE_GetInfo, index, record);
    return 0;
}

// Finds a loaded module by its exact file name and writes its full path, with forward slashes, to
// path, which must hold 2048 bytes. A null, empty or unmatched name yields the path of the running
// program instead. Returns the length written, 0 if path is null.
int GetModuleRelativePath(const char* name, void*, char* path) {
    if (!path) return 0;
    path[0] = 0;
    struct Search {
        const char* name;
        std::string found;
    } search{name ? name : "", {}};
    if (*search.name)
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto* s = static_cast<Search*>(data);
                const char* full = info->dlpi_name;
                // The main program is usually listed with an empty name; it is skipped here and
                // covered by the fallback below.
                if (!full || !*full) return 0;
                const char* slash = std::strrchr(full, '/');
                if (std::strcmp(slash ? slash + 1 : full, s->name) != 0) return 0;
                s->found = full;
                // A nonzero result ends the walk, so the first match wins.
                return 1;
            },
            &search);
    if (search.found.empty()) {
        char self[2048];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink adds no terminating zero, so the length must come from n. A failed call leaves
        // an empty path and the function returns 0.
        search.found.assign(self, n > 0 ? size_t(n) : 0);
    }
    std::snprintf(path, 2048, "%s", search.found.c_str());
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    return int(std::strlen(path));
}
