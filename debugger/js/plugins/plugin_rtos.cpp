/*
 * Fills the RTOS window from script calls and asks a script for task data in return. A script
 * calls a method of the global Threads object, Call picks the handler by the id that kMethods gave
 * the method, and the handler passes tables, rows and columns on to the sink from PLUGIN_RtosSink.
 * Add also records, under the row number, either a register list or a task handle. SetActiveTask
 * reads these records later, so its row numbers are those in force since the last clear. For a
 * handle it goes back into the same script through GetRegs.
 */
#include "plugin_rtos.h"

#include "plugin_host.h"
#include "plugin_script_manager.h"

#include <mutex>

namespace {
enum ThreadsMethod {
    kClear = 1000, kNewQueue, kNewQueue2, kAdd, kAdd2, kSetColumns, kSetColumns2, kSetSortByNumber, kSetColor,
    kShown, kSetActiveTask
};
struct RtosMethodRow {
    const char* name;
    int id;
    int argc;
};
// The id links a script-visible name to its case in Call. The argc column does not limit a call:
// add is listed with 0 and takes any number from 1 up, because the handlers check the count
// themselves.
constexpr RtosMethodRow kMethods[] = {
    {"clear", kClear, 0},           {"newqueue", kNewQueue, 1},         {"newqueue2", kNewQueue2, 1},
    {"add", kAdd, 0},               {"add2", kAdd2, 0},                 {"setColumns", kSetColumns, 0},
    {"setColumns2", kSetColumns2, 0}, {"setSortByNumber", kSetSortByNumber, 1}, {"setColor", kSetColor, 0},
    {"shown", kShown, 1},           {"setActiveTask", kSetActiveTask, 1}};
}  // namespace

// A script enters the registry only after its load succeeded, so it does not find itself here. The
// base version then also refuses a file that is registered already.
bool CJavaScriptRTOS::LoadScript() {
    if (!CJavaScriptManager::Instance()->GetScripts(PluginScriptRTOS).isEmpty()) return false;
    return CJavaScript::LoadScript();
}

// Evaluates the text getregs(5) for handle 5. It goes through Invoke and not CallFunction, so a
// script without getregs fails as a reported script error, and -2 is folded into -1. The lock
// covers the conversion too, as the returned array still lives in the script's context. The lock
// is recursive because Execute takes it again.
int CJavaScriptRTOS::GetRegs(uint32_t handle, QList<uint64_t>* registers) {
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    ESCompletion c;
    if (Invoke(PF_RTOS_GETREGS, {QString::number(handle)}, &c) < 0) return -1;
    if (!c.value.IsObject()) {
        CJavaScriptManager::Instance()->ReportContextError(Context(), QStringLiteral("function return value must be a register list"));
        return -1;
    }
    // Inside a Threads call the conversion's "array argument expected" ends the calling evaluation.
    *registers = PLUGIN_ArrayToU64(Context(), c.value);
    return 0;
}

// The list is emptied first, so a failed call leaves no old addresses behind. ConvertResult
// delivers an array as texts or as 32-bit numbers, depending on its first element: an address
// wider than 32 bits keeps its value only as text, which is read as decimal. A result of another
// type adds nothing and still returns 0.
int CJavaScriptRTOS::GetContextSwitchAddrs(QList<uint64_t>* addresses) {
    if (!addresses) return -1;
    addresses->clear();
    QVariant v;
    if (CallFunction(PF_RTOS_GETCTXSWITCHADDRS, {}, &v) < 0) return -1;
    if (v.typeId() == QMetaType::QStringList)
        for (const QString& s : v.toStringList()) addresses->append(s.toULongLong());
    else if (v.canConvert<QList<uint32_t>>())
        for (uint32_t a : v.value<QList<uint32_t>>()) addresses->append(a);
    return 0;
}

ESObject* CJavaScriptThreadsClass::Install(ESContext* cx) {
    ESObject* o = cx->NewObject(cx->objectProto, this);
    cx->PutProperty(cx->global, ESContext::Intern(QStringLiteral("Threads")), ESValue::Object(o));
    for (const RtosMethodRow& m : kMethods)
        cx->DefineMethod(o, m.name, QStringLiteral("Threads.prototype.") + QLatin1String(m.name), m.argc, m.id, this);
    return o;
}

// The sink may be null. Arguments are still checked then, and Add still records its task; only the
// window calls are left out.
void CJavaScriptThreadsClass::Call(ESContext* cx, ESObject* fn, ESObject*, int argc, ESValue* args) {
    // The array needs one slot even at argc 0, since this line writes to it. The shown method also
    // leaves its answer in args[0].
    if (argc == 0) args[0] = ESValue::Undefined();
    // InstallClasses gives Threads to scripts of every kind, so the kind has to be tested at the
    // call.
    if (m_kind != PluginScriptRTOS) return Report(cx, QStringLiteral("Illegal function invoked: ") + FullName(fn));
    IRtosTableSink* w = PLUGIN_RtosSink();
    const auto countError = [&] { Report(cx, QStringLiteral("invalid number of function argument(s)")); };
    // With true the name must be the sole argument. With false more may follow, as the column
    // names do in setColumns2.
    const auto oneString = [&](bool exactlyOne) { return (exactlyOne ? argc == 1 : argc >= 1) && args[0].IsString(); };
    switch (fn->nativeMethodId) {
    case kClear:
        // Both maps are keyed by row number and must go together with the rows. A register list
        // left over for row 2 would win over a new handle for row 2, because SetActiveTask looks
        // at registers first.
        m_registersByRow.clear();
        m_handleByRow.clear();
        if (w) w->Clear();
        return;
    case kNewQueue:
    case kNewQueue2: {
        if (!oneString(true)) return countError();
        const QString name = args[0].Text();
        if (name.isEmpty()) return Report(cx, QStringLiteral("empty function argument"));
        if (w) {
            w->NewTable(name, true);
            w->ShowTable(name, true);
        }
        return;
    }
    case kAdd: return Add(cx, argc, args);
    case kAdd2: return Add2(cx, argc, args);
    case kSetColumns: return SetColumns(cx, argc, args);
    case kSetColumns2: {
        if (!oneString(false)) return countError();
        if (args[0].Text().isEmpty()) return Report(cx, QStringLiteral("empty function argument"));
        if (w) w->NewTable(args[0].Text(), false);
        // The name is skipped: setColumns2("Q", "A", "B") reaches SetColumns with argc 2 and the
        // columns A and B.
        return SetColumns(cx, argc - 1, args + 1);
    }
    case kSetSortByNumber:
        if (!oneString(false)) return countError();
        if (w) w->SetSortByNumber(args[0].Text(), true);
        return;
    case kSetColor: {
        // At least two patterns are required. They keep the argument order, and values that are
        // not strings are turned into text first.
        if (argc < 2) return countError();
        QList<QRegularExpression> patterns;
        for (int i = 0; i < argc; ++i)
            patterns.append(QRegularExpression(cx->ToString(args[i]), QRegularExpression::CaseInsensitiveOption));
        if (w) w->SetStatePatterns(patterns);
        return;
    }
    case kShown: {
        if (!oneString(true)) return countError();
        const QString name = args[0].Text();
        if (name.isEmpty()) return Report(cx, QStringLiteral("empty function argument"));
        // Without a sink the answer is false.
        args[0] = ESValue::Boolean(w && w->IsTableVisible(name));
        return;
    }
    case kSetActiveTask: return SetActiveTask(cx, argc, args);
    default: Report(cx, QStringLiteral("Function not implemented: ") + FullName(fn)); return;
    }
}

// The last argument is the task and those before it are the cells. With three rows present,
// add("main", "ready", 5) records handle 5 for row 3 and writes columns 0 and 1 of that row.
void CJavaScriptThreadsClass::Add(ESContext* cx, int argc, ESValue* args) {
    if (argc < 1) return Report(cx, QStringLiteral("invalid number of function argument(s)"));
    IRtosTableSink* w = PLUGIN_RtosSink();
    // An earlier add2 may have left another table current; add works on the first one.
    if (w && w->TableCount() > 0) w->SetCurrentTable(w->FirstTableName());
    const int row = w ? w->NumRows() : 0;
    // Every argument is checked before anything is recorded: a refused call must
    // not leave its task behind for the next row.
    for (int i = 0; i + 1 < argc; ++i)
        if (!args[i].IsString() && !args[i].IsNumber()) return ReportType(cx, i, args[i]);
    const ESValue task = args[argc - 1];
    switch (task.type) {
    // An undefined task is stored as -1, which SetActiveTask passes over in silence. A null task
    // stores nothing, so a row without any record ends in its error report.
    case ES_UNDEFINED:
        m_handleByRow[row] = -1;
        if (w) w->SetTaskHandle(row, -1);
        break;
    case ES_NULL: break;
    case ES_NUMBER: {
        // The conversion wraps to 32 bits: a script's -1 becomes 4294967295. The map holds 64-bit
        // values, so this handle stays distinct from the -1 that marks an undefined task.
        const uint32_t handle = cx->ToUInt32(task);
        m_handleByRow[row] = handle;
        if (w) w->SetTaskHandle(row, handle);
        break;
    }
    // The right side is evaluated first, so an object that is not an array raises its script error
    // before an entry for the row exists.
    case ES_OBJECT: m_registersByRow[row] = PLUGIN_ArrayToU64(cx, task); break;
    default: return ReportType(cx, argc - 1, task);
    }
    if (!w) return;
    w->AddRow();
    for (int i = 0; i + 1 < argc; ++i) w->SetValue(row, i, cx->ToString(args[i]));
}

// The first argument names an existing table and the rest are cells, hence the shift by one: in
// add2("Q", "q1", 4) the text q1 goes to column 0 and 4 to column 1. No task is recorded for such
// a row. The named table stays current afterwards.
void CJavaScriptThreadsClass::Add2(ESContext* cx, int argc, ESValue* args) {
    if (argc < 1 || !args[0].IsString()) return Report(cx, QStringLiteral("invalid number of function argument(s)"));
    IRtosTableSink* w = PLUGIN_RtosSink();
    const QString table = args[0].Text();
    if (!w || !w->HasTable(table)) return Report(cx, QStringLiteral("invalid function argument ") + table);
    w->SetCurrentTable(table);
    const int row = w->NumRows();
    for (int i = 1; i < argc; ++i)
        if (!args[i].IsString() && !args[i].IsNumber()) return ReportType(cx, i, args[i]);
    w->AddRow();
    for (int i = 1; i < argc; ++i) w->SetValue(row, i - 1, cx->ToString(args[i]));
}

// Column names must be strings; a number is refused here, although Add accepts one as a cell.
void CJavaScriptThreadsClass::SetColumns(ESContext* cx, int argc, ESValue* args) {
    if (argc < 1) return Report(cx, QStringLiteral("invalid number of function argument(s)"));
    IRtosTableSink* w = PLUGIN_RtosSink();
    if (w) w->RemoveAllColumns();
    for (int i = 0; i < argc; ++i)
        if (!args[i].IsString()) return ReportType(cx, i, args[i]);
    if (w)
        for (int i = 0; i < argc; ++i) w->AddColumn(args[i].Text());
}

void CJavaScriptThreadsClass::SetActiveTask(ESContext* cx, int argc, ESValue* args) {
    if (argc != 1 || !args[0].IsNumber()) return Report(cx, QStringLiteral("invalid number of function argument(s)"));
    const int row = cx->ToInt32(args[0]);
    IRtosTableSink* w = PLUGIN_RtosSink();
    // The registers shown are dropped first, so that a task whose registers cannot be had does not
    // appear with those of the task before it.
    if (w) w->SetTaskRegisters({});
    if (m_registersByRow.contains(row)) {
        if (w) w->SetTaskRegisters(m_registersByRow.value(row));
        return;
    }
    if (m_handleByRow.contains(row)) {
        const int64_t handle = m_handleByRow.value(row);
        // Neither 0 nor the undefined marker -1 names a task that getregs could be asked about, so
        // the register view just stays empty.
        if (handle == 0 || handle == -1) return;
        // The lookup finds registered scripts only, so a call from a file's top level while it
        // first loads ends here quietly. The cast below rests on the kind test in Call and on the
        // manager creating a CJavaScriptRTOS for that kind.
        CJavaScript* script = CJavaScriptManager::Instance()->FindScriptByContext(cx);
        if (!script || !script->IsValid()) return;
        QList<uint64_t> registers;
        if (static_cast<CJavaScriptRTOS*>(script)->GetRegs(uint32_t(handle), &registers) == 0 && w)
            w->SetTaskRegisters(registers);
        return;
    }
    Report(cx, QStringLiteral("cannot activate task with undefined handle"));
}
