// The console's command interpreter (CCommandConsole): each line of the input
// typed into the console, resolved against the real command table
// (action_table.tsv: names, prototypes, argument kinds, enumeration names) and
// triggered, then echoed as a call statement with its result, data or error,
// as the console window and the automation port run it. A form makes one
// QAction per row as the main window's form does; each command slot reads its
// arguments and answers from them (a result, result data, an error, or the
// command made unavailable), so every echo form is printed, without a debugger
// behind the commands.
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <cstdlib>

#include "action_invocation.h"
#include "action_relay.h"
#include "action_table.h"
#include "command_console.h"
#include "fuzz_support.h"
#include "gui_actions.h"

namespace {

// Bounds the commands per input.
constexpr int kMaxLines = 64;

volatile qsizetype g_Sink;

// A command slot: its answer follows from its first argument's first character.
void Answer(int id) {
    const QStringList arguments = GetActionParameters(id);
    const QString first = arguments.value(0);
    switch (first.isEmpty() ? 0 : first.at(0).unicode() % 5) {
    case 1: SetActionResult(id, first.size()); break;
    case 2: SetActionResultData(id, first.toUtf8()); break;
    case 3: ReportActionError(id, QStringLiteral("refused"), first); break;
    case 4: SetActionAvailable(id, false); break;  // the next run of it finds it disabled
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelvo::fuzz::Init();
    new QApplication(*argc, *argv);
    auto* form = new QWidget;
    auto* relay = new CActionRelay(form);
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo& row = GetActionInfoRef(id);
        if (row.id != id) continue;
        auto* action = new QAction(form);
        action->setObjectName(row.objectName);
        form->addAction(action);
        relay->ConnectAction(action, form, [id] { Answer(id); });
    }
    CreateGuiAction(form);
    CCommandConsole::Instance()->AddCommandListener(relay);
    QObject::connect(CCommandConsole::Instance(), &CCommandConsole::Output, form,
                     [](const QString& text, int) { g_Sink = text.size(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    int n = 0;
    for (const QByteArray& line : lines) {
        if (++n > kMaxLines) break;
        CCommandConsole::Instance()->ExecuteCommand(QString::fromUtf8(line));
    }
    // Every command is available again for the next input.
    for (int id = 0; id < kActionIdCount; ++id) SetActionAvailable(id, true);
    return 0;
}
