/*
 * Applies the step, time and heap limits to a context; a nonzero user time replaces the default.
 */
#include "es_plugin_limits.h"

#include "es_context.h"

void ES_ApplyPluginLimits(ESContext *cx, uint32_t userTimeLimitMs, const ESPluginLimits &limits)
{
    cx->SetStepLimit(limits.steps);
    cx->SetTimeLimitMs(userTimeLimitMs ? int64_t(userTimeLimitMs) : limits.defaultTimeMs);
    cx->SetHeapLimit(limits.heapBytes);
}
