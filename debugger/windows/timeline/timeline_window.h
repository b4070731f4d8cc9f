#pragma once
/// `CTimelineWindow`, the "Timeline" window: the data pane (sampled
/// expressions), the power pane (the probe's current) and the code pane (the
/// call nesting of the traced program) on one time axis, stacked top to bottom
/// and scrolled and zoomed together. A 5 ms cycle pulls new samples and newly
/// traced instructions into the panes. One window per program.
#include <QColor>
#include <QElapsedTimer>
#include <QPoint>

#include "code_feed.h"
#include "timeline_legends.h"
#include "timeline_menus.h"
#include "window.h"

class CDockableWidget;
class CGraphPainter;
class QGridLayout;
class QVBoxLayout;
class CLongRangeScrollBar;
class CPlotInputHandler;
class CTimelinePainter;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QSlider;
class QSplitter;
class QTimer;
class QToolButton;
struct PlotViewport;
struct PlotControls;

/// The viewports and control records of the data, power and code panes.
extern PlotViewport DataViewport, PowerViewport, CodeViewport;
extern PlotControls DataControls, PowerControls, CodeControls;

/// When a data or power pane last announced its status, and whether it must again.
struct PaneStatus {
    bool pending = true;
    const QObject* focused = nullptr;  ///< the plot painter focused at the last check
    qint64 lastMs = 0;
};

class CTimelineWindow : public CWindow {
    Q_OBJECT
public:
    static CTimelineWindow* Instance(QWidget* parent = nullptr);
    /// Installs what the plot panes, the code pane and the sampling windows read from the
    /// trace, the device and the preferences (the time references, the CPU clock, whether the
    /// target runs, the alignment of the sample panes while a timeline exists, the wheel action,
    /// the cursor labels, the row step into the sample tables); the application's
    /// start-up calls it, whether or not a timeline window is ever opened.
    static void RegisterPaneServices();
    static CTimelineWindow* Existing();
    ~CTimelineWindow() override;

    QString GetName() const override { return QStringLiteral("Timeline"); }
    QString GetStatusText() const override;
    bool IsUpdating() const override;
    void Clear() override {}
    void Repaint() override;
    void SetFont(int fontId, const QFont& font) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void OnSysVarChanged(int varId, qint64 value) override;
    void OnDebugSnapshotLoaded() override;
    void OnInstCacheUpdated() override;
    void OnProgramFileOpened(const QString& filePath) override;
    void OnRunToSymbolDone(quint64 pc) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    /// A dragged symbol or text is accepted; dropped, it becomes an expression of
    /// the data sampling window (and so a curve of the data pane).
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;
    void ConfigureUser(const CUserFile& file) override;

    /// Discards the samples of both sampling windows, the trace, the code profile's
    /// statistics and the analysis; asks nothing.
    void ClearData();
    /// Re-aligns the panes with the viewports' user offsets.
    void AlignPanes();
    /// "Timeline: N instructions (duration)".
    static QString CodeStatusText();

    CTimelinePainter* CodePainter() const { return codePainter; }
    class CTimelineInputHandler* CodeHandler() const;
    CGraphPainter* DataPainter() const { return dataPainter; }
    CGraphPainter* PowerPainter() const { return powerPainter; }
    QComboBox* ClearEventBox() const { return comboClearEvent; }
    CodeFeedState& Feed() { return feedState; }
    QComboBox* TimeScaleBox() const { return comboTimeScale; }
    QSlider* TimeScaleSlider() const { return sliderTimeScale; }

    /// The context menu a request at the global position opens now (null for
    /// none); the caller runs and deletes it.
    class CPopupMenu* BuildContextMenu(const QPoint& globalPos);
    /// Where a pane command goes now: the legend under the last menu position,
    /// else the focused pane.
    TimelineMenuTarget CurrentMenuTarget(const QPoint& globalPos) const;
    /// The go-to-time dialog's answer (ps) as the action's data; invalid when
    /// cancelled or when no dialog may open.
    static QString (*AskGoToTime)(QWidget* parent);

    /// The floating legend of the data, power or code pane (null for others).
    CDockableWidget* Legend(TimelineMenuTarget pane) const;
    /// The colour a legend's colour button picks; invalid when cancelled or
    /// when no dialog may open.
    static QColor (*AskColor)(QWidget* parent, const QColor& current);

    /// Empties the trace for ClearData (the main window's, with the probe's buffer).
    static void (*ClearTraceHook)();
    /// The millisecond clock of the update cycle's throttles.
    static qint64 (*NowMs)();
    /// Whether the target runs; from the device when unset.
    static bool (*TargetRunning)();

public slots:
    void OnPeriodicUpdateTimeout();
    bool OnPeriodicUpdateTimeoutCode();
    bool OnPeriodicUpdateTimeoutData();
    bool OnPeriodicUpdateTimeoutPower();
    void OnButtonShowPaneToggled();
    void OnDataSamplingSetupChanged();
    void ScrollToEnd();
    // Menus and commands (timeline_window_commands.cpp).
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnMenuActionTriggered();
    void OnPaneMenuActionTriggered(TimelineMenuTarget pane, QAction* action);
    void OnButtonZoomInClicked();
    void OnButtonZoomOutClicked();
    void OnComboBoxSamplingFreqIdxChanged();
    void OnComboBoxTimeStampsIdxChanged();
    void OnVerticalScrollBarActionTriggered(int action);
    // Legends (timeline_legends_view.cpp).
    void OnLegendMenuActionTriggered(TimelineMenuTarget legend, QAction* action);
    void OnLegendColorButtonClicked();
    void OnLegendSelectionChanged();
    void OnLegendShortcut();
    void OnComboBoxAvgFilterLenIdxChanged();

private:
    explicit CTimelineWindow(QWidget* parent);
    // The constructor's parts: the tool bar (pane switches, clear event, time scale,
    // zoom), the three panes over the time scroll bar (each pane's vertical scroll bar
    // handed out), and the panes' controls, actions and input handlers.
    void BuildToolBar(QWidget* central, QVBoxLayout* layout);
    void BuildPanes(QWidget* central, QVBoxLayout* layout, CLongRangeScrollBar* (&scrollY)[3]);
    void WirePanes(CLongRangeScrollBar* (&scrollY)[3], QLabel* functionInfo);
    /// An action of the window's panes, its key acting while the window has the focus.
    QAction* AddPaneAction(const char* name, const QString& text, const QString& shortcut, bool checkable);
    QWidget* MakePane(QWidget* parent, const QString& title, QWidget* painter, CLongRangeScrollBar* scrollY,
                      QLabel** titleLabel, QLabel** info = nullptr);
    void InitAnalysis();
    void Refresh() override;
    PlotViewport& LeadViewport() const;
    void OnClearEventChanged(int index);
    /// The data pane's time per division (ps), written for a continuous scale.
    int64_t TimeGridStep() const;
    void SetPixelWidthOfAllPanes(double pixelWidth);
    /// The actions of the menus that the panes' handlers do not own, connected to
    /// OnMenuActionTriggered before the handlers connect theirs.
    void CreateMenuActions();
    void UpdateMenuActionStates(TimelineMenuTarget pane);
    QMenu* ComboBoxMenu(QWidget* parent, const QString& comboName, const QString& title);
    QAction* Action(const QString& name) const;
    /// The three floating legends with their fixed rows; returns the code
    /// legend's function-info label.
    QLabel* CreateLegends();
    void CreateLegendActions();
    /// Recreates the rows of the data (0) or power (1) legend from the curves.
    void BuildGraphLegend(int graph);
    /// The legend row under a global position; -1 outside the rows when forMenu.
    int LegendRowAtPos(int graph, const QPoint& globalPos, bool forMenu) const;
    void AddLegendMenuEntries(class CPopupMenu* menu, TimelineMenuTarget legend, const QPoint& globalPos);
    /// The power legend's average at the mouse line, after comboBoxAvgFilterTime.
    void UpdateAveragePowerLabel();

    struct GraphLegend {
        CDockableWidget* widget = nullptr;
        QWidget* contents = nullptr;
        QGridLayout* names = nullptr;      ///< column 0 colour button, column 1 name
        QVBoxLayout* selection = nullptr;  ///< one show check box per row
        int rows = 0;
        QList<LegendRow> shown;  ///< the rows as the legend shows them now
    } graphLegends[2];
    CDockableWidget* codeLegend = nullptr;
    QCheckBox* checkShowNamesAtCursor = nullptr;
    QLabel* labelAveragePower = nullptr;
    QLabel* labelAveragePowerValue = nullptr;

    QWidget* toolFrame = nullptr;
    QLabel* labelSetOffset = nullptr;
    QComboBox* comboDataSamplingFreq = nullptr;
    QComboBox* comboPowerSamplingFreq = nullptr;
    QPoint contextMenuPos;
    CGraphPainter* dataPainter = nullptr;
    CGraphPainter* powerPainter = nullptr;
    CTimelinePainter* codePainter = nullptr;
    QWidget* widgetData = nullptr;
    QWidget* widgetPower = nullptr;
    QWidget* widgetCode = nullptr;
    QToolButton* buttonShowData = nullptr;
    QToolButton* buttonShowPower = nullptr;
    QToolButton* buttonShowCode = nullptr;
    QComboBox* comboClearEvent = nullptr;
    QComboBox* comboTimeScale = nullptr;
    QComboBox* comboPinCursor = nullptr;
    QComboBox* comboTimeStamps = nullptr;
    QComboBox* comboAvgFilterTime = nullptr;
    QComboBox* comboAvgFilterLen = nullptr;
    QCheckBox* checkDrawPointsData = nullptr;
    QCheckBox* checkDrawPointsPower = nullptr;
    QSlider* sliderTimeScale = nullptr;
    QSplitter* splitter = nullptr;
    CLongRangeScrollBar* scrollBarX = nullptr;
    CPlotInputHandler* dataHandler = nullptr;
    CPlotInputHandler* powerHandler = nullptr;
    CPlotInputHandler* codeHandler = nullptr;
    QTimer* periodicTimer = nullptr;
    CodeFeedState feedState;
    QElapsedTimer runClock;
    U64 lastPc = ~0ull;
    const void* analysedFile = nullptr;  ///< the program file the code ranges come from
    uint64_t analysedOpenTime = 0;        ///< and its open (a file may take a closed one's place)
    uint64_t analysedCodeGeneration = 0;  ///< and the code analysed then (CORE_CodeGeneration)
    bool analysisPending = false;        ///< due at the next tick: a program opened, or asked for while one opened
    bool dataSetupChanged = true;
    uint64_t dataLastCount = 0;
    uint64_t powerLastCount = 0;
    qint64 dataLastRepaintMs = 0;
    qint64 powerLastConsumeMs = 0;
    qint64 powerLastAvgLabelMs = 0;
    PaneStatus dataStatus, powerStatus;
    bool forceAutoScroll = false;
    int64_t lastCursorTime = 0;
};
