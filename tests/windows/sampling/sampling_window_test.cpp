// The two sampling windows offscreen: made by the window factory the main
// window uses, expressions added and refused, read batches stored and counted
// in the status text and the statistics, the range list bounded, the user file
// settings, and late power reads ignored.
#include <gtest/gtest.h>

#include <QDir>
#include <QTabBar>
#include <cmath>
#include <QCoreApplication>
#include <cstring>

#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "debug_window_factory.h"
#include "graph_signals.h"
#include "number_format.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "power_sampling_window.h"
#include "sample_table_widget.h"
#include "sampling_window_fixture.h"
#include "unattended_gate.h"
#include "window.h"

namespace {

using SamplingWindowTest = SamplingWindowFixture;

TEST_F(SamplingWindowTest, TheFactoryMakesTheRealWindows) {
    CWindow* data = CreateDebugWindow(QStringLiteral("CDataSamplingWindow"), nullptr, QStringLiteral("Data Sampling"));
    CWindow* power = CreateDebugWindow(QStringLiteral("CPowerSamplingWindow"), nullptr, QStringLiteral("Power Sampling"));
    // The factory hands back the object the fixture already holds, not a second window, so both
    // names stand for one set of state.
    EXPECT_EQ(data, window);
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power, CPowerSamplingWindow::Instance());
    EXPECT_EQ(data->GetName(), QStringLiteral("Data Sampling"));
    EXPECT_EQ(power->GetName(), QStringLiteral("Power Sampling"));
    EXPECT_TRUE(data->IsContentsModifiable()) << "Window.Add reaches it";
    // indexOfMethod matches the normalized signature and gives -1 for a plain member function, so
    // ExportToFile must stay a slot or invokable taking exactly one QString.
    EXPECT_EQ(data->metaObject()->indexOfMethod("ExportToFile(QString)") >= 0, true);
    EXPECT_EQ(power->metaObject()->indexOfMethod("ExportToFile(QString)") >= 0, true);
}

TEST_F(SamplingWindowTest, ExpressionsAreCheckedAndAddedOnce) {
    window->AddItem(QStringLiteral("3"));
    window->AddItem(QStringLiteral("3"));
    window->AddItem(QString());
    window->AddItem(QStringLiteral("2*4"));
    // The repeated "3" and the empty text leave no entry, and the rest keep the order in which
    // they were added.
    EXPECT_EQ(window->GetExpressionTexts(), (QStringList{QStringLiteral("3"), QStringLiteral("2*4")}));
    EXPECT_EQ(GraphSignalCount[0], 2) << "one data curve per expression";
    Read({10, 20});
    ASSERT_EQ(DataSampleCount(), 2u);
    // Samples present, no one to ask: the scripted request is the confirmation.
    window->AddItem(QStringLiteral("1+1"));
    EXPECT_EQ(window->GetExpressionTexts().size(), 3);
    EXPECT_EQ(DataSampleCount(), 0u) << "a new layout empties the store";
    window->RemoveItem(QStringLiteral("3"));
    EXPECT_EQ(window->GetExpressionTexts(), (QStringList{QStringLiteral("2*4"), QStringLiteral("1+1")}));
}

TEST_F(SamplingWindowTest, ReadBatchesFillTheStoreStatisticsAndStatus) {
    window->AddItem(QStringLiteral("5"));
    std::vector<uint32_t> stamps;
    for (uint32_t i = 0; i < 500; ++i) stamps.push_back(1000 + i * 2000);  // 2 ms apart
    // Only this stamp moves, so the next gap shrinks to 1850 us and the total span stays 499 *
    // 2000 us = 998 ms.
    stamps[300] += 150;  // one gap of 2.15 ms ends at sample 300
    // The split at 250 puts the long gap in the second batch. The store has to append, and the
    // delta across the seam is an ordinary 2000 us.
    Read(std::vector<uint32_t>(stamps.begin(), stamps.begin() + 250));
    Read(std::vector<uint32_t>(stamps.begin() + 250, stamps.end()));
    EXPECT_EQ(DataSampleCount(), 500u);
    EXPECT_EQ(window->SampleModel()->rowCount(), 500);
    const CDataSamplingSetupModel* setup = window->SetupModel();
    // Setup columns are addressed by number here, so a column inserted before one of these shifts
    // what is checked.
    EXPECT_EQ(setup->data(setup->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("5"));
    EXPECT_EQ(setup->data(setup->index(0, 6), Qt::DisplayRole).toString(), QStringLiteral("0"));
    // Numbers carry the user's thousands separator.
    const QString expected = QStringLiteral("Data Sampling: 500 samples (998ms). Max delta: %1 us @ %2 us")
                                 .arg(UtilFormatDecU64(2150, true, 0, 0), UtilFormatDecU64(600150, true, 0, 0));
    EXPECT_EQ(window->GetStatusText().toStdString(), expected.toStdString());
    // The expected text comes from the same formatter as this value, so a lost separator could go
    // unnoticed in the comparison above; this check catches it.
    EXPECT_NE(UtilFormatDecU64(2150, true, 0, 0), QStringLiteral("2150"));
    window->ClearSamples();
    EXPECT_TRUE(window->GetStatusText().startsWith(QStringLiteral("Data Sampling: 0 samples (0ms)")));
}

TEST_F(SamplingWindowTest, TheRangeListIsBounded) {
    SampledRanges.clear();
    // The ranges are 4 bytes long and 16 apart, so none touch and joining neighbours could not
    // bring the number down.
    for (uint64_t i = 0; i < 300; ++i) SampledRanges.append({0x20000000 + 16 * i, 4});
    QString error;
    EXPECT_TRUE(CDataSamplingWindow::RangeRecords(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty()) << "more ranges than the probe's array are refused with a reason";
    // The second range would end at 0x10 after wrapping round 64 bits, which would put its end
    // below its start.
    SampledRanges = {{0x20000000, 8}, {0xFFFFFFFFFFFFFFF0ULL, 0x20}};
    error.clear();
    const auto records = CDataSamplingWindow::RangeRecords(&error);
    ASSERT_EQ(records.size(), 2);
    // The second member of a record is the end address, one past the last byte, and not the size:
    // 0x20000000 + 8.
    EXPECT_EQ(records[0].second, 0x20000008u);
    EXPECT_EQ(records[1].second, ~0ULL) << "an end past the address space is the last address";
    SampledRanges.clear();
}

TEST_F(SamplingWindowTest, UserSettingsAndLines) {
    window->AddItem(QStringLiteral("4"));
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("VisibleTab"), QStringLiteral("1")));
    EXPECT_EQ(window->GetUserSettingValueStr(15), QStringLiteral("1"));
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("UniformSampleSpacing"), QStringLiteral("yes")));
    // Settings are written by name but read back by number, and the boolean text "yes" comes back
    // normalized to "1".
    EXPECT_EQ(window->GetUserSettingValueStr(19), QStringLiteral("1"));
    EXPECT_TRUE(DataUniformSpacing);
    window->SetUserSetting(QStringLiteral("UniformSampleSpacing"), QStringLiteral("0"));
    EXPECT_FALSE(DataUniformSpacing);
    // The curve of the only expression is changed directly in the shared table; the line built
    // below must pick up both values as YScale=3 and Show=0.
    GraphSignals[0][0].Scale = 3;
    GraphSignals[0][0].Visible = false;
    // Window.Add gave the int its default display format, decimal.
    EXPECT_EQ(window->BuildGraphedExpressionLines(),
              QStringList{QStringLiteral(
                  "GraphedExpression=\"4\", DisplayFormat=DISPLAY_FORMAT_DEC, Color=#e56a6f, YScale=3, Show=0")});
    window->SetVisibleTab(0);
}

TEST(PowerSamplingWindowTest, ReadsAfterTheStopAreIgnored) {
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    power->ClearPowerSamples();
    // With the read timer stopped, a read that completes afterwards must be dropped, so the two
    // samples passed below leave the count at 0.
    power->SetReadTimerRunning(false);
    // Each word packs the time stamp in the low 32 bits and the raw current in the high 32: the
    // second is time 20, value 5.
    const uint64_t samples[] = {10, 20 | (5ULL << 32)};
    power->OnReadPowerTraceDone(2, samples);
    EXPECT_EQ(PowerSampleCount(), 0u);
    EXPECT_EQ(power->GetStatusText(), QStringLiteral("Power Sampling: 0 samples (0 ns)"));
    EXPECT_TRUE(CPowerSamplingWindow::GetDefaultExportFileName().startsWith(QStringLiteral("Kelvo_PowerSampling_")));
    EXPECT_TRUE(CDataSamplingWindow::GetDefaultExportFileName().endsWith(QStringLiteral(".csv")));
}

// A known waveform in the power table: a 1 kHz sine around 20 mA sampled every
// 30 us, shown with the moving average; with KELVO_SHOT_DIR the window is saved.
TEST(PowerSamplingWindowTest, AKnownWaveformInTheTable) {
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    power->ClearPowerSamples();
    PowerResetRunState();
    PowerCurrentScale = 1000000;  // raw units are microamperes
    PowerFirstBatch = true;
    std::vector<uint64_t> samples;
    for (uint32_t i = 0; i < 2000; ++i) {
        // The value swings between 15000 and 25000, so it never goes negative, which the
        // conversion to an unsigned integer could not represent.
        const double ua = 20000 + 5000 * std::sin(2 * M_PI * i * 30e-6 * 1000);
        samples.push_back(static_cast<uint64_t>(static_cast<uint32_t>(ua)) << 32 | (100 + 30 * i));
    }
    // The samples go straight to the model, because OnReadPowerTraceDone ignores them while the
    // read timer is stopped.
    power->Model()->AddSamples(samples.data(), static_cast<uint32_t>(samples.size()));
    power->Model()->SetAvgFilterLen(8);
    EXPECT_EQ(PowerSampleCount(), 2000u);
    EXPECT_EQ(power->Model()->columnCount(), 4);
    // Times are relative to the first stamp: row 1 has stamp 130, less 100, which is 30 us.
    EXPECT_EQ(power->Model()->data(power->Model()->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("0.000 030 s"));
    // At i = 0 the sine is zero, so the raw value is 20000; divided by the scale of 1000000 that
    // is 0.02 A, reported as 20 mA.
    EXPECT_NEAR(PowerValueAt(false, 0), 20.0, 0.001);
    const QString dir = qEnvironmentVariable("KELVO_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        power->resize(620, 420);
        power->show();
        // Showing the window only queues layout and paint work; a bounded number of event loop
        // turns lets it run before the grab.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        power->grab().save(dir + QStringLiteral("/power_sampling.png"));
        power->hide();
    }
    // The window is a single shared instance, so the filter and the samples would otherwise carry
    // over into whichever test uses it next.
    power->Model()->SetAvgFilterLen(0);
    power->ClearPowerSamples();
}

}  // namespace
