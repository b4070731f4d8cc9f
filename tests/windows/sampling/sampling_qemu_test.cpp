// Data sampling of programs running on QEMU's netduinoplus2, through the real
// device controller: the probe table's high-speed sampling reads the sampled
// ranges out of the running machine through its monitor (QMP "xp"), each
// sample time-stamped. Checked against binutils and gdb-multiarch:
// - demofirm: NumPrimes's range is the one `nm -S` gives, its samples stay in
//   0..168 and climb within each sieve, and the last equals gdb's `print`;
// - a fixture with globals of every kind: the sampled ranges are the merged
//   `nm -S` intervals of what the expressions read, its counter is monotone,
//   the last sample of every expression equals gdb's `print` on the stopped
//   machine, and aggregates are refused with warning 141, a register variable
//   with 142, an element at a variable index with 144 and a global that is
//   only declared with 143.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "addr_range.h"
#include "app_log.h"
#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "device_test_util.h"
#include "elfw_open.h"
#include "fake_target.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "data_sampling_models.h"
#include "sampling_screenshots.h"
#include "sysvar.h"
#include "unattended_gate.h"

using namespace kelvo::test;

namespace {

// A QEMU machine protocol connection: one command at a time, answers read up
// to their "return" or "error" line (events in between are skipped).
class Qmp {
public:
    bool Connect(const std::string& path) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return ReadLine().find("QMP") != std::string::npos &&
                       Command("{\"execute\":\"qmp_capabilities\"}").find("return") != std::string::npos;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~Qmp() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string Command(const std::string& json) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string line = json + "\n";
        if (::write(fd_, line.data(), line.size()) != ssize_t(line.size())) return {};
        for (;;) {
            const std::string answer = ReadLine();
            if (answer.empty() || answer.find("\"return\"") != std::string::npos ||
                answer.find("\"error\"") != std::string::npos)
                return answer;
        }
    }
    /// Physical memory of the running machine.
    bool ReadMemory(uint32_t address, uint32_t n, uint8_t* out) {
        char command[160];
        std::snprintf(command, sizeof command,
                      "{\"execute\":\"human-monitor-command\",\"arguments\":{\"command-line\":\"xp /%uxb 0x%x\"}}", n,
                      address);
        const std::string answer = Command(command);
        // "0000000020000100: 0x01 0x00 ...": the values are the tokens with "0x".
        static const std::regex byte("0x([0-9a-f]{2})\\b");
        uint32_t got = 0;
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), byte); it != std::sregex_iterator() && got < n;
             ++it)
            out[got++] = uint8_t(std::stoul((*it)[1].str(), nullptr, 16));
        return got == n;
    }

private:
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (::read(fd_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    int fd_ = -1;
    std::mutex mutex_;
};

Qmp* g_qmp = nullptr;
struct HssBlocks {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // address, bytes
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int starts = 0;
} g_hss;

// The probe's sampling: each raw sample is a 32-bit microsecond stamp and the
// bytes of every block, read from QEMU as it runs.
const HostInterfaceApi& QemuSamplingTable() {
    static const HostInterfaceApi t = [] {
        HostInterfaceApi t = MakeFakeTable();
        // The blocks: four words each, address and byte count first.
        t.HOLVEX_HSS_Start = [](void* blocks, int n, int, int) {
            std::lock_guard<std::mutex> g(g_hss.mutex);
            g_hss.blocks.clear();
            const auto* words = static_cast<const uint32_t*>(blocks);
            for (int i = 0; i < n; ++i) g_hss.blocks.emplace_back(words[4 * i], words[4 * i + 1]);
            ++g_hss.starts;
            return 0;
        };
        t.HOLVEX_HSS_Stop = [] { return 0; };
        t.HOLVEX_HSS_Read = [](void* data, uint32_t size) {
            std::lock_guard<std::mutex> g(g_hss.mutex);
            auto* out = static_cast<uint8_t*>(data);
            uint32_t stride = 4;
            for (const auto& b : g_hss.blocks) stride += b.second;
            uint32_t written = 0;
            for (int k = 0; k < 4 && written + stride <= size; ++k) {
                const auto us =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_hss.start);
                const uint32_t stamp = uint32_t(us.count());
                std::memcpy(out + written, &stamp, 4);
                uint32_t at = written + 4;
                for (const auto& b : g_hss.blocks) {
                    if (!g_qmp->ReadMemory(b.first, b.second, out + at)) return int(written);
                    at += b.second;
                }
                written += stride;
            }
            return int(written);
        };
        return t;
    }();
    return t;
}

struct NmSymbol {
    uint64_t address = 0, size = 0;
};
// Address and size of every sized data symbol, as `nm -S` gives them.
std::map<std::string, NmSymbol> NmSymbols(const std::string& elf) {
    std::map<std::string, NmSymbol> symbols;
    const ToolResult nm = RunTool({KELVO_PEER_ARM_NM, "-S", elf});
    static const std::regex line("([0-9a-f]+) ([0-9a-f]+) [BbDdRr] (\\w+)");
    for (const std::string& text : SplitLines(nm.out)) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            symbols[m[3].str()] = {std::stoull(m[1].str(), nullptr, 16), std::stoull(m[2].str(), nullptr, 16)};
    }
    return symbols;
}

// The program runs on QEMU with a monitor socket and a GDB port; the device
// controller is connected through the sampling table and the program file is open.
class SamplingOnQemu : public ::testing::Test {
protected:
    void Start(const std::string& elf) {
        socket_ = (sockets_ / "qmp.sock").string();
        gdbPort_ = FreeTcpPort();
        qemu_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-semihosting-config",
                                     "enable=on,target=native", "-gdb", "tcp:127.0.0.1:" + std::to_string(gdbPort_), "-qmp",
                                     "unix:" + socket_ + ",server=on,wait=off", "-kernel", elf, "-nographic"},
            dir_.path());
        ASSERT_TRUE(qemu_->started()) << qemu_->err();
        ASSERT_TRUE(qmp_.Connect(socket_)) << qemu_->err();
        g_qmp = &qmp_;

        Unattended::SetUnattended(true);
        DEVICE_SetSysVarReader([](int v) -> int64_t { return v == 1 ? 4 : 2000; });
        CDeviceEventWorker::Reset();
        CDeviceEventWorker::SetGuiThread();
        HOSTIF_SetCurrentApi(&QemuSamplingTable());
        dev_ = CDevice::GetInstance();
        DEVICE_JOB c{};
        c.Type = HT_CONNECT;
        c.Arg0 = CM_ATTACH;
        ASSERT_EQ(dev_->ScheduleJob(&c, 3), 0);
        ASSERT_TRUE(PumpUntil([&] { return rec_.Count(HT_CONNECT) >= 1 && dev_->haltConfirmed.load() == 1; }));
        ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
        SYSVAR_SetValue(SYSVAR_GetById(8), 1, false);     // start-up point reached
        SYSVAR_SetValue(SYSVAR_GetById(14), 1000, false);  // 1 kHz
        window_ = CDataSamplingWindow::Instance();
        window_->Clear();
        DataResizeStore(1000);
    }
    // Reads until `count` samples are stored, then stops QEMU and takes what was in flight.
    void SampleWhileRunning(uint64_t count) {
        ASSERT_TRUE(PumpUntil([&] { return g_hss.starts >= 1 && dev_->HSSStarted(); }));
        Fake().halted = 0;
        dev_->halted = 0;
        window_->OnAboutToResume();
        ASSERT_TRUE(PumpUntil(
            [&] {
                QCoreApplication::processEvents();
                return DataSampleCount() >= count;
            },
            60000))
            << DataSampleCount() << " samples";
        ASSERT_NE(qmp_.Command("{\"execute\":\"stop\"}").find("return"), std::string::npos);
        Fake().halted = 1;
        dev_->halted = 1;
        PumpUntil(
            [&] {
                QCoreApplication::processEvents();
                return false;
            },
            500);
        window_->StopSampling();
        window_->SetReadTimerRunning(false);
        PumpUntil([&] { return !dev_->HSSStarted(); });
    }
    // gdb-multiarch on the stopped machine: the printed value of each expression.
    std::vector<std::string> GdbPrint(const std::string& elf, const std::vector<std::string>& expressions) {
        std::vector<std::string> argv{"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf,
                                      "-ex", "target remote 127.0.0.1:" + std::to_string(gdbPort_)};
        for (const std::string& e : expressions) argv.insert(argv.end(), {"-ex", "print " + e});
        argv.insert(argv.end(), {"-ex", "disconnect"});
        const ToolResult gdb = RunTool(argv);
        EXPECT_EQ(gdb.exitCode, 0) << gdb.err;
        std::vector<std::string> values(expressions.size());
        static const std::regex printed("\\$(\\d+) = (.*)");
        for (const std::string& line : SplitLines(gdb.out)) {
            std::smatch m;
            if (!std::regex_match(line, m, printed)) continue;
            const size_t n = std::stoul(m[1].str());
            if (n >= 1 && n <= values.size()) values[n - 1] = m[2].str();
        }
        return values;
    }
    void TearDown() override {
        if (window_) window_->Clear();
        g_qmp = nullptr;
        HOSTIF_SetCurrentApi(nullptr);
        DEVICE_SetSysVarReader(nullptr);
        Unattended::SetUnattended(false);
        if (qemu_) qemu_->stop();
    }

    TempDir dir_;
    TempDir sockets_{"/tmp"};  // the monitor socket's path fits a socket address wherever the build tree lies
    std::string socket_;
    uint16_t gdbPort_ = 0;
    std::unique_ptr<BackgroundProcess> qemu_;
    Qmp qmp_;
    CDevice* dev_ = nullptr;
    Recorder rec_;
    CDataSamplingWindow* window_ = nullptr;
};

TEST_F(SamplingOnQemu, DemofirmNumPrimesStaysInRangeClimbsAndEndsAtGdbsValue) {
    const std::string elf = KELVO_DEMOFIRM_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    const auto nm = NmSymbols(elf);
    ASSERT_EQ(nm.count("NumPrimes"), 1u);
    Start(elf);
    if (HasFatalFailure()) return;
    window_->AddItem(QStringLiteral("NumPrimes"));
    ASSERT_EQ(window_->GetExpressionTexts().size(), 1);
    ASSERT_EQ(SampledRanges.size(), 1);
    EXPECT_EQ(SampledRanges[0].start, nm.at("NumPrimes").address) << "the range nm -S gives";
    EXPECT_EQ(SampledRanges[0].size, nm.at("NumPrimes").size);
    SampleWhileRunning(300);
    if (HasFatalFailure()) return;

    const uint64_t n = DataSampleCount();
    int climbs = 0, restarts = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const double v = DataValueAt(0, i);
        EXPECT_GE(v, 0.0) << i;
        EXPECT_LE(v, 168.0) << i << ": there are 168 primes below 1000";
        if (i == 0) continue;
        EXPECT_GT(DataTimeStampAt(i), DataTimeStampAt(i - 1));
        const double before = DataValueAt(0, i - 1);
        if (v > before) ++climbs;
        if (v < before) ++restarts;  // a new sieve starts again from 0
    }
    EXPECT_GT(climbs, 0) << "NumPrimes climbs within a sieve";
    EXPECT_GT(restarts, 0) << "and starts again with every sieve";
    const auto printed = GdbPrint(elf, {"NumPrimes"});
    ASSERT_FALSE(printed[0].empty());
    EXPECT_EQ(DataValueAt(0, n - 1), std::stod(printed[0]));
}

// Two of demofirm's globals through Window.Add's path: NumPrimes (unsigned,
// decimal) and one sieve cell (a char, hexadecimal by default) that the sieve
// sets and crosses out again; the last samples equal gdb's print after the stop.
// With KELVO_SHOT_DIR both tabs and the graph pane with the two curves are saved.
TEST_F(SamplingOnQemu, DemofirmCountAndSieveCellAsTwoCurves) {
    const std::string elf = KELVO_DEMOFIRM_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    Start(elf);
    if (HasFatalFailure()) return;
    window_->AddItem(QStringLiteral("NumPrimes"));
    window_->AddItem(QStringLiteral("aIsPrime[998]"));
    ASSERT_EQ(window_->GetExpressionTexts().size(), 2);
    EXPECT_EQ(window_->SetupModel()->GetDisplayFormat(0), 10);
    EXPECT_EQ(window_->SetupModel()->GetDisplayFormat(1), 16) << "a char is shown in hexadecimal";
    SampleWhileRunning(300);
    if (HasFatalFailure()) return;
    const uint64_t n = DataSampleCount();
    int set = 0, crossed = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const double cell = DataValueAt(1, i);
        EXPECT_TRUE(cell == 0.0 || cell == 1.0) << i << ": " << cell;
        (cell == 1.0 ? set : crossed)++;
    }
    EXPECT_GT(set, 0) << "the sieve sets the cell";
    EXPECT_GT(crossed, 0) << "and crosses it out (998 is even)";
    const auto printed = GdbPrint(elf, {"NumPrimes", "(int)aIsPrime[998]"});
    ASSERT_FALSE(printed[0].empty());
    ASSERT_FALSE(printed[1].empty());
    EXPECT_EQ(DataValueAt(0, n - 1), std::stod(printed[0]));
    EXPECT_EQ(DataValueAt(1, n - 1), std::stod(printed[1]));
    SaveScreenshots(window_);
}

TEST_F(SamplingOnQemu, FixtureGlobalsOfEveryKindEqualGdb) {
    const std::string elf = KELVO_SAMPLED_GLOBALS_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    const auto nm = NmSymbols(elf);
    Start(elf);
    if (HasFatalFailure()) return;

    // What each expression reads, from nm -S: a whole symbol, or a part at an offset.
    struct Case {
        const char* expression;
        const char* symbol;
        uint64_t offset, size;  // size 0: the whole symbol
    };
    const Case cases[] = {
        {"Counter", "Counter", 0, 0}, {"U8", "U8", 0, 0},        {"S16", "S16", 0, 0},   {"F32", "F32", 0, 0},
        {"F64", "F64", 0, 0},         {"Bits.b", "Bits", 0, 4}, {"Arr[2]", "Arr", 8, 4}, {"Pt.y", "Pt", 4, 4},
    };
    QList<AddrRange> expected;
    for (const Case& c : cases) {
        ASSERT_EQ(nm.count(c.symbol), 1u) << c.symbol;
        const NmSymbol& s = nm.at(c.symbol);
        expected.append({s.address + c.offset, c.size ? c.size : s.size});
        window_->AddItem(QString::fromLatin1(c.expression));
    }
    ASSERT_EQ(window_->GetExpressionTexts().size(), int(std::size(cases)));
    // Sorted, and touching or overlapping intervals joined.
    std::sort(expected.begin(), expected.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    for (qsizetype i = 1; i < expected.size();) {
        AddrRange& last = expected[i - 1];
        if (expected[i].start <= last.start + last.size) {
            last.size = std::max(last.start + last.size, expected[i].start + expected[i].size) - last.start;
            expected.removeAt(i);
        } else {
            ++i;
        }
    }
    ASSERT_EQ(SampledRanges.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(SampledRanges[i].start, expected[i].start) << i;
        EXPECT_EQ(SampledRanges[i].size, expected[i].size) << i;
    }

    // Aggregates have no one value: refused with warning 141, the list unchanged.
    static QStringList warnings;
    warnings.clear();
    LogSetConsoleSink([](const QString& line, int consoleClass) {
        if (consoleClass == 13) warnings << line;
    });
    // A register variable and an element chosen by a variable index have no fixed
    // address to sample: warnings 142 and 144; a global only declared has no
    // location at all: 143.
    for (const char* refused : {"Large", "Arr", "Pt", "RegVar", "Arr[Counter]", "Missing"})
        window_->AddItem(QString::fromLatin1(refused));
    LogSetConsoleSink(nullptr);
    EXPECT_EQ(window_->GetExpressionTexts().size(), int(std::size(cases)));
    ASSERT_EQ(warnings.size(), 6) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warnings[0].toStdString(), "Expression \"Large\" cannot be graphed: the expression does not evaluate to a "
                                         "base type of size <= 8 bytes.");
    EXPECT_EQ(warnings[3].toStdString(), "Expression \"RegVar\" cannot be graphed: the expression contains register variables.");
    EXPECT_EQ(warnings[4].toStdString(),
              "Expression \"Arr[Counter]\" cannot be graphed: the expression has a PC-dependent data location.");
    EXPECT_EQ(warnings[5].toStdString(), "Expression \"Missing\" cannot be graphed: the expression contains at least one "
                                         "operand with an unknown data location.");

    SampleWhileRunning(200);
    if (HasFatalFailure()) return;
    const uint64_t n = DataSampleCount();
    for (uint64_t i = 1; i < n; ++i) EXPECT_GE(DataValueAt(0, i), DataValueAt(0, i - 1)) << i << ": Counter only climbs";
    EXPECT_GT(DataValueAt(0, n - 1), DataValueAt(0, 0));
    std::vector<std::string> expressions;
    for (const Case& c : cases) expressions.push_back(std::string("(double)") + c.expression);
    const auto printed = GdbPrint(elf, expressions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_FALSE(printed[i].empty()) << cases[i].expression;
        EXPECT_EQ(DataValueAt(int(i), n - 1), std::stod(printed[i])) << cases[i].expression << " = " << printed[i];
    }
}

}  // namespace
