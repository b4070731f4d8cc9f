// Debug snapshots carry both sample buffers: a file Python writes loads into
// the two windows (their tables show Python's samples, oldest first, across the
// data ring's wrap), saving it again keeps both buffers byte for byte as
// Python reads them, data whose records do not fit the expressions is not
// taken, and a damaged file leaves both stores as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "kelvo_test_support.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "power_sampling_window.h"
#include "project_services.h"
#include "sample_snapshot.h"
#include "snapshot.h"
#include "unattended_gate.h"

namespace {

using kelvo::test::RunTool;

// Both windows are shared instances and the snapshot hooks are a global table, so the fixture
// empties the former and swaps the latter for its own, putting the saved table back afterwards.
class SampleSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        Unattended::SetUnattended(true);
        PROJECT_RegisterSessionStream();
        saved_ = g_SnapshotAppApi;
        g_SnapshotAppApi = SnapshotAppApi{};
        // The application's setup hook: the expressions go back into the window.
        g_SnapshotAppApi.SetDataSamplingSetup = [](int size, const char* text) {
            CDataSamplingWindow* w = CDataSamplingWindow::Instance();
            // Clearing first makes a load replace the window's expressions instead of adding to
            // them.
            w->Clear();
            // The size bounds the text, so no terminating zero is needed. "3;2*4" becomes two
            // expressions; one that contained a semicolon itself would be split.
            w->AddExpressions(QString::fromUtf8(text, size).split(QLatin1Char(';')));
        };
        g_SnapshotAppApi.GetDataSamplingSetup = [](int size, char* buffer) {
            const QByteArray text = CDataSamplingWindow::Instance()->GetExpressionTexts().join(QLatin1Char(';')).toUtf8();
            // The full length is returned whatever the buffer holds, so a call with size 0 or no
            // buffer just asks for it. A buffer needs one byte more for the terminator: "3;2*4"
            // returns 5 and takes 6, and a smaller one gets a cut text.
            if (size > 0 && buffer) std::snprintf(buffer, static_cast<size_t>(size), "%s", text.constData());
            return static_cast<int>(text.size());
        };
        RegisterSampleSnapshotSections();
        data = CDataSamplingWindow::Instance();
        power = CPowerSamplingWindow::Instance();
        data->Clear();
        DataResizeStore(100);
        power->ClearPowerSamples();
        PowerResetRunState();
    }
    void TearDown() override {
        data->Clear();
        power->ClearPowerSamples();
        g_SnapshotAppApi = saved_;
        Unattended::SetUnattended(false);
    }
    // Runs the helper script with a command such as "write", "samples" or "sections" and returns
    // what it prints. A failure is recorded with EXPECT because ASSERT cannot be used in a
    // function that returns a value; the caller carries on with the output it got.
    std::string Python(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KELVO_PEER_PYTHON3, KELVO_SAMPLE_SNAPSHOT_PY};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    std::string Error() const {
        char text[256];
        SNAP_GetErrorText(text);
        return text;
    }
    CDataSamplingWindow* data = nullptr;
    CPowerSamplingWindow* power = nullptr;
    kelvo::test::TempDir dir;

private:
    SnapshotAppApi saved_{};
};

TEST_F(SampleSnapshotTest, APythonSnapshotLoadsIntoBothWindowsAndSavesBackByteForByte) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const std::string written = (dir / "python.hsnap").string();
    Python({"write", written});
    ASSERT_EQ(SNAP_Load(written.c_str()), 0) << Error();

    EXPECT_EQ(data->GetExpressionTexts(), (QStringList{QStringLiteral("3"), QStringLiteral("2*4")}));
    ASSERT_EQ(DataSampleCount(), 200u) << "the ring keeps the newest 200 of 300";
    ASSERT_EQ(PowerSampleCount(), 50u);
    // The row counts come from the models, not the stores, so this also shows that the tables
    // learned of the load.
    EXPECT_EQ(data->SampleModel()->rowCount(), 200);
    EXPECT_EQ(power->Model()->rowCount(), 50);
    int dataRows = 0, powerRows = 0;
    for (const std::string& line : kelvo::test::SplitLines(Python({"samples"}))) {
        char kind[8] = {};
        unsigned index = 0;
        double a = 0, b = 0, c = 0;
        // Data lines carry a time and two values, five fields in all. Power lines have one value
        // less, so four are enough and c stays 0.
        ASSERT_EQ(std::sscanf(line.c_str(), "%7s %u %lf %lf %lf", kind, &index, &a, &b, &c) >= 4, true) << line;
        if (std::strcmp(kind, "data") == 0) {
            char seconds[32];
            // Picoseconds become seconds, and both sides are compared as six-decimal text so that
            // rounding in the last bits of a double does not matter.
            std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(DataSampleTime(index)) / 1e12);
            char expected[32];
            std::snprintf(expected, sizeof expected, "%.6f", a);
            EXPECT_STREQ(seconds, expected) << line;
            EXPECT_EQ(DataValueAt(0, index), b) << line;
            EXPECT_EQ(DataValueAt(1, index), c) << line;
            ++dataRows;
        } else {
            EXPECT_EQ(PowerTimeStampAt(index), static_cast<uint64_t>(a)) << line;
            // Takes the raw current from the upper 32 bits of the stored element, so the scale
            // setting has no part in the comparison.
            EXPECT_EQ(PowerElementAt(PowerSampleFifo, index) >> 32, static_cast<uint64_t>(b)) << line;
            ++powerRows;
        }
    }
    // Without these counts a script that printed too few lines would still pass the loop.
    EXPECT_EQ(dataRows, 200);
    EXPECT_EQ(powerRows, 50);

    const std::string saved = (dir / "saved.hsnap").string();
    ASSERT_EQ(SNAP_Save(saved.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_CONSOLE | SNAP_SAVE_NO_TERMINAL |
                                           SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS),
              0)
        << Error();
    const std::string sections = Python({"sections", written});
    EXPECT_EQ(kelvo::test::SplitLines(sections).size(), 3u) << sections;
    // The listing of the saved file must equal that of the file Python wrote, which ties the saved
    // buffers to the source rather than to this program's own reading of them.
    EXPECT_EQ(Python({"sections", saved}), sections);

    // Without the power flag's section the power store is left out, not emptied.
    ASSERT_EQ(SNAP_Save(saved.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER | SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS), 0)
        << Error();
    EXPECT_EQ(Python({"sections", saved}).find("power"), std::string::npos);
    ASSERT_EQ(SNAP_Load(saved.c_str()), 0) << Error();
    // The store still holds the 50 samples of the first load, as this file had no power section to
    // replace them.
    EXPECT_EQ(PowerSampleCount(), 50u);
    EXPECT_EQ(DataSampleCount(), 200u);
}

TEST_F(SampleSnapshotTest, MisfittingOrDamagedSamplesLeaveTheStores) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    // Records of 32 bytes cannot hold the two expressions' 24: the data stays out.
    const std::string misfit = (dir / "misfit.hsnap").string();
    Python({"write", misfit, "32"});
    // A misfit is not a load error: the call succeeds, the expressions and the power samples are
    // taken, and the data store stays empty with the 24-byte layout of its expressions.
    ASSERT_EQ(SNAP_Load(misfit.c_str()), 0) << Error();
    EXPECT_EQ(data->GetExpressionTexts().size(), 2);
    EXPECT_EQ(DataSampleCount(), 0u);
    EXPECT_EQ(DataSampleFifo.itemSize, 24u);
    EXPECT_EQ(PowerSampleCount(), 50u);

    // A file cut short fails after its power section has been read: nothing of it is taken.
    data->Clear();
    power->ClearPowerSamples();
    // Builds a state that differs from the good file in every part checked below: one expression
    // instead of two, 3 data samples instead of 200, no power samples instead of 50. Anything
    // taken over from the damaged file would show.
    data->AddExpressions({QStringLiteral("1")});
    const uint32_t raw[] = {10, 20, 30};
    // The constant needs no target bytes, so 12 raw bytes are three records of a stamp each.
    data->OnReadHSSDone(200000, sizeof raw, reinterpret_cast<const uint8_t*>(raw));
    ASSERT_EQ(DataSampleCount(), 3u);
    const std::string good = (dir / "good.hsnap").string();
    Python({"write", good});
    const std::string bytes = kelvo::test::ReadFile(good);
    const std::string cut = (dir / "cut.hsnap").string();
    // Keeps the first three quarters of the bytes, enough for the load to begin but not to finish.
    kelvo::test::WriteFile(cut, bytes.substr(0, bytes.size() * 3 / 4));
    EXPECT_EQ(SNAP_Load(cut.c_str()), -1);
    EXPECT_EQ(data->GetExpressionTexts(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(DataSampleCount(), 3u);
    EXPECT_EQ(PowerSampleCount(), 0u);
}

}  // namespace
