// A small native OS plug-in for the host's tests. At the start of a debug
// session it reads its task list the way a real one does: symbol, member offset,
// memory, an expression, and one row per task in the RTOS window's list view.
// Built in variants that lack an export or fail one (SAMPLE_* definitions).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_plugin_host.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const OsPluginDebuggerApi* g_api = nullptr;
char g_trace[4096];

void Trace(const char* format, long long a, long long b) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    std::strncat(g_trace, line, sizeof g_trace - std::strlen(g_trace) - 1);
}

int OnDebugStart() {
    // Each call before its trace line: argument order is unspecified.
    uint32_t addr = 0, size = 0;
    int r = g_api->DEBUGGER_GetSymInfo("g_tasks", nullptr, &addr, &size);
    Trace("sym %lld %lld\n", r, addr);
    const uint32_t symSize = size;
    r = g_api->DEBUGGER_GetSymInfo("g_tasks", "prio", &addr, &size);
    Trace("size %lld member %lld\n", symSize, r);
    Trace("offset %lld msize %lld\n", addr, size);
    r = g_api->DEBUGGER_GetSymInfo("nothing", nullptr, &addr, &size);
    Trace("nosym %lld %lld\n", r, addr);
    r = g_api->DEBUGGER_GetSymInfo("nothing", "prio", &addr, &size);
    Trace("nomember %lld %lld\n", r, 0);
    uint8_t mem[4] = {};
    r = g_api->DEBUGGER_ReadMem(0x20000000, 4, mem);
    Trace("mem %lld %lld\n", r, mem[0]);
    Trace("mem0 %lld %lld\n", g_api->DEBUGGER_ReadMem(0x20000000, 0, mem), 0);
    int32_t value = 0;
    r = g_api->DEBUGGER_GetVar("g_count", &value, sizeof value);
    Trace("var %lld %lld\n", r, value);
    Trace("varnull %lld %lld\n", g_api->DEBUGGER_GetVar(nullptr, &value, sizeof value), 0);
    const uint32_t h = g_api->GetListViewHandle(0);
    Trace("handle1 %lld %lld\n", g_api->GetListViewHandle(1), 0);
    g_api->AddColumn(h, "Task");
    g_api->AddColumn(h, "Priority");
    for (int i = 0; i < 2; ++i) {
        g_api->AddRow(h);
        g_api->SetValue(h, i, 0, i ? "idle" : "main");
        g_api->SetValue(h, i, 1, i ? "0" : "5");
    }
    g_api->SetSelectedRow(h, 0);
    g_api->UpdateListView(h);
    char text[16] = {};
    g_api->GetValue(h, 1, 0, text, sizeof text);
    const int rows = g_api->GetNumRows(h), cols = g_api->GetNumColumns(h);
    Trace("rows %lld cols %lld\n", rows, cols);
    Trace("col %lld value-is-idle %lld\n", g_api->GetColumnIndex(h, "Priority"), std::strcmp(text, "idle") == 0);
    const int added = g_api->AddRow(h + 1), counted = g_api->GetNumRows(h + 1);
    Trace("wrong-handle %lld %lld\n", added, counted);
    return 7;
}
int OnDebugEnd() { return 3; }
// Two task-switch points: a count, then 32-bit addresses. A test of a real
// program names its one switch point in KELVO_SAMPLE_OS_SWITCH (hexadecimal).
int GetContextSwitchInfo(void* info) {
    auto* words = static_cast<uint32_t*>(info);
    if (const char* given = std::getenv("KELVO_SAMPLE_OS_SWITCH"); given && *given) {
        words[0] = 1;
        words[1] = uint32_t(std::strtoul(given, nullptr, 16));
        return 0;
    }
    words[0] = 2;
    words[1] = 0x08000100;
    words[2] = 0x08000200;
    return 0;
}
}  // namespace

EXPORT int PLUGIN_SetAPI(const OsPluginDebuggerApi* api) {
    g_api = api;
    return 0;
}

EXPORT int PLUGIN_GetAPI(OsPluginApi* table, int count) {
    if (!table || count < 11 || table->count != 11) return -1;
#ifdef SAMPLE_NO_TABLE
    return -1;
#endif
    table->OnDebugStart = &OnDebugStart;
    table->OnDebugEnd = &OnDebugEnd;
    table->pfGetContextSwitchInfo = &GetContextSwitchInfo;
    return 0;
}

EXPORT int PLUGIN_GetVersion(int* version) {
#ifdef SAMPLE_BAD_VERSION
    *version = 99;
    return 1;
#else
    *version = 120;
    return 0;
#endif
}

#ifndef SAMPLE_NO_NAME
EXPORT int PLUGIN_GetName(char* buffer, int size) {
#ifdef SAMPLE_BAD_NAME
    (void)buffer, (void)size;
    return -1;
#else
    std::snprintf(buffer, size_t(size), "Sample RTOS");
    return 0;
#endif
}
#endif

EXPORT const char* SamplePlugin_Trace() { return g_trace; }
