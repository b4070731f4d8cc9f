/*
 * Builds and drives a window of three stacked panes, data, power and code, which share one tool
 * bar and one horizontal time scroll bar. The constructor creates the controls and panes, then
 * ties each pane's painter and input handler to the same viewport, and finally starts a 5 ms
 * timer. Each tick passes new samples to the curves and lets the trace analysis read on, then
 * moves the cursor and scrolls if something arrived. Device and program events mostly just record
 * state or set flags for the next tick. The viewports, controls and painter pointers are
 * file-level state, because the range functions get no window passed.
 */
#include "timeline_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QDropEvent>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "code_profile_model.h"
#include "context_switch_points.h"
#include "code_profile_window.h"
#include "core_regs.h"
#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "device.h"
#include "device_job.h"
#include "elf_program_tables.h"
#include "elfw_state.h"
#include "floating_panel.h"
#include "graph_painter.h"
#include "graph_signals.h"
#include "inst_trace_window.h"
#include "long_range_scroll_bar.h"
#include "number_format.h"
#include "pane_alignment.h"
#include "plot_input_handler.h"
#include "plot_viewport.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "power_sampling_window.h"
#include "program_image_lock.h"
#include "sample_sources.h"
#include "sample_table_widget.h"
#include "sarray.h"
#include "sysvar.h"
#include "text_util.h"
#include "timeline_input_handler.h"
#include "timeline_legends.h"
#include "timeline_painter.h"
#include "trace_analysis.h"
#include "trace_store.h"
#include "saturating_cast.h"

// When set, ClearData calls this to empty the trace instead of freeing the trace store itself.
void (*CTimelineWindow::ClearTraceHook)() = nullptr;
// The clock, in ms, behind the intervals of the periodic update and the time of the last step. It
// is a replaceable pointer, so a different clock can drive them.
qint64 (*CTimelineWindow::NowMs)() = [] { return QDateTime::currentMSecsSinceEpoch(); };
// When unset, Running() decides from the connected device.
bool (*CTimelineWindow::TargetRunning)() = nullptr;

// The panes' state lives as long as the program: the free range functions and
// the painters read it without a window pointer.
PlotViewport DataViewport, PowerViewport, CodeViewport;
// There is one set of controls per pane, although many of the pointers in them lead to the same
// shared widgets. WirePanes fills them.
PlotControls DataControls, PowerControls, CodeControls;

namespace {
// Set by Instance() and reset by the destructor, so Existing() yields null once the window is
// gone.
CTimelineWindow* g_timelineInstance = nullptr;
// The painter pointers are null until BuildPanes runs and again after the destructor. RangeOf
// checks them for that reason.
CGraphPainter* DataPainterPtr = nullptr;
CGraphPainter* PowerPainterPtr = nullptr;

constexpr int kTimelineVarCoreClock = 33;
constexpr int kTimelineVarHssSpeed = 14;
constexpr int kTimelineVarPowerSamplingSpeed = 15;
constexpr int kVarVectorTableAddr = 46;
constexpr int kVarVectorTableSize = 47;
// The values the clear event preference is compared with. PreferenceValue yields 0 for an absent
// variable, so a missing preference acts like kClearOnReset.
constexpr int kClearOnReset = 0;
constexpr int kClearOnResume = 1;
constexpr int kClearNever = 2;
// The intervals are compared with a strict greater-than: at exactly 20 ms since the last repaint
// nothing happens, and with the 5 ms timer the next tick at about 25 ms is the first to qualify.
constexpr qint64 kDataRepaintEveryMs = 20;
constexpr qint64 kPowerConsumeEveryMs = 10;
constexpr qint64 kPowerAvgLabelEveryMs = 200;
constexpr qint64 kTimelineStatusEveryMs = 200;
// Limits the work of one tick. A backlog of 25,000 power samples is handed over in three updates
// of 10,000, 10,000 and 5,000.
constexpr uint64_t kPowerSamplesPerUpdate = 10000;

// The status of a data or power pane is announced at most every 200 ms: after
// new samples or curves, or when another pane took the keyboard focus.
bool StatusDue(PaneStatus& s, qint64 now) {
    // The cast gives null while the focus is outside the plot panes, and s.focused then keeps the
    // last pane. Going to the tool bar and back to the same pane therefore announces nothing.
    const QObject* focus = qobject_cast<CPlotPainter*>(QApplication::focusWidget());
    if (focus && focus != s.focused) {
        s.focused = focus;
        s.pending = true;
    }
    // A request that comes too early stays pending, so the status is delayed and not lost.
    if (!s.pending || now - s.lastMs <= kTimelineStatusEveryMs) return false;
    s.lastMs = now;
    s.pending = false;
    return true;
}

// The hook takes precedence over the device. Without a hook, a missing or disconnected device
// counts as not running.
bool Running() {
    if (CTimelineWindow::TargetRunning) return CTimelineWindow::TargetRunning();
    CDevice* device = CDevice::Instance();
    return device && device->connected && !device->halted;
}

// Lines up the times of the data and power samples by the offsets of their viewports. The code
// pane contributes no offset.
PaneAlignment Align() {
    const int64_t offsets[2] = {DataViewport.TimeOffset, PowerViewport.TimeOffset};
    return AlignPaneTimes(offsets);
}

// Clamps the time range first and then measures the values within the clamped times, so the order
// matters. The code pane needs no painter pointer because its level span comes from a static
// function. A pane whose painter does not exist starts from the span (0, 0).
void RangeOf(int kind, int64_t* left, int64_t* right, double* minValue, double* maxValue, int64_t* paneStart) {
    ClampToAlignment(Align(), kind, left, right, paneStart);
    std::pair<double, double> span{0, 0};
    if (kind == PANE_DATA && DataPainterPtr) span = DataPainterPtr->GetValueRange(*left, *right);
    if (kind == PANE_POWER && PowerPainterPtr) span = PowerPainterPtr->GetValueRange(*left, *right);
    if (kind == PANE_CODE) span = CTimelinePainter::GetLevelSpan(*left, *right);
    *minValue = span.first;
    *maxValue = span.second;
    WidenValueRange(minValue, maxValue);
}

// The range callback carries no pane kind, so there is one function per pane that fixes it.
void GetDataPaneRange(int64_t* l, int64_t* r, double* lo, double* hi, int64_t* s) { RangeOf(PANE_DATA, l, r, lo, hi, s); }
void GetPowerPaneRange(int64_t* l, int64_t* r, double* lo, double* hi, int64_t* s) { RangeOf(PANE_POWER, l, r, lo, hi, s); }
void GetCodePaneRange(int64_t* l, int64_t* r, double* lo, double* hi, int64_t* s) { RangeOf(PANE_CODE, l, r, lo, hi, s); }

QList<int64_t> TraceTimeReferences() {
    QList<int64_t> out;
    for (int64_t i = 0; i < TRC_GetTimeRefCount(); ++i) out.append(TRC_GetTimeRef(i));
    return out;
}

// Yields 0 for an absent variable as well as for a stored 0. A caller that has to tell them apart
// checks SYSVAR_GetById first, as the marker label hook does.
int PreferenceValue(int id) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    return e ? int(SYSVAR_GetValueU64(id)) : 0;
}

// An absent variable leaves the box empty, and a current value that is not among the options
// leaves the first entry selected. Call this before connecting the box's slots, or filling it
// would look like a choice of the user.
void FillFromOptions(QComboBox* box, int id) {
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(id)) {
        for (const QString& option : SYSVAR_GetOptions(e))
            if (!option.isEmpty()) box->addItem(option);
        const int current = box->findText(SYSVAR_GetValueText(e), Qt::MatchExactly);
        if (current >= 0 && current != box->currentIndex()) box->setCurrentIndex(current);
    }
}

// The buttons start checked, so the first layout shows all three panes. Being checked before the
// slots are connected, they trigger nothing yet.
QToolButton* PaneButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(true);
    b->setChecked(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}
}  // namespace

// The parent matters for the first call alone. The pointer is set after the constructor returns,
// so code that runs inside the constructor must not call Instance(): it would start to build a
// second window.
CTimelineWindow* CTimelineWindow::Instance(QWidget* parent) {
    if (!g_timelineInstance) g_timelineInstance = new CTimelineWindow(parent);
    return g_timelineInstance;
}

// For callers that must not create the window; null while there is none.
CTimelineWindow* CTimelineWindow::Existing() { return g_timelineInstance; }

// Installs the static hooks through which painters and input handlers reach the trace, the
// preferences and the sample tables. It works before a window exists, since the hooks look up what
// they need at the time of the call.
void CTimelineWindow::RegisterPaneServices() {
    CPlotPainter::TimeReferences = TraceTimeReferences;
    CPlotInputHandler::CpuClock = [] { return double(TRC_GetCpuClock()); };
    CTimelinePainter::TargetRunning = Running;
    // The wheel and the marker labels follow their preferences as they are at the event.
    CPlotInputHandler::WheelMode = [] { return PreferenceValue(PREF_TIMELINE_WHEEL_MODE); };
    // An absent preference has to be told apart from a stored 0, which sets no label bit; absent
    // means all three bits.
    CPlotPainter::CursorLabelBits = [] {
        return SYSVAR_GetById(PREF_TIMELINE_CURSOR_LABELS) ? PreferenceValue(PREF_TIMELINE_CURSOR_LABELS) : 7;  // "All"
    };
    // Up and Down over a focused graph pane step the selected row of that pane's sample table.
    CPlotInputHandler::RowStep = [](const QString& painterName, int delta) {
        // The pane is recognised by the object name that BuildPanes gives its painter, so a rename
        // there has to be repeated here. Other painters find no table and the key does nothing.
        CTableWidget* table = nullptr;
        if (painterName == QLatin1String("graphPainterData")) table = CDataSamplingWindow::Instance()->SampleTable();
        if (painterName == QLatin1String("graphPainterPower")) table = CPowerSamplingWindow::Instance()->SampleTable();
        if (!table) return;
        // Scrolled to first: a row above the table's top would not take the selection.
        const int64_t row = table->GetSelectedRow() + delta;
        table->ScrollToRow(row);
        table->SelectRow(row, true);
    };
    // Aligns nothing while there is no window. This includes the time of its construction, when
    // the instance pointer is still null.
    AlignSamplePanes = [] {
        if (g_timelineInstance) Align();
    };
}

CTimelineWindow::CTimelineWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Timeline")) {
    // The sampling windows own the stores the two graph panes read.
    CDataSamplingWindow* dataWindow = CDataSamplingWindow::Instance();
    CPowerSamplingWindow::Instance();
    RegisterSampleSources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("GraphWindow"));
    resize(766, 561);
    TRC_PrepareTimeRefs();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    BuildToolBar(central, layout);
    // In the order data, power, code: BuildPanes creates the bars and WirePanes hands each to the
    // controls of its pane.
    CLongRangeScrollBar* scrollY[3] = {};
    BuildPanes(central, layout, scrollY);
    setCentralWidget(central);
    QLabel* functionInfo = CreateLegends();
    WirePanes(scrollY, functionInfo);
    // The slots are connected after the controls are filled and the panes exist: the pane slot
    // uses all three painters, and the box slots would otherwise react to the filling.
    for (QToolButton* b : {buttonShowData, buttonShowPower, buttonShowCode})
        connect(b, &QToolButton::toggled, this, &CTimelineWindow::OnButtonShowPaneToggled);
    connect(comboClearEvent, &QComboBox::currentIndexChanged, this, &CTimelineWindow::OnClearEventChanged);
    connect(comboTimeStamps, &QComboBox::currentIndexChanged, this, &CTimelineWindow::OnComboBoxTimeStampsIdxChanged);
    for (QComboBox* box : {comboDataSamplingFreq, comboPowerSamplingFreq})
        connect(box, &QComboBox::currentIndexChanged, this, &CTimelineWindow::OnComboBoxSamplingFreqIdxChanged);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CTimelineWindow::OnContextMenuRequested);
    // Drops anywhere in the window reach OnDragEnter / OnDragDrop through the window's own filter.
    installEventFilter(this);
    connect(comboAvgFilterLen, &QComboBox::currentIndexChanged, this, &CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged);
    connect(dataWindow, &CWindow::ContentChanged, this, &CTimelineWindow::OnDataSamplingSetupChanged);

    // The timer first fires once control is back in the event loop, so no tick sees a half-built
    // window.
    periodicTimer = new QTimer(this);
    periodicTimer->setObjectName(QStringLiteral("PeriodicUpdateTimer"));
    periodicTimer->setInterval(5);
    connect(periodicTimer, &QTimer::timeout, this, &CTimelineWindow::OnPeriodicUpdateTimeout);
    periodicTimer->start();
    // The clock and the time origin are read once here; later changes arrive through
    // OnSysVarChanged.
    TRC_SetCpuClock(SYSVAR_GetValueU64(kTimelineVarCoreClock));
    TRC_SetTimeOrigin(PreferenceValue(PREF_TIMELINE_TIME_ORIGIN));
    // If the program tables are locked just now, this leaves analysisPending set and a tick tries
    // again.
    InitAnalysis();
    // Applies the initial button states, whose toggled signals were not connected when they were
    // set.
    OnButtonShowPaneToggled();
}


// Creates the tool bar and also a number of hidden controls. The hidden ones still hold their
// settings: the user settings read and write them by text, and their signals apply a change even
// though they are not on screen.
void CTimelineWindow::BuildToolBar(QWidget* central, QVBoxLayout* layout) {
    // Tool bar: pane switches, clear event, time scale and zoom, right-aligned.
    toolFrame = new QFrame(central);
    toolFrame->setObjectName(QStringLiteral("frameToolbar"));
    toolFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* bar = new QHBoxLayout(toolFrame);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    buttonShowData = PaneButton(toolFrame, "buttonShowData", QStringLiteral("Data"));
    buttonShowPower = PaneButton(toolFrame, "buttonShowPower", QStringLiteral("Power"));
    buttonShowCode = PaneButton(toolFrame, "buttonShowCode", QStringLiteral("Code"));
    // Power has the widest text of the three, so the other two buttons take its width as their
    // minimum and the row looks even.
    buttonShowData->setMinimumWidth(buttonShowPower->sizeHint().width());
    buttonShowCode->setMinimumWidth(buttonShowPower->sizeHint().width());
    comboClearEvent = new QComboBox(toolFrame);
    comboClearEvent->setObjectName(QStringLiteral("comboBoxClearEvent"));
    comboClearEvent->setFrame(false);
    // OnClearEventChanged is not connected yet, so filling the box writes nothing back to the
    // preference.
    FillFromOptions(comboClearEvent, PREF_TIMELINE_CLEAR_EVENT);
    comboTimeScale = new QComboBox(toolFrame);
    comboTimeScale->setObjectName(QStringLiteral("comboBoxTimeScale"));
    comboTimeScale->setFrame(false);
    comboTimeScale->addItems(PlotTimeScaleTexts());
    comboTimeScale->setCurrentIndex(kTimeScaleFitWidth);
    comboPinCursor = new QComboBox(toolFrame);
    comboPinCursor->setObjectName(QStringLiteral("comboBoxPinCursor"));
    comboPinCursor->addItems(PlotPinCursorTexts());
    comboPinCursor->hide();
    comboTimeStamps = new QComboBox(toolFrame);
    comboTimeStamps->setObjectName(QStringLiteral("comboBoxTimeStamps"));
    // The user file stores the selected entry by its text. Rewording an entry makes a stored
    // selection match nothing, which leaves the default in place.
    comboTimeStamps->addItems({QStringLiteral("Time"), QStringLiteral("Cycles")});
    comboTimeStamps->hide();
    comboAvgFilterTime = new QComboBox(toolFrame);
    comboAvgFilterTime->setObjectName(QStringLiteral("comboBoxAvgFilterTime"));
    comboAvgFilterTime->addItems({QStringLiteral("Off"), QStringLiteral("1 ms"), QStringLiteral("2 ms"),
                                  QStringLiteral("5 ms"), QStringLiteral("10 ms"), QStringLiteral("20 ms"),
                                  QStringLiteral("50 ms"), QStringLiteral("100 ms"), QStringLiteral("200 ms"),
                                  QStringLiteral("500 ms"), QStringLiteral("1 s")});
    comboAvgFilterTime->hide();
    comboAvgFilterLen = new QComboBox(toolFrame);
    comboAvgFilterLen->setObjectName(QStringLiteral("comboBoxAvgFilterLen"));
    // The order of the entries matters, because AvgFilterLength derives the length from the index
    // and not from the text.
    comboAvgFilterLen->addItems({QStringLiteral("Off"), QStringLiteral("10 Samples"), QStringLiteral("100 Samples"),
                                 QStringLiteral("1000 Samples")});
    comboAvgFilterLen->hide();
    checkDrawPointsData = new QCheckBox(QStringLiteral("Draw Points"), toolFrame);
    checkDrawPointsData->setObjectName(QStringLiteral("checkBoxDrawPointsData"));
    checkDrawPointsData->hide();
    checkDrawPointsPower = new QCheckBox(QStringLiteral("Draw Points"), toolFrame);
    checkDrawPointsPower->setObjectName(QStringLiteral("checkBoxDrawPointsPower"));
    checkDrawPointsPower->hide();
    comboDataSamplingFreq = new QComboBox(toolFrame);
    comboDataSamplingFreq->setObjectName(QStringLiteral("comboBoxDataSamplingFreq"));
    comboDataSamplingFreq->addItems({QStringLiteral("Off"), QStringLiteral("100 Hz"), QStringLiteral("200 Hz"),
                                     QStringLiteral("500 Hz"), QStringLiteral("1 kHz"), QStringLiteral("2 kHz"),
                                     QStringLiteral("5 kHz"), QStringLiteral("10 kHz"), QStringLiteral("max")});
    // The list of rates is fixed here and the variable supplies the current one. A value that
    // matches no entry leaves Off selected, the first entry.
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(kTimelineVarHssSpeed)) {
        const int i = comboDataSamplingFreq->findText(SYSVAR_GetValueText(e), Qt::MatchExactly);
        if (i >= 0) comboDataSamplingFreq->setCurrentIndex(i);
    }
    comboDataSamplingFreq->hide();
    comboPowerSamplingFreq = new QComboBox(toolFrame);
    comboPowerSamplingFreq->setObjectName(QStringLiteral("comboBoxPowerSamplingFreq"));
    // Unlike the data rates, these come from the options of the variable itself.
    FillFromOptions(comboPowerSamplingFreq, kTimelineVarPowerSamplingSpeed);
    comboPowerSamplingFreq->hide();
    auto* zoomOut = new QToolButton(toolFrame);
    zoomOut->setObjectName(QStringLiteral("buttonZoomOut"));
    zoomOut->setText(QStringLiteral("-"));
    zoomOut->setShortcut(QKeySequence(QStringLiteral("-")));
    // Holding the button down repeats its click, so the zoom goes on step by step.
    zoomOut->setAutoRepeat(true);
    zoomOut->setAutoRaise(true);
    sliderTimeScale = new QSlider(Qt::Horizontal, toolFrame);
    sliderTimeScale->setObjectName(QStringLiteral("sliderTimeScale"));
    sliderTimeScale->setRange(0, 10000);
    sliderTimeScale->hide();
    auto* zoomIn = new QToolButton(toolFrame);
    zoomIn->setObjectName(QStringLiteral("buttonZoomIn"));
    zoomIn->setText(QStringLiteral("+"));
    zoomIn->setShortcut(QKeySequence(QStringLiteral("+")));
    zoomIn->setAutoRepeat(true);
    zoomIn->setAutoRaise(true);
    // These widgets have a place in the row even while hidden, as the cursor pin and the scale
    // slider are at first. The other hidden controls are children of the frame without a place in
    // its layout.
    for (QWidget* w : std::initializer_list<QWidget*>{buttonShowData, buttonShowPower, buttonShowCode, comboClearEvent,
                                                      comboTimeScale, comboPinCursor, zoomOut, sliderTimeScale, zoomIn})
        bar->addWidget(w);
    connect(zoomIn, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomInClicked);
    connect(zoomOut, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomOutClicked);
    layout->addWidget(toolFrame);
    // The periodic update shows this label while the lead pane has a non-zero offset mode.
    labelSetOffset = new QLabel(central);
    labelSetOffset->setObjectName(QStringLiteral("labelSetOffset"));
    labelSetOffset->hide();
    layout->addWidget(labelSetOffset);

}

// Fills the caller's array with the vertical scroll bars, which is why it is passed by reference.
// It has to run before WirePanes, which uses the painters created here.
void CTimelineWindow::BuildPanes(QWidget* central, QVBoxLayout* layout, CLongRangeScrollBar* (&scrollY)[3]) {
    // The three panes, data over power over code, then the shared time scroll bar.
    splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("splitter"));
    // Dragging a splitter handle cannot squeeze a pane to nothing; a pane disappears through its
    // button.
    splitter->setChildrenCollapsible(false);
    // The painters and scroll bars start without a parent; MakePane puts them into their pane,
    // which then owns them. GraphId matches the index used for the signals and legends: 0 for
    // data, 1 for power.
    dataPainter = new CGraphPainter(nullptr);
    dataPainter->setObjectName(QStringLiteral("graphPainterData"));
    dataPainter->GraphId = 0;
    powerPainter = new CGraphPainter(nullptr);
    powerPainter->setObjectName(QStringLiteral("graphPainterPower"));
    powerPainter->GraphId = 1;
    codePainter = new CTimelinePainter(nullptr);
    // From here on RangeOf can measure the values of both graph panes.
    DataPainterPtr = dataPainter;
    PowerPainterPtr = powerPainter;
    for (CLongRangeScrollBar*& bar : scrollY) bar = new CLongRangeScrollBar(nullptr);
    // MakePane writes the label through this pointer without a check, so it needs a place to write
    // to even though the labels are not used further here.
    QLabel* titles[3] = {};
    widgetData = MakePane(splitter, QStringLiteral("Data"), dataPainter, scrollY[0], &titles[0]);
    widgetPower = MakePane(splitter, QStringLiteral("Power"), powerPainter, scrollY[1], &titles[1]);
    widgetCode = MakePane(splitter, QStringLiteral("Code"), codePainter, scrollY[2], &titles[2]);
    widgetData->setObjectName(QStringLiteral("widgetData"));
    widgetPower->setObjectName(QStringLiteral("widgetPower"));
    widgetCode->setObjectName(QStringLiteral("widgetCode"));
    // The first 2 is the index of the code pane and the second its stretch factor, so extra height
    // goes to the calls. The sizes below are relative shares, 1:1:2.
    splitter->setStretchFactor(2, 2);
    splitter->setSizes({150, 150, 300});
    layout->addWidget(splitter, 1);
    scrollBarX = new CLongRangeScrollBar(central);
    scrollBarX->setObjectName(QStringLiteral("scrollBarX"));
    scrollBarX->setOrientation(Qt::Horizontal);
    scrollBarX->InitRange();
    scrollBarX->SetValue(0);
    layout->addWidget(scrollBarX);
}

// The action belongs to the window and is added to it, so its shortcut works without a menu being
// open. Checkable actions start checked.
QAction* CTimelineWindow::AddPaneAction(const char* name, const QString& text, const QString& shortcut, bool checkable) {
    auto* a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
    // Docked, the window's top level is the main window: a window-wide key
    // would clash with every other window's (Ctrl+C, Ctrl+G).
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    a->setCheckable(checkable);
    if (checkable) a->setChecked(true);
    addAction(a);
    return a;
}

// Gives each pane its viewport, controls, painter and input handler. The painters, scroll bars and
// shared boxes have to exist by now, and functionInfo is the label that CreateLegends returned.
void CTimelineWindow::WirePanes(CLongRangeScrollBar* (&scrollY)[3], QLabel* functionInfo) {
    QAction* fitWidth = AddPaneAction("actionGraphWindowFitWidth", QStringLiteral("Fit W&idth"), QStringLiteral("Ctrl+I"), false);
    QAction* goToCursor = AddPaneAction("actionGraphWindowGoToCursor", QStringLiteral("Go To C&ursor"), QStringLiteral("Ctrl+C"), false);
    QAction* goToTime = AddPaneAction("actionGraphWindowGoToTime", QStringLiteral("Go To &Time..."), QStringLiteral("Ctrl+G"), false);
    QAction* setOffset = AddPaneAction("actionGraphWindowSetOffsetToCode", QStringLiteral("Set &Offset To Code"), QString(), false);
    QAction* yRange = AddPaneAction("actionGraphWindowSetYAxisRange", QStringLiteral("Set &Y-Axis Range..."), QString(), false);
    goToTime->setToolTip(QStringLiteral("Go To Time"));
    goToCursor->setToolTip(QStringLiteral("Go To Cursor"));
    CreateMenuActions();

    // One row per pane. The handler column points at the window's member so that the loop can
    // store the new handler there. The code pane has no point drawing box of its own and refers to
    // that of the data pane.
    struct PaneWiring {
        PlotViewport* viewport;
        PlotControls* controls;
        CPlotPainter* painter;
        CLongRangeScrollBar* scrollY;
        PlotDataRangeFn range;
        CPlotInputHandler** handler;
        QCheckBox* drawPoints;
    } panes[] = {
        {&DataViewport, &DataControls, dataPainter, scrollY[0], GetDataPaneRange, &dataHandler, checkDrawPointsData},
        {&PowerViewport, &PowerControls, powerPainter, scrollY[1], GetPowerPaneRange, &powerHandler,
         checkDrawPointsPower},
        {&CodeViewport, &CodeControls, codePainter, scrollY[2], GetCodePaneRange, &codeHandler, checkDrawPointsData},
    };
    QFont paneFont = font();
    // The viewports and controls outlive the window, so they are set back to their defaults first;
    // a window built after an earlier one would otherwise start with its scroll position and with
    // pointers to deleted widgets.
    for (const PaneWiring& p : panes) {
        *p.viewport = PlotViewport{};
        PlotControls& c = *p.controls;
        c = PlotControls{};
        c.comboBoxTimeScale = comboTimeScale;
        c.comboBoxPinCursor = comboPinCursor;
        c.comboBoxTimeStamps = comboTimeStamps;
        c.checkBoxDrawPoints = p.drawPoints;
        c.sliderTimeScale = sliderTimeScale;
        c.scrollBarX = scrollBarX;
        c.scrollBarY = p.scrollY;
        c.splitter = splitter;
        c.actionFitWidth = fitWidth;
        // The fit height actions are made per pane, because each pane scales its own value axis.
        // Fit width and the go-to actions act on the shared time axis and are common to the three.
        c.actionFitHeight = new QAction(this);
        c.actionFitHeight->setCheckable(true);
        c.actionGoToCursor = goToCursor;
        c.actionGoToTime = goToTime;
        c.actionAutoFitHeight = new QAction(this);
        c.actionAutoFitHeight->setCheckable(true);
        c.actionAutoFitHeight->setChecked(true);
        c.actionSetOffsetToCode = setOffset;
        c.actionSetYAxisRange = yRange;
        p.scrollY->InitRange();
        p.scrollY->SetValue(0);
        // Painter and handler get the same viewport: what the handler computes is what the painter
        // draws from.
        p.painter->SetViewport(p.viewport);
        p.painter->SetFont(paneFont);
        // The panes need to take the focus by click or Tab, since the status text follows the
        // focused pane.
        p.painter->setFocusPolicy(Qt::StrongFocus);
        // The code pane gets the derived handler. CodeHandler() and the periodic update cast
        // codeHandler statically on the strength of this line.
        auto* handler = p.painter == codePainter ? new CTimelineInputHandler(this) : new CPlotInputHandler(this);
        handler->SetViewport(p.viewport);
        handler->SetControls(p.controls);
        handler->SetDataRange(p.range);
        handler->SetPainter(p.painter);
        *p.handler = handler;
    }

    // The code pane's go-to commands act on the selected call, else the one under the cursor.
    const QList<QAction*> goTo = {
        AddPaneAction("actionGraphWindowGotoFuncStart", QStringLiteral("Go To Start of"),
                                QStringLiteral("Ctrl+Left"), false),
        AddPaneAction("actionGraphWindowGotoFuncEnd", QStringLiteral("Go To End of"),
                                QStringLiteral("Ctrl+Right"), false),
        AddPaneAction("actionGraphWindowGotoNextFunc", QStringLiteral("Go To &Next function on level"),
                                QStringLiteral("Ctrl+End"), false),
        AddPaneAction("actionGraphWindowGotoPrevFunc", QStringLiteral("Go To Pre&vious function on level"),
                                QStringLiteral("Ctrl+Home"), false),
        AddPaneAction("actionGraphWindowGotoNextExec", QStringLiteral("Go to &next execution"),
                                QStringLiteral("Ctrl+Shift+Right"), false),
        AddPaneAction("actionGraphWindowGotoPrevExec", QStringLiteral("Go To Pre&vious execution"),
                                QStringLiteral("Ctrl+Shift+Left"), false),
    };
    auto* code = static_cast<CTimelineInputHandler*>(codeHandler);
    code->SetCodeControls(goTo, functionInfo);
    connect(code, &CTimelineInputHandler::InstSelected, this, &CWindow::InstSelected);
    connect(code, &CTimelineInputHandler::SrcLocSelected, this, [this](const CSrcLoc& loc, int type) {
        emit SrcLocSelected(loc, type);
    });
}

// The handlers are children of the window, but deleting them here ends them while the painters and
// scroll bars they point to still exist. The file-level pointers are cleared so that RangeOf and
// Instance() do not use deleted objects.
CTimelineWindow::~CTimelineWindow() {
    delete dataHandler;
    delete powerHandler;
    delete codeHandler;
    DataPainterPtr = PowerPainterPtr = nullptr;
    if (g_timelineInstance == this) g_timelineInstance = nullptr;
}

// Lays out one pane from left to right: a column with the title, the painter, which takes the
// spare width, and the vertical scroll bar. titleLabel must not be null; info is optional and adds
// a second label below the title.
QWidget* CTimelineWindow::MakePane(QWidget* parent, const QString& title, QWidget* painter,
                                   CLongRangeScrollBar* scrollY, QLabel** titleLabel, QLabel** info) {
    auto* pane = new QWidget(parent);
    auto* grid = new QHBoxLayout(pane);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, pane);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setAutoFillBackground(true);
    // The title column is as wide as a long instruction count plus 8 pixels, whatever the title.
    // With equal columns in the three panes the plots start at the same x, so the same time is at
    // the same place in each.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("0,000,000 Insts")) + 8);
    *titleLabel = label;
    column->addWidget(label);
    if (info) {
        *info = new QLabel(pane);
        (*info)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(*info);
    }
    column->addStretch(1);
    painter->setParent(pane);
    scrollY->setParent(pane);
    scrollY->setOrientation(Qt::Vertical);
    // The lowest values at the bottom; the steps are turned round to match.
    scrollY->setInvertedAppearance(true);
    // The title becomes part of the object name: Data gives scrollBarDataY.
    scrollY->setObjectName(QStringLiteral("scrollBar%1Y").arg(title));
    connect(scrollY, &QScrollBar::actionTriggered, this, &CTimelineWindow::OnVerticalScrollBarActionTriggered);
    grid->addLayout(column);
    grid->addWidget(painter, 1);
    grid->addWidget(scrollY);
    return pane;
}

// Sets up the code ranges for the current program, if they changed, and asks for the trace to be
// fed from the start. It does not wait for the lock, so a caller cannot count on the analysis
// being ready afterwards.
void CTimelineWindow::InitAnalysis() {
    // The analysis reads the program's tables and code. An open rebuilds them on a pooled
    // thread under the tables' lock while this thread serves input: then the analysis waits
    // for a later tick instead of reading a file being freed (or holding up the input).
    if (!ELFW_Mutex.try_lock()) {
        analysisPending = true;
        return;
    }
    analysisPending = false;
    // An open announces the code's analysis and then the program: the code ranges
    // set up for the first stand for the second.
    // (The set-up's own look-ups may add to the analysed code: the generation is taken after it.)
    const uint64_t openTime = ELF_TablesFile ? ELF_TablesFile->openTime : 0;
    // The pointer alone does not identify a program: a file opened later may get the address of a
    // freed one, and openTime tells them apart. The code generation catches code that changed
    // within the same file.
    if (ELF_TablesFile != analysedFile || openTime != analysedOpenTime ||
        CORE_CodeGeneration() != analysedCodeGeneration) {
        analysedFile = ELF_TablesFile;
        analysedOpenTime = openTime;
        TRC_AnalysisInit(ELF_TablesFile, ProvideContextSwitchPoints);
        analysedCodeGeneration = CORE_CodeGeneration();
    }
    // The lock is released by hand, so a return added above this line has to unlock first.
    ELFW_Mutex.unlock();
    // Requested even when the ranges were kept, so the trace is analysed again in any case.
    feedState.ResetRequested = true;
}

// The refresh event: every input handler recomputes its viewport from the data.
void CTimelineWindow::Refresh() {
    // sendEvent neither takes ownership nor queues, so one static event can be sent again and
    // again, and the viewports are recomputed by the time Refresh returns. Callers that read a
    // viewport afterwards depend on that.
    static QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(this, &enter);
}

// The pane whose viewport decides about cursor and scrolling: code before data before power.
// isVisibleTo() ignores whether the window itself is on screen, so the choice also holds while it
// is hidden. With no pane shown, the code viewport stands in.
PlotViewport& CTimelineWindow::LeadViewport() const {
    if (widgetCode->isVisibleTo(this)) return CodeViewport;
    if (widgetData->isVisibleTo(this)) return DataViewport;
    if (widgetPower->isVisibleTo(this)) return PowerViewport;
    return CodeViewport;
}

void CTimelineWindow::AlignPanes() { Align(); }

CTimelineInputHandler* CTimelineWindow::CodeHandler() const { return static_cast<CTimelineInputHandler*>(codeHandler); }

int64_t CTimelineWindow::TimeGridStep() const { return DataViewport.TimeGridStep; }

// The panes have to keep the same time per pixel, or the same x would mean a different time in
// each.
void CTimelineWindow::SetPixelWidthOfAllPanes(double pixelWidth) {
    for (PlotViewport* v : {&DataViewport, &PowerViewport, &CodeViewport}) v->PixelWidth = pixelWidth;
}

// Empties samples, trace, profile and analysis together. It uses Existing() so that clearing does
// not create a window that was not open. The trace goes before the analysis is reset, and the
// requested reset makes the next tick start from the new contents.
void CTimelineWindow::ClearData() {
    if (CDataSamplingWindow* data = CDataSamplingWindow::Existing()) data->ClearSamples();
    if (CPowerSamplingWindow* power = CPowerSamplingWindow::Existing()) power->ClearPowerSamples();
    if (ClearTraceHook)
        ClearTraceHook();
    else
        TRC_FreeStore();
    if (CCodeProfileWindow* profile = CCodeProfileWindow::Existing()) profile->Model()->ClearData();
    TRC_AnalysisReset();
    feedState.ResetRequested = true;
    // The selected call and the one under the cursor came from the analysis just reset, so neither
    // may be drawn or used any longer.
    codePainter->SelectedItem = codePainter->CursorItem = TimelineItem{};
    Refresh();
    Repaint();
    emit BacktraceSelected(-1);
}

// Shows the number of analysed instructions and the time between both ends of the trace. Cycles
// become ps and then ns: 168,000 cycles at 168 MHz are 10^9 ps, which is 1,000,000 ns or 1 ms.
// fabs makes the result independent of which end has the higher cycle count.
QString CTimelineWindow::CodeStatusText() {
    const uint64_t n = TRC_GetAnalysisStats().analysed;
    double first = 0, last = 0;
    TRC_GetInstCycles(&first, nullptr, double(n) - 1);
    TRC_GetInstCycles(&last, nullptr, 0);
    const int64_t ns = SaturatingCast<int64_t>(std::fabs(first - last) * 1e12 / double(TRC_GetCpuClock()) / 1000);
    return QStringLiteral("Timeline: ") + UtilFormatDecU64(n, true, 0, 0) + QStringLiteral(" instructions ") +
           UtilParenthesize(UtilFormatScaled(uint64_t(ns), -1, false, true, UTIL_UNIT_TIME));
}

// The status is that of the focused pane, and empty when none of the three has the focus.
// StatusDue therefore asks for a new announcement when the focus moves to another pane.
QString CTimelineWindow::GetStatusText() const {
    if (dataPainter->hasFocus()) return CDataSamplingWindow::Instance()->GetStatusText();
    if (powerPainter->hasFocus()) return CPowerSamplingWindow::Instance()->GetStatusText();
    if (codePainter->hasFocus()) return CodeStatusText();
    return QString();
}

// The window is busy while one of its sources is. The trace window is consulted if it exists,
// whereas the two sampling windows were created by the constructor.
bool CTimelineWindow::IsUpdating() const {
    if (CInstTraceWindow* t = CInstTraceWindow::Existing(); t && t->IsUpdating()) return true;
    return CDataSamplingWindow::Instance()->IsUpdating() || CPowerSamplingWindow::Instance()->IsUpdating();
}

// update() merely schedules a paint, so several calls within one tick end in a single paint per
// pane.
void CTimelineWindow::Repaint() {
    dataPainter->update();
    powerPainter->update();
    codePainter->update();
}

// Only font id 0 concerns the panes; other ids are ignored.
void CTimelineWindow::SetFont(int fontId, const QFont& font) {
    if (fontId != 0) return;
    dataPainter->SetFont(font);
    powerPainter->SetFont(font);
    codePainter->SetFont(font);
}

// The time origin has to be stored before Refresh, which recomputes the viewports with it. For the
// clear event the box is brought in line with the variable.
void CTimelineWindow::SetPreference(int sysVarId, qint64 value) {
    if (sysVarId == PREF_TIMELINE_TIME_ORIGIN) TRC_SetTimeOrigin(int(value));
    if (sysVarId == PREF_TIMELINE_CURSOR_LABELS || sysVarId == PREF_TIMELINE_TIME_ORIGIN) Refresh();
    if (sysVarId == PREF_TIMELINE_CLEAR_EVENT) {
        SYSVAR_ENTRY* e = SYSVAR_GetById(PREF_TIMELINE_CLEAR_EVENT);
        const int i = e ? comboClearEvent->findText(SYSVAR_GetValueText(e), Qt::MatchExactly) : -1;
        // Changing the index calls OnClearEventChanged, which writes to the variable only if the
        // text differs. The two comparisons keep box and variable from setting each other in turn.
        if (i >= 0 && i != comboClearEvent->currentIndex()) comboClearEvent->setCurrentIndex(i);
    }
}

void CTimelineWindow::OnClearEventChanged(int index) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(PREF_TIMELINE_CLEAR_EVENT);
    // Index -1 means that the box has no selection and must not be stored as an empty value.
    if (e && index >= 0 && SYSVAR_GetValueText(e) != comboClearEvent->itemText(index))
        SYSVAR_SetValueText(e, comboClearEvent->itemText(index), true);
}

// A new core clock changes how cycles turn into time, not which calls exist, so a repaint is
// enough. A moved or resized vector table goes through InitAnalysis, which has the trace fed
// again.
void CTimelineWindow::OnSysVarChanged(int varId, qint64 value) {
    if (varId == kTimelineVarCoreClock) {
        TRC_SetCpuClock(uint64_t(value));
        Repaint();
    } else if (varId == kVarVectorTableAddr || varId == kVarVectorTableSize) {
        InitAnalysis();
    } else if (varId == PREF_TIMELINE_CLEAR_EVENT || varId == PREF_TIMELINE_TIME_ORIGIN || varId == PREF_TIMELINE_CURSOR_LABELS) {
        SetPreference(varId, value);
    }
}

// A snapshot brings its own trace, so reading is allowed again and starts from the beginning.
void CTimelineWindow::OnDebugSnapshotLoaded() {
    feedState.ReadSuspended = false;
    feedState.ResetRequested = true;
}

// An analysis already due at the next tick reads the code as it is then.
void CTimelineWindow::OnInstCacheUpdated() {
    if (!analysisPending) InitAnalysis();
}

// The analysis of the new program is due at the next tick, before the trace is
// read: the open's echo does not wait for it.
void CTimelineWindow::OnProgramFileOpened(const QString& filePath) {
    CWindow::OnProgramFileOpened(filePath);
    analysisPending = true;
}

// Drops the samples, not the trace, unless the preference is never to clear. The flag makes the
// first update after the stop scroll to the end wherever the view was; it is taken back there once
// used.
void CTimelineWindow::OnRunToSymbolDone(quint64) {
    if (PreferenceValue(PREF_TIMELINE_CLEAR_EVENT) != kClearNever) {
        if (CDataSamplingWindow* data = CDataSamplingWindow::Existing()) data->ClearSamples();
        if (CPowerSamplingWindow* power = CPowerSamplingWindow::Existing()) power->ClearPowerSamples();
    }
    forceAutoScroll = true;
}

// Connecting clears the window whatever the clear event preference says.
void CTimelineWindow::OnDeviceConnectDone(CONNECT_MODES) {
    ClearData();
    update();
    UpdateActions();
}

// The run clock measures the target's running time on the monotonic clock: the
// process's CPU time would stay near 0 while the target runs.
void CTimelineWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
    runClock.start();
    // Just resume mode 0 clears; the other modes leave the data in place.
    if (PreferenceValue(PREF_TIMELINE_CLEAR_EVENT) == kClearOnResume && int(mode) == 0) ClearData();
}

void CTimelineWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
    CWindow::OnDeviceJobProcessed(job);
    // The first read after a halt or step puts what ran since in front of the
    // trace: the analysis, fed newest first, must take the whole trace again.
    if (job && job->Type == HT_READ_SIMPLE_TRACE && job->Failed == 0 && job->Result0 != 0 && job->Result2 != 0)
        feedState.ResetRequested = true;
}

void CTimelineWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS) {
    lastPc = pc;
    // A halt without a resume before it finds the clock invalid and adds nothing. Runs of 300 ms
    // and 200 ms with a halt after each add up to 500 ms.
    if (runClock.isValid()) {
        TRC_MeasuredRunTime += uint64_t(runClock.elapsed());
        runClock.invalidate();
    }
}

// The clock is invalidated along with the sum, so a halt reported after the reset does not bring
// back time from before it.
void CTimelineWindow::OnDeviceResetDone(U64 pc, RESET_MODES) {
    lastPc = pc;
    TRC_MeasuredRunTime = 0;
    runClock.invalidate();
    if (PreferenceValue(PREF_TIMELINE_CLEAR_EVENT) == kClearOnReset) ClearData();
}

// Records the position and the time of the step; the next code tick passes both to the trace feed.
void CTimelineWindow::OnDeviceStepped(U64 pc) {
    lastPc = pc;
    feedState.LastStepDoneMs = NowMs();
}

// Only a flag: several changes between two ticks lead to one rebuild of the curves.
void CTimelineWindow::OnDataSamplingSetupChanged() { dataSetupChanged = true; }

// Without acceptance here Qt would not deliver the drop at all.
void CTimelineWindow::OnDragEnter(QDragEnterEvent* event) {
    const QMimeData* mime = event ? event->mimeData() : nullptr;
    if (mime && (mime->hasFormat(QStringLiteral(".symbol")) || mime->hasFormat(QStringLiteral("text/plain"))))
        event->acceptProposedAction();
}

// The expression comes from the text form, whichever format let the drag in. A drop without text
// stays unaccepted.
void CTimelineWindow::OnDragDrop(QDropEvent* event) {
    const QMimeData* mime = event ? event->mimeData() : nullptr;
    if (!mime || !mime->hasText() || mime->text().isEmpty()) return;
    // A new expression of the data sampling window; the pane follows its ContentChanged.
    CDataSamplingWindow::Instance()->AddItem(mime->text());
    event->acceptProposedAction();
}

// Rebuilds the curves after a change of the setup and follows the number of samples. The return
// value says whether something changed even if the repaint was held back, so that the caller can
// still move the cursor and scroll.
bool CTimelineWindow::OnPeriodicUpdateTimeoutData() {
    const qint64 now = NowMs();
    bool changed = false;
    if (dataSetupChanged) {
        dataSetupChanged = false;
        // Curves keep their colour and show state by expression across a rebuild.
        // The legend remembers them: the sampling window has rebuilt the curves already.
        QHash<QString, std::pair<QColor, bool>> kept;
        // Has to be read before BuildGraphLegend below replaces the rows of the legend.
        for (const LegendRow& r : graphLegends[0].shown) kept.insert(r.name, {r.color, r.shown});
        RebuildDataCurves();
        const CDataSamplingSetupModel* setup = DataSamplingSetupModelInstance;
        for (int i = 0; i < GraphSignalCount[0]; ++i) {
            const auto it = kept.constFind(GraphSignals[0][i].Name);
            if (it == kept.constEnd()) {
                // Added after the user file was read: no shown flag of its own yet.
                if (!setup || i >= setup->CurveShown.size()) GraphSignals[0][i].Visible = false;
                continue;
            }
            GraphSignals[0][i].Color = it->first;
            GraphSignals[0][i].Visible = it->second;
        }
        BuildGraphLegend(0);
        // The rebuilt curves start empty, so they get the samples from index 0 on. The count is
        // then noted so that these do not pass for new ones.
        FeedDataCurves(0, DataSampleCount());
        dataLastCount = DataSampleCount();
        changed = true;
    }
    const uint64_t count = DataSampleCount();
    // Fewer samples than last time means that the store was emptied. From 500 down to 20, the mark
    // goes to 0 now and the next tick sees the 20 as new.
    if (count < dataLastCount) {
        DataViewport.TimeOffset = 0;
        dataPainter->ClearSamples();
        dataLastCount = 0;
        changed = true;
    } else if (count != dataLastCount) {
        dataLastCount = count;
        changed = true;
    }
    if (changed && now - dataLastRepaintMs > kDataRepaintEveryMs) {
        dataLastRepaintMs = now;
        Refresh();
        dataPainter->update();
    }
    if (changed) dataStatus.pending = true;
    // The legend is resized together with the status, at most every 200 ms, so that changing
    // values do not make it jump at each tick.
    if (StatusDue(dataStatus, now)) {
        graphLegends[0].widget->adjustSize();
        emit StatusTextChanged();
    }
    return changed;
}

namespace {
// A power curve's name: the model's export title of its column, "Ch 0 [mA]".
QString PowerCurveName(int curve) {
    // The first two columns of the model are no curves: curve 0 is column 2. The update below
    // subtracts the same 2 from the column count.
    return PowerSamplingModelInstance->headerData(curve + 2, Qt::Horizontal, 51).toString();
}
}  // namespace

// Adds or removes curves when the number of model columns changes, then hands over new samples in
// portions. Without a model there are no curves; a model with four columns has two.
bool CTimelineWindow::OnPeriodicUpdateTimeoutPower() {
    const qint64 now = NowMs();
    const int curves = PowerSamplingModelInstance ? PowerSamplingModelInstance->columnCount() - 2 : 0;
    if (curves != GraphSignalCount[1]) {
        // Curves keep their colour and visibility by name across filter changes.
        QHash<QString, std::pair<QColor, bool>> kept;
        for (int i = 0; i < GraphSignalCount[1]; ++i)
            kept.insert(GraphSignals[1][i].Name, {GraphSignals[1][i].Color, GraphSignals[1][i].Visible});
        // The colours were saved above because this restarts the list, and the new curves take
        // over the old places.
        GraphSignalCount[1] = 0;
        for (int i = 0; i < curves; ++i) {
            powerPainter->AddSignal(PowerCurveName(i), 0, 11, 0, 0, QStringLiteral("mA"));
            const auto it = kept.constFind(PowerCurveName(i));
            // The second condition makes sure that AddSignal really added a curve at this place
            // before its fields are written.
            if (it != kept.constEnd() && i < GraphSignalCount[1]) {
                GraphSignals[1][i].Color = it->first;
                GraphSignals[1][i].Visible = it->second;
            }
        }
        // New curves take the whole history in one go, without the limit per update.
        // powerLastCount moves along so that the part below does not hand over the same samples
        // again.
        for (int i = 0; i < GraphSignalCount[1]; ++i) GraphSignals[1][i].AddSamples(0, uint32_t(PowerSampleCount()));
        BuildGraphLegend(1);
        powerLastCount = PowerSampleCount();
        powerPainter->update();
        powerStatus.pending = true;
    }
    const uint64_t count = PowerSampleCount();
    // The store was emptied. With the mark back at 0, samples that have arrived since are handed
    // over from index 0, possibly further down in this same call.
    if (count < powerLastCount) {
        PowerViewport.TimeOffset = 0;
        powerPainter->ClearSamples();
        powerLastCount = 0;
        powerStatus.pending = true;
        Refresh();
        powerPainter->update();
    }
    if (now - powerLastAvgLabelMs > kPowerAvgLabelEveryMs) {
        UpdateAveragePowerLabel();
        powerLastAvgLabelMs = now;
    }
    bool handed = false;
    // Both conditions have to hold: there are new samples, and more than 10 ms have passed since
    // the last portion.
    if (count > powerLastCount && now - powerLastConsumeMs > kPowerConsumeEveryMs) {
        const uint64_t n = std::min(count - powerLastCount, kPowerSamplesPerUpdate);
        for (int i = 0; i < GraphSignalCount[1]; ++i) GraphSignals[1][i].AddSamples(powerLastCount, uint32_t(n));
        // Moves on by what was handed over and not to count, so the rest of a backlog follows in
        // later updates.
        powerLastCount += n;
        powerLastConsumeMs = now;
        Refresh();
        powerPainter->update();
        powerStatus.pending = handed = true;
    }
    if (StatusDue(powerStatus, now)) {
        emit StatusTextChanged();
        UpdateAveragePowerLabel();
        graphLegends[1].widget->adjustSize();
    }
    // True only if samples were handed over, so rebuilt curves or an emptied store alone do not
    // move the cursor or scroll.
    return handed;
}

void CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged() {
    // Through the model, so that its table gains or loses the average column; the
    // next update adds or removes the average curve.
    const int n = AvgFilterLength(comboAvgFilterLen->currentIndex());
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    // Setting the length it already has is skipped, so the model is not changed for nothing.
    if (PowerSamplingModelInstance && n != PowerAvgFilterLen) PowerSamplingModelInstance->SetAvgFilterLen(n);
    power->Repaint();
}

// Brings the analysis up to date with the program and then lets the feed read a portion of the
// trace. The order matters, because instructions are assigned to calls by the code ranges set up
// first.
bool CTimelineWindow::OnPeriodicUpdateTimeoutCode() {
    // The functions come from the program file: another one opened means new code ranges.
    bool otherProgram;
    {
        // An open beside the GUI sets the program of the tables meanwhile.
        ProgramImageReadGuard reading;
        // Compared under the read guard, whose scope ends before InitAnalysis takes the tables'
        // lock itself.
        otherProgram = ELF_TablesFile != analysedFile;
    }
    if (analysisPending || otherProgram) InitAnalysis();
    CodeFeedInputs in;
    in.NowMs = NowMs();
    in.Visible = IsVisible();
    in.Pc = lastPc;
    const CodeFeedResult r = CodeFeedTick(feedState, in);
    // After a restart of the feed an old offset no longer fits the new trace, and a selected
    // backtrace entry no longer exists.
    if (r.Reset) {
        CodeViewport.TimeOffset = 0;
        Refresh();
        emit BacktraceSelected(-1);
    }
    // The calls held in both items were taken before this read, so they are dropped. The handler
    // is told afterwards, to work from the new state.
    if (r.Read) {
        Refresh();
        codePainter->SelectedItem = codePainter->CursorItem = TimelineItem{};
    }
    if (r.Read || r.Reset) static_cast<CTimelineInputHandler*>(codeHandler)->OnCursorPosChanged();
    if (r.Repaint) Repaint();
    if (r.Status) emit StatusTextChanged();
    // Only a read counts as new data; a reset by itself does not make the window scroll.
    return r.Read;
}

// The three updates run before their results are combined. Called inside the condition, a pane
// with new data would keep the later ones from being updated in that tick.
void CTimelineWindow::OnPeriodicUpdateTimeout() {
    const bool d = OnPeriodicUpdateTimeoutData();
    const bool p = OnPeriodicUpdateTimeoutPower();
    const bool c = OnPeriodicUpdateTimeoutCode();
    if (d || p || c) {
        PlotViewport& lead = LeadViewport();
        if (!Running()) {
            // 5e11 / clock is half a cycle in ps, about 2976 ps at 168 MHz. The cursor thus lands
            // within the last cycle and not on the edge behind it.
            const int64_t t = lead.DataRight - SaturatingCast<int64_t>(5e11 / double(TRC_GetCpuClock()));
            // The three handlers get the same time, so the cursor is one line through the panes.
            for (CPlotInputHandler* h : {dataHandler, powerHandler, codeHandler}) h->SetCursorAndUpdate(t);
            // Scrolls when forced, when the data ends left of the view, or when it ends beyond 97%
            // of the width. For a view from 4000 to 5000 that is an end below 4000 or above 4970;
            // an end in between is in sight and the view stays.
            const bool wanted = forceAutoScroll || lead.DataRight - lead.ViewportLeft < 0 ||
                                double(lead.DataRight - lead.ViewportRight) > -double(lead.ViewportWidth) * 0.03;
            if (wanted) {
                ScrollToEnd();
                forceAutoScroll = false;
            }
        } else if (PreferenceValue(PREF_TIMELINE_AUTO_SCROLL) != 0) {
            // While the target runs the preference alone decides, and a forced scroll stays noted
            // until the target has stopped.
            ScrollToEnd();
        }
    }
    // From here on the code runs at each tick, with or without new data, since the user can move
    // the cursor or change the offset mode at any time.
    const PlotViewport& lead = LeadViewport();
    // The comparison avoids touching the layout at each tick when nothing changed.
    if (labelSetOffset->isVisibleTo(this) != (lead.OffsetMode != 0)) labelSetOffset->setVisible(lead.OffsetMode != 0);
    // The time is noted even while the target runs, though not announced. Stopping therefore does
    // not by itself announce a cursor that has not moved since.
    if (lead.CursorTime != lastCursorTime) {
        lastCursorTime = lead.CursorTime;
        if (!Running()) emit TimeSelected(lead.CursorTime);
    }
}

// Puts the end of the data at 97% of the width. With an end at 5000 and a width of 1000 the view
// starts at 4030 and ends at 5030; the end is then exactly 3% from the edge, which the strict test
// in the periodic update does not take as a reason to scroll again.
void CTimelineWindow::ScrollToEnd() {
    const PlotViewport& lead = LeadViewport();
    const int64_t a = lead.DataRight - int64_t(std::trunc(double(lead.ViewportWidth) * 0.97));
    // Turns the time into scroll bar units counted from the left end of the scroll area. Data too
    // short to fill the view gives a negative position, which becomes 0 before the conversion to
    // unsigned.
    const double position = double(a - DataViewport.ScrollAreaLeft) * DataViewport.ScrollUnitsPerTime;
    scrollBarX->SetValue(position > 0 ? uint64_t(position) : 0);
}

// Shows the panes whose buttons are checked and divides the shared decorations among them. With
// data and code shown, data has the marker heads and code the time axis.
void CTimelineWindow::OnButtonShowPaneToggled() {
    const bool data = buttonShowData->isChecked(), power = buttonShowPower->isChecked(),
               code = buttonShowCode->isChecked();
    widgetData->setVisible(data);
    widgetPower->setVisible(power);
    widgetCode->setVisible(code);
    // Only the lowest shown pane draws the time axis, only the topmost the marker heads.
    DataViewport.NoTimeAxis = power || code;
    // The data pane is the topmost whenever it is shown, so it keeps the heads; the code pane is
    // the lowest and keeps the axis.
    DataViewport.NoMarkerHeads = false;
    PowerViewport.NoTimeAxis = code;
    PowerViewport.NoMarkerHeads = data;
    CodeViewport.NoTimeAxis = false;
    CodeViewport.NoMarkerHeads = data || power;
    // The viewports are handed over again after the flags are set and before the axis heights are
    // asked for below.
    dataPainter->SetViewport(&DataViewport);
    powerPainter->SetViewport(&PowerViewport);
    codePainter->SetViewport(&CodeViewport);
    // 30 pixels remain for the plot itself, and a pane that draws the time axis needs the height
    // of the axis on top.
    widgetData->setMinimumHeight(DataViewport.NoTimeAxis ? 30 : dataPainter->GetTimeAxisRect().height() + 30);
    widgetPower->setMinimumHeight(PowerViewport.NoTimeAxis ? 30 : powerPainter->GetTimeAxisRect().height() + 30);
    widgetCode->setMinimumHeight(codePainter->GetTimeAxisRect().height() + 30);
}
