#include "warnings_dialog.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "call_format.h"
#include "device.h"
#include "file_finder.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "project.h"
#include "script_host.h"
#include "sysvar.h"
#include "unattended_gate.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kVarDownloadAddr = 43;
constexpr int kVarCallstackUnwindInfoSrc = 45;

constexpr Qt::ItemFlags kDiagnosticFlags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
constexpr Qt::ItemFlags kApplicableFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
constexpr Qt::ItemFlags kAdviceFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

void SetupList(QListWidget* list) {
    list->setAutoScroll(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSpacing(6);
}

/// Stores the plug-in on Project.SetOSPlugin, writes its call into OnProjectLoad in place of
/// any earlier one and runs it.
qint64 ApplyOsPlugin(const QString& plugin) {
    SetActionArguments(ID_PROJ_SET_OS_PLUGIN, plugin);
    const QStringList statements{GetCommandUsage(ID_PROJ_SET_OS_PLUGIN)};
    if (CProject* project = CProject::Instance())
        project->WriteCommands(statements, {QStringLiteral("Project.SetOSPlugin")}, true, g_ProjectScriptPath);
    TriggerAction(ID_PROJ_SET_OS_PLUGIN);
    return 0;
}

qint64 ApplySysVar(int id, int value) {
    if (CProject* project = CProject::Instance()) project->WriteSysVarSetting(id, uint64_t(value));
    const SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    SetActionArguments(ID_EDIT_SYS_VAR, e ? QString::fromLatin1(e->Name) : QString::number(id), value);
    TriggerAction(ID_EDIT_SYS_VAR);
    return 0;
}

qint64 FixupPexlonPlugin() { return ApplyOsPlugin(QStringLiteral("PexlonPlugin")); }
qint64 FixupZephyrPlugin() { return ApplyOsPlugin(QStringLiteral("ZephyrPlugin")); }
qint64 FixupFreeRTOSPlugin() {
    const CDevice* device = CDevice::Instance();
    const int family = device ? int(int8_t(device->CoreId() >> 24)) : 0;
    return ApplyOsPlugin(CWarningsDialog::FreeRtosPluginName(family));
}
qint64 FixupDownloadVirtual() { return ApplySysVar(kVarDownloadAddr, 1); }
qint64 FixupDownloadPhysical() { return ApplySysVar(kVarDownloadAddr, 0); }
qint64 FixupUnwindInstAnalysis() { return ApplySysVar(kVarCallstackUnwindInfoSrc, 2); }
qint64 FixupHideDiagnostics() {
    const SYSVAR_ENTRY* e = SYSVAR_GetById(PREF_SHOW_PROJECT_WARNINGS_DIALOG);
    RunAction(ID_EDIT_PREFERENCE, e ? QString::fromLatin1(e->Name) : QString::number(PREF_SHOW_PROJECT_WARNINGS_DIALOG),
              0);
    return 0;
}

/// Fix-ups that load native code into the debugger (an OS awareness plug-in) are offered
/// unticked: the user chooses to run them.
bool LoadsNativeCode(int number) { return number == 137 || number == 138 || number == 186; }

/// The plug-in an OS awareness fix-up would add.
QString OsPluginOf(int number) {
    if (number == 137) return QStringLiteral("PexlonPlugin");
    if (number == 186) return QStringLiteral("ZephyrPlugin");
    const CDevice* device = CDevice::Instance();
    return CWarningsDialog::FreeRtosPluginName(device ? int(int8_t(device->CoreId() >> 24)) : 0);
}

}  // namespace

CWarningsDialog::CWarningsDialog(QWidget* parent) : CDialog(parent) {
    SetupUi();
    listBoxWarnings->clear();
    listBoxActions->clear();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
    setModal(true);
    auto* hide = new QListWidgetItem(QStringLiteral("Do not show these diagnostics again."));
    hide->setFlags(kApplicableFlags);
    hide->setCheckState(Qt::Unchecked);
    hide->setData(ROLE_MESSAGE_NUMBER, FIXUP_DO_NOT_SHOW_AGAIN);
    listBoxActions->addItem(hide);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &CWarningsDialog::OnButtonClicked);
    connect(buttonApplyFixups, &QPushButton::pressed, this, &CWarningsDialog::OnButtonApplyFixupsPressed);
}

CWarningsDialog::~CWarningsDialog() = default;

void CWarningsDialog::SetupUi() {
    setObjectName(QStringLiteral("WarningsDialog"));
    resize(793, 486);
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("document--exclamation.png")));
    setWindowTitle(QStringLiteral("Project File Warnings"));
    auto* outer = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    outer->addWidget(splitter);
    auto* frameWarnings = new QFrame(splitter);
    frameWarnings->setObjectName(QStringLiteral("frameWarnings"));
    auto* warningsLayout = new QVBoxLayout(frameWarnings);
    warningsLayout->setContentsMargins(0, 0, 0, 0);
    labelWarnings = new QLabel(QStringLiteral("Project Load Diagnostics:"), frameWarnings);
    labelWarnings->setObjectName(QStringLiteral("labelWarnings"));
    listBoxWarnings = new QListWidget(frameWarnings);
    listBoxWarnings->setObjectName(QStringLiteral("listBoxWarnings"));
    SetupList(listBoxWarnings);
    listBoxWarnings->setWordWrap(false);
    warningsLayout->addWidget(labelWarnings);
    warningsLayout->addWidget(listBoxWarnings);
    frameSuggestedActions = new QFrame(splitter);
    frameSuggestedActions->setObjectName(QStringLiteral("frameSuggestedActions"));
    auto* actionsLayout = new QVBoxLayout(frameSuggestedActions);
    actionsLayout->setContentsMargins(0, 6, 0, 0);
    auto* labelSuggested = new QLabel(QStringLiteral("Suggested fix-ups:"), frameSuggestedActions);
    labelSuggested->setObjectName(QStringLiteral("labelSuggestedActions"));
    listBoxActions = new QListWidget(frameSuggestedActions);
    listBoxActions->setObjectName(QStringLiteral("listBoxActions"));
    SetupList(listBoxActions);
    auto* frameButtonFixup = new QWidget(frameSuggestedActions);
    frameButtonFixup->setObjectName(QStringLiteral("frameButtonFixup"));
    auto* fixupLayout = new QHBoxLayout(frameButtonFixup);
    fixupLayout->setSpacing(20);
    fixupLayout->setContentsMargins(0, 0, 0, 0);
    buttonApplyFixups = new QPushButton(QStringLiteral(" Apply selected fix-ups "), frameButtonFixup);
    buttonApplyFixups->setObjectName(QStringLiteral("buttonApplyFixups"));
    fixupLayout->addWidget(buttonApplyFixups);
    fixupLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    actionsLayout->addWidget(labelSuggested);
    actionsLayout->addWidget(listBoxActions);
    actionsLayout->addWidget(frameButtonFixup);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    auto* frameButtons = new QFrame(this);
    frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* buttonsLayout = new QVBoxLayout(frameButtons);
    buttonsLayout->setContentsMargins(0, 6, 0, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Retry | QDialogButtonBox::Ignore,
                                     Qt::Horizontal, frameButtons);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    buttonsLayout->addWidget(buttonBox);
    outer->addWidget(frameButtons);
    setTabOrder(buttonBox, listBoxWarnings);
    setTabOrder(listBoxWarnings, listBoxActions);
}

int CWarningsDialog::MatchMessageNumber(const QString& text) {
    MSG_Init();
    const QByteArray bytes = text.toUtf8();
    int best = -1;
    int bestCount = 0;
    for (int i = 0; i < MSG_COUNT; ++i) {
        const char* tpl = MessageCatalogue[i].text;
        int n = 0;
        while (n < bytes.size() && tpl[n] != '\0' && tpl[n] == bytes[n]) ++n;
        if (n > bestCount) {
            bestCount = n;
            best = i;
        }
    }
    if (best < 0 || MessageCatalogue[best].id != best) return -1;
    return best;
}

void CWarningsDialog::AddWarning(const QString& text) {
    const int number = MatchMessageNumber(text);
    auto* item = new QListWidgetItem(GuiUtil::GetIcon(QStringLiteral("exclamation-button.png")), text);
    item->setFlags(kDiagnosticFlags);
    item->setData(ROLE_MESSAGE_NUMBER, number);
    listBoxWarnings->addItem(item);
    if (number < 0) return;
    QString remedy = QString::fromUtf8(MessageCatalogue[number].remedy);
    if (remedy.isEmpty()) return;
    // A plug-in that is not there is no fix: its line would fail at every later load.
    if (LoadsNativeCode(number) && !CFileFinder::Instance()->OsPluginExists(OsPluginOf(number))) return;
    if (!remedy.endsWith(u'.')) remedy += u'.';
    auto* fixup = new QListWidgetItem(remedy);
    if (FindFixupHandler(number)) {
        fixup->setFlags(kApplicableFlags);
        fixup->setCheckState(LoadsNativeCode(number) ? Qt::Unchecked : Qt::Checked);
    } else {
        fixup->setFlags(kAdviceFlags);
    }
    fixup->setData(ROLE_MESSAGE_NUMBER, number);
    listBoxActions->insertItem(listBoxActions->count() > 0 ? listBoxActions->count() - 1 : 0, fixup);
}

CWarningsDialog::FixupHandler CWarningsDialog::FindFixupHandler(int number) {
    switch (number) {
    case 137: return &FixupPexlonPlugin;
    case 138: return &FixupFreeRTOSPlugin;
    case 178: return &FixupDownloadVirtual;
    case 179: return &FixupDownloadPhysical;
    case 180: return &FixupUnwindInstAnalysis;
    case 186: return &FixupZephyrPlugin;
    case FIXUP_DO_NOT_SHOW_AGAIN: return &FixupHideDiagnostics;
    default: return nullptr;
    }
}

QString CWarningsDialog::FreeRtosPluginName(int family) {
    switch (family) {
    case 1: case 3: case 6: case 14: return QStringLiteral("FreeRTOSPlugin_Cortex-M");
    case 7: case 9: case 10: case 11: return QStringLiteral("FreeRTOSPlugin_ARM");
    case 8: case 12: case 15: return QStringLiteral("FreeRTOSPlugin_Cortex-A");
    case 19: return QStringLiteral("FreeRTOSPlugin_RISC-V");
    default: return QStringLiteral("FreeRTOSPlugin");
    }
}

void CWarningsDialog::UpdateButtons() {
    if (QPushButton* b = buttonBox->button(QDialogButtonBox::Ignore)) b->setText(QStringLiteral(" Continue "));
    if (QPushButton* b = buttonBox->button(QDialogButtonBox::Open)) b->setText(QStringLiteral(" Edit Project File "));
    if (QPushButton* b = buttonBox->button(QDialogButtonBox::Retry)) b->setText(QStringLiteral(" Reload Project "));
    // Answered by the keyboard as a message box is: each button's mnemonic and letter.
    CMessageBox::AssignButtonKeys(buttonBox, this);
    bool any = false;
    for (int i = 0; i < listBoxActions->count() && !any; ++i)
        any = listBoxActions->item(i)->flags().testFlag(Qt::ItemIsEnabled);
    buttonApplyFixups->setEnabled(any);
}

void CWarningsDialog::ShowFixupPane() {
    frameSuggestedActions->setVisible(!fixupsHidden && listBoxActions->count() > 0);
    listBoxActions->update();
}

int CWarningsDialog::Exec(const QString& title, const QString& label) {
    QString cleaned = title;
    cleaned.remove(QStringLiteral("..."));
    cleaned.remove(u'&');
    labelWarnings->setText(label);
    setWindowTitle(cleaned);
    if (Unattended::ModalBlocked()) {
        // Nobody to read it: the diagnostics go to the log and the run goes on
        // as after Ignore (no fix-up applied).
        for (int i = 0; i < listBoxWarnings->count(); ++i)
            Unattended::AnswerWithoutAsking(cleaned, listBoxWarnings->item(i)->text(), QStringLiteral("Ignore"), 1);
        clickedButton_ = QDialogButtonBox::Ignore;
        setResult(QDialog::Accepted);
        return 1;
    }
    UpdateButtons();
    ShowFixupPane();
    if (QPushButton* ignore = buttonBox->button(QDialogButtonBox::Ignore)) ignore->setFocus();
    QPoint centre = QCursor::pos();
    if (QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->frameGeometry();
        centre = QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    }
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    move(centre.x() - width() / 2, centre.y() - height() / 2 - titleBar);
    exec();
    return GetResult();
}

void CWarningsDialog::OnButtonClicked(QAbstractButton* button) {
    clickedButton_ = buttonBox->standardButton(button);
    switch (clickedButton_) {
    case QDialogButtonBox::Cancel:
    case QDialogButtonBox::Close:
    case QDialogButtonBox::Ok:
    case QDialogButtonBox::Ignore: accept(); break;
    case QDialogButtonBox::Open:
    case QDialogButtonBox::Retry: reject(); break;
    default: break;
    }
}

void CWarningsDialog::OnButtonApplyFixupsPressed() {
    for (int i = 0; i < listBoxActions->count(); ++i) {
        QListWidgetItem* item = listBoxActions->item(i);
        if (item->checkState() != Qt::Checked || !item->flags().testFlag(Qt::ItemIsEnabled)) continue;
        if (FixupHandler handler = FindFixupHandler(item->data(ROLE_MESSAGE_NUMBER).toInt())) handler();
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    UpdateButtons();
    ShowFixupPane();
}
