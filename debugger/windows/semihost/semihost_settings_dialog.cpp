/*
 * Builds the semihosting dialog in code and moves values between its controls and the process-wide
 * `SemihostSettings`. Three tables pair a control member with a settings key, and loading and
 * storing both loop over them, so a key and its control stay matched. The way out is controls,
 * settings, settings text, Project.ConfigSemihosting; the project file is written after that, from
 * the settings. Apply writes the controls of all three tables, so they must be loaded before it
 * runs: the constructor does this, and showEvent does it again.
 */
#include "semihost_settings_dialog.h"
#include "action_ids.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "device.h"
#include "gui_widgets.h"
#include "semihost_settings.h"
#include "table_fonts.h"
#include "unattended_gate.h"

namespace {


// `parent` owns both widgets; their object names make them reachable for findChild and style
// sheets. `labelOut` serves a row whose label text changes later, as the BKPT row does in
// showEvent.
QComboBox* AddCombo(QWidget* parent, QFormLayout* form, const char* labelName, const QString& label,
                    const char* comboName, const QStringList& items, QLabel** labelOut = nullptr) {
    auto* l = new QLabel(label, parent);
    l->setObjectName(QLatin1String(labelName));
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(comboName));
    c->addItems(items);
    form->addRow(l, c);
    if (labelOut) *labelOut = l;
    return c;
}

// No validator is set, so the field accepts any text and StoreToSettings has to convert it.
QLineEdit* AddLine(QWidget* parent, QFormLayout* form, const char* labelName, const QString& label, const char* editName) {
    auto* l = new QLabel(label, parent);
    l->setObjectName(QLatin1String(labelName));
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(editName));
    form->addRow(l, e);
    return e;
}

// A pointer to member instead of a widget pointer lets one constant table serve any dialog
// instance: `this->*c.combo` picks the control of the instance at hand.
struct ComboKey {
    QComboBox* CSemihostSettingsDialog::*combo;
    const char* key;
};
// Here the item index is not the stored value: 0 (Ask) is a missing key, 1 (Yes) is the value 1
// and 2 (No) is the value 0. That is why load and store treat this table in a loop of its own.
const ComboKey kPermissions[] = {
    {&CSemihostSettingsDialog::comboBoxAllowFileRead, "AllowOpenRead"},
    {&CSemihostSettingsDialog::comboBoxAllowFileWrite, "AllowOpenWrite"},
    {&CSemihostSettingsDialog::comboBoxAllowFileRename, "AllowRename"},
    {&CSemihostSettingsDialog::comboBoxAllowFileRemove, "AllowRemove"},
};
// Here the item index is the stored value, with index 0 stored as a missing key. "No and halt" in
// the BKPT row is ModeBKPT with 2; "User input via terminal window" is InputViaTerminal with 1.
const ComboKey kModes[] = {
    {&CSemihostSettingsDialog::comboBoxModeSVC, "ModeSVC"},
    {&CSemihostSettingsDialog::comboBoxModeBKPT, "ModeBKPT"},
    {&CSemihostSettingsDialog::comboBoxModeBP, "ModeBP"},
    {&CSemihostSettingsDialog::comboBoxInputMode, "InputViaTerminal"},
};
struct LineKey {
    QLineEdit* CSemihostSettingsDialog::*edit;
    const char* key;
};
// Loaded as text but stored as numbers. An empty field stands for a missing key, so a typed 0 and
// an empty field are different settings.
const LineKey kLines[] = {
    {&CSemihostSettingsDialog::lineEditThumbSVCNumber, "SVCNumberThumb"},
    {&CSemihostSettingsDialog::lineEditArmSVCNumber, "SVCNumberARM"},
    {&CSemihostSettingsDialog::lineEditBKPTNumber, "BKPTNumber"},
    {&CSemihostSettingsDialog::lineEditBPAddr, "BPAddress"},
};

/// A value beyond the items leaves the combo box without a current item.
void SetIndex(QComboBox* c, uint64_t value) { c->setCurrentIndex(value < uint64_t(c->count()) ? int(value) : -1); }

}  // namespace

// `family` is the top byte of the core id, so 0x13 there is 19. Family 0, passed by showEvent when
// there is no device, takes the default and gets the label naming both instructions.
QString SemihostBkptLabel(int family) {
    if (family == 19) return QStringLiteral("Semihosting on EBREAK");
    switch (family) {
    case 1: case 3: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 20:
        return QStringLiteral("Semihosting on BKPT");
    default: return QStringLiteral("Semihosting on BKPT/EBREAK");
    }
}

CSemihostSettingsDialog::CSemihostSettingsDialog(QWidget* parent) : CDialog(parent) {
    // Must come first: the control members are null until it has run, and LoadFromSettings
    // dereferences them.
    SetupUi();
    GuiUtil::SetTableStyleSheet(this);
    LoadFromSettings();
    // The buttons are connected one by one because Save and Ok both have the accept role in Qt:
    // the box's accepted signal would not tell them apart.
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CSemihostSettingsDialog::OnButtonOkClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CSemihostSettingsDialog::OnButtonCancelClicked);
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CSemihostSettingsDialog::OnButtonSaveToProjectClicked);
    connect(groupBoxAdvanced, &QGroupBox::toggled, this, &CSemihostSettingsDialog::OnCheckBoxAdvancedClicked);
}

CSemihostSettingsDialog::~CSemihostSettingsDialog() = default;

void CSemihostSettingsDialog::SetupUi() {
    setObjectName(QStringLiteral("SemihostSettingsDialog"));
    setWindowTitle(QStringLiteral("Semihosting Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/application-terminal.png")));
    resize(366, 476);
    auto* layout = new QVBoxLayout(this);

    groupBoxSemiOps = new QGroupBox(QStringLiteral("Semihosting Operations"), this);
    groupBoxSemiOps->setObjectName(QStringLiteral("groupBoxSemiOps"));
    auto* ops = new QFormLayout(groupBoxSemiOps);
    // The order has to match GetPermission, whose result (0 ask, 1 allow, 2 refuse) is used as the
    // index.
    const QStringList ask{QStringLiteral("Ask"), QStringLiteral("Yes"), QStringLiteral("No")};
    comboBoxAllowFileRead = AddCombo(groupBoxSemiOps, ops, "labelAllowFileRead", QStringLiteral("Allow File Read: "),
                                     "comboBoxAllowFileRead", ask);
    comboBoxAllowFileWrite = AddCombo(groupBoxSemiOps, ops, "labelAllowFileWrite", QStringLiteral("Allow File Write: "),
                                      "comboBoxAllowFileWrite", ask);
    comboBoxAllowFileRename = AddCombo(groupBoxSemiOps, ops, "labelAllowFileRename",
                                       QStringLiteral("Allow File Rename: "), "comboBoxAllowFileRename", ask);
    comboBoxAllowFileRemove = AddCombo(groupBoxSemiOps, ops, "labelAllowFileRemove",
                                       QStringLiteral("Allow File Remove: "), "comboBoxAllowFileRemove", ask);
    layout->addWidget(groupBoxSemiOps);

    groupBoxSemiConfig = new QGroupBox(QStringLiteral("Semihosting Configuration"), this);
    groupBoxSemiConfig->setObjectName(QStringLiteral("groupBoxSemiConfig"));
    auto* config = new QFormLayout(groupBoxSemiConfig);
    // In the four rows of this group the position of an item is the number written to the
    // settings, so inserting or reordering items changes the meaning of stored projects. In the
    // three trap rows the last item must also stay the "off" choice, since DisableSemihosting
    // selects it by position.
    comboBoxModeSVC = AddCombo(groupBoxSemiConfig, config, "labelModeSVC", QStringLiteral("Semihosting on SVC: "),
                               "comboBoxModeSVC",
                               {QStringLiteral("Yes, ask on non-semihosting SVC"), QStringLiteral("Yes"), QStringLiteral("No")});
    comboBoxModeBKPT = AddCombo(groupBoxSemiConfig, config, "labelModeBKPT", QStringLiteral("Semihosting on BKPT/EBREAK: "),
                                "comboBoxModeBKPT",
                                {QStringLiteral("Yes"), QStringLiteral("No and continue"), QStringLiteral("No and halt")},
                                &labelModeBKPT);
    comboBoxModeBP = AddCombo(groupBoxSemiConfig, config, "labelModeBP", QStringLiteral("Semihosting on Breakpoint: "),
                              "comboBoxModeBP", {QStringLiteral("Yes"), QStringLiteral("No")});
    comboBoxInputMode = AddCombo(groupBoxSemiConfig, config, "labelInputMode", QStringLiteral("User Input:"),
                                 "comboBoxInputMode",
                                 {QStringLiteral("User input via popup dialog"), QStringLiteral("User input via terminal window")});
    layout->addWidget(groupBoxSemiConfig);

    groupBoxAdvanced = new QGroupBox(QStringLiteral("Advanced Configuration"), this);
    groupBoxAdvanced->setObjectName(QStringLiteral("groupBoxAdvanced"));
    // The check box of the group serves as its fold switch; its state is not stored, but derived
    // from the four fields on loading.
    groupBoxAdvanced->setCheckable(true);
    auto* advancedLayout = new QVBoxLayout(groupBoxAdvanced);
    // The fields sit in a frame of their own so that folding hides them with one call.
    frameAdvanced = new QFrame(groupBoxAdvanced);
    frameAdvanced->setObjectName(QStringLiteral("frameAdvanced"));
    auto* advanced = new QFormLayout(frameAdvanced);
    advanced->setContentsMargins(0, 0, 0, 0);
    lineEditThumbSVCNumber = AddLine(frameAdvanced, advanced, "labelSVC", QStringLiteral("Thumb SVC Number:"),
                                     "lineEditThumbSVCNumber");
    lineEditArmSVCNumber = AddLine(frameAdvanced, advanced, "labelSVCNumber", QStringLiteral("ARM SVC Number:"),
                                   "lineEditArmSVCNumber");
    lineEditBKPTNumber = AddLine(frameAdvanced, advanced, "labelBKPTNumber", QStringLiteral("BKPT Number:"),
                                 "lineEditBKPTNumber");
    lineEditBPAddr = AddLine(frameAdvanced, advanced, "labelBPAddress", QStringLiteral("BP Address:"), "lineEditBPAddr");
    advancedLayout->addWidget(frameAdvanced);
    layout->addWidget(groupBoxAdvanced);
    layout->addStretch(1);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* save = buttonBox->button(QDialogButtonBox::Save);
    save->setText(QStringLiteral("  Save to Project  "));
    save->setToolTip(QStringLiteral("Save configuration to project file"));
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    ok->setToolTip(QStringLiteral("Accept configuration and close dialog"));
    ok->setDefault(true);
    buttonBox->button(QDialogButtonBox::Cancel)->setToolTip(QStringLiteral("Reject configuration"));
    layout->addWidget(buttonBox);
}

// Overwrites whatever the controls hold, including edits not yet applied. A mode value beyond the
// items, such as 5 for the two items of ModeBP, leaves that combo box without a selection.
void CSemihostSettingsDialog::LoadFromSettings() {
    for (const ComboKey& c : kPermissions)
        (this->*c.combo)->setCurrentIndex(SemihostSettings::GetPermission(QLatin1String(c.key)));
    for (const ComboKey& c : kModes) SetIndex(this->*c.combo, SemihostSettings::GetValueOrZero(QLatin1String(c.key)));
    bool any = false;
    for (const LineKey& l : kLines) {
        const QString text = SemihostSettings::GetText(QLatin1String(l.key));
        (this->*l.edit)->setText(text);
        // One non-empty field is enough to open the group: with just BPAddress set it unfolds and
        // shows three empty fields beside it.
        any = any || !text.isEmpty();
    }
    // setChecked emits toggled only when the state changes. Blocking the signal and calling the
    // handler directly runs the layout step exactly once in both cases.
    const QSignalBlocker block(groupBoxAdvanced);
    groupBoxAdvanced->setChecked(any);
    OnCheckBoxAdvancedClicked();
}

// Each control either sets its key or removes it, so defaults leave no entry in the settings text.
void CSemihostSettingsDialog::StoreToSettings() {
    for (const ComboKey& c : kPermissions) {
        const int i = (this->*c.combo)->currentIndex();
        // Index 0 is "Ask" and -1 is no selection; both remove the key. Otherwise 1 stores 1 and 2
        // stores 0.
        if (i <= 0) SemihostSettings::RemoveKey(QLatin1String(c.key));
        else SemihostSettings::SetNumber(QLatin1String(c.key), i == 1 ? 1 : 0);
    }
    for (const ComboKey& c : kModes) {
        const int i = (this->*c.combo)->currentIndex();
        // The -1 left by an out-of-range value also ends here, so storing drops that value.
        if (i <= 0) SemihostSettings::RemoveKey(QLatin1String(c.key));
        else SemihostSettings::SetNumber(QLatin1String(c.key), uint64_t(i));
    }
    for (const LineKey& l : kLines) {
        const QString text = (this->*l.edit)->text().trimmed();
        // The text is read whether the group is folded or not. ParseNumber follows the C prefixes:
        // "0x10" gives 16, "010" gives 8, and text that does not convert gives 0.
        if (text.isEmpty()) SemihostSettings::RemoveKey(QLatin1String(l.key));
        else SemihostSettings::SetNumber(QLatin1String(l.key), SemihostSettings::ParseNumber(text));
    }
}

// The order matters: ToText reads the settings, so the controls have to be stored before the text
// is made.
void CSemihostSettingsDialog::Apply() {
    StoreToSettings();
    const QString text = SemihostSettings::ToText();
    SetActionArguments(ID_CONFIG_SEMIHOSTING, text);
    RunAction(ID_CONFIG_SEMIHOSTING, text);
}

// When modal windows are blocked the result is Rejected and the settings stay as they are.
// Otherwise exec shows the dialog, and showEvent reloads the controls, so values put into them
// beforehand are lost.
int CSemihostSettingsDialog::RunModal() {
    if (Unattended::ModalBlocked())
        return Unattended::AnswerWithoutAsking(windowTitle(), QStringLiteral("Semihosting settings dialog"),
                                               QStringLiteral("Cancel"), QDialog::Rejected);
    GuiUtil::SetWidgetFont(this, TableFonts::GetFont(0));
    return exec();
}

// Works without showing the dialog. The last items are index 2 for BKPT ("No and halt"), 1 for
// breakpoints and 2 for SVC; Apply then writes the remaining controls too, with the values they
// hold.
void CSemihostSettingsDialog::DisableSemihosting() {
    comboBoxModeBKPT->setCurrentIndex(comboBoxModeBKPT->count() - 1);
    comboBoxModeBP->setCurrentIndex(comboBoxModeBP->count() - 1);
    comboBoxModeSVC->setCurrentIndex(comboBoxModeSVC->count() - 1);
    Apply();
    SemihostSettings::SaveToProject();
}

// Index 0 makes StoreToSettings remove the four keys, which GetPermission reports as "ask".
void CSemihostSettingsDialog::ResetPermissions() {
    for (const ComboKey& c : kPermissions) (this->*c.combo)->setCurrentIndex(0);
    Apply();
    SemihostSettings::SaveToProject();
}

void CSemihostSettingsDialog::OnButtonOkClicked() {
    Apply();
    accept();
}

// SaveToProject takes no text and works from the settings, so Apply has to run before it.
void CSemihostSettingsDialog::OnButtonSaveToProjectClicked() {
    Apply();
    SemihostSettings::SaveToProject();
    accept();
}

void CSemihostSettingsDialog::OnButtonCancelClicked() { reject(); }

// Folding limits the group to one text line plus 8 pixels, for example 24 with a line height of
// 16. Unfolding must lift that limit again, or the frame would be shown in a strip of that height.
void CSemihostSettingsDialog::OnCheckBoxAdvancedClicked() {
    if (groupBoxAdvanced->isChecked()) {
        groupBoxAdvanced->setFlat(false);
        groupBoxAdvanced->setMaximumHeight(QWIDGETSIZE_MAX);
        frameAdvanced->setVisible(true);
    } else {
        groupBoxAdvanced->setFlat(true);
        groupBoxAdvanced->setMaximumHeight(TableFonts::GetLineHeight(0) + 8);
        frameAdvanced->setVisible(false);
    }
    // Lets pending layout events run, for at most 10 ms, so that minimumSizeHint reflects the
    // frame just shown or hidden. User input is held back meanwhile, so no click can arrive
    // halfway through. The width is kept; only the height follows.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    resize(width(), minimumSizeHint().height());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

// Reloading on show discards edits left from a cancelled run and picks up settings changed
// elsewhere since.
void CSemihostSettingsDialog::showEvent(QShowEvent* event) {
    LoadFromSettings();
    // Set here and not in SetupUi because the device, and with it the core family, can change
    // between two showings.
    labelModeBKPT->setText(SemihostBkptLabel(CDevice::Instance() ? int(CDevice::Instance()->CoreId() >> 24) : 0));
    GuiUtil::PlaceOverParent(this);
    CDialog::showEvent(event);
}
