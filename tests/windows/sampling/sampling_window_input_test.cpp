// The data sampling window's ways in and out, offscreen: adding lists of
// expressions (duplicates, refusals, the change signal), default display
// formats by type, the setup, samples and header menus, the sampling-frequency
// submenu, the remove action, drops, the Tab cycle and the link between a
// selected sample and a time.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstring>

#include "action_ids.h"
#include "action_invocation.h"
#include "action_recorder.h"
#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "gui_actions.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "power_sampling_window.h"
#include "preference_fonts.h"
#include "sample_table_widget.h"
#include "sampling_window_fixture.h"
#include "status_bar.h"
#include "sysvar.h"
#include "table_roles.h"
#include "tree_view.h"
#include "unattended_gate.h"

namespace {


// The texts of a menu's entries in order: "-" for a separator, "name>" for a submenu.
QStringList MenuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            texts << QStringLiteral("-");
        else if (a->menu())
            texts << a->text() + u'>';
        else
            texts << a->text();
    }
    return texts;
}

class SamplingWindowInputTest : public SamplingWindowFixture {
protected:
    void SelectSetupRow(int row) {
        CTreeView* view = window->GetView();
        view->setCurrentIndex(view->model()->index(row, 0));
    }
};

TEST_F(SamplingWindowInputTest, AListAddsEachNewTextAndSignalsOnlyWhenRowsCame) {
    QSignalSpy changed(window, &CWindow::ContentChanged);
    // A list naming one new text twice adds it twice; a refused text leaves the others.
    EXPECT_FALSE(window->AddExpressions({QStringLiteral("7"), QStringLiteral("7"), QString(), QStringLiteral("1+2")}));
    EXPECT_EQ(window->GetExpressionTexts(), (QStringList{QStringLiteral("7"), QStringLiteral("7"), QStringLiteral("1+2")}));
    EXPECT_EQ(changed.count(), 1);
    // Texts already shown are no request at all: no row, no signal, samples kept.
    Read({10, 20, 30});
    ASSERT_EQ(DataSampleCount(), 3u);
    EXPECT_TRUE(window->AddExpressions({QStringLiteral("7"), QStringLiteral("1+2")}));
    EXPECT_EQ(window->GetExpressionTexts().size(), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(DataSampleCount(), 3u);
    // Removing the last expressions leaves nothing to sample.
    for (const QString& text : window->GetExpressionTexts()) window->RemoveItem(text);
    EXPECT_EQ(window->GetExpressionTexts(), QStringList());
    EXPECT_FALSE(window->IsUpdating());
    EXPECT_TRUE(CDataSamplingWindow::IsExpressionSampleable(QStringLiteral("3*3")));
    EXPECT_FALSE(CDataSamplingWindow::IsExpressionSampleable(QString()));
}

TEST_F(SamplingWindowInputTest, DefaultDisplayFormatsFollowTheType) {
    const struct {
        const char* expression;
        int format;
    } cases[] = {
        {"4", 10},                // int
        {"2.5", 10},              // double
        {"(unsigned short)3", 10},
        {"(char)65", 16},         // a character
        {"(int*)0x20000000", 16}, // a pointer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        window->Clear();
        window->AddItem(QString::fromLatin1(c.expression));  // Window.Add's way: with default formats
        ASSERT_EQ(window->GetExpressionTexts().size(), 1);
        EXPECT_EQ(window->SetupModel()->GetDisplayFormat(0), c.format);
    }
    // Restored rows (user file, snapshot) keep what they carry: no default applied.
    window->Clear();
    window->AddExpressions({QStringLiteral("(char)66")}, false);
    EXPECT_EQ(window->SetupModel()->GetDisplayFormat(0), 0);
    // A row that has its format already is left alone; only the last n rows change.
    window->SetupModel()->setData(window->SetupModel()->index(0, 0), 2, ROLE_DISPLAY_FORMAT);
    window->AddExpressions({QStringLiteral("(char)67")}, false);
    window->ApplyDefaultDisplayFormats(1);
    EXPECT_EQ(window->SetupModel()->GetDisplayFormat(0), 2);
    EXPECT_EQ(window->SetupModel()->GetDisplayFormat(1), 16);
}

TEST_F(SamplingWindowInputTest, MenusOfThePagesAndTheHeader) {
    window->AddItem(QStringLiteral("5"));
    window->SetVisibleTab(0);
    window->GetView()->setCurrentIndex(QModelIndex());
    std::unique_ptr<QMenu> none(window->BuildSetupContextMenu());
    // No separator opens a menu; Timeline.Reset (not in this test's table) would end it.
    EXPECT_EQ(MenuTexts(none.get()), (QStringList{QStringLiteral("Display &All As>"),
                                                  QStringLiteral("Sampling Fre&quency>"), QStringLiteral("-"),
                                                  QStringLiteral("Add &Expression..."), QStringLiteral("&Remove All"),
                                                  QStringLiteral("-")}));
    SelectSetupRow(0);
    std::unique_ptr<QMenu> row(window->BuildSetupContextMenu());
    const QStringList texts = MenuTexts(row.get());
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("&Remove"));
    EXPECT_EQ(row->actions()[0], window->RemoveAction());
    EXPECT_EQ(row->actions()[0]->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(texts[1], QStringLiteral("-"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Displa&y As>"))) << texts.join(u',').toStdString();
    EXPECT_LT(texts.indexOf(QStringLiteral("Displa&y As>")), texts.indexOf(QStringLiteral("Display &All As>")));

    // The frequency submenu lists the combo box's items with the current one checked.
    QMenu* freq = nullptr;
    for (QAction* a : row->actions())
        if (a->menu() && a->text() == QStringLiteral("Sampling Fre&quency")) freq = a->menu();
    ASSERT_NE(freq, nullptr);
    QComboBox* combo = window->SamplingFreqComboBox();
    ASSERT_EQ(freq->actions().size(), combo->count());
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(freq->actions()[i]->text(), combo->itemText(i));
        EXPECT_EQ(freq->actions()[i]->isChecked(), i == combo->currentIndex());
    }

    window->SetVisibleTab(1);
    std::unique_ptr<QMenu> samples(window->BuildSamplesContextMenu());
    const QStringList sampleTexts = MenuTexts(samples.get());
    ASSERT_GE(sampleTexts.size(), 5);
    EXPECT_EQ(sampleTexts.first(), QStringLiteral("Sampling Fre&quency>"));
    EXPECT_EQ(samples->actions()[1], window->SampleTable()->actionGotoTime);
    EXPECT_EQ(samples->actions()[2], window->SampleTable()->actionExport);
    EXPECT_EQ(sampleTexts[sampleTexts.size() - 2], QStringLiteral("-"));
    EXPECT_EQ(samples->actions().last(), window->ui.actionWinShowToolbar);

    const QList<QAction*> header = window->GetHeaderMenuActions();
    ASSERT_EQ(header.size(), 6);
    EXPECT_TRUE(header[0]->isSeparator());
    EXPECT_EQ(header[1], window->ui.actionWinShowToolbar);
    EXPECT_TRUE(header[4]->isSeparator());
    EXPECT_EQ(header[5], window->ui.actionWinExport);
    window->SetVisibleTab(0);
}

// The item display-format entries: offered once per menu for an expression row,
// checked by the row's own format, and they run Edit.DisplayFormat with the
// expression; the entry row and no row get none.
TEST_F(SamplingWindowInputTest, TheItemDisplayFormatEntriesAppearOnceAndSetTheRowsFormat) {
    const auto itemMenus = [](const QMenu* menu) {
        QList<QMenu*> found;
        for (const QAction* a : menu->actions())
            if (a->menu() && a->text() == QStringLiteral("Displa&y As")) found << a->menu();
        return found;
    };
    window->AddItem(QStringLiteral("5"));
    window->AddItem(QStringLiteral("(char)66"));
    window->SetVisibleTab(0);
    struct Case {
        int row;
        int expectedMenus;
    };
    // Row 2 is the entry row below the two expressions.
    for (const Case& c : {Case{-1, 0}, Case{2, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.row);
        if (c.row < 0)
            window->GetView()->setCurrentIndex(QModelIndex());
        else
            SelectSetupRow(c.row);
        std::unique_ptr<QMenu> setup(window->BuildSetupContextMenu());
        EXPECT_EQ(itemMenus(setup.get()).size(), c.expectedMenus) << MenuTexts(setup.get()).join(u',').toStdString();
        QMenu plain;
        window->AddItemDisplayFormatMenu(&plain);
        window->AddItemDisplayFormatMenu(&plain);
        EXPECT_EQ(itemMenus(&plain).size(), c.expectedMenus) << "a menu without them gets one copy";
    }

    // Row 1, a char, got hexadecimal by default: its entry is the checked one.
    std::unique_ptr<QMenu> setup(window->BuildSetupContextMenu());
    const QList<QMenu*> menus = itemMenus(setup.get());
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(MenuTexts(menus[0]), (QStringList{QStringLiteral("&Default"), QStringLiteral("&Hexadecimal"),
                                                QStringLiteral("&Decimal"), QStringLiteral("&Binary"),
                                                QStringLiteral("&Character")}));
    QStringList checked;
    for (const QAction* a : menus[0]->actions())
        if (a->isChecked()) checked << a->text();
    EXPECT_EQ(checked, QStringList{QStringLiteral("&Hexadecimal")});

    ActionRecorder recorder({ID_EDIT_DISPLAY_FORMAT});
    menus[0]->actions()[3]->trigger();
    EXPECT_EQ(recorder.runs, QStringList{QStringLiteral("26: (char)66|DISPLAY_FORMAT_BINARY")});
}

TEST_F(SamplingWindowInputTest, TheFrequencyMenuRunsEditSysVarOnlyForANewFrequency) {
    ActionRecorder recorder({ID_EDIT_SYS_VAR});
    SYSVAR_SetValue(SYSVAR_GetById(14), 1000, false);
    QComboBox* combo = window->SamplingFreqComboBox();
    const int oneKHz = combo->findText(QStringLiteral("1 kHz"));
    const int twoKHz = combo->findText(QStringLiteral("2 kHz"));
    ASSERT_GE(oneKHz, 0);
    ASSERT_GE(twoKHz, 0);
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(0);
    }
    std::unique_ptr<QMenu> menu(window->BuildSamplingFreqMenu(nullptr));
    menu->actions()[oneKHz]->trigger();  // what the variable already holds
    EXPECT_EQ(combo->currentIndex(), oneKHz);
    EXPECT_EQ(recorder.runs, QStringList()) << "no command for the frequency already set";
    menu->actions()[twoKHz]->trigger();
    EXPECT_EQ(combo->currentIndex(), twoKHz);
    EXPECT_EQ(recorder.runs, QStringList{QStringLiteral("23: HSSSpeed|2 kHz|0")});
    SYSVAR_SetValue(SYSVAR_GetById(14), 0, false);
}

TEST_F(SamplingWindowInputTest, RemoveActionAndDropsRunTheirCommands) {
    ActionRecorder recorder({ID_WINDOW_REMOVE, ID_DATA_GRAPH_ADD, ID_WINDOW_ADD});
    window->AddItem(QStringLiteral("8"));
    window->AddItem(QStringLiteral("9"));
    Read({10, 20});
    window->GetView()->setCurrentIndex(QModelIndex());
    window->RemoveAction()->trigger();
    EXPECT_EQ(recorder.runs, QStringList()) << "no current row, nothing to remove";
    SelectSetupRow(1);
    window->RemoveAction()->trigger();  // samples held, but a scripted run is its own confirmation
    EXPECT_EQ(recorder.runs, QStringList{QStringLiteral("120: Data Sampling|9")});
    recorder.runs.clear();

    // Under the unattended gate the add action opens no dialog and runs nothing.
    window->ui.actionWinAdd->trigger();
    EXPECT_EQ(recorder.runs, QStringList());

    // Drags offering text or a symbol are taken; a drop is one DataGraph.Add of the whole text.
    QMimeData text;
    text.setText(QStringLiteral("NumPrimes;aIsPrime[2]"));
    QMimeData symbol;
    symbol.setData(QStringLiteral(".symbol"), QByteArray("NumPrimes"));
    QMimeData image;
    image.setData(QStringLiteral("image/png"), QByteArray("x"));
    const struct {
        QMimeData* data;
        bool accepted;
    } drags[] = {{&text, true}, {&symbol, true}, {&image, false}};
    for (const auto& d : drags) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, d.data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        window->OnDragEnter(&enter);
        EXPECT_EQ(enter.isAccepted(), d.accepted) << d.data->formats().join(u',').toStdString();
    }
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    window->OnDragDrop(&drop);
    QDropEvent empty(QPointF(5, 5), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    window->OnDragDrop(&empty);
    EXPECT_EQ(recorder.runs, QStringList{QStringLiteral("364: NumPrimes;aIsPrime[2]")});
}

TEST_F(SamplingWindowInputTest, TabCyclesThroughSetupSamplesAndFrequency) {
    window->AddItem(QStringLiteral("6"));
    window->resize(500, 300);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->SetVisibleTab(0);
    QWidget* setup = window->GetView()->viewport();
    setup->setFocus();
    QTRY_VERIFY(setup->hasFocus());
    QTest::keyClick(setup, Qt::Key_Tab);
    EXPECT_EQ(window->VisibleTab(), 1);
    EXPECT_TRUE(window->SampleTable()->hasFocus());
    QTest::keyClick(window->SampleTable(), Qt::Key_Tab);
    EXPECT_TRUE(window->SamplingFreqComboBox()->hasFocus());
    QTest::keyClick(window->SamplingFreqComboBox(), Qt::Key_Tab);
    EXPECT_EQ(window->VisibleTab(), 0);
    EXPECT_TRUE(setup->hasFocus()) << "three Tabs come back to the setup view";
}

TEST_F(SamplingWindowInputTest, ASelectedSampleNamesItsTimeAndATimeSelectsItsSample) {
    window->AddItem(QStringLiteral("1"));
    Read({1000, 3000, 5000, 7000});  // microseconds
    DataTimeOffset = 250000000;      // sample 0 sits at 250 us on the common axis
    QSignalSpy times(window, &CWindow::TimeSelected);
    window->SampleTable()->SelectRow(2, true);
    ASSERT_EQ(times.count(), 1);
    EXPECT_EQ(times.at(0).at(0).toLongLong(), 250000000 + 4000000000LL) << "4 ms after sample 0, in ps";
    // A time from elsewhere selects the sample at or before it, without echoing a time back.
    window->OnTimeSelected(250000000 + 2500000000LL);
    EXPECT_EQ(window->SampleTable()->GetSelectedRow(), 1);
    window->OnTimeSelected(0);
    EXPECT_EQ(window->SampleTable()->GetSelectedRow(), 0);
    EXPECT_EQ(times.count(), 1);
}

}  // namespace

namespace {

TEST_F(SamplingWindowInputTest, TheToolBarSwitchHidesTheTabStripAndARebuildKeepsTheExpressions) {
    window->AddItem(QStringLiteral("11"));
    window->AddItem(QStringLiteral("(char)12"));
    window->resize(500, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* strip = window->findChild<QWidget*>(QStringLiteral("frameTabBar"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(window->GetToolBar()->parentWidget(), strip);
    QAction* toolbar = window->ui.actionWinShowToolbar;
    toolbar->setChecked(false);
    toolbar->trigger();  // checked again
    EXPECT_TRUE(strip->isVisible());
    toolbar->trigger();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(window->SetupModel()->ExpressionCount() == 2) << "hiding the strip touches no expression";
    window->SetFlag(WF_TOOL_BAR_SHOWN, true);  // the user file's ToolBarShown
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(toolbar->isChecked());

    // A rebuild (program reload) re-adds the same expressions with the formats they had.
    window->SetupModel()->setData(window->SetupModel()->index(1, 0), 2, ROLE_DISPLAY_FORMAT);
    window->BackupState();
    window->RestoreState(0);
    EXPECT_EQ(window->GetExpressionTexts(), (QStringList{QStringLiteral("11"), QStringLiteral("(char)12")}));
    EXPECT_EQ(window->SetupModel()->GetDisplayFormat(0), 10);
    EXPECT_EQ(window->SetupModel()->GetDisplayFormat(1), 2);
}

}  // namespace

namespace {

TEST_F(SamplingWindowInputTest, AnExportShowsItsProgressInTheStatusBar) {
    window->AddItem(QStringLiteral("21"));
    std::vector<uint32_t> stamps;
    for (uint32_t i = 0; i < 40; ++i) stamps.push_back(100 + 50 * i);
    Read(stamps);
    ASSERT_EQ(DataSampleCount(), 40u);
    QTemporaryDir dir;
    ASSERT_TRUE(window->ExportToFile(dir.filePath(QStringLiteral("samples.csv"))));
    CStatusBar* bar = CStatusBar::GetInstance();
    const int cells = window->SampleModel()->rowCount() * window->SampleModel()->columnCount();
    EXPECT_EQ(bar->ProgressMessage(), QStringLiteral("Exporting data sampling data....")) << "the catalogue's form adds a dot";
    EXPECT_EQ(bar->ProgressMinimum(), 0);
    EXPECT_EQ(bar->ProgressMaximum(), cells);
    EXPECT_EQ(bar->ProgressValue(), cells) << "every cell counted";
    EXPECT_TRUE(bar->ProgressFinished());
}

}  // namespace

namespace {

// Under the unattended gate the add and go-to-time actions open no dialog: a
// dialog that opened anyway is closed by the guard and counted as a failure.
TEST_F(SamplingWindowInputTest, NoDialogOpensUnattended) {
    ActionRecorder recorder({ID_WINDOW_ADD});
    window->AddItem(QStringLiteral("3"));
    Read({10, 20, 30});
    window->show();
    int opened = 0;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    });
    guard.start(50);
    window->ui.actionWinAdd->trigger();
    window->SampleTable()->actionGotoTime->trigger();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(recorder.runs, QStringList());
    EXPECT_EQ(window->SampleTable()->GoToTime(QStringLiteral("20us")), 2) << "the scripted way still goes to the time (20 us after sample 0)";
}

}  // namespace

namespace {

// The power window's menu, tool-bar switch and time link, on samples 30 us apart.
TEST(PowerSamplingWindowInput, MenuToolBarAndTheSampleAtATime) {
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    power->ClearPowerSamples();
    PowerResetRunState();
    PowerCurrentScale = 1000000;
    PowerFirstBatch = true;
    std::vector<uint64_t> samples;
    for (uint32_t i = 0; i < 100; ++i) samples.push_back(uint64_t(20000) << 32 | (100 + 30 * i));
    power->Model()->AddSamples(samples.data(), static_cast<uint32_t>(samples.size()));
    ASSERT_GT(PowerSampleCount(), 10u);
    power->resize(500, 300);
    power->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(power));

    std::unique_ptr<QMenu> menu(power->BuildContextMenu());
    const QStringList texts = MenuTexts(menu.get());
    ASSERT_GE(texts.size(), 5);
    EXPECT_EQ(texts.first(), QStringLiteral("Sampling Fre&quency>"));
    EXPECT_EQ(menu->actions()[1], power->SampleTable()->actionGotoTime);
    EXPECT_EQ(menu->actions()[2], power->SampleTable()->actionExport);
    EXPECT_EQ(menu->actions().last(), power->ui.actionWinShowToolbar);
    QMenu* freq = menu->actions()[0]->menu();
    auto* combo = power->findChild<QComboBox*>(QStringLiteral("comboBoxPowerSamplingFreq"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(freq->actions().size(), combo->count());
    if (combo->count() > 1) {
        const QSignalBlocker quiet(combo);  // the variable is not the point here
        const int other = combo->currentIndex() == 0 ? 1 : 0;
        freq->actions()[other]->trigger();
        EXPECT_EQ(combo->currentIndex(), other) << "the submenu selects the combo box's item";
    }

    QToolBar* bar = power->GetToolBar();
    ASSERT_NE(bar, nullptr);
    power->ui.actionWinShowToolbar->setChecked(true);
    power->ui.actionWinShowToolbar->trigger();  // unchecked
    EXPECT_FALSE(bar->isVisible());
    power->ui.actionWinShowToolbar->trigger();
    EXPECT_TRUE(bar->isVisible());

    // 95 us after sample 0 is the fourth sample (0, 30, 60, 90 us).
    power->OnTimeSelected(PowerTimeOffset + 95000000);
    EXPECT_EQ(power->SampleTable()->GetSelectedRow(), 3);
    power->hide();
    power->ClearPowerSamples();
}

}  // namespace

namespace {

// A new table header font reaches the samples table's column header of both
// windows, from the header font itself and from a new window font.
TEST_F(SamplingWindowInputTest, TheHeaderFontReachesTheSampleTablesOfBothWindows) {
    constexpr int kWindowFont = 0, kHeaderFont = 10;
    const QFont original = GuiUtil::GetFont(kHeaderFont);
    QFont big = original;
    big.setPointSize(original.pointSize() * 2 + 5);
    GuiUtil::SetPreferenceFont(kHeaderFont, big, false);
    struct Case {
        const char* name;
        CWindow* window;
        CTableWidget* table;
    };
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    for (const Case& c : {Case{"data", window, window->SampleTable()}, Case{"power", power, power->SampleTable()}}) {
        for (int fontId : {kHeaderFont, kWindowFont}) {
            SCOPED_TRACE(std::string(c.name) + " font " + std::to_string(fontId));
            QHeaderView* header = c.table->findChild<QTableWidget*>()->horizontalHeader();
            header->setFont(original);
            c.window->SetFont(fontId, c.window->font());
            EXPECT_EQ(header->font().pointSize(), big.pointSize());
        }
    }
    GuiUtil::SetPreferenceFont(kHeaderFont, original, false);
    window->SetFont(kHeaderFont, window->font());
    power->SetFont(kHeaderFont, power->font());
}

TEST_F(SamplingWindowInputTest, FontsReachTheTableAndEscapeBelongsToFocusedControls) {
    window->AddItem(QStringLiteral("31"));
    window->resize(500, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QFont big = window->font();
    big.setPointSize(big.pointSize() * 2 + 4);
    window->SetFont(7, big);  // the table rows' font
    QWidget* rows = window->SampleTable()->findChild<QTableWidget*>()->viewport();
    EXPECT_EQ(rows->font().pointSize(), big.pointSize());
    window->SamplingFreqComboBox()->setFocus();
    QTRY_VERIFY(window->SamplingFreqComboBox()->hasFocus());
    EXPECT_TRUE(window->IsEscapeKeyOpActive()) << "Escape closes the combo box first";
    window->SetVisibleTab(1);
    window->Repaint();  // the samples page
    window->SetVisibleTab(0);
    window->SetFont(7, window->font());
}

}  // namespace

namespace {

TEST_F(SamplingWindowInputTest, DataGraphAddWithAnExpressionBecomesWindowAdd) {
    ActionRecorder recorder({ID_WINDOW_ADD});
    QAction* graph = window->GraphAction();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->objectName(), QStringLiteral("actionDataGraphAdd"));
    EXPECT_EQ(graph->text(), QStringLiteral("&Graph"));
    // The command table links the window's action when no other window claimed the row.
    LinkAction(ID_DATA_GRAPH_ADD, graph);
    EXPECT_EQ(graph->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));

    graph->trigger();
    EXPECT_EQ(recorder.runs, QStringList()) << "a bare trigger names no expression";
    window->AddItem(QStringLiteral("3"));
    Read({10, 20});  // samples held: a command is its own confirmation
    RunAction(ID_DATA_GRAPH_ADD, QStringLiteral("NumPrimes + 1"));
    EXPECT_EQ(recorder.runs, QStringList{QStringLiteral("118: Data Sampling|NumPrimes + 1")});
    EXPECT_TRUE(GetActionParameters(ID_DATA_GRAPH_ADD).isEmpty()) << "the arguments are used once";
    graph->trigger();
    EXPECT_EQ(recorder.runs.size(), 1);
}

TEST_F(SamplingWindowInputTest, EveryReadKeepsTheRefreshGoingOnAnIdleWindow) {
    // No capture runs here, so the read cycle stops after each read; the refresh
    // still makes one more pass, so the batch that ended the cycle is shown.
    auto* refresh = window->findChild<QTimer*>(QStringLiteral("refreshTimer"));
    ASSERT_NE(refresh, nullptr);
    window->AddItem(QStringLiteral("4"));
    for (const std::vector<uint32_t>& batch : {std::vector<uint32_t>{10, 20}, std::vector<uint32_t>{}}) {
        QTRY_VERIFY_WITH_TIMEOUT(!refresh->isActive(), 10000);
        Read(batch);
        EXPECT_TRUE(refresh->isActive()) << batch.size() << " samples";
        EXPECT_FALSE(window->IsUpdating());
    }
}

// Waits for a condition with events running; false when it never held.
template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

TEST_F(SamplingWindowInputTest, FocusComingInGoesToTheShownPageUnlessAStripControlTookIt) {
    window->AddItem(QStringLiteral("5"));
    // Docked as in the main window: a top-level window never counts as focused.
    struct Host {
        QWidget widget;
        CDataSamplingWindow* docked;
        explicit Host(CDataSamplingWindow* w) : docked(w) {
            auto* layout = new QVBoxLayout(&widget);
            layout->addWidget(w);
        }
        ~Host() {
            docked->hide();
            docked->setParent(nullptr);  // the window outlives the test
        }
    } host(window);
    host.widget.resize(500, 300);
    host.widget.show();
    host.widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.widget));
    ASSERT_TRUE(WaitUntil([&host] { return host.widget.isActiveWindow(); }));
    window->SetVisibleTab(1);
    QWidget* table = window->SampleTable();
    QComboBox* combo = window->SamplingFreqComboBox();
    // The frequency combo the user clicked keeps the focus; the page stays.
    combo->setFocus();
    ASSERT_TRUE(WaitUntil([this] { return window->HasFocus(); }));
    QApplication::processEvents();
    EXPECT_TRUE(combo->hasFocus());
    EXPECT_EQ(window->VisibleTab(), 1);
    // The focus leaves the window and comes back through it (its focus proxy is
    // the setup view, hidden behind the Samples page): the shown page takes it.
    combo->clearFocus();
    ASSERT_TRUE(WaitUntil([this] { return !window->HasFocus(); }));
    window->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(WaitUntil([table] { return table->hasFocus(); }));
    EXPECT_EQ(window->VisibleTab(), 1);
    window->SetVisibleTab(0);
}

TEST_F(SamplingWindowInputTest, AnExpressionDraggedOutCarriesItsText) {
    window->AddItem(QStringLiteral("(char)7"));
    window->AddItem(QStringLiteral("8"));
    CTreeView* view = window->GetView();
    QDrag* drag = window->CreateDrag(window->SetupModel()->index(1, 0));
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(drag->mimeData(), nullptr);
    EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("8"));
    EXPECT_FALSE(drag->pixmap().isNull());
    delete drag;
    EXPECT_EQ(view->dragDropMode(), QAbstractItemView::DragDrop) << "the rows can be dragged and dropped on";
}

}  // namespace
