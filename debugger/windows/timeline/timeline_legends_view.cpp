// The timeline's three floating legends: the data and power legends list the
// curves (colour button, name, show check box) over the pane's settings, the
// code legend holds the time-stamp choice and the function info. What the rows
// say and what the commands do comes from timeline_legends.h.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "device.h"
#include "floating_panel.h"
#include "graph_painter.h"
#include "graph_signals.h"
#include "plot_viewport.h"
#include "gui_widgets.h"
#include "popup_menu.h"
#include "timeline_legends.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "unattended_gate.h"

namespace {
QColor AskColorByDialog(QWidget*, const QColor& current) {
    // When dialogs are blocked, the question is answered with Cancel, and the invalid colour
    // returned tells the caller to change nothing, just as a real Cancel does.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(QStringLiteral("Select Color"), QStringLiteral("color selection"),
                                        QStringLiteral("Cancel"), 0);
        return QColor();
    }
    QColorDialog dialog(current, GuiUtil::GetMainWindow());
    // Takes its final size first, as the placement over the main window depends on it.
    dialog.adjustSize();
    GuiUtil::PlaceOverParent(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedColor() : QColor();
}

QPixmap ColorSwatch(const QWidget* window, const QColor& color) {
    // The same side as the colour button in BuildGraphLegend, so the swatch fills its icon; never
    // below 1, as an empty pixmap could not be filled.
    const int side = std::max(1, window->fontMetrics().height() - 1);
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

// The legend's frame: a grey title bar over a white contents widget.
QWidget* LegendFrame(CDockableWidget* legend, const char* name, const QString& title) {
    auto* outer = new QVBoxLayout(legend);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    // Ties the legend's size limits to its contents, so it can follow when rows or the average
    // line come and go.
    outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* frame = new QFrame(legend);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAutoFillBackground(true);
    QPalette white = frame->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    frame->setPalette(white);
    outer->addWidget(frame);
    auto* grid = new QVBoxLayout(frame);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, frame);
    label->setAutoFillBackground(true);
    label->setMargin(2);
    label->setIndent(5);
    QPalette grey = label->palette();
    grey.setColor(QPalette::Window, QColor(218, 218, 218));
    label->setPalette(grey);
    grid->addWidget(label);
    auto* contents = new QWidget(frame);
    grid->addWidget(contents);
    // Handed back without a layout or object name; CreateLegends supplies both.
    return contents;
}

QLabel* SettingLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
}  // namespace

// Held in a pointer so that another way of choosing a colour can be put in place of the dialog. A
// replacement must return an invalid colour for no choice, and the pointer must not be null, as it
// is called without a test.
QColor (*CTimelineWindow::AskColor)(QWidget* parent, const QColor& current) = AskColorByDialog;

CDockableWidget* CTimelineWindow::Legend(TimelineMenuTarget pane) const {
    // A pane and its legend lead to the same widget, so callers may pass either target. Targets
    // without a legend give null.
    switch (pane) {
    case TimelineMenuTarget::DataPane:
    case TimelineMenuTarget::DataLegend: return graphLegends[0].widget;
    case TimelineMenuTarget::PowerPane:
    case TimelineMenuTarget::PowerLegend: return graphLegends[1].widget;
    case TimelineMenuTarget::CodePane: return codeLegend;
    default: return nullptr;
    }
}

// Builds the three legends over their painters, moves the window's existing setting controls into
// them and returns the function info label. The painters, combo boxes and Draw Points check boxes
// must exist before the call. The order inside matters too: frames and grids first, then the
// settings, then the curve rows, whose building also fits the legend to everything in it.
QLabel* CTimelineWindow::CreateLegends() {
    struct Setup {
        QWidget* painter;
        const char* legendName;
        const char* frameName;
        const char* contentsName;
        QString title;
        QRect geometry;
    } setups[3] = {
        {dataPainter, "widgetDataLegend", "frameDataLegend", "frameDataContents", QStringLiteral("Data"),
         QRect(QPoint(70, 20), QPoint(240, 160))},
        {powerPainter, "widgetPowerLegend", "framePowerLegend", "framePowerContents", QStringLiteral("Power"),
         QRect(QPoint(70, 20), QPoint(240, 160))},
        {codePainter, "widgetCodeLegend", "frameCodeLegend", "frameCodeContents", QStringLiteral("Code"),
         QRect(QPoint(80, 20), QPoint(240, 90))},
    };
    // Same order as setups: 0 data, 1 power, 2 code. The first two also match the graph numbers
    // used with GraphSignals.
    QGridLayout* grids[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Setup& s = setups[i];
        // A child of its painter, so it floats over the plot, is deleted with it and counts as
        // part of the pane when OnLegendShortcut looks for the focus.
        auto* legend = new CDockableWidget(s.painter);
        legend->setObjectName(QLatin1String(s.legendName));
        // The rectangles are given by two corner points, both included: (70, 20) to (240, 160) is
        // 171 by 141 pixels. This sets the place; the size is fitted again further down.
        legend->setGeometry(s.geometry);
        // A click on the legend takes the focus, and Shift+L then acts on the pane it belongs to.
        legend->setFocusPolicy(Qt::ClickFocus);
        QWidget* contents = LegendFrame(legend, s.frameName, s.title);
        contents->setObjectName(QLatin1String(s.contentsName));
        auto* grid = new QGridLayout(contents);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(2);
        grid->setContentsMargins(6, 6, 6, i == 2 ? 2 : 4);
        grids[i] = grid;
        if (i < 2) {
            GraphLegend& g = graphLegends[i];
            g.widget = legend;
            g.contents = contents;
            g.names = new QGridLayout;
            g.names->setSizeConstraint(QLayout::SetFixedSize);
            g.names->setHorizontalSpacing(8);
            g.names->setVerticalSpacing(4);
            g.selection = new QVBoxLayout;
            g.selection->setSpacing(4);
            g.selection->setSizeConstraint(QLayout::SetFixedSize);
            // Row 0 of the grid holds the curves, with names on the left and check boxes on the
            // right; the settings follow in rows 1 to 3.
            grid->addLayout(g.names, 0, 0);
            auto* line = new QFrame(contents);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Plain);
            // Spans four rows, the curves and the three settings below them. A further setting row
            // needs a longer span.
            grid->addWidget(line, 0, 1, 4, 1);
            grid->addLayout(g.selection, 0, 2);
            grid->setColumnStretch(0, 10);
        } else {
            codeLegend = legend;
        }
    }
    // The pane settings below the rows; the check boxes have no text of their own.
    auto settingRow = [](QGridLayout* grid, int row, const QString& text, QWidget* control) {
        grid->addWidget(SettingLabel(grid->parentWidget(), text), row, 0);
        control->setParent(grid->parentWidget());
        // Using a control does not take the keyboard focus away from the pane or legend that has
        // it.
        control->setFocusPolicy(Qt::NoFocus);
        if (auto* box = qobject_cast<QCheckBox*>(control)) box->setText(QString());
        grid->addWidget(control, row, 2);
        // Changing the parent hides a widget, so it has to be shown again.
        control->show();
    };
    checkShowNamesAtCursor = new QCheckBox(graphLegends[0].contents);
    checkShowNamesAtCursor->setObjectName(QStringLiteral("checkBoxShowNamesAtCursor"));
    // Set before the connection below, so taking over the painter's state does not run the
    // handler.
    checkShowNamesAtCursor->setChecked(dataPainter->ShowNamesAtCursor);
    connect(checkShowNamesAtCursor, &QCheckBox::toggled, this, [this](bool on) {
        dataPainter->ShowNamesAtCursor = on;
        dataPainter->update();
    });
    settingRow(grids[0], 1, QStringLiteral("Sampl. Freq"), comboDataSamplingFreq);
    settingRow(grids[0], 2, QStringLiteral("Draw Points"), checkDrawPointsData);
    settingRow(grids[0], 3, QStringLiteral("Names at Cursor"), checkShowNamesAtCursor);
    // The average at the mouse line, shown while the time filter is on.
    labelAveragePower = SettingLabel(graphLegends[1].contents, QStringLiteral("10 ms Average"));
    labelAveragePower->setObjectName(QStringLiteral("labelAveragePower"));
    labelAveragePowerValue = new QLabel(QStringLiteral("10.5 mA"), graphLegends[1].contents);
    labelAveragePowerValue->setObjectName(QStringLiteral("labelAveragePowerValue"));
    labelAveragePowerValue->setFont(QFont(QStringLiteral("Courier New"), 10));
    labelAveragePowerValue->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    grids[1]->addWidget(labelAveragePower, 1, 0);
    grids[1]->addWidget(labelAveragePowerValue, 1, 2);
    // Hidden widgets take no room in the grid, so row 1 collapses while the filter is off.
    // UpdateAveragePowerLabel shows the pair and resizes the legend with it.
    labelAveragePower->hide();
    labelAveragePowerValue->hide();
    settingRow(grids[1], 2, QStringLiteral("Sampl. Freq"), comboPowerSamplingFreq);
    settingRow(grids[1], 3, QStringLiteral("Draw Points"), checkDrawPointsPower);
    auto* functionInfo = new QLabel(QStringLiteral("100 Insts"), codeLegend);
    functionInfo->setObjectName(QStringLiteral("labelFunctionInfo"));
    functionInfo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* codeGrid = grids[2];
    auto* line = new QFrame(codeGrid->parentWidget());
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // Two rows here, for the time-stamp choice and the function info.
    codeGrid->addWidget(line, 0, 1, 2, 1);
    codeGrid->setColumnStretch(2, 10);
    settingRow(codeGrid, 0, QStringLiteral("Timestamps"), comboTimeStamps);
    codeGrid->addWidget(SettingLabel(codeGrid->parentWidget(), QStringLiteral("Function Info")), 1, 0);
    functionInfo->setParent(codeGrid->parentWidget());
    codeGrid->addWidget(functionInfo, 1, 2);
    // Comes after the settings are in the grids, because it ends by fitting each legend to its
    // contents. The code legend has no curve rows and is fitted on its own.
    for (int i = 0; i < 2; ++i) BuildGraphLegend(i);
    codeLegend->adjustSize();
    CreateLegendActions();
    return functionInfo;
}

void CTimelineWindow::CreateLegendActions() {
    struct Row {
        const char* name;
        const char* text;
        const char* tip;
    };
    // The object names are the link between the parts: LegendMenuEntries lists them,
    // AddLegendMenuEntries finds the actions by them and OnLegendMenuActionTriggered tells the
    // commands apart by them. A name changed here must be changed in all of these.
    static const Row kRows[] = {
        {"actionGraphWindowShowLegend", "&Legend", "Toggle Legend"},
        {"actionGraphWindowSetColor", "Set &Color...", "Set Graph Color"},
        {"actionGraphWindowShowAll", "&Show All", "Show all Graphs"},
        {"actionGraphWindowHideAll", "&Hide All", "Hide all Graphs"},
        {"actionGraphWindowResetColors", "&Reset Colors", "Resets the Graph Colors"},
        {"actionGraphWindowShowGraph", "S&how", "Show Selected Graph Only"},
    };
    for (const Row& r : kRows) {
        auto* a = new QAction(QString::fromLatin1(r.text), this);
        a->setObjectName(QLatin1String(r.name));
        a->setToolTip(QString::fromLatin1(r.tip));
        a->setStatusTip(QString::fromLatin1(r.tip));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Text after a tab appears in the menu's shortcut column. It is display alone; the key
        // itself is handled by the QShortcut below.
        if (a->objectName() == QLatin1String("actionGraphWindowShowAll")) a->setText(a->text() + QStringLiteral("\tShift+L"));
        if (a->objectName() == QLatin1String("actionGraphWindowShowLegend")) {
            // The only entry with a state: it starts checked, and a click toggles it.
            a->setCheckable(true);
            a->setChecked(true);
        }
        // Not added to the window: only the menus hold them.
        connect(a, &QAction::triggered, this, &CTimelineWindow::OnMenuActionTriggered);
    }
    // Four commands sharing one key would fire none; the one key shows every
    // curve of the legend of the focused pane.
    auto* key = new QShortcut(QKeySequence(QStringLiteral("Shift+L")), this);
    key->setObjectName(QStringLiteral("shortcutLegendShowAll"));
    // The key works while the window or one of its children has the focus; which pane is meant is
    // decided in OnLegendShortcut.
    key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, this, &CTimelineWindow::OnLegendShortcut);
}

// Throws away a legend's rows and builds them anew from GraphSignals. Colour, scale and visibility
// live there and not in the widgets, so nothing is lost. Call it after a change that several rows
// or a label must show; a single colour or check box is updated in place instead.
void CTimelineWindow::BuildGraphLegend(int graph) {
    GraphLegend& g = graphLegends[graph];
    for (QLayout* layout : {static_cast<QLayout*>(g.names), static_cast<QLayout*>(g.selection)}) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            // A row's own signal may be running: delete later.
            if (QWidget* w = item->widget()) {
                // Deletion waits for the event loop, so the old row is hidden now, or it would
                // show among the new ones until then.
                w->hide();
                w->deleteLater();
            }
            // Taking an item out of a layout hands it to the caller. Deleting it does not delete
            // its widget, which is dealt with above.
            delete item;
        }
    }
    // Read afresh, so a row's number is its index in GraphSignals at this moment.
    const QList<LegendRow> rows = GraphLegendRows(graph);
    for (int i = 0; i < rows.size(); ++i) {
        const int side = std::max(1, fontMetrics().height() - 1);
        auto* button = new QToolButton(g.contents);
        button->setIcon(ColorSwatch(this, rows[i].color));
        button->setIconSize(QSize(side, side));
        button->setContentsMargins(0, 0, 0, 0);
        button->setFixedSize(side, side);
        button->setLayoutDirection(Qt::RightToLeft);
        button->setFocusPolicy(Qt::NoFocus);
        // The click handler reads this number back to find the curve, since all buttons share one
        // slot.
        button->setProperty("legendRow", i);
        connect(button, &QToolButton::clicked, this, &CTimelineWindow::OnLegendColorButtonClicked);
        g.names->addWidget(button, i, 0);
        auto* label = new QLabel(rows[i].label, g.contents);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g.names->addWidget(label, i, 1);
        auto* box = new QCheckBox(g.contents);
        // Checked before the signal is connected, so building the rows does not write back to the
        // curves or repaint the pane.
        box->setChecked(rows[i].shown);
        box->setFocusPolicy(Qt::NoFocus);
        box->setProperty("legendRow", i);
        connect(box, &QCheckBox::toggled, this, &CTimelineWindow::OnLegendSelectionChanged);
        g.selection->addWidget(box);
    }
    // LegendRowAtPos divides the height of the names by this count, so it must match the rows just
    // added.
    g.rows = int(rows.size());
    g.shown = rows;
    // Layouts remember their size hints. These are dropped first, then the contents are fitted and
    // after them the legend around them; in the other order the legend would take the old size.
    g.names->invalidate();
    g.selection->invalidate();
    g.contents->adjustSize();
    g.widget->adjustSize();
}

namespace {
// Which legend a row widget belongs to: 0 data, 1 power, -1 none.
template <typename T>
int GraphOfLegendWidget(const QWidget* w, const T& legends) {
    // Row widgets are children of their legend's contents, so the graph follows from the parent
    // and need not be stored on each widget. A legend not yet created is passed over.
    for (int i = 0; i < 2; ++i)
        if (legends[i].contents && legends[i].contents->isAncestorOf(w)) return i;
    return -1;
}
}  // namespace

void CTimelineWindow::OnLegendColorButtonClicked() {
    auto* button = qobject_cast<QToolButton*>(sender());
    const int graph = button ? GraphOfLegendWidget(button, graphLegends) : -1;
    const int row = button ? button->property("legendRow").toInt() : -1;
    // The number comes from when the row was built. The check against the current count keeps a
    // button that outlived its curve from writing past the end.
    if (graph < 0 || row < 0 || row >= GraphSignalCount[graph]) return;
    // The rows give the colour as seen, with the default filled in, so the choice starts from it
    // and not from transparent.
    const QList<LegendRow> rows = GraphLegendRows(graph);
    const QColor chosen = AskColor(this, rows[row].color);
    // Cancelled: the curve keeps its colour, and one without its own keeps the default.
    if (!chosen.isValid()) return;
    // Renewing the icon is enough here; a rebuild would discard the very button whose click is
    // being handled.
    button->setIcon(ColorSwatch(this, chosen));
    GraphSignals[graph][row].Color = chosen;
    if (row < graphLegends[graph].shown.size()) graphLegends[graph].shown[row].color = chosen;
    (graph == 0 ? dataPainter : powerPainter)->update();
}

// Carries a check box's state to its curve, for clicks by the user and also for Show Only, Show
// All and Hide All, which merely set the boxes.
void CTimelineWindow::OnLegendSelectionChanged() {
    auto* box = qobject_cast<QCheckBox*>(sender());
    const int graph = box ? GraphOfLegendWidget(box, graphLegends) : -1;
    const int row = box ? box->property("legendRow").toInt() : -1;
    // Same test as for the colour buttons: a box that no longer stands for a curve is ignored.
    if (graph < 0 || row < 0 || row >= GraphSignalCount[graph]) return;
    GraphSignals[graph][row].Visible = box->isChecked();
    // Keeps the legend's own copy of the rows in step with the curve.
    if (row < graphLegends[graph].shown.size()) graphLegends[graph].shown[row].shown = box->isChecked();
    (graph == 0 ? dataPainter : powerPainter)->update();
}

int CTimelineWindow::LegendRowAtPos(int graph, const QPoint& globalPos, bool forMenu) const {
    const GraphLegend& g = graphLegends[graph];
    const QRect names = g.names->geometry();
    // The names' geometry is in the contents' coordinates, so the point is brought there as well.
    // Only the height counts: a point to the right of a name, on the check box, belongs to that
    // row too.
    const int y = g.contents->mapFromGlobal(globalPos).y();
    // The layout's top already includes the margin above it, so the spacing passed is 0. Without
    // forMenu the result can lie outside the rows and has to be tested by the caller.
    return forMenu ? LegendMenuRowAt(y, names.top(), 0, g.rows, names.height())
                   : LegendRowAt(y, names.top(), 0, g.rows, names.height());
}

void CTimelineWindow::OnLegendMenuActionTriggered(TimelineMenuTarget legend, QAction* action) {
    const int graph = legend == TimelineMenuTarget::DataLegend ? 0 : legend == TimelineMenuTarget::PowerLegend ? 1 : -1;
    // Actions from any other menu are not legend commands and end here.
    if (graph < 0) return;
    GraphLegend& g = graphLegends[graph];
    // The row comes from where the menu was opened, as the mouse has moved on to the entry by now.
    const int row = LegendRowAtPos(graph, contextMenuPos, false);
    const bool onRow = row >= 0 && row < g.rows;
    const QString name = action->objectName();
    QList<bool> shown;
    // BuildGraphLegend puts nothing but check boxes into this layout, which is what makes the cast
    // below valid. Another kind of widget there would break it.
    for (int i = 0; i < g.selection->count(); ++i)
        shown << static_cast<QCheckBox*>(g.selection->itemAt(i)->widget())->isChecked();
    auto apply = [&](LegendCommand command) {
        // The check boxes' toggled signals carry the states to the curves.
        const QList<bool> next = ApplyLegendCommand(command, shown, row);
        // A check box signals real changes alone, so rows that already have the wanted state cause
        // no work.
        for (int i = 0; i < next.size(); ++i) static_cast<QCheckBox*>(g.selection->itemAt(i)->widget())->setChecked(next[i]);
    };
    if (name == QLatin1String("actionGraphWindowShowGraph")) {
        apply(LegendCommand::ShowOnly);
    } else if (name == QLatin1String("actionGraphWindowShowAll")) {
        apply(LegendCommand::ShowAll);
    } else if (name == QLatin1String("actionGraphWindowHideAll")) {
        apply(LegendCommand::HideAll);
    } else if (name == QLatin1String("actionGraphWindowSetColor")) {
        // Clicks the row's own button, so the menu takes the same path as the mouse: choice, icon,
        // curve and repaint.
        if (onRow)
            if (auto* button = qobject_cast<QToolButton*>(g.names->itemAtPosition(row, 0)->widget())) button->click();
    } else if (name == QLatin1String("actionGraphWindowResetColors")) {
        (graph == 0 ? dataPainter : powerPainter)->ResetColors();
        // The buttons still show the old colours; the rebuild fetches the ones now in force.
        BuildGraphLegend(graph);
    } else if (graph == 0 && qobject_cast<QMenu*>(action->parent()) && onRow) {
        // The scale entries have no object name. They are recognised by their parent, the submenu,
        // and carry their factor as data. Scales apply to data curves, hence the test for graph 0.
        GraphSignals[0][row].Scale = action->data().toDouble();
        dataPainter->update();
        // The label contains the scale, so "Speed" has to become "Speed * 10".
        BuildGraphLegend(0);
    }
}

void CTimelineWindow::OnLegendShortcut() {
    QAction* showAll = findChild<QAction*>(QStringLiteral("actionGraphWindowShowAll"));
    for (int graph = 0; graph < 2; ++graph) {
        QWidget* painter = graph == 0 ? static_cast<QWidget*>(dataPainter) : powerPainter;
        QWidget* focus = QApplication::focusWidget();
        // The focus may be on the pane itself or on something inside it, such as its legend. With
        // the focus elsewhere in the window, neither pane matches and nothing happens.
        if (focus && (focus == painter || painter->isAncestorOf(focus)))
            OnLegendMenuActionTriggered(graph == 0 ? TimelineMenuTarget::DataLegend : TimelineMenuTarget::PowerLegend,
                                        showAll);
    }
}

void CTimelineWindow::AddLegendMenuEntries(CPopupMenu* menu, TimelineMenuTarget legend, const QPoint& globalPos) {
    const int graph = legend == TimelineMenuTarget::DataLegend ? 0 : 1;
    // The command handler finds its row again from contextMenuPos, so that must be the same point
    // as globalPos, or a command would act on another curve than the one named in the menu.
    const int row = LegendRowAtPos(graph, globalPos, true);
    const QString curve = row >= 0 && row < GraphSignalCount[graph] ? GraphSignals[graph][row].Name : QString();
    QAction* showGraph = findChild<QAction*>(QStringLiteral("actionGraphWindowShowGraph"));
    // One action serves both legends, so its text is set each time a menu is built. Away from the
    // rows the name is empty and the plain "Show Only" results. The action must exist by then:
    // CreateLegendActions comes first.
    showGraph->setText(LegendShowOnlyText(curve));
    for (const TimelineMenuEntry& e : LegendMenuEntries(legend, row)) {
        if (e.kind == TimelineMenuEntry::Separator) {
            GuiUtil::AddSeparator(menu, QString());
        } else if (e.kind == TimelineMenuEntry::Submenu) {
            // Owned by the menu and deleted with it, together with the entries and the connection
            // below.
            auto* scales = new QMenu(LegendSetScaleText(curve), menu);
            // A scale of 10 marks entry 10, "x 10". A scale that is not in the table gives -1, and
            // no entry is marked.
            const int checked = CheckedLegendScale(row >= 0 ? GraphSignals[0][row].Scale : 1.0);
            const QList<LegendScale>& table = DataLegendScales();
            for (int i = 0; i < table.size(); ++i) {
                QAction* a = scales->addAction(table[i].text);
                a->setCheckable(true);
                a->setChecked(i == checked);
                a->setData(table[i].factor);
            }
            // These entries are not connected one by one as the named actions are; the submenu
            // reports whichever was chosen, and the handler reads its factor.
            connect(scales, &QMenu::triggered, this,
                    [this](QAction* a) { OnLegendMenuActionTriggered(TimelineMenuTarget::DataLegend, a); });
            menu->addMenu(scales);
        } else if (QAction* a = findChild<QAction*>(e.name)) {
            menu->addAction(a);
        }
    }
}

void CTimelineWindow::UpdateAveragePowerLabel() {
    const int ms = AvgFilterTimeMs(comboAvgFilterTime->currentIndex());
    // Acts on the change between off and on, so the legend is not resized at every update. Asking
    // relative to the window keeps the answer right while the window itself is hidden.
    if ((ms > 0) != labelAveragePowerValue->isVisibleTo(this)) {
        labelAveragePower->setVisible(ms > 0);
        labelAveragePowerValue->setVisible(ms > 0);
        // Contents first, then the legend around them, as in BuildGraphLegend.
        graphLegends[1].contents->adjustSize();
        graphLegends[1].widget->adjustSize();
    }
    if (ms <= 0) return;
    const CDevice* device = CDevice::Instance();
    // Without a device, or with one not connected, the target does not count as halted.
    const bool halted = device && device->connected && device->halted;
    const QPoint mouse = powerPainter->mapFromGlobal(QCursor::pos());
    // The mouse line counts only with the mouse over the visible plot; anywhere else the average
    // ends at the last data.
    const bool mouseInPane = powerPainter->isVisible() && powerPainter->GetPlotRect().contains(mouse);
    const AveragePowerLine line = AveragePowerLabel(ms, AveragePowerTime(PowerViewport, halted, mouseInPane));
    labelAveragePower->setText(line.caption);
    // An empty value leaves the last number standing instead of blanking the label.
    if (!line.value.isEmpty()) labelAveragePowerValue->setText(line.value);
}
