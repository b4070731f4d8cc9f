/*
 * Edits the delays of up to four trace data lines and turns them into one console command. The
 * system variables are the source: the constructor and each show load them into the check boxes
 * and lists, GetDelay reads the lists back, and BuildCommands compares the two to decide whether a
 * line is due. OK sends that line through Apply and then stores the override flag, while Cancel
 * just closes. List changes run through UpdateControls, which shows the rows in use and, with
 * identical delays ticked, copies D0's choice to the others.
 */
#include "trace_timing_dialog.h"
#include "action_ids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "action_invocation.h"
#include "call_format.h"
#include "command_console.h"
#include "gui_widgets.h"
#include "sysvar.h"

namespace {

constexpr int kDefaultDelay = 2000;
const int kDelayVars[4] = {VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1, VAR_TRACE_PORT_DELAY_2,
                           VAR_TRACE_PORT_DELAY_3};

// The cast keeps the low 32 bits as a signed number, so 0xFFFFFFCE reads as -50 ps.
int CurrentDelay(int line) { return int32_t(SYSVAR_GetValueU64(kDelayVars[line])); }
int CurrentWidth() { return int(SYSVAR_GetValueU64(VAR_TRACE_PORT_WIDTH)); }
bool OverrideSet() { return SYSVAR_GetValueU64(VAR_TRACE_OVERRIDE_TIMINGS) != 0; }

// The delays agree on the lines a port of that width uses.
bool Uniform(int width, const int d[4]) {
    if (width == 1) return true;
    if (width == 2) return d[0] == d[1];
    // Any width other than 1 or 2 compares all four lines.
    return d[0] == d[1] && d[1] == d[2] && d[2] == d[3];
}

}  // namespace

QString FormatDelay(int delayPs, bool blank) {
    return (delayPs > 0 ? QStringLiteral("+") : QString()) + QString::number(delayPs / 1000.0, 'f', 2) +
           (blank ? QStringLiteral(" ns") : QStringLiteral("ns"));
}

void FillDelayItems(QComboBox* box) {
    box->clear();
    // Item i stands for -5000 + 50 * i ps, so the default 2000 is item 140.
    for (int ps = -5000; ps <= 5000; ps += 50) box->addItem(FormatDelay(ps, true));
    box->setCurrentIndex(box->findText(FormatDelay(kDefaultDelay, true)));
}

// The blank before the unit is required: "+2.00ns" does not parse as a number and would give 0.
int DelayFromText(const QString& text) {
    const double ns = text.section(QLatin1Char(' '), 0, 0).toDouble();
    // Floor after adding a half also rounds negatives: -0.05 gives -49.5 and then -50, where a
    // bare cast would give -49.
    return int(std::floor(ns * 1000.0 + 0.5));
}

bool IsDefaultTiming() {
    const int d[4] = {CurrentDelay(0), CurrentDelay(1), CurrentDelay(2), CurrentDelay(3)};
    return d[0] == kDefaultDelay && Uniform(CurrentWidth(), d);
}

CTraceTimingDialog::CTraceTimingDialog(QWidget* parent) : CDialog(parent) {
    dataLineCount = CurrentWidth();
    setObjectName(QStringLiteral("TraceTimingDialog"));
    setWindowTitle(QStringLiteral("Trace Timing"));

    auto* outer = new QFrame;
    outer->setObjectName(QStringLiteral("frameTraceTimingOuter"));
    checkBoxOverrideTimings = new QCheckBox(QStringLiteral("Override Timings"));
    checkBoxOverrideTimings->setObjectName(QStringLiteral("checkBoxOverrideTimings"));
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    frameTraceTiming = new QFrame;
    frameTraceTiming->setObjectName(QStringLiteral("frameTraceTiming"));
    checkBoxIdenticalDelays = new QCheckBox(QStringLiteral("Identical delays for all data lines"));
    checkBoxIdenticalDelays->setObjectName(QStringLiteral("checkBoxIdenticalDelays"));
    checkBoxIdenticalDelays->setChecked(true);
    auto* delays = new QFrame;
    delays->setObjectName(QStringLiteral("frameDelays"));
    auto* delaysLayout = new QVBoxLayout(delays);
    for (int n = 0; n < 4; ++n) {
        frameDelays[n] = new QFrame;
        // Object names count from 1 but labels from 0: frameDelay1 holds "Delay D0:".
        frameDelays[n]->setObjectName(QStringLiteral("frameDelay%1").arg(n + 1));
        auto* label = new QLabel(QStringLiteral("Delay D%1:").arg(n));
        label->setObjectName(QStringLiteral("labelDelay%1").arg(n + 1));
        comboBoxDelays[n] = new QComboBox;
        comboBoxDelays[n]->setObjectName(QStringLiteral("comboBoxDelay%1").arg(n + 1));
        auto* row = new QHBoxLayout(frameDelays[n]);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label);
        row->addWidget(comboBoxDelays[n], 1);
        delaysLayout->addWidget(frameDelays[n]);
    }
    auto* timingLayout = new QVBoxLayout(frameTraceTiming);
    timingLayout->setContentsMargins(0, 0, 0, 0);
    timingLayout->addWidget(checkBoxIdenticalDelays);
    timingLayout->addWidget(delays);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->addWidget(checkBoxOverrideTimings);
    outerLayout->addWidget(line);
    outerLayout->addWidget(frameTraceTiming);
    auto* buttons = new QFrame;
    buttons->setObjectName(QStringLiteral("frameDialogButtons"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    (new QHBoxLayout(buttons))->addWidget(buttonBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outer);
    layout->addWidget(buttons);
    GuiUtil::SetTableStyleSheet(this);
    checkBoxOverrideTimings->setEnabled(true);

    for (QComboBox* box : comboBoxDelays)
        connect(box, &QComboBox::currentIndexChanged, this, &CTraceTimingDialog::OnComboBoxDelayValueChanged);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CTraceTimingDialog::OnButtonOkClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CTraceTimingDialog::OnButtonCancelClicked);
    // clicked comes from the user only, not from setChecked, so LoadFromSysVars has to set the
    // dependent state itself.
    connect(checkBoxIdenticalDelays, &QCheckBox::clicked, this, &CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked);
    connect(checkBoxOverrideTimings, &QCheckBox::clicked, this, &CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked);
    // Filling already fires the connected slot, which does nothing while initialising_ is set. The
    // items must exist before LoadFromSysVars looks them up by text.
    for (QComboBox* box : comboBoxDelays) FillDelayItems(box);
    LoadFromSysVars();
}

void CTraceTimingDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // Cleared before UpdateControls, which would otherwise return at once and leave unused rows
    // visible.
    initialising_ = false;
    LoadFromSysVars();
    UpdateControls();
    GuiUtil::PlaceOverParent(this);
}

void CTraceTimingDialog::LoadFromSysVars() {
    const int d[4] = {CurrentDelay(0), CurrentDelay(1), CurrentDelay(2), CurrentDelay(3)};
    const bool uniform = Uniform(CurrentWidth(), d);
    // Set before the lists: with a stale tick, each index change below would copy D0's delay over
    // the other lines.
    checkBoxIdenticalDelays->setChecked(uniform);
    // Delays other than the default show the override as on, whatever the flag says.
    checkBoxOverrideTimings->setChecked(OverrideSet() || !(uniform && d[0] == kDefaultDelay));
    frameTraceTiming->setEnabled(checkBoxOverrideTimings->isChecked());
    for (int n = 0; n < 4; ++n) {
        // A delay whose text is not in the list, such as 7000 ps, shows as +2.00 ns.
        const int item = comboBoxDelays[n]->findText(FormatDelay(d[n], true), Qt::MatchExactly);
        comboBoxDelays[n]->setCurrentIndex(item >= 0 ? item
                                                     : comboBoxDelays[n]->findText(FormatDelay(kDefaultDelay, true)));
    }
}

// Rows follow dataLineCount: 1 shows D0, 2 adds D1, and 4 adds D2 and D3 together.
void CTraceTimingDialog::UpdateControls() {
    if (initialising_) return;
    const int c = dataLineCount;
    frameDelays[1]->setVisible(c > 1);
    frameDelays[2]->setVisible(c > 2);
    frameDelays[3]->setVisible(c > 2);
    for (int n = 1; n < 4; ++n) frameDelays[n]->setEnabled(!checkBoxIdenticalDelays->isChecked());
    checkBoxIdenticalDelays->setVisible(c > 1);
    // Each copied index fires the slot and re-enters this method; that ends because setting an
    // unchanged index emits nothing. Hidden rows are copied too, so all four command arguments
    // agree.
    if (checkBoxIdenticalDelays->isChecked())
        for (int n = 1; n < 4; ++n) comboBoxDelays[n]->setCurrentIndex(comboBoxDelays[0]->currentIndex());
}

// The line must be 0 to 3. With the override off, the list's own choice is ignored but kept.
int CTraceTimingDialog::GetDelay(int line) const {
    if (!checkBoxOverrideTimings->isChecked()) return kDefaultDelay;
    return DelayFromText(comboBoxDelays[line]->currentText());
}

void CTraceTimingDialog::BuildCommands(int selection, QStringList* lines) const {
    bool form = false;
    if (selection == 0) {
        form = true;
    } else if (selection == 1) {
        for (int n = 0; n < 4; ++n) form = form || GetDelay(n) != CurrentDelay(n);
        // A changed tick alone is enough: turning the override on with 2000 ps everywhere still
        // gives a line.
        form = form || checkBoxOverrideTimings->isChecked() != OverrideSet();
    } else if (selection == 2) {
        // The delays come from the variables, the tick from the dialog. At width 2, stored delays
        // 2000, 2000, 500, 500 with the box off count as default and add nothing.
        form = !(IsDefaultTiming() && !checkBoxOverrideTimings->isChecked());
    }
    if (!form) return;
    // The arguments must be set first, as GetCommandUsage is given only the action's id.
    SetActionArguments(ID_PROJ_SET_TRACE_TIMING, GetDelay(0), GetDelay(1), GetDelay(2), GetDelay(3));
    *lines << GetCommandUsage(ID_PROJ_SET_TRACE_TIMING);
}

// Goes by the stored flag, so ticking the box alone does not change "Default". Differing delays
// read like "D0 +2.00ns, D1 +1.50ns".
QString CTraceTimingDialog::GetSummaryText() const {
    if (!OverrideSet()) return QStringLiteral("Default");
    const int d[4] = {CurrentDelay(0), CurrentDelay(1), CurrentDelay(2), CurrentDelay(3)};
    if (Uniform(dataLineCount, d)) return QStringLiteral("Delay ") + FormatDelay(d[0], true);
    QStringList parts;
    for (int n = 0; n < dataLineCount && n < 4; ++n)
        parts << QStringLiteral("D%1 ").arg(n) + FormatDelay(GetDelay(n), false);
    return parts.join(QStringLiteral(", "));
}

void CTraceTimingDialog::Apply() {
    QStringList lines;
    BuildCommands(1, &lines);
    for (const QString& line : lines) CCommandConsole::Instance()->ExecuteCommand(line);
    // The command carries only the four delays, so the flag is written separately, even when no
    // line was due. It comes last because BuildCommands compares the box with the old flag;
    // written earlier, a change of the tick alone would go unnoticed.
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(VAR_TRACE_OVERRIDE_TIMINGS))
        SYSVAR_SetValue(e, checkBoxOverrideTimings->isChecked() ? 1 : 0, false);
}

// Also runs when code changes an index, not only on a user's choice.
void CTraceTimingDialog::OnComboBoxDelayValueChanged() { UpdateControls(); }

void CTraceTimingDialog::OnButtonOkClicked() {
    SetOutcome(1);
    Apply();
    close();
}

void CTraceTimingDialog::OnButtonCancelClicked() {
    SetOutcome(0);
    close();
}

void CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked() { UpdateControls(); }

void CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked() {
    // Only greys the lists; their choices return when the box is ticked again.
    frameTraceTiming->setEnabled(checkBoxOverrideTimings->isChecked());
}
