/*
 * Decides whether a zero count may be shown as it is or must be marked as unconfirmed.
 */
#include "unconfirmed_count.h"

#include "core_layer.h"
#include "msg_catalogue.h"
#include "sysvar.h"

namespace {
constexpr int kMsgRuntimeCodeNotInitialized = 170;
}  // namespace

bool IsUnconfirmedZeroCount(uint64_t count, bool hasCode, uint64_t codeStart) {
    if (!hasCode || count != 0) return false;
    CORE_INST_INFO info{};
    // A zero is confirmed only when the start-up has completed and the cache returns an
    // instruction at codeStart; before completion the cache is not asked.
    return !(SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) != 0 && CORE_LoadCachedInst(codeStart, &info) > 0);
}

QString UnconfirmedCountToolTip() {
    char buffer[256];
    return QString::fromUtf8(MSG_GetText(kMsgRuntimeCodeNotInitialized, buffer, sizeof buffer));
}
