/*
 * Loads plug-in scripts into an engine context and calls their functions by building source text
 * and evaluating it. Loading installs the host classes, runs the file, probes which functions
 * exist and then asks for the name. A later call goes from CallFunction through Invoke and
 * BuildCall to Execute, and ConvertResult turns the answer into a QVariant. The list of found
 * functions decides what CallFunction will try, and the flag set by StopAtLimit blocks further
 * calls. Work on a context is done under one recursive engine lock, since a script may call the
 * host, which calls a script again.
 */
#include "plugin_script.h"

#include "app_log.h"
#include "es_plugin_limits.h"
#include "halt_call_limit.h"
#include "plugin_classes.h"
#include "plugin_dasm.h"
#include "plugin_host.h"
#include "plugin_rtos.h"
#include "plugin_script_manager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Milliseconds since the first call. Only differences between two readings mean anything, and
// setting the system clock does not disturb them.
int64_t MonotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// A static inside the function is built on first use, so the limits can be set or read whatever
// the order in which other globals are initialised.
ESPluginLimits& Ceilings() {
    static ESPluginLimits limits;
    return limits;
}

// 0 means that the user set no limit; a host that supplies no timeLimitMs function counts the
// same.
uint32_t UserTimeLimitMs() {
    const auto& limit = PLUGIN_TargetServices().timeLimitMs;
    return limit ? limit() : 0;
}

struct FunctionName {
    int id;
    const char* name;
};
// The ids are those of PluginFunctionId, and the gaps separate the script kinds. Names repeat
// (init stands for 1, 11 and 16), so a lookup works from id to name only. A name is pasted into
// source text, which is why a dotted one like Threads.setActiveTask works as well.
constexpr FunctionName kFunctionNames[] = {
    {1, "init"},          {2, "update"},          {3, "getregs"},
    {4, "gettls"},        {5, "getname"},         {6, "getOSName"},
    {7, "getContextSwitchAddrs"}, {8, "Threads.setActiveTask"},
    {11, "init"},         {12, "printInstAsm"},   {13, "getInstInfo"},
    {16, "init"},         {17, "getName"},        {18, "getPages"},
    {19, "getColHeaders"}, {20, "getFirstRow"},   {21, "getNextRow"},
    {22, "onTargetChanged"},
};

/// The error text of a thrown value: an error object's message, else the value as text.
QString ThrownMessage(ESContext* cx, const ESValue& thrown, int* line) {
    *line = 0;
    if (thrown.IsObject()) {
        ESObject* errorProto = cx->ErrorCtor()
                                   ? cx->GetProperty(cx->ErrorCtor(), ESContext::atomPrototype).u.obj
                                   : nullptr;
        // Only an object that inherits from the Error prototype has its message and line read. A
        // thrown plain object or text is converted as a whole, and line stays 0, which means
        // unknown.
        for (ESObject* p = thrown.u.obj->prototype; p && errorProto; p = p->prototype) {
            if (p != errorProto) continue;
            const ESValue l = cx->GetProperty(thrown.u.obj, ESContext::Intern(QStringLiteral("lineNumber")));
            if (l.IsNumber() && l.u.num > 0) *line = int(l.u.num);
            return cx->ToString(cx->GetProperty(thrown.u.obj, ESContext::Intern(QStringLiteral("message"))));
        }
    }
    return cx->ToString(thrown);
}

}  // namespace

bool CAbortableJSContext::Poll() {
    const uint32_t limit = UserTimeLimitMs();
    // The limit itself is still allowed: with a start at 1000 and a limit of 500, the run goes on
    // at 1500 and is aborted at 1501.
    if (limit != 0 && MonotonicMs() - startTime > int64_t(limit)) {
        RequestAbort(QStringLiteral("execution time limit of %1 ms exceeded").arg(limit));
        return false;
    }
    return ESContext::Poll();  // the hard ceilings, also with no limit set
}

void CAbortableJSContext::LoadRefused(const QString& name) {
    CJavaScriptManager::Instance()->ReportContextError(
        this, QStringLiteral("load(\"%1\") refused: only files in the plugin's folder can be loaded").arg(name));
}

// The ceilings are read anew at each Execute and FindFunctions, so a change needs no reload of the
// scripts.
void PLUGIN_SetCeilings(const ESPluginLimits& limits) { Ceilings() = limits; }

QString GetValueTypeName(int32_t type) {
    switch (type) {
    case ES_NULL: return QStringLiteral("NULL");
    case ES_BOOLEAN: return QStringLiteral("BOOL");
    case ES_NUMBER: return QStringLiteral("NUMBER");
    case ES_STRING:
    case ES_ATOM: return QStringLiteral("STRING");
    case ES_OBJECT: return QStringLiteral("OBJECT");
    default: return QStringLiteral("UNDEF");
    }
}

// ThrowError leaves by exception, so the code below it can rely on having an array object.
QList<uint64_t> PLUGIN_ArrayToU64(ESContext* cx, const ESValue& value) {
    if (!value.IsObject() || value.u.obj->cls != cx->clsArray)
        cx->ThrowError(cx->ErrorCtor(), QStringLiteral("array argument expected"));
    QList<uint64_t> out;
    const uint32_t n = cx->ToUInt32(cx->GetProperty(value.u.obj, ESContext::atomLength));
    for (uint32_t i = 0; i < n; ++i) {
        // The script chooses the length, which may be as high as 4294967295 with hardly an element
        // present. Counting each round as engine work lets the budget end such a loop.
        cx->Tick();
        out.append(cx->ToUInt64(cx->GetIndexedProperty(value.u.obj, i)));
    }
    return out;
}

CJavaScript::CJavaScript(int32_t kind, const QString& fileName) : m_kind(kind), m_fileName(fileName) {}

// Inside a destructor the virtual call reaches this class's Unload, not an override in a derived
// class.
CJavaScript::~CJavaScript() { Unload(); }

QString CJavaScript::GetFunctionName(int id) {
    for (const FunctionName& f : kFunctionNames)
        if (f.id == id) return QString::fromLatin1(f.name);
    return {};
}

// Arguments are pasted in as source text: id 3 with the argument 5 gives getregs(5) and a newline.
// A text value must therefore pass through QuoteArgument first, or the script would read it as
// code.
QString CJavaScript::BuildCall(int id, const QStringList& arguments) {
    return GetFunctionName(id) + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QStringLiteral(")\n");
}

QString CJavaScript::QuoteArgument(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // The added backslash goes in front and the character itself follows below, so a"b becomes
        // "a\"b". Line breaks are replaced by escapes because a raw one would end the literal.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else out += c;
    }
    return out + QLatin1Char('"');
}

// RecreateContextIfGrown bypasses this test and calls LoadContext directly, since its script is
// registered and would be refused here.
bool CJavaScript::LoadScript() {
    if (CJavaScriptManager::Instance()->FindScript(m_fileName)) return false;
    return LoadContext();
}

// The order matters. The classes come before the file because its top level may use them, the
// search for functions comes after the run that defines them, and UpdateName comes last because
// CallFunction refuses ids that were not found. On failure a half-built context stays in place
// until the object is destroyed.
bool CJavaScript::LoadContext() {
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    {
        std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
        m_context = static_cast<CAbortableJSContext*>(ESContext::Setup(new CAbortableJSContext));
    }
    if (!m_context) {
        manager->ReportError(m_fileName, QStringLiteral("failed to create script context"));
        return false;
    }
    // `load` reads only beside the script itself.
    m_context->SetLoadFolder(QFileInfo(m_fileName).canonicalPath());
    if (!InstallClasses()) return false;
    QFile file(m_fileName);
    QString text;
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
    // A file that could not be opened leaves the text empty too, so one test covers both cases.
    if (text.isEmpty()) {
        manager->ReportError(m_fileName, QStringLiteral("failed to read script file contents or script file is empty"));
        return false;
    }
    if (Execute(text + QLatin1Char('\n'), nullptr) < 0) return false;
    FindFunctions();
    UpdateName();
    return true;
}

bool CJavaScript::InstallClasses() {
    if (!m_context) {
        CJavaScriptManager::Instance()->ReportError(m_fileName, QStringLiteral("script not loaded"));
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    // The position in this array is the key in both maps and must match PluginClassIndex. All
    // kinds of script get all four classes, each told the script's kind.
    CJavaScriptClass* classes[] = {new CJavaScriptThreadsClass(m_kind), new CJavaScriptDebugClass(m_kind),
                                   new CJavaScriptTargetInterfaceClass(m_kind), new CJavaScriptDasmClass(m_kind)};
    for (int index = 0; index < 4; ++index) {
        // The class is stored before Install runs, so the map already owns it when Install gives
        // no object.
        m_classes.insert(index, classes[index]);
        if (ESObject* object = classes[index]->Install(m_context)) m_classObjects.insert(index, object);
    }
    return true;
}

// The file name is cleared as well, so the object cannot load again afterwards. Kind -1 makes
// IsValid false, because as an unsigned number it is 4294967295 and thus above 2.
int CJavaScript::Unload() {
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    qDeleteAll(m_classes);
    m_classes.clear();
    delete m_context;
    m_context = nullptr;
    m_classObjects.clear();
    m_name.clear();
    m_fileName.clear();
    m_found.clear();
    m_kind = -1;
    return 0;
}

// The range excludes both ends: RTOS reports 0 and 9, so ids 1 to 8 are probed. Each name is
// evaluated as an expression. An undefined name ends in an error completion, which is skipped
// without a report since functions are optional. Any defined value counts as found; whether it can
// be called shows only at the call.
bool CJavaScript::FindFunctions() {
    int first = -1, last = -1;
    GetFunctionIdRange(&first, &last);
    if (!m_context || first == -1 || last == -1) return false;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    ES_ApplyPluginLimits(m_context, UserTimeLimitMs(), Ceilings());
    for (int id = first + 1; id < last; ++id) {
        m_context->startTime = MonotonicMs();
        const ESCompletion c = m_context->Eval(QString(), GetFunctionName(id) + QLatin1Char('\n'));
        if (c.kind == 0 && !c.value.IsUndefined()) m_found.append(id);
    }
    return true;
}

int CJavaScript::Execute(const QString& source, ESCompletion* result) {
    if (!m_context) return -1;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    // Limits and start time are set for each run, so changed settings apply to the next call and
    // time spent earlier is not counted.
    ES_ApplyPluginLimits(m_context, CallTimeLimitMs(), Ceilings());
    m_context->startTime = MonotonicMs();
    ESCompletion c;
    try {
        c = m_context->Eval(m_fileName, source);
    } catch (ESFatalError& e) {  // the engine's own inconsistency: the call fails, the debugger goes on
        CJavaScriptManager::Instance()->ReportError(m_fileName, e.message);
        return -1;
    } catch (ESException&) {
        CJavaScriptManager::Instance()->ReportError(m_fileName, QStringLiteral("script error outside evaluation"));
        return -1;
    } catch (ESAbort& e) {
        // Of the three exceptions only an abort bars the script from further calls; the other two
        // fail just this call. An abort that Eval turned into a completion is caught by the
        // EndedByAbort test at the end.
        CJavaScriptManager::Instance()->ReportError(m_fileName, e.reason);
        StopAtLimit();
        return -1;
    }
    // The completion is handed over before its kind is tested, so a caller must look at the return
    // value before using it.
    if (result) *result = c;
    if (c.kind == 0) return 0;
    int line = 0;
    QString message = ThrownMessage(m_context, c.value, &line);
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    // While the file's top level runs the script is not registered yet: name the line here.
    if (!manager->FindScript(m_fileName) && line > 0) message = QString::number(line) + QLatin1Char(':') + message;
    manager->ReportError(m_fileName, message);
    if (m_context->EndedByAbort()) StopAtLimit();
    return -1;
}

// Only RTOS and SmartView calls are also subject to the halt-call ceiling. Other kinds have the
// user's limit alone, where 0 means none.
uint32_t CJavaScript::CallTimeLimitMs() const {
    const uint32_t user = UserTimeLimitMs();
    if (m_kind != PluginScriptRTOS && m_kind != PluginScriptSmartView) return user;
    return HaltCallLimitMs(user, Ceilings().haltCallTimeMs);
}

// A script that ran into a limit once would do so at every halt again, each
// time holding the GUI for the whole limit: it is left alone until reloaded.
void CJavaScript::StopAtLimit() {
    // An early return keeps the log to one entry per script object.
    if (m_stoppedAtLimit) return;
    m_stoppedAtLimit = true;
    LogHaltCallStopped(QStringLiteral("%1: plug-in").arg(m_fileName));
}

int CJavaScript::Invoke(int id, const QStringList& arguments, ESCompletion* result) {
    int first = -1, last = -1;
    GetFunctionIdRange(&first, &last);
    // Both ends are excluded. The default range of -1 and -1 refuses every id, as each number is
    // at most or at least -1. Whether the script defines the function is not checked here.
    if (id <= first || id >= last) return -2;
    if (m_stoppedAtLimit) return -1;
    return Execute(BuildCall(id, arguments), result);
}

// The engine gives nothing back until its context goes: a script whose heap
// has grown past the threshold gets a new one where a refresh starts, where
// its own state is rebuilt anyway (init, then update or the first row).
void CJavaScript::RecreateContextIfGrown(int id) {
    // The default threshold is 32 << 20, or 33554432 bytes, and a heap of exactly that size is
    // already replaced. For an RTOS script the rebuild itself calls getOSName and init, whose ids
    // fail this test, so it does not start a second rebuild.
    if ((id != PF_RTOS_UPDATE && id != PF_SV_GETFIRSTROW) || !m_context || m_context->HeapBytes() < s_recreateBytes) return;
    const size_t bytes = m_context->HeapBytes();
    qDeleteAll(m_classes);
    m_classes.clear();
    m_classObjects.clear();
    m_found.clear();
    delete m_context;
    m_context = nullptr;
    // After a failed load the list of found functions is empty, and CallFunction answers -2 from
    // then on.
    if (!LoadContext()) return;
    LogInfo(QStringLiteral("%1: script context recreated after its heap reached %2 bytes").arg(m_fileName).arg(bytes));
    CallInit();
}

void CJavaScript::SetRecreateThreshold(size_t bytes) { s_recreateBytes = bytes; }

int CJavaScript::CallFunction(int id, const QStringList& arguments, QVariant* result) {
    if (!m_found.contains(id)) return -2;
    if (result) *result = QVariant();
    if (m_stoppedAtLimit) return -1;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    RecreateContextIfGrown(id);
    // Asked again because the rebuild searched the functions anew, and a failed one found none.
    if (!m_found.contains(id)) return -2;
    ESCompletion c;
    const int r = Invoke(id, arguments, &c);
    if (r < 0) return r;
    if (!result) return 0;
    // Reading properties can run engine code and throw, and here no Eval stands around it to catch
    // that. The context is made the running one for the conversion, and the previous one is put
    // back on every way out, because this call may come from inside another script's run.
    ESContext* const previous = ESContext::SetRunning(m_context);
    try {
        ConvertResult(c.value, result);
    } catch (ESException& e) {  // e.g. a length that is not a number: the call fails
        int line = 0;
        CJavaScriptManager::Instance()->ReportError(m_fileName, ThrownMessage(m_context, e.value, &line));
        *result = QVariant();
        ESContext::SetRunning(previous);
        return -1;
    } catch (ESAbort& e) {
        CJavaScriptManager::Instance()->ReportError(m_fileName, e.reason);
        *result = QVariant();
        ESContext::SetRunning(previous);
        return -1;
    }
    ESContext::SetRunning(previous);
    return 0;
}

void CJavaScript::ConvertResult(const ESValue& value, QVariant* out) {
    ESContext* cx = m_context;
    switch (value.type) {
    case ES_OBJECT:
        if (value.u.obj->cls == cx->clsArray) {
            // The first element decides for the whole array: ["1", 2] becomes a list of texts and
            // [1, "2"] a list of 32-bit numbers. An empty array gives an empty number list.
            const ESValue first = cx->GetIndexedProperty(value.u.obj, 0);
            if (first.type == ES_ATOM || first.type == ES_STRING) {
                *out = cx->GetStringListArgument(value);
            } else {
                uint32_t n = 0;
                // The array handed back belongs to the caller; the unique_ptr frees it.
                std::unique_ptr<uint32_t[]> values(cx->GetArrayArgument(value, &n));
                QList<uint32_t> list;
                for (uint32_t i = 0; i < n; ++i) list.append(values[i]);
                *out = QVariant::fromValue(list);
            }
            return;
        }
        // Another object has no conversion: the caller gets the empty variant and
        // the user learns why (the engine's own error text for non-arrays).
        cx->ThrowError(cx->ErrorCtor(), QStringLiteral("array argument expected"));
    case ES_ATOM:
    case ES_STRING: *out = value.Text(); return;
    case ES_NUMBER: *out = value.u.num; return;
    // Undefined, null and booleans leave the variant empty, and the call still counts as
    // successful.
    default: return;
    }
}

// A script without init and one whose init failed both give -1.
int CJavaScript::CallInit() {
    const int id = GetInitFunctionId();
    if (!m_found.contains(id)) return -1;
    return CallFunction(id, {}, nullptr) >= 0 ? 0 : -1;
}

void CJavaScript::UpdateNameFrom(int id) {
    QVariant name;
    // A missing function and a failed one are treated alike: the file name stands in and loading
    // continues, as no status is returned.
    if (CallFunction(id, {}, &name) != 0) {
        m_name = m_fileName;
        CJavaScriptManager::Instance()->ReportError(m_fileName,
                                                    QStringLiteral("failed to execute function ") + GetFunctionName(id));
        return;
    }
    // 15 digits hide binary rounding: 7 is shown as 7, and 0.1 + 0.2 as 0.3. A result that is
    // neither number nor text leaves the name empty.
    if (name.typeId() == QMetaType::Double) m_name = QString::number(name.toDouble(), 'g', 15);
    else if (name.typeId() == QMetaType::QString) m_name = name.toString();
    else m_name.clear();
}
