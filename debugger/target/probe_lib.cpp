#include "probe_lib.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>

namespace {

constexpr size_t kPathSize = 260;

std::atomic<void*> g_handle{nullptr};
std::mutex g_pathMutex;
std::string g_loadedPath;
std::atomic<bool> g_missingReported{false};
std::string g_unloadable;  // the first library file found that would not load, and why

void DefaultFatalHandler() { std::exit(1); }
std::atomic<void (*)()> g_fatalHandler{&DefaultFatalHandler};
std::atomic<void (*)()> g_missingHandler{nullptr};
std::atomic<void (*)(const char*)> g_missingFunctionHandler{nullptr};
std::mutex g_missingFunctionsMutex;
std::set<std::string> g_missingFunctions;  // the functions whose report was shown

void DefaultReporter(const char* title, const char* text) { std::fprintf(stderr, "%s: %s\n", title, text); }
std::atomic<ProbeLibErrorReporter> g_reporter{&DefaultReporter};

void Report(const char* text) { g_reporter.load()("Holvex Error", text); }

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Loading the same file twice yields the same handle, so concurrent first loads
// are harmless; the first stored handle stays.
bool TryLoad(const char* path) {
    if (!path || !*path) return false;
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // A file that is there but does not load is passed over like a missing
        // one; why it did not load is kept for the report.
        const char* why = dlerror();
        std::lock_guard<std::mutex> guard(g_pathMutex);
        if (g_unloadable.empty() && access(path, F_OK) == 0)
            g_unloadable = std::string(path) + " cannot be loaded: " + (why ? why : "the loader gives no reason");
        return false;
    }
    void* expected = nullptr;
    if (!g_handle.compare_exchange_strong(expected, h)) dlclose(h);
    link_map* map = nullptr;
    std::lock_guard<std::mutex> guard(g_pathMutex);
    if (g_loadedPath.empty() && dlinfo(g_handle.load(), RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        g_loadedPath = map->l_name;
    return true;
}

// The debugger's program file. Read from the process itself rather than from
// the module that holds this code: in a build with shared libraries that module
// is a library, and the probe library is looked for beside the program.
std::string OwnModulePath() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = 0;
    char real[PATH_MAX];
    return realpath(exe, real) ? std::string(real) : std::string(exe);
}

// The candidate path: drive and folder of `path`, then the library's file name.
void Candidate(const char* path, char* out) {
    char drive[kPathSize], folder[kPathSize];
    ProbeLib_SplitPath(path, drive, folder, nullptr, nullptr);
    ProbeLib_MakePath(out, drive, folder, kProbeLibFileName, nullptr);
}

// "InstallPath" from an INI settings file ([General] or before any section), as
// the settings layer writes it. False when the file cannot be opened.
bool ReadInstallPath(const std::string& file, char* buffer, uint32_t size) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            section = line;
            continue;
        }
        if (!section.empty() && section != "[General]") continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (key != "InstallPath") continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::snprintf(buffer, size, "%s", value.c_str());
        break;
    }
    return true;
}

std::string SettingsFolder(ProbeLibRoot root) {
    if (root == PROBELIB_ROOT_CURRENT_USER) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && *xdg) return xdg;
        const char* home = std::getenv("HOME");
        return std::string(home ? home : "") + "/.config";
    }
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (!dirs || !*dirs) return "/etc/xdg";
    const char* colon = std::strchr(dirs, ':');
    return colon ? std::string(dirs, colon) : std::string(dirs);
}

// What a bound function answers when the library or the function is missing:
// never a success, so nothing passes for done that was not (a null text from
// the open functions, or 0 from connect, would read as success).
template <typename R>
R Unbound(const char* name) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, int32_t>) {
        // Breakpoint handles answer "none"; the capability query "not present".
        return (std::strcmp(name, "HOLVEX_FindBP") == 0 || std::strcmp(name, "HOLVEX_SetBPEx_64") == 0 ||
                std::strcmp(name, "HOLVEX_EMU_HasCapEx") == 0)
                   ? 0
                   : -1;
    } else if constexpr (std::is_same_v<R, int8_t>) {
        return -1;
    } else if constexpr (std::is_same_v<R, const char*>) {
        return "The probe host library is not available";
    } else {
        return R{};
    }
}

}  // namespace

void ProbeLib_SetErrorReporter(ProbeLibErrorReporter reporter) {
    g_reporter.store(reporter ? reporter : &DefaultReporter);
}

void ProbeLib_SetFatalHandler(void (*handler)()) { g_fatalHandler.store(handler ? handler : &DefaultFatalHandler); }

void ProbeLib_SetMissingHandler(void (*handler)()) { g_missingHandler.store(handler); }

void ProbeLib_SetMissingFunctionHandler(void (*handler)(const char* text)) { g_missingFunctionHandler.store(handler); }

void ProbeLib_SplitPath(const char* path, char* drive, char* folder, char* name, char* extension) {
    for (char* out : {drive, folder, name, extension})
        if (out) out[0] = 0;
    if (!path) return;
    const size_t len = std::strlen(path);
    // Drive: up to and including the first colon before any separator.
    size_t driveEnd = 0;
    for (size_t i = 0; i < len; ++i) {
        if (IsSep(path[i])) break;
        if (path[i] == ':') {
            driveEnd = i + 1;
            break;
        }
    }
    size_t lastSep = std::string::npos;
    for (size_t i = driveEnd; i < len; ++i)
        if (IsSep(path[i])) lastSep = i;
    const size_t nameStart = lastSep == std::string::npos ? driveEnd : lastSep + 1;
    const char* dot = std::strrchr(path + nameStart, '.');
    // A last component without a dot has no extension and belongs to the folder,
    // so a folder given without a trailing separator keeps its last component.
    size_t folderEnd = dot ? nameStart : len;
    auto copy = [](char* out, const char* from, size_t n) {
        if (!out) return;
        n = std::min(n, kPathSize - 1);
        std::memcpy(out, from, n);
        out[n] = 0;
    };
    copy(drive, path, driveEnd);
    copy(folder, path + driveEnd, folderEnd - driveEnd);
    if (dot) {
        copy(name, path + nameStart, size_t(dot - (path + nameStart)));
        copy(extension, dot, std::strlen(dot));
    }
}

void ProbeLib_MakePath(char* out, const char* drive, const char* folder, const char* name, const char* extension) {
    if (!out) return;
    std::string s = drive ? drive : "";
    const std::string f = folder ? folder : "";
    if (f.empty()) {
        s += '/';
    } else {
        if (!IsSep(f.front())) s += '/';
        s += f;
        if (!IsSep(f.back())) s += '/';
    }
    if (name) s += name;
    if (extension && *extension) {
        if (extension[0] != '.') s += '.';
        s += extension;
    }
    std::snprintf(out, kPathSize, "%s", s.c_str());
}

int32_t ProbeLib_GetInstallPath(ProbeLibRoot root, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return -1;
    std::memset(buffer, 0, size);
    if (root == PROBELIB_ROOT_CURRENT_USER) {
        const char* env = std::getenv("KELVO_HOLVEX_INSTALL_PATH");
        if (env && *env) {
            std::snprintf(buffer, size, "%s", env);
            return 0;
        }
    }
    const std::string dir = SettingsFolder(root) + "/Tolvan/";
    // The second file is consulted only when the first cannot be opened; a first
    // file without a usable value ends the search under this root.
    if (!ReadInstallPath(dir + "Holvex.conf", buffer, size) && !ReadInstallPath(dir + "Brimlo.conf", buffer, size))
        return -1;
    return buffer[0] ? 0 : -1;
}

int32_t ProbeLib_LoadFromInstallPath(ProbeLibRoot root) {
    char folder[kPathSize];
    if (ProbeLib_GetInstallPath(root, folder, kPathSize) != 0) return 0;
    // The value names a folder: make sure its last component stays one.
    std::string dir = folder;
    if (!IsSep(dir.back())) dir += '/';
    char candidate[kPathSize];
    Candidate(dir.c_str(), candidate);
    TryLoad(candidate);
    return 0;
}

int32_t ProbeLib_Load(bool reportMissing) {
    if (g_handle.load()) return PROBELIB_ALREADY_LOADED;
    char candidate[kPathSize] = {};
    // Program files here have no extension, so the folder is cut off at the
    // last separator before the path functions see it.
    const std::string self = OwnModulePath();
    if (!self.empty()) {
        Candidate(self.substr(0, self.rfind('/') + 1).c_str(), candidate);
        if (TryLoad(candidate)) return PROBELIB_FROM_PROGRAM_DIR;
    }
    ProbeLib_LoadFromInstallPath(PROBELIB_ROOT_CURRENT_USER);
    if (g_handle.load()) return PROBELIB_FROM_USER_INSTALL_PATH;
    ProbeLib_LoadFromInstallPath(PROBELIB_ROOT_LOCAL_MACHINE);
    if (g_handle.load()) return PROBELIB_FROM_MACHINE_INSTALL_PATH;
    // A missing library is an error the user must see, but never the end of the
    // program: the GDB-server and simulator paths work without it. A library
    // that is there but does not load is a broken installation: reported with
    // its reason, it ends the program (exit code 1) through the fatal handler.
    if (reportMissing && !g_missingReported.exchange(true)) {
        std::string unloadable;
        {
            std::lock_guard<std::mutex> guard(g_pathMutex);
            unloadable = g_unloadable;
        }
        char text[512];
        if (unloadable.empty()) std::snprintf(text, sizeof text, "Target DLL %s not found !", candidate);
        else std::snprintf(text, sizeof text, "Target DLL %s", unloadable.c_str());
        Report(text);
        if (!unloadable.empty()) g_fatalHandler.load()();
        else if (auto shown = g_missingHandler.load()) shown();
    }
    return PROBELIB_NOT_FOUND;
}

int32_t ProbeLib_LoadDefault() { return ProbeLib_Load(false); }

void* ProbeLib_GetProc(const char* name) {
    if (ProbeLib_Load(true) < 0) return nullptr;
    void* fn = dlsym(g_handle.load(), name);
    if (fn) return fn;
    char text[512];
    std::snprintf(text, sizeof text, "DLL function %s(...) not found !", name);
    Report(text);
    // Shown once per function: a function called at every step would bury the
    // user under one box per call.
    bool first;
    {
        std::lock_guard<std::mutex> guard(g_missingFunctionsMutex);
        first = g_missingFunctions.insert(name).second;
    }
    if (auto shown = g_missingFunctionHandler.load(); shown && first) shown(text);
    return nullptr;
}

const char* ProbeLib_Path() {
    std::lock_guard<std::mutex> guard(g_pathMutex);
    return g_loadedPath.c_str();
}

void* ProbeLib_GetpFunc(uint32_t number) { return HOLVEX_GetpFunc(number); }

// Every bound function: bind on first use (a failed binding stays null and is
// tried again, and reported again, on the next call), then forward.
#define PROBE_FN(ret, name, params, args)                                   \
    ret name params {                                                       \
        static std::atomic<void*> bound{nullptr};                           \
        void* fn = bound.load(std::memory_order_acquire);                   \
        if (!fn) {                                                          \
            fn = ProbeLib_GetProc(#name);                                   \
            if (fn) bound.store(fn, std::memory_order_release);             \
        }                                                                   \
        if (!fn) return Unbound<ret>(#name);                                \
        return reinterpret_cast<ret(*) params>(fn) args;                    \
    }
#include "probe_functions.def"
#undef PROBE_FN
