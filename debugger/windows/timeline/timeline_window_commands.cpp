// The timeline window's menus and commands: the actions the panes share, the
// dispatch of a menu command to the legend under the menu position or to the
// focused pane, the context menus built from the entry lists of
// timeline_menus.h, the zoom buttons, time references and go to time.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

#include "action_ids.h"
#include "action_invocation.h"
#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "floating_panel.h"
#include "graph_painter.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "long_range_scroll_bar.h"
#include "plot_input_handler.h"
#include "plot_viewport.h"
#include "popup_menu.h"
#include "power_sample_store.h"
#include "power_sampling_window.h"
#include "sysvar.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "trace_analysis.h"
#include "sarray.h"

namespace {
// Id of the system variable behind the data sampling combo box; OnComboBoxSamplingFreqIdxChanged
// picks between this id and the next by the box that sent the signal.
constexpr int kTimelineCommandsVarHssSpeed = 14;
constexpr int kTimelineCommandsVarPowerSamplingSpeed = 15;

// Default implementation behind AskGoToTime. It returns the raw text of the dialog; turning it
// into a time is left to ParseTimelineGoToTime in OnMenuActionTriggered.
QString AskGoToTimeByDialog(QWidget* parent) {
    CInputDialog dialog(parent);
    dialog.SetLabelText(QStringLiteral("Go To Time"));
    dialog.SetGroupBoxTitle(QStringLiteral("Time:"));
    dialog.SetHintText(QStringLiteral("e.g:    100s,      200.5ms,     105us,..."));
    // The icon is borrowed from the parent's action, looked up by name, so a parent without such
    // an action gets a dialog without that icon.
    if (QAction* a = parent->findChild<QAction*>(QStringLiteral("actionGraphWindowGoToTime")))
        dialog.setWindowIcon(a->icon());
    return dialog.GetTextValue();
}

// Sets a preference or system variable the way a user's edit does: through
// its command, with the value's option name.
void SetThroughCommand(int actionId, int varId, qint64 value, const QVariantList& flags) {
    // An id without an entry ends the call here with no command run.
    SYSVAR_ENTRY* e = SYSVAR_GetById(varId);
    if (!e) return;
    const QString name = QString::fromLatin1(e->Name);
    QString text;
    // Each option text is parsed back and compared with the number, so the command receives the
    // name a user would pick. If several options parse to the same value, the last one wins.
    for (const QString& option : SYSVAR_GetOptions(e))
        if (!option.isEmpty() && qint64(SYSVAR_ParseValueText(e, option, nullptr)) == value) text = option;
    // A value that matches no named option goes out in decimal, so 250 becomes "250".
    if (text.isEmpty()) text = QString::number(value);
    QVariantList args{name, text};
    // The flags follow name and text as separate arguments; their number and meaning belong to the
    // command, which is why each caller passes its own list.
    args << flags;
    RunActionEx(actionId, args);
}
}  // namespace

// A replaceable function pointer: OnMenuActionTriggered calls through it, so assigning another
// function supplies the text without opening the dialog.
QString (*CTimelineWindow::AskGoToTime)(QWidget* parent) = AskGoToTimeByDialog;

// Searches direct children alone, so an action of the same name deeper in the widget tree is not
// picked up. An action must therefore have the window itself as parent to be found; otherwise the
// result is null.
QAction* CTimelineWindow::Action(const QString& name) const { return findChild<QAction*>(name, Qt::FindDirectChildrenOnly); }

// Builds the actions of the table, then connects a longer list of names to OnMenuActionTriggered.
// That list also names actions the table does not create, such as Fit Width and Go To Time; they
// must already be direct children of the window, because a missing name is skipped silently. Qt
// runs slots in the order of connection, so handlers that depend on the window's reaction must be
// connected after this call.
void CTimelineWindow::CreateMenuActions() {
    // One action per row. The object name is the key by which Action() finds it and
    // OnMenuActionTriggered dispatches it, so a renamed row must be renamed there too.
    struct Row {
        const char* name;
        const char* text;
        const char* tip;
        const char* shortcut;
        bool checkable, checked;
    };
    static const Row kRows[] = {
        {"actionGraphWindowUniformSampleSpacing", "&Uniform Sample Spacing", "", "", true, false},
        {"actionGraphWindowOpenSamplingWin", "Open Sampling &Window", "Open Sampling Window", "", false, false},
        {"actionGraphWindowFitHeight", "Fit &Height", "Fit Height", "Ctrl+E", false, false},
        {"actionGraphWindowShowToolbar", "&Toolbar", "Toggle Toolbar", "", true, true},
        {"actionGraphWindowAutoFitHeight", "&Auto Fit Height", "Auto Fit Height", "Ctrl+A", true, true},
        {"actionGraphWindowToggleTimeRef", "Toggle &Reference", "Toggle Reference", "R", false, false},
        {"actionGraphWindowDrawPoints", "Draw Poi&nts", "Draw Points", "", true, false},
        {"actionGraphWindowShowNamesAtCursor", "Show Names at Cursor", "Show Names at Cursor", "", true, false},
        {"actionGraphWindowClearTimeRefs", "Clear &All References", "Clear all Time References", "", false, false},
        {"actionGraphWindowGotoTimeRef", "&Go To Reference", "Go To Time Reference", "", false, false},
        {"actionGraphWindowAutoScroll", "&Auto Scroll", "Auto scroll while program is running", "", true, false},
        {"actionGraphWindowShowData", "&Data", "Show Data Pane", "", true, true},
        {"actionGraphWindowShowPower", "&Power", "Show Power Pane", "", true, true},
        {"actionGraphWindowShowCode", "C&ode", "ShowCode Pane", "", true, true},
    };
    for (const Row& r : kRows) {
        auto* a = new QAction(QString::fromLatin1(r.text), this);
        a->setObjectName(QLatin1String(r.name));
        a->setToolTip(QString::fromLatin1(r.tip));
        a->setStatusTip(QString::fromLatin1(r.tip));
        // An empty string in the table means no shortcut; the test looks at its first character.
        if (*r.shortcut) a->setShortcut(QKeySequence(QLatin1String(r.shortcut)));
        a->setCheckable(r.checkable);
        a->setChecked(r.checked);
        // Keys act inside the timeline only (see makeAction in timeline_window.cpp).
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Being a child is not enough for a shortcut: Qt activates it through the widgets the
        // action was added to.
        addAction(a);
    }
    // The window's reaction runs before the handlers': it prepares the selection
    // of Fit Width and the time of Go To Time that they then use.
    for (const char* name : {"actionGraphWindowAutoFitHeight", "actionGraphWindowDrawPoints",
                             "actionGraphWindowShowNamesAtCursor", "actionGraphWindowFitHeight",
                             "actionGraphWindowFitWidth", "actionGraphWindowGoToCursor", "actionGraphWindowGoToTime",
                             "actionGraphWindowOpenSamplingWin", "actionGraphWindowSetOffsetToCode",
                             "actionGraphWindowSetYAxisRange", "actionGraphWindowShowToolbar",
                             "actionGraphWindowAutoScroll", "actionGraphWindowToggleTimeRef",
                             "actionGraphWindowClearTimeRefs", "actionGraphWindowGotoTimeRef",
                             "actionGraphWindowShowData", "actionGraphWindowShowPower", "actionGraphWindowShowCode",
                             "actionGraphWindowUniformSampleSpacing"})
        if (QAction* a = Action(QLatin1String(name)))
            connect(a, &QAction::triggered, this, &CTimelineWindow::OnMenuActionTriggered);
}

// Collects where the position lies and which painter has the focus, and leaves the ranking of
// these facts to ChooseTimelineMenu. It runs once when a menu is built and again when an action
// fires, so both must see the same position to reach the same legend.
TimelineMenuTarget CTimelineWindow::CurrentMenuTarget(const QPoint& globalPos) const {
    TimelineMenuContext c;
    auto hit = [&](const QWidget* legend) {
        // The position is mapped into the legend's own coordinates, where rect() starts at (0, 0),
        // so the test holds wherever the legend stands. A missing or invisible legend counts as
        // not hit.
        return legend && legend->isVisible() && legend->rect().contains(legend->mapFromGlobal(globalPos));
    };
    c.dataLegendHit = hit(Legend(TimelineMenuTarget::DataLegend));
    c.powerLegendHit = hit(Legend(TimelineMenuTarget::PowerLegend));
    c.dataFocus = dataPainter->hasFocus();
    c.powerFocus = powerPainter->hasFocus();
    c.codeFocus = codePainter->hasFocus();
    return ChooseTimelineMenu(c);
}

// Handles the actions that concern the whole window and passes the rest to the pane or legend. It
// identifies the action through sender(), so it works as a slot of an action's signal and not as a
// plain call.
void CTimelineWindow::OnMenuActionTriggered() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    const QString name = action->objectName();
    if (name == QLatin1String("actionGraphWindowShowToolbar")) {
        // Qt flips a checkable action before it emits triggered, so isChecked() is already the new
        // state here.
        toolFrame->setVisible(action->isChecked());
    } else if (name == QLatin1String("actionGraphWindowAutoScroll")) {
        // The preference holds this state, not the action; UpdateMenuActionStates reads it back
        // when the next menu is built.
        SetThroughCommand(ID_EDIT_PREFERENCE, PREF_TIMELINE_AUTO_SCROLL, action->isChecked() ? 1 : 0, {1, 1});
    } else if (name == QLatin1String("actionGraphWindowShowData")) {
        // The button owns the pane's visibility state. UpdateMenuActionStates copied it to the
        // action when the menu was built, so one toggle brings the button to the state the action
        // has just taken.
        buttonShowData->toggle();
    } else if (name == QLatin1String("actionGraphWindowShowPower")) {
        buttonShowPower->toggle();
    } else if (name == QLatin1String("actionGraphWindowShowCode")) {
        buttonShowCode->toggle();
    } else if (name == QLatin1String("actionGraphWindowToggleTimeRef")) {
        const PlotViewport& lead = LeadViewport();
        // The second argument is five times the pixel width, truncated, with a width of 0 counted
        // as 1. A width of 200 gives 1000, 0.3 gives 1 and 0 gives 5.
        TRC_ToggleTimeRef(lead.CursorTime, int64_t(std::trunc(5 * (lead.PixelWidth == 0 ? 1 : lead.PixelWidth))));
        emit TimeReferencesChanged();
        Repaint();
    } else if (name == QLatin1String("actionGraphWindowClearTimeRefs")) {
        TRC_ClearTimeRefs();
        emit TimeReferencesChanged();
        Repaint();
    } else if (name == QLatin1String("actionGraphWindowGotoTimeRef")) {
        int64_t t = 0;
        // Looks backwards from the time under the mouse in the code pane; with no reference at or
        // before it, the view stays where it is.
        if (!TRC_TimeRefAtOrBefore(CodeViewport.MouseTime, &t)) return;
        scrollBarX->SetValue(CentredScrollPosition(t, CodeViewport.ViewportWidth, DataViewport.ScrollAreaLeft,
                                                   DataViewport.ScrollUnitsPerTime));
    } else if (name == QLatin1String("actionGraphWindowSetOffsetToCode")) {
        if (dataPainter->hasFocus())
            labelSetOffset->setText(QStringLiteral(
                "Set data to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
        else if (powerPainter->hasFocus())
            labelSetOffset->setText(QStringLiteral(
                "Set power to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
        labelSetOffset->show();
    } else if (name == QLatin1String("actionGraphWindowGoToTime")) {
        const std::optional<int64_t> ps = ParseTimelineGoToTime(AskGoToTime(this));
        // Text that does not parse stores an invalid QVariant. This also clears the time of an
        // earlier use, so a handler that runs later cannot mistake the old value for a new one.
        action->setData(ps ? QVariant(qint64(*ps)) : QVariant());
    } else {
        // The target is worked out again from the position BuildContextMenu stored, which sends
        // the action to the legend the menu was opened on even though the mouse has moved to the
        // entry since.
        OnPaneMenuActionTriggered(CurrentMenuTarget(contextMenuPos), action);
    }
}

// Applies an action to one pane. The switch sets viewport and controls together, so below it both
// pointers are valid; a legend target is forwarded and any other target is ignored.
void CTimelineWindow::OnPaneMenuActionTriggered(TimelineMenuTarget pane, QAction* action) {
    PlotViewport* viewport = nullptr;
    PlotControls* controls = nullptr;
    switch (pane) {
    case TimelineMenuTarget::DataPane: viewport = &DataViewport; controls = &DataControls; break;
    case TimelineMenuTarget::PowerPane: viewport = &PowerViewport; controls = &PowerControls; break;
    case TimelineMenuTarget::CodePane: viewport = &CodeViewport; controls = &CodeControls; break;
    case TimelineMenuTarget::DataLegend:
    case TimelineMenuTarget::PowerLegend: OnLegendMenuActionTriggered(pane, action); return;
    default: return;
    }
    const QString name = action->objectName();
    if (name == QLatin1String("actionGraphWindowShowLegend")) {
        Legend(pane)->setVisible(action->isChecked());
    } else if (name == QLatin1String("actionGraphWindowFitWidth")) {
        // With no selection, fit the whole data range of the pane in all three.
        if (viewport->SelectionWidth == 0) {
            // With DataLeft 0, PaneStartOffset 50 and DataRight 1000 the selection starts at 50
            // and is 950 wide. This step just prepares the selection; the view is not changed
            // here.
            const int64_t left = viewport->DataLeft + viewport->PaneStartOffset;
            const int64_t width = viewport->DataRight - left;
            for (PlotViewport* v : {&CodeViewport, &PowerViewport, &DataViewport}) {
                v->SelectionLeft = left;
                v->SelectionWidth = width;
            }
        }
    } else if (name == QLatin1String("actionGraphWindowFitHeight")) {
        // The work is done by the pane's own action, which may be null for a pane that has none.
        if (controls->actionFitHeight) controls->actionFitHeight->trigger();
    } else if (name == QLatin1String("actionGraphWindowAutoFitHeight")) {
        // Triggering toggles the pane's own action back into this one's state.
        if (controls->actionAutoFitHeight) {
            // If the menu entry is now checked, the pane's action is first set unchecked and
            // trigger() then flips it to checked. Setting the state directly would not emit
            // triggered, so slots connected to that signal would not run.
            controls->actionAutoFitHeight->setChecked(!action->isChecked());
            controls->actionAutoFitHeight->trigger();
        }
    } else if (name == QLatin1String("actionGraphWindowOpenSamplingWin")) {
        // The window is opened by its name. The two sampling windows supply theirs, and the code
        // pane, the one target left, uses the trace window's fixed name.
        const QString window = pane == TimelineMenuTarget::DataPane    ? CDataSamplingWindow::Instance()->GetName()
                               : pane == TimelineMenuTarget::PowerPane ? CPowerSamplingWindow::Instance()->GetName()
                                                                       : QStringLiteral("Instruction Trace");
        RunAction(ID_WINDOW_SHOW, window);
    } else if (name == QLatin1String("actionGraphWindowDrawPoints") && pane != TimelineMenuTarget::CodePane) {
        if (controls->checkBoxDrawPoints) controls->checkBoxDrawPoints->setChecked(action->isChecked());
    } else if (name == QLatin1String("actionGraphWindowShowNamesAtCursor") && pane == TimelineMenuTarget::DataPane) {
        checkShowNamesAtCursor->setChecked(action->isChecked());
    } else if (name == QLatin1String("actionGraphWindowUniformSampleSpacing") && pane != TimelineMenuTarget::CodePane) {
        if (pane == TimelineMenuTarget::DataPane) {
            // The flag is set before any repaint, so that whatever draws next already sees the new
            // spacing. The pane's sampling window is repainted first, then the panes are aligned
            // and drawn.
            DataUniformSpacing = action->isChecked();
            CDataSamplingWindow::Instance()->Repaint();
        } else {
            PowerUniformSpacing = action->isChecked();
            CPowerSamplingWindow::Instance()->Repaint();
        }
        // Alignment comes before the repaint because the panes are drawn from the viewports it
        // adjusts.
        AlignPanes();
        Repaint();
    }
}

// In continuous mode the slider sets the scale and a step down zooms in; otherwise the combo box
// moves to the index TimelineZoomInIndex returns. Changing the widgets rather than the viewports
// lets their own connections apply the scale.
void CTimelineWindow::OnButtonZoomInClicked() {
    if (comboTimeScale->currentText().contains(QLatin1String("Continuous")))
        sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else
        comboTimeScale->setCurrentIndex(TimelineZoomInIndex(comboTimeScale->currentIndex()));
}

// Mirror of zooming in: the slider steps up. The number of entries is passed along because the
// next index must stay inside the list.
void CTimelineWindow::OnButtonZoomOutClicked() {
    if (comboTimeScale->currentText().contains(QLatin1String("Continuous")))
        sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else
        comboTimeScale->setCurrentIndex(TimelineZoomOutIndex(comboTimeScale->currentIndex(), comboTimeScale->count()));
}

// Serves both sampling combo boxes and tells them apart by sender.
void CTimelineWindow::OnComboBoxSamplingFreqIdxChanged() {
    auto* box = qobject_cast<QComboBox*>(sender());
    const int varId = box == comboDataSamplingFreq ? kTimelineCommandsVarHssSpeed : box == comboPowerSamplingFreq ? kTimelineCommandsVarPowerSamplingSpeed : -1;
    SYSVAR_ENTRY* e = varId < 0 ? nullptr : SYSVAR_GetById(varId);
    // e is tested first: it is null unless the sender matched one of the two boxes, so box is not
    // dereferenced for another sender. A negative index means that no entry is chosen, as in a
    // cleared box.
    if (!e || box->currentIndex() < 0) return;
    bool ok = false;
    const qint64 value = qint64(SYSVAR_ParseValueText(e, box->currentText(), &ok));
    if (!ok) return;
    // A choice equal to the current value runs no command. When the box is merely set to follow
    // the variable, the resulting signal therefore ends here instead of setting the variable
    // again.
    if (value != qint64(SYSVAR_GetValueU64(varId))) SetThroughCommand(ID_EDIT_SYS_VAR, varId, value, {1});
}

// Qt emits actionTriggered after moving the slider position but before value() changes. The old
// value is thus still available to compute from, and setSliderPosition replaces the move Qt had
// planned. Without a result from InvertedScrollPosition, Qt's own move stands.
void CTimelineWindow::OnVerticalScrollBarActionTriggered(int action) {
    auto* bar = qobject_cast<QScrollBar*>(sender());
    if (!bar) return;
    if (const std::optional<int> p = InvertedScrollPosition(action, bar->value(), bar->singleStep(), bar->pageStep(),
                                                            bar->minimum(), bar->maximum()))
        bar->setSliderPosition(*p);
}

// The index itself is the mode, so the order of the entries in the box must match the values of
// TimeStampMode.
void CTimelineWindow::OnComboBoxTimeStampsIdxChanged() { CodeViewport.TimeStampMode = comboTimeStamps->currentIndex(); }

// Presents a combo box as a submenu, with the entry of the current index checked. The texts are
// copied when the menu is built, so a later change to the box does not reach it. Entry positions
// must equal box indices, so nothing else, not even a separator, may be added to this menu.
QMenu* CTimelineWindow::ComboBoxMenu(QWidget* parent, const QString& comboName, const QString& title) {
    auto* box = findChild<QComboBox*>(comboName);
    if (!box) return nullptr;
    auto* menu = new QMenu(title, parent);
    for (int i = 0; i < box->count(); ++i) {
        QAction* a = menu->addAction(box->itemText(i));
        a->setCheckable(true);
        a->setChecked(i == box->currentIndex());
    }
    // The chosen entry's index becomes the combo box's; its own connections do the rest.
    connect(menu, &QMenu::triggered, this, [box, menu](QAction* a) { box->setCurrentIndex(int(menu->actions().indexOf(a))); });
    return menu;
}

// The panes share one set of actions, so texts and check marks must be refreshed for the pane
// whose menu is about to open. setChecked emits toggled but not triggered, so
// OnMenuActionTriggered does not run. The results of Action() are used unchecked: the actions
// named here must exist before the first menu is built.
void CTimelineWindow::UpdateMenuActionStates(TimelineMenuTarget pane) {
    const bool code = pane == TimelineMenuTarget::CodePane, data = pane == TimelineMenuTarget::DataPane;
    // A target that is neither code nor data reads the power viewport.
    const PlotViewport& v = code ? CodeViewport : data ? DataViewport : PowerViewport;
    Action(QStringLiteral("actionGraphWindowDrawPoints"))->setChecked(v.DrawPoints != 0);
    Action(QStringLiteral("actionGraphWindowShowNamesAtCursor"))->setChecked(dataPainter->ShowNamesAtCursor);
    // Auto fit is the absence of a manual scale, so the check mark is the inverse of ManualYScale.
    Action(QStringLiteral("actionGraphWindowAutoFitHeight"))->setChecked(v.ManualYScale == 0);
    Action(QStringLiteral("actionGraphWindowUniformSampleSpacing"))->setChecked(data ? DataUniformSpacing : PowerUniformSpacing);
    // isVisibleTo reports whether the toolbar would show along with the window, so the mark is
    // right even while the window itself is hidden.
    Action(QStringLiteral("actionGraphWindowShowToolbar"))->setChecked(toolFrame->isVisibleTo(this));
    // isHidden concerns the legend's own setting, not that of its parents. A pane without a legend
    // leaves the action as it was.
    if (CDockableWidget* legend = Legend(pane)) Action(QStringLiteral("actionGraphWindowShowLegend"))->setChecked(!legend->isHidden());
    SYSVAR_ENTRY* autoScroll = SYSVAR_GetById(PREF_TIMELINE_AUTO_SCROLL);
    // Without an entry for the preference the action is shown unchecked.
    Action(QStringLiteral("actionGraphWindowAutoScroll"))->setChecked(autoScroll && SYSVAR_GetValueU64(PREF_TIMELINE_AUTO_SCROLL) != 0);
    Action(QStringLiteral("actionGraphWindowShowData"))->setChecked(buttonShowData->isChecked());
    Action(QStringLiteral("actionGraphWindowShowPower"))->setChecked(buttonShowPower->isChecked());
    Action(QStringLiteral("actionGraphWindowShowCode"))->setChecked(buttonShowCode->isChecked());
    QAction* open = Action(QStringLiteral("actionGraphWindowOpenSamplingWin"));
    const QString tip = code ? QStringLiteral("Open Instruction Trace Window") : QStringLiteral("Open Sampling Window");
    // The same action opens a different window for the code pane, so its text and both tips are
    // rewritten each time, also back to the sampling wording.
    open->setText(code ? QStringLiteral("Open Instruction Trace &Window") : QStringLiteral("Open Sampling &Window"));
    open->setToolTip(tip);
    open->setStatusTip(tip);
    // With no references there is nothing to clear or go to, so both entries vanish from the menu.
    const bool refs = TRC_GetTimeRefCount() > 0;
    Action(QStringLiteral("actionGraphWindowClearTimeRefs"))->setVisible(refs);
    Action(QStringLiteral("actionGraphWindowGotoTimeRef"))->setVisible(refs);
}

// Returns a new menu that the caller must delete, or null if the target has no entries. Deleting
// it destroys the submenus, which are its children, but leaves the shared actions, which belong to
// the window.
CPopupMenu* CTimelineWindow::BuildContextMenu(const QPoint& globalPos) {
    // Stored before anything else because OnMenuActionTriggered uses it to find the target again
    // once an entry is chosen.
    contextMenuPos = globalPos;
    const TimelineMenuTarget target = CurrentMenuTarget(globalPos);
    if (target == TimelineMenuTarget::DataLegend || target == TimelineMenuTarget::PowerLegend) {
        auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
        // Legend menus are filled elsewhere and return early, without the entry lists and the
        // state refresh used for the panes.
        AddLegendMenuEntries(menu, target, globalPos);
        return menu;
    }
    const QList<TimelineMenuEntry> entries = TimelinePaneMenuEntries(target);
    if (entries.isEmpty()) return nullptr;
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    for (const TimelineMenuEntry& e : entries) {
        switch (e.kind) {
        case TimelineMenuEntry::Separator: GuiUtil::AddSeparator(menu, QString()); break;
        case TimelineMenuEntry::AppAction:
            // An id without an action adds nothing; submenus and named actions that cannot be
            // found are likewise left out, so the menu still opens with the rest.
            if (QAction* a = GetAction(e.appActionId)) menu->addAction(a);
            break;
        case TimelineMenuEntry::Submenu:
            if (QMenu* sub = ComboBoxMenu(menu, e.name, e.title)) menu->addMenu(sub);
            break;
        case TimelineMenuEntry::Action:
            if (QAction* a = Action(e.name)) menu->addAction(a);
            break;
        }
    }
    UpdateMenuActionStates(target);
    return menu;
}

// The target is chosen by the mouse position, while the menu appears at the requested position,
// mapped from window coordinates.
void CTimelineWindow::OnContextMenuRequested(const QPoint& pos) {
    CPopupMenu* menu = BuildContextMenu(QCursor::pos());
    if (!menu) return;
    CPopupMenu::GetCheckboxIcon();
    CPopupMenu::Exec(menu, mapToGlobal(pos));
    // Exec has returned by now, so the menu can go; the actions it showed live on for the next
    // one.
    delete menu;
}
