#pragma once
/// The connection configuration record and its parameter ids.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum DEV_CONFIG_PARAMS : int {
    DEV_CONFIG_DEVICE_INDEX = 0,
    DEV_CONFIG_CORE_INDEX = 1,
    DEV_CONFIG_USB_SERIAL_NO = 2,
    DEV_CONFIG_USE_SERIAL_NO = 3,
    DEV_CONFIG_HOST_IF = 4,
    DEV_CONFIG_TARGET_IF = 5,
    DEV_CONFIG_SPEED = 6,
    DEV_CONFIG_USE_MAX_SPEED = 7,
    DEV_CONFIG_USE_ADAPTIVE = 8,
    DEV_CONFIG_ENDIAN = 9,
    DEV_CONFIG_DR_PRE = 10,
    DEV_CONFIG_IR_PRE = 11,
    DEV_CONFIG_MULTIPLE_TARGETS = 12,
    DEV_CONFIG_PARAM_13 = 13,
    DEV_CONFIG_DCX_CB_ADDR = 14,
    DEV_CONFIG_DCX_NUM_SEARCH_RANGES = 15,
    DEV_CONFIG_QUIET = 16,
    DEV_CONFIG_SEMIHOSTING_BP_ADDR = 17,
    DEV_CONFIG_SIM_CORE = 18,
    DEV_CONFIG_HOST_NAME = 19,
    DEV_CONFIG_GDB_SERVER_HOST_NAME = 20,
    DEV_CONFIG_DEVICE_NAME = 21,
    DEV_CONFIG_HOLVEX_SCRIPT_FILE = 22,
    DEV_CONFIG_HOLVEX_LOG_FILE = 23,
    DEV_CONFIG_FLASH_LOADER = 25,
    DEV_CONFIG_SIM_MEMORY = 26,
    DEV_CONFIG_SIM_ADD_CMD = 27,
};

/// Host-interface kinds.
enum HOST_IF_KIND : int32_t { HOST_IF_USB = 1, HOST_IF_IP = 2, HOST_IF_GDB_SERVER = 4, HOST_IF_SIMULATOR = 8 };

struct DEV_CONFIG {
    int32_t deviceIndex;
    int32_t coreIndex;
    int32_t usbSerialNo;
    int32_t useSerialNo;
    int32_t hostIF;
    int32_t targetIF;
    int32_t speed;
    int32_t useMaxSpeed;
    int32_t useAdaptive;
    int32_t endian;
    int32_t drPre;
    int32_t irPre;
    int32_t multipleTargets;
    int32_t param13;
    uint64_t dcxCbAddr;
    int32_t dcxNumSearchRanges;
    int32_t quiet;
    uint64_t semihostingBpAddr;
    char hostName[256];
    char gdbServerHostName[256];
    char deviceName[256];
    char scriptFile[2048];
    char logFile[2048];
    struct { uint64_t addr, size; } dcxSearchRanges[99];
    char flashLoader[1024];
    char simCore[256];
    char simMemory[1024];
    char simAddCmd[1024];
};

/// The compiled-in default record.
const DEV_CONFIG& DefaultDeviceConfig();

/// Writes the configuration text of a record (XML, root "HolvexSettings").
/// The text is bounded only by memory (no fixed buffer to overrun).
std::string WriteDeviceConfigXml(const DEV_CONFIG& config);

/// One section of the configuration text: "<name>", one element a line for
/// each key (an empty value as an empty-element tag, the value's XML special
/// characters escaped), "</name>"; `level` tabs before the tags, one more
/// before the keys.
std::string WriteDeviceConfigSection(const char* name, const std::vector<std::pair<std::string, std::string>>& keys,
                                     int level);

/// A number as the configuration text writes it: "0x" and the fewest upper-case
/// hexadecimal digits (0 as "0x0").
std::string DeviceConfigNumber(int64_t value);

/// The file's Speed field, in kHz: "Automatic" for 0, else the decimal digits. Not the
/// interface-speed text of the dialogs (debugger/util/speed_text.h, which this layer
/// without Qt cannot call): the file writes the adaptive setting in UseAdaptive, so
/// 65535 Hz is written as "65", never as "Adaptive".
std::string DeviceConfigSpeedText(int32_t khz);

/// Parses a flash-loader text into probe commands: 0 valid, 253 empty text,
/// 254 a bank address that is not a number, 255 an item without exactly one "=".
int ParseFlashLoaderText(const char* text, std::vector<std::string>* commands);

/// The probe command keyword of an index ("" for unknown ones).
const char* GetHolvexCmdName(int index);
