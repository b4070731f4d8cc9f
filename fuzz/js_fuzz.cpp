// Plug-in scripts: the text compiled and run by the script engine in a fresh context
// with the plug-in limits, as a plug-in's load runs it. The step, time and heap budgets
// are lowered so that one input ends within its time here; a script that reaches them
// ends with the engine's own error, which is the behaviour under test.
#include <QString>

#include <cstdint>

#include "es_classes.h"
#include "es_plugin_limits.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ESPluginLimits limits;
    limits.steps = 200'000;
    limits.defaultTimeMs = 2000;
    limits.heapBytes = size_t(64) << 20;
    ESContext* cx = ESContext::Setup();
    ES_ApplyPluginLimits(cx, 0, limits);
    cx->Eval(QStringLiteral("plugin.js"), source);
    delete cx;
    return 0;
}
