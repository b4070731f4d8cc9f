/*
 * Collects the location, access condition and value condition of a data breakpoint and turns them
 * into a WP entry. The constructor builds the groups, fills the lists, connects the signals and
 * only then loads the saved settings. Changes to the text inputs and choice buttons lead to
 * UpdateControls, which shows the fields that apply and builds a trial entry with GetWatchpoint to
 * decide whether OK is enabled. SetWatchpoint goes the other way and fills fields from an entry,
 * SetEditMode locks the location for an edit, and the destructor saves the inputs for the next
 * dialog.
 */
#include "watchpoint_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "bp_locations.h"
#include "core_regs.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_symbol_lists.h"
#include "enum_names.h"
#include "gui_widgets.h"
#include "point_entries.h"
#include "settings_store.h"
#include "symbol.h"
#include "number_format.h"
#include "typed_value.h"
#include "small_boxes.h"

namespace {

// The all-zero mask has to stay first: the constructor selects index 0 as the initial address
// mask.
const char* const kMaskPresets[] = {"00000000", "000000FF", "0000FFFF", "00FFFFFF",
                                    "FFFFFFFF", "FFFFFF00", "FFFF0000", "FF000000"};

// The box is editable, so the presets are suggestions and GetWatchpoint has to parse whatever text
// is in it.
QComboBox* MaskCombo(const QString& name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setEditable(true);
    // A mask typed as FF stays 000000FF, not the preset FFFFFFFF it begins.
    UtilKeepTypedText(box);
    for (const char* preset : kMaskPresets) box->addItem(QString::fromLatin1(preset));
    return box;
}

// The object name matters beyond styling: the constructor finds four of these labels again by name
// to give them a common width.
QLabel* Label(const QString& name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

// Two labelled fields side by side: the address and its mask, or the value and its mask.
QFrame* PairFrame(const QString& name, QLabel* l1, QLabel* l2, QWidget* w1, QWidget* w2) {
    // Labels go in the upper row and their fields below, and equal stretch gives both columns the
    // same share of the width. The grid makes the four widgets children of the frame, so hiding
    // the frame hides them all.
    auto* frame = new QFrame;
    frame->setObjectName(name);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(l1, 0, 0);
    grid->addWidget(l2, 0, 1);
    grid->addWidget(w1, 1, 0);
    grid->addWidget(w2, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return frame;
}

// Selects the item with exactly this text, else the first.
void SelectText(QComboBox* box, const QString& text) {
    // A failed search returns -1, which the maximum turns into index 0.
    box->setCurrentIndex(std::max(0, box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

bool ReadHexInput(const QString& text, uint64_t* value) {
    // The output is written even when the text does not parse, so callers must test the result
    // before using the value. The text is read as base 16: "20" gives 32.
    bool ok = false;
    *value = uint64_t(UtilTextToInt(text, 16, &ok));
    return ok;
}

// Loading and saving both go through this group, so the two always address the same place in the
// settings.
CSettingsGroup WatchpointSettings() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("DataBreakpointDialog")}); }

}  // namespace

// The data location: from an expression or an address with its mask.
void CWatchpointDialog::BuildLocationGroup() {
    groupBoxDataLocation = new QGroupBox(QStringLiteral("Data Location"));
    groupBoxDataLocation->setObjectName(QStringLiteral("groupBoxDataLocation"));
    groupBoxDataLocation->setToolTip(QStringLiteral("Data Location"));
    radioButtonExpression = new QRadioButton(QStringLiteral("From Expression  "));
    radioButtonExpression->setObjectName(QStringLiteral("radioButtonExpression"));
    radioButtonManual = new QRadioButton(QStringLiteral("Manual"));
    radioButtonManual->setObjectName(QStringLiteral("radioButtonManual"));
    // The group makes the two buttons exclusive, so checking one unchecks the other; LoadSettings
    // and SetWatchpoint rely on this and only ever check a button.
    auto* buttonGroup = new QButtonGroup(this);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->addButton(radioButtonExpression);
    buttonGroup->addButton(radioButtonManual);
    auto* frameRadioGroup = new QFrame;
    frameRadioGroup->setObjectName(QStringLiteral("frameRadioGroup"));
    auto* radioLayout = new QHBoxLayout(frameRadioGroup);
    radioLayout->setContentsMargins(0, 0, 0, 0);
    radioLayout->addWidget(radioButtonExpression);
    radioLayout->addWidget(radioButtonManual);
    radioLayout->addStretch(1);

    comboBoxExpression = new QComboBox;
    comboBoxExpression->setObjectName(QStringLiteral("comboBoxExpression"));
    comboBoxExpression->setEditable(true);
    UtilKeepTypedText(comboBoxExpression);
    // Keeps the box from growing to the longest variable name in the program, which would widen
    // the whole dialog.
    comboBoxExpression->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    frameExpression = new QFrame;
    frameExpression->setObjectName(QStringLiteral("frameExpression"));
    auto* expressionLayout = new QVBoxLayout(frameExpression);
    expressionLayout->setContentsMargins(0, 0, 0, 0);
    expressionLayout->addWidget(Label(QStringLiteral("labelExpression"), QStringLiteral("Expression:")));
    expressionLayout->addWidget(comboBoxExpression);

    auto* labelAddress = Label(QStringLiteral("labelAddress"), QStringLiteral("Address:"));
    auto* labelAddrMask = Label(QStringLiteral("labelAddrMask"), QStringLiteral("Mask:"));
    editBoxAddress = new QLineEdit;
    editBoxAddress->setObjectName(QStringLiteral("editBoxAddress"));
    comboBoxAddrMask = MaskCombo(QStringLiteral("comboBoxAddrMask"));
    frameAddress = PairFrame(QStringLiteral("frameAddress"), labelAddress, labelAddrMask, editBoxAddress, comboBoxAddrMask);
    // Both frames share one row because only one of them is visible at a time; UpdateControls
    // swaps them with the radio buttons.
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(frameExpression);
    locationRow->addWidget(frameAddress);
    auto* locationLayout = new QVBoxLayout(groupBoxDataLocation);
    locationLayout->addWidget(frameRadioGroup);
    locationLayout->addLayout(locationRow);
}

// The access condition: its type and size.
QGroupBox* CWatchpointDialog::BuildAccessGroup() {
    auto* groupBoxAccessCondition = new QGroupBox(QStringLiteral("Access Condition"));
    groupBoxAccessCondition->setObjectName(QStringLiteral("groupBoxAccessCondition"));
    groupBoxAccessCondition->setToolTip(QStringLiteral("Access Condition"));
    // Not editable, so the text is always one of the list items and GetWatchpoint can parse it
    // back into the enum value.
    comboBoxAccessType = new QComboBox;
    comboBoxAccessType->setObjectName(QStringLiteral("comboBoxAccessType"));
    comboBoxAccessSize = new QComboBox;
    comboBoxAccessSize->setObjectName(QStringLiteral("comboBoxAccessSize"));
    auto* frameAccessSize = new QFrame;
    frameAccessSize->setObjectName(QStringLiteral("frameAccessSize"));
    auto* sizeLayout = new QHBoxLayout(frameAccessSize);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->addWidget(Label(QStringLiteral("labelAccessSize"), QStringLiteral("Access Size:")));
    sizeLayout->addWidget(comboBoxAccessSize, 1);
    auto* accessLayout = new QVBoxLayout(groupBoxAccessCondition);
    accessLayout->addWidget(comboBoxAccessType);
    accessLayout->addWidget(frameAccessSize);
    return groupBoxAccessCondition;
}

// The value condition: ignored, or a value with its mask.
QGroupBox* CWatchpointDialog::BuildValueGroup() {
    auto* groupBoxValueCondition = new QGroupBox(QStringLiteral("Value Condition"));
    groupBoxValueCondition->setObjectName(QStringLiteral("groupBoxValueCondition"));
    groupBoxValueCondition->setToolTip(QStringLiteral("Value Match Condition"));
    groupBoxValueCondition->setWhatsThis(
        QStringLiteral("The breakpoint is only triggered when it's data matches the given value"));
    checkBoxIgnoreValue = new QCheckBox(QStringLiteral("Ignored"));
    checkBoxIgnoreValue->setObjectName(QStringLiteral("checkBoxIgnoreValue"));
    // Matches the default LoadSettings uses when nothing has been saved.
    checkBoxIgnoreValue->setChecked(true);
    auto* labelValue = Label(QStringLiteral("labelValue"), QStringLiteral("Value (hex):"));
    auto* labelValueMask = Label(QStringLiteral("labelValueMask"), QStringLiteral("Mask (hex):"));
    editBoxValue = new QLineEdit;
    editBoxValue->setObjectName(QStringLiteral("editBoxValue"));
    comboBoxValueMask = MaskCombo(QStringLiteral("comboBoxValueMask"));
    frameValue = PairFrame(QStringLiteral("frameValue"), labelValue, labelValueMask, editBoxValue, comboBoxValueMask);
    auto* valueLayout = new QVBoxLayout(groupBoxValueCondition);
    valueLayout->addWidget(checkBoxIgnoreValue);
    valueLayout->addWidget(frameValue);
    return groupBoxValueCondition;
}

CWatchpointDialog::CWatchpointDialog(QWidget* parent) : CDialog(parent) {
    setObjectName(QStringLiteral("WatchpointDialog"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("watchpoint-add.png")));
    // Provisional; the end of the constructor computes the final size from the finished layout.
    resize(308, 433);

    // Creates the members for the location group, which the layout, the tab order and the signal
    // connections below use; the same holds for the next two calls.
    BuildLocationGroup();
    QGroupBox* groupBoxAccessCondition = BuildAccessGroup();
    QGroupBox* groupBoxValueCondition = BuildValueGroup();

    buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox_->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupBoxDataLocation);
    layout->addWidget(groupBoxAccessCondition);
    layout->addWidget(groupBoxValueCondition);
    // A fixed gap of 2 pixels, then one that expands, so extra height collects above the buttons
    // instead of stretching the groups.
    layout->addSpacerItem(new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Fixed));
    layout->addSpacerItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(buttonBox_);
    // Tab order can only be set between widgets of the same window, so this has to follow the
    // layout, which makes them children of the dialog. The chain starts at the button box, where
    // the focus is set as well.
    const QList<QWidget*> tabOrder{buttonBox_,         radioButtonExpression, radioButtonManual,  comboBoxExpression,
                                   editBoxAddress,     comboBoxAddrMask,      comboBoxAccessType, comboBoxAccessSize,
                                   checkBoxIgnoreValue, editBoxValue,         comboBoxValueMask};
    for (int i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    GuiUtil::SetTableStyleSheet(this);
    // The items are the display texts of enum names. GetWatchpoint parses them back and
    // SetWatchpoint searches for them, so a new item must be made by the same function.
    for (const char* name : {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE"})
        comboBoxAccessType->addItem(EnumNameToDisplayText(name));
    // The order is fixed by OnComboBoxExpressionTextChanged, which selects by index: 0 any, 1
    // byte, 2 half word, 3 word.
    for (const char* name : {"AW_ANY", "AW_BYTE", "AW_HALF_WORD", "AW_WORD"})
        comboBoxAccessSize->addItem(EnumNameToDisplayText(name));

    // The program's variables with a static address, by name without regard to case.
    QList<ELF_SYM_HANDLE> vars;
    {
        // The list is shared, so it is copied under the mutex and the lock is released before the
        // names are looked up.
        QMutexLocker lock(&ELFW_Mutex);
        vars = ELFW_GlobalVarList;
    }
    // The lower-case key gives the sorting, the value keeps the real spelling. Names that differ
    // only in case share a key, and the one inserted last is listed.
    QMap<QString, QString> names;
    for (ELF_SYM_HANDLE h : vars)
        if (const QString name = ELFW_GetSymName(h); !name.isEmpty()) names.insert(name.toLower(), name);
    comboBoxExpression->addItems(names.values());
    comboBoxExpression->setMinimumWidth(int(0.33 * comboBoxExpression->sizeHint().width()));

    // Starting values are set before the signals are connected, so they do not trigger
    // UpdateControls one by one. LoadSettings replaces most of them afterwards.
    editBoxAddress->setText(QStringLiteral("0"));
    comboBoxAddrMask->setCurrentIndex(0);
    editBoxValue->setText(QStringLiteral("0"));
    comboBoxValueMask->setEditText(QStringLiteral("0"));
    comboBoxExpression->setEditText(QStringLiteral("main"));
    comboBoxAccessType->setCurrentIndex(0);
    comboBoxAccessSize->setCurrentIndex(0);
    radioButtonExpression->setChecked(true);
    frameValue->hide();

    // The labels can be found only because the layouts have made them descendants of the dialog by
    // now.
    auto* labelAddress = findChild<QLabel*>(QStringLiteral("labelAddress"));
    auto* labelAddrMask = findChild<QLabel*>(QStringLiteral("labelAddrMask"));
    auto* labelValue = findChild<QLabel*>(QStringLiteral("labelValue"));
    auto* labelValueMask = findChild<QLabel*>(QStringLiteral("labelValueMask"));
    // The wider of the two address label texts plus 25 pixels, applied to all four labels so that
    // the address and value rows line up.
    const int w = std::max(labelAddress->fontMetrics().horizontalAdvance(labelAddress->text()),
                           labelAddrMask->fontMetrics().horizontalAdvance(labelAddrMask->text())) + 25;
    for (QLabel* label : {labelAddress, labelAddrMask, labelValue, labelValueMask}) label->setFixedWidth(w);
    OkButton()->setDefault(true);
    OkButton()->setFocus();

    connect(radioButtonExpression, &QRadioButton::toggled, this, &CWatchpointDialog::OnRadioGroupSelectionChanged);
    connect(radioButtonManual, &QRadioButton::toggled, this, &CWatchpointDialog::OnRadioGroupSelectionChanged);
    // Uses clicked and not toggled, so only the user's click resizes the dialog; setChecked in
    // LoadSettings does not, and LoadSettings updates the controls itself.
    connect(checkBoxIgnoreValue, &QCheckBox::clicked, this, &CWatchpointDialog::OnCheckboxIgnoreValueClicked);
    // Slots run in the order they were connected: the access size is first picked from the
    // variable, then the next slot checks the complete input.
    connect(comboBoxExpression, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnComboBoxExpressionTextChanged);
    connect(comboBoxExpression, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    connect(editBoxAddress, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    connect(editBoxValue, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    for (QComboBox* box : {comboBoxAddrMask, comboBoxAccessType, comboBoxAccessSize, comboBoxValueMask})
        connect(box, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);

    LoadSettings();
    UpdateControls();
    adjustSize();
    // A size of zero is raised to the layout's minimum, so width() in the next line is the
    // smallest possible width. A minimum of 300 pixels would give a dialog 390 wide.
    resize(0, 0);
    resize(int(1.3 * width()), minimumSizeHint().height());
    SetEditMode(0);
}

// Runs after Cancel as well as after OK, so rejected inputs are remembered too. The child widgets
// still exist here, because the base class deletes them later.
CWatchpointDialog::~CWatchpointDialog() { SaveSettings(); }

QPushButton* CWatchpointDialog::OkButton() const { return buttonBox_->button(QDialogButtonBox::Ok); }

void CWatchpointDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // Placed when shown and not in the constructor, since the caller may still change the dialog
    // in between.
    GuiUtil::PlaceOverParent(this);
}

void CWatchpointDialog::LoadSettings() {
    const CSettingsGroup s = WatchpointSettings();
    // Only the manual choice needs an action, because the constructor has already checked the
    // expression button.
    if (s.Value(QStringLiteral("Manual Data Location"), false).toBool()) radioButtonManual->setChecked(true);
    // Must come before the access size is restored: a changed expression text picks a size from
    // the variable, which the saved size then overrides.
    SelectText(comboBoxExpression, s.Value(QStringLiteral("Symbol Name"), QString()).toString());
    checkBoxIgnoreValue->setChecked(s.Value(QStringLiteral("Ingnore Value Conditon"), true).toBool());
    editBoxAddress->setText(s.Value(QStringLiteral("Address"), QStringLiteral("0")).toString());
    comboBoxAddrMask->setEditText(s.Value(QStringLiteral("Address Mask"), QStringLiteral("0")).toString());
    SelectText(comboBoxAccessType, s.Value(QStringLiteral("Access Condition"), QString()).toString());
    SelectText(comboBoxAccessSize, s.Value(QStringLiteral("Access Size"), QString()).toString());
    editBoxValue->setText(s.Value(QStringLiteral("Value"), QStringLiteral("0")).toString());
    comboBoxValueMask->setEditText(s.Value(QStringLiteral("Value Mask"), QStringLiteral("FFFFFFFF")).toString());
    UpdateControls();
}

// The keys must match those in LoadSettings letter for letter, or the value falls back to its
// default. Lists are saved by their text and not by index, so a saved choice survives a change in
// the order of the items.
void CWatchpointDialog::SaveSettings() {
    CSettingsGroup s = WatchpointSettings();
    s.SetValue(QStringLiteral("Manual Data Location"), radioButtonManual->isChecked());
    s.SetValue(QStringLiteral("Symbol Name"), comboBoxExpression->currentText());
    s.SetValue(QStringLiteral("Ingnore Value Conditon"), checkBoxIgnoreValue->isChecked());
    s.SetValue(QStringLiteral("Address"), editBoxAddress->text());
    s.SetValue(QStringLiteral("Address Mask"), comboBoxAddrMask->currentText());
    s.SetValue(QStringLiteral("Access Condition"), comboBoxAccessType->currentText());
    s.SetValue(QStringLiteral("Access Size"), comboBoxAccessSize->currentText());
    s.SetValue(QStringLiteral("Value"), editBoxValue->text());
    s.SetValue(QStringLiteral("Value Mask"), comboBoxValueMask->currentText());
}

// Mode 0 sets a new data breakpoint and mode 1 edits one; any other value is stored but leaves
// title and location group as they were.
void CWatchpointDialog::SetEditMode(int mode) {
    editMode_ = mode;
    if (mode == 0) {
        setWindowTitle(QStringLiteral("Set Data Breakpoint"));
        groupBoxDataLocation->setEnabled(true);
    } else if (mode == 1) {
        // An edit keeps the location.
        setWindowTitle(QStringLiteral("Edit Data Breakpoint"));
        groupBoxDataLocation->setEnabled(false);
    }
}

void CWatchpointDialog::SetWatchpoint(const WP& wp) {
    const QString symbol = WpSymbolName(wp);
    (symbol.isEmpty() ? radioButtonManual : radioButtonExpression)->setChecked(true);
    // The address text is entered without its two leading characters.
    editBoxAddress->setText(BpFullAddrText(wp.Addr).mid(2));
    const int item = comboBoxExpression->findText(symbol, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An expression that is not in the variable list, such as an array element, is entered as free
    // text.
    if (item >= 0) comboBoxExpression->setCurrentIndex(item);
    else comboBoxExpression->setEditText(symbol);
    // Runs after the expression is set, because that may have picked an access size from the
    // variable; the entry's own size has to win. A box keeps its selection when the value has no
    // name or no matching item.
    for (auto [box, name] : {std::pair{comboBoxAccessSize, AccessWidthToText(wp.AccessSize)},
                             std::pair{comboBoxAccessType, AccessTypeToText(wp.AccessType)}}) {
        const int i = name ? box->findText(EnumNameToDisplayText(name), Qt::MatchExactly) : -1;
        if (i >= 0) box->setCurrentIndex(i);
    }
}

// Input that cannot be used gives the empty entry, whose state Unknown is what UpdateControls
// tests. The method reads the widgets and changes nothing, so it can run on each change of the
// input.
WP CWatchpointDialog::GetWatchpoint() const {
    const int64_t type = ParseEnumText(comboBoxAccessType->currentText());
    if (type < 0 || type > 255) return WpEmpty();
    int64_t size = ParseEnumText(comboBoxAccessSize->currentText());
    // An unreadable size is treated as any size, whereas an unreadable access type above rejects
    // the whole entry.
    if (size < 0) size = AW_ANY;
    uint64_t value = 0, valueMask = ~0ull;
    // When the value is ignored, its two fields are not even parsed, so leftover text in them
    // cannot block the entry; value 0 and a mask of all ones are used.
    if (!checkBoxIgnoreValue->isChecked() &&
        (!ReadHexInput(editBoxValue->text(), &value) || !ReadHexInput(comboBoxValueMask->currentText(), &valueMask)))
        return WpEmpty();
    // The address and mask fields play no part here; the location comes from the expression alone.
    if (!radioButtonManual->isChecked())
        return WpFromExpression(comboBoxExpression->currentText(), BP_STATE_ON, int(type), int(size), uint32_t(value),
                                valueMask);
    uint64_t addr = 0, addrMask = 0;
    if (!ReadHexInput(editBoxAddress->text(), &addr) || !ReadHexInput(comboBoxAddrMask->currentText(), &addrMask))
        return WpEmpty();
    // Starting from the empty entry gives the fields not set below a defined value. The address is
    // cut by core width: 180000000 typed for a 32-bit core becomes 80000000.
    WP wp = WpEmpty();
    // An RV64 core's address in full; a 32-bit core's low half.
    wp.Addr = CORE_GetInfo().addrSize >= 8 ? addr : uint32_t(addr);
    wp.AddrMask = uint32_t(addrMask);
    wp.State = BP_STATE_ON;
    wp.AccessType = int32_t(type);
    wp.AccessSize = int32_t(size);
    wp.Data = uint32_t(value);
    wp.DataMask = valueMask;
    wp.Result = 0;
    wp.Marker = 1;
    // A manual entry carries no symbol, so the list shows its address and SetWatchpoint later
    // opens it with the manual fields.
    WpSetSymbolName(wp, QString());
    return wp;
}

void CWatchpointDialog::UpdateControls() {
    const bool manual = radioButtonManual->isChecked();
    frameAddress->setVisible(manual);
    frameExpression->setVisible(!manual);
    frameValue->setVisible(!checkBoxIgnoreValue->isChecked());
    // The entry is built only to test the input and is then dropped; the caller gets its own from
    // GetWatchpoint.
    const WP wp = GetWatchpoint();
    // The address is tested as well as the state, since all ones stands for no address.
    OkButton()->setEnabled(wp.State != BP_STATE_UNKNOWN && wp.Addr != kNone64);
}

int CWatchpointDialog::GetExpressionSizeAndAddress(uint64_t* size, uint64_t* addr) const {
    const QString text = comboBoxExpression->currentText();
    // Returns -1 for blank text, an invalid symbol or one without an address, and leaves both
    // outputs untouched then. The expression is evaluated with an empty source location, not the
    // current one.
    if (text.trimmed().isEmpty()) return -1;
    const CSymbol sym = CSymbol::FromExpression(text, CSrcLoc{});
    if (!sym.IsValid() || sym.GetAddress() == kNone64) return -1;
    *size = sym.type.size;
    *addr = sym.GetAddress();
    return 0;
}

void CWatchpointDialog::OnRadioGroupSelectionChanged() { UpdateControls(); }
void CWatchpointDialog::OnInputFieldTextChanged() { UpdateControls(); }

void CWatchpointDialog::OnCheckboxIgnoreValueClicked() {
    // Painting is held back while the value fields appear or vanish and the height follows, so the
    // steps in between are not seen.
    setUpdatesEnabled(false);
    UpdateControls();
    // Lets the pending layout work finish so that minimumSizeHint reflects the changed fields;
    // user input is excluded so that no click or key arrives halfway. The width is kept, only the
    // height follows.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    resize(width(), minimumSizeHint().height());
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    setUpdatesEnabled(true);
}

// The variable's size picks the access size.
void CWatchpointDialog::OnComboBoxExpressionTextChanged() {
    uint64_t size = 0, addr = 0;
    // While the text names nothing with an address, for example halfway through typing, the chosen
    // size stays.
    if (GetExpressionSizeAndAddress(&size, &addr) != 0) return;
    // Sizes 1 and 2 select byte and half word, 3 and 4 both select word, and larger objects such
    // as an 8-byte variable select any size.
    comboBoxAccessSize->setCurrentIndex(size <= 3 ? int(size) : size == 4 ? 3 : 0);
}
