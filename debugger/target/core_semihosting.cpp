/*
 * Connects the plug-in's semihosting functions to the device controller: a successful start
 * installs kHooks, through which Check and Completed pass halts and finished operations to the
 * plug-in until CORE_StopSemihosting removes them.
 */
#include "core_semihosting.h"

#include <atomic>
#include <mutex>

#include "core_plugin.h"
#include "device_semihosting.h"

namespace {

// The worker asks the plug-in about halts while the GUI thread starts and
// stops it: a halt is never judged by a plug-in half way through its set-up.
std::recursive_mutex& Lock() {
    // Recursive because a thread keeping the lock from CORE_HoldSemihostingChecks calls the stop
    // and start functions, which take it again.
    static std::recursive_mutex lock;
    return lock;
}

int Check(uint64_t pc, uint64_t* request, uint64_t* arg) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto check = CORE_PluginApi().CheckSemihostingHalt;
    return check ? check(pc, request, arg) : 0;
}

void Completed(uint64_t code) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (auto finish = CORE_PluginApi().FinishSemihostingOperation) finish(code);
}

const DEVICE_SEMIHOSTING kHooks{true, &Check, &Completed};
std::atomic<bool> g_active{false};

}  // namespace

std::unique_lock<std::recursive_mutex> CORE_HoldSemihostingChecks() { return std::unique_lock<std::recursive_mutex>(Lock()); }

int CORE_StartSemihosting(const std::string& settings) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto init = CORE_PluginApi().InitSemihosting;
    // A missing operation counts as a refusal. Only the answer 0 installs the hooks; another one
    // removes them.
    const int r = init ? init(settings.c_str()) : -1;
    g_active = r == 0;
    DEVICE_SetSemihosting(r == 0 ? &kHooks : nullptr);
    return r;
}

void CORE_StopSemihosting() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The hooks go first, so the controller no longer points at a plug-in that is being shut down.
    DEVICE_SetSemihosting(nullptr);
    g_active = false;
    if (auto deinit = CORE_PluginApi().DeinitSemihosting) deinit();
}

bool CORE_SemihostingActive() { return g_active.load(); }

bool CORE_SemihostingTrapText(std::string* text) {
    auto get = CORE_PluginApi().GetSemihostingTrapText;
    const char* t = get ? get() : nullptr;
    if (!t || !*t) return false;
    if (text) *text = t;
    return true;
}
