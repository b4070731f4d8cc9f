// The three sample models under Qt's model tester, and their CSV export read
// back with Python's csv module: six-decimal seconds, values equal to the store,
// a header with a comma kept in one column, and an export cut short by a clear.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <cstring>

#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "kelvo_test_support.h"
#include "power_sample_store.h"
#include "power_sampling_model.h"
#include "sample_table_export.h"

namespace {

class SampleModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup = std::make_unique<CDataSamplingSetupModel>(nullptr);
        samples = std::make_unique<CDataSamplingModel>();
        DataTimeStampBase = 0;
        DataTimeOffset = 0;
        DataUniformSpacing = false;
    }
    // The sample store is global, so its layout is emptied as well as the setup model. Otherwise
    // the next test would start with this one's columns.
    void TearDown() override {
        setup->Clear();
        DataRebuildLayout({});
        samples.reset();
        setup.reset();
    }
    // The layout has to follow the current expressions before records are stored, so tests add
    // their expressions first. These are constants that need no target memory, which is why a raw
    // record is just its 4-byte stamp: three stamps make 12 bytes.
    void Fill(const std::vector<uint32_t>& stamps) {
        setup->RebuildSamplingLayout();
        // The argument is not a number of samples: with 16 the CSV test still holds 500.
        DataResizeStore(16);
        DataClearStore();
        std::vector<uint8_t> raw(stamps.size() * 4);
        // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
        if (!stamps.empty()) std::memcpy(raw.data(), stamps.data(), raw.size());
        DataStoreSamples(setup->Expressions(), raw.data(), static_cast<uint32_t>(raw.size()));
    }
    std::unique_ptr<CDataSamplingSetupModel> setup;
    std::unique_ptr<CDataSamplingModel> samples;
};

TEST_F(SampleModelsTest, ModelsPassTheModelTester) {
    setup->AppendExpression(QStringLiteral("3"));
    setup->AppendExpression(QStringLiteral("7+10"));
    Fill({100, 1350, 2600});
    // The testers stay attached while the power model below gains samples and its filter goes on
    // and off, so the signals of those changes are checked too. In Fatal mode the first broken
    // rule aborts the program.
    QAbstractItemModelTester setupTester(setup.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester sampleTester(samples.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    CPowerSamplingModel power;
    QAbstractItemModelTester powerTester(&power, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Stamps 10, 40 and 70 in the low half, currents 0, 5 and 6 in the high half.
    const uint64_t raw[] = {10, 40 | (5ULL << 32), 70 | (6ULL << 32)};
    PowerFirstBatch = true;
    power.AddSamples(raw, 3);
    power.SetAvgFilterLen(2);
    power.SetAvgFilterLen(0);
    // Two expressions plus the row for a new entry.
    EXPECT_EQ(setup->rowCount(), 3);
    EXPECT_EQ(samples->columnCount(), 4);
    EXPECT_EQ(samples->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral(" 3"));
    EXPECT_EQ(DataValueAt(1, 1), 17.0);
    EXPECT_EQ(samples->data(samples->index(1, 3), Qt::DisplayRole).toString(), QStringLiteral("17"));
    // Times count from the first sample: 2600 - 100 = 2500 us.
    EXPECT_EQ(samples->data(samples->index(2, 1), ROLE_EXPORT_TEXT).toString(), QStringLiteral("0.002500"));
    EXPECT_EQ(setup->data(setup->index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("N/A"));
    EXPECT_FALSE(setup->data(setup->index(2, 0), Qt::DecorationRole).isNull()) << "the new-entry row has its icon";
    EXPECT_TRUE(setup->data(setup->index(2, 0), Qt::DisplayRole).isNull());
}

TEST_F(SampleModelsTest, TimeQueriesFindTheirRows) {
    Fill({1000, 2000, 3000, 4000});
    struct Case {
        int timeUs;
        quint64 row;
    };
    // Stored times are 0, 1000, 2000 and 3000 us, and the answer is the last sample at or before
    // the time asked for: 999 still gives row 0, and a time past the end gives the last row. The
    // power store's PowerRowAtTime rounds the other way.
    const Case cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1500, 1}, {2999, 2}, {50000, 3}};
    // The time travels as the index's row and the role as its column, so the model has to answer
    // indexes far outside its four rows.
    for (const Case& c : cases)
        EXPECT_EQ(samples->data(samples->index(c.timeUs, ROLE_SAMPLE_AT_TIME), ROLE_SAMPLE_AT_TIME).toULongLong(), c.row)
            << c.timeUs;
    DataTimeOffset = -2000000000;  // sample 0 at -2 ms
    // The export keeps the ASCII minus that number parsers accept, while the displayed text uses
    // the typographic one, U+2212.
    EXPECT_EQ(samples->data(samples->index(0, 1), ROLE_EXPORT_TEXT).toString(), QStringLiteral("-0.002000"));
    EXPECT_TRUE(samples->data(samples->index(0, 1), Qt::DisplayRole).toString().startsWith(QChar(0x2212)));
}

TEST_F(SampleModelsTest, CsvExportReadsBackWithPython) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    setup->AppendExpression(QStringLiteral("3"));
    setup->AppendExpression(QStringLiteral("f(a, \"b\")"));  // a header with a comma and quotes
    std::vector<uint32_t> stamps;
    for (uint32_t i = 0; i < 500; ++i) stamps.push_back(1000 + i * 1250);
    Fill(stamps);
    kelvo::test::TempDir dir;
    const QString path = QString::fromStdString((dir / "Kelvo_DataSampling_test.csv").string());
    QString error;
    ASSERT_EQ(ExportSampleTable(samples.get(), path, QString(), {}, &error), 0) << error.toStdString();
    const char* script = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
print(len(rows[0]), '|'.join(rows[0]))
for r in rows[1:]: print(r[0], r[1], r[2])
)";
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", script, path.toStdString()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = kelvo::test::SplitLines(r.out);
    ASSERT_EQ(lines.size(), 501u);
    // Four columns prove that the comma in the last header did not split it. The constant's header
    // is "3" here, without the leading blank it has on screen.
    EXPECT_EQ(lines[0], "4 Index|Time|3|f(a, \"b\")");
    for (uint64_t i = 0; i < 500; ++i) {
        char seconds[32];
        // The stamps begin at 1000, but times are relative to the first: row 1 reads 0.001250.
        std::snprintf(seconds, sizeof seconds, "%.6f", i * 1250 / 1e6);
        EXPECT_EQ(lines[i + 1], std::to_string(i) + " " + seconds + " " + std::to_string(static_cast<int>(DataValueAt(0, i))))
            << i;
    }
}

TEST_F(SampleModelsTest, AClearDuringTheExportLeavesNoFile) {
    setup->AppendExpression(QStringLiteral("1"));
    std::vector<uint32_t> stamps;
    for (uint32_t i = 0; i < 1000; ++i) stamps.push_back(i + 1);
    Fill(stamps);
    kelvo::test::TempDir dir;
    const QString path = QString::fromStdString((dir / "cut.csv").string());
    SampleExportProgress progress;
    int steps = 0;
    progress.step = [&](uint64_t) {
        // Runs inside the export, from its own progress callback, so the rows vanish while they
        // are being written. The 1000 rows are there to make sure that a 300th step comes.
        if (++steps == 300) setup->RemoveExpression(0);  // the layout changes: the store is emptied
    };
    // No window exists here to pass the setup model's reset on, so the test does it. The sample
    // model is the context object, which ends the connection when that model is destroyed.
    samples->connect(setup.get(), &QAbstractItemModel::modelReset, samples.get(), [this] {
        samples->BeginResetModel();
        samples->EndResetModel();
    });
    QString error;
    EXPECT_EQ(ExportSampleTable(samples.get(), path, QString(), progress, &error), -1);
    EXPECT_FALSE(QFile::exists(path)) << "no partial file";
    EXPECT_FALSE(error.isEmpty());
}

TEST(SampleExport, FieldsAreQuotedOnlyWhereNeeded) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A comma, a quote or a leading blank calls for quotes, and inner quotes are doubled. An empty
    // field stays empty rather than becoming a pair of quotes.
    const Case cases[] = {{"12", "12"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", ""},
                          {" x", "\" x\""}, {"0.001250", "0.001250"}};
    for (const Case& c : cases) EXPECT_EQ(CsvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SampleExport, UnwritablePathFailsWithAReason) {
    CPowerSamplingModel power;
    QString error;
    // Directories cannot be created under /proc, so opening the file fails even for root.
    EXPECT_EQ(ExportSampleTable(&power, QStringLiteral("/proc/kelvo-no-such-dir/x.csv"), QString(), {}, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
