#include "plugin_host.h"

namespace {
PluginTargetServices& Services() {
    static PluginTargetServices services;
    return services;
}
IRtosTableSink* g_rtosSink = nullptr;
}  // namespace

void PLUGIN_SetTargetServices(const PluginTargetServices& services) { Services() = services; }
const PluginTargetServices& PLUGIN_TargetServices() { return Services(); }

void PLUGIN_SetRtosSink(IRtosTableSink* sink) { g_rtosSink = sink; }
IRtosTableSink* PLUGIN_RtosSink() { return g_rtosSink; }
