#include "core_semihosting.h"

#include <atomic>

#include "core_plugin.h"
#include "device_semihosting.h"

namespace {

int Check(uint64_t pc, uint64_t* request, uint64_t* arg) {
    auto check = CORE_PluginApi().CheckSemihostingHalt;
    return check ? check(pc, request, arg) : 0;
}

void Completed(uint64_t code) {
    if (auto finish = CORE_PluginApi().FinishSemihostingOperation) finish(code);
}

const DEVICE_SEMIHOSTING kHooks{true, &Check, &Completed};
std::atomic<bool> g_active{false};

}  // namespace

int CORE_StartSemihosting(const std::string& settings) {
    auto init = CORE_PluginApi().InitSemihosting;
    const int r = init ? init(settings.c_str()) : -1;
    g_active = r == 0;
    DEVICE_SetSemihosting(r == 0 ? &kHooks : nullptr);
    return r;
}

void CORE_StopSemihosting() {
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
