// The script host: loads, reloads and calls the project script.
#include "script_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <cstring>
#include <memory>
#include <utility>

#include "app_log.h"
#include "halt_call_limit.h"
#include "hfile.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "project.h"
#include "script_events.h"
#include "sysvar.h"
#include "text_util.h"

ScriptContext* g_ScriptContext = nullptr;
QByteArray g_ScriptText;
uint32_t g_ScriptTextHash = 0;
QString g_ProjectScriptPath;
QString g_ProjectScriptDir;
QString g_ScriptErrorText;
int g_ScriptErrorLine = -1;
int g_ScriptErrorColumn = -1;
bool g_ScriptHasError = false;
bool g_ScriptClosing = false;
int g_ScriptCallDepth = 0;
int64_t g_ScriptCallId = -1;

namespace {

std::unique_ptr<uint8_t[]> g_ScriptHeap;
ScriptApiRegistrar g_apiRegistrar = nullptr;
ScriptEnumSource g_enumSource = nullptr;
ScriptLimits g_limits;
QString g_startFolder = QDir::currentPath();
// Names added while a script runs, kept for the life of the process (the
// interpreter does not copy constant names).
QList<QByteArray> g_runningNames;
// The standing error came from a call that failed as it ran: it ended that call
// (whose caller reports it) and blocks nothing. A load's error blocks every call.
bool g_errorFromRun = false;

const char* const kColorNames[] = {
    "COLOR_ASM_BACKG", "COLOR_ASM_LABEL_BACKG", "COLOR_CALL_SITE_ACTIVE", "COLOR_CALL_SITE_INACTIVE",
    "COLOR_CHANGE_LEVEL_1_BG", "COLOR_CHANGE_LEVEL_2_BG", "COLOR_CHANGE_LEVEL_3_BG", "COLOR_CHANGE_LEVEL_1_FG",
    "COLOR_CHANGE_LEVEL_2_FG", "COLOR_CHANGE_LEVEL_3_FG", "COLOR_EXEC_PROFILE_GOOD_INSTR",
    "COLOR_EXEC_PROFILE_BAD_INSTR", "COLOR_LOGGING_INFO", "COLOR_LOGGING_WARNING", "COLOR_LOGGING_ERROR",
    "COLOR_LOGGING_SCRIPT", "COLOR_LOGGING_HOLVEX", "COLOR_LOGGING_APP", "COLOR_LOGGING_APP_ERROR",
    "COLOR_PC_ACTIVE", "COLOR_PC_INACTIVE", "COLOR_PC_BACKTRACE", "COLOR_PROGRESS_BAR_PROGRESS",
    "COLOR_PROGRESS_BAR_REMAINING", "COLOR_SELECTION_HIGHLIGHT", "COLOR_SELECTION_HIGHLIGHT_TEXT",
    "COLOR_SELECTION_SRC_VIEWER", "COLOR_SYNTAX_REGISTER", "COLOR_SYNTAX_LABEL", "COLOR_SYNTAX_MNEMONIC",
    "COLOR_SYNTAX_IMMEDIATE", "COLOR_SYNTAX_KEYWORD", "COLOR_SYNTAX_DIRECTIVE", "COLOR_SYNTAX_STRING",
    "COLOR_SYNTAX_COMMENT", "COLOR_SYNTAX_TEXT", "COLOR_SYMBOL_GLOBAL_VAR", "COLOR_SYMBOL_LOCAL_VAR",
    "COLOR_SYMBOL_CONSTANT", "COLOR_SYMBOL_MEMBER", "COLOR_SYMBOL_FUNCTION", "COLOR_TABLE_GRID_LINES",
    "COLOR_MATCH_HIGHLIGHT"};
static_assert(sizeof(kColorNames) / sizeof(kColorNames[0]) == 43);

const char* const kFontNames[] = {"FONT_APP",          "FONT_APP_MONO",     "FONT_ASM_CODE", "FONT_CONSOLE",
                                  "FONT_EXEC_CNT_ASM", "FONT_EXEC_CNT_SRC", "FONT_ITEM_NAME", "FONT_ITEM_VALUE",
                                  "FONT_LINE_NUMBERS", "FONT_SRC_CODE",     "FONT_TABLE_HEADER"};
static_assert(sizeof(kFontNames) / sizeof(kFontNames[0]) == 11);

QString CatalogueText(int id) {
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(MSG_GetPlainText(id, buffer, sizeof buffer));
}

void SetError(const QString& text, int line = -1, int column = -1) {
    g_ScriptErrorText = text;
    g_ScriptErrorLine = line;
    g_ScriptErrorColumn = column;
}

// The block is kept for the next load (cleared there), which spares the page faults
// of a fresh megabyte on every reload; `CloseProjectScript` frees it.
void ReleaseHeap() {
    g_ScriptContext = nullptr;
}

void RegisterScriptConstants(ScriptContext* ctx) {
    if (g_enumSource) {
        const ScriptEnumName* names = nullptr;
        const int count = g_enumSource(&names);
        for (int i = 0; i < count && names; ++i) SCRIPT_AddConstant(ctx, names[i].name, names[i].value);
    }
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        if (SYSVAR_Table[id].Name) SCRIPT_AddConstant(ctx, SYSVAR_Table[id].Name, id);
    }
    for (int i = 0; i < 43; ++i) SCRIPT_AddConstant(ctx, kColorNames[i], i);
    for (int i = 0; i < 11; ++i) SCRIPT_AddConstant(ctx, kFontNames[i], i);
}

bool ScriptCallsBlocked() { return g_ScriptHasError && !g_errorFromRun; }

bool IsScriptFunctionDefined(const QByteArray& name) {
    if (!g_ScriptContext) return false;
    ScriptRecord* r = SCRIPT_Lookup(g_ScriptContext, name.constData(), static_cast<size_t>(name.size()));
    if (!r || r->kind != SK_FUNCTION || !r->body) return false;
    return true;
}

bool ScriptHostFileOrVirtualExists(const QString& path) {
    return HFile::IsVirtualFile(path) || QFileInfo(path).isFile();
}

}  // namespace

void SetScriptApiRegistrar(ScriptApiRegistrar registrar) { g_apiRegistrar = registrar; }
void SetScriptEnumSource(ScriptEnumSource source) { g_enumSource = source; }
void SetScriptLimits(const ScriptLimits& limits) {
    g_limits = limits;
    if (g_ScriptContext) g_ScriptContext->limits = limits;
}

void AddRunningScriptConstant(const char* name, int64_t value) {
    if (!g_ScriptContext || !name) return;
    g_runningNames.append(QByteArray(name));
    SCRIPT_AddConstant(g_ScriptContext, g_runningNames.last().constData(), value);
}

void ScriptErrorCallback(ScriptLexer* lexer) {
    g_ScriptErrorText = QString::fromUtf8(lexer->message);
    g_ScriptErrorLine = static_cast<int>(lexer->line);
    g_ScriptErrorColumn = static_cast<int>(lexer->column);
    g_ScriptHasError = true;
}

void ReportRequiredScriptFunctionMissing() {
    SetError(CatalogueText(70) + QStringLiteral(": ") + QString::fromUtf8(FindScriptEvent(0)->prototype));
    g_ScriptHasError = true;
}

void ReportScriptEventError(int64_t callId) {
    const CScriptEvent* row = callId >= 0 && callId <= SCRIPT_EVENT_MAX_ID ? FindScriptEvent(static_cast<int>(callId)) : nullptr;
    if (!row) return;
    SetError(CatalogueText(72) + QStringLiteral(" ") + QString::fromUtf8(row->prototype));
    g_ScriptHasError = true;
}

namespace {
// The text a save wrote while a script function ran: loaded once none runs.
QString g_textWhenIdle;
}  // namespace

void ReplaceProjectScriptWhenIdle(const QString& text) {
    if (g_ScriptCallDepth != 0) {
        g_textWhenIdle = text;
        return;
    }
    g_textWhenIdle.clear();
    if (text.toUtf8() != g_ScriptText) LoadProjectScript(text);
}

void _WaitForAllScriptFunctionsToReturn() {
    LogToFile(QStringLiteral("Entering _WaitForAllScriptFunctionsToReturn, Timeout=100000"));
    QElapsedTimer timer;
    timer.start();
    while (g_ScriptCallDepth != 0 && timer.elapsed() < 100000) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        else break;
        QThread::yieldCurrentThread();
    }
    LogToFile(QStringLiteral("Leaving _WaitForAllScriptFunctionsToReturn, Timeout=100000"));
}

int LoadProjectScript(const QString& text) {
    g_ScriptClosing = true;
    if (g_ScriptContext) g_ScriptContext->lexer.stop = 1;
    _WaitForAllScriptFunctionsToReturn();
    if (g_ScriptCallDepth != 0) {
        g_ScriptHasError = true;
        SetError(QStringLiteral("cannot parse script text: script function still executing"));
        return -1;
    }
    g_textWhenIdle.clear();  // this text replaces what a save left to load
    ReleaseHeap();
    g_ScriptTextHash = 0;
    SetError(QString());
    g_ScriptCallDepth = 0;
    g_ScriptCallId = -1;
    g_ScriptHasError = false;
    g_errorFromRun = false;
    g_ScriptText.clear();
    if (text.isEmpty()) {
        g_ScriptHasError = true;
        SetError(QStringLiteral("empty file"));
        return -1;
    }
    if (!g_ScriptHeap) g_ScriptHeap.reset(new (std::nothrow) uint8_t[SCRIPT_HEAP_SIZE]);
    if (g_ScriptHeap) std::memset(g_ScriptHeap.get(), 0, SCRIPT_HEAP_SIZE);
    g_ScriptText = text.toUtf8();
    g_ScriptTextHash = static_cast<uint32_t>(qHash(g_ScriptText));
    g_ScriptContext = g_ScriptHeap ? SCRIPT_Create(g_ScriptHeap.get(), SCRIPT_HEAP_SIZE, g_ScriptText.constData(),
                                                   ScriptErrorCallback)
                                   : nullptr;
    int rc = -1;
    if (!g_ScriptContext) {
        SetError(QStringLiteral("could not allocate script heap"));
    } else {
        g_ScriptContext->limits = g_limits;
        RegisterScriptConstants(g_ScriptContext);
        if (g_apiRegistrar) g_apiRegistrar();
        rc = SCRIPT_Parse(g_ScriptContext);
    }
    if (rc == 0) {
        g_ScriptClosing = false;
        g_ScriptHasError = false;
        return 0;
    }
    ReleaseHeap();
    g_ScriptText.clear();
    g_ScriptHasError = true;
    return -1;
}

int LoadProjectScriptFile(const QString& path) {
    if (!ScriptHostFileOrVirtualExists(path)) {
        g_ScriptHasError = true;
        SetError(CatalogueText(42));
        return -1;
    }
    return LoadProjectScript(HFile::ReadText(path));
}

int OpenProjectScript(const QString& path) {
    if (g_ScriptCallDepth != 0) {
        LogWarning(CatalogueText(171));
        return -1;
    }
    g_ScriptClosing = false;
    SetProjectScriptPath(path);
    if (LoadProjectScriptFile(path) != 0) return -1;
    if (!IsScriptEventDefined(0)) {
        ReportRequiredScriptFunctionMissing();
        return -1;
    }
    return 0;
}

bool IsProjectScriptModified() {
    if (!ScriptHostFileOrVirtualExists(g_ProjectScriptPath)) return false;
    return static_cast<uint32_t>(qHash(HFile::ReadText(g_ProjectScriptPath).toUtf8())) != g_ScriptTextHash;
}

int ReloadProjectScriptIfModified() {
    if (g_ProjectScriptPath.isEmpty() || !ScriptHostFileOrVirtualExists(g_ProjectScriptPath) || !IsProjectScriptModified()) return 0;
    if (g_ScriptCallDepth != 0) {
        LogWarning(CatalogueText(171));
        return 1;
    }
    g_ScriptClosing = false;
    SetProjectScriptPath(g_ProjectScriptPath);
    if (!ScriptHostFileOrVirtualExists(g_ProjectScriptPath)) {
        g_ScriptHasError = true;
        SetError(CatalogueText(42));
        return 1;
    }
    if (LoadProjectScript(HFile::ReadText(g_ProjectScriptPath)) == 0 && !IsScriptEventDefined(0)) {
        ReportRequiredScriptFunctionMissing();
    }
    return 1;
}

int SaveProjectScript(const QString& path, const QString& text, QString* reason) {
    const QString written = text.isEmpty() ? QString::fromUtf8(g_ScriptText) : text;
    const int rc = WriteProjectFileAtomically(path, written, reason);
    if (rc == 0) g_ScriptTextHash = static_cast<uint32_t>(qHash(written.toUtf8()));
    else SetProjectScriptPath(path);
    return rc;
}

void SetProjectScriptPath(const QString& path) {
    g_ProjectScriptPath = path;
    g_ProjectScriptDir = path.isEmpty() ? QString() : QFileInfo(path).path();
    if (!g_ProjectScriptDir.isEmpty() && QFileInfo(g_ProjectScriptDir).isDir()) QDir::setCurrent(g_ProjectScriptDir);
    else QDir::setCurrent(g_startFolder);
}

void StopProjectScript() {
    g_ScriptClosing = true;
    if (g_ScriptContext) g_ScriptContext->lexer.stop = 1;
}

void CloseProjectScript() {
    StopProjectScript();
    g_textWhenIdle.clear();
    if (g_ScriptCallDepth == 0) {
        ReleaseHeap();
        g_ScriptHeap.reset();
        g_ScriptText.clear();
    }
}

int CallScriptFunction(const QString& name, int64_t callId, const QVariantList& arguments, int64_t* result) {
    if (result) *result = 0;
    if (!g_ScriptContext) {
        g_ScriptErrorText = QStringLiteral("script interpreter not allocated");
        return -1;
    }
    if (g_ScriptClosing) {
        g_ScriptErrorText = QStringLiteral("script is closing");
        return 0;
    }
    if (ScriptCallsBlocked()) {
        g_ScriptErrorText = QStringLiteral("syntax error");
        return -4;
    }
    // An earlier call's failure was reported by its caller: this call starts afresh.
    if (g_errorFromRun) {
        g_ScriptHasError = g_errorFromRun = false;
        SetError(QString());
    }
    if (name.isEmpty()) {
        g_ScriptErrorText = QStringLiteral("empty function name");
        return -2;
    }
    if (g_ScriptCallDepth >= SCRIPT_MAX_CALL_LEVEL) {
        g_ScriptErrorText = QStringLiteral("maximum call level reached");
        return -5;
    }
    if (arguments.size() > SCRIPT_MAX_HOST_ARGS) {
        g_ScriptErrorText = QStringLiteral("maximum amount of function parameters ") +
                            UtilParenthesize(QString::number(SCRIPT_MAX_HOST_ARGS)) + QStringLiteral(" exceeded");
        return -6;
    }
    ScriptContext* ctx = g_ScriptContext;
    const int64_t previousId = g_ScriptCallId;
    ++g_ScriptCallDepth;
    g_ScriptCallId = callId;
    const QByteArray utf8Name = name.toUtf8();
    int status;
    int64_t value = 0;
    ScriptRecord* named = SCRIPT_Lookup(ctx, utf8Name.constData(), static_cast<size_t>(utf8Name.size()));
    // A function with parameters is called with them bound, those not given as 0.
    if (arguments.isEmpty() && !(named && named->kind == SK_FUNCTION && named->params)) {
        ScriptRecord* fn = named;
        if (!fn || fn->kind != SK_FUNCTION || !fn->body) {
            status = -2;
        } else {
            ScriptRecord* scopeHead = ctx->scopeHead;
            ScriptRecord* scopeTail = ctx->scopeTail;
            uint8_t* high = ctx->high;
            const char* cursor = ctx->lexer.cursor;
            const char* lineStart = ctx->lexer.lineStart;
            const uint32_t line = ctx->lexer.line;
            ctx->scopeHead = ctx->scopeTail = nullptr;
            SCRIPT_BeginRun(ctx);
            status = SCRIPT_RunFunctionBody(ctx, fn, &value);
            const bool failed = status != 0;
            SCRIPT_EndRun(ctx);
            ctx->scopeHead = scopeHead;
            ctx->scopeTail = scopeTail;
            if (scopeTail) scopeTail->next = nullptr;
            ctx->high = high;
            ctx->lexer.cursor = cursor;
            ctx->lexer.lineStart = lineStart;
            ctx->lexer.line = line;
            if (failed) {
                ctx->lexer.error = 0;
                status = -1;
            }
        }
    } else {
        QList<QByteArray> texts;
        uint64_t values[SCRIPT_MAX_HOST_ARGS] = {};
        int kinds[SCRIPT_MAX_HOST_ARGS] = {};
        for (int i = 0; i < arguments.size(); ++i) {
            const QVariant& a = arguments[i];
            bool ok = false;
            const qlonglong n = a.toLongLong(&ok);
            if (ok) {
                values[i] = static_cast<uint64_t>(n);
                continue;
            }
            const QString s = a.toString();
            if (s.isEmpty()) continue;
            texts.append(s.toUtf8());
            kinds[i] = 1;
            values[i] = reinterpret_cast<uintptr_t>(texts.last().constData());
        }
        status = SCRIPT_CallFunction(ctx, utf8Name.constData(), static_cast<int>(arguments.size()), kinds, values, &value);
    }
    // An arithmetic failure interrupts the handler like a fault would.
    if (status == -1 && ctx->lastFault == 1) ReportScriptEventError(callId);
    if (status == 0 && result) *result = value;
    // What went wrong in this run stands for the caller to report, and blocks no later call.
    if (g_ScriptHasError) g_errorFromRun = true;
    g_ScriptCallId = g_ScriptCallDepth > 1 ? previousId : -1;
    --g_ScriptCallDepth;
    if (g_ScriptCallDepth == 0 && !g_textWhenIdle.isEmpty()) {
        // What went wrong in the run stays for its caller to report.
        const bool hadError = g_ScriptHasError;
        const QString text = g_ScriptErrorText;
        const int line = g_ScriptErrorLine, column = g_ScriptErrorColumn;
        if (LoadProjectScript(std::exchange(g_textWhenIdle, QString())) == 0 && hadError) {
            SetError(text, line, column);
            g_ScriptHasError = true;
            g_errorFromRun = true;
        }
    }
    return status;
}

int CallScriptFunctionAtHalt(const QString& name, int64_t callId, int64_t* result) {
    ScriptContext* ctx = g_ScriptContext;
    // Inside another entry (a command of a running script halted the target)
    // that entry's budget holds.
    if (!ctx || g_ScriptCallDepth != 0) return CallScriptFunction(name, callId, {}, result);
    const uint32_t limit = ctx->limits.maxMillis;
    ctx->limits.maxMillis = HaltCallLimitMs(limit);
    const int status = CallScriptFunction(name, callId, {}, result);
    if (g_ScriptContext == ctx) {
        ctx->limits.maxMillis = limit;
        if (status == -1 && ctx->lastFault == 2) {
            // A handler stopped at a limit would hold every halt again: the script
            // stays failed until it is loaded again.
            g_errorFromRun = false;
            CProject::Instance()->ReportScriptError();  // which limit, where
            LogHaltCallStopped(name + QStringLiteral(": project-script handler"));
        }
    }
    return status;
}

int CallScriptEvent(int eventId) {
    const CScriptEvent* row = FindScriptEvent(eventId);
    if (!row) {
        g_ScriptErrorText = QStringLiteral("invalid function ID: ") + QString::number(eventId);
        return -2;
    }
    const QString name = ParseApiFunctionName(QString::fromUtf8(row->prototype));
    if (name.isEmpty()) {
        g_ScriptErrorText = QStringLiteral("invalid function prototype: ") + QString::fromUtf8(row->prototype);
        return -3;
    }
    return IsScriptEventAtHalt(eventId) ? CallScriptFunctionAtHalt(name, eventId, nullptr)
                                        : CallScriptFunction(name, eventId, {}, nullptr);
}

bool IsScriptEventDefined(int eventId) {
    if (!g_ScriptContext || ScriptCallsBlocked() || g_ScriptClosing) return false;
    const QString name = GetScriptEventFunctionName(eventId);
    if (name.isEmpty()) return false;
    return IsScriptFunctionDefined(name.left(49).toUtf8());
}

ScriptErrorState SaveScriptErrorState() {
    return {g_ScriptErrorText, g_ScriptErrorLine, g_ScriptErrorColumn, g_ScriptHasError, g_errorFromRun};
}

void RestoreScriptErrorState(const ScriptErrorState& state) {
    SetError(state.text, state.line, state.column);
    g_ScriptHasError = state.hasError;
    g_errorFromRun = state.fromRun;
}

QString FormatScriptError() {
    QString text = g_ScriptErrorText.simplified();
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (g_ScriptErrorLine >= 0) {
        text += QStringLiteral(" at line ") + QString::number(g_ScriptErrorLine);
        if (g_ScriptErrorColumn >= 0) text += QStringLiteral(", column ") + QString::number(g_ScriptErrorColumn);
    }
    return text;
}

bool ScriptStoppedAtLimit() { return g_ScriptErrorText.startsWith(QLatin1String("script stopped: ")); }

bool CheckScriptStringArg(uint64_t pointer, const char* implementationName, int report) {
    if (g_ScriptContext && g_ScriptHeap) {
        const auto start = reinterpret_cast<uintptr_t>(g_ScriptHeap.get());
        if (pointer >= start && pointer < start + SCRIPT_HEAP_SIZE) return true;
    }
    if (report == 1) {
        QString text = CatalogueText(71);
        if (implementationName) {
            text.remove(QLatin1Char('.'));
            QString command = QString::fromUtf8(implementationName);
            command.remove(QStringLiteral("HAPI::"));
            command.remove(QStringLiteral("Gen"));
            text += QStringLiteral(" in command ") + UtilQuote(command);
        }
        text += QStringLiteral(": ") + UtilFormatHex(pointer, 0, true, false, false) + QStringLiteral(" ") +
                UtilParenthesize(QString::number(pointer));
        LogError(text);
    }
    return false;
}

int RegisterApiFunction(ScriptNativeFn implementation, const QString& prototype, bool unchecked, bool escapes) {
    ScriptContext* ctx = g_ScriptContext;
    if (!ctx) return -1;
    // Names are copied into the heap, so the prototype text is needed only while it is read.
    const QByteArray utf8 = prototype.toUtf8();
    const char* text = utf8.constData();
    const char* cursor = ctx->lexer.cursor;
    const char* lineStart = ctx->lexer.lineStart;
    const uint32_t line = ctx->lexer.line;
    ctx->lexer.cursor = text;
    ScriptRecord* fn = SCRIPT_ParseFunctionHeader(ctx);
    bool ok = fn != nullptr;
    if (ok) {
        SCRIPT_SkipSpace(&ctx->lexer);
        if (*ctx->lexer.cursor != ';') ok = SCRIPT_ReportError(&ctx->lexer, "Expected a '%c'", ';') == 0;
    }
    if (ok) {
        fn->native = implementation;
        fn->unchecked = unchecked ? 1 : 0;
        fn->escapes = escapes ? 1 : 0;
    }
    ctx->lexer.cursor = cursor;
    ctx->lexer.lineStart = lineStart;
    ctx->lexer.line = line;
    if (!ok) {
        LogError(QStringLiteral("Error registering API function ") + prototype);
        return -1;
    }
    return 0;
}
