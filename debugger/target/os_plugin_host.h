#pragma once
/// Host of the native OS plug-in: a shared library that knows one real-time
/// operating system's data structures and shows its tasks in the RTOS window.
/// One plug-in at a time (slot 1). The host loads it, exchanges operation tables
/// with it, forwards the debug-session notifications and serves the 17 debugger
/// operations it may call. What those operations need from the layers above
/// (symbols, memory, expressions, the RTOS window) comes through `OsPluginServices`.

#include <cstdint>
#include <string>

extern "C" {

/// The plug-in's operation table, filled by its PLUGIN_GetAPI: the count (11),
/// then the operations; a null entry is an operation the plug-in does not offer.
struct OsPluginApi {
    uint32_t count;
    void* reserved[4];
    /// A task's registers: the plug-in fills the values (8 bytes each) and states (0 valid)
    /// of registers 0 to count - 1; `names` lists the register names, separated by ",".
    int (*GetTaskRegs)(uint32_t task, const void* coreBlock, void* values, uint8_t* states, const char* names,
                       uint32_t count);
    int (*OnInit)(void* args);
    int (*OnDebugStart)();
    int (*OnDebugEnd)();
    int (*OnUpdate)(void* args);
    int (*pfGetContextSwitchInfo)(void* info);
    int (*GetTaskRegsV2)(uint32_t task, const void* coreBlock, void* values, uint8_t* states, const char* names,
                         uint32_t count);
};

/// The debugger's operations handed to the plug-in with PLUGIN_SetAPI.
struct OsPluginDebuggerApi {
    uint32_t count;  // 17
    int (*DEBUGGER_GetSymInfo)(const char* symbol, const char* member, uint32_t* address, uint32_t* size);
    int (*DEBUGGER_ReadMem)(uint32_t address, uint32_t count, void* buffer);
    uint32_t (*GetListViewHandle)(int index);
    int (*DEBUGGER_GetVar)(const char* expression, void* buffer, uint32_t size);
    int (*AddColumn)(uint32_t handle, const char* title);
    int (*AddRow)(uint32_t handle);
    int (*UpdateListView)(uint32_t handle);
    int (*RemoveColumn)(uint32_t handle, int column);
    int (*RemoveRow)(uint32_t handle, int row);
    int (*GetValue)(uint32_t handle, int row, int column, char* buffer, int size);
    int (*GetNumColumns)(uint32_t handle);
    int (*GetColumnIndex)(uint32_t handle, const char* title);
    int (*GetNumRows)(uint32_t handle);
    int (*SetValue)(uint32_t handle, int row, int column, const char* text);
    int (*SetIcon)(uint32_t handle, int row, int column, const char* icon);
    int (*SetColumnWidth)(uint32_t handle, int column, int width);
    int (*SetSelectedRow)(uint32_t handle, int row);
};

}  // extern "C"

/// The list view of the RTOS window, as the plug-in fills it.
class IOsPluginListView {
public:
    virtual ~IOsPluginListView() = default;
    /// The window's name: its djb2 hash is the handle the plug-in gets.
    virtual std::string Name() const = 0;
    /// "AddColumn", "RemoveColumn", "AddRow", "RemoveRow", "SetValue", "SetIcon",
    /// "SetColumnWidth", "SetSelectedRow" with up to three values.
    virtual int Command(const std::string& name, const std::string& v1, const std::string& v2,
                        const std::string& v3) = 0;
    virtual int Update() = 0;
    virtual std::string Value(int row, int column) const = 0;
    virtual int NumColumns() const = 0;
    virtual int NumRows() const = 0;
    virtual int ColumnIndex(const std::string& title) const = 0;
};

/// Services of the upper layers. Missing services answer as "not found".
struct OsPluginServices {
    /// First symbol of that name (exact or not): 0 found, with its address (or
    /// hasAddress false) and size; -1 none.
    int (*findSymbol)(const char* name, bool exact, uint64_t* address, bool* hasAddress, uint64_t* size) = nullptr;
    /// Member of the symbol's type (base classes searched): 0 with its constant
    /// byte offset (-1 when it cannot be determined) and size; -1 not found, -2
    /// the symbol has no type.
    int (*findMember)(const char* symbol, const char* member, int64_t* offset, uint64_t* size) = nullptr;
    /// The memory-read action.
    int (*readMemory)(uint32_t address, uint32_t count, void* buffer) = nullptr;
    /// Parses and evaluates an expression with target reads: a negative parse
    /// code, or the evaluation result with the value's raw bytes (at most size).
    int (*evaluate)(const char* expression, void* buffer, uint32_t size, bool* parseError) = nullptr;
    /// Twice the core's address size: the digits of addresses in the log.
    int addressDigits = 8;
    /// The RTOS window's list view, null while no RTOS window exists (kept when null here).
    IOsPluginListView* listView = nullptr;
};
void OSPLUGIN_SetServices(const OsPluginServices& services);
/// The RTOS window's list view (null: none), set apart from the other services
/// because the window comes and goes on its own.
void OSPLUGIN_SetListView(IOsPluginListView* view);

/// Loads the plug-in at `path` into slot 1 (unloading the previous one): 1 when it
/// is loaded and active, 0 otherwise (the reason is kept as the slot's error).
int LoadOsPlugin(const char* path);
int UnloadOsPlugin(int slot);
/// Unloads the plug-in and forgets every slot's name, version, state and error:
/// what a project loaded ends with the project.
void ResetOsPluginHost();
int OSPLUGIN_Shutdown();
bool OSPLUGIN_IsActive();
int OSPLUGIN_OnDebugStart();
int OSPLUGIN_OnDebugEnd();
/// Forgets that OnDebugStart was delivered (after a download), so that the next
/// OSPLUGIN_OnDebugStart delivers it again.
void OSPLUGIN_ClearDebugStartMark();
/// Whether OnDebugStart was delivered since the last end or download.
bool OSPLUGIN_DebugStartDelivered();

/// What the registry holds for slot 1.
std::string OSPLUGIN_GetName();
std::string OSPLUGIN_GetLastError();
int OSPLUGIN_GetVersion();
/// The plug-in's operation table (zeroed but for its count while none is loaded).
const OsPluginApi& OSPLUGIN_GetApi();
/// The debugger's operations as handed to the plug-in.
const OsPluginDebuggerApi& OSPLUGIN_GetDebuggerApi();
/// The 32-bit djb2 hash (seed 5381, hash × 33 + byte) of a text.
uint32_t OSPLUGIN_Djb2(const char* text);
