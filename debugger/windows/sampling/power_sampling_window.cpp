#include "power_sampling_window.h"
#include "action_ids.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "app_log.h"
#include "device.h"
#include "device_job.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "popup_menu.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "preference_fonts.h"
#include "sample_sources.h"
#include "sample_table_widget.h"
#include "sampling_menus.h"
#include "sampling_tool_bar.h"
#include "sysvar.h"
#include "typed_value.h"

namespace {
CPowerSamplingWindow* g_powerSamplingInstance = nullptr;
constexpr int kPowerSamplingVarStartupComplete = 8;
constexpr int kVarPowerSpeed = 15;
constexpr int kPowerSamplingSettingUniformSpacing = 19;
constexpr uint32_t kReadSamples = 10000;

// The sample count is a preference of any size: one past what a ring may take
// (a quarter of the machine's memory) leaves the store empty, and says so.
void ResizePowerStoreOrSay(uint64_t count) {
    if (PowerResizeStore(count) != 0)
        LogWarning(QStringLiteral("Maximum sample count %1 is more than a quarter of this machine's memory: power samples are not kept")
                       .arg(count));
}

bool PowerSamplingConnected() {
    CDevice* d = CDevice::Instance();
    return d && d->connected.load();
}

void Schedule(uint32_t type, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint32_t dyn = 0) {
    CDevice* device = CDevice::Instance();
    if (!device) return;
    DEVICE_JOB job{};
    job.Type = type;
    job.Arg0 = a0;
    job.Arg1 = a1;
    job.Arg2 = a2;
    job.Arg3 = a3;
    if (dyn) device->AllocJobParam(&job, 0, dyn);
    device->ScheduleJob(&job, 3);
}
}  // namespace

CPowerSamplingWindow* CPowerSamplingWindow::Instance(QWidget* parent) {
    if (!g_powerSamplingInstance) {
        g_powerSamplingInstance = new CPowerSamplingWindow(parent);
        g_powerSamplingInstance->ClearPowerSamples();
    }
    return g_powerSamplingInstance;
}

CPowerSamplingWindow* CPowerSamplingWindow::Existing() { return g_powerSamplingInstance; }

CPowerSamplingWindow::CPowerSamplingWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Power Sampling")) {
    RegisterSampleSources();
    resize(544, 435);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    frameToolBar = new QFrame(central);
    frameToolBar->setObjectName(QStringLiteral("frameToolBar"));
    frameToolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* barLayout = new QHBoxLayout(frameToolBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    QStringList frequencies;
    for (const QString& option : SYSVAR_GetOptions(SYSVAR_GetById(kVarPowerSpeed)))
        if (!option.isEmpty()) frequencies << option;
    const SamplingToolBar bar =
        MakeSamplingToolBar(frameToolBar, QStringLiteral("comboBoxPowerSamplingFreq"), frequencies,
                            SYSVAR_GetValueText(SYSVAR_GetById(kVarPowerSpeed)), Qt::MatchFixedString);
    toolBar = bar.bar;
    freqCombo = bar.frequency;
    connect(freqCombo, &QComboBox::currentIndexChanged, this, &CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged);
    barLayout->addWidget(toolBar);
    layout->addWidget(frameToolBar);
    sampleTable = new CTableWidget(central);
    sampleTable->setObjectName(QStringLiteral("Power Sampling"));
    sampleTable->setFocusPolicy(Qt::NoFocus);
    sampleTable->setContextMenuPolicy(Qt::NoContextMenu);  // the window's menu is used
    model = new CPowerSamplingModel(this);
    PowerSamplingModelInstance = model;
    sampleTable->SetModel(model);
    char buffer[256];
    sampleTable->ExportStatusText = QString::fromUtf8(MSG_GetText(194, buffer, sizeof buffer));
    sampleTable->UseStatusBarProgress();
    sampleTable->SetFont(GuiUtil::GetFont(7));
    layout->addWidget(sampleTable, 1);
    setCentralWidget(central);
    SetFlag(WF_CONTENTS_MODIFIABLE, false);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);
    readTimer = new QTimer(this);
    readTimer->setInterval(10);
    readTimer->setSingleShot(true);
    connect(readTimer, &QTimer::timeout, this, &CPowerSamplingWindow::OnReadTimerTimeout);
    connect(sampleTable, &CTableWidget::RowSelected, this, [](quint64 row) {
        if (g_powerSamplingInstance) emit g_powerSamplingInstance->TimeSelected(PowerIndexToTime(row) + PowerTimeOffset);
    });
    const qint64 capacity = static_cast<qint64>(SYSVAR_GetValueU64(PREF_MAX_POWER_SAMPLES));
    ResizePowerStoreOrSay(static_cast<uint64_t>(capacity > 0 ? capacity : 0));
}

CPowerSamplingWindow::~CPowerSamplingWindow() {
    sampleTable->SetModel(nullptr);
    if (PowerSamplingModelInstance == model) PowerSamplingModelInstance = nullptr;
    if (g_powerSamplingInstance == this) g_powerSamplingInstance = nullptr;
}

QString CPowerSamplingWindow::GetDefaultExportFileName() {
    return QStringLiteral("Kelvo_PowerSampling_") + UtilFormatDate(QDate::currentDate()) + QStringLiteral(".csv");
}

int CPowerSamplingWindow::GetRefreshRate() const { return static_cast<int>(SYSVAR_GetValueU64(kVarPowerSpeed)); }

void CPowerSamplingWindow::SetRefreshRate(int freqHz) {
    RunActionQuiet(ID_EDIT_SYS_VAR, QStringLiteral("Power sampling speed"), QString::number(freqHz), QStringLiteral("0"));
}

void CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged(int index) {
    if (index < 0) return;
    bool ok = false;
    const uint64_t value = SYSVAR_ParseValueText(SYSVAR_GetById(kVarPowerSpeed), freqCombo->itemText(index), &ok);
    if (!ok || value == SYSVAR_GetValueU64(kVarPowerSpeed)) return;
    RunActionQuiet(ID_EDIT_SYS_VAR, QString::fromLatin1(SYSVAR_GetById(kVarPowerSpeed)->Name), freqCombo->itemText(index));
}

void CPowerSamplingWindow::OnSysVarChanged(int varId, qint64 value) {
    if (varId == kVarPowerSpeed) {
        const int index = freqCombo->findText(SYSVAR_GetValueText(SYSVAR_GetById(kVarPowerSpeed), static_cast<uint64_t>(value)),
                                              Qt::MatchFixedString);
        if (index >= 0 && index != freqCombo->currentIndex()) {
            const QSignalBlocker block(freqCombo);
            freqCombo->setCurrentIndex(index);
        }
        StopPowerSampling();
        StartPowerSampling(false);
    }
    Repaint();
}

void CPowerSamplingWindow::SetPreference(int sysVarId, qint64 value) {
    if (sysVarId == PREF_MAX_POWER_SAMPLES) {
        ResizePowerStoreOrSay(static_cast<uint64_t>(value > 0 ? value : 0));
        ClearPowerSamples();
    }
    CWindow::SetPreference(sysVarId, value);
}

void CPowerSamplingWindow::Clear() { ClearPowerSamples(); }

void CPowerSamplingWindow::Repaint() { sampleTable->update(); }

void CPowerSamplingWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP) setFont(font);
    sampleTable->FollowFontChange(fontId, font);
    Repaint();
    CWindow::SetFont(fontId, font);  // the tool bar follows the window font
}

void CPowerSamplingWindow::OnDebugSnapshotLoaded() {
    if (PowerSamplingConnected()) Schedule(HT_FLUSH_POWER_TRACE);
    model->Reset();
}

void CPowerSamplingWindow::OnSamplesLoaded() {
    model->Reset();
    Repaint();
    emit StatusTextChanged();
}

void CPowerSamplingWindow::StartPowerSampling(bool force) {
    CDevice* device = CDevice::Instance();
    if (!device || !device->connected.load()) return;
    const bool running = !device->halted.load();
    if ((running && !force) || SYSVAR_GetValueU64(kPowerSamplingVarStartupComplete) == 0 || SYSVAR_GetValueU64(kVarPowerSpeed) == 0 ||
        device->PowerTraceStarted())
        return;
    Schedule(HT_START_POWER_TRACE, 1, SYSVAR_GetValueU64(kVarPowerSpeed), 2, 1);
}

void CPowerSamplingWindow::StopPowerSampling() {
    if (PowerSamplingConnected()) Schedule(HT_STOP_POWER_TRACE);
}

void CPowerSamplingWindow::ClearPowerSamples() {
    if (PowerSamplingConnected()) Schedule(HT_FLUSH_POWER_TRACE);
    PowerClearStore();
    model->Reset();
}

void CPowerSamplingWindow::SetReadTimerRunning(bool on) {
    if (on && PowerSamplingConnected() && SYSVAR_GetValueU64(kVarPowerSpeed) > 0) {
        SamplingActive = true;
        readTimer->blockSignals(false);
        readTimer->start();
    } else {
        SamplingActive = false;
        readTimer->blockSignals(true);
        readTimer->stop();
    }
}

void CPowerSamplingWindow::OnReadTimerTimeout() { Schedule(HT_READ_POWER_TRACE, kReadSamples, 0, 0, 0, kReadSamples * 8); }

void CPowerSamplingWindow::OnReadPowerTraceDone(uint32_t count, const uint64_t* samples) {
    if (readTimer->signalsBlocked()) return;  // sampling was stopped meanwhile
    if (count > 0 && samples) {
        model->AddSamples(samples, count);
        if (AlignSamplePanes) AlignSamplePanes();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - LastRepaintMs > 50) {
            Repaint();
            emit StatusTextChanged();
            LastRepaintMs = now;
        }
        PowerFirstBatch = false;
        EmptyReads = 0;
        SetReadTimerRunning(true);
        return;
    }
    CDevice* device = CDevice::Instance();
    if ((device && device->connected.load() && device->halted.load()) || EmptyReads < 3) {
        ++EmptyReads;
        SetReadTimerRunning(true);
        return;
    }
    emit StatusTextChanged();
    SetReadTimerRunning(false);
    StopPowerSampling();
}

void CPowerSamplingWindow::OnStartPowerTraceDone(int scale) {
    PowerCurrentScale = scale;
    CDevice* device = CDevice::Instance();
    if (device && device->halted.load()) SetReadTimerRunning(true);
}

void CPowerSamplingWindow::OnAboutToResume() {
    PowerFirstBatch = true;
    EmptyReads = 0;
    CDevice* device = CDevice::Instance();
    if (device && SYSVAR_GetValueU64(kPowerSamplingVarStartupComplete) != 0 && SYSVAR_GetValueU64(kVarPowerSpeed) != 0 &&
        !device->PowerTraceStarted())
        Schedule(HT_START_POWER_TRACE, 1, SYSVAR_GetValueU64(kVarPowerSpeed), 2, 1);
    SetReadTimerRunning(true);
    UpdateActions();
}

void CPowerSamplingWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
    if (!job) return;
    const bool ok = job->Failed == 0;
    switch (job->Type) {
        case HT_START_POWER_TRACE:
            if (ok && static_cast<int64_t>(job->Result1) > 0) {
                CDevice* device = CDevice::Instance();
                OnStartPowerTraceDone(device ? static_cast<int>(device->PowerTraceScale()) : 1000);
            } else {
                ClearPowerSamples();
            }
            return;
        case HT_READ_POWER_TRACE: {
            const int64_t n = ok ? static_cast<int64_t>(job->Result0) : 0;
            OnReadPowerTraceDone(n > 0 ? static_cast<uint32_t>(n) : 0, static_cast<const uint64_t*>(job->pDyn0));
            return;
        }
        case HT_CONTINUE:
            CWindow::OnDeviceJobProcessed(job);
            if (ok) OnAboutToResume();
            return;
        case HT_DISCONNECT: SetReadTimerRunning(false); break;
        default: break;
    }
    CWindow::OnDeviceJobProcessed(job);
}

void CPowerSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    ClearPowerSamples();
    if (static_cast<int>(mode) == 1) {
        PowerFirstBatch = true;
        StartPowerSampling(false);
    }
    CWindow::OnDeviceConnectDone(mode);
}

QString CPowerSamplingWindow::GetStatusText() const {
    const uint64_t n = PowerSampleCount();
    const double d = n > 0 ? static_cast<double>(PowerIndexToTime(n - 1)) / 1000.0 : 0.0;
    return QStringLiteral("Power Sampling: ") + UtilFormatDecU64(n, true, 0, 0) + QStringLiteral(" samples (") +
           UtilFormatScaled(static_cast<uint64_t>(d), -1, true, true, UTIL_UNIT_TIME) + QLatin1Char(')');
}

bool CPowerSamplingWindow::ExportToFile(const QString& path) { return sampleTable->ExportToFile(path); }

QList<int> CPowerSamplingWindow::GetUserSettings() const { return CWindow::GetUserSettings() << kPowerSamplingSettingUniformSpacing; }

int CPowerSamplingWindow::GetUserSetting(const QString& name) const {
    return name == QLatin1String("UniformSampleSpacing") ? kPowerSamplingSettingUniformSpacing : CWindow::GetUserSetting(name);
}

QString CPowerSamplingWindow::GetUserSettingName(int setting) const {
    return setting == kPowerSamplingSettingUniformSpacing ? QStringLiteral("UniformSampleSpacing") : CWindow::GetUserSettingName(setting);
}

QString CPowerSamplingWindow::GetUserSettingValueStr(int setting) const {
    if (setting == kPowerSamplingSettingUniformSpacing) return QString::number(PowerUniformSpacing ? 1 : 0);
    return CWindow::GetUserSettingValueStr(setting);
}

bool CPowerSamplingWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    if (name == QLatin1String("UniformSampleSpacing")) {
        bool recognised = false;
        PowerUniformSpacing = UtilTextToBool(valueStr, &recognised) != 0;
        Repaint();
        return true;
    }
    return CWindow::SetUserSetting(name, valueStr);
}

// ---- menu, tool bar and time -----------------------------------------------------------

QMenu* CPowerSamplingWindow::BuildContextMenu() {
    UpdateActions();
    return BuildSampleTableMenu(freqCombo, sampleTable, ui.actionWinShowToolbar, this);
}

void CPowerSamplingWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty() || !isVisible()) return;
    QMenu* menu = BuildContextMenu();
    if (!menu->isEmpty()) CPopupMenu::Exec(menu, mapToGlobal(pos));
    delete menu;
}

void CPowerSamplingWindow::OnActionShowToolbarTriggered() { frameToolBar->setVisible(ui.actionWinShowToolbar->isChecked()); }

void CPowerSamplingWindow::OnTimeSelected(qint64 time) {
    if (PowerSampleCount() == 0) return;
    const auto row = static_cast<int64_t>(PowerTimeToIndex(static_cast<uint64_t>(std::max<int64_t>(0, time - PowerTimeOffset))));
    if (row == sampleTable->GetSelectedRow()) return;
    // Scrolled first: the table keeps its selection as a row of the view.
    sampleTable->ScrollToRow(row);
    sampleTable->SelectRow(row, false);
}
