/*
 * Each window hosts one hex editor and stands between it and the debugged device. The editor calls
 * down through kHexEditorApi, a table of free functions common to the windows, so g_windows and
 * g_focused are used to find the window a call concerns. Device events come up through the
 * OnDevice handlers, which set the editor's RunState (0 disconnected, 1 halted, 2 running) before
 * they update its refresh timer, and then reload the view where the bytes may have changed. Data
 * from asynchronous reads returns through OnDeviceReadMemDone, which hands it to the editor if the
 * zone matches.
 */
#include "memory_window.h"
#include "action_ids.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstring>

#include "action_invocation.h"
#include "app_log.h"
#include "core_regs.h"
#include "core_support.h"
#include "device.h"
#include "device_data_manager.h"
#include "elf_query.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "file_finder.h"
#include "hfile.h"
#include "device_program.h"
#include "location_text.h"
#include "message_box.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "settings_store.h"

namespace {

// In creation order, because the constructor appends; first() is therefore the oldest window
// alive. The destructor takes its window out again, so no entry outlives its object.
QList<CMemoryWindow*> g_windows;
// Follows the focus of the editors' text views through eventFilter, so it is null while none of
// them has it.
CMemoryWindow* g_focused = nullptr;

// The id this class adds to those of CWindow. The overrides below test it before they ask the base
// class, so a base setting with the same number would be hidden.
enum : int { kSettingEditorAddress = 11 };

uint32_t ReadFlags(const HexMemRequest* r) {
    // Only a capability of exactly 1 leaves out bit 0x08. A forced read adds 0x02, which gives
    // 0x16 or 0x1E.
    const uint32_t base = CDevice::GetInstance()->HWCapability(0) == 1 ? 0x14u : 0x1Cu;
    return base | (r->Forced ? 0x02u : 0u);
}

// An empty zone name becomes null, so the device calls get "no zone" in one form.
const char* ZoneOf(const HexMemRequest* r) { return r->Zone[0] ? r->Zone : nullptr; }

int ApiReadMemory(const HexMemRequest* r, uint8_t* data, uint8_t* status) {
    // Size is wider than the 32-bit length passed on. Without this test the cast would cut it:
    // 0x100000010 would read as 16 bytes.
    if (r->Size > 0x7FFFFFFF) return 0;
    return CDeviceDataManager::GetInstance()->ReadMem(r->Address, uint32_t(r->Size), ReadFlags(r), ZoneOf(r), data,
                                                     status);
}

// The data manager's own answer: a write it refuses reaches the editor as a failure.
// The device's flags for the address: a write into the program's code is bracketed
// as a download, and a running target without background access is halted for it.
int ApiWriteMemory(const HexMemRequest* r, const uint8_t* data) {
    // An empty or oversized write is answered with -1 before the device is asked; the read
    // function answers 0 for an oversized request.
    if (r->Size == 0 || r->Size > 0x7FFFFFFF) return -1;
    return CDeviceDataManager::GetInstance()->WriteMem(r->Address, uint32_t(r->Size), data, r->AccessWidth,
                                                      GetMemAccessFlagsIn(r->Address), ZoneOf(r));
}

// Writes at most 16 zone names, each cut to 127 characters, as one comma-separated string. The
// result counts all zones and can exceed the names written: 20 zones give 16 names and the answer
// 20.
int ApiGetMemoryZones(char* destination, uint64_t size) {
    const std::vector<std::string> zones = CDevice::GetInstance()->MemZones();
    std::string joined;
    for (size_t i = 0; i < zones.size() && i < 16; ++i) {
        if (i) joined += ',';
        joined += zones[i].substr(0, 127);
    }
    // Size 0 only asks for the count, and destination is not touched. The test must come before
    // size - 1, which would wrap around.
    if (size == 0) return int(zones.size());
    // One byte is kept for the terminator, and a name may be cut in the middle of the list:
    // "RAM,ROM" with size 5 becomes "RAM,".
    const size_t n = std::min<size_t>(joined.size(), size_t(size - 1));
    std::memcpy(destination, joined.data(), n);
    destination[n] = '\0';
    return int(zones.size());
}

int ApiShowMessage(const QString& text, int kind) {
    // Kinds other than 1 and 4 get 0x42, among them kind 2, which this file passes for its own
    // error messages.
    const MSG_FLAGS flags = kind == 1 ? 0x41 : kind == 4 ? 0x44 : 0x42;
    return LogMessage(text.toUtf8().constData(), flags);
}

QString AddressArgument(uint64_t address) {
    // Two hex digits for each address byte, padded with zeros: with a 4-byte address size, 0x1000
    // is passed as 0x00001000.
    const int digits = int(2 * CORE_AddrSize);
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

int ApiShowDisassembly(uint64_t address) { return int(RunAction(ID_SHOW_DISASSEMBLY, AddressArgument(address))); }
int ApiShowSource(uint64_t address) { return int(RunAction(ID_SHOW_SOURCE, AddressArgument(address))); }
int ApiHasSourceInfo(uint64_t address) { return ELFW_HasLineInfo(address) ? 1 : 0; }

int ApiSaveSettings(const QString& group, const QStringList& keys, const QList<QVariant>& values) {
    CSettingsGroup settings({QStringLiteral("AppData"), group});
    // Keys and values are paired by position, and the shorter list ends the loop.
    for (int i = 0; i < keys.size() && i < values.size(); ++i) settings.SetValue(keys[i], values[i]);
    return 0;
}

int ApiLoadSettings(const QString& group, const QStringList& keys, QList<QVariant>* values) {
    CSettingsGroup settings({QStringLiteral("AppData"), group});
    // Appends one entry for each key, an invalid QVariant where nothing is stored, so that the
    // entries stay in step with the keys.
    for (const QString& key : keys) values->append(settings.Contains(key) ? settings.Value(key) : QVariant());
    return 0;
}

// An address past the core's width is refused by name, never cut to it: cut,
// 0x180000000 would show 0x80000000 on a 32-bit core.
int ApiEvalAddressText(const QString& text, uint64_t* address, int32_t* size) {
    // Both failures answer -1, but only an address that is too wide is reported here. In that case
    // the address has already been written to the caller's variable.
    if (!EvalExprToLocation(text, address, size)) return -1;
    if (CORE_AddressFits(*address)) return 0;
    ApiShowMessage(QString::fromStdString(CORE_AddressTooWideText(*address)), 2);
    return -1;
}

int ApiReadMemoryAsync(QObject* editor, const HexMemRequest* r) {
    if (r->Size > 0x7FFFFFFF) return 0;
    CDeviceEventListener* listener = nullptr;
    // The editor knows nothing of windows, so its host is looked up here and named as the listener
    // whose OnDeviceReadMemDone takes the data. The 0 returned tells nothing about the read's
    // success.
    for (CMemoryWindow* w : std::as_const(g_windows))
        if (w->Editor() == editor) listener = w;
    CDeviceDataManager::GetInstance()->ReadMemBlock(listener, r->Address, uint32_t(r->Size), ZoneOf(r), ReadFlags(r),
                                                    uint32_t(r->ChunkSize), r->AccessWidth, 3);
    return 0;
}

int ApiConfirmOverwrite(const QString& path) {
    // A path that doesn't exist yet needs no question and gets the same 1 as a confirmed
    // overwrite. Dialog answer 2 becomes -1 and other answers become 0.
    if (!QFileInfo::exists(path)) return 1;
    const int answer = CMessageBox::ConfirmOverwrite(QFileInfo(path).fileName());
    return answer == 1 ? 1 : answer == 2 ? -1 : 0;
}

QString ApiExpandPath(const QString& path) { return CFileFinder::ExpandPath(path); }
QString ApiExpandPathToWrite(const QString& path, QString* error) { return CFileFinder::ExpandPathToWrite(path, error); }

void ApiNotifyStateChanged() {
    // The callback doesn't say which editor changed, so the signal goes out from the focused
    // window, and from none if no memory window has the focus.
    if (g_focused) emit g_focused->StatusTextChanged();
}

// The entries are matched to the HexEditorApi fields by position. Functions with the same
// signature, such as ApiShowDisassembly and ApiShowSource, could be swapped without a compile
// error.
const HexEditorApi kHexEditorApi = {ApiReadMemory,    ApiWriteMemory,       ApiGetMemoryZones,  ApiShowMessage,
                                    ApiShowDisassembly, ApiShowSource,      ApiHasSourceInfo,   ApiSaveSettings,
                                    ApiLoadSettings,  ApiEvalAddressText,   ApiReadMemoryAsync, ApiConfirmOverwrite,
                                    ApiExpandPath,    ApiExpandPathToWrite, ApiNotifyStateChanged};

QString HexAddress(uint64_t value) {
    return QStringLiteral("0x") + QString::number(qulonglong(value), 16).toUpper();
}

}  // namespace

int CMemoryWindow::Count() { return int(g_windows.size()); }
QList<CMemoryWindow*> CMemoryWindow::Windows() { return g_windows; }
CMemoryWindow* CMemoryWindow::Focused() { return g_focused; }

CMemoryWindow::CMemoryWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    g_windows << this;
    // The parent's object name wins over the given one when it is set. SetName later keeps the
    // names of parent, window and editor equal.
    const QString dockName = parent && !parent->objectName().isEmpty() ? parent->objectName() : name;
    editor_ = new CHexEditor(this, Qt::WindowFlags(), dockName, kHexEditorApi);
    editor_->CommandFlags = 1;
    editor_->ShowRefreshControls(true);
    // A size of 0 means that the core's address size is not known yet; OnPluginLoaded sets it once
    // a core plug-in is there.
    if (CORE_AddrSize) editor_->SetAddressSize(uint8_t(CORE_AddrSize));
    setObjectName(dockName);
    setCentralWidget(editor_);
    setFocusProxy(editor_);
    SetFlag(WF_CLEAR_ON_HIDE, true);
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);
    editor_->SetEditorFont(GuiUtil::GetFont(FONT_APP_MONO));
    // The filter sits on the text view because that is the widget whose focus decides g_focused.
    editor_->TextView()->installEventFilter(this);
    // What the main window does after creating a memory window.
    CDevice* device = CDevice::GetInstance();
    // A window can be created in the middle of a session, after the connect and halt events have
    // passed, so the state is taken from the device itself.
    editor_->RunState = device->connected.load() ? (device->halted.load() ? 1 : 2) : 0;
    editor_->SetBigEndian(device->DataEndian() == 1);
    // This may switch RefreshWhenRunning off, so it comes before the timer is updated.
    UpdateBackgroundAccess();
    editor_->UpdateRefreshTimer();
}

CMemoryWindow::~CMemoryWindow() {
    g_windows.removeAll(this);
    if (g_focused == this) g_focused = nullptr;
}

bool CMemoryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_->TextView()) {
        // A window only clears g_focused if it still holds it, so a late FocusOut can't wipe out
        // another window's entry. The event is only observed and goes on to the base class.
        if (event->type() == QEvent::FocusIn) g_focused = this;
        else if (event->type() == QEvent::FocusOut && g_focused == this) g_focused = nullptr;
    }
    return CWindow::eventFilter(watched, event);
}

// Brings the refresh-when-running action in line with what the hardware can do. Without a
// connection the action stays available and backgroundAccess_ keeps its last value. If the
// hardware lacks background access, the option is also switched off, and a later connection to
// capable hardware doesn't switch it on again by itself.
void CMemoryWindow::UpdateBackgroundAccess() {
    CDevice* device = CDevice::GetInstance();
    QAction* whenRunning = editor_->Action("pActionMemoryRefreshWhenRunning");
    if (!device->connected.load()) {
        whenRunning->setEnabled(true);
        return;
    }
    backgroundAccess_ = device->HWCapability(0) != 0;
    whenRunning->setEnabled(backgroundAccess_);
    if (!backgroundAccess_) {
        editor_->RefreshWhenRunning = false;
        whenRunning->setChecked(false);
    }
}

void CMemoryWindow::ShowTopAddress(uint64_t address) {
    // From now on OnProgramFileOpened leaves the position alone.
    placed_ = true;
    // Addresses beyond the address space are pulled to one past its end: with a 32-bit maximum,
    // 0x180000000 becomes 0x100000000. With a full 64-bit maximum the test can't be true, so the
    // addition doesn't overflow.
    if (address > HexAddressSpace::Max()) address = HexAddressSpace::Max() + 1;
    // An open item edit is cancelled while the cursor is still at its old place. The cache is
    // reset after Top has changed and before the reload.
    editor_->CancelItemEdit();
    editor_->SetCursor(address, 0);
    editor_->View().Top = address;
    editor_->View().ResetViewCache();
    editor_->ReloadView();
    editor_->UpdateWindowTitle();
}

// Runs after a connect, halt or step, when an expression such as a pointer may lead to a new
// address. If it can't be evaluated, the view stays where it is and no message appears, since this
// would otherwise repeat at every step.
void CMemoryWindow::FollowAddressExpression() {
    const QString text = editor_->AddressBox()->currentText().trimmed();
    if (text.isEmpty()) return;
    bool ok = false;
    // The parse only finds out whether the text is a plain number; its value is dropped. "0x2000"
    // and "8192" both end here, so a view that was scrolled away from such an address isn't pulled
    // back.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) (void)text.mid(2).toULongLong(&ok, 16);
    else (void)text.toULongLong(&ok, 10);
    if (ok) return;  // a numeric address is not followed
    uint64_t address = 0;
    int32_t size = 0;
    if (!EvalExprToLocation(text, &address, &size)) return;
    ShowTopAddress(address);
    // Size 0 means the extent is unknown, and then only the position changes.
    if (size != 0) editor_->SelectRange(address, uint64_t(size));
}

// ---- CWindow ---------------------------------------------------------------------

void CMemoryWindow::CancelOperation() {
    // Works in two stages. With the focus on a tool button or combo box, the first call only
    // returns it to the text view and keeps the selection; the next call clears the selection.
    // IsEscapeKeyOpActive must know the same widgets.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus)) {
        editor_->TextView()->setFocus();
        return;
    }
    editor_->ClearSelection();
    Repaint();
}

void CMemoryWindow::Repaint() {
    // update() only schedules the paint, so the rows are marked before it runs.
    editor_->MarkAllRowsDirty();
    editor_->Viewport()->update();
}

void CMemoryWindow::SetRefreshRate(int freqHz) {
    if (freqHz == 0) {
        // "off" stops refreshing.
        editor_->AutoUpdateTimer().stop();
        // stop() alone would keep the interval, and GetRefreshRate and IsBackgrMemAccRequired
        // judge by the interval.
        editor_->AutoUpdateTimer().setInterval(0);
        editor_->UpdateWindowTitle();
        return;
    }
    // The rate is turned into the text of a combo box entry, and the combo box handler then does
    // the rest. 1 Hz gives "1 s", 5 Hz gives "200 ms", and 3 Hz gives "333 ms" because the
    // division drops the remainder.
    const int ms = 1000 / freqHz;
    const QString text = ms >= 1000 && ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
    editor_->SelectRefreshRateText(text);
    editor_->OnComboBoxRefreshRateActivated();
}

void CMemoryWindow::SetRefreshWhenRunning(bool enabled) { editor_->OnActionMemoryRefreshWhenRunningTriggered(enabled); }

void CMemoryWindow::SetRefreshWhenHalted(bool enabled) { editor_->OnActionMemoryRefreshWhenHaltedTriggered(enabled); }

void CMemoryWindow::Refresh() { editor_->OnActionManualRefreshTriggered(); }

void CMemoryWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP_MONO) editor_->SetEditorFont(font);
}

void CMemoryWindow::SetName(const QString& name) {
    editor_->setObjectName(name);
    editor_->UpdateWindowTitle();
    setObjectName(name);
    if (parentWidget()) parentWidget()->setObjectName(name);
    CWindow::SetName(name);
}

void CMemoryWindow::Update(quint64, quint8) {
    if (IsVisible()) editor_->ReloadView();
}

int CMemoryWindow::GetRefreshRate() const {
    const int interval = editor_->AutoUpdateTimer().interval();
    // The inverse of SetRefreshRate: 200 ms gives 5. Interval 0 stands for "off" and must not
    // reach the division.
    return interval == 0 ? 0 : 1000 / interval;
}

QString CMemoryWindow::GetDisplayName() const {
    return GetName() + QStringLiteral(" @ ") +
           UtilFormatHex(editor_->View().Top, int(2 * HexAddressSpace::Size()), false, false, true);
}

QString CMemoryWindow::GetWindowTitle() const { return editor_->WindowTitle(); }

QString CMemoryWindow::GetStatusText() const {
    const HexViewState& v = editor_->View();
    // Eight digits up to 0xFFFFFFFF, sixteen above, whatever the core's address size is.
    auto address = [](uint64_t a) { return UtilFormatHex(a, a <= 0xFFFFFFFFull ? 8 : 16, true, false, true); };
    QString text = QStringLiteral("Csr @ ") + address(v.CursorAddress) + QStringLiteral(" Nibble ") +
                   QString::number(v.CursorSub);
    // Both ends belong to the selection, hence the + 1: 0x100 to 0x10F is 16 bytes. A selection of
    // the whole 64-bit range wraps to 0 and is left out below.
    const uint64_t span = v.SelectionHigh() - v.SelectionLow() + 1;
    if (v.SelLength != 0 && span != 0)
        text += QStringLiteral(", Sel @ ") + address(v.SelectionLow()) + QStringLiteral(" Len ") +
                QLocale().toString(qulonglong(span));
    return text;
}

bool CMemoryWindow::IsMatched(const QString& input) const {
    // The bare word "Memory" goes to the window whose name contains the current window count: with
    // three windows alive, that is "Memory 3".
    if (input == QLatin1String("Memory")) return GetName().contains(QString::number(Count()));
    return CWindow::IsMatched(input);
}

bool CMemoryWindow::IsEscapeKeyOpActive() const {
    const HexViewState& v = editor_->View();
    QWidget* focus = QApplication::focusWidget();
    // A selection with both ends on the same address doesn't count as something to cancel.
    return (v.SelLength != 0 && v.SelectionHigh() != v.SelectionLow()) || qobject_cast<QToolButton*>(focus) ||
           qobject_cast<QComboBox*>(focus);
}

// Looks at the interval and not at whether the timer runs, so a rate that is chosen but paused
// still counts.
bool CMemoryWindow::IsBackgrMemAccRequired() const { return editor_->AutoUpdateTimer().interval() > 0; }

QList<int> CMemoryWindow::GetUserSettings() const { return CWindow::GetUserSettings() << kSettingEditorAddress; }

int CMemoryWindow::GetUserSetting(const QString& name) const {
    return name == QLatin1String("EditorAddress") ? kSettingEditorAddress : CWindow::GetUserSetting(name);
}

QString CMemoryWindow::GetUserSettingName(int setting) const {
    return setting == kSettingEditorAddress ? QStringLiteral("EditorAddress") : CWindow::GetUserSettingName(setting);
}

QString CMemoryWindow::GetUserSettingValueStr(int setting) const {
    return setting == kSettingEditorAddress ? HexAddress(editor_->View().Top) : CWindow::GetUserSettingValueStr(setting);
}

int CMemoryWindow::GetUserSettingValue(int setting, bool configured) const {
    // Setting 18 is answered with the tool bar's real state, unless the configured value is asked
    // for.
    if (!configured && setting == 18) return editor_->ToolBar()->isVisible() ? 1 : 0;
    return CWindow::GetUserSettingValue(setting, configured);
}

// The address is written with all its digits and read back the same way, so a
// view above 4 GiB comes back where it was.
bool CMemoryWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    if (name != QLatin1String("EditorAddress")) return CWindow::SetUserSetting(name, valueStr);
    QString text = valueStr.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    bool ok = false;
    const uint64_t address = text.toULongLong(&ok, 16);
    // The text is read as hexadecimal with or without the prefix, so "20000000" and "0x20000000"
    // are the same. Empty or malformed text leaves the view untouched.
    if (!ok || text.isEmpty()) return false;
    ShowTopAddress(address);
    return true;
}

// ---- device events ---------------------------------------------------------------

void CMemoryWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    editor_->AutoUpdateTimer().stop();
    editor_->View().AutoRefreshActive = false;
    editor_->UpdateWindowTitle();
    editor_->ClearChangedBytes();
    // Must come before the lines below, which use backgroundAccess_.
    UpdateBackgroundAccess();
    editor_->EnableTargetActions(backgroundAccess_);
    // stop() has left the interval in place, so it still tells whether a refresh rate was chosen
    // before the connection.
    if (!backgroundAccess_ && editor_->AutoUpdateTimer().interval() > 0) {
        LogMessage("Memory auto-refresh switched off: hardware does not support background memory access.", 0x41);
        editor_->SelectRefreshRateText(QStringLiteral("off"));
        editor_->AutoUpdateTimer().setInterval(0);
    }
    // Attaching marks the target as running. Other modes leave RunState alone here; the startup,
    // halt and reset handlers set it.
    if (mode == CM_ATTACH) {
        editor_->RunState = 2;
        editor_->UpdateRefreshTimer();
    }
    editor_->ReloadView();
    FollowAddressExpression();
    emit ContentChanged();
    UpdateActions();
}

void CMemoryWindow::OnDeviceAboutToDisconnect() {
    editor_->RunState = 0;
    editor_->AutoUpdateTimer().stop();
    editor_->View().AutoRefreshActive = false;
    editor_->UpdateWindowTitle();
    // Drops the reads requested with this window as their listener.
    CDeviceDataManager::GetInstance()->CancelRequests(this);
    emit ContentChanged();
}

void CMemoryWindow::OnDeviceDisconnectDone() {
    // Repeats the steps of the announcement, so the state is also right if the connection ended
    // without one.
    OnDeviceAboutToDisconnect();
    UpdateBackgroundAccess();
    editor_->EnableTargetActions(true);
    if (TestFlag(WF_CLEAR_ON_DISCONNECT)) Clear();
    Repaint();
    UpdateActions();
}

void CMemoryWindow::OnDeviceResumeDone(RESUME_MODES) {
    editor_->ClearChangedBytes();
    editor_->RunState = 2;
    // While the target runs, the target actions are only offered if the hardware can reach memory
    // in the background. Halt and step enable them again.
    editor_->EnableTargetActions(backgroundAccess_);
    editor_->UpdateRefreshTimer();
    if (TestFlag(WF_ACTIVATE_ON_HALT)) StartDeactivation();
    UpdateActions();
}

void CMemoryWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
    editor_->RunState = 1;
    editor_->EnableTargetActions(true);
    editor_->UpdateRefreshTimer();
    // A hidden window keeps its state and timer current but saves the memory read.
    if (IsVisible()) {
        editor_->ReloadView();
        FollowAddressExpression();
        emit ContentChanged();
    }
    CWindow::OnDeviceHaltDone(pc, reason);
}

void CMemoryWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
    editor_->RunState = 1;
    editor_->UpdateRefreshTimer();
    editor_->ClearChangedBytes();
    CWindow::OnDeviceResetDone(pc, mode);
}

void CMemoryWindow::OnDeviceStepped(U64 pc) {
    editor_->RunState = 1;
    editor_->EnableTargetActions(true);
    editor_->UpdateRefreshTimer();
    if (IsVisible()) {
        // A resume clears the change marks, whereas a step ages them, before the reload brings new
        // bytes.
        editor_->AgeChangedBytes();
        editor_->ReloadView();
        FollowAddressExpression();
        emit ContentChanged();
    }
    CWindow::OnDeviceStepped(pc);
}

void CMemoryWindow::OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) { editor_->ReloadView(); }

// Reloads whatever the address, as the write may come from another window that shows the same
// bytes.
void CMemoryWindow::OnDeviceWriteMemDone(U64, U32, U8*) { editor_->ReloadView(); }

// A write the target refused: said once (by the oldest window), and every view shows the real bytes again.
void CMemoryWindow::OnDeviceWriteMemFailed(U64 addr, U32 n, U8*) {
    if (!g_windows.isEmpty() && g_windows.first() == this)
        ApiShowMessage(QStringLiteral("failed to write target memory: %1 bytes at %2").arg(n).arg(HexAddress(addr)), 2);
    editor_->ReloadView();
}

void CMemoryWindow::OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) {
    if (!IsOpen()) return;
    const QByteArray ours = editor_->View().ZoneName;
    const bool running = editor_->RunState == 2;
    // The same address can hold different bytes in another zone, so blocks that don't match this
    // view's zone are dropped.
    if (!IsSameMemZone(zone, ours.isEmpty() ? nullptr : ours.constData(), running)) return;
    editor_->StoreMemoryData(addr, n, data, status);
}

// Parameter 0: the device settings were applied again; 9: the target's byte order.
void CMemoryWindow::OnDeviceConfigParamChanged(int param, int value) {
    if (param == 0) UpdateBackgroundAccess();
    else if (param == 9) editor_->SetBigEndian(value != 0);
}

void CMemoryWindow::OnStartupComplete(quint64) {
    editor_->RunState = CDevice::GetInstance()->halted.load() ? 1 : 2;
    editor_->UpdateRefreshTimer();
}

void CMemoryWindow::OnRunToSymbolDone(quint64) { editor_->ClearChangedBytes(); }

void CMemoryWindow::OnProgramFileOpened(const QString& path) {
    CWindow::OnProgramFileOpened(path);
    const HexViewState& view = editor_->View();
    // Moves only a window that was never placed and still stands at address 0, so a position the
    // user or a stored setting chose is kept.
    if (placed_ || view.Top != 0 || view.CursorAddress != 0) return;
    // The highest value stands for "no section found" and also lets std::min take the first real
    // address.
    uint64_t first = ~0ull;
    {
        // Guards the use of ELFW_File. The block ends before ShowTopAddress, so the reload doesn't
        // run with the mutex held.
        QMutexLocker lock(&ELFW_Mutex);
        const ELF_FILE* file = ELFW_File;
        constexpr uint32_t kShfAlloc = 2, kShtNobits = 8;
        for (uint32_t i = 0; file && i < ELF_GetNumSections(file); ++i) {
            // Keeps sections that take up target memory and have contents in the file, which
            // leaves out .bss. The lowest address wins, not the first entry: with 0x20000000 and
            // 0x08000000 the view goes to 0x08000000.
            if (!(ELF_GetSectionFlags(file, i) & kShfAlloc) || ELF_GetSectionType(file, i) == kShtNobits) continue;
            if (ELF_GetSectionSize(file, i) == 0) continue;
            first = std::min(first, ELF_GetSectionAddr(file, i));
        }
    }
    if (first != ~0ull) ShowTopAddress(first);
}

// A core plug-in (type 0) tells the target's address size.
void CMemoryWindow::OnPluginLoaded(const QString&, int type) {
    if (type == 0 && CORE_AddrSize) editor_->SetAddressSize(uint8_t(CORE_AddrSize));
}

bool CMemoryWindow::Export(const QString& filePath, QString& errorMessage) {
    const HexViewState& v = editor_->View();
    const uint32_t perRow = v.BytesPerRow();
    // An item size of 0 would keep the column loops below from advancing.
    const uint32_t item = v.ItemSize ? v.ItemSize : 1;
    const int rows = v.VisibleRows();
    if (rows <= 0 || perRow < item) {
        errorMessage = QStringLiteral("The window shows no memory");
        return false;
    }
    const int digits = int(2 * HexAddressSpace::Size());
    QString out = QStringLiteral("Address");
    // Columns are named by their hex offset: 16 bytes in items of 4 give +0, +4, +8 and +C.
    for (uint32_t at = 0; at + item <= perRow; at += item) out += QStringLiteral(",+%1").arg(at, 0, 16).toUpper();
    out += QStringLiteral(",Text\n");
    for (int row = 0; row < rows; ++row) {
        const uint64_t address = v.Top + uint64_t(row) * perRow;
        // The first test catches a 64-bit wrap, the second a row that doesn't fit completely. With
        // 16 bytes per row and a maximum of 0xFFFFFFFF, the row at 0xFFFFFFF0 is the last one
        // written.
        if (address < v.Top || HexAddressSpace::Max() - (perRow - 1) < address) break;  // past the address space
        QByteArray data, status;
        // Takes the bytes from the view's cache, so exporting starts no device read here.
        v.CopyRowFromCache(address, perRow, &data, &status);
        const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
        const auto* s = reinterpret_cast<const uint8_t*>(status.constData());
        // toUpper also changes the prefix, so its two characters are put back as "0x".
        out += QStringLiteral("0x%1").arg(address, digits, 16, QLatin1Char('0')).toUpper().replace(0, 2, "0x");
        for (uint32_t at = 0; at + item <= perRow; at += item) {
            QByteArray text;
            v.FormatHexItems(&text, address + at, item, d + at, s + at, 0, nullptr);
            out += u',' + QString::fromLatin1(text.trimmed());
        }
        QByteArray chars;
        v.FormatChars(&chars, address, perRow, d, s, nullptr);
        // The characters as one quoted field: they may hold separators and quotes.
        out += QStringLiteral(",\"") + QString::fromLatin1(chars).replace(u'"', QStringLiteral("\"\"")) + QStringLiteral("\"\n");
    }
    if (HFile::WriteText(filePath, out, "UTF-8", false) < 0) {
        errorMessage = QStringLiteral("Could not write %1").arg(filePath);
        return false;
    }
    return true;
}
