/*
 * Builds the memory usage window and keeps its picture in step with the memory map, the font, the
 * zoom slider and the two scroll bars. Init loads the open program's regions and Clear resets the
 * map; both empty the layout first, because its items point at regions that belong to the map.
 * Scrolling, zooming, font changes and fitting meet in OnScrollBarValueChanged, which sizes the
 * bars, lays out the items, writes the title and asks for a repaint. The canvas is a plain widget:
 * eventFilter receives its events, paints it and hands input to the navigation handlers. Loading
 * is put off while the window is hidden, until it is shown or exported.
 */
#include "memory_usage_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QWheelEvent>

#include "app_log.h"
#include "core_support.h"
#include "disassembly_export.h"
#include "elfw_state.h"
#include "gui_widgets.h"
#include "hfile.h"
#include "location_text.h"
#include "mem_map_config_dialog.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "unattended_gate.h"

namespace {
// Set by the constructor and reset by the destructor; the window is not owned through this
// pointer.
CMemoryUsageWindow* g_memoryUsageInstance = nullptr;

// Fits LogMessage to the signature of the map's message callback; the second argument is dropped.
int MapMessage(const char* text, uint32_t) { return LogMessage(text, 0x42); }
}  // namespace

CMemoryUsageWindow* CMemoryUsageWindow::Instance() { return g_memoryUsageInstance; }

// The order matters: SetFont and Clear at the end use the canvas, both bars, the slider and the
// layout's LabelWidth callback, so these must exist by then.
CMemoryUsageWindow::CMemoryUsageWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    g_memoryUsageInstance = this;
    // The name is also part of the settings group read below and written by the destructor, so the
    // fallback has to be in place before the settings are read.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("MemoryUsageWindow"));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QWidget(central);
    canvas_->setObjectName(QStringLiteral("canvasWidget"));
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, Qt sends move events only while a button is held, and tool tips need the
    // plain moves too.
    canvas_->setMouseTracking(true);
    vBar_ = new QScrollBar(Qt::Vertical, central);
    vBar_->setObjectName(QStringLiteral("verticalScrollBar"));
    vBar_->setInvertedAppearance(true);  // value 0 shows the lowest addresses, at the bottom
    hBar_ = new QScrollBar(Qt::Horizontal, central);
    hBar_->setObjectName(QStringLiteral("horizontalScrollBar"));
    grid->addWidget(canvas_, 0, 0);
    grid->addWidget(vBar_, 0, 1);
    grid->addWidget(hBar_, 1, 0);
    setCentralWidget(central);
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);

    auto* bar = new QToolBar(tr("Tool Bar"), this);
    bar->setLayoutDirection(Qt::RightToLeft);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, bar);
    // Each action is added to the window itself as well as to any tool bar, so its shortcut works
    // while the window or one of its children has the focus, even though the bar stays hidden.
    auto action = [this](const char* objectName, const QString& text, const QString& tip, const QString& shortcut) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(objectName));
        a->setToolTip(tip);
        if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        return a;
    };
    QAction* zoomIn = action("actionMemUsageZoomIn", tr("Zoom &In"), tr("Zoom In"), QStringLiteral("+"));
    QAction* zoomOut = action("actionMemUsageZoomOut", tr("Zoom &Out"), tr("Zoom Out"), QStringLiteral("-"));
    QAction* showAll = action("actionMemUsageShowAll", tr("&Show All Regions"), tr("Show All Regions"), QStringLiteral("Ctrl+A"));
    QAction* gotoDialog = action("actionMemUsageGotoDialog", tr("&Go To..."), tr("Go To Location"), QStringLiteral("Ctrl+G"));
    gotoDialog->setIcon(QIcon(QStringLiteral(":/Resources/Icons/go-to.png")));
    QAction* editSegments = action("actionMemUsageEditSegments", tr("&Edit Regions..."),
                                   tr("Open Memory Segment Configuration Dialog"), QString());
    editSegments->setIconText(tr("Edit Segment"));
    zoom_ = new QSlider(Qt::Horizontal, bar);
    zoom_->setMinimumWidth(50);
    zoom_->setMaximumWidth(175);
    // The slider is the one store of the zoom: the layout is given zoom_->value() on every pass.
    // Single and page steps are both a twentieth of the range.
    zoom_->setRange(0, UsageLayout::kZoomMax);
    zoom_->setSingleStep(UsageLayout::kZoomMax / 20);
    zoom_->setPageStep(UsageLayout::kZoomMax / 20);
    bar->addAction(zoomIn);
    bar->addWidget(zoom_);
    bar->addAction(zoomOut);
    bar->hide();

    connect(zoomIn, &QAction::triggered, this, &CMemoryUsageWindow::OnActionZoomInTriggered);
    connect(zoomOut, &QAction::triggered, this, &CMemoryUsageWindow::OnActionZoomOutTriggered);
    connect(showAll, &QAction::triggered, this, &CMemoryUsageWindow::ScaleToFitAllRegions);
    connect(gotoDialog, &QAction::triggered, this, &CMemoryUsageWindow::OnActionGotoDialogTriggered);
    connect(editSegments, &QAction::triggered, this, &CMemoryUsageWindow::OnActionEditSegmentsTriggered);
    connect(vBar_, &QScrollBar::valueChanged, this, &CMemoryUsageWindow::OnScrollBarValueChanged);
    connect(hBar_, &QScrollBar::valueChanged, this, &CMemoryUsageWindow::OnScrollBarValueChanged);
    connect(zoom_, &QSlider::valueChanged, this, &CMemoryUsageWindow::OnZoomSliderValueChanged);
    for (QScrollBar* bar : {vBar_, hBar_}) {
        // The signal carries the action alone, so the lambda adds the bar it came from.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) { OnScrollBarActionTriggered(action, bar); });
    }
    connect(this, &QWidget::customContextMenuRequested, this, &CMemoryUsageWindow::ShowContextMenu);
    tooltipTimer_.setSingleShot(true);
    connect(&tooltipTimer_, &QTimer::timeout, this, &CMemoryUsageWindow::OnTooltipDelayTimeout);
    canvas_->setFocusPolicy(Qt::StrongFocus);
    canvas_->grabGesture(Qt::PinchGesture);
    // The canvas has no class of its own; its painting and input are done in eventFilter. The
    // second filter, on the window, catches keys pressed while the canvas lacks the focus.
    canvas_->installEventFilter(this);
    installEventFilter(this);

    // The layout knows no widgets, so it measures labels through this callback. Only the first
    // line counts; an alias on the second line does not widen the label.
    layout_.LabelWidth = [this](const MemMapRegion& r) {
        return canvas_->fontMetrics().horizontalAdvance(LabelText(r).section(QLatin1Char('\n'), 0, 0));
    };
    lastDialogInput_ = CSettingsGroup({QStringLiteral("AppData"), objectName()})
                           .Value(QStringLiteral("LastDialogInput"), QStringLiteral("0"))
                           .toString();
    SetFont(FONT_APP, GuiUtil::GetFont(FONT_APP));
    Clear();
}

CMemoryUsageWindow::~CMemoryUsageWindow() {
    CSettingsGroup({QStringLiteral("AppData"), objectName()}).SetValue(QStringLiteral("LastDialogInput"), lastDialogInput_);
    layout_.Clear();
    // If another window has been constructed since, the pointer already names that one and must
    // stay.
    if (g_memoryUsageInstance == this) g_memoryUsageInstance = nullptr;
}

bool CMemoryUsageWindow::IsEmpty() const { return MemoryMap::GetRegionCount(REGION_ALL) == 0; }

QString CMemoryUsageWindow::GetEmptyWindowText(int) const { return tr("No data"); }

// The layout lets go of the regions before the map releases them.
void CMemoryUsageWindow::Clear() {
    layout_.Clear();
    symbolHandles_.clear();
    // Anchors, rubber band and drag state are in coordinates of the old picture and mean nothing
    // after the reset.
    nav_ = Navigation();
    MemoryMap::ResetMemoryMap();
    MemoryMap::SetMapMessageCallback(MapMessage);
    emit ContentChanged();
    SetWindowTitle(GetName());
    emit ContentChanged();
}

void CMemoryUsageWindow::Init() {
    // Selection, items and cached symbol handles refer to the previous contents, so they go before
    // the map is loaded again.
    UnselectAll();
    layout_.Clear();
    symbolHandles_.clear();
    MemoryMap::SetMapMessageCallback(MapMessage);
    MemoryMap::LoadProgramRegions(ELFW_File);
    SetWindowTitle(GetName());
    emit ContentChanged();
    OnScrollBarValueChanged();
    ScaleToFitAllRegions();
}

void CMemoryUsageWindow::OnProgramFileOpened(const QString& path) {
    CWindow::OnProgramFileOpened(path);
    // A hidden window skips the work; OnVisibilityChanged and Export call Init later if the map
    // has no sections.
    if (IsVisible()) Init();
}

void CMemoryUsageWindow::OnVisibilityChanged(bool visible) {
    // Sections are counted rather than all regions, so a map holding nothing but memory segments
    // still counts as not loaded.
    if (visible && MemoryMap::GetRegionCount(REGION_SECTION) == 0) Init();
    CWindow::OnVisibilityChanged(visible);
}

void CMemoryUsageWindow::Repaint() {
    // Both calls only schedule a paint, so several changes in a row cost one repaint. With the
    // canvas hidden, the window itself is refreshed instead.
    if (canvas_->isVisible()) canvas_->update();
    else update();
}

void CMemoryUsageWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP) {
        QFont f = font;
        f.setStyleStrategy(QFont::PreferAntialias);
        canvas_->setFont(f);
        const QFontMetrics metrics(f);
        layout_.LineHeight = metrics.height();
        layout_.CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
        layout_.AddressTextWidth = AddressTextWidth();
        // Label widths and line heights went into the placed items, so they are dropped and the
        // next line lays them out with the new metrics.
        layout_.Clear();
        OnScrollBarValueChanged();
    }
    CWindow::SetFont(fontId, font);
}

// Collects the whole text first and writes it in one call. Start is hexadecimal and Size decimal:
// a section at depth 1 from 0x08000100 with 256 bytes gives "1,Section,<name>,0x08000100,256" on a
// 32-bit core.
bool CMemoryUsageWindow::Export(const QString& filePath, QString& errorMessage) {
    // A window not yet in sight has not read the program's part of the map.
    if (MemoryMap::GetRegionCount(REGION_SECTION) == 0) Init();
    // Indexed by the region type itself, so the order must follow the values of the three REGION_
    // constants used below.
    static const char* const kTypeNames[] = {"Segment", "Section", "Symbol"};
    QString out = QStringLiteral("Level,Type,Name,Start,Size\n");
    for (int type : {REGION_SEGMENT, REGION_SECTION, REGION_SYMBOL}) {
        const uint32_t count = MemoryMap::GetRegionCount(type);
        for (uint32_t i = 0; i < count; ++i) {
            MemMapRegion* r = nullptr;
            if (MemoryMap::GetRegion(type, i, &r) != 0 || !r) continue;
            out += QString::number(r->Depth) + u',' + QLatin1String(kTypeNames[type]) + u',' +
                   DasmCsvField(MemoryMap::RegionName(*r)) + QStringLiteral(",0x") + AddressText(r->Start) + u',' +
                   QString::number(r->Size) + u'\n';
        }
    }
    if (HFile::WriteText(filePath, out, "UTF-8", false) < 0) {
        errorMessage = QStringLiteral("Could not write %1").arg(filePath);
        return false;
    }
    return true;
}

QString CMemoryUsageWindow::AddressText(uint64_t address) const {
    // Two digits per address byte, with 4 bytes assumed while the core's size is still 0.
    const int digits = 2 * int(CORE_AddrSize ? CORE_AddrSize : 4);
    // Cuts the value to the address size: with 8 digits, 0x1FFFFFFFF becomes FFFFFFFF. At 16
    // digits the mask is skipped, since shifting a 64-bit value by 64 is undefined.
    if (digits < 16) address &= (1ull << (4 * digits)) - 1;
    return QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

// The width of the widest address text: 8 digits, or 16 once the core's
// addresses are 64-bit (its support may come after the window's font), each as
// wide as the font's widest hex digit ("F" is narrower than "0" in most fonts).
int CMemoryUsageWindow::AddressTextWidth() const {
    const QFontMetrics metrics(canvas_->font());
    int digit = 0;
    for (QChar c : QStringLiteral("0123456789ABCDEF")) digit = std::max(digit, metrics.horizontalAdvance(c));
    // AddressText pads to a fixed length, so any address would give the same count. With 8 digits
    // and a widest digit of 9 pixels the result is 72.
    return int(AddressText(~0ull).size()) * digit;
}

void CMemoryUsageWindow::OnScrollBarValueChanged() {
    // Setting a bar's range below can change its value and emit valueChanged, which is connected
    // to this method; the flag stops that recursion. Any return added further down must reset it
    // first.
    if (relayingOut_) return;
    relayingOut_ = true;
    // Compared on every pass because the core's address size can change without a call to SetFont.
    if (AddressTextWidth() != layout_.AddressTextWidth) {
        layout_.AddressTextWidth = AddressTextWidth();
        layout_.Clear();
    }
    // The picture shows once the map holds a region ("No data" before).
    if (IsEmpty() != shownEmpty_) {
        shownEmpty_ = IsEmpty();
        emit ContentChanged();
    }
    // The bars' ranges come from the layout's size; the items from the layout they lead to.
    layout_.Place(canvas_->width(), canvas_->height(), zoom_->value(), hBar_->value(), vBar_->value());
    // setRange also clamps the bar's value. That is why Relayout below reads both values afresh
    // instead of reusing those given to Place.
    vBar_->setRange(0, layout_.VScrollMax());
    vBar_->setPageStep(int(std::lround(layout_.ViewRect.height())));
    // A fiftieth of a page, but at least 1: a page of 1000 steps by 20, while a page of 30 would
    // give 0 and leave the arrows dead.
    vBar_->setSingleStep(std::max(1, vBar_->pageStep() / 50));
    hBar_->setRange(0, layout_.HScrollMax());
    hBar_->setVisible(layout_.HScrollMax() > 0);
    layout_.Relayout(canvas_->width(), canvas_->height(), zoom_->value(), hBar_->value(), vBar_->value());
    // Title: the range the first column's boxes show from the canvas bottom to its top, as
    // their address labels give it (a box the canvas cuts ends at the plot area's edge).
    uint64_t loAddress = 0, hiAddress = 0, unused = 0;
    if (!layout_.ColumnTypes.empty()) {
        const double x = layout_.ColumnLeft(0) + layout_.ColumnWidth[0] / 2.0;
        // The margin is in pixels and the view in plot units; ScaleY converts it, so the two
        // probes reach the canvas edges beyond the plot area.
        const double margin = UsageLayout::kMargin * layout_.ScaleY;
        const QRectF& view = layout_.ViewRect;
        // Plot y grows with the address, so the top of the canvas is y plus height. VisibleRange
        // fills both ends, and the one not wanted goes into unused.
        if (const MemMapRegion* top = layout_.NearestRegionAt(QPointF(x, view.y() + view.height() + margin), true))
            layout_.VisibleRange(*top, &unused, &hiAddress);
        if (const MemMapRegion* bottom = layout_.NearestRegionAt(QPointF(x, view.y() - margin)))
            layout_.VisibleRange(*bottom, &loAddress, &unused);
    }
    QString title = tr("Memory Usage");
    // With no column or no region found both ends stay 0, and the title carries no range.
    if (loAddress != hiAddress) title += QStringLiteral("  ") + AddressText(loAddress) + QLatin1Char('-') + AddressText(hiAddress);
    SetWindowTitle(title);
    relayingOut_ = false;
    Repaint();
}

void CMemoryUsageWindow::ScaleToFitAllRegions() {
    // Each round reads the content's height alone: the items come with the last layout.
    layout_.Place(canvas_->width(), canvas_->height(), zoom_->value(), 0, 0);
    // An empty map has no height; at least 1 goes into the zoom computation. The plot height below
    // is held to 1 in the same way for a canvas smaller than its two margins.
    const uint64_t span = uint64_t(std::max(1.0, layout_.ContentHeight));
    const int plotHeight = std::max(1, canvas_->height() - 2 * UsageLayout::kMargin);
    // Unblocked, each setValue would run OnZoomSliderValueChanged, with a full layout and a
    // recentring per round.
    const QSignalBlocker blockZoom(zoom_);
    // The gaps grow with the zoom: fit the regions, then the gaps at that zoom.
    zoom_->setValue(UsageLayout::ZoomToFit(span, plotHeight));
    // Each round measures the content at the zoom just found and corrects the zoom for it. The
    // fixed count bounds the work even if the value has not settled.
    for (int i = 0; i < 3; ++i) {
        layout_.Place(canvas_->width(), canvas_->height(), zoom_->value(), 0, 0);
        zoom_->setValue(UsageLayout::ZoomToFit(uint64_t(std::max(1.0, layout_.ContentHeight)), plotHeight));
    }
    // Moving the bar silently leaves a single full layout, the explicit call below.
    const QSignalBlocker blockBar(vBar_);
    vBar_->setValue(0);
    OnScrollBarValueChanged();
}

// The memory segments through the region dialog; the picture is rebuilt afterwards.
void CMemoryUsageWindow::OnActionEditSegmentsTriggered() {
    CMemMapConfigDialog::EditMemorySegments(GuiUtil::GetMainWindow());
    // Runs whether or not something was edited, so the view returns to showing all regions.
    Init();
}

void CMemoryUsageWindow::OnZoomSliderValueChanged(int) {
    // The argument is not used, as the layout reads the slider itself. The anchor is taken in the
    // old layout, and CentreOn brings that same plot point back to the middle of the new one.
    nav_.ZoomAnchor = ZoomAnchorNow();  // before the layout changes
    Relayout();
    CentreOn(nav_.ZoomAnchor);
}

// Events of the canvas (and key presses of the window) drive the navigation;
// every event then goes on to the window's own filter.
bool CMemoryUsageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        switch (event->type()) {
            // OnPaint returns true for the canvas, which ends the event here and keeps the
            // widget's own painting from running.
            case QEvent::Paint: return OnPaint(canvas_);
            case QEvent::MouseButtonPress:
                OnWindowClicked(static_cast<QMouseEvent*>(event));
                OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
                break;
            // Qt sends the second press of a pair as this event instead of MouseButtonPress, so
            // the press handlers have run only for the first click; the release handler runs for
            // both.
            case QEvent::MouseButtonDblClick:
                Repaint();
                if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) ZoomToSelection();
                break;
            case QEvent::MouseMove: OnMouseMoved(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseButtonRelease: OnMouseButtonReleased(static_cast<QMouseEvent*>(event)); break;
            case QEvent::Wheel: OnMouseWheelScrolled(static_cast<QWheelEvent*>(event)); return true;
            case QEvent::KeyPress: {
                // The navigation keys stop here, so that the window does not take them again.
                static const QList<int> navigation = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Home,   Qt::Key_End,
                                                      Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Up,     Qt::Key_Down,
                                                      Qt::Key_PageUp, Qt::Key_PageDown};
                auto* key = static_cast<QKeyEvent*>(event);
                OnKeyPressed(key);
                if (navigation.contains(key->key())) {
                    // The base filter still sees the key, but its answer is ignored. Returning
                    // true keeps the key from travelling up to the window, where the branch at the
                    // end would handle it a second time.
                    CWindow::eventFilter(watched, event);
                    return true;
                }
                break;
            }
            // The canvas was resized, but the size passed on is the window's.
            case QEvent::Resize: OnSizeChanged(width(), height()); break;
            case QEvent::ContextMenu:
                ShowContextMenu(GetContextMenuPos(static_cast<QContextMenuEvent*>(event)));
                return true;
            case QEvent::ToolTip: return true;  // our own tool tip, after the mouse rests
            case QEvent::Gesture:
                // gesture() gives null when the event carries no pinch; the event then goes on to
                // the base filter.
                if (auto* pinch = static_cast<QPinchGesture*>(static_cast<QGestureEvent*>(event)->gesture(Qt::PinchGesture))) {
                    OnPinchGestureEvent(pinch);
                    return true;
                }
                break;
            default: break;
        }
    } else if (watched == this && event->type() == QEvent::KeyPress) {
        OnKeyPressed(static_cast<QKeyEvent*>(event));
    }
    return CWindow::eventFilter(watched, event);
}
