// Device configuration: the record, its parameter setters and its XML text.
#include "device_config.h"

#include <rapidxml/rapidxml.hpp>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device.h"
#include "device_events.h"
#include "hostif.h"

namespace {

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text ? text : "");
}

DEV_CONFIG MakeDefault() {
    DEV_CONFIG c{};
    c.deviceIndex = -1;
    c.hostIF = HOST_IF_USB;
    c.speed = 4000000;
    c.param13 = 6;
    c.dcxCbAddr = ~0ull;
    c.semihostingBpAddr = ~0ull;
    CopyText(c.hostName, "192.168.0.1");
    CopyText(c.gdbServerHostName, "localhost:2331");
    return c;
}

std::string Hex64(int64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%" PRIX64, uint64_t(v));
    return buf;
}

std::string Escape(const std::string& v) {
    std::string out;
    for (char ch : v) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

void Element(std::string& out, int level, const char* name, const std::string& value) {
    out.append(size_t(level), '\t');
    if (value.empty()) {
        out += std::string("<") + name + "/>\n";
        return;
    }
    out += std::string("<") + name + ">" + Escape(value) + "</" + name + ">\n";
}

using XmlNode = rapidxml::xml_node<char>;

// First element of that name among the node's children, else depth-first in
// each child in order.
XmlNode* FindNode(XmlNode* node, const char* name) {
    if (!node) return nullptr;
    for (XmlNode* c = node->first_node(); c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element && std::strcmp(c->name(), name) == 0) return c;
    for (XmlNode* c = node->first_node(); c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element)
            if (XmlNode* f = FindNode(c, name)) return f;
    return nullptr;
}

uint64_t NodeUInt(XmlNode* node, uint64_t def) {
    if (!node || !node->value()[0]) return def;
    char* end = nullptr;
    errno = 0;
    const uint64_t v = std::strtoull(node->value(), &end, 0);
    if (errno || !end || *end) return def;
    return v;
}

const char* NodeText(XmlNode* node) { return node ? node->value() : nullptr; }

}  // namespace

const DEV_CONFIG& DefaultDeviceConfig() {
    static const DEV_CONFIG def = MakeDefault();
    return def;
}

std::string DeviceConfigSpeedText(int32_t khz) { return khz == 0 ? "Automatic" : std::to_string(khz); }

const char* GetHolvexCmdName(int index) {
    static const char* const kNames[] = {"SetDCXAddr", "SetDCXSearchRanges", "ReadIntoTraceCache", "TraceSampleAdjust",
                                         "PortWidth", "TRACE_SetEnableTimestamps", "SelectTraceSource", "ScriptFile",
                                         "device", "HideDeviceSelection", "SupplyPower", "SetSkipInitECCRAMOnConnect",
                                         "ForceAttachTarget"};
    return index >= 0 && index < int(sizeof kNames / sizeof *kNames) ? kNames[index] : "";
}

std::string WriteDeviceConfigSection(const char* name, const std::vector<std::pair<std::string, std::string>>& keys,
                                     int level) {
    std::string out(size_t(level), '\t');
    out += std::string("<") + name + ">\n";
    for (const auto& [key, value] : keys) Element(out, level + 1, key.c_str(), value);
    out.append(size_t(level), '\t');
    out += std::string("</") + name + ">\n";
    return out;
}

std::string DeviceConfigNumber(int64_t value) { return Hex64(value); }

std::string WriteDeviceConfigXml(const DEV_CONFIG& c) {
    std::string name(c.deviceName, strnlen(c.deviceName, 255));
    const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (name.find(' ') != std::string::npos && !quoted && name.size() + 2 < 256) name = '"' + name + '"';
    std::string out;
    out += "<HolvexSettings>\n";
    out += WriteDeviceConfigSection("HostInterface",
                                    {{"ConnectMode", Hex64(c.hostIF)},
                                     {"USBSerialNo", Hex64(c.usbSerialNo)},
                                     {"HostName", c.hostName},
                                     {"GdbServerHostName", c.gdbServerHostName},
                                     {"UseSerialNo", Hex64(c.useSerialNo)},
                                     {"SimCore", c.simCore},
                                     {"SimMemory", c.simMemory},
                                     {"SimAddCmd", c.simAddCmd}},
                                    1);
    out += WriteDeviceConfigSection(
        "TargetDevice", {{"CoreIndex", Hex64(c.coreIndex)}, {"Endian", Hex64(c.endian)}, {"DeviceName", name}}, 1);
    out += WriteDeviceConfigSection("TargetInterface",
                                    {{"TargetIF", Hex64(c.targetIF)},
                                     {"DRPre", Hex64(c.drPre)},
                                     {"IRPre", Hex64(c.irPre)},
                                     {"MultipleTargets", Hex64(c.multipleTargets)},
                                     {"Speed", DeviceConfigSpeedText(c.speed / 1000)},
                                     {"UseAdaptive", Hex64(c.useAdaptive)},
                                     {"UseMaxSpeed", Hex64(c.useMaxSpeed)}},
                                    1);
    out += "</HolvexSettings>\n";
    if (out.size() < 2053) {
        std::string r;
        for (size_t i = 0; i < out.size();) {
            if (out.compare(i, 6, "&quot;") == 0) {
                r += '"';
                i += 6;
            } else {
                r += out[i++];
            }
        }
        out.swap(r);
    }
    return out;
}

int ParseFlashLoaderText(const char* text, std::vector<std::string>* commands) {
    if (!text || !*text) return 253;
    auto trim = [](std::string s) {
        const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    int result = 0;
    const std::string all(text);
    size_t start = 0;
    for (;;) {
        const size_t semi = all.find(';', start);
        const std::string item = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        const size_t eq = item.find('=');
        if (eq == std::string::npos || item.find('=', eq + 1) != std::string::npos) {
            result = 255;
        } else {
            const std::string bank = trim(item.substr(0, eq)), loader = trim(item.substr(eq + 1));
            char* end = nullptr;
            errno = 0;
            std::strtoull(bank.c_str(), &end, 0);
            if (bank.empty() || errno || *end) result = 254;
            else if (commands) commands->push_back("DEVICE_SelectLoader BankAddr=" + bank + " Loader=" + loader);
        }
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return result;
}

// ---- CDevice configuration operations ------------------------------------------

void CDevice::ResetConfig() {
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        m_config = DefaultDeviceConfig();
        m_configText = WriteDeviceConfigXml(m_config);
    }
    ClearCmdUponHolvexOpen();
}

DEV_CONFIG CDevice::Config() const {
    std::lock_guard<std::mutex> guard(m_configMutex);
    return m_config;
}

std::string CDevice::ConfigText() const {
    std::lock_guard<std::mutex> guard(m_configMutex);
    return m_configText;
}

void CDevice::RegenerateConfigText() {
    std::lock_guard<std::mutex> guard(m_configMutex);
    m_configText = WriteDeviceConfigXml(m_config);
}

int CDevice::GetDeviceIndexByName(const char* name) {
    if (!name || !*name) return -1;
    return HOSTIF_CALL(HOLVEX_DEVICE_GetIndex, name);
}

int CDevice::ScheduleSetConfigParam(int param, I64 value) {
    DEVICE_JOB job{};
    job.Type = HT_SET_CONFIG_PARAM;
    job.Arg0 = U64(param);
    job.Arg1 = U64(value);
    return ScheduleJob(&job, 3);
}

int CDevice::SetConfigParam(int param, I64 value) {
    if (param < 0 || param > 17) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Unknown configuration parameter with ID %d", param);
        LogWarnMsg(msg);
        return -1;
    }
    const int32_t v32 = int32_t(value);
    bool speedStep = false;
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        DEV_CONFIG& c = m_config;
        switch (param) {
        case DEV_CONFIG_DEVICE_INDEX: c.deviceIndex = v32; break;
        case DEV_CONFIG_CORE_INDEX: c.coreIndex = v32; break;
        case DEV_CONFIG_USB_SERIAL_NO: c.usbSerialNo = v32; break;
        case DEV_CONFIG_USE_SERIAL_NO: c.useSerialNo = v32; break;
        case DEV_CONFIG_HOST_IF: c.hostIF = v32; break;
        case DEV_CONFIG_TARGET_IF: c.targetIF = v32; break;
        case DEV_CONFIG_SPEED:
            c.speed = v32;
            c.useMaxSpeed = v32 == 0;
            c.useAdaptive = v32 == 65535;
            speedStep = true;
            break;
        case DEV_CONFIG_USE_MAX_SPEED:
            c.useMaxSpeed = v32;
            if (v32 > 0) c.speed = 0;
            speedStep = true;
            break;
        case DEV_CONFIG_USE_ADAPTIVE:
            c.useAdaptive = v32;
            if (v32 > 0) c.speed = 65535;
            speedStep = true;
            break;
        case DEV_CONFIG_ENDIAN: c.endian = v32; break;
        case DEV_CONFIG_DR_PRE: c.drPre = v32; break;
        case DEV_CONFIG_IR_PRE: c.irPre = v32; break;
        case DEV_CONFIG_MULTIPLE_TARGETS: c.multipleTargets = v32; break;
        case DEV_CONFIG_PARAM_13: c.param13 = v32; break;
        case DEV_CONFIG_DCX_CB_ADDR: c.dcxCbAddr = U64(value); break;
        case DEV_CONFIG_DCX_NUM_SEARCH_RANGES: c.dcxNumSearchRanges = v32; break;
        case DEV_CONFIG_QUIET: c.quiet = v32; break;
        case DEV_CONFIG_SEMIHOSTING_BP_ADDR: c.semihostingBpAddr = U64(value); break;
        default: break;
        }
    }
    if (param == DEV_CONFIG_DEVICE_INDEX) {
        UpdateDeviceInfo();
        UpdateMemZones();
        ResetHWCapabilityFlags();
    } else if (param == DEV_CONFIG_ENDIAN) {
        ApplyDataEndianess(ENDIAN(v32));
    } else if (param == DEV_CONFIG_SEMIHOSTING_BP_ADDR) {
        if (!haltConfirmed.load() && value != -1) SetBreakpoint(U64(value), BP_STATE_HIDDEN, m_defaultBpType);
    }
    if (speedStep && connected.load()) {
        const int32_t speed = Config().speed;
        const uint32_t code = speed == 0 ? 0 : speed == 65535 ? 65535 : uint32_t(speed) / 1000;
        HOSTIF_CALL(HOLVEX_SetSpeed, code);
        UpdateTIFSpeed();
    }
    RegenerateConfigText();
    DeviceToGuiApi::NotifyConfigParamChanged(param, v32);
    return 0;
}

CDevice::DeviceValueSlots CDevice::SysVarSlots() {
    // The fields are 32-bit signed; the variables read and write them as unsigned.
    return {reinterpret_cast<uint32_t*>(&m_config.speed), reinterpret_cast<uint32_t*>(&m_config.drPre),
            reinterpret_cast<uint32_t*>(&m_config.irPre)};
}

int CDevice::AddDCXSearchRange(U64 address, U64 size) {
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        DEV_CONFIG& c = m_config;
        if (c.dcxNumSearchRanges < 0 || c.dcxNumSearchRanges >= int32_t(std::size(c.dcxSearchRanges))) return -1;
        c.dcxSearchRanges[c.dcxNumSearchRanges] = {address, size};
        ++c.dcxNumSearchRanges;
    }
    RegenerateConfigText();
    return 0;
}

int CDevice::SetConfigParamStr(int param, const char* sValue) {
    if (!sValue) {
        LogWarnMsg("Invalid configuration parameter string value");
        return -1;
    }
    if (param < 18 || param > 27 || param == 24) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Unknown configuration parameter with ID %d", param);
        LogWarnMsg(msg);
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        DEV_CONFIG& c = m_config;
        switch (param) {
        case DEV_CONFIG_SIM_CORE: CopyText(c.simCore, sValue); break;
        case DEV_CONFIG_HOST_NAME: CopyText(c.hostName, sValue); break;
        case DEV_CONFIG_GDB_SERVER_HOST_NAME: CopyText(c.gdbServerHostName, sValue); break;
        case DEV_CONFIG_DEVICE_NAME: CopyText(c.deviceName, sValue); break;
        case DEV_CONFIG_HOLVEX_SCRIPT_FILE: CopyText(c.scriptFile, sValue); break;
        case DEV_CONFIG_HOLVEX_LOG_FILE: CopyText(c.logFile, sValue); break;
        case DEV_CONFIG_FLASH_LOADER: CopyText(c.flashLoader, sValue); break;
        case DEV_CONFIG_SIM_MEMORY: CopyText(c.simMemory, sValue); break;
        case DEV_CONFIG_SIM_ADD_CMD: CopyText(c.simAddCmd, sValue); break;
        default: break;
        }
    }
    if (param == DEV_CONFIG_DEVICE_NAME) SetConfigParam(DEV_CONFIG_DEVICE_INDEX, GetDeviceIndexByName(sValue));
    if (param == DEV_CONFIG_HOLVEX_LOG_FILE) HOSTIF_CALL(HOLVEX_SetLogFile, sValue);
    RegenerateConfigText();
    DeviceToGuiApi::NotifyConfigParamChanged(param, 0);
    return 0;
}

int CDevice::Configure(const char* sXmlConfigStr) {
    // Parse first: a text that is not well-formed changes nothing and fails,
    // instead of silently resetting every setting to its default.
    std::string copy = sXmlConfigStr ? sXmlConfigStr : "";
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<rapidxml::parse_validate_closing_tags>(copy.data());
    } catch (const rapidxml::parse_error& e) {
        char msg[512];
        std::snprintf(msg, sizeof msg, "Configure: configuration text is not well-formed: %s", e.what());
        LogErrorMsg(msg);
        return -1;
    }
    XmlNode* root = doc.first_node();
    if (!root) {
        LogErrorMsg("Configure: configuration text is empty");
        return -1;
    }
    std::string devName;
    if (const char* t = NodeText(FindNode(root, "DeviceName")))
        for (const char* p = t; *p && devName.size() < 255; ++p)
            if (*p != '"') devName += *p;
    const int devIndex = devName.empty() ? -1 : HOSTIF_DEVICE_GetIndex(devName.c_str());
    const auto num = [&](const char* name, uint64_t def) { return I64(NodeUInt(FindNode(root, name), def)); };
    {
        std::lock_guard<std::mutex> guard(m_configMutex);
        m_config.hostIF = int32_t(num("ConnectMode", 1));
    }
    RegenerateConfigText();
    DeviceToGuiApi::NotifyConfigParamChanged(DEV_CONFIG_HOST_IF, Config().hostIF);
    SetConfigParam(DEV_CONFIG_TARGET_IF, num("TargetIF", 1));
    SetConfigParam(DEV_CONFIG_USB_SERIAL_NO, num("USBSerialNo", 0));
    SetConfigParam(DEV_CONFIG_USE_SERIAL_NO, num("UseSerialNo", 0));
    SetConfigParam(DEV_CONFIG_DEVICE_INDEX, devIndex);
    SetConfigParam(DEV_CONFIG_CORE_INDEX, num("CoreIndex", 0));
    SetConfigParam(DEV_CONFIG_ENDIAN, num("Endian", 0));
    SetConfigParam(DEV_CONFIG_DR_PRE, num("DRPre", 0));
    SetConfigParam(DEV_CONFIG_IR_PRE, num("IRPre", 0));
    SetConfigParam(DEV_CONFIG_MULTIPLE_TARGETS, num("MultipleTargets", 0));
    SetConfigParam(DEV_CONFIG_SPEED, num("Speed", 0) * 1000);
    SetConfigParam(DEV_CONFIG_USE_ADAPTIVE, num("UseAdaptive", 0));
    SetConfigParam(DEV_CONFIG_USE_MAX_SPEED, num("UseMaxSpeed", 0));
    SetConfigParamStr(DEV_CONFIG_HOST_NAME, NodeText(FindNode(root, "HostName")));
    SetConfigParamStr(DEV_CONFIG_GDB_SERVER_HOST_NAME, NodeText(FindNode(root, "GdbServerHostName")));
    SetConfigParamStr(DEV_CONFIG_DEVICE_NAME, devName.c_str());
    SetConfigParamStr(DEV_CONFIG_SIM_CORE, NodeText(FindNode(root, "SimCore")));
    SetConfigParamStr(DEV_CONFIG_SIM_MEMORY, NodeText(FindNode(root, "SimMemory")));
    SetConfigParamStr(DEV_CONFIG_SIM_ADD_CMD, NodeText(FindNode(root, "SimAddCmd")));
    RegenerateConfigText();
    return 0;
}
