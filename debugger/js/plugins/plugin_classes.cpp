#include "plugin_classes.h"

#include "plugin_dasm.h"
#include "plugin_host.h"
#include "plugin_script.h"
#include "plugin_script_manager.h"

#include "app_log.h"

namespace {
enum DebugMethod { kEvaluate = 2000, kGetFunction, kGetSymbol, kEnableOverrideInst };
enum TargetMethod { kPeekWord = 3000, kPokeWord, kPeekBytes, kFindByte, kFindNotByte, kMessage, kGetRegister, kSetRegister };

struct MethodRow {
    const char* name;
    int id;
    int argc;
};
constexpr MethodRow kDebugMethods[] = {
    {"evaluate", kEvaluate, 1}, {"getfunction", kGetFunction, 1}, {"getSymbol", kGetSymbol, 1},
    {"enableOverrideInst", kEnableOverrideInst, 1}};
constexpr MethodRow kTargetMethods[] = {
    {"peekWord", kPeekWord, 0},       {"pokeWord", kPokeWord, 0},       {"peekBytes", kPeekBytes, 0},
    {"findByte", kFindByte, 0},       {"findNotByte", kFindNotByte, 0}, {"message", kMessage, 0},
    {"getRegister", kGetRegister, 0}, {"setRegister", kSetRegister, 0}};

constexpr uint64_t kMaxByteCount = 0x7FFFFFFF;
/// One read of a script never asks for more than this at once (a plug-in's
/// count is untrusted; the rest of a larger range counts as not obtained).
constexpr uint64_t kMaxReadChunk = 16u << 20;

ESObject* InstallMethods(ESContext* cx, ESClass* cls, const char* object, const MethodRow* rows, int count) {
    ESObject* o = cx->NewObject(cx->objectProto, cx->clsObject);
    cx->PutProperty(cx->global, ESContext::Intern(QString::fromLatin1(object)), ESValue::Object(o));
    for (int i = 0; i < count; ++i)
        cx->DefineMethod(o, rows[i].name, QStringLiteral("%1.prototype.%2").arg(QLatin1String(object), QLatin1String(rows[i].name)),
                         rows[i].argc, rows[i].id, cls);
    return o;
}

ESValue ToScript(ESContext* cx, const PluginSymbolValue& value, int depth) {
    switch (value.kind) {
    case PluginSymbolValue::Number: return ESValue::Number(value.number);
    case PluginSymbolValue::Text: return ESValue::String(value.text);
    case PluginSymbolValue::Boolean: return ESValue::Boolean(value.number != 0);
    case PluginSymbolValue::Object:
    case PluginSymbolValue::Array: {
        const bool array = value.kind == PluginSymbolValue::Array;
        ESObject* o = array ? cx->NewArray(0, nullptr) : cx->NewObject(cx->objectProto, cx->clsObject);
        o->internalValue = ESValue::Number(value.number);  // the object's address
        if (depth >= 100) {
            LogError(QStringLiteral("in function BuildJavaScriptObjectRec: recursion limit reached"));
            return ESValue::Object(o);
        }
        uint32_t n = 0;
        for (const PluginSymbolValue& m : value.members) {
            cx->Tick();
            const ESValue v = ToScript(cx, m, depth + 1);
            if (array) cx->PutIndexedProperty(o, n, v);
            else cx->PutProperty(o, ESContext::Intern(m.name), v);
            ++n;
        }
        cx->PutProperty(o, ESContext::atomLength, ESValue::Number(n));
        return ESValue::Object(o);
    }
    default: return ESValue::Undefined();
    }
}
}  // namespace

void CJavaScriptClass::Report(ESContext* cx, const QString& text) {
    CJavaScriptManager::Instance()->ReportContextError(cx, text);
}

void CJavaScriptClass::ReportType(ESContext* cx, int index, const ESValue& value) {
    Report(cx, QStringLiteral("function argument %1 has invalid type %2").arg(index).arg(GetValueTypeName(value.type)));
}

QString CJavaScriptClass::FullName(ESObject* fn) {
    return fn && fn->internalValue.type == ES_ATOM ? fn->internalValue.u.atom->text : QString();
}

void PLUGIN_FillByteArray(ESContext* cx, ESObject* array, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) cx->PutIndexedProperty(array, i, ESValue::Number(bytes[i]));
    cx->PutProperty(array, ESContext::atomLength, ESValue::Number(count));
}

// ---- Debug -----------------------------------------------------------------------

ESObject* CJavaScriptDebugClass::Install(ESContext* cx) {
    return InstallMethods(cx, this, "Debug", kDebugMethods, int(std::size(kDebugMethods)));
}

void CJavaScriptDebugClass::Call(ESContext* cx, ESObject* fn, ESObject*, int argc, ESValue* args) {
    if (argc == 0) args[0] = ESValue::Undefined();
    const PluginTargetServices& services = PLUGIN_TargetServices();
    switch (fn->nativeMethodId) {
    case kEvaluate: {
        if (argc != 1) {
            Report(cx, QStringLiteral("invalid number of function argument(s)"));
            args[0] = ESValue::Undefined();
            return;
        }
        const QString expression = cx->ToString(args[0]);
        const PluginSymbolValue value = services.evaluate ? services.evaluate(expression) : PluginSymbolValue{};
        args[0] = ToScript(cx, value, 0);
        if (args[0].IsUndefined())
            LogToFile(QStringLiteral("could not evaluate expression: \"%1\"").arg(expression));
        return;
    }
    case kGetFunction:
        if (argc != 1 || !args[0].IsNumber()) {
            ReportType(cx, 0, args[0]);
            args[0] = ESValue::String(QStringLiteral("?"));
            return;
        }
        args[0] = ESValue::String(services.functionAt ? services.functionAt(cx->ToUInt64(args[0])) : QString());
        return;
    case kGetSymbol: {
        if (argc != 1) {
            Report(cx, QStringLiteral("invalid number of function arguments"));
            args[0] = ESValue::Number(-1);
            return;
        }
        if (!args[0].IsNumber()) {
            ReportType(cx, 0, args[0]);
            args[0] = ESValue::String(QStringLiteral("?"));
            return;
        }
        QString name = services.symbolAt ? services.symbolAt(cx->ToUInt64(args[0])) : QString();
        if (name.startsWith(QLatin1Char('$')) || name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('?')))
            name.clear();
        args[0] = ESValue::String(name);
        return;
    }
    case kEnableOverrideInst: {
        if (m_kind != 1) {
            Report(cx, QStringLiteral("Illegal function invoked: ") + FullName(fn));
            return;
        }
        CJavaScript* script = CJavaScriptManager::Instance()->FindScriptByContext(cx);
        auto* dasm = script ? static_cast<CJavaScriptDasmClass*>(script->Class(PCI_DASM)) : nullptr;
        // Before the script is registered (its top level) the call has no effect.
        if (!dasm) return;
        dasm->EnableOverrideInst(cx, argc, args);
        return;
    }
    default: Report(cx, QStringLiteral("Function not implemented ") + FullName(fn)); return;
    }
}

// ---- TargetInterface -------------------------------------------------------------

ESObject* CJavaScriptTargetInterfaceClass::Install(ESContext* cx) {
    ESObject* o = InstallMethods(cx, this, "TargetInterface", kTargetMethods, int(std::size(kTargetMethods)));
    m_peekBytes = cx->NewArray(0, nullptr);
    cx->PutProperty(cx->global, ESContext::Intern(QStringLiteral("PeekBytesData")), ESValue::Boolean(true));
    return o;
}

bool CJavaScriptTargetInterfaceClass::ReadBytes(ESContext* cx, int argc, ESValue* args, int wanted, QByteArray* bytes) {
    bool numeric = argc == wanted;
    for (int i = 0; numeric && i < argc; ++i) numeric = args[i].IsNumber();
    if (!numeric) {
        Report(cx, QStringLiteral("invalid function argument(s). All arguments must have numeric type"));
        return false;
    }
    const uint64_t address = cx->ToUInt64(args[0]);
    const double count = args[1].u.num;
    if (!(count >= 1) || count > double(kMaxByteCount)) {
        Report(cx, QStringLiteral("expected a function argument at position 1 in range [1..0x7FFFFFFF]"));
        return false;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(uint64_t(count), kMaxReadChunk));
    bytes->resize(qsizetype(n));
    const auto& read = PLUGIN_TargetServices().readMemory;
    const uint32_t got = read ? read(address, n, reinterpret_cast<uint8_t*>(bytes->data())) : 0;
    bytes->resize(qsizetype(std::min(got, n)));
    return true;
}

void CJavaScriptTargetInterfaceClass::Call(ESContext* cx, ESObject* fn, ESObject*, int argc, ESValue* args) {
    if (argc == 0) args[0] = ESValue::Undefined();
    const PluginTargetServices& services = PLUGIN_TargetServices();
    const auto countError = [&] { Report(cx, QStringLiteral("Invalid number of function arguments: %1").arg(argc)); };
    switch (fn->nativeMethodId) {
    case kPeekWord: {
        const ESValue arg = args[0];
        args[0] = ESValue::Undefined();
        if (argc != 1) return countError();
        if (!arg.IsNumber()) return ReportType(cx, 0, arg);
        const uint64_t address = cx->ToUInt64(arg);
        uint32_t size = services.regionAccessSize ? services.regionAccessSize(address) : 4;
        if (size != 1 && size != 2 && size != 8) size = 4;
        uint64_t value = 0;
        if (services.readWord && services.readWord(address, int(size), &value)) args[0] = ESValue::Number(double(value));
        return;
    }
    case kPokeWord: {
        const ESValue a0 = args[0], a1 = argc > 1 ? args[1] : ESValue::Undefined();
        args[0] = ESValue::Undefined();
        if (argc != 2) return countError();
        if (!a0.IsNumber()) return ReportType(cx, 0, a0);
        if (!a1.IsNumber()) return ReportType(cx, 1, a1);
        const uint64_t address = cx->ToUInt64(a0);
        uint32_t size = services.regionAccessSize ? services.regionAccessSize(address) : 4;
        if (size != 1 && size != 2 && size != 8) size = 4;
        uint64_t value = cx->ToUInt64(a1);
        if (size < 8) value &= (uint64_t(1) << (8 * size)) - 1;
        if (services.writeWord && services.writeWord(address, int(size), value)) args[0] = a1;
        return;
    }
    case kPeekBytes: {
        QByteArray bytes;
        const bool ok = ReadBytes(cx, argc, args, 2, &bytes);
        args[0] = ESValue::Undefined();
        if (!ok || bytes.isEmpty()) return;
        PLUGIN_FillByteArray(cx, m_peekBytes, reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
        args[0] = ESValue::Object(m_peekBytes);
        return;
    }
    case kFindByte:
    case kFindNotByte: {
        QByteArray bytes;
        const bool ok = ReadBytes(cx, argc, args, 3, &bytes);
        const uint8_t wanted = ok ? uint8_t(cx->ToUInt32(args[2])) : 0;
        args[0] = ESValue::Number(-1);
        if (!ok) return;
        const bool equal = fn->nativeMethodId == kFindByte;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if ((uint8_t(bytes[i]) == wanted) == equal) {
                args[0] = ESValue::Number(double(i));
                return;
            }
        }
        return;
    }
    case kMessage:
        if (argc != 1 || !args[0].IsString()) {
            ReportType(cx, 0, args[0]);
            args[0] = ESValue::Number(0);
            return;
        }
        if (services.logMessage) services.logMessage(cx->ToString(args[0]));
        return;
    case kGetRegister: {
        const ESValue arg = args[0];
        args[0] = ESValue::Undefined();
        if (argc != 1) return countError();
        if (!arg.IsString()) return ReportType(cx, 0, arg);
        uint64_t value = 0;
        if (services.getRegister && !services.getRegister(arg.Text().toUtf8(), &value)) value = 0;
        args[0] = ESValue::Number(double(value));
        return;
    }
    case kSetRegister: {
        const ESValue a0 = args[0], a1 = argc > 1 ? args[1] : ESValue::Undefined();
        args[0] = ESValue::Undefined();
        if (argc != 2) return countError();
        if (!a0.IsString()) return ReportType(cx, 0, a0);
        if (!a1.IsNumber()) return ReportType(cx, 1, a1);
        // A register that could not be written is reported, not pretended written.
        if (!services.setRegister || !services.setRegister(a0.Text().toUtf8(), cx->ToUInt64(a1))) {
            Report(cx, QStringLiteral("could not write register %1").arg(a0.Text()));
            return;
        }
        args[0] = a1;
        return;
    }
    default: Report(cx, QStringLiteral("Function not implemented ") + FullName(fn)); return;
    }
}
