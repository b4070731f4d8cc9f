/*
 * Drives data sampling from the GUI side by queuing device jobs and handling their results in
 * OnDeviceJobProcessed. A successful start job arms a single-shot timer, the timer queues a read
 * job, and the read's result is stored, fed to the curves and used to arm the timer again.
 * Changing the expressions follows a fixed course: stop, rebuild the curves, clear the samples,
 * start again. The record store, the sampled ranges and the graph signals are module state shared
 * with the two table models, so the tables must be told whenever the store changes. The rest saves
 * and restores expressions, curve looks and settings in the user file.
 */
#include "data_sampling_window.h"
#include "action_ids.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "action_invocation.h"
#include "app_log.h"
#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "device.h"
#include "device_job.h"
#include "expression.h"
#include "filter_header_view.h"
#include "graph_signals.h"
#include "graphed_expression_lines.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "sample_sources.h"
#include "sample_table_widget.h"
#include "sampling_tool_bar.h"
#include "sysvar.h"
#include "tree_view.h"
#include "typed_value.h"
#include "unattended_gate.h"
#include "user_file.h"

namespace {
// Assigned once the constructor has returned, so Existing() still gives null to code that runs
// during construction.
CDataSamplingWindow* g_dataSamplingInstance = nullptr;
constexpr int kVarStartupComplete = 8;
constexpr int kDataSamplingVarHssSpeed = 14;
// These two ids are added to those of the base class and must not coincide with one of them.
constexpr int kSettingVisibleTab = 15;
constexpr int kSettingUniformSpacing = 19;
// Bytes asked for by one read job, and the size of the buffer allocated for it.
constexpr int kReadBufferSize = 200000;
// Upper limit for the range array of a start job; at 16 bytes a range that is 4096 bytes.
constexpr int kMaxRangeRecords = 256;
// The spelling matters: the combo box entry is found by comparing it with the system variable's
// value text, so a text that differs would not be selected.
const char* const kFreqTexts[] = {"Off", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz", "max"};

// The byte array is a named local so that its characters outlive the call that receives the
// pointer. The result is copied out of the stack buffer before that goes away.
QString DataSamplingCatalogue(int id, const QString& argument = QString()) {
    char buffer[512];
    const QByteArray arg = argument.toUtf8();
    return QString::fromUtf8(MSG_GetText(id, buffer, sizeof buffer, arg.constData()));
}

bool Connected() {
    CDevice* d = CDevice::Instance();
    return d && d->connected.load();
}

// The data limit is a preference of any size: one past what a ring may take
// (a quarter of the machine's memory) leaves the store empty, and says so.
void ResizeDataStoreOrSay(uint64_t kilobytes) {
    if (DataResizeStore(kilobytes) != 0)
        LogWarning(QStringLiteral("Data limit (KB) %1 is more than a quarter of this machine's memory: data samples are not kept")
                       .arg(kilobytes));
}
}  // namespace

// The parent counts just for the call that creates the window; later calls ignore it.
CDataSamplingWindow* CDataSamplingWindow::Instance(QWidget* parent) {
    if (!g_dataSamplingInstance) g_dataSamplingInstance = new CDataSamplingWindow(parent);
    return g_dataSamplingInstance;
}

CDataSamplingWindow* CDataSamplingWindow::Existing() { return g_dataSamplingInstance; }

CDataSamplingWindow::CDataSamplingWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Data Sampling")) {
    RegisterSampleSources();
    auto* view = new CTreeView(this, false);
    setupModel = new CDataSamplingSetupModel(view);
    setupModel->SetView(view);
    SetView(view, true);
    SetModel(setupModel);
    view->header()->setObjectName(QStringLiteral("Data Sampling Setup"));
    // Takes the page with the view out of the main window before the new central widget is set,
    // since QMainWindow would otherwise delete it. It then becomes the first page of the stack.
    QWidget* setupPage = takeCentralWidget();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("DataSamplingWindow"));
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // The strip of the tabs and the frequency tool bar, shown and hidden as the window's tool bar.
    frameTabBar = new QFrame(central);
    frameTabBar->setObjectName(QStringLiteral("frameTabBar"));
    auto* top = new QHBoxLayout(frameTabBar);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    tabBar = new QTabBar(frameTabBar);
    tabBar->setObjectName(QStringLiteral("tabWidget"));
    tabBar->addTab(QStringLiteral("Setup"));
    tabBar->addTab(QStringLiteral("Samples"));
    tabBar->setDocumentMode(true);
    top->addWidget(tabBar);
    QStringList frequencies;
    for (const char* text : kFreqTexts) frequencies << QString::fromLatin1(text);
    const SamplingToolBar bar =
        MakeSamplingToolBar(frameTabBar, QStringLiteral("comboBoxSamplingFreq"), frequencies,
                            SYSVAR_GetValueText(SYSVAR_GetById(kDataSamplingVarHssSpeed)), Qt::MatchExactly);
    toolBar = bar.bar;
    freqCombo = bar.frequency;
    // Connected after the combo box has been filled and set to the current frequency, so building
    // the window does not trigger an edit of the variable.
    connect(freqCombo, &QComboBox::currentIndexChanged, this, &CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged);
    top->addWidget(toolBar, 1);
    layout->addWidget(frameTabBar);
    pages = new QStackedWidget(central);
    // The pages are added in the order of the tabs: 0 is the setup, 1 the samples. Repaint and
    // FitSetupColumns depend on this numbering.
    pages->addWidget(setupPage);
    sampleTable = new CTableWidget(pages);
    sampleTable->setObjectName(QStringLiteral("Data Sampling Table"));
    // Created without a parent, so the destructor has to delete it.
    sampleModel = new CDataSamplingModel();
    sampleTable->SetModel(sampleModel);
    sampleTable->ExportStatusText = DataSamplingCatalogue(193);  // the catalogue's form, with its final "."
    sampleTable->UseStatusBarProgress();
    sampleTable->SetFont(GuiUtil::GetFont(7));
    pages->addWidget(sampleTable);
    layout->addWidget(pages, 1);
    setCentralWidget(central);
    connect(tabBar, &QTabBar::currentChanged, this, &CDataSamplingWindow::OnTabIndexChanged);
    // The sample table takes its columns from the expressions, so a reset of the setup model must
    // refresh it too.
    connect(setupModel, &QAbstractItemModel::modelReset, sampleTable, &CTableWidget::OnDataChanged);

    ConnectExpressionActions();
    SetFlag(WF_INPUT_ROW, true);
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);

    readTimer = new QTimer(this);
    readTimer->setInterval(20);
    // Single shot, so that a new read is queued just after the previous result has been handled.
    // Reads cannot pile up when the device is slow.
    readTimer->setSingleShot(true);
    connect(readTimer, &QTimer::timeout, this, &CDataSamplingWindow::OnReadTimerTimeout);
    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer->setInterval(50);
    connect(refreshTimer, &QTimer::timeout, this, [this] {
        // One 50 ms tick serves three jobs at their own pace by comparing clock times: column
        // widths after more than 2000 ms, values after more than 50 ms, status text after more
        // than 200 ms.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - LastColumnFitTime > 2000) {
            FitSetupColumns();
            LastColumnFitTime = now;
        }
        if (now - LastRepaintTime > 50) {
            setupModel->EmitDataChanged(QModelIndex(), QModelIndex());
            LastRepaintTime = now;
        }
        if (now - LastStatusTime > 200) {
            emit StatusTextChanged();
            LastStatusTime = now;
        }
        // Tested last, so the final tick still does its updates. Both conditions are needed: while
        // a read job is under way the single-shot timer is idle, but SamplingActive is still true.
        if (!readTimer->isActive() && !SamplingActive) refreshTimer->stop();
    });

    ResizeDataStoreOrSay(static_cast<uint64_t>(Preference(PREF_DATA_SAMPLING_DATA_LIMIT)));
    if (Connected()) StopSampling();
    ClearSamples();
    setupModel->Clear();
    emit ContentChanged();
}

CDataSamplingWindow::~CDataSamplingWindow() {
    // The table is a child widget and outlives this destructor body, so it must let go of the
    // model before the model is deleted.
    sampleTable->SetModel(nullptr);
    delete sampleModel;
    if (g_dataSamplingInstance == this) g_dataSamplingInstance = nullptr;
}

// Holds the date but no time, so two exports on one day are offered the same name.
QString CDataSamplingWindow::GetDefaultExportFileName() {
    return QStringLiteral("Kelvo_DataSampling_") + UtilFormatDate(QDate::currentDate()) + QStringLiteral(".csv");
}

void CDataSamplingWindow::Repaint() {
    // The refresh is dropped, not postponed; a later call has to bring the cells up to date.
    if (GetView() && GetView()->IsEditActive()) return;  // a cell editor is open
    if (VisibleTab() == 0)
        setupModel->EmitDataChanged(QModelIndex(), QModelIndex());
    else
        sampleTable->OnDataChanged();
}

void CDataSamplingWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP) setFont(font);
    if ((fontId == FONT_APP || fontId == FONT_TABLE_HEADER) && GetFilterHeader()) GetFilterHeader()->UpdateFont();
    sampleTable->FollowFontChange(fontId, font);
    Repaint();
    CModelViewWindow::SetFont(fontId, font);
}

// Looks at the type of the focused child. Without a focused widget the casts yield null and the
// answer is false.
bool CDataSamplingWindow::IsEscapeKeyOpActive() const {
    const QWidget* focus = focusWidget();
    return qobject_cast<const QToolButton*>(focus) || qobject_cast<const QComboBox*>(focus) ||
           qobject_cast<const QAbstractItemView*>(focus) || qobject_cast<const QAbstractSlider*>(focus);
}

int CDataSamplingWindow::VisibleTab() const { return tabBar->currentIndex(); }
void CDataSamplingWindow::SetVisibleTab(int tab) {
    if (tab >= 0 && tab < tabBar->count()) tabBar->setCurrentIndex(tab);
}

QStringList CDataSamplingWindow::GetExpressionTexts() const { return setupModel->GetExpressionTexts(); }

int CDataSamplingWindow::GetRefreshRate() const { return static_cast<int>(SYSVAR_GetValueU64(kDataSamplingVarHssSpeed)); }

// Just edits the system variable, through an action. Combo box and capture follow in
// OnSysVarChanged, so there is one path for a change from whichever source.
void CDataSamplingWindow::SetRefreshRate(int freqHz) {
    RunActionQuiet(ID_EDIT_SYS_VAR, QStringLiteral("HSSSpeed"), QString::number(freqHz), QStringLiteral("0"));
}

void CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged(int index) {
    // Qt reports -1 when no entry is selected.
    if (index < 0) return;
    bool ok = false;
    SYSVAR_ENTRY* speed = SYSVAR_GetById(kDataSamplingVarHssSpeed);
    const uint64_t value = SYSVAR_ParseValueText(speed, freqCombo->itemText(index), &ok);
    // Ends the loop between combo box and variable: an entry that matches the current value causes
    // no further action. A text that cannot be parsed is still handed to the action.
    if (ok && speed && value == SYSVAR_GetValueU64(kDataSamplingVarHssSpeed)) return;  // already this frequency
    RunActionQuiet(ID_EDIT_SYS_VAR, QStringLiteral("HSSSpeed"), freqCombo->itemText(index), QStringLiteral("0"));
}

void CDataSamplingWindow::OnSysVarChanged(int varId, qint64 value) {
    if (varId != kDataSamplingVarHssSpeed) return;
    const int index = freqCombo->findText(SYSVAR_GetValueText(SYSVAR_GetById(kDataSamplingVarHssSpeed), static_cast<uint64_t>(value)));
    // A frequency that is not in the list leaves the combo box as it is; the capture restarts all
    // the same.
    if (index >= 0 && index != freqCombo->currentIndex()) {
        // Without the blocker, setting the index would call OnComboBoxSamplFreqIdxChanged as if
        // the user had chosen it.
        const QSignalBlocker block(freqCombo);
        freqCombo->setCurrentIndex(index);
    }
    // A new frequency restarts the capture; "Off" only stops it.
    if (SamplingActive || (CDevice::Instance() && CDevice::Instance()->HSSStarted())) StopSampling();
    // StartSampling reads the speed itself and returns for 0. When a stop has just been queued, it
    // sees that job and so does not take the old capture for a reason to return.
    StartSampling();
}

void CDataSamplingWindow::SetPreference(int sysVarId, qint64 value) {
    if (sysVarId == PREF_DATA_SAMPLING_DATA_LIMIT) {
        ResizeDataStoreOrSay(static_cast<uint64_t>(value));
        // Brings curve statistics, tables and actions in line with the resized store.
        ClearSamples();
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}

// ---- expressions ----------------------------------------------------------------

bool CDataSamplingWindow::AddExpressions(const QStringList& texts, bool applyFormats) {
    // Only texts not yet shown count; a list naming one new text twice adds it twice.
    const QStringList present = GetExpressionTexts();
    QStringList fresh;
    for (const QString& raw : texts) {
        const QString text = raw.trimmed();
        if (!present.contains(text)) fresh << text;
    }
    // With nothing new to add, the running capture and the stored samples are left untouched, and
    // the call counts as a success.
    if (fresh.isEmpty()) return true;
    CDevice* device = CDevice::Instance();
    // Just a notice: the expressions are added even without a device or this capability.
    if (!device || device->HWCapability(0) != 1) LogInfo(DataSamplingCatalogue(190) + u'.');
    const bool hadFocus = HasFocus();
    const int before = setupModel->ExpressionCount();
    bool all = true;
    for (const QString& text : fresh) {
        QString error;
        if (!CanSampleExpression(text, error)) {
            LogWarning(error);
            // One refused text does not stop the others. False therefore means that at least one
            // was refused, not that none was added; callers that need a clear answer pass a single
            // text, as ConfigureUser does.
            all = false;
            continue;
        }
        setupModel->AppendExpression(text);
    }
    // Counted from the model, because refused texts are not in it. The new rows are the last ones.
    const int added = setupModel->ExpressionCount() - before;
    if (added == 0) return all;
    // The curves are rebuilt before ClearSamples, which resets the statistics of the curves that
    // exist at that moment. The start comes last, as it reads the new sampled ranges.
    StopSampling();
    RebuildCurves();
    ClearSamples();
    StartSampling();
    if (applyFormats) ApplyDefaultDisplayFormats(added);
    if (hadFocus && GetView()) GetView()->viewport()->setFocus();
    emit ContentChanged();
    return all;
}

void CDataSamplingWindow::AddItem(const QString& text) {
    // A command from a script or the automation port is its own confirmation.
    if (DataSampleCount() > 0 && !Unattended::ModalBlocked() && CMessageBox::ConfirmClearSamplingData() != 1) return;
    AddExpressions({text}, true);
    SetVisibleTab(0);
}

void CDataSamplingWindow::RemoveItem(const QString& text) {
    // Finds the first row with exactly this text after trimming; an unknown text is ignored and
    // the capture runs on.
    const int row = GetExpressionTexts().indexOf(text.trimmed());
    if (row < 0) return;
    StopSampling();
    setupModel->RemoveExpression(row);
    RebuildCurves();
    ClearSamples();
    // Does nothing when the last expression has just been removed, so sampling then stays off.
    StartSampling();
    emit ContentChanged();
}

void CDataSamplingWindow::Clear() {
    StopSampling();
    setupModel->Clear();
    // The model's own Clear empties the ranges but leaves the record layout; this call derives it
    // anew for no expressions.
    DataRebuildLayout({});
    RebuildCurves();
    ClearSamples();
    emit ContentChanged();
}

void CDataSamplingWindow::RebuildCurves() {
    RebuildDataCurves();
    FitSetupColumns();
}

void CDataSamplingWindow::FitSetupColumns() {
    // The expression column keeps its width while the set-up page is shown (the user may be typing).
    for (int i = 0; i < GetColumnCount(); ++i)
        if (i != 0 || VisibleTab() != 0 || setupModel->ExpressionCount() == 0) ResizeColumnToContents(i);
}

// ---- sampling control ---------------------------------------------------------------

QList<QPair<uint64_t, uint64_t>> CDataSamplingWindow::RangeRecords(QString* error) {
    QList<QPair<uint64_t, uint64_t>> records;
    // Too many ranges give an empty list, and the reason is written when the caller passed a
    // string. Without one, the caller cannot tell this from having no ranges.
    if (SampledRanges.size() > kMaxRangeRecords) {
        if (error)
            *error = QStringLiteral("Data sampling reads at most %1 separate memory ranges; the expressions need %2")
                         .arg(kMaxRangeRecords)
                         .arg(SampledRanges.size());
        return records;
    }
    for (const AddrRange& r : SampledRanges) {
        // The end is exclusive: 4 bytes at 0x20000000 end at 0x20000004. A sum that wraps is
        // recognised by being smaller than the start and is limited to the highest address: start
        // 0xFFFFFFFFFFFFFFF0 with size 0x20 wraps to 0x10 and becomes ~0.
        const uint64_t end = r.start + r.size < r.start ? ~0ULL : r.start + r.size;
        records.append({r.start, end});
    }
    return records;
}

void CDataSamplingWindow::StartSampling() {
    CDevice* device = CDevice::Instance();
    if (!device || !device->connected.load()) return;
    // After a stop was queued the device still reports a started capture until that job has run. A
    // waiting stop therefore permits a new start, which the usual stop and start sequence of this
    // class relies on.
    const bool stopWaiting = device->CountPendingJobs(HT_STOP_HSS, 1) > 0;
    if (SYSVAR_GetValueU64(kVarStartupComplete) == 0 || SYSVAR_GetValueU64(kDataSamplingVarHssSpeed) == 0 ||
        setupModel->ExpressionCount() == 0 || (device->HSSStarted() && !stopWaiting))
        return;
    QString error;
    const QList<QPair<uint64_t, uint64_t>> records = RangeRecords(&error);
    // Tests the text, not the list, since an empty list is also the result when there are no
    // ranges.
    if (!error.isEmpty()) {
        // Never write past the range array: refuse the start with the reason.
        LogError(error);
        return;
    }
    const double hz = static_cast<double>(SYSVAR_GetValueU64(kDataSamplingVarHssSpeed));
    DEVICE_JOB job{};
    job.Type = HT_START_HSS;
    job.Arg0 = static_cast<uint64_t>(records.size());
    // The sampling period in whole microseconds, with the fraction cut off: 1000 Hz gives 1e9 ps
    // and so 1000, 3000 Hz gives 333. The speed cannot be 0 here, as that case returned above.
    job.Arg1 = static_cast<uint64_t>(static_cast<int32_t>((1e12 / hz) / 1e6));
    job.Arg2 = 1;
    // Each range takes 16 bytes, two 64-bit numbers, so three ranges need 48.
    if (device->AllocJobParam(&job, 0, static_cast<uint32_t>(records.size() * 16)) == 0 && job.pDyn0) {
        auto* out = static_cast<uint64_t*>(job.pDyn0);
        for (int i = 0; i < records.size(); ++i) {
            // Start addresses go to the even positions, end addresses to the odd ones, in the
            // order of the ranges.
            out[2 * i] = records[i].first;
            out[2 * i + 1] = records[i].second;
        }
    }
    device->ScheduleJob(&job, 3);
}

// Just queues the job. SamplingActive and the read timer stay as they are until
// SetReadTimerRunning is next called and finds no started capture.
void CDataSamplingWindow::StopSampling() {
    CDevice* device = CDevice::Instance();
    if (!device || !device->connected.load()) return;
    DEVICE_JOB job{};
    job.Type = HT_STOP_HSS;
    device->ScheduleJob(&job, 3);
}

void CDataSamplingWindow::SetReadTimerRunning(bool run) {
    CDevice* device = CDevice::Instance();
    // Asking for true is not enough: unless the device is connected and a capture has started,
    // this takes the stopping branch. The refresh timer is not stopped there; it ends itself after
    // a last pass.
    if (run && device && device->connected.load() && device->HSSStarted()) {
        SamplingActive = true;
        readTimer->start();
        refreshTimer->start();
    } else {
        SamplingActive = false;
        readTimer->stop();
    }
}

// Queues one read and does not restart the timer. That happens in OnReadHSSDone, which also runs
// for a failed read, so an error does not break the cycle.
void CDataSamplingWindow::OnReadTimerTimeout() {
    CDevice* device = CDevice::Instance();
    if (!device) return;
    DEVICE_JOB job{};
    job.Type = HT_READ_HSS;
    job.Arg0 = kReadBufferSize;
    device->AllocJobParam(&job, 0, kReadBufferSize);
    device->ScheduleJob(&job, 3);
}

// The empty reset makes views ask for the row count again. The model has nothing to update,
// because it reads the count from the store.
void CDataSamplingWindow::NotifyStored() {
    sampleModel->BeginResetModel();
    sampleModel->EndResetModel();
}

void CDataSamplingWindow::OnReadHSSDone(uint32_t requested, uint64_t bytesRead, const uint8_t* buffer) {
    // Limits the length to what was asked for, so a larger reported count cannot lead to reading
    // past the buffer.
    const uint64_t n = std::min<uint64_t>(requested, bytesRead);
    if (n == 0) ++EmptyReadCount;
    const uint64_t before = DataSampleCount();
    const uint64_t totalBefore = DataSampleFifo.total;
    if (n > 0 && buffer) DataStoreSamples(setupModel->Expressions(), buffer, static_cast<uint32_t>(n));
    // Compares the running total, not the sample count: once the ring is full the count stays the
    // same while new records replace old ones. The item size is tested because it is the divisor
    // below.
    if (DataSampleFifo.total != totalBefore && DataSampleFifo.itemSize) {
        // Both totals are in bytes, so the difference is divided by the record size. With a full
        // ring of 1000 records and 30 new ones, the curves are fed 30 records from index 970; with
        // 1200 new ones, the 1000 that remain, from index 0.
        const uint64_t added = (DataSampleFifo.total - totalBefore) / DataSampleFifo.itemSize;
        const uint64_t count = DataSampleCount();
        // The ring dropped its oldest records: the curves renumber through their capacity.
        FeedDataCurves(count >= added ? count - added : 0, std::min(added, count));
        (void)before;
        // An optional hook. It runs after the curves have received the new records and before the
        // sample table is told.
        if (AlignSamplePanes) AlignSamplePanes();
        NotifyStored();
    }
    bool keep = true;
    CDevice* device = CDevice::Instance();
    // At the fourth empty read the counter starts over and the target's state decides: a halted
    // target ends the polling, a running one is read further.
    if (EmptyReadCount > 3) {
        EmptyReadCount = 0;
        keep = device && !device->halted.load();
    }
    SetReadTimerRunning(keep);
    uint8_t pcStatus = kValueUndefined;
    const U64 pc = device ? device->PC(&pcStatus) : 0;
    // The address is passed on just when its status is 0; otherwise, and without a device, all
    // bits are set and the status tells that it is not valid.
    Update(pcStatus == 0 ? pc : ~U64{0}, pcStatus);
}

void CDataSamplingWindow::Update(quint64 newPc, quint8 statusPc) {
    CModelViewWindow::Update(newPc, statusPc);
    // One more refresh pass at least: the read that ended the cycle still shows.
    refreshTimer->start();
}

void CDataSamplingWindow::OnStartHSSFailed() {
    StopSampling();
    // The bare message leaves the user guessing: it says why it may fail and what to do.
    char buffer[512];
    // The same number serves as message id and as position in the catalogue array, so text, cause
    // and remedy belong together only while the two agree.
    const MSG_ENTRY& row = MessageCatalogue[84];
    LogError(QString::fromUtf8(MSG_GetText(84, buffer, sizeof buffer)) + QStringLiteral(" Possible causes: ") +
             QString::fromUtf8(row.cause) + QStringLiteral(". ") + QString::fromUtf8(row.remedy));
}

void CDataSamplingWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
    if (!job) return;
    const bool ok = job->Failed == 0;
    switch (job->Type) {
        case HT_START_HSS:
            // The result is an unsigned field that carries a signed value; a negative one is a
            // failure even if the job itself went through.
            if (ok && static_cast<int64_t>(job->Result0) >= 0) {
                CDevice* device = CDevice::Instance();
                // On a halted target the start is accepted without polling for samples.
                if (device && !device->halted.load()) SetReadTimerRunning(true);
                Update(0, 0);
            } else {
                OnStartHSSFailed();
            }
            return;
        case HT_READ_HSS: {
            // A failed job and a negative result both become 0 bytes, so they are handled as an
            // empty read and count towards the limit in OnReadHSSDone.
            const int64_t read = ok ? static_cast<int64_t>(job->Result0) : 0;
            OnReadHSSDone(static_cast<uint32_t>(job->Arg0), read > 0 ? static_cast<uint64_t>(read) : 0,
                          static_cast<const uint8_t*>(job->pDyn0));
            return;
        }
        case HT_CONTINUE:
            // The base class handles the job first; the follow-up for a resumed target is left out
            // when the job failed.
            CModelViewWindow::OnDeviceJobProcessed(job);
            if (ok) OnAboutToResume();
            return;
        case HT_DISCONNECT:
            // Polling ends before the base class deals with the disconnect.
            SetReadTimerRunning(false);
            break;
        default: break;
    }
    CModelViewWindow::OnDeviceJobProcessed(job);
}

void CDataSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    // Just connect mode 1 discards the samples and starts a capture; in other modes both are left
    // alone. The clearing comes first, so that old and new samples do not mix.
    if (static_cast<int>(mode) == 1) {
        ClearSamples();
        StartSampling();
    }
    CModelViewWindow::OnDeviceConnectDone(mode);
}

void CDataSamplingWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
    // Stops the capture but keeps the samples taken so far.
    StopSampling();
    CModelViewWindow::OnDeviceResetDone(pc, mode);
}

void CDataSamplingWindow::OnStartupComplete(quint64 pc) {
    // Start attempts made earlier returned because the startup variable was still 0, so this call
    // is the one that takes effect after startup.
    StartSampling();
    CModelViewWindow::OnStartupComplete(pc);
}

void CDataSamplingWindow::ClearSamples() {
    // The store is emptied before the tables are notified, as they read the row count from it at
    // once. Expressions, store size and record layout are kept.
    DataClearStore();
    for (int i = 0; i < GraphSignalCount[0]; ++i) GraphSignals[0][i].ResetStatistics();
    NotifyStored();
    setupModel->EmitDataChanged(QModelIndex(), QModelIndex());
    UpdateActions();
}

void CDataSamplingWindow::OnSamplesLoaded() {
    RebuildCurves();
    // The curves are new and empty at this point, so they get the whole store from index 0, unlike
    // after a read, when just the added records are fed.
    FeedDataCurves(0, DataSampleCount());
    NotifyStored();
    setupModel->EmitDataChanged(QModelIndex(), QModelIndex());
    UpdateActions();
    emit StatusTextChanged();
    emit ContentChanged();
}

QString CDataSamplingWindow::GetStatusText() const {
    const uint64_t s = DataSampleCount();
    uint64_t d = 0;
    // The test for samples prevents s - 1 from wrapping. Picoseconds become whole milliseconds:
    // 2500000000 ps shows as 2.
    if (s > 0) d = static_cast<uint64_t>(DataSampleTime(s - 1)) / 1000000000ULL;
    // The largest gap is taken from the first curve alone; a record has a single time stamp for
    // all its values.
    const CGraphSignal& first = GraphSignalAt(0, 0);
    const uint64_t m = static_cast<uint64_t>(first.MaxGap) / 1000000;
    const uint64_t t = first.MaxGapIndex > 0 || GraphSignalCount[0] > 0
                           ? static_cast<uint64_t>(DataSampleTime(static_cast<uint64_t>(first.MaxGapIndex)) + DataTimeOffset) / 1000000
                           : 0;
    return QStringLiteral("Data Sampling: ") + UtilFormatDecU64(s, true, 0, 0) + QStringLiteral(" samples (") +
           UtilFormatDecU64(d, true, 0, 0) + QStringLiteral("ms). Max delta: ") + UtilFormatDecU64(m, true, 0, 0) +
           QStringLiteral(" us @ ") + UtilFormatDecU64(t, true, 0, 0) + QStringLiteral(" us");
}

bool CDataSamplingWindow::ExportToFile(const QString& path) { return sampleTable->ExportToFile(path); }

// ---- user file ------------------------------------------------------------------------

QStringList CDataSamplingWindow::BuildGraphedExpressionLines() const {
    QStringList lines;
    for (int row = 0; row < setupModel->ExpressionCount(); ++row) {
        GraphedExpressionEntry e;
        e.expression = setupModel->GetExpression(row)->GetText();
        if (e.expression.isEmpty()) continue;
        e.displayFormat = setupModel->GetDisplayFormat(row);
        e.memoryZone = setupModel->data(setupModel->index(row, 0), ROLE_ITEM_TEXT).toString();
        const CGraphSignal& curve = GraphSignalAt(0, row);
        // A fully transparent colour and a scale of 0 stand for "not set" and are written as the
        // row's default colour and 1.0, so the file holds usable values.
        e.colour = curve.Color.alpha() == 0 ? DefaultGraphColor(row) : curve.Color;
        e.yScale = curve.Scale == 0 ? 1.0 : curve.Scale;
        e.shown = curve.Visible;
        lines << BuildGraphedExpressionLine(e);
    }
    return lines;
}

QString CDataSamplingWindow::GetUserConfigStr(const CUserFile& file) const {
    const uint64_t flags = SYSVAR_GetValueU64(PREF_SESSION_SAVE_FLAGS);
    // With flag 0x10 set, the lines already in the file are written back unchanged instead of the
    // current expressions.
    QStringList lines = (flags & 0x10) ? file.GetLines(QStringLiteral("GraphedExpression")) : BuildGraphedExpressionLines();
    const QString base = CModelViewWindow::GetUserConfigStr(file);
    if (!base.isEmpty()) lines << base;
    return lines.join(QLatin1Char('\n'));
}

void CDataSamplingWindow::ConfigureUser(const CUserFile& file) {
    // Each curve is sampled and drawn on every round: a file brings no more of them
    // than a sampling session shows.
    constexpr qsizetype kMaxGraphedExpressions = 64;
    QList<GraphedExpressionEntry> entries = ParseGraphedExpressionLines(file.GetLines());
    // Reported before the list is cut, so that the number of entries is the one found in the file.
    file.NoteRefused(QStringLiteral("sampled expressions"), entries.size(), kMaxGraphedExpressions);
    if (entries.size() > kMaxGraphedExpressions) entries.resize(kMaxGraphedExpressions);
    QList<QColor> colours;
    QList<double> scales;
    QList<bool> shown;
    for (const GraphedExpressionEntry& e : entries) {
        colours << e.colour;
        scales << e.yScale;
        shown << e.shown;
        // An expression that is already in the window is reused and not added again.
        int row = GetExpressionTexts().indexOf(e.expression);
        if (row < 0) {
            if (!AddExpressions({e.expression})) continue;
            // A successful call with one new text has appended exactly one row, the last.
            row = setupModel->ExpressionCount() - 1;
        }
        const QModelIndex index = setupModel->index(row, 0);
        // The file fills in a format or memory zone just where the row has none; what is already
        // set wins.
        if (e.displayFormat > 0 && !setupModel->data(index, ROLE_DISPLAY_FORMAT).isValid())
            setupModel->setData(index, e.displayFormat, ROLE_DISPLAY_FORMAT);
        if (!e.memoryZone.isEmpty() && !setupModel->data(index, ROLE_ITEM_TEXT).isValid())
            setupModel->setData(index, e.memoryZone, ROLE_ITEM_TEXT);
    }
    setupModel->CurveColors = colours;
    setupModel->CurveScales = scales;
    setupModel->CurveShown = shown;
    // AddExpressions has rebuilt the curves during the loop, before the lists of colours, scales
    // and visibility were in place, so it is done once more.
    RebuildCurves();
    CModelViewWindow::ConfigureUser(file);
}

// A setting takes part in five methods: this list, both translations between id and name, the
// value text, and SetUserSetting. A new one needs a branch in each of them.
QList<int> CDataSamplingWindow::GetUserSettings() const {
    return CModelViewWindow::GetUserSettings() << kSettingVisibleTab << kSettingUniformSpacing;
}

int CDataSamplingWindow::GetUserSetting(const QString& name) const {
    if (name == QLatin1String("VisibleTab")) return kSettingVisibleTab;
    if (name == QLatin1String("UniformSampleSpacing")) return kSettingUniformSpacing;
    return CModelViewWindow::GetUserSetting(name);
}

// Must return the same names that GetUserSetting and SetUserSetting compare with, or a saved
// setting is not found on loading.
QString CDataSamplingWindow::GetUserSettingName(int setting) const {
    if (setting == kSettingVisibleTab) return QStringLiteral("VisibleTab");
    if (setting == kSettingUniformSpacing) return QStringLiteral("UniformSampleSpacing");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CDataSamplingWindow::GetUserSettingValueStr(int setting) const {
    if (setting == kSettingVisibleTab) return QString::number(VisibleTab());
    if (setting == kSettingUniformSpacing) return DataUniformSpacing ? QStringLiteral("1") : QStringLiteral("0");
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CDataSamplingWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    if (name == QLatin1String("VisibleTab")) {
        // Text that is not a number converts to 0 and selects the setup tab; a number without a
        // tab is ignored by SetVisibleTab.
        SetVisibleTab(valueStr.toInt(nullptr, 10));
        return true;
    }
    if (name == QLatin1String("UniformSampleSpacing")) {
        bool recognised = false;
        DataUniformSpacing = UtilTextToBool(valueStr, &recognised) != 0;
        // The spacing mode changes the time computed for a sample while the records stay the same,
        // so the shown times have to be read again.
        Repaint();
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, valueStr);
}
