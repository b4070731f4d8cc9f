#include "context_switch_points.h"

#include <QList>
#include <cstring>

#include "app_log.h"
#include "elfw_sym_queries.h"
#include "os_plugin_host.h"
#include "plugin_rtos.h"
#include "plugin_script_manager.h"
#include "elfw_src_loc.h"
#include "symbol.h"

QStringList (*ContextSwitchSymbolTexts)() = nullptr;

namespace {
// What the native plug-in fills: a count and room for 17 32-bit addresses.
struct NativeContextSwitchInfo {
    uint32_t count;
    uint32_t addresses[17];
};
static_assert(sizeof(NativeContextSwitchInfo) == 72);

void Append(uint64_t* list, uint32_t* count, uint64_t address) {
    if (*count < TRC_MAX_STOP_ADDRS) list[(*count)++] = address;
}
}  // namespace

int GetContextSwitchInfo(TRC_STOP_ADDRS* info) {
    if (!info) return -1;
    *info = TRC_STOP_ADDRS{};
    CollectContextSwitchSymbols(info, ContextSwitchSymbolTexts ? ContextSwitchSymbolTexts() : QStringList());
    if (info->funcCount == 0 && info->otherCount == 0) QueryPluginContextSwitchInfo(info);
    return 0;
}

void ProvideContextSwitchPoints(TRC_STOP_ADDRS* info) { GetContextSwitchInfo(info); }

void CollectContextSwitchSymbols(TRC_STOP_ADDRS* info, const QStringList& texts) {
    for (const QString& text : texts) {
        bool isNumber = false;
        const uint64_t number = text.trimmed().toULongLong(&isNumber, 0);
        if (isNumber) {
            Append(info->others, &info->otherCount, number);
            continue;
        }
        const CSymbol symbol = CSymbol::FromExpression(text, CSrcLoc());
        if (!symbol.IsValid()) continue;
        const uint64_t address = symbol.GetAddress();
        if (address == ~0ull) continue;
        if (symbol.handle && ELFW_IsFunction(symbol.handle))
            Append(info->funcs, &info->funcCount, address);
        else
            Append(info->others, &info->otherCount, address);
    }
}

void QueryPluginContextSwitchInfo(TRC_STOP_ADDRS* info) {
    if (OSPLUGIN_IsActive()) {
        if (int (*get)(void*) = OSPLUGIN_GetApi().pfGetContextSwitchInfo) {
            NativeContextSwitchInfo native{};
            const int r = get(&native);
            LogToFile(QStringLiteral("pfGetContextSwitchInfo returns ") + QString::number(r));
            if (r == 0) {
                const uint32_t n = std::min<uint32_t>(native.count, 17);
                info->funcCount = n;
                for (uint32_t i = 0; i < n; ++i) info->funcs[i] = native.addresses[i];
            }
        }
    }
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    if (!scripts->HasScripts(PluginScriptRTOS)) return;
    auto* rtos = static_cast<CJavaScriptRTOS*>(scripts->GetRTOSScript());
    if (!rtos || !rtos->HasFunction(PF_RTOS_GETCTXSWITCHADDRS)) return;
    QList<uint64_t> addresses;
    if (rtos->GetContextSwitchAddrs(&addresses) < 0) return;
    const uint32_t n = uint32_t(std::min<qsizetype>(addresses.size(), TRC_MAX_STOP_ADDRS));
    info->funcCount = n;
    for (uint32_t i = 0; i < n; ++i) info->funcs[i] = addresses[i];
}
