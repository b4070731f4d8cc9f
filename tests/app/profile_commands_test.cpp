// The code profile's commands in the application: Profile.Exclude/Include/Reset
// and Coverage.Exclude/Include/ExcludeNOPs are the main window's actions from
// its start-up, typed into the console they reach the code profile window
// (history, filter sets, counters), and without a person to ask (a script, or
// -unattended at a menu) an empty filter opens no dialog; from a menu the filter
// dialog asks and runs the commands, and the export dialog's choices run
// Export.CodeProfile (demofirm, no target).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "action_ids.h"
#include "action_invocation.h"
#include "code_profile_analysis.h"
#include "code_profile_export_dialog.h"
#include "code_profile_export_model.h"
#include "code_profile_filter_dialog.h"
#include "code_profile_window.h"
#include "command_console.h"
#include "demofirm_core_support.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "hfile.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "unattended_gate.h"

namespace {


class ProfileCommands : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        MainWindowTest::SetUp();
        InitDemofirmCoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        AnalyseProgramCode();
        profile = CCodeProfileWindow::Existing();
        ASSERT_NE(profile, nullptr) << "the main window's start-up builds the code profile window";
        // The program load built the tree (the window's Init).
        profile->Init();
    }
    void TearDown() override {
        Unattended::SetUnattended(false);
        CPA_ResetCounters();
        DeinitDemofirmCoreSupport();
        MainWindowTest::TearDown();
    }
    // A console line: whether it ran, and the command's error text.
    QString Console(const QString& line, int id) {
        EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(line), 1) << line.toStdString();
        return GetActionFailureText(id);
    }
    QString LastHistory() const { return CCodeProfileWindow::FilterHistory().value(CCodeProfileWindow::FilterHistory().size() - 1); }
    bool Excluded(int which) const { return !profile->Model()->FilterSet(which).excludedKeys.isEmpty(); }
    CCodeProfileWindow* profile = nullptr;
};

// The six commands are the main window's own connected actions; the window's
// menus use those same actions instead of copies of its own.
TEST_F(ProfileCommands, AreTheMainWindowsActions) {
    for (int id : {ID_PROFILE_EXCLUDE, ID_PROFILE_INCLUDE, ID_PROFILE_RESET, ID_COVERAGE_EXCLUDE,
                   ID_COVERAGE_INCLUDE, ID_COVERAGE_EXCLUDE_NOPS}) {
        QAction* action = GetAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->parent(), window) << id;
        EXPECT_TRUE(window->ConnectedActions().contains(action)) << id;
        EXPECT_EQ(profile->findChild<QAction*>(action->objectName(), Qt::FindDirectChildrenOnly), nullptr) << id;
    }
}

// Typed into the console, each command filters, includes or resets in the window.
TEST_F(ProfileCommands, ConsoleCommandsReachTheWindow) {
    profile->RemoveAllFilters();
    ASSERT_FALSE(Excluded(1));
    EXPECT_EQ(Console(QStringLiteral("Profile.Exclude(\"main\")"), ID_PROFILE_EXCLUDE), QString());
    EXPECT_EQ(LastHistory(), QStringLiteral("Profile.Exclude(\"main\");"));
    EXPECT_TRUE(Excluded(1));
    EXPECT_FALSE(Excluded(2));
    EXPECT_TRUE(IsActionAvailable(ID_PROFILE_INCLUDE)) << "something is excluded now";
    EXPECT_EQ(Console(QStringLiteral("Coverage.Exclude(\"main\")"), ID_COVERAGE_EXCLUDE), QString());
    EXPECT_EQ(LastHistory(), QStringLiteral("Coverage.Exclude(\"main\");"));
    EXPECT_TRUE(Excluded(2));
    // An include inside what was excluded takes it out of both sets again.
    EXPECT_EQ(Console(QStringLiteral("Profile.Include(\"main\")"), ID_PROFILE_INCLUDE), QString());
    EXPECT_EQ(Console(QStringLiteral("Coverage.Include(\"main\")"), ID_COVERAGE_INCLUDE), QString());
    EXPECT_EQ(LastHistory(), QStringLiteral("Coverage.Include(\"main\");"));
    EXPECT_EQ(CCodeProfileWindow::FilterHistory().size(), 4);
    // Profile.Reset clears the counters without a question.
    const uint64_t one = 1, zero = 0;
    CPA_StoreInstStats(ELF_CodeSections[0].address, 1, &one, &zero);
    ASSERT_EQ(CPA_GetTotalFetchCount(), 1u);
    EXPECT_EQ(Console(QStringLiteral("Profile.Reset()"), ID_PROFILE_RESET), QString());
    EXPECT_EQ(CPA_GetTotalFetchCount(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Coverage.ExcludeNOPs runs (demofirm's trailing NOPs again) and succeeds.
    const ActionOutcome nops = RunActionEx(ID_COVERAGE_EXCLUDE_NOPS, {});
    EXPECT_TRUE(nops.ran);
    EXPECT_TRUE(nops.ok);
    EXPECT_FALSE(ActionFailed(ID_COVERAGE_EXCLUDE_NOPS));
}

// Every load of the program rebuilds the shown profile and excludes its trailing
// NOPs from coverage: those already excluded are not entered again, so the
// history lists each filter once however often the program is opened.
TEST_F(ProfileCommands, ReopeningTheProgramDoesNotRepeatTheNopFilters) {
    auto* dock = qobject_cast<QDockWidget*>(profile->parentWidget());
    ASSERT_NE(dock, nullptr);
    window->show();
    dock->setFloating(true);
    dock->resize(600, 400);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    ASSERT_TRUE(profile->IsVisible());
    const QStringList first = CCodeProfileWindow::FilterHistory();
    ASSERT_FALSE(first.isEmpty()) << "demofirm has trailing NOPs";
    for (const QString& entry : first) EXPECT_TRUE(entry.startsWith(QStringLiteral("Coverage.Exclude(\""))) << entry.toStdString();
    const qsizetype filters = profile->Model()->FilterSet(2).filters.size();
    const auto keys = profile->Model()->FilterSet(2).excludedKeys;
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0) << GetActionFailureText(ID_FILE_OPEN).toStdString();
        QApplication::processEvents();
        EXPECT_EQ(CCodeProfileWindow::FilterHistory(), first) << "load " << load;
        EXPECT_EQ(profile->Model()->FilterSet(2).filters.size(), filters) << "load " << load;
        EXPECT_EQ(profile->Model()->FilterSet(2).excludedKeys, keys) << "load " << load;
    }
    // Asked for again, the command adds nothing that is already there.
    EXPECT_TRUE(RunActionEx(ID_COVERAGE_EXCLUDE_NOPS, {}).ok);
    EXPECT_EQ(CCodeProfileWindow::FilterHistory(), first);
    // Once taken back in by the user, a NOP is excluded again on request.
    const QString nop = first.first().section(QLatin1Char('"'), 1, 1);
    EXPECT_EQ(Console(QStringLiteral("Coverage.Include(\"%1\")").arg(nop), ID_COVERAGE_INCLUDE), QString());
    EXPECT_TRUE(RunActionEx(ID_COVERAGE_EXCLUDE_NOPS, {}).ok);
    EXPECT_EQ(LastHistory(), first.first());
}

// Nothing modal without a person: a script's empty filter is an invalid
// parameter; an empty filter from a menu under -unattended is answered "Cancel".
TEST_F(ProfileCommands, EmptyFiltersOpenNoDialogWithoutAPerson) {
    profile->RemoveAllFilters();
    bool modalSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            modalSeen = true;
            w->close();
        }
    });
    watch.start(10);
    for (int id : {ID_PROFILE_EXCLUDE, ID_COVERAGE_EXCLUDE}) {
        const ActionOutcome r = ExecuteActionEx(id, {QString()});
        EXPECT_TRUE(ActionFailed(id)) << id;
        EXPECT_EQ(GetActionFailureText(id), QStringLiteral("Invalid parameter")) << id;
        EXPECT_FALSE(r.ok) << id;
    }
    Unattended::SetUnattended(true);
    for (int id : {ID_PROFILE_EXCLUDE, ID_COVERAGE_EXCLUDE}) {
        ClearActionData(id);
        QSignalSpy performed(window, &CWindow::ActionPerformed);
        GetAction(id)->trigger();
        EXPECT_TRUE(!performed.isEmpty() || performed.wait(10000)) << id << ": the command ran";
        EXPECT_FALSE(ActionFailed(id)) << id << ": the gate answers the dialog, the click is no error";
    }
    EXPECT_FALSE(modalSeen);
    EXPECT_TRUE(CCodeProfileWindow::FilterHistory().isEmpty()) << "nothing filtered";
    EXPECT_FALSE(Excluded(1));
    // Too many arguments: the command's parameter-count error.
    const ActionOutcome extra = RunActionEx(ID_PROFILE_RESET, {QStringLiteral("x")});
    EXPECT_TRUE(ActionFailed(ID_PROFILE_RESET));
    EXPECT_FALSE(extra.ok);
}

// From a menu (a person at the desk) an empty filter opens the filter dialog;
// OK runs the commands its check boxes name, Cancel nothing. The show mode lists
// the history and the excluded items.
TEST_F(ProfileCommands, FilterDialogRunsTheCheckedCommands) {
    profile->RemoveAllFilters();
    QString title, proposal;
    ASSERT_TRUE(DriveModalDialog<CCodeProfileFilterDialog>(GetAction(ID_PROFILE_EXCLUDE), [&](CCodeProfileFilterDialog* d) {
        title = d->windowTitle();
        proposal = d->checkBoxLoad->text() + QLatin1Char('|') + d->checkBoxCoverage->text();
        EXPECT_TRUE(d->checkBoxLoad->isChecked() && d->checkBoxCoverage->isChecked());
        d->editBoxFilter->setText(QStringLiteral("_CalcPrimes"));
        d->checkBoxCoverage->setChecked(false);
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    }));
    EXPECT_EQ(title, QStringLiteral("Exclude Items"));
    EXPECT_EQ(proposal, QStringLiteral("Exclude from Load|Exclude from Code Coverage"));
    ASSERT_EQ(CCodeProfileWindow::FilterHistory(), QStringList{QStringLiteral("Profile.Exclude(\"_CalcPrimes\");")});
    EXPECT_TRUE(Excluded(1));
    EXPECT_FALSE(Excluded(2)) << "its check box was off";
    // Include mode, cancelled: nothing runs.
    ASSERT_TRUE(DriveModalDialog<CCodeProfileFilterDialog>(GetAction(ID_PROFILE_INCLUDE), [&](CCodeProfileFilterDialog* d) {
        title = d->windowTitle();
        proposal = d->checkBoxLoad->text();
        d->editBoxFilter->setText(QStringLiteral("_CalcPrimes"));
        d->buttonBox->button(QDialogButtonBox::Cancel)->click();
    }));
    EXPECT_EQ(title, QStringLiteral("Include Items"));
    EXPECT_EQ(proposal, QStringLiteral("Include in Load"));
    EXPECT_EQ(CCodeProfileWindow::FilterHistory().size(), 1);
    // Show mode: only Close; the history; "No filters set" for coverage; the load tree holds the function.
    QString history, coverageRow, loadRow;
    bool closeOnly = false;
    ASSERT_TRUE(DriveModalDialog<CCodeProfileFilterDialog>([&] { profile->OnActionShowFiltersTriggered(); },
                                                           [&](CCodeProfileFilterDialog* d) {
        closeOnly = d->buttonBox->standardButtons() == QDialogButtonBox::Close;
        history = d->textEditFilterHistory->toPlainText();
        coverageRow = d->treeViewCovFilters->model()->index(0, 0).data().toString();
        loadRow = d->treeViewLoadFilters->model()->index(0, 0).data().toString();
        d->reject();
    }));
    EXPECT_TRUE(closeOnly);
    EXPECT_EQ(history, QStringLiteral("Profile.Exclude(\"_CalcPrimes\");"));
    EXPECT_EQ(coverageRow, QStringLiteral("No filters set"));
    EXPECT_FALSE(loadRow.isEmpty());
    EXPECT_NE(loadRow, QStringLiteral("No filters set"));
}

// The export dialog: the whole application needs nothing ticked; "Selected
// Functions" keeps OK off until a function is ticked; CSV makes the path
// ".csv"; OK runs Export.CodeProfile, which writes just the ticked function.
TEST_F(ProfileCommands, ExportDialogRunsExportCodeProfile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("selected.txt"));
    QString defaultName, csvPath;
    bool treeHiddenAtFirst = false, okWithApp = false, okWithNothingTicked = true, okWithOneTicked = false;
    uint32_t flags = 0;
    ASSERT_TRUE(DriveModalDialog<CCodeProfileExportDialog>([&] { profile->OnActionExportTriggered(); },
                                                           [&](CCodeProfileExportDialog* d) {
        QPushButton* ok = d->buttonBox->button(QDialogButtonBox::Ok);
        defaultName = QFileInfo(d->editBoxFile->text()).fileName();
        treeHiddenAtFirst = !d->frameTreeView->isVisible();
        d->ValidateInput();
        okWithApp = ok->isEnabled();
        d->editBoxFile->setText(path);
        d->radioButtonFormatCSV->setChecked(true);
        csvPath = d->editBoxFile->text();
        EXPECT_TRUE(d->groupBoxCSVOptions->isEnabled());
        d->radioButtonSelectedFuncs->setChecked(true);
        EXPECT_TRUE(d->frameTreeView->isVisible());
        d->ValidateInput();
        okWithNothingTicked = ok->isEnabled();
        // Tick main under its file.
        CCodeProfileExportDataModel* m = d->Model();
        QModelIndex mainRow;
        for (int f = 0; f < m->rowCount() && !mainRow.isValid(); ++f)
            for (int r = 0; r < m->rowCount(m->index(f, 0)); ++r)
                if (m->GetKeyText(m->Node(m->index(r, 0, m->index(f, 0)))) == QStringLiteral("main"))
                    mainRow = m->index(r, 0, m->index(f, 0));
        ASSERT_TRUE(mainRow.isValid());
        EXPECT_TRUE(m->setData(mainRow, Qt::Checked, Qt::CheckStateRole));
        EXPECT_EQ(m->data(mainRow, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        EXPECT_EQ(m->data(mainRow.parent(), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        d->ValidateInput();
        okWithOneTicked = ok->isEnabled();
        flags = d->GetFlags();
        ok->click();
    }));
    EXPECT_TRUE(defaultName.startsWith(QStringLiteral("Kelvo_CP_")) && defaultName.endsWith(QStringLiteral(".txt")))
        << defaultName.toStdString();
    EXPECT_TRUE(treeHiddenAtFirst);
    EXPECT_TRUE(okWithApp);
    EXPECT_EQ(csvPath, dir.filePath(QStringLiteral("selected.csv")));
    EXPECT_FALSE(okWithNothingTicked);
    EXPECT_TRUE(okWithOneTicked);
    EXPECT_EQ(flags, 0x26u) << "selected functions, CSV of functions";
    EXPECT_EQ(GetActionFailureText(ID_EXPORT_CODE_PROFILE), QString());
    QFile file(dir.filePath(QStringLiteral("selected.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "Export.CodeProfile wrote the dialog's path";
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    QStringList functions;
    for (const QString& line : lines.mid(1)) functions << line.section(QLatin1Char(','), 2, 2).remove(QLatin1Char('"'));
    // The function by its display name, with its type signature (the preference's default).
    EXPECT_EQ(functions, QStringList{QStringLiteral("main()")}) << lines.join(QLatin1Char('\n')).toStdString();
}

// An empty output field is accepted by the dialog and exports into an in-memory file
// under a generated name, as the command does for a script.
TEST_F(ProfileCommands, AnEmptyPathExportsIntoAnInMemoryFile) {
    QSignalSpy exported(profile, &CWindow::FileExported);
    bool okEnabled = false;
    ASSERT_TRUE(DriveModalDialog<CCodeProfileExportDialog>([&] { profile->OnActionExportTriggered(); },
                                                           [&](CCodeProfileExportDialog* d) {
        d->radioButtonFormatCSV->setChecked(true);
        d->editBoxFile->clear();
        d->ValidateInput();
        QPushButton* ok = d->buttonBox->button(QDialogButtonBox::Ok);
        okEnabled = ok->isEnabled();
        ok->click();
    }));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(GetActionFailureText(ID_EXPORT_CODE_PROFILE), QString());
    EXPECT_EQ(Console(QStringLiteral("Export.CodeProfile(\"\", 6, \"\")"), ID_EXPORT_CODE_PROFILE), QString());
    ASSERT_EQ(exported.size(), 2);
    for (const QList<QVariant>& call : exported) {
        const QString name = call.value(0).toString();
        EXPECT_TRUE(HFile::IsVirtualFile(name)) << name.toStdString();
        const QString text = QString::fromUtf8(HFile::GetVirtualFileData(name));
        EXPECT_TRUE(text.startsWith(QStringLiteral("File,Line,Function,"))) << text.left(200).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"main()\""))) << text.left(400).toStdString();
    }
    EXPECT_NE(exported.at(0).value(0), exported.at(1).value(0)) << "each export gets a name of its own";
}

// A path made with "$(ProjectDir)" before any project file is saved: the dialog hands
// it on as typed, and Export.CodeProfile refuses it, naming the macro, instead of
// writing to a folder at the file system's root.
TEST_F(ProfileCommands, ADialogPathWithAnUnsetFolderMacroIsRefused) {
    ASSERT_TRUE(CFileFinder::GetMacroValue(QStringLiteral("$(ProjectDir)")).isEmpty()) << "no project file saved";
    const QString root = QStringLiteral("/kelvo-unset-profile-dialog");
    QDir(root).removeRecursively();
    ASSERT_TRUE(DriveModalDialog<CCodeProfileExportDialog>([&] { profile->OnActionExportTriggered(); },
                                                           [&](CCodeProfileExportDialog* d) {
        d->editBoxFile->selectAll();
        QTest::keyClicks(d->editBoxFile, QStringLiteral("$(ProjectDir)/kelvo-unset-profile-dialog/x.txt"));
        d->ValidateInput();
        QPushButton* ok = d->buttonBox->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    }));
    EXPECT_EQ(GetActionFailureText(ID_EXPORT_CODE_PROFILE).toStdString(),
              "$(ProjectDir) has no value: no project file is saved yet");
    EXPECT_FALSE(QFileInfo::exists(root));
    QDir(root).removeRecursively();
}

// Including what was excluded empties the sets again, also where the exclusion marked
// a function before its lines were built: Profile.Include is then disabled again.
TEST_F(ProfileCommands, IncludingEverythingExcludedLeavesNoExcludedKey) {
    const struct {
        const char* pattern;
    } cases[] = {{"main"}, {"*Calc*"}, {"*"}};
    for (const auto& c : cases) {
        profile->RemoveAllFilters();
        profile->UpdateActions();
        const QString p = QString::fromLatin1(c.pattern);
        EXPECT_EQ(Console(QStringLiteral("Profile.Exclude(\"%1\")").arg(p), ID_PROFILE_EXCLUDE), QString()) << c.pattern;
        EXPECT_TRUE(Excluded(1)) << c.pattern;
        EXPECT_TRUE(IsActionAvailable(ID_PROFILE_INCLUDE)) << c.pattern;
        EXPECT_EQ(Console(QStringLiteral("Profile.Include(\"%1\")").arg(p), ID_PROFILE_INCLUDE), QString()) << c.pattern;
        EXPECT_EQ(profile->Model()->FilterSet(1).excludedKeys.size(), 0) << c.pattern;
        EXPECT_FALSE(IsActionAvailable(ID_PROFILE_INCLUDE)) << c.pattern << ": nothing is excluded";
    }
    EXPECT_EQ(profile->Model()->FilterSet(1).filters.size(), 1) << "\"*\" restarts the entries with itself";
}

}  // namespace
