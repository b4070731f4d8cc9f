#include "memory_usage_window.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QToolTip>
#include <QWheelEvent>

#include "app_log.h"
#include "core_support.h"
#include "elfw_state.h"
#include "gui_widgets.h"
#include "location_text.h"
#include "mem_map_config_dialog.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "unattended_gate.h"

namespace {
CMemoryUsageWindow* g_instance = nullptr;
const QColor kSegmentColour(0xF2, 0xF2, 0xF7), kSymbolColour(0xFF, 0xFD, 0xF7);

int MapMessage(const char* text, uint32_t) { return LogMessage(text, 0x42); }
}  // namespace

CMemoryUsageWindow* CMemoryUsageWindow::Instance() { return g_instance; }

CMemoryUsageWindow::CMemoryUsageWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    g_instance = this;
    if (objectName().isEmpty()) setObjectName(QStringLiteral("MemoryUsageWindow"));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QWidget(central);
    canvas_->setObjectName(QStringLiteral("canvasWidget"));
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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

    auto* bar = new QToolBar(tr("toolBar"), this);
    bar->setLayoutDirection(Qt::RightToLeft);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, bar);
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
    connect(zoom_, &QSlider::valueChanged, this, &CMemoryUsageWindow::OnScrollBarValueChanged);
    canvas_->installEventFilter(this);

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
    if (g_instance == this) g_instance = nullptr;
}

bool CMemoryUsageWindow::IsEmpty() const { return MemoryMap::GetRegionCount(REGION_ALL) == 0; }

QString CMemoryUsageWindow::GetEmptyWindowText(int) const { return tr("No data"); }

// The layout lets go of the regions before the map releases them.
void CMemoryUsageWindow::Clear() {
    layout_.Clear();
    MemoryMap::ResetMemoryMap();
    MemoryMap::SetMapMessageCallback(MapMessage);
    emit ContentChanged();
    SetWindowTitle(GetName());
    emit ContentChanged();
}

void CMemoryUsageWindow::Init() {
    UnselectAll();
    layout_.Clear();
    MemoryMap::SetMapMessageCallback(MapMessage);
    MemoryMap::LoadProgramRegions(ELFW_File);
    SetWindowTitle(GetName());
    emit ContentChanged();
    OnScrollBarValueChanged();
    ScaleToFitAllRegions();
}

void CMemoryUsageWindow::Repaint() {
    if (canvas_->isVisible()) canvas_->update();
    else update();
}

void CMemoryUsageWindow::UnselectAll() {
    layout_.Selection = UsageLayoutItem();
    Repaint();
}

void CMemoryUsageWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP) {
        QFont f = font;
        f.setStyleStrategy(QFont::PreferAntialias);
        canvas_->setFont(f);
        const QFontMetrics metrics(f);
        layout_.LineHeight = metrics.height();
        layout_.CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
        layout_.AddressTextWidth = metrics.horizontalAdvance(AddressText(~0ull));
        layout_.Clear();
        OnScrollBarValueChanged();
    }
    CWindow::SetFont(fontId, font);
}

QString CMemoryUsageWindow::AddressText(uint64_t address) const {
    const int digits = 2 * int(CORE_AddrSize ? CORE_AddrSize : 4);
    if (digits < 16) address &= (1ull << (4 * digits)) - 1;
    return QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

QString CMemoryUsageWindow::LabelText(const MemMapRegion& r) const {
    QString text = MemoryMap::RegionName(r);
    if (r.AliasIndex != 0 && r.Type != REGION_SEGMENT) {
        MemMapRegion alias = r;
        alias.NameIndex = uint32_t(r.AliasIndex);
        const QString other = MemoryMap::RegionName(alias);
        if (!other.isEmpty()) text += QLatin1Char('\n') + other;
    }
    return text;
}

void CMemoryUsageWindow::OnScrollBarValueChanged() {
    if (relayingOut_) return;
    relayingOut_ = true;
    // The picture shows once the map holds a region ("No data" before).
    if (IsEmpty() != shownEmpty_) {
        shownEmpty_ = IsEmpty();
        emit ContentChanged();
    }
    layout_.Relayout(canvas_->width(), canvas_->height(), zoom_->value(), hBar_->value(), vBar_->value());
    vBar_->setRange(0, layout_.VScrollMax());
    vBar_->setPageStep(int(std::lround(layout_.ViewRect.height())));
    vBar_->setSingleStep(std::max(1, vBar_->pageStep() / 50));
    hBar_->setRange(0, layout_.HScrollMax());
    hBar_->setVisible(layout_.HScrollMax() > 0);
    layout_.Relayout(canvas_->width(), canvas_->height(), zoom_->value(), hBar_->value(), vBar_->value());
    // Title: the lowest and highest address in view.
    const uint64_t lo = layout_.DisplayOfPlotY(layout_.ViewRect.y());
    const uint64_t hi = layout_.DisplayOfPlotY(layout_.ViewRect.y() + layout_.ViewRect.height());
    MemMapRegion* low = nullptr;
    MemMapRegion* high = nullptr;
    if (!layout_.ColumnTypes.empty()) {
        const int t = layout_.ColumnTypes[0];
        MemoryMap::GetRegion(t, uint32_t(std::max(0, MemoryMap::FindRegionIndex(t, 2, lo))), &low);
        MemoryMap::GetRegion(t, uint32_t(std::max(0, MemoryMap::FindRegionIndex(t, 2, hi))), &high);
    }
    const uint64_t loAddress = low ? low->Start + (lo > low->DisplayStart ? std::min(lo - low->DisplayStart, low->Size - 1) : 0) : 0;
    const uint64_t hiAddress = high ? high->Start + std::min(hi - std::min(hi, high->DisplayStart), high->Size - 1) : 0;
    QString title = tr("Memory Usage");
    if (loAddress != hiAddress) title += QStringLiteral("  ") + AddressText(loAddress) + QLatin1Char('-') + AddressText(hiAddress);
    SetWindowTitle(title);
    relayingOut_ = false;
    Repaint();
}

void CMemoryUsageWindow::ScaleToFit(uint64_t start, uint64_t size) {
    // The display address of the start: that of the region holding it, plus the offset.
    uint64_t display = start;
    for (int t : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT}) {
        const int i = MemoryMap::FindRegionIndex(t, 0, start);
        MemMapRegion* r = nullptr;
        if (i >= 0 && MemoryMap::GetRegion(t, uint32_t(i), &r) == 0) {
            display = r->DisplayStart + (start >= r->Start ? start - r->Start : 0);
            break;
        }
    }
    const int plotHeight = std::max(1, canvas_->height() - 2 * UsageLayout::kMargin);
    const QSignalBlocker blockZoom(zoom_);
    zoom_->setValue(UsageLayout::ZoomToFit(size, plotHeight));
    OnScrollBarValueChanged();
    const QSignalBlocker blockBar(vBar_);
    vBar_->setValue(int(std::clamp(layout_.PlotYOf(display), 0.0, double(vBar_->maximum()))));
    OnScrollBarValueChanged();
}

void CMemoryUsageWindow::ScaleToFitAllRegions() {
    layout_.Relayout(canvas_->width(), canvas_->height(), zoom_->value(), 0, 0);
    const uint64_t span = uint64_t(std::max(1.0, layout_.ContentHeight));
    const int plotHeight = std::max(1, canvas_->height() - 2 * UsageLayout::kMargin);
    const QSignalBlocker blockZoom(zoom_);
    // The gaps grow with the zoom: fit the regions, then the gaps at that zoom.
    zoom_->setValue(UsageLayout::ZoomToFit(span, plotHeight));
    for (int i = 0; i < 3; ++i) {
        layout_.Relayout(canvas_->width(), canvas_->height(), zoom_->value(), 0, 0);
        zoom_->setValue(UsageLayout::ZoomToFit(uint64_t(std::max(1.0, layout_.ContentHeight)), plotHeight));
    }
    const QSignalBlocker blockBar(vBar_);
    vBar_->setValue(0);
    OnScrollBarValueChanged();
}

void CMemoryUsageWindow::SelectRegion(int type, uint64_t address) {
    const int types[] = {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT};
    for (int t : types) {
        if (type != REGION_ALL && type != t) continue;
        const int i = MemoryMap::FindRegionIndex(t, 0, address);
        MemMapRegion* r = nullptr;
        if (i < 0 || MemoryMap::GetRegion(t, uint32_t(i), &r) != 0 || address < r->Start || address >= r->Start + r->Size)
            continue;
        layout_.Selection = {r, r, 0};
        Repaint();
        return;
    }
}

void CMemoryUsageWindow::ZoomBy(int steps, const QPointF& anchorPixel) {
    const QPointF anchor = layout_.PixelToPlot.map(anchorPixel);
    const uint64_t display = layout_.DisplayOfPlotY(anchor.y());
    {
        const QSignalBlocker block(zoom_);
        zoom_->setValue(std::clamp(zoom_->value() + steps * zoom_->singleStep(), 0, UsageLayout::kZoomMax));
    }
    OnScrollBarValueChanged();
    // Keep the address under the anchor where it was.
    const double below = (canvas_->height() - UsageLayout::kMargin - anchorPixel.y()) * layout_.ScaleY;
    const QSignalBlocker block(vBar_);
    vBar_->setValue(int(std::clamp(layout_.PlotYOf(display) - below, 0.0, double(vBar_->maximum()))));
    OnScrollBarValueChanged();
}

void CMemoryUsageWindow::OnActionZoomInTriggered() { ZoomBy(-1, QPointF(canvas_->width() / 2.0, canvas_->height() / 2.0)); }
void CMemoryUsageWindow::OnActionZoomOutTriggered() { ZoomBy(1, QPointF(canvas_->width() / 2.0, canvas_->height() / 2.0)); }

void CMemoryUsageWindow::OnActionGotoDialogTriggered() {
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Go To"), tr("Address:"), tr("Cancel"), 0);
        return;
    }
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Go To"), tr("Address, symbol or expression:"), QLineEdit::Normal,
                                               lastDialogInput_, &ok);
    if (!ok || text.isEmpty()) return;
    lastDialogInput_ = text;
    uint64_t address = 0;
    int32_t size = 0;
    if (!EvalExprToLocation(text, &address, &size)) return;
    ScaleToFit(address, std::max<uint64_t>(uint64_t(size), 64));
    SelectRegion(REGION_ALL, address);
}

// The memory segments through the region dialog; the picture is rebuilt afterwards.
void CMemoryUsageWindow::OnActionEditSegmentsTriggered() {
    CMemMapConfigDialog::EditMemorySegments(GuiUtil::GetMainWindow());
    Init();
}

bool CMemoryUsageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        switch (event->type()) {
            case QEvent::Paint: return OnPaint(canvas_);
            case QEvent::Resize: OnScrollBarValueChanged(); break;
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() == Qt::LeftButton) {
                    MemMapRegion* r = layout_.RegionAt(layout_.PixelToPlot.map(e->position()));
                    layout_.Selection = r ? UsageLayoutItem{r, r, 0} : UsageLayoutItem();
                    Repaint();
                }
                break;
            }
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(event);
                if (e->modifiers() & Qt::ControlModifier) ZoomBy(e->angleDelta().y() > 0 ? -1 : 1, e->position());
                else vBar_->setValue(vBar_->value() + (e->angleDelta().y() > 0 ? 1 : -1) * vBar_->singleStep() * 3);
                return true;
            }
            case QEvent::ToolTip: {
                auto* e = static_cast<QHelpEvent*>(event);
                MemMapRegion* r = layout_.RegionAt(layout_.PixelToPlot.map(QPointF(e->pos())));
                if (r)
                    QToolTip::showText(e->globalPos(), LabelText(*r) + QStringLiteral("\n") + AddressText(r->Start) +
                                                           QLatin1Char('-') + AddressText(r->Start + r->Size - 1) +
                                                           QStringLiteral(" (%1 bytes)").arg(r->Size), canvas_);
                else QToolTip::hideText();
                return true;
            }
            default: break;
        }
    }
    return CWindow::eventFilter(watched, event);
}

void CMemoryUsageWindow::PaintRegion(QPainter& p, const MemMapRegion& r) {
    const QRectF box = layout_.PixelBox(r);
    const QColor fill = r.Type == REGION_SEGMENT ? kSegmentColour
                        : r.Type == REGION_SYMBOL ? kSymbolColour
                                                  : palette().color(QPalette::AlternateBase);
    const QColor text = palette().color(QPalette::Text);
    const QColor faint = text.lighter(250);
    const QRectF visible = box.intersected(QRectF(canvas_->rect()).adjusted(0, -UsageLayout::kMargin, 0, UsageLayout::kMargin));
    p.setPen(QPen(faint.lighter(150), 1));
    p.setBrush(fill);
    p.drawRect(visible);
    if (visible.height() < std::max(1, layout_.LineHeight / 3)) return;
    QRectF label = visible.adjusted(layout_.CharWidth, 0, -layout_.CharWidth, 0);
    if (r.SubtreeDepth > 0) {
        const int c = layout_.ColumnOfType(r.Type);
        const double indent = double(r.SubtreeDepth) * layout_.ColumnWidth[size_t(c)] / (MemoryMap::MaxDepth(r.Type) + 1);
        label.adjust(indent, 0, 0, 0);
    }
    QFont font = canvas_->font();
    if (visible.height() < layout_.LineHeight) font.setPixelSize(std::max(1, int(0.8 * visible.height())));
    p.setFont(font);
    if (r.Type != REGION_SYMBOL && visible.height() > 5 * layout_.LineHeight) {
        p.setPen(faint);
        p.drawText(label, Qt::AlignBottom | Qt::AlignHCenter, AddressText(r.Start));
        p.drawText(label, Qt::AlignTop | Qt::AlignHCenter, AddressText(r.Start + r.Size - 1));
    }
    p.setPen(text);
    p.drawText(label, (r.Type == REGION_SYMBOL ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, LabelText(r));
}

bool CMemoryUsageWindow::OnPaint(QWidget* widget) {
    if (widget != canvas_) return false;
    QPainter p(canvas_);
    p.fillRect(canvas_->rect(), palette().color(QPalette::Base));
    const QColor faint = palette().color(QPalette::Text).lighter(250);
    for (int t : layout_.ColumnTypes) {
        for (const UsageLayoutItem& item : std::as_const(layout_.Items[t])) {
            if (!item.First || !item.Last) continue;
            if (item.SizeClass == 2 && item.First != item.Last) {
                QRectF group = layout_.PixelBox(*item.First).united(layout_.PixelBox(*item.Last));
                p.setPen(QPen(faint.lighter(180), 1));
                p.setBrush(item.First->Type == REGION_SYMBOL ? kSymbolColour : kSegmentColour);
                p.drawRect(group);
                if (group.height() >= layout_.LineHeight) {
                    p.setPen(faint);
                    p.setFont(canvas_->font());
                    p.drawText(group.adjusted(layout_.CharWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                               QStringLiteral("%1 regions").arg(item.Last->ListIndex - item.First->ListIndex + 1));
                }
                continue;
            }
            // The region, then the regions nested in it, shallow levels first.
            PaintRegion(p, *item.First);
            const uint32_t count = MemoryMap::GetRegionCount(t);
            for (uint32_t i = item.First->ListIndex + 1; i < count; ++i) {
                MemMapRegion* inner = nullptr;
                MemoryMap::GetRegion(t, i, &inner);
                if (inner->Depth == 0) break;
                PaintRegion(p, *inner);
            }
        }
    }
    if (layout_.Selection.First && layout_.Selection.Last) {
        const QRectF frame = layout_.PixelBox(*layout_.Selection.First).united(layout_.PixelBox(*layout_.Selection.Last));
        const QColor colour = HasFocus() ? QApplication::palette().color(QPalette::Active, QPalette::Highlight)
                                         : QApplication::palette().color(QPalette::Inactive, QPalette::Highlight).darker(200);
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame);
    }
    return true;
}
