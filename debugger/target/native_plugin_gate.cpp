#include "native_plugin_gate.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::atomic<NativePluginConfirm> g_confirm{nullptr};
std::atomic<NativePluginFolderSource> g_projectFolder{nullptr};
std::mutex g_mutex;
std::vector<std::string> g_trusted;

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string ApplicationFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = 0;
    std::string s(exe);
    return s.substr(0, s.rfind('/'));
}

bool Inside(const std::string& file, const std::string& folder) {
    if (folder.empty()) return false;
    const std::string f = folder.back() == '/' ? folder : folder + "/";
    return file.compare(0, f.size(), f) == 0;
}

}  // namespace

void NativePlugin_SetConfirm(NativePluginConfirm confirm) { g_confirm.store(confirm); }

void NativePlugin_SetProjectFolderSource(NativePluginFolderSource source) { g_projectFolder.store(source); }

void NativePlugin_AddTrustedFolder(const std::string& folder) {
    const std::string real = RealPath(folder);
    if (real.empty()) return;
    std::lock_guard<std::mutex> guard(g_mutex);
    g_trusted.push_back(real);
}

void NativePlugin_ClearTrustedFolders() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_trusted.clear();
}

std::string NativePlugin_Locate(const char* name) {
    if (!name || !*name) return {};
    const std::string text(name);
    if (text.find('/') != std::string::npos) return text;
    std::vector<std::string> folders;
    if (const NativePluginFolderSource project = g_projectFolder.load()) folders.push_back(project());
    folders.push_back(ApplicationFolder());
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        folders.insert(folders.end(), g_trusted.begin(), g_trusted.end());
    }
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string candidate = RealPath(folder + "/" + text);
        if (!candidate.empty() && access(candidate.c_str(), F_OK) == 0) return candidate;
    }
    return {};
}

bool NativePlugin_MayLoad(const char* path) {
    if (!path || !*path) return false;
    // Resolved first, so neither a link nor ".." leads out of a trusted folder.
    const std::string file = RealPath(path);
    if (file.empty()) return false;
    if (Inside(file, RealPath(ApplicationFolder()))) return true;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        for (const std::string& folder : g_trusted)
            if (Inside(file, folder)) return true;
    }
    const NativePluginConfirm confirm = g_confirm.load();
    return confirm && confirm(file.c_str());
}
