#pragma once
/// Binding of the probe host library (libholvex.so). The library is not linked:
/// it is found and loaded at run time, and every function the debugger uses has a
/// function of the same name and signature here that binds the library's function
/// by name on its first call and forwards every call to it.
///
/// Search order: the folder of the debugger's own program, then the install
/// folder of the probe software as the current user's settings name it, then as
/// the system-wide settings name it. A missing library or function is reported
/// through the error reporter and the call answers the zero of its result type;
/// it never ends the program, so the GDB-server and simulator paths keep working.

#include <cstddef>
#include <cstdint>
#include <string>

#include "probe_types.h"

/// File name of the probe host library.
inline constexpr const char* kProbeLibFileName = "libholvex.so";

/// Where the install folder of the probe software is looked up.
enum ProbeLibRoot : int {
    /// $KELVO_HOLVEX_INSTALL_PATH, else "InstallPath" in
    /// $XDG_CONFIG_HOME/Tolvan/Holvex.conf (~/.config when unset), or in Brimlo.conf
    /// only when Holvex.conf cannot be opened.
    PROBELIB_ROOT_CURRENT_USER = 0,
    /// The same files under the first folder of $XDG_CONFIG_DIRS (/etc/xdg when unset).
    PROBELIB_ROOT_LOCAL_MACHINE = 1,
};

/// Load results.
enum : int32_t {
    PROBELIB_ALREADY_LOADED = 0,
    PROBELIB_FROM_PROGRAM_DIR = 1,
    PROBELIB_FROM_USER_INSTALL_PATH = 3,
    PROBELIB_FROM_MACHINE_INSTALL_PATH = 4,
    PROBELIB_NOT_FOUND = -1,
};

/// Loads the library if it is not loaded yet. With `reportMissing` a library that
/// is found nowhere is reported (once per process) through the error reporter;
/// when a library file was found but none loaded, the report names it with the
/// loader's reason and the fatal handler runs.
int32_t ProbeLib_Load(bool reportMissing);
/// `ProbeLib_Load(false)`: silent.
int32_t ProbeLib_LoadDefault();
/// Loads the library from the install folder under `root`; 0 in every case.
int32_t ProbeLib_LoadFromInstallPath(ProbeLibRoot root);
/// 0 when a non-empty install folder was read into `buffer`, -1 otherwise.
int32_t ProbeLib_GetInstallPath(ProbeLibRoot root, char* buffer, uint32_t size);
/// Binds one library function by name (loading the library first); a missing
/// function is reported: "DLL function <name>(...) not found !".
void* ProbeLib_GetProc(const char* name);
/// Path functions of the loader; any output or input may be null. Outputs hold
/// at least 260 bytes.
void ProbeLib_SplitPath(const char* path, char* drive, char* folder, char* name, char* extension);
void ProbeLib_MakePath(char* out, const char* drive, const char* folder, const char* name, const char* extension);

/// Full path of the loaded library, empty when none is loaded.
const char* ProbeLib_Path();
/// The library's numbered extra functions (through HOLVEX_GetpFunc), null when none.
void* ProbeLib_GetpFunc(uint32_t number);

/// Receives the binding's error reports (title "Holvex Error" and the text).
/// The default writes them to standard error; the GUI installs the application log.
using ProbeLibErrorReporter = void (*)(const char* title, const char* text);
void ProbeLib_SetErrorReporter(ProbeLibErrorReporter reporter);
/// Ends the program after the report of a library that is there but does not
/// load. The default exits with code 1; the GUI installs one that shows the
/// report in a "Holvex Error" box first (attended) and then ends with code 1.
void ProbeLib_SetFatalHandler(void (*handler)());
/// Shows the report of a library that is not there (once, when a bound function
/// first needs it); the program goes on. The default shows nothing beyond the
/// report; the GUI installs one that shows it in a "Holvex Error" box (attended).
void ProbeLib_SetMissingHandler(void (*handler)());
/// Shows the report of a library function that is not there (with its text), once
/// per function however often it is called; each call is still reported through
/// the error reporter. The default shows nothing beyond the report; the GUI
/// installs one that shows it in a "Holvex Error" box (attended).
void ProbeLib_SetMissingFunctionHandler(void (*handler)(const char* text));

/// The bound functions.
#define PROBE_FN(ret, name, params, args) ret name params;
#include "probe_functions.def"
#undef PROBE_FN
