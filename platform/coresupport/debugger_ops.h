#pragma once
// The debugger's operations as the plug-in received them with CORE_PLUGIN_SetAPI.

#include "core_plugin.h"

/// The table handed over by the debugger; null before CORE_PLUGIN_SetAPI.
const CorePluginDebuggerOps* DebuggerOps();

/// One operation by its index in that table, typed; null when there is none.
template <typename Fn>
Fn DebuggerOp(int index) {
    const CorePluginDebuggerOps* ops = DebuggerOps();
    return ops ? reinterpret_cast<Fn>(ops->fn[index]) : nullptr;
}
