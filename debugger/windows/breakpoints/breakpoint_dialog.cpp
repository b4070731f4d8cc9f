/*
 * Builds the breakpoint properties form in code, loads a CBreakpoint into its widgets and reads a
 * new one back. The constructor creates the widgets group by group, lays them out, and fills the
 * task and type lists that SetBreakpoint searches later. SetBreakpoint also keeps its argument in
 * stored_, from which GetBreakpoint takes the address and source location, as no widget edits
 * them. A click on the extra-actions box goes through a short timer to UpdateExtraActions and a
 * resize. OK writes the inputs to the settings before the dialog closes.
 */
#include "breakpoint_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "bp_locations.h"
#include "bp_tasks.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "enum_names.h"
#include "gui_widgets.h"
#include "settings_store.h"
#include "small_boxes.h"

// Cuts from one parenthesis to the next until fewer than two are left. In "Idle (0x20000100)" they
// stand at 5 and 16, so 12 characters go and simplified() turns "Idle " into "Idle". A single
// unpaired parenthesis stays. "none" in any case becomes the empty text, which BpTaskFilterPasses
// lets through.
QString CleanTaskFilterText(const QString& text) {
    static const QRegularExpression paren(QStringLiteral("[()]"));
    QString t = text;
    for (;;) {
        const int first = t.indexOf(paren);
        const int second = first < 0 ? -1 : t.indexOf(paren, first + 1);
        if (second < 0) break;
        t.remove(first, second - first + 1);
    }
    t = t.simplified();
    return t.toLower() == QLatin1String("none") ? QString() : t;
}

namespace {

// The layout makes label and edit children of the frame, so hiding the frame hides the whole row.
// The stretch of 1 gives the spare width to the edit.
QFrame* RowFrame(const QString& name, QLabel* label, QLineEdit* edit) {
    auto* frame = new QFrame;
    frame->setObjectName(name);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    return frame;
}

QGroupBox* Group(const QString& name, const QString& title, QWidget* content) {
    auto* box = new QGroupBox(title);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

// The function's name when the location is its first line, else the location's descriptor.
QString LocationLabelText(const CBreakpoint& bp) {
    if (!bp.SrcLoc.IsValid()) return BpDisplayAddrText(bp.Address);
    const ELF_SYM_HANDLE func = ELFW_GetFuncBySrcLoc(bp.SrcLoc);
    // The name stands for the function's entry only: a location at 0x104 in a function that starts
    // at 0x100 falls through to the descriptor.
    if (func && ELFW_GetSymAddr(func, 0) == ELFW_GetAddrBySrcLoc(bp.SrcLoc)) return ELFW_GetSymDisplayName(func);
    return bp.SrcLoc.ToDescriptor();
}

}  // namespace

// The breakpoint's location, on white.
void CBreakpointDialog::BuildLocationGroup() {
    groupBox_ = new QGroupBox(QStringLiteral("Breakpoint"));
    groupBox_->setObjectName(QStringLiteral("groupBox"));
    QPalette white = groupBox_->palette();
    // All three colour groups are set, or the box would lose its white when the window is inactive
    // or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        white.setColor(group, QPalette::Base, Qt::white);
        white.setColor(group, QPalette::Window, Qt::white);
    }
    groupBox_->setPalette(white);
    // Without this the box wouldn't fill its background with the palette's Window colour.
    groupBox_->setAutoFillBackground(true);
    auto* locationLayout = new QGridLayout(groupBox_);
    auto* labelLocationStatic = new QLabel(QStringLiteral("Location:"));
    labelLocationStatic->setObjectName(QStringLiteral("labelLocationStatic"));
    // Sample text until SetBreakpoint writes the real location.
    labelLocation_ = new QLabel(QStringLiteral("main.c: 200"));
    labelLocation_->setObjectName(QStringLiteral("labelLocation"));
    locationLayout->addWidget(labelLocationStatic, 0, 0);
    locationLayout->addWidget(labelLocation_, 0, 1);
    locationLayout->setColumnStretch(0, 2);
}

// The state, type, skip count and task filter; returns the skip count's frame.
QWidget* CBreakpointDialog::BuildStateControls() {
    checkBoxEnabled_ = new QCheckBox(QStringLiteral("Enabled"));
    checkBoxEnabled_->setObjectName(QStringLiteral("checkBoxEnabled"));
    comboBoxType_ = new QComboBox;
    comboBoxType_->setObjectName(QStringLiteral("comboBoxType"));
    lineEditSkipCount_ = new QLineEdit(QStringLiteral("0"));
    lineEditSkipCount_->setObjectName(QStringLiteral("lineEditSkipCount"));
    checkBoxReloadSkip_ = new QCheckBox(QStringLiteral("Reload"));
    checkBoxReloadSkip_->setObjectName(QStringLiteral("checkBoxReloadSkip"));
    // Only this container goes back to the caller. The enabled box, the type list and the task
    // list have no parent yet; they get one when the constructor puts them into its groups.
    auto* skipFrame = new QWidget;
    auto* skipLayout = new QVBoxLayout(skipFrame);
    skipLayout->setContentsMargins(0, 0, 0, 0);
    skipLayout->addWidget(lineEditSkipCount_);
    skipLayout->addWidget(checkBoxReloadSkip_);
    comboBoxTaskFilter_ = new QComboBox;
    comboBoxTaskFilter_->setObjectName(QStringLiteral("comboBoxTaskFilter"));
    // Editable, because a filter may name a task that isn't in the list; GetBreakpoint therefore
    // reads the text and not the chosen item.
    comboBoxTaskFilter_->setEditable(true);
    UtilKeepTypedText(comboBoxTaskFilter_);
    return skipFrame;
}

// The condition and when it triggers; returns its frame.
QWidget* CBreakpointDialog::BuildCondition() {
    comboBoxExpression_ = new QComboBox;
    comboBoxExpression_->setObjectName(QStringLiteral("comboBoxExpression"));
    comboBoxExpression_->setEditable(true);
    UtilKeepTypedText(comboBoxExpression_);
    radioButtonTriggerWhenTrue_ = new QRadioButton(QStringLiteral("Trigger when true"));
    radioButtonTriggerWhenTrue_->setObjectName(QStringLiteral("radioButtonTriggerWhenTrue"));
    // Both radio buttons end up with the same parent, which makes them exclusive, so GetBreakpoint
    // has to read only one of them.
    radioButtonTriggerWhenTrue_->setChecked(true);
    radioButtonTriggerWhenChanged_ = new QRadioButton(QStringLiteral("Trigger on change"));
    radioButtonTriggerWhenChanged_->setObjectName(QStringLiteral("radioButtonTriggerWhenChanged"));
    auto* conditionFrame = new QWidget;
    auto* conditionLayout = new QGridLayout(conditionFrame);
    conditionLayout->setContentsMargins(0, 0, 0, 0);
    conditionLayout->addWidget(comboBoxExpression_, 0, 0, 1, 2);
    conditionLayout->addWidget(radioButtonTriggerWhenTrue_, 1, 0);
    conditionLayout->addWidget(radioButtonTriggerWhenChanged_, 1, 1);
    return conditionFrame;
}

// The extra actions: a message box, a console message and a script callback.
void CBreakpointDialog::BuildExtraActions() {
    auto* labelMsgBox = new QLabel(QStringLiteral("Popup Message:"));
    labelMsgBox->setObjectName(QStringLiteral("labelMsgBox"));
    auto* labelConsoleMsg = new QLabel(QStringLiteral("Console Message: "));
    labelConsoleMsg->setObjectName(QStringLiteral("labelConsoleMsg"));
    auto* labelScriptCallback = new QLabel(QStringLiteral("Script Callback:"));
    labelScriptCallback->setObjectName(QStringLiteral("labelScriptCallback"));
    lineEditMsgBoxText_ = new QLineEdit;
    lineEditMsgBoxText_->setObjectName(QStringLiteral("lineEditMsgBoxText"));
    lineEditConsoleText_ = new QLineEdit;
    lineEditConsoleText_->setObjectName(QStringLiteral("lineEditConsoleText"));
    lineEditScriptCallback_ = new QLineEdit;
    lineEditScriptCallback_->setObjectName(QStringLiteral("lineEditScriptCallback"));
    groupBoxExtraActions_ = new QGroupBox(QStringLiteral(" Extra Actions"));
    groupBoxExtraActions_->setObjectName(QStringLiteral("groupBoxExtraActions"));
    // The tick in the title enables the rows, and GetBreakpoint drops their texts when it is off.
    groupBoxExtraActions_->setCheckable(true);
    groupBoxExtraActions_->setChecked(true);
    auto* extraLayout = new QVBoxLayout(groupBoxExtraActions_);
    extraLayout->addWidget(RowFrame(QStringLiteral("frameMessageBox_2"), labelMsgBox, lineEditMsgBoxText_));
    frameConsoleText_ = RowFrame(QStringLiteral("frameConsoleText"), labelConsoleMsg, lineEditConsoleText_);
    // frameMessageBox_ is the row of the script callback; the popup message has its row in
    // frameMessageBox_2.
    frameMessageBox_ = RowFrame(QStringLiteral("frameMessageBox"), labelScriptCallback, lineEditScriptCallback_);
    extraLayout->addWidget(frameConsoleText_);
    extraLayout->addWidget(frameMessageBox_);
    // One start column for the three extra-action fields.
    const int labelWidth = std::max({labelMsgBox->sizeHint().width(), labelConsoleMsg->sizeHint().width(),
                                     labelScriptCallback->sizeHint().width()});
    // With size hints of 80, 95 and 78, each label gets a minimum of 95.
    for (QLabel* label : {labelMsgBox, labelConsoleMsg, labelScriptCallback}) label->setMinimumWidth(labelWidth);
}

CBreakpointDialog::CBreakpointDialog() : CDialog(GuiUtil::GetMainWindow()) {
    setObjectName(QStringLiteral("BreakpointDialog"));
    setWindowTitle(QStringLiteral("Breakpoint Properties"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("breakpoint-edit.png")));
    resize(308, 520);

    BuildLocationGroup();

    QWidget* skipFrame = BuildStateControls();

    QWidget* conditionFrame = BuildCondition();

    BuildExtraActions();

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CBreakpointDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CBreakpointDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(7);
    grid->addWidget(groupBox_, 0, 0, 1, 2);
    grid->addWidget(Group(QStringLiteral("groupBoxState"), QStringLiteral("State"), checkBoxEnabled_), 1, 0);
    grid->addWidget(Group(QStringLiteral("groupBoxType"), QStringLiteral("Permitted Impl."), comboBoxType_), 1, 1);
    grid->addWidget(Group(QStringLiteral("groupBoxSkipCount"), QStringLiteral("Skip #"), skipFrame), 2, 0);
    grid->addWidget(Group(QStringLiteral("groupBoxTaskFilter"), QStringLiteral("Task"), comboBoxTaskFilter_), 2, 1);
    grid->addWidget(Group(QStringLiteral("groupBoxExpression"), QStringLiteral("Condition"), conditionFrame), 3, 0, 1, 2);
    grid->addItem(new QSpacerItem(10, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 0);
    grid->addWidget(groupBoxExtraActions_, 5, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Fixed), 6, 0);
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 7, 0);
    grid->addWidget(buttonBox, 8, 0, 1, 2);
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 7);
    // setTabOrder needs both widgets in the same window, so the chain is built after the grid has
    // taken them in. Each step links a widget to the one before it; a new control belongs in this
    // list at its place in the order.
    const QList<QWidget*> tabOrder{buttonBox,           checkBoxEnabled_,           comboBoxType_,
                                   lineEditSkipCount_,  comboBoxTaskFilter_,        checkBoxReloadSkip_,
                                   comboBoxExpression_, radioButtonTriggerWhenTrue_, radioButtonTriggerWhenChanged_,
                                   groupBoxExtraActions_, lineEditMsgBoxText_,      lineEditConsoleText_,
                                   lineEditScriptCallback_};
    for (int i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    GuiUtil::SetTableStyleSheet(this);
    // Each start() begins the 100 ms anew, so several quick clicks on the group end in one resize.
    sizeUpdateTimer_.setSingleShot(true);
    sizeUpdateTimer_.setInterval(100);
    FillTaskFilter();
    comboBoxType_->clear();
    // BP_TYPE_ANY has to come first, because SetBreakpoint falls back to index 0. The texts come
    // from EnumNameToDisplayText, since SetBreakpoint searches for that function's result.
    for (const char* name : {"BP_TYPE_ANY", "BP_TYPE_HARD", "BP_TYPE_SOFT"})
        comboBoxType_->addItem(EnumNameToDisplayText(name));
    // Replaces the size given at the top, now that the content tells how much height it needs.
    resize(300, minimumSizeHint().height());
    connect(groupBoxExtraActions_, &QGroupBox::clicked, this, &CBreakpointDialog::OnCheckBoxExtraActionsStateChanged);
    connect(checkBoxEnabled_, &QCheckBox::stateChanged, this, &CBreakpointDialog::OnCheckBoxEnabledStateChanged);
    connect(&sizeUpdateTimer_, &QTimer::timeout, this, &CBreakpointDialog::OnSizeUpdateTimerTimeout);
}

CBreakpointDialog::~CBreakpointDialog() = default;

void CBreakpointDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // Done at each show, so the dialog is placed with the size it has by then.
    GuiUtil::PlaceOverParent(this);
}

// The visible text holds name and id, while the item data holds the bare name, which SetBreakpoint
// compares with TaskName. The "none" row carries an empty name, so a breakpoint without a filter
// finds row 0. Without an RTOS window that row is the only one, and a name can still be typed.
void CBreakpointDialog::FillTaskFilter() {
    comboBoxTaskFilter_->clear();
    comboBoxTaskFilter_->addItem(QStringLiteral("none"), QString());
    QList<BpTaskEntry> tasks;
    int current = -1;
    if (!BpRtosTasks(true, &tasks, &current)) return;
    for (int row = 0; row < tasks.size(); ++row) {
        const BpTaskEntry& t = tasks[row];
        const QString text = t.name + u' ' + u'(' + BpFullAddrText(t.id) + u')';
        // The running task is marked with an arrow; with current at -1 no row matches and none is
        // marked.
        if (row == current) comboBoxTaskFilter_->addItem(QIcon(GuiUtil::GetPixmap(QStringLiteral("arrow-pc.png"))), text, t.name);
        else comboBoxTaskFilter_->addItem(text, t.name);
    }
}

void CBreakpointDialog::SetBreakpoint(const CBreakpoint& bp) {
    groupBox_->setTitle(bp.IsSrcLocMember ? QStringLiteral("Derived Breakpoint") : QStringLiteral("Breakpoint"));
    labelLocation_->setText(LocationLabelText(bp));
    // A condition from the list is selected, any other is put in as typed text, so the combo shows
    // it either way. The match is case-sensitive because a and A are different names in C.
    const int condition = comboBoxExpression_->findText(bp.Condition, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (condition >= 0) comboBoxExpression_->setCurrentIndex(condition);
    else comboBoxExpression_->setEditText(bp.Condition);
    const int type = comboBoxType_->findText(EnumNameToDisplayText(BreakpointTypeToText(int(bp.PermittedImpl))),
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findText gives -1 for a type that isn't listed, and max turns that into 0, the entry for any
    // type.
    comboBoxType_->setCurrentIndex(std::max(type, 0));
    // Every state but BP_STATE_DISABLED ticks the box, and GetBreakpoint turns a tick into
    // BP_STATE_ON, so a record in BP_STATE_OFF comes back as on.
    checkBoxEnabled_->setChecked(bp.State != BP_STATE_DISABLED);
    (bp.TriggerOnChange ? radioButtonTriggerWhenChanged_ : radioButtonTriggerWhenTrue_)->setChecked(true);
    lineEditSkipCount_->setText(QString::number(bp.SkipCount));
    checkBoxReloadSkip_->setChecked(bp.ReloadSkip != 0);
    int task = -1;
    // The loop ends as soon as task leaves -1, so of several tasks with the same name the first is
    // chosen.
    for (int i = 0; i < comboBoxTaskFilter_->count() && task < 0; ++i)
        if (comboBoxTaskFilter_->itemData(i).toString() == bp.TaskName) task = i;
    if (task >= 0) comboBoxTaskFilter_->setCurrentIndex(task);
    else comboBoxTaskFilter_->setEditText(bp.TaskName);
    // Only filled texts are written; an empty one in bp leaves its edit as it was.
    if (!bp.ConsoleMsg.isEmpty()) lineEditConsoleText_->setText(bp.ConsoleMsg);
    if (!bp.PopupMsg.isEmpty()) lineEditMsgBoxText_->setText(bp.PopupMsg);
    if (!bp.ScriptCallback.isEmpty()) lineEditScriptCallback_->setText(bp.ScriptCallback);
    // One filled text is enough to open the group.
    groupBoxExtraActions_->setChecked(!bp.ConsoleMsg.isEmpty() || !bp.PopupMsg.isEmpty() || !bp.ScriptCallback.isEmpty());
    stored_ = bp;
    // setChecked doesn't emit clicked, so the timer hasn't been started and the group has to be
    // collapsed or expanded here.
    UpdateExtraActions();
}

// Starts from a default record, so a field that isn't set here, such as IsSrcLocMember, isn't
// carried over from the one given to SetBreakpoint.
CBreakpoint CBreakpointDialog::GetBreakpoint() const {
    CBreakpoint bp;
    bp.Condition = comboBoxExpression_->currentText();
    bp.TriggerOnChange = radioButtonTriggerWhenChanged_->isChecked() ? 1 : 0;
    bool ok = false;
    // Decimal only: "12" gives 12, while "0x10", "-1" and an empty text fail and count as 0.
    const uint32_t skip = lineEditSkipCount_->text().toUInt(&ok, 10);
    bp.SkipCount = ok ? skip : 0;
    bp.ReloadSkip = checkBoxReloadSkip_->isChecked() ? 1 : 0;
    bp.TaskName = CleanTaskFilterText(comboBoxTaskFilter_->currentText());
    // With the group unticked the three texts keep their defaults, even if the edits still hold
    // something.
    if (groupBoxExtraActions_->isChecked()) {
        bp.ConsoleMsg = lineEditConsoleText_->text();
        bp.PopupMsg = lineEditMsgBoxText_->text();
        bp.ScriptCallback = lineEditScriptCallback_->text();
    }
    bp.Address = stored_.Address;
    bp.SrcLoc = stored_.SrcLoc;
    bp.State = checkBoxEnabled_->isChecked() ? BP_STATE_ON : BP_STATE_DISABLED;
    // The signed type lets a negative result be recognised; it becomes BP_TYPE_ANY instead of a
    // huge unsigned number.
    const int16_t type = int16_t(ParseEnumText(comboBoxType_->currentText()));
    bp.PermittedImpl = type < 0 ? BP_TYPE_ANY : uint32_t(type);
    return bp;
}

void CBreakpointDialog::UpdateExtraActions() {
    const bool ticked = groupBoxExtraActions_->isChecked();
    groupBoxExtraActions_->setFlat(!ticked);
    frameConsoleText_->setVisible(ticked);
    frameMessageBox_->setVisible(ticked);
    if (ticked) {
        // setFixedHeight in the other branch sets minimum and maximum alike, so both limits have
        // to be released before the group can grow again.
        groupBoxExtraActions_->setMinimumHeight(0);
        groupBoxExtraActions_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // Leaves a strip about as high as a check box for the title: a hint of 17 gives int(17.85)
        // = 17.
        groupBoxExtraActions_->setFixedHeight(int(1.05 * checkBoxEnabled_->sizeHint().height()));
    }
}

void CBreakpointDialog::SaveSettings() {
    CSettingsGroup settings({QStringLiteral("AppData"), QStringLiteral("BreakpointDialog")});
    // The current expression goes in front, and removeDuplicates keeps the first of equal entries,
    // so a reused one moves to the top: "b" chosen from the list a, b is stored as b, a.
    QStringList recent{comboBoxExpression_->currentText()};
    for (int i = 0; i < comboBoxExpression_->count(); ++i) recent << comboBoxExpression_->itemText(i);
    recent.removeDuplicates();
    settings.SetValue(QStringLiteral("RecentExpressionsList"), recent);
    settings.SetValue(QStringLiteral("DoTriggerOnChange"), radioButtonTriggerWhenChanged_->isChecked());
    settings.SetValue(QStringLiteral("SkipCount"), lineEditSkipCount_->text());
    settings.SetValue(QStringLiteral("FilterTaskID"), comboBoxTaskFilter_->currentData().toString());
    settings.SetValue(QStringLiteral("ExtraActionMsgBoxText"), lineEditMsgBoxText_->text());
    settings.SetValue(QStringLiteral("ExtraActionConsoleText"), lineEditConsoleText_->text());
    settings.SetValue(QStringLiteral("ScriptCallback"), lineEditScriptCallback_->text());
}

void CBreakpointDialog::accept() {
    // Saving hangs on OK alone: Cancel is connected to reject, which leaves the settings as they
    // were.
    SaveSettings();
    CDialog::accept();
}

void CBreakpointDialog::OnCheckBoxExtraActionsStateChanged() { sizeUpdateTimer_.start(); }

void CBreakpointDialog::OnCheckBoxEnabledStateChanged() {}

// The group collapses or expands, and the dialog shrinks around it.
void CBreakpointDialog::OnSizeUpdateTimerTimeout() {
    UpdateExtraActions();
    adjustSize();
    // The height of 10 is less than the layout allows, so Qt raises it to the minimum and the
    // dialog ends up as low as its content permits.
    resize(300, 10);
    repaint();
}
