// The window form and the behaviour of its actions: display format, Clear and
// Export run as window commands, so that the console, scripts and listeners
// see them exactly as when a script calls them; the empty-window panel.

#include "window_frame.h"
#include "action_ids.h"
#include "unattended_gate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolBar>

#include "action_invocation.h"
#include "device.h"
#include "dock_window.h"
#include "file_dialogs.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "number_format.h"
#include "window.h"

namespace {


QAction* MakeAction(QWidget* window, const char* name, const char* text, const char* tip, const char* shortcut,
                    bool checkable, const char* icon) {
    auto* action = new QAction(window);
    action->setObjectName(QLatin1String(name));
    action->setText(QCoreApplication::translate("Window", text));
    action->setToolTip(QCoreApplication::translate("Window", tip));
    action->setStatusTip(QCoreApplication::translate("Window", tip));
    if (shortcut) action->setShortcut(QKeySequence(QLatin1String(shortcut)));
    action->setCheckable(checkable);
    if (icon) action->setIcon(GuiUtil::GetIcon(QLatin1String(icon)));
    return action;
}

}  // namespace

void CWindowForm::SetupUi(QWidget* window) {
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("Window"));
    window->resize(278, 278);
    window->setWindowTitle(QCoreApplication::translate("Window", "Window"));
    actionWinSetDisplayFormatAuto = MakeAction(window, "actionWinSetDisplayFormatAuto", "&Default",
                                               "Show Values in Data Type-Dependent Representation", "Alt+1", true, nullptr);
    actionWinSetDisplayFormatAuto->setChecked(true);
    actionWinSetDisplayFormatBinary = MakeAction(window, "actionWinSetDisplayFormatBinary", "&Binary",
                                                 "Show Values in Binary Representation", "Alt+4", true, nullptr);
    actionWinSetDisplayFormatDec = MakeAction(window, "actionWinSetDisplayFormatDec", "&Decimal",
                                              "Show Values in Decimal Representation", "Alt+3", true, nullptr);
    actionWinSetDisplayFormatHex = MakeAction(window, "actionWinSetDisplayFormatHex", "&Hexadecimal",
                                              "Show Values in Hexadecimal Representation", "Alt+2", true, nullptr);
    actionWinSetDisplayFormatChar = MakeAction(window, "actionWinSetDisplayFormatChar", "Charac&ter",
                                               "Show Values in Charachter Representation", "Alt+5", true, nullptr);
    actionWinClear = MakeAction(window, "actionWinClear", "&Clear", "Clear", "Alt+Del", false, "broom.png");
    actionWinAdd = MakeAction(window, "actionWinAdd", "&Add...", "Add", "Alt+Shift++", false, "plus-small-white.png");
    actionWinShowToolbar = MakeAction(window, "actionWinShowToolbar", "&Toolbar", "Show/hide the toolbar", nullptr, true,
                                      nullptr);
    actionWinExport = MakeAction(window, "actionWinExport", "E&xport...", "Export window contents", nullptr, false,
                                 "drive-download.png");
    actionWinSetRefreshWhenRunning = MakeAction(window, "actionWinSetRefreshWhenRunning", "Refresh when running",
                                                "Refresh when running", nullptr, true, "arrow-refresh-running.png");
    actionWinSetRefreshWhenHalted = MakeAction(window, "actionWinSetRefreshWhenHalted", "Refresh when halted",
                                               "Refresh when halted", nullptr, true, "arrow-refresh-halted.png");
    actionWinRefresh = MakeAction(window, "actionWinRefresh", "Refresh now", "Refresh now", nullptr, false,
                                  "arrow-refresh.png");
    actionWinSetRefreshWhenRunning->setIconVisibleInMenu(false);
    actionWinSetRefreshWhenHalted->setIconVisibleInMenu(false);
    for (QAction* a : {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatDec,
                       actionWinSetDisplayFormatHex, actionWinSetDisplayFormatChar, actionWinClear, actionWinAdd,
                       actionWinShowToolbar, actionWinExport})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    displayFormatGroup = new QActionGroup(window);
    displayFormatGroup->setExclusive(true);
    for (QAction* a : {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatDec,
                       actionWinSetDisplayFormatHex, actionWinSetDisplayFormatChar})
        displayFormatGroup->addAction(a);

    // The empty-window panel: a rounded, grey-bordered message with an optional
    // button below it, centred in the window.
    buttonFrame = new QFrame(window);
    buttonFrame->setObjectName(QStringLiteral("buttonFrame"));
    buttonFrame->setGeometry(10, 7, 261, 261);
    buttonFrame->setFrameShape(QFrame::NoFrame);
    buttonFrame->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(buttonFrame);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    frameOuter = new QFrame(buttonFrame);
    frameOuter->setObjectName(QStringLiteral("frameOuter"));
    frameOuter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    frameOuter->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(frameOuter);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    frameLabel = new QFrame(frameOuter);
    frameLabel->setObjectName(QStringLiteral("frameLabel"));
    frameLabel->setStyleSheet(QStringLiteral("QFrame#frameLabel{border:1px solid gray; border-radius:5px}"));
    frameLabel->setAutoFillBackground(false);
    auto* labelLayout = new QVBoxLayout(frameLabel);
    labelLayout->setObjectName(QStringLiteral("verticalLayout"));
    labelLayout->setContentsMargins(7, 7, 7, 7);
    labelEmptyWindow = new QLabel(frameLabel);
    labelEmptyWindow->setObjectName(QStringLiteral("labelEmptyWindow"));
    labelEmptyWindow->setAlignment(Qt::AlignCenter);
    labelEmptyWindow->setText(QStringLiteral("TextLabel"));
    labelLayout->addWidget(labelEmptyWindow);
    outer->addWidget(frameLabel);
    outer->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed));
    buttonFrameInner = new QFrame(frameOuter);
    buttonFrameInner->setObjectName(QStringLiteral("buttonFrameInner"));
    auto* buttons = new QHBoxLayout(buttonFrameInner);
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonEmptyWindow = new QPushButton(buttonFrameInner);
    buttonEmptyWindow->setObjectName(QStringLiteral("buttonEmptyWindow"));
    buttonEmptyWindow->setText(QStringLiteral("Text"));
    buttons->addWidget(buttonEmptyWindow);
    buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(buttonFrameInner);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 2);
    grid->addWidget(frameOuter, 2, 1, 1, 3);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 2);
    grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0, 2, 1);
    grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 4, 4, 1);
    buttonFrame->hide();
}

QList<QAction*> CWindowForm::Actions() const {
    return {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatDec,
            actionWinSetDisplayFormatHex,  actionWinSetDisplayFormatChar,   actionWinClear,
            actionWinAdd,                  actionWinShowToolbar,            actionWinExport,
            actionWinSetRefreshWhenRunning, actionWinSetRefreshWhenHalted,  actionWinRefresh};
}

// ---- CWindow: the form's behaviour ------------------------------------------------

void CWindow::SetupForm() {
    ui.SetupUi(this);
    // The tool-bar switch works by its shortcut while the window has the focus.
    addAction(ui.actionWinShowToolbar);
}

void CWindow::ConnectFormActions() {
    ConnectAction(ui.actionWinAdd, this, &CWindow::OnActionAddTriggered);
    ConnectAction(ui.actionWinClear, this, &CWindow::OnActionClearTriggered);
    for (QAction* a : {ui.actionWinSetDisplayFormatAuto, ui.actionWinSetDisplayFormatBinary,
                       ui.actionWinSetDisplayFormatChar, ui.actionWinSetDisplayFormatDec, ui.actionWinSetDisplayFormatHex})
        ConnectAction(a, this, &CWindow::OnActionSetDispFormTriggered);
    ConnectAction(ui.actionWinShowToolbar, this, &CWindow::OnActionShowToolbarTriggered);
    ConnectAction(ui.actionWinSetRefreshWhenRunning, this, &CWindow::OnActionRefreshWhenRunningTriggered);
    ConnectAction(ui.actionWinSetRefreshWhenHalted, this, &CWindow::OnActionRefreshWhenHaltedTriggered);
    ConnectAction(ui.actionWinRefresh, this, &CWindow::OnActionWindowRefreshTriggered);
    ConnectAction(ui.actionWinExport, this, &CWindow::OnActionExportTriggered);
    connect(ui.buttonEmptyWindow, &QPushButton::clicked, this, &CWindow::OnEmptyWindowButtonClicked);
}

int CWindow::GetDebugState() {
    CDevice* device = CDevice::Instance();
    if (!device || !device->connected.load()) return DEBUG_STATE_NO_CONNECTION;
    return device->halted.load() ? DEBUG_STATE_HALTED : DEBUG_STATE_RUNNING;
}

void CWindow::UpdateActions() {
    const bool empty = IsEmpty();
    ui.actionWinClear->setVisible(!empty);
    ui.actionWinClear->setEnabled(!empty);
    ui.actionWinClear->setProperty("kelvoAvailable", !empty);  // the command layer's mark of an available action
    const struct {
        QAction* action;
        int format;
    } formats[] = {{ui.actionWinSetDisplayFormatAuto, DISPLAY_FORMAT_DEFAULT},
                   {ui.actionWinSetDisplayFormatBinary, DISPLAY_FORMAT_BINARY},
                   {ui.actionWinSetDisplayFormatChar, DISPLAY_FORMAT_CHAR},
                   {ui.actionWinSetDisplayFormatDec, DISPLAY_FORMAT_DEC},
                   {ui.actionWinSetDisplayFormatHex, DISPLAY_FORMAT_HEX}};
    // An exclusive group keeps one action checked; unknown formats clear them all.
    ui.displayFormatGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const auto& f : formats) f.action->setChecked(displayFormat_ == f.format);
    ui.displayFormatGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    QToolBar* bar = GetToolBar();
    ui.actionWinShowToolbar->setChecked(bar && bar->isVisible());
}

void CWindow::UpdateEmptyWindowLabel() {
    const int state = GetDebugState();
    const QString text = GetEmptyWindowText(state);
    const QString button = GetEmptyWindowButtonText(state);
    ui.buttonFrame->setVisible(!text.isEmpty() || !button.isEmpty());
    if (!ui.buttonFrame->isVisible()) return;
    if (ui.buttonFrame->geometry() != rect()) ui.buttonFrame->setGeometry(rect());
    ui.buttonFrameInner->setVisible(!button.isEmpty());
    ui.frameLabel->setVisible(!text.isEmpty());
    ui.buttonEmptyWindow->setText(u' ' + button + u' ');
    ui.labelEmptyWindow->setText(text);
}

void CWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (!GetDock()) return;
    if (IsEmpty()) {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        UpdateEmptyWindowLabel();
    } else {
        ui.buttonFrame->hide();
    }
}

void CWindow::OnContentChanged() {
    setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QWidget* central = centralWidget();
    // The focus stays in this window only while it is here: contents that change as the
    // focus leaves (an editor's text committed on its way out) leave it where the user put it.
    QWidget* focus = QApplication::focusWidget();
    const bool focusHere = HasFocus() && (!focus || focus == this || isAncestorOf(focus));
    if (!IsEmpty()) {
        if (central) central->show();
        if (focusHere && focusProxy() && !focusProxy()->hasFocus()) focusProxy()->setFocus();
        ui.buttonFrame->hide();
    } else if (central) {
        central->hide();
        if (focusHere) setFocus();
    }
    UpdateActions();
}

void CWindow::OnActionClearTriggered() {
    if (TestFlag(WF_CONFIRM_CLEAR) && CMessageBox::ConfirmClear(qobject_cast<QAction*>(sender())) != 1) return;
    RunAction(ID_WINDOW_CLEAR, GetName());
}

void CWindow::OnActionSetDispFormTriggered() {
    const QObject* from = sender();
    const char* name = nullptr;
    if (from == ui.actionWinSetDisplayFormatAuto)
        name = "DISPLAY_FORMAT_DEFAULT";
    else if (from == ui.actionWinSetDisplayFormatBinary)
        name = "DISPLAY_FORMAT_BINARY";
    else if (from == ui.actionWinSetDisplayFormatDec)
        name = "DISPLAY_FORMAT_DEC";
    else if (from == ui.actionWinSetDisplayFormatHex)
        name = "DISPLAY_FORMAT_HEX";
    else if (from == ui.actionWinSetDisplayFormatChar)
        name = "DISPLAY_FORMAT_CHAR";
    if (!name) return;
    RunAction(ID_WINDOW_SET_DISPLAY_FORMAT, GetName(), QLatin1String(name));
}

void CWindow::OnActionShowToolbarTriggered() {
    if (QToolBar* bar = GetToolBar()) bar->setVisible(ui.actionWinShowToolbar->isChecked());
}

QString CWindow::AskExportFilePath() {
    if (Unattended::ModalBlocked()) return QString();  // the export is cancelled
    const QString filter = GuiUtil::GetCsvFileFilter() + QStringLiteral(";;") + GuiUtil::GetAllFilesFilter();
    const QString caption = QStringLiteral("Export <WIN_NAME> as CSV").replace(QLatin1String("<WIN_NAME>"), GetName());
    return QFileDialog::getSaveFileName(this, caption, GetDefaultExportFilePath(), filter);
}

void CWindow::OnActionExportTriggered() {
    const QString path = AskExportFilePath();
    if (path.isEmpty()) return;
    SetActionArguments(ID_WINDOW_EXPORT, GetName(), path);
    TriggerAction(ID_WINDOW_EXPORT);
}

void CWindow::ExportDialog() { ui.actionWinExport->trigger(); }

void CWindow::AddDisplayAllAsMenu(QMenu* parent) {
    if (!parent) return;
    auto* menu = new QMenu(QStringLiteral("Display &All As"), parent);
    menu->addAction(ui.actionWinSetDisplayFormatAuto);
    menu->addAction(ui.actionWinSetDisplayFormatHex);
    menu->addAction(ui.actionWinSetDisplayFormatDec);
    menu->addAction(ui.actionWinSetDisplayFormatBinary);
    menu->addAction(ui.actionWinSetDisplayFormatChar);
    parent->addMenu(menu);
}

QString (*CWindow::s_DefaultFileFolder)() = nullptr;

QString CWindow::GetDefaultExportFilePath() const {
    const QString fileName = QStringLiteral("Kelvo_") + GetName().replace(u' ', u'_') + u'_' +
                             UtilFormatDate(QDate::currentDate()) + QStringLiteral(".csv");
    const QString folder = s_DefaultFileFolder ? s_DefaultFileFolder() : QDir::homePath();
    const QString full = folder + u'/' + fileName;
    return GuiUtil::ResolvePath(full) ? full : fileName;
}
