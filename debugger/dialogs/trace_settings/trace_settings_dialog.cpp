/*
 * Shows the trace configuration held in system variables and turns the user's choices into command
 * lines. LoadFromSysVars fills the widgets on each show, UpdateControls matches the enabled state
 * and the place of the shared capture group to the chosen source, and BuildCommands collects the
 * lines for that source. OK runs the lines that differ from the current values; "Save to Project"
 * first merges the lines that differ from the defaults into the project script. SWO speeds and the
 * core clock come from device jobs, whose results arrive later through the OnDevice methods and
 * refill the SWO page.
 */
#include "trace_settings_dialog.h"
#include "action_ids.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

#include "action_invocation.h"
#include "app_log.h"
#include "call_format.h"
#include "command_console.h"
#include "device.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "msg_catalogue.h"
#include "project.h"
#include "script_host.h"
#include "speed_text.h"
#include "sysvar.h"
#include "trace_timing_dialog.h"
#include "typed_value.h"

namespace {

constexpr int kSwoCapability = 1;
constexpr int kMessageTraceSettingsWritten = 241;
// The page of each trace source in the page stack (None, Trace Pins, Trace Buffer, SWO).
constexpr int kPageOfSource[4] = {0, 1, 3, 2};

// Reads the current value of a variable, unlike SYSVAR_GetDefaultU64, which SysVarDiffers uses for
// the default.
uint64_t Var(int id) { return SYSVAR_GetValueU64(id); }

// Takes only the command id, so SetActionArguments must have been called for the same id just
// before; the returned text is the finished command line.
QString Usage(int id) { return GetCommandUsage(id); }

// The value at the variable's width.
uint64_t AtWidth(const SYSVAR_ENTRY* e, uint64_t value) {
    // A 1-byte variable gives the mask (1 << 8) - 1 = 0xFF, so 0x1FF becomes 0xFF. Sizes of 8
    // bytes and more skip the mask because shifting a 64-bit value by 64 is undefined.
    const int bytes = SYSVAR_GetValueSize(e);
    return bytes >= 8 || bytes <= 0 ? value : value & ((uint64_t(1) << (8 * bytes)) - 1);
}

// With a null content the box stays empty and gets no layout.
QGroupBox* Group(const char* name, const char* title, QWidget* content) {
    auto* g = new QGroupBox(QLatin1String(title));
    g->setObjectName(QLatin1String(name));
    if (content) (new QVBoxLayout(g))->addWidget(content);
    return g;
}

QLineEdit* LineEdit(const char* name, const char* text) {
    auto* e = new QLineEdit(QLatin1String(text));
    e->setObjectName(QLatin1String(name));
    return e;
}

QLabel* Label(const char* name, const char* text) {
    auto* l = new QLabel(QLatin1String(text));
    l->setObjectName(QLatin1String(name));
    return l;
}

// The layout makes the given widgets children of the new row, so they are destroyed with it.
QWidget* Row(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* x : widgets) l->addWidget(x);
    return w;
}

// The CPU clock of a text with frequency units; 0 when it does not read.
int64_t ReadClock(const QString& text) {
    bool ok = false;
    // "100MHz" gives 100000000; a fraction of a hertz is cut off by the cast. Callers take 0 as
    // "no clock entered".
    const double hz = UtilTextToDouble(text.trimmed(), UTIL_UNIT_FREQ, &ok);
    return ok ? int64_t(hz) : 0;
}

// The instruction count of a text with count units, thousands separators removed; 0 when it does not read.
uint64_t ReadCount(QString text) {
    // "1,200,000" becomes "1200000" before it is parsed.
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double n = UtilTextToDouble(text.trimmed(), UTIL_UNIT_COUNT, &ok);
    // The test for n > 0 also keeps a negative number away from the cast to an unsigned type,
    // which would be undefined.
    return ok && n > 0 ? uint64_t(n) : 0;
}

// Replaces the trace statements of the project's OnProjectLoad (the trace
// commands, and Edit.SysVar of the trace variables, matched as statements, so
// comments and other commands stay) by `statements`.
void WriteTraceSettings(const QStringList& statements) {
    // These names are matched against the script's statements. A trace command missing here would
    // stay in the script beside its new version on every save.
    static const QStringList commands = {QStringLiteral("Project.SetTraceSource"), QStringLiteral("Project.SetTraceTiming"),
                                         QStringLiteral("Project.SetTracePortWidth"), QStringLiteral("Project.ConfigSWO"),
                                         QStringLiteral("Project.SetSWO")};
    CProject* project = CProject::Instance();
    // Old statements are removed as well as new ones added because the new lines hold only values
    // that differ from the defaults. If a port width goes back to its default, no new line is
    // written, and a leftover old line would bring the former width back on the next load.
    const int rc = project->MergeLines(g_ProjectScriptPath, true, statements, [](QString& text) {
        CProject::RemoveCommandStatements(text, commands);
        // These are the variables that the builders below set through Edit.SysVar. A further
        // variable set that way has to be added here too, or its old lines would pile up.
        for (int id : {VAR_TRACE_MAX_INST_CNT, VAR_TRACE_TIMESTAMPS_ENABLED, VAR_TRACE_CORE_CLOCK, VAR_SWO_PORTMASK})
            if (const SYSVAR_ENTRY* e = SYSVAR_GetById(id))
                CProject::RemoveCommandStatements(text, {QStringLiteral("Edit.SysVar")}, QLatin1String(e->Name));
    });
    if (rc != 0) return;  // the project layer has reported it
    char buffer[MSG_TEXT_SIZE];
    LogInfo(QString::fromUtf8(MSG_GetPlainText(kMessageTraceSettingsWritten, buffer, sizeof buffer)));
    // Reached only after a successful merge, so listeners are not told of a save that did not
    // happen.
    emit project->Saved(g_ProjectScriptPath);
}

}  // namespace

// Decides whether a command is needed for a value. Selection 0 says yes for ids up to 127, 1
// compares with the current value and 2 with the default; another selection or an unknown variable
// gives false.
bool SysVarDiffers(int varId, uint64_t value, int selection) {
    if (varId > 127) return false;
    if (selection == 0) return true;
    const SYSVAR_ENTRY* e = SYSVAR_GetById(varId);
    if (!e) return false;
    // Only the variable's side is cut to its width, the given value is compared as it is. A 1-byte
    // variable holding 1 therefore differs from 0x101.
    if (selection == 1) return AtWidth(e, SYSVAR_GetValueU64(varId)) != value;
    if (selection == 2) return AtWidth(e, SYSVAR_GetDefaultU64(e)) != value;
    return false;
}

// Returns 0 and sets the line when a command is needed. On -1 the line is left as it was, so
// callers must test the result before using it; several of them reuse one string for many calls.
int MakeSysVarCommand(int selection, int varId, uint64_t value, QString& line) {
    const SYSVAR_ENTRY* e = SYSVAR_GetById(varId);
    if (!e || !SysVarDiffers(varId, value, selection)) return -1;
    // The value is passed as decimal text, and the arguments must be set before the command text
    // is fetched.
    SetActionArguments(ID_EDIT_SYS_VAR, QLatin1String(e->Name), QString::number(value));
    line = Usage(ID_EDIT_SYS_VAR);
    return 0;
}

// The trace pins page: instrumentation, CPU frequency, port width, instruction count, timing.
void CTraceSettingsDialog::BuildTracePortPage() {
    checkBoxTimestamps = new QCheckBox(QStringLiteral("Timestamps"));
    checkBoxTimestamps->setObjectName(QStringLiteral("checkBoxTimestamps"));
    // The text is a placeholder until LoadFromSysVars replaces it when the dialog is shown.
    editBoxCpuClock = LineEdit("editBoxCpuClock", "100MHz");
    QGroupBox* coreClock = Group("groupBoxCoreClock", "CPU Frequency",
                                 Row({editBoxCpuClock, Label("labelCpuClockInputExample", "  e.g:   200MHz,     0.2GHz,...")}));
    coreClock->setToolTip(QStringLiteral("Used solely for converting cycle counters to time values and vice versa"));
    comboBoxTracePortWidth = new QComboBox;
    comboBoxTracePortWidth->setObjectName(QStringLiteral("comboBoxTracePortWidth"));
    editBoxMaxInstCnt = LineEdit("editBoxMaxInstCnt", "1.2M");
    editBoxTraceTiming = LineEdit("editBoxTraceTiming", "");
    buttonTraceTiming = new QToolButton;
    buttonTraceTiming->setObjectName(QStringLiteral("buttonTraceTiming"));
    buttonTraceTiming->setText(QStringLiteral("..."));
    buttonTraceTiming->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    buttonTraceTiming->setToolTip(QStringLiteral("Choose via Dialog"));
    buttonTraceTiming->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttonTraceTiming->setMaximumWidth(24);
    auto* timingFrame = new QFrame;
    timingFrame->setObjectName(QStringLiteral("frameTraceTimingInner"));
    timingFrame->setFrameShape(QFrame::StyledPanel);
    auto* timingRow = new QHBoxLayout(timingFrame);
    timingRow->setContentsMargins(2, 0, 0, 0);
    timingRow->addWidget(editBoxTraceTiming);
    timingRow->addWidget(buttonTraceTiming);
    editBoxTraceTiming->setFrame(false);
    // The timing field is a plain summary: it takes neither focus nor typing, and its text changes
    // through the timing dialog or a reload.
    editBoxTraceTiming->setFocusPolicy(Qt::NoFocus);
    editBoxTraceTiming->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    editBoxTraceTiming->setReadOnly(true);
    GuiUtil::ApplyBackgroundColor(editBoxTraceTiming, QPalette::Window);
    pageTracePort = new QWidget;
    pageTracePort->setObjectName(QStringLiteral("pageTracePort"));
    auto* portLayout = new QVBoxLayout(pageTracePort);
    portLayout->addWidget(Group("groupBoxInstrumentation", "Instrumentation", checkBoxTimestamps));
    portLayout->addWidget(coreClock);
    portLayout->addWidget(Group("groupBoxTracePortWidth", "Trace Port Width", comboBoxTracePortWidth));
    portLayout->addWidget(Group("groupBoxMaxInstCnt", "Maximum Instruction Count",
                                Row({editBoxMaxInstCnt, Label("labelExamples", "  e.g:   4M,     2.2G,...")})));
    portLayout->addWidget(Group("groupBoxTraceTiming", "Trace Timing", timingFrame));
    // The stretch stays last, so the groups keep to the top. UpdateControls inserts the capture
    // group just before it at index 5, after the five groups added here; a new group on this page
    // means changing that index.
    portLayout->addStretch(1);
}

// The SWO page: instrumentation, CPU and SWO frequencies.
void CTraceSettingsDialog::BuildSwoPage() {
    checkBoxTimestampsSWO = new QCheckBox(QStringLiteral("Timestamps"));
    checkBoxTimestampsSWO->setObjectName(QStringLiteral("checkBoxTimestampsSWO"));
    checkBoxAutoSelectCpuClock = new QCheckBox(QStringLiteral("Auto"));
    checkBoxAutoSelectCpuClock->setObjectName(QStringLiteral("checkBoxAutoSelectCpuClock"));
    // Set before the constructor connects the signals, so this does not start a clock measurement.
    checkBoxAutoSelectCpuClock->setChecked(true);
    spinBoxCpuClockSWO = new QSpinBox;
    spinBoxCpuClockSWO->setObjectName(QStringLiteral("spinBoxCpuClockSWO"));
    spinBoxCpuClockSWO->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    checkBoxAutoSelectSWOClock = new QCheckBox(QStringLiteral("Auto"));
    checkBoxAutoSelectSWOClock->setObjectName(QStringLiteral("checkBoxAutoSelectSWOClock"));
    checkBoxAutoSelectSWOClock->setChecked(true);
    comboBoxSWOClock = new QComboBox;
    comboBoxSWOClock->setObjectName(QStringLiteral("comboBoxSWOClock"));
    // Editable, so that a speed the device did not list can still be typed and kept.
    comboBoxSWOClock->setEditable(true);
    pageSWO = new QWidget;
    pageSWO->setObjectName(QStringLiteral("pageSWO"));
    auto* swoLayout = new QVBoxLayout(pageSWO);
    swoLayout->addWidget(Group("groupBoxInstrumentationSWO", "Instrumentation", checkBoxTimestampsSWO));
    swoLayout->addWidget(Group("groupBoxSWOCoreClock", "CPU Frequency",
                               Row({checkBoxAutoSelectCpuClock, spinBoxCpuClockSWO, Label("labelCPUClockHz", "Hz")})));
    swoLayout->addWidget(Group("groupBoxSWOFreq", "SWO Frequency",
                               Row({checkBoxAutoSelectSWOClock, comboBoxSWOClock, Label("labelSWOClockHz", "Hz")})));
    // Three groups precede the stretch, which is why UpdateControls inserts the capture group at
    // index 3 on this page.
    swoLayout->addStretch(1);
}

// The trace buffer page: the CPU frequency.
void CTraceSettingsDialog::BuildTraceBufferPage() {
    // A field of its own beside the one on the trace pins page. Both are loaded from the same
    // variable, but only the one on the chosen source's page is read back.
    editBoxCpuClockTraceBuffer = LineEdit("editBoxCpuClockTraceBuffer", "100MHz");
    pageBuffer = new QWidget;
    pageBuffer->setObjectName(QStringLiteral("pageBuffer"));
    auto* bufferLayout = new QVBoxLayout(pageBuffer);
    bufferLayout->addWidget(Group("groupBoxCoreClockBuffer", "CPU Frequency",
                                  Row({editBoxCpuClockTraceBuffer,
                                       Label("labelCpuClockInputExampleBuffer", "  e.g:   200MHz,     0.2GHz,...")})));
    bufferLayout->addStretch(1);
}

// SWO capture with the stimulus ports, highest bit at the left.
void CTraceSettingsDialog::BuildSwoCaptureGroup() {
    groupBoxSWOPortMask = new QGroupBox(QStringLiteral("Data from stimulus ports"));
    groupBoxSWOPortMask->setObjectName(QStringLiteral("groupBoxSWOPortMask"));
    auto* maskGrid = new QGridLayout(groupBoxSWOPortMask);
    const std::pair<const char*, const char*> labels[4][2] = {{{"labelBit31", "31"}, {"labelBit24", "24"}},
                                                              {{"labelBit23", "23"}, {"labelBit16", "16"}},
                                                              {{"labelBit15", "15"}, {"labelBit8", "  8"}},
                                                              {{"labelBit7", "7"}, {"labelBit0", "  0"}}};
    for (int half = 0; half < 4; ++half) {
        // Each pass lays out eight bits in a block of two rows, labels above check boxes. Blocks 0
        // and 1 share the upper rows, 2 and 3 the lower ones, and the right-hand blocks start at
        // column 9.
        const int row = (half / 2) * 2, column = (half % 2) * 9;
        maskGrid->addWidget(Label(labels[half][0].first, labels[half][0].second), row, column);
        maskGrid->addWidget(Label(labels[half][1].first, labels[half][1].second), row, column + 7);
        for (int i = 0; i < 8; ++i) {
            // For half 2 and i 3 this is 31 - 16 - 3 = bit 12, placed in row 3, column 3. The
            // array index is the bit number, which GetPortMask and SetPortMask depend on.
            const int bit = 31 - half * 8 - i;
            checkBoxes[bit] = new QCheckBox;
            checkBoxes[bit]->setObjectName(QStringLiteral("checkBox%1").arg(bit));
            maskGrid->addWidget(checkBoxes[bit], row + 1, column + i);
        }
    }
    // Column 8 belongs to neither block and separates the left one from the right one.
    maskGrid->addWidget(Label("labelSpacing", ""), 0, 8);
    groupBoxCaptureSWO = new QGroupBox(QStringLiteral("Capture SWO"));
    groupBoxCaptureSWO->setObjectName(QStringLiteral("groupBoxCaptureSWO"));
    groupBoxCaptureSWO->setCheckable(true);
    (new QVBoxLayout(groupBoxCaptureSWO))->addWidget(groupBoxSWOPortMask);
}

CTraceSettingsDialog::CTraceSettingsDialog(QWidget* parent) : CDialog(parent) {
    // Created with this dialog as parent and kept for its lifetime, since the summary text and the
    // timing commands are taken from it even if it is never opened.
    timingDialog = new CTraceTimingDialog(this);
    setObjectName(QStringLiteral("TraceSettingsDialog"));
    setWindowTitle(QStringLiteral("Trace Settings"));

    comboBoxTraceSource = new QComboBox;
    comboBoxTraceSource->setObjectName(QStringLiteral("comboBoxTraceSource"));
    // The order matters: the index is used directly as the value of the trace source variable and
    // as the index into kPageOfSource.
    comboBoxTraceSource->addItems({QStringLiteral("None"), QStringLiteral("Trace Pins"), QStringLiteral("Trace Buffer"),
                                   QStringLiteral("SWO")});
    QGroupBox* sourceGroup = Group("groupBoxTraceSource", "Trace Source", comboBoxTraceSource);

    BuildTracePortPage();
    BuildSwoPage();
    BuildTraceBufferPage();
    auto* pageNone = new QWidget;
    pageNone->setObjectName(QStringLiteral("pageNone"));
    stackedWidget = new QStackedWidget;
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // This order defines the page numbers in kPageOfSource. The SWO page comes before the buffer
    // page, so source 2 shows page 3 and source 3 shows page 2.
    for (QWidget* page : {pageNone, pageTracePort, pageSWO, pageBuffer}) stackedWidget->addWidget(page);

    BuildSwoCaptureGroup();

    buttonBox = new QDialogButtonBox;
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    buttonBox->addButton(QDialogButtonBox::Ok);
    buttonBox->addButton(QDialogButtonBox::Cancel);
    auto* buttons = new QFrame;
    buttons->setObjectName(QStringLiteral("frameDialogButtons"));
    (new QHBoxLayout(buttons))->addWidget(buttonBox);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sourceGroup);
    layout->addWidget(stackedWidget);
    // Only a first place for the capture group; UpdateControls moves it into the page of the
    // chosen source.
    layout->addWidget(groupBoxCaptureSWO);
    layout->addWidget(buttons);
    GuiUtil::SetTableStyleSheet(this);

    connect(comboBoxTracePortWidth, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged);
    connect(comboBoxTraceSource, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CTraceSettingsDialog::OnButtonOkClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CTraceSettingsDialog::OnButtonCancelClicked);
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CTraceSettingsDialog::OnButtonSaveToProjectClicked);
    connect(buttonTraceTiming, &QToolButton::clicked, this, &CTraceSettingsDialog::OnButtonTraceTimingClicked);
    connect(spinBoxCpuClockSWO, &QSpinBox::editingFinished, this, &CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged);
    connect(checkBoxAutoSelectSWOClock, &QCheckBox::stateChanged, this,
            &CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered);
    connect(checkBoxAutoSelectCpuClock, &QCheckBox::stateChanged, this,
            &CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered);
    connect(groupBoxCaptureSWO, &QGroupBox::toggled, this, &CTraceSettingsDialog::OnCaptureSWOClicked);
    // A QSpinBox starts with the range 0 to 99, which would clamp a clock such as 48000000 to 99.
    spinBoxCpuClockSWO->setRange(0, 2147483646);
    spinBoxCpuClockSWO->setSingleStep(1);
    comboBoxTracePortWidth->clear();
    // Adding the first option moves the index from -1 to 0, which runs UpdateControls through the
    // connection above. The pages and the capture group must therefore exist by now.
    comboBoxTracePortWidth->addItems(SYSVAR_GetOptions(SYSVAR_GetById(VAR_TRACE_PORT_WIDTH)));
}

CTraceSettingsDialog::~CTraceSettingsDialog() = default;

// Reloads on each show, so edits dropped by Cancel do not reappear and changes made elsewhere are
// picked up.
void CTraceSettingsDialog::showEvent(QShowEvent*) {
    LoadFromSysVars();
    UpdateControls();
    // The height of 0 is raised by the layout to the smallest one that fits the contents.
    resize(55 * GuiUtil::GetTextWidth(0, QStringLiteral("0")), 0);
    QWidget* active = QApplication::activeWindow();
    const QPoint centre = active && active != this ? active->geometry().center() : QCursor::pos();
    const QRect g = geometry();
    // geometry() leaves out the window frame while move() places the frame, so the title bar
    // height is taken off as well.
    move(centre.x() - g.width() / 2, centre.y() - g.height() / 2 - style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

void CTraceSettingsDialog::LoadFromSysVars() {
    const int source = int(Var(VAR_TRACE_SOURCE));
    comboBoxTraceSource->setCurrentIndex(source);
    // Set directly because the combo box signals only a change of index; a source out of range
    // shows the empty page.
    stackedWidget->setCurrentIndex(source >= 0 && source < 4 ? kPageOfSource[source] : 0);
    SYSVAR_ENTRY* width = SYSVAR_GetById(VAR_TRACE_PORT_WIDTH);
    comboBoxTracePortWidth->setCurrentIndex(
        comboBoxTracePortWidth->findText(SYSVAR_GetValueText(width), Qt::MatchExactly | Qt::MatchCaseSensitive));
    const uint64_t count = Var(VAR_TRACE_MAX_INST_CNT);
    // Small counts are shown as plain digits, for example 99999, and from 100000 on as a scaled
    // text with a unit, which ReadCount can read back.
    editBoxMaxInstCnt->setText(count < 100000 ? QString::number(count)
                                              : UtilFormatScaled(count, -1, false, false, UTIL_UNIT_COUNT));
    editBoxTraceTiming->setText(timingDialog->GetSummaryText());
    checkBoxTimestamps->setChecked(Var(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
    const QString clock = UtilFormatScaled(Var(VAR_TRACE_CORE_CLOCK), -1, false, true, UTIL_UNIT_FREQ);
    editBoxCpuClock->setText(clock);
    editBoxCpuClockTraceBuffer->setText(clock);
    // Also asks the device for the speeds that go with this clock. The answer comes later, so the
    // speed is first set below from the list as it stands.
    SetCpuClockSWO(uint32_t(Var(VAR_SWO_CPU_SPEED)));
    const uint64_t speed = Var(VAR_SWO_SPEED);
    const QString speedText = QString::number(speed);
    // Speed 0 stands for automatic and picks the first entry if there is one. Another speed is
    // selected if listed, else put in as text so that it is not lost.
    const int item = comboBoxSWOClock->findText(speedText, Qt::MatchExactly);
    if (speed == 0 && comboBoxSWOClock->count() > 0)
        comboBoxSWOClock->setCurrentIndex(0);
    else if (item >= 0)
        comboBoxSWOClock->setCurrentIndex(item);
    else
        comboBoxSWOClock->setEditText(speedText);
    SetPortMask(uint32_t(Var(VAR_SWO_PORTMASK)));
    // A change of state here runs the connected slot, so a box that goes from clear to checked
    // also schedules a clock measurement.
    checkBoxAutoSelectCpuClock->setChecked(Var(VAR_SWO_CPU_SPEED) == 0);
    checkBoxAutoSelectSWOClock->setChecked(Var(VAR_SWO_SPEED) == 0);
    checkBoxTimestampsSWO->setChecked(Var(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
    groupBoxCaptureSWO->setChecked(Var(VAR_SWO_CAPTURE_ENABLED) != 0);
    UpdateControls();
}

void CTraceSettingsDialog::UpdateControls() {
    const int source = comboBoxTraceSource->currentIndex();
    // Moves the one capture group into a page, so its ports keep their state when the source
    // changes. The page must have a QVBoxLayout for the cast to hold. Changing the parent hides a
    // widget, hence the show() at the end.
    auto place = [&](QWidget* page, int position) {
        auto* layout = static_cast<QVBoxLayout*>(page->layout());
        groupBoxCaptureSWO->setParent(page);
        layout->insertWidget(position, groupBoxCaptureSWO);
        groupBoxCaptureSWO->show();
    };
    // The empty page has no layout to insert into, so the group is hidden and stays where it is.
    if (source <= 0) {
        groupBoxCaptureSWO->hide();
    } else if (source == 1) {
        place(pageTracePort, 5);
    } else if (source == 2) {
        place(pageBuffer, 1);
    } else if (source == 3) {
        const bool swo = CDevice::GetInstance()->HWCapability(kSwoCapability) != 0;
        checkBoxAutoSelectCpuClock->setEnabled(swo);
        checkBoxAutoSelectSWOClock->setEnabled(swo);
        checkBoxTimestampsSWO->setEnabled(swo);
        // A value can be entered by hand only while its Auto box is clear.
        spinBoxCpuClockSWO->setEnabled(swo && !checkBoxAutoSelectCpuClock->isChecked());
        comboBoxSWOClock->setEnabled(swo && !checkBoxAutoSelectSWOClock->isChecked());
        if (!swo) {
            spinBoxCpuClockSWO->setRange(0, 0);
            comboBoxSWOClock->clear();
        }
        place(pageSWO, 3);
    }
    ShrinkToContents();
}

void CTraceSettingsDialog::ShrinkToContents() {
    // Layout changes are delivered as posted events; without handling them first, the resize would
    // still use the old minimum height. User input is held back so that no click is handled in the
    // middle of an update.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    resize(width(), 0);
}

uint32_t CTraceSettingsDialog::GetCpuClockSWO() const {
    // 0 means automatic. The spin box may show the measured clock at that time, but that number is
    // not what gets stored.
    return checkBoxAutoSelectCpuClock->isChecked() ? 0 : uint32_t(spinBoxCpuClockSWO->value());
}

int64_t CTraceSettingsDialog::GetSWOSpeed() const {
    if (checkBoxAutoSelectSWOClock->isChecked()) return 0;
    // The byte array is a temporary that lives until the end of this statement, so its pointer
    // must not be kept in a variable.
    return SpeedFromText(comboBoxSWOClock->currentText().toUtf8().constData());
}

uint32_t CTraceSettingsDialog::GetPortMask() const {
    uint32_t mask = 0;
    // Bit n is the box for port n: with boxes 0 and 2 checked the mask is 1 | 4 = 5.
    for (int bit = 0; bit < 32; ++bit)
        if (checkBoxes[bit]->isChecked()) mask |= 1u << bit;
    return mask;
}

void CTraceSettingsDialog::SetPortMask(uint32_t mask) {
    for (int bit = 0; bit < 32; ++bit) checkBoxes[bit]->setChecked((mask >> bit) & 1u);
}

// Only schedules the job; the combo box is refilled when OnDeviceGetSWOSpeedsDone receives the
// list.
void CTraceSettingsDialog::RequestSWOSpeeds(uint32_t clock) {
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB job{};
    job.Type = HT_SWO_GET_COMPAT_SPEEDS;
    job.Arg0 = clock;  // 0: the clock the device controller measured
    // At most 10 speeds of 4 bytes each, which is the 40 byte buffer below. The limit in
    // OnDeviceGetSWOSpeedsDone is the same 10, so the three numbers must change together.
    job.Arg1 = 10;
    if (device->AllocJobParam(&job, 0, 40) == 0) std::memset(job.pDyn0, 0, 40);
    device->ScheduleJob(&job, 3);  // the default priority
}

void CTraceSettingsDialog::SetCpuClockSWO(uint32_t clock) {
    // With clock 0 the box shows the device's core clock, while the 0 itself is passed on to the
    // request. Setting the value from code does not raise editingFinished, so no second request
    // follows.
    spinBoxCpuClockSWO->setValue(int(clock != 0 ? clock : CDevice::GetInstance()->CoreClockHz()));
    RequestSWOSpeeds(clock);
}

void CTraceSettingsDialog::FillSWOSpeeds(const QList<uint32_t>& speeds) {
    // Read before clear(), which also empties the edit text. If the text gives -1, the stored
    // speed is used instead.
    int64_t wanted = GetSWOSpeed();
    if (wanted == -1) wanted = int64_t(Var(VAR_SWO_SPEED));
    comboBoxSWOClock->clear();
    for (uint32_t s : speeds) comboBoxSWOClock->addItem(QString::number(s));
    if (checkBoxAutoSelectSWOClock->isChecked()) {
        comboBoxSWOClock->setCurrentIndex(0);
        return;
    }
    // A chosen speed that the new list lacks is kept as text, so a refresh from the device does
    // not replace the user's choice.
    const int item = comboBoxSWOClock->findText(QString::number(wanted), Qt::MatchExactly);
    if (item >= 0)
        comboBoxSWOClock->setCurrentIndex(item);
    else
        comboBoxSWOClock->setEditText(QString::number(wanted));
}

void CTraceSettingsDialog::OnDeviceGetSWOSpeedsDone(U32, U32 count, U32* speeds) {
    QList<uint32_t> list;
    // A null pointer gives an empty list, and a count above 10 is cut to the size of the requested
    // buffer.
    for (U32 i = 0; speeds && i < count && i < 10; ++i) list << speeds[i];
    FillSWOSpeeds(list);
}

// Shows the measured clock and asks again for the speeds, now for this clock.
void CTraceSettingsDialog::OnDeviceMeasureCoreSpeedDone(U64 clock) { SetCpuClockSWO(uint32_t(clock)); }

void CTraceSettingsDialog::AddCoreClockLine(int selection, const QString& text, QStringList* lines) {
    const int64_t clock = ReadClock(text);
    QString line;
    // A text that does not read as a clock adds no line, so the variable keeps its value instead
    // of being set to 0.
    if (clock != 0 && MakeSysVarCommand(selection, VAR_TRACE_CORE_CLOCK, uint64_t(clock), line) == 0) *lines << line;
}

void CTraceSettingsDialog::BuildCaptureCommands(int selection, QStringList* lines) {
    // The capture command is added whatever the selection says, even if nothing changed. The port
    // mask follows only while capture is on and the mask differs.
    SetActionArguments(ID_PROJ_SET_SWO_CAPTURE, groupBoxCaptureSWO->isChecked() ? 1 : 0);
    *lines << Usage(ID_PROJ_SET_SWO_CAPTURE);
    QString line;
    if (groupBoxCaptureSWO->isChecked() && MakeSysVarCommand(selection, VAR_SWO_PORTMASK, GetPortMask(), line) == 0)
        *lines << line;
}

void CTraceSettingsDialog::BuildTracePinsCommands(int selection, QStringList* lines) {
    const int index = comboBoxTracePortWidth->currentIndex();
    // Turns the list position into a number of data lines: 0 gives 1, 1 gives 2, and any other
    // position gives 4. OnButtonTraceTimingClicked uses the same mapping, so the two must agree.
    const int width = index == 0 ? 1 : index == 1 ? 2 : 4;
    if (SysVarDiffers(VAR_TRACE_PORT_WIDTH, uint64_t(width), selection)) {
        SetActionArguments(ID_PROJ_SET_TRACE_PORT_WIDTH, width);
        *lines << Usage(ID_PROJ_SET_TRACE_PORT_WIDTH);
    }
    timingDialog->BuildCommands(selection, lines);
    QString line;
    if (MakeSysVarCommand(selection, VAR_TRACE_MAX_INST_CNT, ReadCount(editBoxMaxInstCnt->text()), line) == 0)
        *lines << line;
    if (MakeSysVarCommand(selection, VAR_TRACE_TIMESTAMPS_ENABLED, checkBoxTimestamps->isChecked() ? 1 : 0, line) == 0)
        *lines << line;
    AddCoreClockLine(selection, editBoxCpuClock->text(), lines);
    BuildCaptureCommands(selection, lines);
}

void CTraceSettingsDialog::BuildTraceBufferCommands(int selection, QStringList* lines) {
    AddCoreClockLine(selection, editBoxCpuClockTraceBuffer->text(), lines);
    BuildCaptureCommands(selection, lines);
}

void CTraceSettingsDialog::BuildSWOCommands(int selection, QStringList* lines) {
    const uint32_t cpu = GetCpuClockSWO();
    const int64_t speed = GetSWOSpeed();
    // One command carries both values, so a change in either one writes both. The SWO speed is its
    // first argument and the CPU clock its second.
    if (SysVarDiffers(VAR_SWO_CPU_SPEED, cpu, selection) || SysVarDiffers(VAR_SWO_SPEED, uint64_t(speed), selection)) {
        SetActionArguments(ID_PROJ_CONFIG_SWO, QString::fromLatin1(SpeedToText(int32_t(speed), true)),
                           QString::fromLatin1(SpeedToText(int32_t(cpu), true)));
        *lines << Usage(ID_PROJ_CONFIG_SWO);
    }
    QString line;
    if (MakeSysVarCommand(selection, VAR_TRACE_TIMESTAMPS_ENABLED, checkBoxTimestampsSWO->isChecked() ? 1 : 0, line) ==
        0)
        *lines << line;
    BuildCaptureCommands(selection, lines);
}

// Adds the source command first, then the lines of the chosen source alone; edits on the other
// pages are ignored. For "None" the source command is all there can be.
void CTraceSettingsDialog::BuildCommands(int selection, QStringList* lines) {
    const int source = comboBoxTraceSource->currentIndex();
    if (SysVarDiffers(VAR_TRACE_SOURCE, uint64_t(source), selection)) {
        SetActionArguments(ID_PROJ_SET_TRACE_SOURCE, comboBoxTraceSource->currentText());
        *lines << Usage(ID_PROJ_SET_TRACE_SOURCE);
    }
    if (source == 1) BuildTracePinsCommands(selection, lines);
    if (source == 2) BuildTraceBufferCommands(selection, lines);
    if (source == 3) BuildSWOCommands(selection, lines);
}

void CTraceSettingsDialog::Apply() {
    QStringList lines;
    // Selection 1 leaves out values that already hold, so pressing OK without changes runs little
    // more than the capture command.
    BuildCommands(1, &lines);
    for (const QString& line : lines) CCommandConsole::Instance()->ExecuteCommand(line);
}

void CTraceSettingsDialog::accept() {
    // The lines are built from the widgets and run before the dialog closes.
    Apply();
    QDialog::accept();
}

void CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged() { UpdateControls(); }

void CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged() {
    const int source = comboBoxTraceSource->currentIndex();
    stackedWidget->setCurrentIndex(source >= 0 && source < 4 ? kPageOfSource[source] : 0);
    // With Auto checked this starts a measurement as soon as SWO is chosen, so the clock shown is
    // a fresh one.
    if (source == 3) OnActionAutoSelectCpuSpeedTriggered();
    UpdateControls();
}

void CTraceSettingsDialog::OnButtonOkClicked() { accept(); }
void CTraceSettingsDialog::OnButtonCancelClicked() { QDialog::reject(); }

void CTraceSettingsDialog::OnButtonSaveToProjectClicked() {
    QStringList lines;
    // Selection 2 compares with the defaults, because the script must describe the whole setup and
    // not just what changed in this session. The accept() below then applies the differences to
    // the running session, including values that went back to their default and so have no line in
    // the script.
    BuildCommands(2, &lines);
    WriteTraceSettings(lines);
    accept();
}

void CTraceSettingsDialog::OnButtonTraceTimingClicked() {
    const int index = comboBoxTracePortWidth->currentIndex();
    // Must be set before exec(), so that the timing dialog opens with the number of data lines
    // selected here.
    timingDialog->dataLineCount = index == 0 ? 1 : index == 1 ? 2 : 4;
    timingDialog->exec();
    // Refreshed however the timing dialog was closed.
    editBoxTraceTiming->setText(timingDialog->GetSummaryText());
}

// Raised when editing ends, not on each keystroke, so the device gets one request for the finished
// number.
void CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged() { RequestSWOSpeeds(GetCpuClockSWO()); }

void CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered() {
    // The first entry stands for the automatic choice, as in FillSWOSpeeds; with an empty list
    // this changes nothing.
    if (checkBoxAutoSelectSWOClock->isChecked()) comboBoxSWOClock->setCurrentIndex(0);
    UpdateControls();
}

void CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered() {
    // Measures only when Auto is checked; clearing it keeps the clock shown and just unlocks the
    // spin box through UpdateControls.
    if (checkBoxAutoSelectCpuClock->isChecked()) {
        DEVICE_JOB job{};
        job.Type = HT_MEASURE_CORE_SPEED;
        CDevice::GetInstance()->ScheduleJob(&job, 3);
    }
    UpdateControls();
}

void CTraceSettingsDialog::OnCaptureSWOClicked() {
    groupBoxCaptureSWO->setFlat(!groupBoxCaptureSWO->isChecked());
    // The ports are hidden, not cleared, so their selection is back when capture is turned on
    // again. The dialog then shrinks to the new height.
    groupBoxSWOPortMask->setVisible(groupBoxCaptureSWO->isChecked());
    ShrinkToContents();
}
