// The probe host library stand-in: every function the debugger binds, with the
// library's C signature (checked against probe_functions.def), a small device
// database, and "no probe" for everything that needs hardware. It lets every
// probe path of the debugger run without a probe attached.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "probe_types.h"

#define HOLVEX_API __attribute__((visibility("default")))

// The prototypes come from the debugger's list of bound functions, so a
// definition below with another signature does not compile.
extern "C" {
#define PROBE_FN(ret, name, params, args) HOLVEX_API ret name params;
#include "probe_functions.def"
#undef PROBE_FN
}

namespace {

constexpr uint32_t kVersion = 80000;  // 8.00
const char kNoProbe[] = "No probe connected";

struct State {
    std::mutex mutex;
    HOLVEX_LOG_FUNC log = nullptr;
    HOLVEX_LOG_FUNC warn = nullptr;
    HOLVEX_LOG_FUNC error = nullptr;
    std::string logFile;
    uint32_t speedKhz = 4000;
    int32_t endian = 0;
    uint32_t coreIndex = 0;
};

State& S() {
    static State s;
    return s;
}

// Tells the debugger's error handler, and the probe's log file when one is set,
// that an operation needs a probe.
void NoProbe(const char* operation) {
    HOLVEX_LOG_FUNC handler;
    std::string file;
    {
        std::lock_guard<std::mutex> guard(S().mutex);
        handler = S().error;
        file = S().logFile;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s", operation, kNoProbe);
    if (handler) handler(text);
    if (!file.empty())
        if (FILE* f = std::fopen(file.c_str(), "a")) {
            std::fprintf(f, "%s\n", text);
            std::fclose(f);
        }
}

void CopyText(char* out, int64_t size, const char* text) {
    if (!out || size <= 0) return;
    std::snprintf(out, size_t(size), "%s", text);
}

// ---- device database ----------------------------------------------------------------

const HOLVEX_FLASH_SECTORS kF401Sectors[] = {{4, 0x4000, 0}, {1, 0x10000, 0x10000}, {0, 0, 0}};
const HOLVEX_FLASH_SECTORS kK66Sectors[] = {{512, 0x1000, 0}, {0, 0, 0}};
const HOLVEX_FLASH_BANK kF401Banks[] = {
    {uint64_t(uintptr_t("Internal Flash")), 0x08000000, 0, uint64_t(uintptr_t(kF401Sectors)), 0}, {0, 0, 0, 0, 0}};
// The K66 also has a QSPI flash behind its FlexBus: the database knows no sectors for it.
const HOLVEX_FLASH_BANK kK66Banks[] = {
    {uint64_t(uintptr_t("Internal Flash")), 0x00000000, 0, uint64_t(uintptr_t(kK66Sectors)), 0},
    {uint64_t(uintptr_t("QSPI Flash")), 0x68000000, 0, 0, 0},
    {0, 0, 0, 0, 0}};

// The flash loaders the database offers for a bank, the default one first.
struct BankLoaders {
    uint32_t addr;
    const char* names[4];  ///< ends at the first null
};
const BankLoaders kK66Loaders[] = {{0x00000000, {"Internal", "Internal_Fast", nullptr}},
                                   {0x68000000, {"QSPI_SPI", nullptr}},
                                   {0, {nullptr}}};

struct Device {
    const char* name;
    const char* manufacturer;
    uint32_t core;
    uint32_t flashAddr, flashSize;
    uint32_t ramAddr, ramSize;
    const HOLVEX_FLASH_BANK* banks;
    const BankLoaders* loaders = nullptr;  ///< none: every bank uses the probe's default loader
};

// A device name longer than the debugger's lists keep (200 characters).
#define KELVO_LONG_NAME_PART \
    "LongNamePart" \
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX" \
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"

// demofirm's part, the command-line preset's part, one part of each other
// architecture the debugger supports, one of a core family the debugger does not
// support (ARM9) and, for the tests, a part with an over-long name.
const Device kDevices[] = {
    {"STM32F401CB", "ST", 0x0E0000FF, 0x08000000, 0x20000, 0x20000000, 0x10000, kF401Banks},
    {"MK66FN2M0XXX18", "NXP", 0x0E0000FF, 0x00000000, 0x200000, 0x1FFF0000, 0x40000, kK66Banks, kK66Loaders},
    {"Cortex-M4", "Unspecified", 0x0E0000FF, 0, 0, 0x20000000, 0x10000, nullptr},
    {"Cortex-A15", "Unspecified", 0x080B00FF, 0, 0, 0x40000000, 0x8000000, nullptr},
    {"RV32", "Unspecified", 0x13FFFFFF, 0, 0, 0x80000000, 0x8000000, nullptr},
    {"RV64", "Unspecified", 0x1300FFFF, 0, 0, 0x80000000, 0x8000000, nullptr},
    {"ARM926EJ-S", "Unspecified", 0x020000FF, 0, 0, 0x00000000, 0x10000, nullptr},
    // Last: listed only for the tests (KELVO_HOLVEX_TEST_PARTS=1), never offered to a user.
    {KELVO_LONG_NAME_PART, "Unspecified", 0x0E0000FF, 0, 0, 0x20000000, 0x10000, nullptr},
};
static_assert(sizeof KELVO_LONG_NAME_PART == 201, "a name of 200 characters");
const int32_t kDeviceCount = [] {
    const char* test = std::getenv("KELVO_HOLVEX_TEST_PARTS");
    const int32_t all = int32_t(sizeof kDevices / sizeof kDevices[0]);
    return test && std::strcmp(test, "1") == 0 ? all : all - 1;
}();

struct CoreName {
    uint32_t id;
    const char* name;
};
const CoreName kCoreNames[] = {{0x0E0000FF, "Cortex-M4"}, {0x0E0100FF, "Cortex-M7"}, {0x030000FF, "Cortex-M3"},
                               {0x060000FF, "Cortex-M0"}, {0x080B00FF, "Cortex-A15"}, {0x13FFFFFF, "RV32"},
                               {0x1300FFFF, "RV64"}};

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20) && !(*a == *b)) return false;
    return *a == *b;
}

// ---- functions reached by number ---------------------------------------------------

int32_t BmaGetCapability() { return 0; }
int32_t GetCurrentEndian() { return S().endian; }
int32_t GetWebServerInfo(void*) { return -1; }
int32_t ExecScriptFunc(const char*, int32_t*, uint32_t*, uint32_t) {
    NoProbe("ExecScriptFunc");
    return -1;
}
int32_t ReadDebugReg(uint32_t, uint64_t, uint32_t) { return -1; }
int32_t WriteDebugReg(uint32_t, uint64_t, uint32_t) { return -1; }

}  // namespace

extern "C" {

// ---- library, device database, settings ---------------------------------------------

uint32_t HOLVEX_GetDLLVersion() { return kVersion; }

void* HOLVEX_GetpFunc(uint32_t number) {
    switch (number) {
    case 10: return reinterpret_cast<void*>(&BmaGetCapability);
    case 12: return reinterpret_cast<void*>(&GetCurrentEndian);
    case 33: return reinterpret_cast<void*>(&GetWebServerInfo);
    case 35: return reinterpret_cast<void*>(&ExecScriptFunc);
    case 37: return reinterpret_cast<void*>(&ReadDebugReg);
    case 38: return reinterpret_cast<void*>(&WriteDebugReg);
    default: return nullptr;
    }
}

int32_t HOLVEX_DEVICE_GetIndex(const char* name) {
    if (!name) return -1;
    std::string n(name);
    if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
    for (int32_t i = 0; i < kDeviceCount; ++i)
        if (EqualNoCase(kDevices[i].name, n.c_str())) return i;
    return -1;
}

int32_t HOLVEX_DEVICE_GetInfo(int32_t index, HOLVEXARM_DEVICE_INFO* info) {
    if (index == -1 && !info) return kDeviceCount;
    if (index < 0 || index >= kDeviceCount || !info || info->size < sizeof(HOLVEXARM_DEVICE_INFO)) return -1;
    const Device& d = kDevices[index];
    std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof *info - 4);
    info->name = d.name;
    info->manufacturer = d.manufacturer;
    info->ramAddr = d.ramAddr;
    info->ramSize = d.ramSize;
    info->flashBanks = d.banks;
    if (d.flashSize) info->flashAreas[0] = {d.flashAddr, d.flashSize};
    info->ramAreas[0] = {d.ramAddr, d.ramSize};
    info->core = d.core;
    return kDeviceCount;
}

const char* HOLVEX_DEVICE_GetLoaderName(int32_t index, uint32_t bankAddr, int32_t loader) {
    if (index < 0 || index >= kDeviceCount || loader < 0) return nullptr;
    for (const BankLoaders* b = kDevices[index].loaders; b && b->names[0]; ++b) {
        if (b->addr != bankAddr) continue;
        for (int32_t k = 0; k < int32_t(sizeof b->names / sizeof b->names[0]) && b->names[k]; ++k)
            if (k == loader) return b->names[k];
        return nullptr;
    }
    return nullptr;
}

int32_t HOLVEXARM_Core2CoreName(uint32_t core, char* text, uint32_t size) {
    for (const CoreName& c : kCoreNames)
        if (c.id == core) {
            CopyText(text, size, c.name);
            return 0;
        }
    CopyText(text, size, "Unknown");
    return -1;
}

void HOLVEX_EnableLog(HOLVEX_LOG_FUNC handler) {
    std::lock_guard<std::mutex> guard(S().mutex);
    S().log = handler;
}
void HOLVEX_SetErrorOutHandler(HOLVEX_LOG_FUNC handler) {
    std::lock_guard<std::mutex> guard(S().mutex);
    S().error = handler;
}
void HOLVEX_SetWarnOutHandler(HOLVEX_LOG_FUNC handler) {
    std::lock_guard<std::mutex> guard(S().mutex);
    S().warn = handler;
}
void HOLVEX_SetLogFile(const char* path) {
    std::lock_guard<std::mutex> guard(S().mutex);
    S().logFile = path ? path : "";
}
void HOLVEX_SetSpeed(uint32_t khz) {
    std::lock_guard<std::mutex> guard(S().mutex);
    S().speedKhz = khz;
}
uint16_t HOLVEX_GetSpeed() { return 0; }
int32_t HOLVEX_SetEndian(int32_t endian) {
    S().endian = endian;
    return 0;
}
int32_t HOLVEXARM_SetCoreIndex(uint32_t index) {
    S().coreIndex = index;
    return 0;
}
void HOLVEX_ConfigJTAG(int32_t, int32_t) {}
void HOLVEX_EnableSoftBPs(uint8_t) {}
int32_t HOLVEX_TIF_Select(int32_t) { return 0; }

// ---- probe and connection: no probe ---------------------------------------------------

const char* HOLVEX_Open() {
    NoProbe("Open");
    return kNoProbe;
}
const char* HOLVEXARM_Open() { return HOLVEX_Open(); }
void HOLVEX_Close() {}
void HOLVEXARM_Close() {}
int8_t HOLVEX_IsOpen() { return 0; }
int8_t HOLVEX_IsConnected() { return 0; }
int32_t HOLVEX_Connect() {
    NoProbe("Connect");
    return -1;
}
int32_t HOLVEXARM_EMU_GetList(uint32_t, void*, uint32_t) { return 0; }
int32_t HOLVEXARM_EMU_SelectByUSBSN(uint32_t) { return -1; }
int8_t HOLVEX_SelectIP(const char*, int32_t) { return 1; }
int32_t HOLVEX_EMU_HasCapEx(int32_t) { return 0; }
int32_t HOLVEX_GetSN() { return -1; }
uint32_t HOLVEX_GetHardwareVersion() { return 0; }
void HOLVEX_GetFirmwareString(char* text, int32_t size) { CopyText(text, size, ""); }
int32_t HOLVEX_GetMemZones(void*, int32_t) { return 0; }
int32_t HOLVEX_GetDebugInfo(uint32_t, uint32_t* value) {
    if (value) *value = 0;
    return -1;
}
int32_t HOLVEX_ExecCommand(const char* command, char* error, int32_t size) {
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s", command ? command : "", kNoProbe);
    CopyText(error, size, text);
    return -1;
}
int32_t HOLVEXARM_ExecCommand(const char* command, char* error, uint32_t size) {
    return HOLVEX_ExecCommand(command, error, int32_t(size));
}

// ---- run control ---------------------------------------------------------------------

int8_t HOLVEX_Halt() { return -1; }
int8_t HOLVEX_IsHalted() { return -1; }
int8_t HOLVEX_Step() { return -1; }
void HOLVEX_GoEx(uint32_t, uint32_t) {}
int32_t HOLVEX_Reset() { return -1; }
int32_t HOLVEX_MeasureCPUSpeedEx(uint32_t, int32_t, int32_t) { return -1; }
int32_t HOLVEX_WriteVectorCatch(uint32_t) { return -1; }

// ---- download ------------------------------------------------------------------------

int32_t HOLVEX_BeginDownload(uint32_t) { return -1; }
int32_t HOLVEX_EndDownload() { return -1; }
int32_t HOLVEX_EraseChip() { return -1; }

// ---- breakpoints ----------------------------------------------------------------------

int32_t HOLVEX_SetBPEx_64(uint64_t, uint32_t) { return 0; }
int32_t HOLVEX_FindBP(uint32_t) { return 0; }
int32_t HOLVEX_ClrBPEx(uint32_t) { return -1; }
int32_t HOLVEX_GetBPInfoEx(int32_t index, void*) { return index == -1 ? 0 : -1; }
int32_t HOLVEX_SetDataEvent(void*, uint32_t* handle) {
    if (handle) *handle = 0;
    return -1;
}
int32_t HOLVEX_ClrDataEvent(uint32_t) { return -1; }
int32_t HOLVEX_GetWPInfoEx(int32_t index, void*) { return index == -1 ? 0 : -1; }

// ---- registers -------------------------------------------------------------------------

uint32_t HOLVEX_ReadReg(uint32_t) { return 0; }
int32_t HOLVEX_ReadRegs(const uint32_t*, uint32_t*, uint8_t*, uint32_t) { return -1; }
int32_t HOLVEX_ReadRegs_64(const uint32_t*, uint64_t*, uint8_t*, uint32_t) { return -1; }
int32_t HOLVEX_WriteRegs(const uint32_t*, const uint32_t*, uint8_t*, uint32_t) { return -1; }
int32_t HOLVEX_WriteRegs_64(const uint32_t*, const uint64_t*, uint8_t*, uint32_t) { return -1; }
int32_t HOLVEX_ReadSystemReg(uint64_t, uint64_t) { return -1; }
int32_t HOLVEX_WriteSystemReg(uint64_t, uint64_t) { return -1; }
uint32_t HOLVEX_ReadICEReg(int32_t) { return 0; }
void HOLVEX_WriteICEReg(int32_t, uint32_t, int32_t) {}
int32_t HOLVEX_CP15_ReadEx(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t* value) {
    if (value) *value = 0;
    return -1;
}
int32_t HOLVEX_CP15_WriteEx(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t) { return -1; }

// ---- memory ------------------------------------------------------------------------------

int32_t HOLVEX_ReadMemEx(uint32_t, uint32_t, void*, uint32_t) { return -1; }
int32_t HOLVEX_ReadMemEx_64(uint64_t, uint32_t, void*, uint32_t) { return -1; }
int32_t HOLVEX_ReadMemU8(uint32_t, uint32_t, uint8_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU16(uint32_t, uint32_t, uint16_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU32(uint32_t, uint32_t, uint32_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU64(uint32_t, uint32_t, uint64_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU8_64(uint64_t, uint32_t, uint8_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU16_64(uint64_t, uint32_t, uint16_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU32_64(uint64_t, uint32_t, uint32_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemU64_64(uint64_t, uint32_t, uint64_t*, uint8_t*) { return -1; }
int32_t HOLVEX_ReadMemZonedEx(uint32_t, uint32_t, void*, uint32_t, const char*) { return -1; }
int32_t HOLVEX_ReadMemZonedU16(uint32_t, uint32_t, uint16_t*, uint8_t*, const char*) { return -1; }
int32_t HOLVEX_ReadMemZonedU32(uint32_t, uint32_t, uint32_t*, uint8_t*, const char*) { return -1; }
int32_t HOLVEX_ReadMemZonedEx_64(uint64_t, uint32_t, void*, uint32_t, const char*) { return -1; }
int32_t HOLVEX_ReadMemZonedU16_64(uint64_t, uint32_t, uint16_t*, uint8_t*, const char*) { return -1; }
int32_t HOLVEX_ReadMemZonedU32_64(uint64_t, uint32_t, uint32_t*, uint8_t*, const char*) { return -1; }
int32_t HOLVEX_WriteMemEx(uint32_t, uint32_t, const void*, uint32_t) { return -1; }
int32_t HOLVEX_WriteMemEx_64(uint64_t, uint32_t, const void*, uint32_t) { return -1; }
int32_t HOLVEX_WriteMemZonedEx(uint32_t, uint32_t, const void*, uint32_t, const char*) { return -1; }
int32_t HOLVEX_WriteMemZonedEx_64(uint64_t, uint32_t, const void*, uint32_t, const char*) { return -1; }
int32_t HOLVEX_WriteU8(uint32_t, uint8_t) { return -1; }
int32_t HOLVEX_WriteU8_64(uint64_t, uint8_t) { return -1; }
int32_t HOLVEX_WriteU16(uint32_t, uint16_t) { return -1; }
int32_t HOLVEX_WriteU16_64(uint64_t, uint16_t) { return -1; }
int32_t HOLVEX_WriteU32(uint32_t, uint32_t) { return -1; }
int32_t HOLVEX_WriteU32_64(uint64_t, uint32_t) { return -1; }
int32_t HOLVEX_WriteU64(uint32_t, uint64_t) { return -1; }
int32_t HOLVEX_WriteU64_64(uint64_t, uint64_t) { return -1; }
int32_t HOLVEX_WriteZonedU16(uint32_t, uint16_t, const char*) { return -1; }
int32_t HOLVEX_WriteZonedU32(uint32_t, uint32_t, const char*) { return -1; }
int32_t HOLVEX_WriteZonedU16_64(uint64_t, uint16_t, const char*) { return -1; }
int32_t HOLVEX_WriteZonedU32_64(uint64_t, uint32_t, const char*) { return -1; }

// ---- trace, SWO, DCX terminal, sampling, power ----------------------------------------

int32_t HOLVEX_STRACE_Config(const char*) { return -1; }
int32_t HOLVEX_STRACE_Control(uint32_t, void*) { return -1; }
int32_t HOLVEX_STRACE_Start() { return -1; }
int32_t HOLVEX_STRACE_Stop() { return -1; }
int32_t HOLVEX_STRACE_Read(uint32_t*, uint32_t) { return -1; }
int32_t HOLVEX_STRACE_ReadEx(uint32_t*, uint32_t, HOLVEX_STRACE_TIMESTAMP_INFO*, int32_t* tsCount, uint32_t) {
    if (tsCount) *tsCount = 0;
    return -1;
}
int32_t HOLVEX_STRACE_GetInstStats(uint64_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
int32_t HOLVEX_RAWTRACE_Control(uint32_t, void*) { return -1; }
int32_t HOLVEX_SWO_Control(uint32_t, void*) { return -1; }
int32_t HOLVEXARM_SWO_DisableTarget(uint32_t) { return -1; }
int32_t HOLVEXARM_SWO_EnableTarget(uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
int32_t HOLVEXARM_SWO_GetCompatibleSpeeds(uint32_t, uint32_t, uint32_t*, uint32_t) { return -1; }
int32_t HOLVEXARM_SWO_ReadStimulus(int32_t, uint8_t*, uint32_t) { return -1; }
int32_t HOLVEX_DCXTERMINAL_Control(uint32_t, void*) { return -1; }
int32_t HOLVEX_DCXTERMINAL_Read(uint32_t, char*, uint32_t) { return -1; }
int32_t HOLVEX_DCXTERMINAL_Write(uint32_t, const char*, uint32_t) { return -1; }
int32_t HOLVEX_HSS_Start(void*, int32_t, int32_t, int32_t) { return -4; }
int32_t HOLVEX_HSS_Stop() { return -1; }
int32_t HOLVEX_HSS_Read(uint8_t*, uint32_t) { return -1; }
int32_t HOLVEX_POWERTRACE_Control(int32_t, const void*, void*) { return -1; }
int32_t HOLVEX_POWERTRACE_Read(void*, uint32_t) { return -1; }

}  // extern "C"
