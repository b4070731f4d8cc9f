/*
 * Lets the user change the debug connection settings and applies them only when the dialog is
 * accepted. Device, target interface and host interface share one working text: a pick handler
 * opens a sub-dialog, splices its result into that text and has UpdateSummaries show it again. The
 * script path is kept apart and follows its edit box. A starting copy of each lets accept() send
 * just the groups that differ, through ApplySettings, while reject() puts the starting text back.
 * showEvent reads the session state, on which some of the choices depend.
 */
#include "debug_settings_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

#include "action_invocation.h"
#include "app_log.h"
#include "debug_settings_text.h"
#include "device.h"
#include "device_config.h"
#include "device_events.h"
#include "device_selection.h"
#include "device_selection_dialog.h"
#include "file_dialogs.h"
#include "gui_widgets.h"
#include "host_interface_dialog.h"
#include "hostif.h"
#include "message_box.h"
#include "preference_fonts.h"
#include "project.h"
#include "script_host.h"
#include "target_interface_dialog.h"

// Static, so it outlives the dialog. An accepted device pick sets it, and ApplySettings hands it
// to the core plug-in service when the device has changed.
int CDebugSettingsDialog::LastPickedCore = 0;

namespace {

constexpr int kScriptFileParam = DEV_CONFIG_HOLVEX_SCRIPT_FILE;
constexpr int kMessageDebugSettingsWritten = 239;

// A read-only summary box in a sunken frame, with its caption and its "..." button.
QLineEdit* AddSummaryRow(QGridLayout* grid, int row, const char* caption, const char* captionName,
                         const char* frameName, const char* editName, const char* buttonName, QToolButton** button) {
    // The label, frame and button have no parent yet. They get one when InitControls adds the grid
    // to the dialog's layout.
    auto* label = new QLabel(QLatin1String(caption));
    label->setObjectName(QLatin1String(captionName));
    auto* frame = new QFrame;
    frame->setObjectName(QLatin1String(frameName));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(editName));
    // The surrounding frame draws the border, so the edit box drops its own.
    edit->setFrame(false);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(2, 0, 2, 0);
    frameLayout->addWidget(edit);
    *button = new QToolButton;
    (*button)->setObjectName(QLatin1String(buttonName));
    (*button)->setText(QStringLiteral("..."));
    (*button)->setToolTip(QStringLiteral("Choose via Dialog"));
    (*button)->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each summary takes two grid rows: the caption across both columns, then the box with its
    // button. Summary 3 thus fills grid rows 6 and 7.
    grid->addWidget(label, row * 2, 0, 1, 2);
    grid->addWidget(frame, row * 2 + 1, 0);
    grid->addWidget(*button, row * 2 + 1, 1);
    return edit;
}

}  // namespace

CDebugSettingsDialog::CDebugSettingsDialog(QWidget* parent, const DebugSettingsServices& services)
    : CDialog(parent), services_(services) {
    // The working and the starting copies begin equal, so a group the user leaves alone compares
    // as unchanged in ApplySettings. Both must be read before InitControls, which puts the script
    // path into its box.
    settingsText_ = QString::fromStdString(CDevice::GetInstance()->ConfigText());
    initialSettingsText_ = settingsText_;
    scriptPath_ = GetHolvexScriptFile();
    initialScriptPath_ = scriptPath_;
    InitControls();
    // The buttons exist only after InitControls, so the connections have to follow it.
    connect(buttonSelectDevice, &QToolButton::clicked, this, &CDebugSettingsDialog::OnButtonSelectDeviceClicked);
    connect(buttonSelectHostIF, &QToolButton::clicked, this, &CDebugSettingsDialog::OnButtonSelectHostInterfaceClicked);
    connect(buttonSelectTargetIF, &QToolButton::clicked, this,
            &CDebugSettingsDialog::OnButtonSelectTargetInterfaceClicked);
    connect(buttonSelectHolvexScriptFile, &QToolButton::clicked, this,
            &CDebugSettingsDialog::OnButtonSelectHolvexScriptFileClicked);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CDebugSettingsDialog::OnButtonOkClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CDebugSettingsDialog::OnButtonCancelClicked);
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CDebugSettingsDialog::OnButtonSaveToProjectClicked);
    connect(editBoxHolvexScriptFile, &QLineEdit::textChanged, this,
            &CDebugSettingsDialog::OnEditBoxHolvexScriptFileChanged);
    UpdateSummaries();
}

QString CDebugSettingsDialog::GetHolvexScriptFile() {
    const DEV_CONFIG config = CDevice::GetInstance()->Config();
    // The read stops at the end of the array even if the text fills it without a terminating zero.
    // This relies on scriptFile being an array; with a pointer, sizeof would give the pointer's
    // size.
    return QString::fromUtf8(config.scriptFile, int(qstrnlen(config.scriptFile, sizeof config.scriptFile)));
}

void CDebugSettingsDialog::InitControls() {
    setObjectName(QStringLiteral("HolvexSettingsDialog"));
    setWindowTitle(QStringLiteral("Debug Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(325, 359);

    frameHolvexInfo = new QGroupBox(QStringLiteral("Holvex"));
    frameHolvexInfo->setObjectName(QStringLiteral("frameHolvexInfo"));
    auto* info = new QGridLayout(frameHolvexInfo);
    // Adds one caption and value row and returns the value label. The caption label is handed out
    // only where showEvent later changes or hides it.
    auto pair = [&](int row, const char* captionName, const char* caption, const char* valueName, const char* value,
                    QLabel** captionLabel) {
        auto* c = new QLabel(QLatin1String(caption));
        c->setObjectName(QLatin1String(captionName));
        auto* v = new QLabel(QLatin1String(value));
        v->setObjectName(QLatin1String(valueName));
        info->addWidget(c, row, 0);
        info->addWidget(v, row, 1);
        if (captionLabel) *captionLabel = c;
        return v;
    };
    // The values given here are samples; showEvent overwrites all four before the panel is seen.
    labelModel = pair(0, "labelModelText", "Model:", "labelModel", "Holvex PRO", nullptr);
    labelSerialNo = pair(1, "labelSerialNoText", "Serial-No:", "labelSerialNo", "12345678", nullptr);
    labelDLLVersion = pair(2, "labelDLLVersionText", "API Version:   ", "labelDLLVersion", "5.40", &labelDLLVersionText);
    labelDLLPath = pair(3, "labelDLLPathText", "Path:", "labelDLLPath", "\"path\"", &labelDLLPathText);
    info->setColumnStretch(1, 1);

    auto* grid = new QGridLayout;
    editBoxTargetDevice = AddSummaryRow(grid, 0, "Target Device", "labelTargetDevice", "frameTargetDevice",
                                        "editBoxTargetDevice", "buttonSelectDevice", &buttonSelectDevice);
    editBoxTargetInterface = AddSummaryRow(grid, 1, "Target Interface", "labelTargetInterface",
                                           "frameTargetInterface", "editBoxTargetInterface", "buttonSelectTargetIF",
                                           &buttonSelectTargetIF);
    editBoxHostInterface = AddSummaryRow(grid, 2, "Host Interface", "labelHostInterface", "frameHostInterface",
                                         "editBoxHostInterface", "buttonSelectHostIF", &buttonSelectHostIF);
    editBoxHolvexScriptFile = AddSummaryRow(grid, 3, "Holvex Script", "labelHolvexScriptFile",
                                            "frameHolvexScriptFile", "editBoxHolvexScriptFile",
                                            "buttonSelectHolvexScriptFile", &buttonSelectHolvexScriptFile);
    line = new QFrame;
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    buttonBox = new QDialogButtonBox;
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    buttonBox->addButton(QDialogButtonBox::Ok);
    buttonBox->addButton(QDialogButtonBox::Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frameHolvexInfo);
    layout->addLayout(grid);
    layout->addWidget(line);
    layout->addStretch(1);
    layout->addWidget(buttonBox);
    GuiUtil::SetTableStyleSheet(this);

    // The script box is left out on purpose of this loop: it stays editable, so a path can be
    // typed as well as picked.
    for (QLineEdit* summary : {editBoxTargetDevice, editBoxTargetInterface, editBoxHostInterface}) {
        summary->setReadOnly(true);
        summary->setEnabled(true);
        summary->setFocusPolicy(Qt::NoFocus);
        GuiUtil::ApplyBackgroundColor(summary, QPalette::Window);
    }
    // A line height of 16, for example, caps each frame at 24. showEvent derives the dialog's
    // width from this frame height.
    const int frameHeight = GuiUtil::GetLineHeight(0) + 8;
    // findChild sees the frames only once they are children of the dialog, so this has to come
    // after the grid was added to the layout.
    for (const char* name : {"frameHostInterface", "frameTargetDevice", "frameTargetInterface", "frameHolvexScriptFile"})
        if (auto* frame = findChild<QFrame*>(QLatin1String(name))) frame->setMaximumHeight(frameHeight);
    editBoxHolvexScriptFile->setText(scriptPath_);
}

// Must run after each change to the working text, as the three boxes do not follow it by
// themselves. The script box is not refreshed here because it is itself the source of the script
// path.
void CDebugSettingsDialog::UpdateSummaries() {
    editBoxTargetDevice->setText(DebugSettings::GetTargetDeviceText(settingsText_));
    editBoxTargetInterface->setText(DebugSettings::GetTargetInterfaceText(settingsText_));
    editBoxHostInterface->setText(DebugSettings::GetHostInterfaceText(settingsText_));
}

void CDebugSettingsDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    CDevice* device = CDevice::GetInstance();
    // Sampled once per show. The pick handlers test this value and do not ask the device again
    // while the dialog is open.
    sessionActive_ = device->connected.load() != 0;
    UpdateSummaries();
    line->hide();

    // The second test matters when both pointers are null: they would compare equal and pass for a
    // GDB server.
    const bool gdbServer = HOSTIF_GetCurrentApi() == HostInterfaceApiGdbServer && HostInterfaceApiGdbServer;
    const QString firmware = QString::fromStdString(device->FirmwareString());
    // The number is taken as signed, so 0xFFFFFFFF becomes -1 and does not pass the test for a
    // positive serial number below.
    const int serial = int32_t(device->SerialNo());
    bool panel = sessionActive_;
    // Resets the title that an earlier show over a GDB server may have left.
    frameHolvexInfo->setTitle(QStringLiteral("Holvex"));
    if (gdbServer) {
        // Over a GDB server an active session is not enough: the server must be a Holvex one and
        // must have supplied both a firmware text and a serial number.
        panel = IsHolvexGdbServer() && !firmware.isEmpty() && serial > 0;
        if (panel) frameHolvexInfo->setTitle(QStringLiteral("Holvex (connected via Holvex GDB server)"));
    }
    frameHolvexInfo->setVisible(panel);
    labelModel->setText(firmware);
    labelSerialNo->setText(QString::number(serial));
    uint32_t version = 0;
    if (sessionActive_) {
        // The lock covers both fetching the interface pointer and calling through it, and ends
        // with this block. Without an interface the version stays 0.
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        if (const HostInterfaceApi* api = HOSTIF_GetCurrentApi()) version = api->HOLVEX_GetDLLVersion();
    }
    labelDLLVersion->setText(sessionActive_ ? DebugSettings::ProbeLibVersionText(version) : QString());
    const QString path = QString::fromStdString(device->UpdateProbeLibPath());
    labelDLLPath->setText(path);
    labelDLLVersionText->setText(QStringLiteral("API/DLL Version:"));
    labelDLLPathText->setText(QStringLiteral("DLL Path:"));
    // With no known path the caption is hidden together with the value, so no empty row remains.
    labelDLLPathText->setVisible(!path.isEmpty());
    labelDLLPath->setVisible(!path.isEmpty());

    // The size is settled after the panel and path rows were shown or hidden, since they change
    // the height needed.
    adjustSize();
    auto* frame = findChild<QFrame*>(QStringLiteral("frameTargetDevice"));
    // A frame 24 high gives a width of 384. The height of 0 is raised by the layout to the
    // smallest that fits the visible rows.
    resize(16 * (frame ? frame->height() : 24), 0);
    QWidget* active = QApplication::activeWindow();
    // Centres on the active window, or on the mouse pointer when there is none or it is this
    // dialog itself.
    const QPoint centre = active && active != this ? active->geometry().center() : QCursor::pos();
    // move() places the outer frame, so the title bar is taken off too. A dialog of 384 by 300
    // centred on (1000, 600) with a title bar of 30 goes to (1000 - 191, 600 - 149 - 30) = (809,
    // 421).
    move(centre - rect().center() - QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight)));
    // With the focus on Cancel, pressing Space right after opening discards instead of applying.
    if (QPushButton* cancel = buttonBox->button(QDialogButtonBox::Cancel)) cancel->setFocus();
    // The text as first shown becomes the baseline, so a change made to it between construction
    // and show does not count as the user's.
    initialSettingsText_ = settingsText_;
}

// Takes one sub-dialog's result into the working text. If that fails, an empty section is reported
// as too long, with the limit, and any other as not taken over. The callers ignore the result and
// refresh the summaries either way.
bool CDebugSettingsDialog::SpliceSection(const QString& section, const QString& title) {
    if (DebugSettings::ReplaceSettingsSection(&settingsText_, section)) return true;
    CMessageBox::ShowMessage(title, section.isEmpty()
                                        ? QStringLiteral("The settings are too long to be stored (at most %1 bytes); "
                                                         "nothing was changed.")
                                              .arg(DebugSettings::kMaxSectionBytes + 1)
                                        : QStringLiteral("The settings could not be taken over; nothing was changed."));
    return false;
}

void CDebugSettingsDialog::OnButtonSelectDeviceClicked() {
    if (sessionActive_) {
        CMessageBox::NotifySettingLocked(QStringLiteral("Target Device"));
        return;
    }
    const std::vector<DeviceSelectionItem> items = FillDeviceSelectionItems();
    // The picker gets a copy, so a cancelled pick leaves the working text untouched.
    QString text = settingsText_;
    const DeviceSelectionResult r = CDeviceSelectionDialog::Run(GuiUtil::GetMainWindow(), items.data(),
                                                                uint32_t(items.size()), text, false, QString());
    if (r.accepted) {
        LastPickedCore = r.core;
        SpliceSection(text, QStringLiteral("Target Device"));
    }
    buttonSelectDevice->setFocus();
    UpdateSummaries();
}

void CDebugSettingsDialog::OnButtonSelectHostInterfaceClicked() {
    if (sessionActive_) {
        CMessageBox::NotifySettingLocked(QStringLiteral("Host Interface"));
        return;
    }
    auto* dialog = new CHostInterfaceDialog(this);
    dialog->ConnectSignals();
    dialog->UpdateControls();
    dialog->SetSettingsText(settingsText_);
    dialog->exec();
    // The result is read from the dialog object after exec() returns, so the object must not be
    // deleted before this.
    if (dialog->accepted) SpliceSection(dialog->GetSettingsText(), QStringLiteral("Host Interface"));
    // The parent would free it only along with this dialog; deleting it here keeps repeated clicks
    // from piling up sub-dialogs.
    delete dialog;
    buttonSelectHostIF->setFocus();
    UpdateSummaries();
}

// Unlike the device and the host interface, this choice still opens during a session; the
// sub-dialog is told about the session instead.
void CDebugSettingsDialog::OnButtonSelectTargetInterfaceClicked() {
    auto* dialog = new CTargetInterfaceDialog(this);
    dialog->ConnectSignals();
    dialog->UpdateControls();
    dialog->connected = sessionActive_;
    // Repeated because the first call ran before the session flag was set.
    dialog->UpdateControls();
    dialog->SetSettingsText(settingsText_);
    dialog->exec();
    if (dialog->accepted) SpliceSection(dialog->GetSettingsText(), QStringLiteral("Target Interface"));
    delete dialog;
    buttonSelectTargetIF->setFocus();
    UpdateSummaries();
}

void CDebugSettingsDialog::OnButtonSelectHolvexScriptFileClicked() {
    const QString path = GuiUtil::GetOpenFileName(GuiUtil::GetMainWindow(), GuiUtil::GetMainWindow(),
                                                  QStringLiteral("Holvex Script File"), services_.projectDir,
                                                  QStringLiteral("All Files (*)"));
    // Setting the box emits textChanged, which updates the stored path. An empty result means
    // nothing was chosen and keeps the old one.
    if (!path.isEmpty()) editBoxHolvexScriptFile->setText(path);
    buttonSelectHolvexScriptFile->setFocus();
    UpdateSummaries();
}

void CDebugSettingsDialog::OnEditBoxHolvexScriptFileChanged(const QString& text) { scriptPath_ = text; }

// An empty path passes, as it means no script. A directory fails like a missing file, and a
// relative path is looked up from the process's current directory. On failure the user is told and
// the dialog stays open.
bool CDebugSettingsDialog::CheckScriptFile() {
    if (scriptPath_.isEmpty() || QFileInfo(scriptPath_).isFile()) return true;
    CMessageBox::Question(QStringLiteral("File not found"), QStringLiteral("The Holvex Script was not found:\n") + scriptPath_,
                          0, QString(), QDialogButtonBox::Ok, false, nullptr, Qt::PlainText);
    return false;
}

void CDebugSettingsDialog::OnButtonOkClicked() {
    if (CheckScriptFile()) accept();
}

// OK and Save to Project both end here after checking the script file; accept() itself does not
// check it again.
void CDebugSettingsDialog::accept() {
    ApplySettings();
    CDialog::accept();
}

void CDebugSettingsDialog::ApplySettings() {
    using namespace DebugSettings;
    // Groups are compared one by one, so a change to the host interface alone runs only that
    // group's actions. When several differ, the device goes first, then the target interface, the
    // host interface and the script.
    const ChangedGroups changed = CompareSettings(settingsText_, initialSettingsText_);
    if (changed.device) {
        // The plug-in service is optional and is skipped when the device name is empty. It runs
        // before the device actions.
        if (!ParseSettings(settingsText_).DeviceName.isEmpty() && services_.initCorePlugin)
            services_.initCorePlugin(uint32_t(LastPickedCore));
        RunAvailableActions(GetTargetDeviceSettings(settingsText_));
    }
    if (changed.targetInterface) RunAvailableActions(GetTargetInterfaceSettings(settingsText_));
    if (changed.hostInterface) RunAvailableActions(GetHostInterfaceSettings(settingsText_));
    if (scriptPath_ != initialScriptPath_) {
        CDevice* device = CDevice::GetInstance();
        if (!scriptPath_.isEmpty()) {
            // At most 2047 bytes of the UTF-8 form are passed. The byte array is a temporary, so
            // the pointer is valid only during this call.
            device->ScheduleJobStr(kScriptFileParam, scriptPath_.toUtf8().left(2047).constData());
        } else {
            // Clearing the path sets the parameter directly instead of scheduling a job, and then
            // sends the change notification itself.
            device->SetConfigParamStr(kScriptFileParam, "");
            DeviceToGuiApi::NotifyConfigParamChanged(kScriptFileParam, 0);
        }
    }
}

void CDebugSettingsDialog::OnButtonCancelClicked() { reject(); }

void CDebugSettingsDialog::reject() {
    // Edits have touched only the working text up to here, so nothing needs undoing on the device.
    // Restoring here and not in the button handler covers each path that ends in reject().
    settingsText_ = initialSettingsText_;
    CDialog::reject();
}

void CDebugSettingsDialog::OnButtonSaveToProjectClicked() {
    // A missing script file stops both the saving and the applying.
    if (!CheckScriptFile()) return;
    const QStringList lines = DebugSettings::GetSettingsCommandLines(settingsText_, scriptPath_);
    // No project open: the project layer reports it; the settings still apply.
    CProject::Instance()->WriteCommands(lines, CProject::GetDebugSettingsPatterns(), true, g_ProjectScriptPath,
                                        kMessageDebugSettingsWritten);
    accept();
}
