#include "os_plugin_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <map>

#include "app_log.h"
#include "native_plugin_gate.h"

namespace {

constexpr int kSlot = 1;
constexpr MSG_FLAGS kPluginWarning = 0x2012;

struct Registry {
    std::map<int, std::string> path, name, error;
    std::map<int, int> version;
    std::map<int, bool> active;
    void* library = nullptr;
    OsPluginApi api{};
    bool sessionStarted = false;
    OsPluginServices services;
};

Registry& R() {
    static Registry r;
    return r;
}

void LogFile(const std::string& text) { LogToFile(QString::fromStdString(text)); }
void LogWarn(const std::string& text) { LogMessage(text.c_str(), kPluginWarning); }

void ClearApi() {
    std::memset(&R().api, 0, sizeof R().api);
    R().api.count = 11;
}

std::string Hex(uint64_t v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

// ---- the debugger's operations ---------------------------------------------------------

int GetSymInfo(const char* symbol, const char* member, uint32_t* address, uint32_t* size) {
    const std::string sym = symbol ? symbol : "";
    LogFile("GetSymInfo " + sym + "." + (member ? member : ""));
    if (address) *address = 0;
    if (size) *size = 0;
    const OsPluginServices& s = R().services;
    uint64_t addr = 0, bytes = 0;
    bool hasAddress = false;
    bool found = symbol && s.findSymbol && s.findSymbol(symbol, true, &addr, &hasAddress, &bytes) == 0;
    if (found && !member && !hasAddress) {
        uint64_t a2 = 0, b2 = 0;
        bool h2 = false;
        if (s.findSymbol(symbol, false, &a2, &h2, &b2) == 0) addr = a2, hasAddress = h2, bytes = b2;
    }
    char text[128];
    std::snprintf(text, sizeof text, found ? "plugin call to DEBUGGER_GetSymInfo: symbol %s found"
                                           : "plugin call to DEBUGGER_GetSymInfo: symbol %s not found",
                  sym.c_str());
    LogFile(text);
    if (member) {
        int64_t offset = -1;
        uint64_t memberSize = 0;
        if (!found || !s.findMember || s.findMember(symbol, member, &offset, &memberSize) != 0) {
            std::snprintf(text, sizeof text, "plugin call to DEBUGGER_GetSymInfo: member %s of symbol %s not found",
                          member, sym.c_str());
            LogFile(text);
            return -1;
        }
        if (offset == -1) {
            std::snprintf(text, sizeof text,
                          "plugin call to DEBUGGER_GetSymInfo: byte offset of member %s could not be determined",
                          member);
            LogWarn(text);
            return -1;
        }
        addr = uint64_t(offset);
        bytes = memberSize;
    } else if (!found || !hasAddress) {
        addr = 0;
        if (!found) bytes = 0;
    }
    if (address) *address = uint32_t(addr);
    if (size) *size = uint32_t(bytes);
    LogFile("plugin call to DEBUGGER_GetSymInfo returns " + std::to_string(uint32_t(bytes)) + " bytes @ " +
            Hex(uint32_t(addr), 8));
    return 0;
}

int ReadMem(uint32_t address, uint32_t count, void* buffer) {
    if (!buffer || count == 0) return -1;
    LogFile("ReadMem " + std::to_string(count) + " bytes @ " + Hex(address, R().services.addressDigits));
    const int r = R().services.readMemory ? R().services.readMemory(address, count, buffer) : -1;
    LogFile("ReadMem returns " + std::to_string(r));
    return r;
}

int GetVar(const char* expression, void* buffer, uint32_t size) {
    LogFile("Plugin call to DEBUGGER_GetVar " + std::to_string(size) + " bytes from " +
            (expression ? expression : ""));
    if (!buffer || !expression || size == 0) return -5;
    if (!R().services.evaluate) return -1;
    bool parseError = false;
    const int r = R().services.evaluate(expression, buffer, size, &parseError);
    if (parseError) {
        LogWarn(std::string("Plugin call to DEBUGGER_GetVar: invalid expression ") + expression);
        return r;
    }
    LogFile("Plugin call to DEBUGGER_GetVar returns " + std::to_string(r));
    return r;
}

// The list view answers only to the handle of the RTOS window that exists.
IOsPluginListView* View(uint32_t handle) {
    IOsPluginListView* v = R().services.listView;
    return (v && handle == OSPLUGIN_Djb2(v->Name().c_str())) ? v : nullptr;
}

uint32_t GetListViewHandle(int index) {
    IOsPluginListView* v = R().services.listView;
    return (index == 0 && v) ? OSPLUGIN_Djb2(v->Name().c_str()) : 0;
}

int Cmd(uint32_t handle, const char* name, const std::string& a = {}, const std::string& b = {},
        const std::string& c = {}) {
    IOsPluginListView* v = View(handle);
    if (!v) return -1;
    return v->Command(name, a, b, c);
}

int AddColumn(uint32_t h, const char* title) {
    if (!View(h)) {
        LogFile("Could not determine parent window of listview");
        return -1;
    }
    return Cmd(h, "AddColumn", title ? title : "");
}
int AddRow(uint32_t h) { return Cmd(h, "AddRow"); }
int UpdateListView(uint32_t h) {
    IOsPluginListView* v = View(h);
    return v ? v->Update() : -1;
}
int RemoveColumn(uint32_t h, int column) { return Cmd(h, "RemoveColumn", std::to_string(column)); }
int RemoveRow(uint32_t h, int row) { return Cmd(h, "RemoveRow", std::to_string(row)); }
int GetValue(uint32_t h, int row, int column, char* buffer, int size) {
    IOsPluginListView* v = View(h);
    if (!v || !buffer || size <= 0) return -1;
    std::snprintf(buffer, size_t(size), "%s", v->Value(row, column).c_str());
    return 0;
}
int GetNumColumns(uint32_t h) {
    IOsPluginListView* v = View(h);
    return v ? v->NumColumns() : -1;
}
int GetColumnIndex(uint32_t h, const char* title) {
    IOsPluginListView* v = View(h);
    return (v && title) ? v->ColumnIndex(title) : -1;
}
int GetNumRows(uint32_t h) {
    IOsPluginListView* v = View(h);
    return v ? v->NumRows() : -1;
}
int SetValue(uint32_t h, int row, int column, const char* text) {
    return Cmd(h, "SetValue", std::to_string(row), std::to_string(column), text ? text : "");
}
int SetIcon(uint32_t h, int row, int column, const char* icon) {
    return Cmd(h, "SetIcon", std::to_string(row), std::to_string(column), icon ? icon : "");
}
int SetColumnWidth(uint32_t h, int column, int width) {
    return Cmd(h, "SetColumnWidth", std::to_string(column), std::to_string(width));
}
int SetSelectedRow(uint32_t h, int row) { return Cmd(h, "SetSelectedRow", std::to_string(row)); }

const OsPluginDebuggerApi kDebuggerApi = {
    17,           &GetSymInfo,     &ReadMem,       &GetListViewHandle, &GetVar,       &AddColumn,
    &AddRow,      &UpdateListView, &RemoveColumn,  &RemoveRow,         &GetValue,     &GetNumColumns,
    &GetColumnIndex, &GetNumRows,  &SetValue,      &SetIcon,           &SetColumnWidth, &SetSelectedRow,
};

int Fail(const std::string& error) {
    R().error[kSlot] = error;
    LogWarn(error);
    return 0;
}

}  // namespace

uint32_t OSPLUGIN_Djb2(const char* text) {
    uint32_t hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p)
        hash = hash * 33 + *p;
    return hash;
}

void OSPLUGIN_SetServices(const OsPluginServices& services) {
    IOsPluginListView* view = R().services.listView;
    R().services = services;
    if (!services.listView) R().services.listView = view;  // the window registers itself
}

void OSPLUGIN_SetListView(IOsPluginListView* view) { R().services.listView = view; }

int LoadOsPlugin(const char* path) {
    Registry& r = R();
    LogFile("Unloading previous plugin");
    if (!r.path[kSlot].empty()) UnloadOsPlugin(kSlot);
    LogFile("Loading plugin from " + std::string(path ? path : ""));
    // Native code: only an existing file (dlopen would search the system's library
    // path for a bare name), from the application's folder, a folder the user
    // configured, or with the user's consent.
    const std::string p = NativePlugin_Locate(path);
    if (p.empty() || access(p.c_str(), F_OK) != 0) return Fail("Plugin libary was not found or could not be loaded");
    if (!NativePlugin_MayLoad(p.c_str())) return Fail("Plugin library was not loaded: its location is not trusted");
    r.library = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!r.library) return Fail("Plugin libary was not found or could not be loaded");
    auto setApi = reinterpret_cast<int (*)(const OsPluginDebuggerApi*)>(dlsym(r.library, "PLUGIN_SetAPI"));
    auto getApi = reinterpret_cast<int (*)(OsPluginApi*, int)>(dlsym(r.library, "PLUGIN_GetAPI"));
    auto getVersion = reinterpret_cast<int (*)(int*)>(dlsym(r.library, "PLUGIN_GetVersion"));
    auto getName = reinterpret_cast<int (*)(char*, int)>(dlsym(r.library, "PLUGIN_GetName"));
    if (!setApi || !getApi || !getVersion || !getName) {
        dlclose(r.library);
        r.library = nullptr;
        return Fail("Plugin does not provide all required functions");
    }
    r.path[kSlot] = p;
    char name[500] = {};
    if (getName(name, sizeof name) != 0) {
        r.name[kSlot].clear();
        return Fail("Plugin does not provide a valid name");
    }
    name[sizeof name - 1] = 0;
    r.name[kSlot] = name;
    int version = 0;
    r.version[kSlot] = getVersion(&version) == 0 ? version : 0;
    setApi(&kDebuggerApi);
    ClearApi();
    if (getApi(&r.api, 11) < 0) {
        ClearApi();
        return Fail("Plugin does not provide required API structure");
    }
    r.active[kSlot] = true;
    return 1;
}

int UnloadOsPlugin(int slot) {
    Registry& r = R();
    int result = 0;
    if (slot == kSlot) {
        ClearApi();
        r.sessionStarted = false;
        if (r.library) result = dlclose(r.library);
        r.library = nullptr;
    }
    r.active.erase(slot);
    r.version.erase(slot);
    r.error.erase(slot);
    r.name.erase(slot);
    r.path.erase(slot);
    LogFile("Plugin unloaded.");
    return result;
}

void ResetOsPluginHost() {
    UnloadOsPlugin(kSlot);
    Registry& r = R();
    r.active.clear();
    r.version.clear();
    r.error.clear();
    r.name.clear();
    r.path.clear();
}

int OSPLUGIN_Shutdown() {
    ResetOsPluginHost();
    return 1;
}

bool OSPLUGIN_IsActive() {
    auto it = R().active.find(kSlot);
    return it != R().active.end() && it->second;
}

int OSPLUGIN_OnDebugStart() {
    Registry& r = R();
    if (r.sessionStarted) return 0;
    r.sessionStarted = true;
    const int result = r.api.OnDebugStart ? r.api.OnDebugStart() : -1;
    LogFile("OnDebugStart returns " + std::to_string(result));
    return result;
}

void OSPLUGIN_ClearDebugStartMark() { R().sessionStarted = false; }
bool OSPLUGIN_DebugStartDelivered() { return R().sessionStarted; }

int OSPLUGIN_OnDebugEnd() {
    Registry& r = R();
    r.sessionStarted = false;
    const int result = r.api.OnDebugEnd ? r.api.OnDebugEnd() : -1;
    LogFile("OnDebugEnd returns " + std::to_string(result));
    return result;
}

std::string OSPLUGIN_GetName() {
    auto it = R().name.find(kSlot);
    return it == R().name.end() ? std::string() : it->second;
}
std::string OSPLUGIN_GetLastError() {
    auto it = R().error.find(kSlot);
    return it == R().error.end() ? std::string() : it->second;
}
int OSPLUGIN_GetVersion() {
    auto it = R().version.find(kSlot);
    return it == R().version.end() ? 0 : it->second;
}
const OsPluginApi& OSPLUGIN_GetApi() { return R().api; }
const OsPluginDebuggerApi& OSPLUGIN_GetDebuggerApi() { return kDebuggerApi; }
