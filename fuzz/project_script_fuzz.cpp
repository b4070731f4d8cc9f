// Project files (.hdebug): the text loaded by the script host as a project's open
// loads it, then every event handler the text defines run once, as a session would
// run them. The script API is entered with the prototypes of the real command table
// (action_table.tsv), each bound to a function that takes its arguments and returns
// 0, so calls from the script go through the interpreter's whole argument path
// without a debugger behind them.
//
// Opening a project makes its folder the current one: the folder libFuzzer was
// started in is restored after each input (it reads its corpus by relative names).
//
// The budgets are those a project script gets, with the statement and time budgets
// lowered: a loop that never ends must end within one input's time here, and how
// the product bounds a runaway handler is checked by its own tests.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "fuzz_support.h"
#include "script_events.h"
#include "script_host.h"

namespace {

QString g_StartFolder;

int64_t TakeArguments(const uint64_t*, int) { return 0; }

// The prototype of every row bound to a script function, with its untyped and escaped flags.
struct ApiRow {
    QString prototype;
    bool untyped;
    bool escaped;
};

QList<ApiRow>& ApiRows() {
    static QList<ApiRow> rows;
    return rows;
}

void ReadActionTable() {
    QFile file(QStringLiteral(KELVO_ACTION_TABLE));
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith('#')) continue;
        const QList<QByteArray> columns = line.split('\t');
        if (columns.size() < 7 || (columns[2] != "api" && columns[2] != "sysvar")) continue;
        const QByteArray flags = columns[1];
        ApiRows().append({QString::fromUtf8(columns[6]), flags.size() > 7 && flags[7] == 'u',
                          flags.size() > 8 && flags[8] == 'e'});
    }
    if (ApiRows().isEmpty()) std::abort();
}

void RegisterApi() {
    for (const ApiRow& row : ApiRows()) RegisterApiFunction(TakeArguments, row.prototype, row.untyped, row.escaped);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    g_StartFolder = QDir::currentPath();
    ReadActionTable();
    SetScriptApiRegistrar(RegisterApi);
    ScriptLimits limits;
    limits.maxStatements = 200'000;
    limits.maxMillis = 1000;
    SetScriptLimits(limits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kelvo::fuzz::WriteScratchQFile("project.hdebug", data, size);
    if (OpenProjectScript(path) == 0 || g_ScriptContext) {
        for (int id = 0; id <= SCRIPT_EVENT_MAX_ID; id++)
            if (IsScriptEventDefined(id)) CallScriptEvent(id);
    }
    FormatScriptError();
    CloseProjectScript();
    QDir::setCurrent(g_StartFolder);
    return 0;
}
