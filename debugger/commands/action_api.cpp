#include "action_api.h"

#include "device_job.h"
#include "enum_names.h"

#include <QString>
#include <QVariant>

#include <vector>

namespace {

bool DefaultCheckString(uint64_t pointer, const char*, int) { return pointer != 0; }
int NoAddressWidth() { return 0; }
const char* NoName(int) { return ""; }
uint64_t NoSysVar(const char*) { return 0; }
void NoJobWait(uint32_t, bool) {}
bool NoWait() { return true; }
int NoStartupWait() { return 0; }
qint64 Refused() { return -1; }
qint64 RefusedRead(quint64, int, void*, bool) { return -1; }
quint64 ReadValue(int size, qint64 result, const void*) { return result >= 0 ? 0 : ~0ull >> (64 - 8 * size); }
qint64 RefusedWrite(quint64, int, quint64, bool) { return -1; }
qint64 RefusedReadMemory(quint64, quint32, void*, bool) { return -1; }
qint64 RefusedFill(quint64, quint32, quint8) { return -1; }
qint64 RefusedFillEx(quint64, quint32, quint8, quint64) { return -1; }
qint64 RefusedSave(const char*, quint64, quint32) { return -1; }
qint64 RefusedLoad(const char*, quint64) { return -1; }
qint64 RefusedSetReg(const char*, quint64, bool) { return -1; }
quint64 NoRegister(const char*, bool) { return 0; }
qint64 RefusedSysVar(int, quint64) { return -1; }
int RefusedPreference(int, qint64) { return -1; }

ScriptApiHost g_Host = DefaultScriptApiHost();

const ScriptApiHost& ApiHost() { return g_Host; }

// ---- argument texts by code ----

QVariant ApiText(const char* text) { return QString::fromUtf8(text); }
QVariant ApiText(const unsigned char* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

QString ApiHex(quint64 value, int digits) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString ApiAddress(quint64 address) { return ScriptApiAddressText(address); }

QString ApiFlag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A script's values are 64 bits: a negative int (sign-extended from 32 bits) given for
// an unsigned 32-bit parameter means its 32 bits, as the prototype has it; any other
// value is kept whole.
quint64 ApiWideUnsigned(quint64 value) { return (value >> 31) == 0x1FFFFFFFFull ? value & 0xFFFFFFFFull : value; }

enum class ApiEnumSet { AT, AW, BP_TYPE, TP_OP, RM, CM, FONT, COLOR };

QString ApiEnumName(ApiEnumSet set, int code) {
    switch (set) {
    case ApiEnumSet::AT: return QString::fromLatin1(AccessTypeToText(code));
    case ApiEnumSet::AW: return QString::fromLatin1(AccessWidthToText(code));
    case ApiEnumSet::BP_TYPE: return QString::fromLatin1(BreakpointTypeToText(code));
    case ApiEnumSet::TP_OP: {
        static const char* const names[] = {"TP_OP_START_TRACE", "TP_OP_STOP_TRACE"};
        return code >= 0 && code < 2 ? QString::fromLatin1(names[code]) : QString();
    }
    case ApiEnumSet::RM: {
        static const char* const names[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};
        return code >= 0 && code < 3 ? QString::fromLatin1(names[code]) : QString();
    }
    case ApiEnumSet::CM: {
        static const char* const names[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
        return code >= 0 && code < 3 ? QString::fromLatin1(names[code]) : QString();
    }
    case ApiEnumSet::FONT: return QString::fromLatin1(g_Host.fontName(code));
    case ApiEnumSet::COLOR: return QString::fromLatin1(g_Host.colorName(code));
    }
    return QString();
}

// ---- running and waiting ----

bool ApiCheckString(const void* text, const char* implementationName) {
    return g_Host.checkString(reinterpret_cast<uintptr_t>(text), implementationName, 1);
}

ActionOutcome ApiRun(int id, const QVariantList& texts) { return ExecuteActionEx(id, texts); }

bool ApiSucceeded(const ActionOutcome& r) { return r.ok && r.value >= 0; }

void ApiWaitJob(uint32_t type, bool processGuiEvents) { g_Host.waitForDeviceJob(type, processGuiEvents); }
void ApiWaitHalted() { g_Host.waitHalted(); }
void ApiWaitBreakpointWindow() { g_Host.waitBreakpointWindow(); }
void ApiWaitStopped() { g_Host.waitStopped(); }
int ApiWaitStartup() { return g_Host.waitStartup(); }
uint64_t ApiSysVar(const char* name) { return g_Host.sysVarValue(name); }

// Target.ReadMemory: a buffer of the asked size, at most 64 MiB; the bytes stay
// with the command slot, which shows them.
qint64 ApiReadMemory(quint64 address, quint32 size) {
    constexpr quint32 kMaxBuffer = 0x4000000;
    if (size > kMaxBuffer) return -1;
    std::vector<quint8> buffer;
    try {
        buffer.resize(size ? size : 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return g_Host.executeReadMemAction(address, size, buffer.data(), false);
}

}  // namespace

ScriptApiHost DefaultScriptApiHost() {
    return ScriptApiHost{DefaultCheckString, NoAddressWidth,    NoName,         NoName,        NoSysVar,
                         NoJobWait,          NoWait,            NoWait,         NoStartupWait, NoWait,
                         Refused,
                         RefusedRead,        ReadValue,         RefusedWrite,   RefusedReadMemory,
                         RefusedFill,        RefusedFillEx,     RefusedSave,    RefusedLoad,   RefusedSetReg,
                         NoRegister,         RefusedSysVar,     RefusedPreference};
}

void SetScriptApiHost(const ScriptApiHost& host) {
    // Entries left null keep the default, so a partial host stays callable.
    const ScriptApiHost fallback = DefaultScriptApiHost();
#define KELVO_HOST_ENTRY(field) g_Host.field = host.field ? host.field : fallback.field;
    KELVO_HOST_ENTRY(checkString)
    KELVO_HOST_ENTRY(addressWidth)
    KELVO_HOST_ENTRY(colorName)
    KELVO_HOST_ENTRY(fontName)
    KELVO_HOST_ENTRY(sysVarValue)
    KELVO_HOST_ENTRY(waitForDeviceJob)
    KELVO_HOST_ENTRY(waitHalted)
    KELVO_HOST_ENTRY(waitBreakpointWindow)
    KELVO_HOST_ENTRY(waitStopped)
    KELVO_HOST_ENTRY(waitStartup)
    KELVO_HOST_ENTRY(debugReset)
    KELVO_HOST_ENTRY(readTargetValue)
    KELVO_HOST_ENTRY(scriptReadValue)
    KELVO_HOST_ENTRY(writeTargetValue)
    KELVO_HOST_ENTRY(executeReadMemAction)
    KELVO_HOST_ENTRY(fillTargetMemory)
    KELVO_HOST_ENTRY(fillTargetMemoryEx)
    KELVO_HOST_ENTRY(saveTargetMemory)
    KELVO_HOST_ENTRY(loadTargetMemory)
    KELVO_HOST_ENTRY(writeTargetRegister)
    KELVO_HOST_ENTRY(readTargetRegister)
    KELVO_HOST_ENTRY(editSysVar)
    KELVO_HOST_ENTRY(editPreference)
#undef KELVO_HOST_ENTRY
}

const ScriptApiHost& GetScriptApiHost() { return g_Host; }

QString ScriptApiAddressText(quint64 address) { return ApiHex(address, 2 * g_Host.addressWidth()); }

#include "action_api.inc"
