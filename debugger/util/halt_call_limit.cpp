#include "halt_call_limit.h"

#include <algorithm>

#include "app_log.h"

uint32_t HaltCallLimitMs(uint32_t limitMs, int64_t capMs) {
    const auto cap = uint32_t(std::clamp<int64_t>(capMs, 1, UINT32_MAX));
    return limitMs ? std::min(limitMs, cap) : cap;
}

void LogHaltCallStopped(const QString& script) {
    LogWarning(QStringLiteral("%1 stopped at a limit; it is not called again until it is reloaded").arg(script));
}
