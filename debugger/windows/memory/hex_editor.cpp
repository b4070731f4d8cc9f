// The hex editor's form, settings and commands: tool bar, actions, display
// format, access width, address size, refresh, zones, the context menu and the
// window title.
#include "hex_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

#include "hex_transfer.h"
#include "mem_dialog.h"
#include "unattended_gate.h"
#include "popup_menu.h"
#include "small_boxes.h"

namespace {
// The position of a key is its meaning: the defaults and the size checks in LoadEditorSettings and
// the value list in SaveEditorSettings follow this order. The string is split at commas, so a key
// can't contain one. Add new keys at the end, in all these places.
const char* const kSettingKeys = "Base Address,Bytes Per Item,Access Width,Show Toolbar,Address Box Items,Last Input Text";
// Runs parallel to kRateIntervals, and an index into either is also an index into the rate box:
// entry 3 is "1 s" and 1000 ms. The count of six is written out as 6 or 5 in
// OnComboBoxRefreshRateActivated and OnActionAutoRefreshTriggered.
const char* const kRateNames[] = {"100 ms", "200 ms", "500 ms", "1 s", "2 s", "5 s"};
const int kRateIntervals[] = {100, 200, 500, 1000, 2000, 5000};

// Upper-case hex padded with zeros to at least `digits` places: 0x1F with 8 digits gives
// "0000001F". A longer value is not cut.
QString HexEditorHex(uint64_t value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper(); }
}  // namespace

CHexEditor::CHexEditor(QWidget* parent, Qt::WindowFlags flags, const QString& name, const HexEditorApi& api)
    : QMainWindow(parent, flags) {
    if (parent) setWindowFlags(flags);  // a main window is a window of its own unless told otherwise
    view_.Api = api;
    view_.AsyncOwner = this;
    view_.ResetViewCache();
    // The name is also the settings group and the start of the window title, so it must be set
    // before LoadEditorSettings. Two editors of the same name read and write the same stored
    // values.
    setObjectName(name);
    BuildForm();
    // Interval 0 stands for "no rate chosen". UpdateRefreshTimer starts the timer only above 0,
    // because a QTimer with interval 0 fires on each pass of the event loop.
    autoUpdateTimer_.setInterval(0);
    editUpdateTimer_.setSingleShot(true);
    editUpdateTimer_.setInterval(500);
    autoScrollTimer_.setInterval(20);
    resizeTimer_.setSingleShot(true);
    resizeTimer_.setInterval(500);
    connect(&autoUpdateTimer_, &QTimer::timeout, this, &CHexEditor::OnAutoUpdateTimerTimeout);
    connect(&editUpdateTimer_, &QTimer::timeout, this, &CHexEditor::OnEditUpdateTimerTimeout);
    connect(&autoScrollTimer_, &QTimer::timeout, this, &CHexEditor::OnAutoScrollSelectionTimerTimeout);
    connect(&resizeTimer_, &QTimer::timeout, this, &CHexEditor::OnResizeTimerTimeout);
    // These calls need the finished form: SetEditorFont uses the overlay and the tool bar,
    // SetAccessWidth the action list. They put the view in a defined state before
    // LoadEditorSettings applies whatever was stored.
    SetEditorFont(QApplication::font());
    SetAccessWidth(0);
    ClearSelection();
    ClearChangedBytes();
    LoadEditorSettings();
    // LoadEditorSettings raises this flag only if it got a list for the address box. Raising it
    // here covers a settings callback that returns fewer values.
    addressBoxReady_ = true;
    UpdateWindowTitle();
}

// The child widgets are deleted only in the base class destructors, after this body, so the
// address box and the actions can still be read while saving.
CHexEditor::~CHexEditor() { SaveEditorSettings(); }

// Makes an action that the window owns and that Action() can find by `name`. An empty shortcut or
// a null icon is left out.
QAction* CHexEditor::NewAction(const char* name, const QString& text, const QString& tip, const QString& status,
                               const QString& shortcut, const char* icon) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(status);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    // The shortcut counts only while the focus is in this editor or one of its children. Several
    // editors in one main window can thus share keys such as Ctrl+G without Qt finding them
    // ambiguous.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (icon) action->setIcon(QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(icon)));
    addAction(action);  // shortcuts work anywhere in the editor
    return action;
}

// Searches the children by object name on each call and returns null for an unknown name. Most
// callers use the result unchecked, so a name changed in CreateActions must be changed in each
// string that refers to it.
QAction* CHexEditor::Action(const char* objectName) const { return findChild<QAction*>(QLatin1String(objectName)); }

// Each step uses what the earlier ones made: the tool bar fetches actions by name, and
// ConnectWidgets needs the text view, the scroll bar and the boxes of the tool bar.
void CHexEditor::BuildForm() {
    BuildView();
    CreateActions();
    BuildToolBar();
    ConnectWidgets();
}

// The text view of the rows and the scroll bar beside it.
void CHexEditor::BuildView() {
    resize(555, 396);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pCentralWidget"));
    auto* layout = new QHBoxLayout(central);
    layout->setObjectName(QStringLiteral("pHLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new QPlainTextEdit(central);
    textView_->setObjectName(QStringLiteral("pTextEditor"));
    textView_->viewport()->setCursor(Qt::IBeamCursor);
    textView_->setFocusPolicy(Qt::StrongFocus);
    textView_->setContextMenuPolicy(Qt::CustomContextMenu);
    textView_->setFrameShape(QFrame::Box);
    textView_->setFrameShadow(QFrame::Sunken);
    // The text view's own scroll bars stay off. `scrollBar_` takes their place, and its position
    // comes from view_.ScrollBarValue(), not from the length of a document.
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setReadOnly(true);
    // Qt's own caret and text selection are switched off; the cursor and the selection are kept in
    // `view_` as addresses.
    textView_->setTextInteractionFlags(Qt::NoTextInteraction);
    textView_->setAcceptDrops(true);
    textView_->viewport()->setAcceptDrops(true);
    textView_->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // rows not repainted keep their pixels
    // A disabled view would otherwise be drawn on the palette's disabled background; this gives it
    // the normal one.
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Normal, QPalette::Base));
    textView_->setPalette(palette);
    textView_->setMinimumWidth(25);
    layout->addWidget(textView_);
    scrollBar_ = new QScrollBar(Qt::Vertical, central);
    scrollBar_->setObjectName(QStringLiteral("pScrollBar"));
    scrollBar_->setRange(0, 100);
    layout->addWidget(scrollBar_);
    setCentralWidget(central);
    setFocusProxy(textView_);
    // With this policy QMainWindow does not open its built-in menu for showing and hiding tool
    // bars, which would change the tool bar without the "pActionMemoryShowToolbar" action knowing.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// The editor's actions: display and access widths, the memory commands, copy and paste, navigation.
void CHexEditor::CreateActions() {
    // Entry i stands for items of 1 << i bytes. OnActionDisplayFormatTriggered, SetItemSize and
    // SetAddressSize count on that order.
    const struct {
        const char* name;
        const char* text;
        const char* shortcut;
        const char* icon;
    } display[] = {{"pActionMemoryView1ByteItems", "Display &1 Byte Items", "Ctrl+1", "notification-counter.png"},
                   {"pActionMemoryView2ByteItems", "Display &2 Byte Items", "Ctrl+2", "notification-counter-02.png"},
                   {"pActionMemoryView4ByteItems", "Display &4 Byte Items", "Ctrl+3", "notification-counter-04.png"},
                   {"pActionMemoryView8ByteItems", "Display &8 Byte Items", "Ctrl+4", "notification-counter-08.png"}};
    for (const auto& d : display) {
        const QString tip = tr(d.text).remove(QLatin1Char('&'));
        QAction* a = NewAction(d.name, tr(d.text), tip, tip, QLatin1String(d.shortcut), d.icon);
        a->setCheckable(true);
        // `triggered` is emitted when the user picks the action, not by setChecked(). SetItemSize
        // can therefore set the check marks without starting this slot again.
        connect(a, &QAction::triggered, this, &CHexEditor::OnActionDisplayFormatTriggered);
        displayActions_ << a;
    }
    // The first four entries match the display widths by index; the fifth, at index 4, is the
    // automatic width, which is stored as 0. The access slots and the context menu use that index
    // directly.
    const struct {
        const char* name;
        const char* text;
        const char* icon;
    } access[] = {{"pActionMemoryAccess1ByteItems", "Access 1 Byte Items", "notification-counter-blue.png"},
                  {"pActionMemoryAccess2ByteItems", "Access 2 Byte Items", "notification-counter-02-blue.png"},
                  {"pActionMemoryAccess4ByteItems", "Access 4 Byte Items", "notification-counter-04-blue.png"},
                  {"pActionMemoryAccess8ByteItems", "Access 8 Byte Items", "notification-counter-08-blue.png"},
                  {"pActionMemoryAccessWidthAuto", "Automatic Access Width", "notification-counter-0-blue.png"}};
    for (const auto& d : access) {
        QAction* a = NewAction(d.name, tr(d.text), tr(d.text), tr(d.text), QString(), d.icon);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, &CHexEditor::OnActionAccessWidthTriggered);
        accessActions_ << a;
    }
    displayActions_[0]->setChecked(true);
    accessActions_[0]->setChecked(true);
    // For actions that need no further setup: translates the texts, makes the action and connects
    // it. The tool tip and status texts are looked up here, so callers pass plain literals.
    auto plain = [this](const char* name, const char* text, const char* tip, const char* status, const char* shortcut,
                        const char* icon, auto slot) {
        QAction* a = NewAction(name, tr(text), tr(tip), tr(status), QLatin1String(shortcut), icon);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QAction* fill = NewAction("pActionMemoryFill", tr("&Fill..."), tr("Fill Memory Area"), tr("Fill Memory Area"),
                              QStringLiteral("Ctrl+I"), "document--pencil.png");
    connect(fill, &QAction::triggered, this, &CHexEditor::OnActionFillTriggered);
    QAction* load = NewAction("pActionMemoryLoad", tr("&Load..."), tr("Load Memory Data from File"),
                              tr("Load Memory Data from File"), QStringLiteral("Ctrl+L"), "drive-upload.png");
    connect(load, &QAction::triggered, this, &CHexEditor::OnActionLoadTriggered);
    QAction* save = NewAction("pActionMemorySave", tr("Sav&e..."), tr("Save Memory Data to File"),
                              tr("Save Memory Data to File"), QStringLiteral("Ctrl+E"), "drive-download.png");
    connect(save, &QAction::triggered, this, &CHexEditor::OnActionSaveTriggered);
    plain("pActionMemoryGoto", "&Go To...", "Go To Memory Location", "Go To Memory Location", "Ctrl+G", "go-to.png",
          &CHexEditor::OnActionGotoTriggered);
    plain("pActionMemoryAutoRefresh", "Periodic &Refresh...", "Set Auto Refresh Interval", "Set Auto Refresh Interval",
          "Ctrl+R", "clock-select.png", &CHexEditor::OnActionAutoRefreshTriggered);
    plain("pActionMemoryManualRefresh", "Refresh now", "Refresh now", "Refresh now", "",
                                "arrow-refresh.png", &CHexEditor::OnActionManualRefreshTriggered);
    QAction* whenRunning = NewAction("pActionMemoryRefreshWhenRunning", tr("Refresh when running"),
                                     tr("Refresh when running"), tr("Refresh when running"), QString(),
                                     "arrow-refresh-running.png");
    whenRunning->setCheckable(true);
    // The tool bar shows the icon; in a menu the entry shows only its check mark.
    whenRunning->setIconVisibleInMenu(false);
    connect(whenRunning, &QAction::triggered, this, &CHexEditor::OnActionMemoryRefreshWhenRunningTriggered);
    QAction* whenHalted = NewAction("pActionMemoryRefreshWhenHalted", tr("Refresh when halted"),
                                    tr("Refresh when halted"), tr("Refresh when halted"), QString(),
                                    "arrow-refresh-halted.png");
    whenHalted->setCheckable(true);
    whenHalted->setIconVisibleInMenu(false);
    connect(whenHalted, &QAction::triggered, this, &CHexEditor::OnActionMemoryRefreshWhenHaltedTriggered);
    QAction* showToolbar = NewAction("pActionMemoryShowToolbar", tr("&Toolbar"), tr("Show/Hide Toolbar"),
                                     tr("Toggles the Memory Window Toolbar"), QString(), nullptr);
    showToolbar->setCheckable(true);
    connect(showToolbar, &QAction::triggered, this, &CHexEditor::OnActionShowToolbarTriggered);
    QAction* copy = plain("pActionMemoryCopy", "&Copy", "Copy", "Copy", "Ctrl+C", nullptr,
                          &CHexEditor::OnActionCopyTriggered);
    // Replaces the narrower context set by NewAction: Ctrl+C also reaches this action when the
    // focus is elsewhere in the same window.
    copy->setShortcutContext(Qt::WindowShortcut);
    plain("pActionMemoryCopyText", "Copy &Text", "Copy Text", "Copy As Text", "", nullptr,
          &CHexEditor::OnActionCopyTextTriggered);
    plain("pActionMemoryCopyHex", "Copy &Hex", "Copy Hex", "Copy Hex", "", nullptr, &CHexEditor::OnActionCopyTriggered);
    plain("pActionMemoryCopyBinary", "Copy &Binary", "Copy Binary", "Copy Raw Binary Data", "", nullptr,
          &CHexEditor::OnActionCopyBinaryTriggered);
    plain("pActionMemoryCopyIntList", "Copy Hex As C &Initializer", "Copy Hex as C &Initializer",
          "Copy As C Initializer", "", nullptr, &CHexEditor::OnActionCopyIntListTriggered);
    plain("pActionMemoryPaste", "&Paste", "Paste", "Paste", "Ctrl+V", nullptr, &CHexEditor::OnActionPasteTriggered);
    QAction* goBack = plain("pActionMemoryGoBack", "&Go Back", "Return to previous address",
                            "Return to previous address", "Alt+Left", "go-back.png",
                            &CHexEditor::OnActionGoBackTriggered);
    // There is no address to return to yet. UpdateActionStates enables the action once
    // `GoBackHistory` has an entry.
    goBack->setEnabled(false);
    plain("pActionMemoryShowData", "&Show Data", "Show Data", "Show Data", "Ctrl+T", "document-binary.png",
          &CHexEditor::OnActionShowDataTriggered);
    plain("pActionMemoryShowDasm", "&Show Disassembly", "Show Disassembly", "Show Disassembly", "Ctrl+D",
          "document-block.png", &CHexEditor::OnActionShowDasmTriggered);
    plain("pActionMemoryShowSrc", "&Show Source", "Show Source", "Show Source", "Ctrl+U", "document-attribute-c.png",
          &CHexEditor::OnActionShowSrcTriggered);
}

// The tool bar: the address box, the widths, fill, load, save and the refresh rate.
void CHexEditor::BuildToolBar() {
    QAction* goBack = Action("pActionMemoryGoBack");
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("pToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setAutoFillBackground(true);
    toolBar_->setIconSize(QSize(16, 16));
    // 16777215 is Qt's limit for a widget's size, so the width is unrestricted. The height of 24
    // lasts only until SetEditorFont fixes one that fits the font.
    toolBar_->setMaximumSize(16777215, 24);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    toolBar_->addWidget(new QLabel(tr(" Go To:  "), toolBar_));
    addressBox_ = new QComboBox(toolBar_);
    addressBox_->setObjectName(QStringLiteral("comboBoxAddress"));
    addressBox_->setEditable(true);
    addressBox_->setFrame(false);
    UtilKeepTypedText(addressBox_);
    addressBox_->setMinimumContentsLength(7);
    toolBar_->addWidget(addressBox_);
    toolBar_->addWidget(new QLabel(QStringLiteral(" "), toolBar_));
    toolBar_->addAction(goBack);
    toolBar_->addSeparator();
    for (QAction* a : std::as_const(displayActions_)) toolBar_->addAction(a);
    for (QAction* a : std::as_const(accessActions_)) toolBar_->addAction(a);
    toolBar_->addAction(Action("pActionMemoryFill"));
    toolBar_->addAction(Action("pActionMemoryLoad"));
    toolBar_->addAction(Action("pActionMemorySave"));
    rateLabel_ = new QLabel(tr(" Refresh: "), toolBar_);
    // A widget in a QToolBar is shown and hidden through the action that addWidget() returns, not
    // through the widget. ShowRefreshControls needs both of these actions for that reason.
    rateLabelAction_ = toolBar_->addWidget(rateLabel_);
    rateBox_ = new QComboBox(toolBar_);
    rateBox_->setFrame(false);
    for (const char* rate : kRateNames) rateBox_->addItem(QLatin1Char(' ') + QLatin1String(rate));
    // The box shows "5 s" from the start, but the timer interval is still 0. A rate takes effect
    // only through OnComboBoxRefreshRateActivated.
    rateBox_->setCurrentIndex(rateBox_->count() - 1);
    rateBoxAction_ = toolBar_->addWidget(rateBox_);
    toolBar_->addAction(Action("pActionMemoryRefreshWhenRunning"));
    toolBar_->addAction(Action("pActionMemoryRefreshWhenHalted"));
    toolBar_->addAction(Action("pActionMemoryManualRefresh"));
    // The buttons take the focus by the Tab key only, so a click on one leaves it where it was,
    // usually in the rows.
    for (QToolButton* b : toolBar_->findChildren<QToolButton*>()) b->setFocusPolicy(Qt::TabFocus);
    toolBar_->setFocusProxy(addressBox_);
}

// The edit overlay, the scroll bar, the address and rate boxes, the context menus and the
// event filters of the editor's parts.
void CHexEditor::ConnectWidgets() {
    overlay_ = new CEditOverlay(textView_);
    connect(overlay_, &CEditOverlay::Closed, this, &CHexEditor::OnItemEditingFinished);
    // actionTriggered comes from the user's handling of the bar, not from setValue(). ReloadView
    // can move the slider to match the view without causing another scroll.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &CHexEditor::OnScrollbarActionTriggered);
    connect(scrollBar_, &QScrollBar::sliderReleased, this, &CHexEditor::OnScrollbarReleased);
    connect(addressBox_->lineEdit(), &QLineEdit::returnPressed, this, &CHexEditor::OnAddrBoxEditingFinished);
    connect(addressBox_, qOverload<int>(&QComboBox::activated), this, &CHexEditor::OnAddrBoxEditingFinished);
    connect(rateBox_, qOverload<int>(&QComboBox::activated), this, &CHexEditor::OnComboBoxRefreshRateActivated);
    // This is the object name Qt itself gives the button that appears when a tool bar is too
    // narrow. If no such button is found, nothing is connected.
    if (auto* chevron = toolBar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        connect(chevron, &QToolButton::clicked, this, [this] {
            // The click that closes the context menu can also land on this button and would open
            // the menu again at once. Clicks up to 500 ms after the menu closed are dropped:
            // closed at 1000, a click at 1400 is ignored and one at 1600 opens it.
            if (!isEnabled() || QDateTime::currentMSecsSinceEpoch() - contextMenuClosedAt_ <= 500) return;
            OnContextMenuRequested(0, mapFromGlobal(QCursor::pos()));
        });
    connect(textView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { OnContextMenuRequested(0, textView_->mapTo(this, p)); });
    // The casts give the list one element type, since the widgets have different classes. Their
    // events all arrive in the editor's eventFilter().
    for (QObject* o : {static_cast<QObject*>(addressBox_->lineEdit()), static_cast<QObject*>(rateBox_),
                       static_cast<QObject*>(textView_->viewport()), static_cast<QObject*>(textView_),
                       static_cast<QObject*>(toolBar_)})
        o->installEventFilter(this);
}

// The enabled state of the scroll bar doubles as the flag for the whole editor. Most command slots
// ask for it first and do nothing while it is off.
bool CHexEditor::IsUsable() const { return scrollBar_ && scrollBar_->isEnabled(); }

QWidget* CHexEditor::Viewport() const { return textView_->viewport(); }

void CHexEditor::Repaint() { textView_->viewport()->update(); }

// The callbacks in `Api` are optional. Each one has to be tested before the call, here and in the
// rest of the editor.
void CHexEditor::Notify() {
    if (view_.Api.NotifyStateChanged) view_.Api.NotifyStateChanged();
}

void CHexEditor::SetEditorFont(const QFont& font) {
    setFont(font);
    overlay_->setFont(font);
    // The rows use a copy of the font with its own hinting and style strategy. The metrics are
    // taken from that same copy, because columns and rows are found by multiplying `CharWidth` and
    // `LineHeight`. One width for all characters presumes a fixed-pitch font.
    QFont f = font;
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferDefault));
    f.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(f);
    view_.LineHeight = metrics.height();
    view_.CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    textView_->setFont(f);
    // Measured with the font as passed in, not the adjusted copy: a font 15 pixels high gives a
    // bar of 26.
    toolBar_->setFixedHeight(QFontMetrics(font).height() + 11);
    MarkAllRowsDirty();
    Repaint();
}

// ---- reading -----------------------------------------------------------------

void CHexEditor::ReloadView() {
    // The view object knows no widgets, so its visibility, size and margin are handed over before
    // each reload. Anything that changes the room for the rows, such as hiding the tool bar, must
    // therefore be followed by ReloadView.
    view_.Visible = isVisible() && textView_->isVisible();
    view_.ViewWidth = textView_->viewport()->width();
    view_.ViewHeight = textView_->viewport()->height();
    view_.TextMargin = int(textView_->document()->documentMargin());
    view_.ReloadView();
    Repaint();
    const int value = view_.ScrollBarValue();
    if (value != scrollBar_->value()) scrollBar_->setValue(value);
}

// Takes in bytes delivered from outside instead of starting a read, then repaints and moves the
// slider as ReloadView does. The action states are renewed too, because the item under the cursor
// may have become readable or got another value.
void CHexEditor::StoreMemoryData(uint64_t address, uint64_t size, const uint8_t* data, const uint8_t* status) {
    view_.Visible = isVisible() && textView_->isVisible();
    view_.StoreMemoryData(address, size, data, status);
    Repaint();
    const int value = view_.ScrollBarValue();
    if (value != scrollBar_->value()) scrollBar_->setValue(value);
    UpdateActionStates();
}

void CHexEditor::MarkAllRowsDirty() { view_.MarkAllRowsDirty(); }

void CHexEditor::ClearChangedBytes() {
    view_.ClearChangedBytes();
    Repaint();
}

void CHexEditor::AgeChangedBytes() {
    view_.AgeChangedBytes();
    Repaint();
}

// The stored bytes stay the same and only their reading as items changes, so redrawing is enough
// and no memory is read.
void CHexEditor::SetBigEndian(bool bigEndian) {
    view_.BigEndian = bigEndian;
    MarkAllRowsDirty();
    Repaint();
}

void CHexEditor::OnItemFormatChanged() {
    MarkAllRowsDirty();
    // Memory is read again only if the new format shows a different number of bytes than `Data`
    // holds; otherwise a repaint will do.
    if (view_.VisibleBytes() != uint32_t(view_.Data.size())) ReloadView();
    else Repaint();
}

void CHexEditor::OnAutoUpdateTimerTimeout() {
    // Ageing comes first, so that it applies to the marks already on screen and not to those the
    // reload is about to set.
    AgeChangedBytes();
    ReloadView();
}

// ---- settings ----------------------------------------------------------------

void CHexEditor::LoadEditorSettings() {
    const QStringList keys = QString::fromLatin1(kSettingKeys).split(QLatin1Char(','));
    // In the order of kSettingKeys: base address 0, 1-byte items, automatic access width, tool bar
    // shown, an empty address list and "0" as the last input.
    const QVariant defaults[] = {0ull, 1u, 0u, true, QStringList(), QStringLiteral("0")};
    QList<QVariant> values;
    if (view_.Api.LoadSettings) {
        view_.Api.LoadSettings(objectName(), keys, &values);
        // A key never stored takes its default, as through QSettings: a new window shows its tool bar.
        for (int i = 0; i < values.size() && i < keys.size(); ++i)
            if (!values[i].isValid()) values[i] = defaults[i];
    } else {
        // Used when the owner supplies no LoadSettings callback: the values lie under "AppData"
        // and the editor's name.
        QSettings settings;
        settings.beginGroup(QStringLiteral("AppData"));
        settings.beginGroup(objectName());
        for (int i = 0; i < keys.size(); ++i) values << settings.value(keys[i], defaults[i]);
    }
    if (values.size() > 0) {
        // Kept whole while the core's address size is unknown (the windows are made
        // before it): SetAddressSize fits it to the core then.
        uint64_t top = values[0].toULongLong();
        // The addition can't wrap: a 64-bit `top` above Max() means that Max() is less than the
        // largest 64-bit value. With 4-byte addresses the result is 0x100000000.
        if (HexAddressSpace::Known() && top > HexAddressSpace::Max()) top = HexAddressSpace::Max() + 1;
        // An open edit belongs to the old cursor position, so it is dropped before the cursor and
        // the first row move.
        CancelItemEdit();
        SetCursor(top, 0);
        SetTop(top);
        UpdateWindowTitle();
    }
    if (values.size() > 1) SetItemSize(values[1].toUInt());
    if (values.size() > 2) SetAccessWidth(values[2].toUInt());
    if (values.size() > 3) {
        const bool show = values[3].toBool();
        // setChecked() does not run OnActionShowToolbarTriggered, so the bar is shown or hidden
        // here as well, and the view is reloaded for its new height.
        Action("pActionMemoryShowToolbar")->setChecked(show);
        toolBar_->setVisible(show);
        ReloadView();
    }
    if (values.size() > 4) {
        // `addressBoxReady_` is down while the box is emptied and refilled. Index -1 afterwards
        // leaves no entry selected, so none of the stored addresses appears as the current one.
        addressBoxReady_ = false;
        addressBox_->clear();
        addressBox_->addItems(values[4].toStringList());
        addressBox_->setCurrentIndex(-1);
        addressBoxReady_ = true;
    }
    if (values.size() > 5) LastInputText = values[5].toString();
}

void CHexEditor::SaveEditorSettings() {
    const QStringList keys = QString::fromLatin1(kSettingKeys).split(QLatin1Char(','));
    QStringList items;
    for (int i = 0; i < addressBox_->count(); ++i) items << addressBox_->itemText(i);
    // In the order of kSettingKeys. The 8-bit widths are widened to uint so that they are stored
    // as numbers. The tool bar's state is taken from the action, because isVisible() is false for
    // any bar whose window is hidden or closed.
    const QList<QVariant> values = {QVariant::fromValue<qulonglong>(view_.Top), uint(view_.ItemSize),
                                    uint(view_.AccessWidth), Action("pActionMemoryShowToolbar")->isChecked(), items,
                                    LastInputText};
    // A SaveSettings callback replaces QSettings altogether, as LoadSettings does when reading. An
    // owner that sets only one of them would read from one place and write to another.
    if (view_.Api.SaveSettings) {
        view_.Api.SaveSettings(objectName(), keys, values);
        return;
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    for (int i = 0; i < keys.size(); ++i) settings.setValue(keys[i], values[i]);
}

// ---- formats, widths, address size -------------------------------------------

void CHexEditor::SetItemSize(uint32_t size) {
    // The size can come from stored settings, so any value other than 1, 2, 4 or 8 becomes 1.
    if (size != 1 && size != 2 && size != 4 && size != 8) size = 1;
    view_.ItemSize = uint8_t(size);
    const uint32_t sizes[] = {1, 2, 4, 8};
    // The actions are in no exclusive group; this loop keeps exactly one checked. It also sets the
    // mark again when the user clicks the checked entry, which Qt has just unchecked.
    for (int i = 0; i < 4; ++i) displayActions_[i]->setChecked(sizes[i] == size);
    // A group holds 16 bytes for 8-byte items and 8 bytes otherwise: two 8-byte items, but four
    // 2-byte ones.
    view_.GroupBytes = size == 8 ? 16 : 8;
    OnItemFormatChanged();
}

void CHexEditor::SetAccessWidth(uint32_t width) {
    // Unlike the item size, an unknown width falls back to 0, the automatic width.
    if (width != 1 && width != 2 && width != 4 && width != 8) width = 0;
    view_.AccessWidth = uint8_t(width);
    const uint32_t widths[] = {1, 2, 4, 8, 0};
    for (int i = 0; i < 5; ++i) accessActions_[i]->setChecked(widths[i] == width);
    // The flag is up for this one reload only. Left set, it would mark the later timer reloads as
    // forced too.
    view_.ForcedRefresh = true;
    ReloadView();
    view_.ForcedRefresh = false;
}

void CHexEditor::SetAddressSize(uint8_t bytes) {
    // Must come first, since Max() and Size() below depend on it. The setting is made through the
    // class, not through this editor's view.
    HexAddressSpace::Set(bytes);
    // A base address loaded while the address size was unknown can lie beyond the target's space.
    // It is fitted here, with the cursor moved along, and the cached rows, which belong to the old
    // address, are dropped.
    if (view_.Top > HexAddressSpace::Max()) {
        CancelItemEdit();
        SetCursor(HexAddressSpace::Max() + 1, 0);
        view_.Top = HexAddressSpace::Max() + 1;
        view_.ResetViewCache();
    }
    const uint32_t n = HexAddressSpace::Size();
    for (int i = 1; i < 4; ++i) {
        // An item can't be wider than an address. With 4-byte addresses, i = 2 gives 4 >= 4 and
        // stays, while i = 3 gives 4 >= 8 and is hidden. The 1-byte entries at index 0 are never
        // touched.
        const bool visible = n >= (1u << i);
        displayActions_[i]->setVisible(visible);
        accessActions_[i]->setVisible(visible);
    }
    ReloadView();
}

void CHexEditor::OnActionDisplayFormatTriggered() {
    if (!IsUsable()) return;
    // sender() is set only during a call by a signal. In a direct call it is null, indexOf()
    // returns -1 and nothing happens.
    const int i = int(displayActions_.indexOf(qobject_cast<QAction*>(sender())));
    if (i >= 0) SetItemSize(1u << i);
}

void CHexEditor::OnActionAccessWidthTriggered() {
    if (!IsUsable()) return;
    const int i = int(accessActions_.indexOf(qobject_cast<QAction*>(sender())));
    if (i >= 0) SetAccessWidth(i == 4 ? 0 : 1u << i);
}

// ---- following the item under the cursor -------------------------------------

bool CHexEditor::ItemUnderCursor(uint64_t* value) const {
    const uint64_t s = view_.ItemSize ? view_.ItemSize : 1;
    // The cursor may stand on any byte of an item, so its address is rounded down first: 0x1003
    // with 4-byte items reads the item at 0x1000. The line above keeps an item size of 0 from
    // dividing by zero. `value` counts only if the result is true.
    return view_.ItemValueAt(view_.CursorAddress / s * s, view_.ItemSize, value);
}

// Derives the states from the cursor, the history and the callbacks. OnContextMenuRequested calls
// it before building its menu, which reads these states back.
void CHexEditor::UpdateActionStates() {
    uint64_t value = 0;
    const bool valid = ItemUnderCursor(&value);
    Action("pActionMemoryCopy")->setEnabled(valid);
    Action("pActionMemoryGoBack")->setEnabled(!GoBackHistory.isEmpty());
    Action("pActionMemoryShowData")->setVisible(valid);
    Action("pActionMemoryShowDasm")->setVisible(valid);
    // The order of the tests matters: HasSourceInfo is called only if the item could be read and
    // the callback is set.
    Action("pActionMemoryShowSrc")->setVisible(valid && view_.Api.HasSourceInfo && view_.Api.HasSourceInfo(value));
}

void CHexEditor::OnActionShowDataTriggered() {
    uint64_t value = 0;
    // The value of the item is taken as an address, so this follows a pointer in memory. The two
    // slots below pass the same value to the disassembly and source callbacks.
    if (IsUsable() && ItemUnderCursor(&value)) GotoAddress(value, true, true);
}

void CHexEditor::OnActionShowDasmTriggered() {
    uint64_t value = 0;
    if (IsUsable() && view_.Api.ShowDisassembly && ItemUnderCursor(&value)) view_.Api.ShowDisassembly(value);
}

void CHexEditor::OnActionShowSrcTriggered() {
    uint64_t value = 0;
    if (IsUsable() && view_.Api.ShowSource && ItemUnderCursor(&value)) view_.Api.ShowSource(value);
}

// ---- go to -------------------------------------------------------------------

void CHexEditor::OnActionGotoTriggered() {
    if (!IsUsable()) return;
    QString text;
    // A string list in the action's data takes the place of the dialog, so the command can run
    // without a question. It must hold exactly one entry, or nothing happens.
    const QVariant data = Action("pActionMemoryGoto")->data();
    if (data.typeId() == QMetaType::QStringList) {
        const QStringList arguments = data.toStringList();
        if (arguments.size() != 1) return;
        text = arguments[0];
    } else {
        uint64_t value = 0;
        // Proposes the item under the cursor as an address, with two digits per address byte, so
        // 4-byte addresses give "0x" and eight digits. If the item can't be read, the last typed
        // text is offered.
        const QString proposal =
            ItemUnderCursor(&value) ? QStringLiteral("0x") + HexEditorHex(value, int(2 * HexAddressSpace::Size())) : LastInputText;
        if (Unattended::ModalBlocked()) {
            Unattended::AnswerWithoutAsking(tr("Go To"), tr("Address:"), tr("Cancel"), 0);
            return;
        }
        QInputDialog dialog(this);
        dialog.setWindowTitle(tr("Go To"));
        dialog.setWindowIcon(Action("pActionMemoryGoto")->icon());
        dialog.setLabelText(tr("Address:      \t e.g. 0x20000000\nAddress Range:\t e.g. 0x20000000,1024\n"
                               "Symbol:       \t e.g. main\nRegister:     \t e.g. R13\n"
                               "Expression:   \t e.g. (MyStruct*)0x100"));
        dialog.setTextValue(proposal);
        if (dialog.exec() != QDialog::Accepted) return;
        text = dialog.textValue();
        // Only text typed in the dialog is remembered, not an argument from the action's data.
        // SaveEditorSettings stores it.
        if (!text.isEmpty()) LastInputText = text;
    }
    if (text.isEmpty()) return;
    // From here the command takes the same path as pressing Enter in the address box, so
    // expressions are handled in one place.
    AddAddressBoxItem(text);
    OnAddrBoxEditingFinished();
}

// ---- refresh -----------------------------------------------------------------

void CHexEditor::OnComboBoxRefreshRateActivated() {
    const int i = rateBox_->currentIndex();
    autoUpdateTimer_.setInterval(i >= 0 && i < 6 ? kRateIntervals[i] : 0);
    // UpdateRefreshTimer sets `AutoRefreshActive` even while no rate is chosen. Picking a rate
    // later thus starts the timer here, without another change of the run state.
    if (view_.AutoRefreshActive) autoUpdateTimer_.start();
    UpdateWindowTitle();
    textView_->setFocus();
}

void CHexEditor::UpdateRefreshTimer() {
    // `RunState` 1 means halted and 2 running, as the window title spells out. In any other state
    // neither option applies and the refresh stops.
    const bool wanted = (RunState == 1 && RefreshWhenHalted) || (RunState == 2 && RefreshWhenRunning);
    if (wanted) {
        if (autoUpdateTimer_.interval() > 0) autoUpdateTimer_.start();
        view_.AutoRefreshActive = true;
    } else {
        autoUpdateTimer_.stop();
        view_.AutoRefreshActive = false;
    }
    UpdateWindowTitle();
}

void CHexEditor::OnActionMemoryRefreshWhenRunningTriggered(bool on) {
    RefreshWhenRunning = on;
    // Sets the mark again, because this slot may also be called directly and the action would then
    // not have toggled itself.
    Action("pActionMemoryRefreshWhenRunning")->setChecked(on);
    UpdateRefreshTimer();
}

void CHexEditor::OnActionMemoryRefreshWhenHaltedTriggered(bool on) {
    RefreshWhenHalted = on;
    Action("pActionMemoryRefreshWhenHalted")->setChecked(on);
    UpdateRefreshTimer();
}

void CHexEditor::OnActionManualRefreshTriggered() {
    view_.ForcedRefresh = true;
    ReloadView();
    view_.ForcedRefresh = false;
}

void CHexEditor::ShowRefreshControls(bool show) {
    rateBoxAction_->setVisible(show);
    rateLabelAction_->setVisible(show);
    if (!show) {
        // Setting the interval to 0 as well as stopping keeps UpdateRefreshTimer from starting it
        // again at the next change of the run state. After the controls are shown again, a rate
        // has to be activated anew.
        autoUpdateTimer_.setInterval(0);
        autoUpdateTimer_.stop();
    }
    UpdateWindowTitle();
}

void CHexEditor::EnableTargetActions(bool enabled) {
    for (const char* name : {"pActionMemoryFill", "pActionMemoryLoad", "pActionMemorySave", "pActionMemoryManualRefresh"})
        Action(name)->setEnabled(enabled);
}

void CHexEditor::SelectRefreshRateText(const QString& name) {
    if (name.isEmpty()) return;
    // The items carry a leading blank: compare trimmed texts.
    int index = rateBox_->count() - 1;
    // The index starts at the last entry, so an unknown name selects "5 s". setCurrentIndex() does
    // not emit `activated`; the timer changes only when OnComboBoxRefreshRateActivated is called
    // afterwards.
    for (int i = 0; i < rateBox_->count(); ++i)
        if (rateBox_->itemText(i).trimmed() == name.trimmed()) index = i;
    rateBox_->setCurrentIndex(index);
}

void CHexEditor::OnActionAutoRefreshTriggered() {
    if (!IsUsable()) return;
    QAction* action = Action("pActionMemoryAutoRefresh");
    QString text;
    // As in the Go To command, one string in the action's data replaces the dialog, and any other
    // number of strings ends the command.
    if (action->data().typeId() == QMetaType::QStringList) {
        const QStringList arguments = action->data().toStringList();
        if (arguments.size() != 1) return;
        text = arguments[0];
    } else {
        QString title = action->text();
        title.remove(QStringLiteral("...")).remove(QLatin1Char('&'));
        if (Unattended::ModalBlocked()) {
            Unattended::AnswerWithoutAsking(title, tr("Interval"), tr("Cancel"), 0);
            return;
        }
        QStringList items;
        for (int i = 0; i < rateBox_->count(); ++i) items << rateBox_->itemText(i);
        const int interval = autoUpdateTimer_.interval();
        // Counting down leaves the smallest listed interval that is not below the current one:
        // 1000 matches at 5, 4 and 3, so "1 s" is proposed. With interval 0 nothing matches and
        // the last entry stays.
        int preselect = 5;
        for (int i = 5; i >= 0; --i)
            if (interval > 0 && interval <= kRateIntervals[i]) preselect = i;
        QInputDialog dialog(this);
        dialog.setWindowIcon(action->icon());
        dialog.setWindowTitle(title);
        dialog.setLabelText(tr("Interval"));
        dialog.setComboBoxItems(items);
        dialog.setTextValue(items.value(preselect));
        if (dialog.exec() != QDialog::Accepted) return;
        text = dialog.textValue();
    }
    if (text.isEmpty()) return;
    SelectRefreshRateText(text);
    OnComboBoxRefreshRateActivated();
}

void CHexEditor::OnActionShowToolbarTriggered() {
    if (!IsUsable()) return;
    toolBar_->setVisible(Action("pActionMemoryShowToolbar")->isChecked());
    ReloadView();
}

// ---- zones and the context menu ----------------------------------------------

void CHexEditor::AddMemoryZoneMenu(QMenu* menu) {
    if (!view_.Api.GetMemoryZones) return;
    // The callback fills the buffer with names separated by commas and returns their number. If
    // the text holds fewer names than the count, value(i) yields an empty name instead of reading
    // past the list.
    char buffer[256] = {};
    const int count = view_.Api.GetMemoryZones(buffer, sizeof buffer);
    if (count <= 0) return;
    const QStringList names = QString::fromLatin1(buffer).split(QLatin1Char(','));
    QMenu* zones = menu->addMenu(tr("Memory &Zone"));
    for (int i = 0; i < count; ++i) {
        const QString name = names.value(i);
        QAction* a = zones->addAction(QLatin1Char(' ') + name);
        a->setCheckable(true);
        // An empty `ZoneName` means the default zone, shown by a mark on the first entry.
        a->setChecked(name.toLatin1() == view_.ZoneName || (view_.ZoneName.isEmpty() && i == 0));
    }
    connect(zones, &QMenu::triggered, this, &CHexEditor::OnMemZoneMenuActionTriggered);
}

void CHexEditor::OnMemZoneMenuActionTriggered(QAction* action) {
    const QString name = action->text().trimmed();
    // trimmed() takes off the blank added when the menu was built. "Default", in any case, is
    // stored as an empty name, and other names are cut to 127 bytes.
    view_.ZoneName = name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0 ? QByteArray() : name.toLatin1().left(127);
    // The same addresses hold other bytes in another zone, so the old change marks mean nothing
    // there. They are cleared before the new zone is read.
    ClearChangedBytes();
    ReloadView();
    UpdateWindowTitle();
}

void CHexEditor::OnContextMenuRequested(int reason, const QPoint& position) {
    // Has to run first: the special copy menu and the "Go Back" entry below depend on the enabled
    // states it sets.
    UpdateActionStates();
    // The menu lives on the stack, but the actions belong to the editor and outlast it. Only the
    // submenus go with the menu.
    QMenu menu(this);
    QAction* copy = Action("pActionMemoryCopy");
    menu.addAction(copy);
    QMenu* special = menu.addMenu(tr("Copy &Special"));
    special->setEnabled(copy->isEnabled());
    for (const char* name : {"pActionMemoryCopyText", "pActionMemoryCopyHex", "pActionMemoryCopyIntList",
                             "pActionMemoryCopyBinary"})
        if (QAction* a = Action(name)) special->addAction(a);
    menu.addSeparator();
    // An entry whose callback is missing is left out entirely. One that is added can still be
    // hidden by UpdateActionStates, if the item can't be read or has no source.
    if (view_.Api.ShowSource) menu.addAction(Action("pActionMemoryShowSrc"));
    if (view_.Api.ShowDisassembly) menu.addAction(Action("pActionMemoryShowDasm"));
    menu.addAction(Action("pActionMemoryShowData"));
    menu.addSeparator();
    for (QAction* a : std::as_const(displayActions_)) menu.addAction(a);
    menu.addSeparator();
    const uint32_t n = HexAddressSpace::Size();
    for (int i = 0; i < 4; ++i)
        if (n >= (1u << i)) menu.addAction(accessActions_[i]);
    menu.addAction(accessActions_[4]);
    AddMemoryZoneMenu(&menu);
    menu.addSeparator();
    menu.addAction(Action("pActionMemoryFill"));
    menu.addAction(Action("pActionMemorySave"));
    menu.addAction(Action("pActionMemoryLoad"));
    menu.addSeparator();
    if (Action("pActionMemoryGoBack")->isEnabled()) menu.addAction(Action("pActionMemoryGoBack"));
    menu.addAction(Action("pActionMemoryGoto"));
    // Bit 0 of `CommandFlags` adds the refresh commands.
    if (CommandFlags & 1) {
        for (const char* name : {"pActionMemoryAutoRefresh", "pActionMemoryRefreshWhenRunning",
                                 "pActionMemoryRefreshWhenHalted", "pActionMemoryManualRefresh"})
            menu.addAction(Action(name));
    }
    menu.addSeparator();
    menu.addAction(Action("pActionMemoryShowToolbar"));
    QPoint at = position;
    if (reason != 0) {
        const int c = view_.HexColumnOf(view_.CursorAddress, view_.CursorSub);
        const int r = view_.RowOf(view_.CursorAddress);
        at = QPoint(view_.TextMargin + view_.CharWidth * (c + 1) - 1, view_.LineHeight * (r + 3) - 1);
    }
    CPopupMenu::Exec(&menu, mapToGlobal(at));
    // Taken after the menu has closed. The tool bar's extension button compares its clicks with
    // this time.
    contextMenuClosedAt_ = QDateTime::currentMSecsSinceEpoch();
}

// ---- title -------------------------------------------------------------------

void CHexEditor::UpdateWindowTitle() {
    QString title = objectName() + QStringLiteral(" @ ") + HexEditorHex(view_.Top, int(2 * HexAddressSpace::Size()));
    // Asks the timer itself, not `AutoRefreshActive`, which can be set while no rate is chosen. A
    // full title reads like "Name @ 20000000, 1 s refresh (halted)".
    if (autoUpdateTimer_.isActive()) {
        const int i = rateBox_->currentIndex();
        title += QStringLiteral(", ") + rateBox_->itemText(i).trimmed() + QStringLiteral(" refresh");
        if (RunState == 1) title += QStringLiteral(" (halted)");
        else if (RunState == 2) title += QStringLiteral(" (running)");
    }
    if (!view_.ZoneName.isEmpty()) title += QStringLiteral(", Zone: ") + QString::fromLatin1(view_.ZoneName);
    if (title == windowTitle()) return;
    setWindowTitle(title);
    // The widget two levels up, if there is one, carries the same title. It is only updated when
    // this editor's own title changes.
    if (QWidget* p = parentWidget())
        if (QWidget* grand = p->parentWidget()) grand->setWindowTitle(title);
}

// ---- copies --------------------------------------------------------------------

namespace {
// The clipboard takes ownership of the object, so callers must neither delete it nor use it
// afterwards.
void PutOnClipboard(QMimeData* mime) { QApplication::clipboard()->setMimeData(mime); }
}  // namespace

void CHexEditor::CopySelectionHex() {
    auto* mime = new QMimeData;
    mime->setText(HexSelectionText(view_));
    PutOnClipboard(mime);
    if (view_.Api.ShowMessage) view_.Api.ShowMessage(tr("Memory selection copied to the clipboard (format=hex)"), 1);
}

void CHexEditor::OnActionCopyTextTriggered() {
    auto* mime = new QMimeData;
    // Line breaks between rows are removed, so the characters come out as one unbroken line.
    mime->setText(CharSelectionText(view_).remove(QLatin1Char('\n')));
    PutOnClipboard(mime);
    if (view_.Api.ShowMessage) view_.Api.ShowMessage(tr("Memory selection copied to the clipboard (format=text)"), 1);
}

void CHexEditor::OnActionCopyBinaryTriggered() {
    QByteArray bytes;
    // Without bytes to copy, the method returns before allocating anything, and the clipboard
    // keeps its contents.
    if (!SelectionBytes(view_, &bytes)) return;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/octet-stream"), bytes);
    PutOnClipboard(mime);
    if (view_.Api.ShowMessage) view_.Api.ShowMessage(tr("Memory selection copied to the clipboard (format=binary)"), 1);
}

void CHexEditor::OnActionCopyIntListTriggered() {
    QByteArray bytes;
    if (!SelectionBytes(view_, &bytes)) return;
    auto* mime = new QMimeData;
    // The initializer breaks its lines where the view does: rows of 16 bytes with 4-byte items
    // give 4 values per line. An item size of 0 gives 1 instead of a division by zero.
    const int perLine = view_.ItemSize ? int(view_.BytesPerRow() / view_.ItemSize) : 1;
    mime->setData(QStringLiteral("text/plain"), CInitializerText(bytes, view_.ItemSize, perLine));
    PutOnClipboard(mime);
    if (view_.Api.ShowMessage)
        view_.Api.ShowMessage(tr("Memory selection copied to the clipboard (format=hex as C initializer)"), 1);
}

// ---- fill, save, load ----------------------------------------------------------

void CHexEditor::DefaultMemoryRange(uint64_t* start, uint64_t* length) const {
    // The range offered is the selection, else the cursor to the end of the view, else the whole
    // view. Both ends of a selection count, so 0x10 to 0x1F has length 0x10. With the top at
    // 0x1000, 0x100 bytes visible and the cursor at 0x1040, the length is 0xC0.
    const uint64_t visible = view_.VisibleBytes();
    if (view_.HasSelection()) {
        *start = view_.SelectionLow();
        *length = view_.SelectionHigh() - *start + 1;
    } else if (view_.CursorAddress >= view_.Top && view_.CursorAddress < view_.Top + visible) {
        *start = view_.CursorAddress;
        *length = view_.Top + visible - view_.CursorAddress;
    } else {
        *start = view_.Top;
        *length = visible;
    }
}

// The dialog is modal: under the unattended gate it does not open and the command does nothing.
bool CHexEditor::RunMemDialog(CMemDialog* dialog, const QString& title) {
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(title, tr("Memory range"), tr("Cancel"), 0);
        return false;
    }
    return dialog->exec() == QDialog::Accepted;
}

void CHexEditor::OnActionFillTriggered() {
    if (!IsUsable()) return;
    CMemDialog dialog(this, Qt::WindowFlags(), &view_.Api);
    dialog.SetMode(CMemDialog::ModeFill);
    uint64_t start = 0, length = 0;
    DefaultMemoryRange(&start, &length);
    // A length of 0 means the view shows no bytes; the dialog then keeps its own values.
    if (length != 0) {
        dialog.SetStartAddress(start);
        dialog.SetSize(length);
    }
    // The fill width starts as the displayed item size, or as the first entry if the box doesn't
    // list that size.
    const int index = dialog.WidthBox()->findText(QString::number(view_.ItemSize));
    dialog.WidthBox()->setCurrentIndex(index < 0 ? 0 : index);
    dialog.UpdateControls();
    if (!RunMemDialog(&dialog, tr("Fill Memory"))) return;
    bool ok = false;
    // The text is read as hexadecimal, so "10" fills with 16. Text that is not a number fills with
    // 0.
    const uint64_t value = dialog.ValueText().trimmed().toULongLong(&ok, 16);
    // Qt keeps override cursors on a stack, so each set needs its restore. Don't put a return
    // between the two.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HexFillMemory(view_, dialog.GetStartAddress(), dialog.GetSize(), dialog.GetWidth(), ok ? value : 0);
    QApplication::restoreOverrideCursor();
}

void CHexEditor::OnActionSaveTriggered() {
    if (!IsUsable()) return;
    CMemDialog dialog(this, Qt::WindowFlags(), &view_.Api);
    dialog.SetMode(CMemDialog::ModeSave);
    uint64_t start = 0, length = 0;
    DefaultMemoryRange(&start, &length);
    if (length != 0) {
        dialog.SetStartAddress(start);
        dialog.SetSize(length);
    }
    if (!RunMemDialog(&dialog, tr("Save Memory Data"))) return;
    // Asked after the dialog has closed and before anything is written; a result of 0 or less ends
    // the command. Without the callback, the file is written without a question.
    if (view_.Api.ConfirmOverwrite && view_.Api.ConfirmOverwrite(dialog.ValueText()) <= 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HexSaveMemoryToFile(view_, dialog.GetStartAddress(), dialog.GetSize(), dialog.ValueText());
    QApplication::restoreOverrideCursor();
}

void CHexEditor::OnActionLoadTriggered() {
    if (!IsUsable()) return;
    // In the character column the exact byte under the cursor is the start; in the hex columns it
    // is the first byte of the item. Only a start is proposed, because the amount to load is read
    // back from the dialog.
    const uint64_t start = view_.CursorInCharColumn ? view_.CursorAddress : view_.AlignToItem(view_.CursorAddress);
    CMemDialog dialog(this, Qt::WindowFlags(), &view_.Api);
    dialog.SetStartAddress(start);
    dialog.SetMode(CMemDialog::ModeLoad);
    if (!RunMemDialog(&dialog, tr("Load Memory Data"))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HexLoadMemoryFromFile(view_, dialog.GetStartAddress(), dialog.GetSize(), dialog.ValueText());
    QApplication::restoreOverrideCursor();
}
