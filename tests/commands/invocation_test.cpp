// The invocation protocol end to end under the offscreen platform: arguments
// stored on the action, availability, argument checks, errors, results,
// nesting, and what the console listener echoes and resets.
#include "action_ids.h"
#include "command_fixture.h"

#include "action_api.h"

#include <QCoreApplication>
#include "call_format.h"

namespace {
const QString kWrongCount = QStringLiteral("Wrong parameter count.");
}

using Invocation = CommandFixture;

TEST_F(Invocation, ArgumentCountsFromZeroToEight) {
    // Break.Edit declares seven parameters.
    QStringList seen;
    bool accepted = false;
    int minimum = -1;
    Slot(ID_BREAK_EDIT, [&] {
        accepted = CheckActionInvocation(ID_BREAK_EDIT, minimum);
        if (accepted) seen = GetActionParameters(ID_BREAK_EDIT);
    });
    const QVariant a[8] = {"\"main.c:10\"", "x > 1", 1, 2, "\"task\"", "\"msg\"", "\"box\"", 9};
    for (int m : {-1, 0}) {
        minimum = m;
        for (int n = 0; n <= 8; ++n) {
            QVariant args[8];
            for (int i = 0; i < n; ++i) args[i] = a[i];
            ResetActionInvocation(ID_BREAK_EDIT);
            const qint64 result = RunAction(ID_BREAK_EDIT, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
            const bool fits = (minimum == -1 ? n == 7 : n <= 7);
            EXPECT_EQ(accepted, fits) << "minimum " << minimum << ", " << n << " arguments";
            EXPECT_EQ(result, fits ? 0 : -1) << n;
            if (fits && n > 0) {
                EXPECT_EQ(seen.size(), n);
            }
            if (!fits) {
                EXPECT_TRUE(console_.last().endsWith(QStringLiteral(": ") + kWrongCount)) << console_.last().toStdString();
            }
        }
    }
    // An escaped row keeps plain double quotes (only \" and \\ are escapes).
    EXPECT_EQ(seen.value(0), QStringLiteral("\"main.c:10\""));
}

TEST_F(Invocation, NestedInvocationsKeepTheirOwnState) {
    Slot(ID_WATCH_ADD, [&] {
        ASSERT_TRUE(CheckActionInvocation(ID_WATCH_ADD));
        const QString expr = GetActionParameter(ID_WATCH_ADD);
        // The inner command runs quietly with arguments of its own.
        const qint64 inner = RunActionQuiet(ID_WINDOW_SHOW, QStringLiteral("Watch1"));
        EXPECT_EQ(inner, 7);
        EXPECT_EQ(GetActionParameter(ID_WATCH_ADD), expr);  // untouched by the inner run
        SetActionResult(ID_WATCH_ADD, expr.size());
    });
    Slot(ID_WINDOW_SHOW, [&] {
        EXPECT_TRUE(g_QuietActionCall);
        EXPECT_EQ(GetActionParameter(ID_WINDOW_SHOW), QStringLiteral("Watch1"));
        SetActionResult(ID_WINDOW_SHOW, 7);
    });
    EXPECT_EQ(RunAction(ID_WATCH_ADD, QStringLiteral("counter")), 7);
    EXPECT_FALSE(g_QuietActionCall);
    EXPECT_EQ(Runs(ID_WINDOW_SHOW), 1);
    // The quiet inner command was neither echoed nor reported.
    EXPECT_EQ(console_, QStringList{QStringLiteral("Watch.Add (\"counter\");")});
}

TEST_F(Invocation, ValuesThatLookLikeFailureStayValues) {
    Slot(ID_TARGET_READ_U32, [] {
        if (!CheckActionInvocation(ID_TARGET_READ_U32)) return;
        SetActionResult(ID_TARGET_READ_U32, 0xFFFFFFFFll);
        SetActionResultData(ID_TARGET_READ_U32, QByteArray(4, '\xFF'));
    });
    Slot(ID_TARGET_READ_U64, [] {
        if (!CheckActionInvocation(ID_TARGET_READ_U64)) return;
        SetActionResult(ID_TARGET_READ_U64, -1);  // all 64 bits set: a value
        SetActionResultData(ID_TARGET_READ_U64, QByteArray(8, '\xFF'));
    });
    const ActionOutcome u32 = RunActionEx(ID_TARGET_READ_U32, {QStringLiteral("0x20000000")});
    EXPECT_TRUE(u32.ok);
    EXPECT_EQ(u32.value, 0xFFFFFFFFll);
    EXPECT_EQ(console_.last(), QStringLiteral("Target.ReadU32 (0x20000000); // returns 0xFFFFFFFF, data is 0xFFFFFFFF"));

    // Through the script API a stored 32-bit all-ones value reaches the script
    // zero-extended, a 64-bit one whole.
    Slot(ID_SNAPSHOT_READ_U32, [] { SetActionResult(ID_SNAPSHOT_READ_U32, 0xFFFFFFFFll); });
    Slot(ID_SNAPSHOT_READ_REG, [] { SetActionResult(ID_SNAPSHOT_READ_REG, -1); });
    const uint64_t address = 0x20000000;
    EXPECT_EQ(HAPI::Native::SnapshotReadU32Gen(&address, 1), 0xFFFFFFFFll);
    const char* reg = "R0";
    const uint64_t regArg = reinterpret_cast<uintptr_t>(reg);
    EXPECT_EQ(HAPI::Native::SnapshotReadRegGen(&regArg, 1), -1);

    const ActionOutcome u64 = RunActionEx(ID_TARGET_READ_U64, {QStringLiteral("0x0")});
    EXPECT_TRUE(u64.ok);
    EXPECT_EQ(console_.last(),
              QStringLiteral("Target.ReadU64 (0x0); // returns 0xFFFFFFFFFFFFFFFF, data is 0xFFFFFFFFFFFFFFFF"));

    // A real failure: the outcome fails and the echo writes -1 without the bytes
    // an earlier call stored, then the error.
    Slot(ID_TARGET_READ_U32, [] { ReportActionError(ID_TARGET_READ_U32, QStringLiteral("target not connected")); });
    const ActionOutcome failed = RunActionEx(ID_TARGET_READ_U32, {QStringLiteral("0x0")});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, -1);
    EXPECT_EQ(console_.mid(console_.size() - 2),
              (QStringList{QStringLiteral("Target.ReadU32 (0x0); // returns -1"),
                           QStringLiteral("Target.ReadU32 (0x0): target not connected")}));
    // Without the application the target routines refuse: the script sees the failure value.
    const uint64_t zero = 0;
    EXPECT_EQ(HAPI::Native::TargetReadU32Gen(&zero, 1), 0xFFFFFFFFll);
}

TEST_F(Invocation, EchoOfLongResultData) {
    EXPECT_EQ(CCommandConsole::FormatEcho("X;", true, false, 0x10, QByteArray("\x01\x02", 2)),
              QStringLiteral("X; // returns 0x10, data is 0x201"));
    EXPECT_EQ(CCommandConsole::FormatEcho("X;", true, false, 0, QByteArray(17, '\x0A')),
              QStringLiteral("X; // returns 0x0, data is ") + QStringList(16, QStringLiteral("0xA")).join(", ") +
                  QStringLiteral(" (1 further byte not displayed)"));
    EXPECT_TRUE(CCommandConsole::FormatEcho("X;", true, false, 0, QByteArray(20, '\0'))
                    .endsWith(QStringLiteral(" (4 further bytes not displayed)")));
    EXPECT_EQ(CCommandConsole::FormatEcho("X;", false, true, -1, QByteArray(2, '\0')), QStringLiteral("X;"));
}

TEST_F(Invocation, AvailabilityDecidesNotTheEnabledState) {
    // Not linked at all (a command whose window does not exist yet): not available.
    QAction* stepInto = GetAction(ID_DEBUG_STEP_INTO);
    ASSERT_NE(stepInto, nullptr);
    SetActionEnabled(ID_DEBUG_STEP_INTO, false);
    EXPECT_EQ(RunAction(ID_DEBUG_STEP_INTO), -1);
    EXPECT_EQ(Runs(ID_DEBUG_STEP_INTO), 0);
    EXPECT_EQ(console_.last(), QStringLiteral("Debug.StepInto: Command disabled"));
    EXPECT_FALSE(RunActionEx(ID_DEBUG_STEP_INTO).ok);

    // Disabled in the menus but marked available: it runs.
    SetActionAvailable(ID_DEBUG_STEP_INTO, true);
    EXPECT_FALSE(stepInto->isEnabled());
    EXPECT_EQ(RunAction(ID_DEBUG_STEP_INTO), 0);
    EXPECT_EQ(Runs(ID_DEBUG_STEP_INTO), 1);

    const int printed = console_.size();
    EXPECT_EQ(RunAction(437), -1);
    EXPECT_EQ(RunAction(-1), -1);
    EXPECT_EQ(RunAction(79), -1);  // the unused id has no action either
    EXPECT_EQ(console_.size(), printed);
    EXPECT_EQ(RunAvailableActions({ID_DEBUG_STEP_INTO, 79, ID_FILE_NEW_PROJECT}), (QList<qint64>{0, 0}));
}

TEST_F(Invocation, CommandsWithoutSlotsAnswerNotAvailable) {
    // A row whose QAction no window has made yet.
    form_.reset();
    EXPECT_EQ(GetAction(ID_DEBUG_START), nullptr);
    console_.clear();
    QObject::connect(CCommandConsole::Instance(), &CCommandConsole::Output, QCoreApplication::instance(),
                     [this](const QString& text, int) { console_ << text; }, Qt::SingleShotConnection);
    EXPECT_EQ(RunAction(ID_DEBUG_START), -1);
    EXPECT_EQ(console_, QStringList{QStringLiteral("Debug.Start: Command disabled")});
    SetUp();
}

TEST_F(Invocation, PresetArgumentsAndReset) {
    QString seen;
    Slot(ID_SHOW_SOURCE, [&] { seen = GetActionParameter(ID_SHOW_SOURCE); });
    SetActionArguments(ID_SHOW_SOURCE, QStringLiteral("main.c:12"));
    EXPECT_EQ(RunAction(ID_SHOW_SOURCE), 0);
    EXPECT_EQ(seen, QStringLiteral("main.c:12"));
    // Show rows keep their arguments after a successful run, Window.Show does not.
    EXPECT_EQ(GetActionParameters(ID_SHOW_SOURCE), QStringList{QStringLiteral("main.c:12")});
    RunAction(ID_WINDOW_SHOW, QStringLiteral("Console"));
    EXPECT_EQ(GetAction(ID_WINDOW_SHOW)->data(), QVariant());
    // A menu click leaves the data as they are and reads no argument.
    seen = QStringLiteral("x");
    GetAction(ID_SHOW_SOURCE)->trigger();
    EXPECT_EQ(seen, QStringLiteral("main.c:12"));
    ResetActionInvocation(ID_SHOW_SOURCE);
    GetAction(ID_SHOW_SOURCE)->trigger();
    EXPECT_EQ(seen, QString());
    EXPECT_EQ(GetActionErrorText(ID_SHOW_SOURCE), QString());
}

TEST_F(Invocation, ReadingArgumentsByFlags) {
    struct Case {
        int id;
        QString stored;
        QString read;
        QString error;
    } cases[] = {
        // Escaped row: backslashes inside an escaped-quote run are no escapes.
        {ID_UTIL_LOG, "\\\"C:\\dir\\file\\\"", "\"C:\\dir\\file\"", ""},
        {ID_UTIL_LOG, "a\\qb", "a\\qb", "Invalid escaped character '\\q' found in parameter 1 at position 2"},
        {ID_UTIL_LOG, "a\\\\b", "a\\b", ""},
        // Neither flag: every double quote goes.
        {ID_FILE_OPEN, "\"a\"b\"", "ab", ""},
        // Raw text: as stored.
        {ID_EDIT_COPY, "\"a\"", "\"a\"", ""},
    };
    for (const Case& c : cases) {
        SetActionParameters(c.id, {c.stored});
        QString error;
        EXPECT_EQ(GetActionParameters(c.id, &error), QStringList{c.read}) << c.stored.toStdString();
        EXPECT_EQ(error, c.error) << c.stored.toStdString();
    }
    SetActionParameters(ID_UTIL_LOG, {QStringLiteral("ok"), QStringLiteral("x\\y")});
    QString error;
    GetActionParameters(ID_UTIL_LOG, &error);
    EXPECT_EQ(error, QStringLiteral("Invalid escaped character '\\y' found in parameter 2 at position 2"));

    // One argument asked for, two stored: the usage error.
    SetActionParameters(ID_FILE_OPEN, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(GetActionParameter(ID_FILE_OPEN), QString());
    EXPECT_EQ(GetActionErrorText(ID_FILE_OPEN), kWrongCount);
    EXPECT_EQ(GetActionResult(ID_FILE_OPEN), -1);
    // No data at all (a menu click): empty, nothing reported.
    ResetActionInvocation(ID_FILE_OPEN);
    SetActionResult(ID_FILE_OPEN, 5);
    EXPECT_EQ(GetActionParameter(ID_FILE_OPEN), QString());
    EXPECT_EQ(GetActionErrorText(ID_FILE_OPEN), QString());
    EXPECT_EQ(GetActionResult(ID_FILE_OPEN), 5);
}

TEST_F(Invocation, StoringArgumentsByFlags) {
    const QString pspace(QChar(0x2008));
    SetActionArguments(ID_FILE_OPEN, QString("\"a" + pspace + "b\""), 3);
    EXPECT_EQ(GetAction(ID_FILE_OPEN)->data().toStringList(), (QStringList{"\"ab\"", "3"}));
    SetActionArguments(ID_EDIT_COPY, QString("\"a" + pspace + "b\""));
    EXPECT_EQ(GetAction(ID_EDIT_COPY)->data().toStringList(), QStringList{"a" + pspace + "b"});
    SetActionArguments(ID_UTIL_LOG, QStringLiteral("say \"hi\" C:\\x"));
    EXPECT_EQ(GetAction(ID_UTIL_LOG)->data().toStringList(), QStringList{QStringLiteral("say \\\"hi\\\" C:\\\\x")});
    EXPECT_EQ(GetActionParameters(ID_UTIL_LOG), QStringList{QStringLiteral("say \"hi\" C:\\x")});  // round trip
    SetActionArguments(ID_FILE_OPEN);
    EXPECT_EQ(GetAction(ID_FILE_OPEN)->data().typeId(), QMetaType::QStringList);
    EXPECT_TRUE(GetAction(ID_FILE_OPEN)->data().toStringList().isEmpty());
}

TEST_F(Invocation, ErrorTexts) {
    SetActionParameters(ID_FILE_LOAD, {QStringLiteral("a")});
    ReportActionError(ID_FILE_LOAD, QStringLiteral("Cannot load."), QStringLiteral("no such file"));
    EXPECT_EQ(GetActionErrorText(ID_FILE_LOAD), QStringLiteral("Cannot load."));
    SetActionParameters(ID_FILE_LOAD, {QStringLiteral("a"), QStringLiteral("0")});
    ReportActionError(ID_FILE_LOAD, QStringLiteral("Cannot load."), QStringLiteral("no such file"));
    EXPECT_EQ(GetActionErrorText(ID_FILE_LOAD), QStringLiteral("Cannot load: no such file"));
    EXPECT_EQ(GetActionResult(ID_FILE_LOAD), -1);
    EXPECT_TRUE(ActionFailed(ID_FILE_LOAD));
    ReportActionError(ID_FILE_LOAD, QString(), QString());
    EXPECT_EQ(GetActionErrorText(ID_FILE_LOAD), QString());
    EXPECT_EQ(GetActionResult(ID_FILE_LOAD), 0);
    EXPECT_FALSE(ActionFailed(ID_FILE_LOAD));
}

TEST_F(Invocation, EchoTimingAndSleepWithdrawal) {
    QStringList atSlot;
    Slot(ID_DEBUG_START, [&] { atSlot = console_; });
    Slot(ID_FILE_OPEN, [&] { atSlot = console_; });
    RunAction(ID_DEBUG_START);
    EXPECT_EQ(atSlot, QStringList{QStringLiteral("Debug.Start();")});  // echoed when triggered
    console_.clear();
    RunAction(ID_FILE_OPEN, QStringLiteral("/tmp/p.hdebug"));
    EXPECT_TRUE(atSlot.isEmpty());  // echoed after the run
    EXPECT_EQ(console_, QStringList{QStringLiteral("File.Open (\"/tmp/p.hdebug\");")});

    Slot(ID_DEBUG_IS_HALTED, [] { SetActionResult(ID_DEBUG_IS_HALTED, 1); });
    RunAction(ID_DEBUG_IS_HALTED);
    EXPECT_EQ(console_.last(), QStringLiteral("Debug.IsHalted(); // returns 0x1"));

    // A waiting Util.Sleep ends when any command is triggered from outside a script.
    SetActionParameters(ID_UTIL_SLEEP, {QStringLiteral("1000")});
    ExecuteAction(ID_DEBUG_START);
    EXPECT_FALSE(IsActionDataCleared(ID_UTIL_SLEEP));
    RunAction(ID_DEBUG_START);
    EXPECT_TRUE(IsActionDataCleared(ID_UTIL_SLEEP));
    // A withdrawn invocation is neither echoed nor reported.
    Slot(ID_FILE_OPEN, [] {
        ClearActionData(ID_FILE_OPEN);
        ReportActionError(ID_FILE_OPEN, QStringLiteral("cancelled"));
    });
    console_.clear();
    RunAction(ID_FILE_OPEN, QStringLiteral("x"));
    EXPECT_TRUE(console_.isEmpty());
    EXPECT_EQ(GetAction(ID_FILE_OPEN)->data(), QVariant());
}
