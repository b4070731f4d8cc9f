/*
 * Connects the plug-in scripts to the debugger. One set of callbacks gives them target memory,
 * registers, program data, logging and expression values; a second hand-over gives the core layer
 * the scripts' disassembly functions. Expression results are copied into a tree of
 * PluginSymbolValue, built recursively from a CSymbol, so a script works on a snapshot and not on
 * the symbol itself.
 */
#include "plugin_services.h"
#include "action_ids.h"

#include "plugin_dasm.h"
#include "plugin_host.h"
#include "plugin_script_manager.h"

#include "action_invocation.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elfw_func_lookup.h"
#include "elfw_src_loc.h"
#include "elfw_sym_props.h"
#include "elfw_sym_queries.h"
#include "register_access.h"
#include "script_target_access.h"
#include "symbol.h"
#include "sysvar.h"
#include "sysvar_ids.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxDepth = 100;

/// The pointer's target as text: up to the first zero byte, at most 63 characters.
QString CharPointerText(const CSymbol& s) {
    QByteArray bytes = s.ReadStringBytes();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    return QString::fromLatin1(bytes.left(63));
}

// Recursively turns a symbol into a script value. The order of the tests matters: functions, then
// pointers, then aggregates, enums and plain base types, each branch returning before the next can
// misread the symbol. A symbol that fits none of them becomes Undefined.
PluginSymbolValue Convert(CSymbol& s, int depth, uint32_t maxMembers) {
    PluginSymbolValue v;
    v.name = s.GetName();
    const uint32_t tag = s.type.GetTag();
    // A function (one the debug information describes or one of the symbol
    // table only) is its address, whatever its type says.
    if (ELFW_IsFunction(s.handle)) {
        v.kind = PluginSymbolValue::Number;
        v.number = double(ELFW_GetSymAddr(s.handle, 0));
        return v;
    }
    s.CompareValue(s.ReadValueBytes());
    bool ok = false;
    // A pointer first: the address of an array or structure is a pointer, not the aggregate.
    if (s.type.IsPointer()) {
        v.kind = PluginSymbolValue::Number;
        const DataType target = s.type.GetTargetType();
        // Only a single pointer whose target is a bare base type of this kind, with no further
        // declarators, becomes text; other pointers give their address as a number.
        if (s.type.IsSinglePointer() && target.GetTag() == 36 && target.baseType == 1 && target.declarators.isEmpty()) {
            v.kind = PluginSymbolValue::Text;
            // The string is read from the target only for the top-level expression and a non-null
            // pointer. As a member or element, such a pointer is Text with v.text left unset,
            // which spares a memory read per member.
            if (depth == 0 && s.ReadValue(&ok) != 0) v.text = CharPointerText(s);
            return v;
        }
        v.number = double(s.ReadValue(&ok));
        return v;
    }
    if (tag == 19 || tag == 23 || tag == 2 || tag == 1) {
        const bool array = tag == 1;
        v.kind = array ? PluginSymbolValue::Array : PluginSymbolValue::Object;
        v.number = double(s.GetAddress());
        uint32_t n = s.memberCount + s.baseCount;
        // The limit cuts arrays only: with maxMembers 200, an array of 1000 elements yields 200
        // members, while a structure keeps all its members and bases.
        if (array) n = std::min(n, maxMembers);
        // At depth 100 the value keeps its kind and address but gets no members, which ends the
        // recursion.
        if (depth >= kMaxDepth) return v;  // the plug-in layer reports the limit
        for (uint32_t i = 0; i < n; ++i) v.members.push_back(Convert(s.GetMember(int(i), array), depth + 1, maxMembers));
        return v;
    }
    v.kind = PluginSymbolValue::Number;
    if (s.type.IsEnum()) {
        // The low 32 bits are sign-extended before the lookup, so 0xFFFFFFFF is looked up as -1. A
        // value without a matching enumerator falls through to the number below.
        const int64_t raw = int64_t(int32_t(s.ReadRawValue(&ok)));
        if (s.enumerators) {
            const auto it = s.enumerators->find(raw);
            if (it != s.enumerators->end()) {
                v.kind = PluginSymbolValue::Text;
                v.text = it->second;
                return v;
            }
        }
        v.number = double(s.ReadValue(&ok));
        return v;
    }
    if (tag != 36) {
        // No value a script could use (a name that is no symbol among them): undefined.
        v.kind = PluginSymbolValue::Undefined;
        return v;
    }
    switch (s.type.baseType) {
    case 0: v.kind = PluginSymbolValue::Undefined; return v;
    // Rounded to single precision first, then widened, so the script sees the value a float can
    // hold.
    case 11: v.number = double(float(s.GetValueAsDouble(&ok))); return v;
    case 12: v.number = s.GetValueAsDouble(&ok); return v;
    case 13: v.number = 0; return v;
    case 14:
        v.kind = PluginSymbolValue::Boolean;
        v.number = s.ReadValue(&ok) != 0;
        return v;
    default:
        // A double holds integers exactly only up to 2^53; larger 64-bit values are rounded.
        v.number = s.type.isSigned ? double(s.ReadRawValue(&ok)) : double(s.ReadValue(&ok));
        return v;
    }
}

PluginSymbolValue PluginServicesEvaluate(const QString& expression) {
    CSymbol s = CSymbol::FromExpression(expression, CSrcLoc{});
    // An expression that does not resolve returns a default-constructed value.
    if (!s.IsValid()) return {};
    return Convert(s, 0, uint32_t(SYSVAR_GetValueU64(PREF_MAX_SYMBOL_MEMBERS)));
}

QString FunctionName(uint64_t addr) {
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(addr, false);
    return f ? ELFW_GetSymName(f) : QString();
}

int DasmInfo(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode, CORE_INST_INFO* info) {
    // The two record types are copied byte for byte below, so their sizes must stay equal; a
    // change to one layout has to be made in the other.
    static_assert(sizeof(CORE_INST_INFO) == sizeof(PluginInstInfo), "instruction record");
    PluginInstInfo record{};
    const int r = PLUGIN_DasmInfo(addr, size, firstWord, mode, &record);
    // On a negative result the caller's info is left untouched.
    if (r >= 0) std::memcpy(info, &record, sizeof record);
    return r;
}

}  // namespace

void APP_InstallPluginServices() {
    PluginTargetServices s;
    s.readMemory = [](uint64_t addr, uint32_t n, uint8_t* out) -> uint32_t {
        const qint64 r = ExecuteReadMemAction(addr, n, out, true);
        // Returns the number of bytes read: a failure becomes 0, and the count never exceeds n.
        return r < 0 ? 0 : uint32_t(std::min<qint64>(r, n));
    };
    s.readWord = [](uint64_t addr, int size, uint64_t* value) {
        uint8_t bytes[8] = {};
        // A partial read fails too, and leaves *value unchanged. The size must not exceed the 8
        // bytes of the buffer.
        if (ReadTargetValue(addr, size, bytes, true) != size) return false;
        *value = 0;
        std::memcpy(value, bytes, size_t(size));  // the command delivers the value in host order
        return true;
    };
    s.writeWord = [](uint64_t addr, int size, uint64_t value) { return WriteTargetValue(addr, size, value, true) >= 0; };
    s.regionAccessSize = [](uint64_t addr) { return CORE_GetRegionAccessSize(addr); };
    s.getRegister = [](const QByteArray& name, uint64_t* value) {
        const int index = FindRegisterIndex(QString::fromUtf8(name));
        return index != kNoRegisterIndex && ReadRegisterByIndex(uint32_t(index), value);
    };
    s.setRegister = [](const QByteArray& name, uint64_t value) { return WriteRegisterByName(name, value) == 0; };
    s.logMessage = [](const QString& text) { RunAction(ID_UTIL_LOG, text); };
    s.functionAt = FunctionName;
    // Shares the function lookup, so an address outside any function gets an empty name here as
    // well.
    s.symbolAt = FunctionName;
    s.evaluate = PluginServicesEvaluate;
    s.readProgramData = [](uint64_t addr, uint32_t n, uint8_t* out) -> uint32_t {
        // All or nothing: the result is either n or 0.
        return CORE_ReadProgramImage(addr, n, out) ? n : 0;
    };
    s.timeLimitMs = [] { return uint32_t(SYSVAR_GetValueU64(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT)); };
    PLUGIN_SetTargetServices(s);
    CORE_SetDisasmScriptBridge(PLUGIN_DasmPrint, DasmInfo, [] {
        // Checks the script list at the time of the call, so the answer follows scripts loaded or
        // removed after installation.
        return !CJavaScriptManager::Instance()->GetScripts(PluginScriptDasm).isEmpty();
    });
}
