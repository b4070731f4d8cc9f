#include "action_api.h"

#include <QString>
#include <QVariant>

namespace {

ActionOutcome g_LastApiOutcome;

QVariant ApiText(const char* text) { return QString::fromUtf8(text); }
QVariant ApiText(const unsigned char* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }
template <typename T>
QVariant ApiValue(T value) {
    return QString::number(value);
}

int ApiInvalidText(int /*id*/) {
    g_LastApiOutcome = ActionOutcome{};
    return -1;
}

template <typename... Args>
int ApiRun(int id, const Args&... args) {
    g_LastApiOutcome = ExecuteActionEx(id, QVariantList{args...});
    return static_cast<int>(g_LastApiOutcome.value);
}

}  // namespace

ActionOutcome GetLastApiOutcome() { return g_LastApiOutcome; }

#include "action_api.inc"
