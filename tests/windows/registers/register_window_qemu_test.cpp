// The register window on demofirm halted at main on QEMU's netduinoplus2 (a
// Cortex-M4 whose system control block QEMU models), against a twin QEMU that
// gdb-multiarch drives (QEMU's gdbstub serves one client): every CPU register
// row equals the twin's registers at main and after one instruction step, and
// the system control block rows equal the twin's x/wx (CPUID 0x410FC240). An
// edited register and a oneToClear field in RAM read back from QEMU.
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>
#include <regex>

#include "core_plugin.h"
#include "device_data_manager.h"
#include "gdb_server_session.h"
#include "native_plugin_gate.h"
#include "qemu_diff.h"
#include "reg_access.h"
#include "register_window.h"
#include "registers_model.h"

#include <QFileInfo>

using namespace kelvo::test;

namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;
const std::vector<std::string> kQemuMachine = {"-M", "netduinoplus2", "-semihosting-config", "enable=on,target=native"};

// The core rows and gdb's names for them, in gdb's order.
const std::pair<const char*, const char*> kCore[] = {
    {"R0", "r0"},   {"R1", "r1"},   {"R2", "r2"}, {"R3", "r3"}, {"R4", "r4"}, {"R5", "r5"},   {"R6", "r6"},
    {"R7", "r7"},   {"R8", "r8"},   {"R9", "r9"}, {"R10", "r10"}, {"R11", "r11"}, {"R12", "r12"}, {"SP", "sp"},
    {"LR", "lr"},   {"PC", "pc"},   {"xPSR", "xpsr"},
};
const char* const kScb[] = {"CPUID", "ICSR", "VTOR", "AIRCR", "SCR", "CCR", "SHPR1", "SHPR2", "SHPR3", "SHCSR", "CFSR", "HFSR"};

class RegisterWindowOnQemu : public ::testing::Test, protected GdbServerSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(kElf);
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        bool found = false;
        main_ = kelvo::diff::SymbolAddress(kElf, "main", &found) & ~1ull;
        ASSERT_TRUE(found);
        NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
        CORE_INIT_RECORD record{};
        record.coreId = 0x0E0000FF;  // Cortex-M4
        std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
        ASSERT_EQ(CORE_InitPlugin(&record), 0);
        CDeviceDataManager::GetInstance();  // listens to the controller's events from the connection on
        const uint16_t port = FreeTcpPort();
        Connect(StartQemuNetduinoplus2(kElf, dir_ / "server", port), port);
        if (HasFatalFailure()) return;
        ASSERT_EQ(RunJob(Job(HT_SET_BP, main_, BP_STATE_SET, BP_TYPE_ANY)), 0);
        const size_t before = rec.halts.size();
        ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(PumpUntil([&] { return rec.halts.size() > before && dev->halted.load(); }, 20000));
        ASSERT_EQ(RunJob(Job(HT_SET_BP, main_, BP_STATE_CLEARED, BP_TYPE_ANY)), 0);
        window = std::make_unique<CRegisterWindow>(nullptr, QStringLiteral("Registers 1"));
        model = window->Model();
        model->LoadFiles({QStringLiteral(REG_CORE_FILES "/cortex_m_mainline.xml"), QStringLiteral(REG_FIXTURES "/cm4_scb.svd"),
                          QStringLiteral(REG_FIXTURES "/fixture_device.svd")});
    }
    void TearDown() override {
        window.reset();
        Disconnect();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
    }

    // The row's value as the window reads it now.
    bool Value(const QString& path, uint64_t* value) {
        CDeviceDataManager::GetInstance()->InvalidateAll();
        model->ResetValues();
        CNode* node = model->Tree().FindNode(path, true);
        EXPECT_NE(node, nullptr) << path.toStdString();
        model->RequestItemData(model->IndexOfNode(node));
        // The answer comes with the device's read-finished event.
        EXPECT_TRUE(PumpUntil([&] { return model->PendingReadCount() == 0; }, 10000)) << "reads still pending";
        return model->GetCachedValue(node, value);
    }
    kelvo::diff::StepState OurCoreRows() {
        kelvo::diff::StepState s;
        for (const auto& [ours, theirs] : kCore) {
            uint64_t v = ~0ull;
            EXPECT_TRUE(Value(QStringLiteral("CPU.Core.") + QLatin1String(ours), &v)) << ours;
            s.values.push_back(v);
        }
        return s;
    }
    // gdb on a twin QEMU halted at main: the words at the addresses.
    std::vector<uint64_t> TwinWords(const std::vector<uint64_t>& addresses) {
        const uint16_t port = FreeTcpPort();
        auto twin = StartQemuNetduinoplus2(kElf, dir_ / "twin", port);
        std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf,
                                         "-ex", "target remote 127.0.0.1:" + std::to_string(port), "-ex",
                                         "break *" + std::to_string(main_), "-ex", "continue"};
        for (uint64_t a : addresses) argv.insert(argv.end(), {"-ex", "x/wx " + std::to_string(a)});
        ToolResult r;
        for (int attempt = 0; attempt < 50; ++attempt) {  // the twin may still be starting
            r = RunTool(argv);
            if (r.out.find("Breakpoint 1") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::vector<uint64_t> words;
        const std::regex word(":\\s+0x([0-9a-f]+)\\s*$");
        for (const std::string& l : SplitLines(r.out)) {
            std::smatch m;
            if (std::regex_search(l, m, word)) words.push_back(std::stoull(m[1].str(), nullptr, 16));
        }
        EXPECT_EQ(words.size(), addresses.size()) << r.out << r.err;
        return words;
    }

    TempDir dir_;
    uint64_t main_ = 0;
    std::unique_ptr<CRegisterWindow> window;
    CRegistersDataModel* model = nullptr;
};

}  // namespace

TEST_F(RegisterWindowOnQemu, CpuRowsEqualTheTwinAtMainAndAfterAStep) {
    kelvo::diff::DiffTarget twin;
    twin.qemuArgs = kQemuMachine;
    for (const auto& [ours, theirs] : kCore) twin.registers.push_back(theirs);
    twin.definedAtStart.assign(twin.registers.size(), true);
    twin.startAt = main_;
    std::vector<kelvo::diff::StepState> theirs;
    std::string error;
    ASSERT_TRUE(kelvo::diff::TraceOnQemu(twin, KELVO_PEER_QEMU_ARM, KELVO_PEER_GDB, kElf, 1, &theirs, &error)) << error;
    ASSERT_EQ(theirs.size(), 2u);
    std::vector<kelvo::diff::StepState> ours{OurCoreRows()};
    EXPECT_EQ(ours[0].values[15], main_);
    ASSERT_EQ(RunJob(Job(HT_STEP_INST)), 0);
    ours.push_back(OurCoreRows());
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "at main" : "after a step");
        for (size_t i = 0; i < std::size(kCore); ++i)
            EXPECT_EQ(ours[s].values[i], theirs[s].values[i]) << kCore[i].first;
    }
}

TEST_F(RegisterWindowOnQemu, SystemControlBlockRowsEqualTheTwinsMemory) {
    std::vector<uint64_t> addresses;
    for (const char* name : kScb) {
        CNode* node = model->Tree().FindNode(QStringLiteral("Peripherals.SCB.") + QLatin1String(name), true);
        ASSERT_NE(node, nullptr) << name;
        bool valid = false;
        addresses.push_back(CRegisterTree::GetNodeAddress(node, &valid));
        ASSERT_TRUE(valid) << name;
    }
    const std::vector<uint64_t> twin = TwinWords(addresses);
    ASSERT_EQ(twin.size(), std::size(kScb));
    EXPECT_EQ(twin[0], 0x410FC240u) << "QEMU's Cortex-M4 r0p0";
    for (size_t i = 0; i < std::size(kScb); ++i) {
        uint64_t v = ~0ull;
        ASSERT_TRUE(Value(QStringLiteral("Peripherals.SCB.") + QLatin1String(kScb[i]), &v)) << kScb[i];
        EXPECT_EQ(v, twin[i]) << kScb[i];
    }
    // The fields of CPUID as the window shows them.
    const QModelIndex partNo = model->IndexOfNode(model->Tree().FindNode(QStringLiteral("Peripherals.SCB.CPUID.PartNo"), true), 2);
    ASSERT_TRUE(partNo.isValid());
    model->RequestItemData(partNo);
    EXPECT_TRUE(PumpUntil([&] { return model->PendingReadCount() == 0; }, 10000));
    EXPECT_EQ(partNo.data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' ')),
              QString::number(0xC24, 2).rightJustified(12, QLatin1Char('0')));
}

// Writes reach QEMU: an edited CPU register, and a oneToClear bit of a fixture
// peripheral placed in RAM (QEMU's gdbstub ignores writes to the system control space).
TEST_F(RegisterWindowOnQemu, EditsReadBackFromQemu) {
    auto edit = [&](const char* path, const char* text) {
        const QModelIndex index = model->IndexOfNode(model->Tree().FindNode(QString::fromLatin1(path), true), 2);
        EXPECT_TRUE(model->setData(index, QString::fromLatin1(text), Qt::EditRole)) << path;
        for (uint32_t type : {uint32_t(HT_WRITE_MEM), uint32_t(HT_WRITE_REGS)}) dev->WaitForJobCompletionOrTO(type, true, 10000);
        PumpUntil([] { return false; }, 50);
    };
    edit("CPU.Core.R5", "12345678");
    uint64_t v = 0;
    ASSERT_TRUE(Value(QStringLiteral("CPU.Core.R5"), &v));
    EXPECT_EQ(v, 0x12345678u);
    ASSERT_TRUE(WriteRegisterValue(model->Tree().FindNode(QStringLiteral("Peripherals.FIXRAM.FLAGS"), true), 0xFF));
    dev->WaitForJobCompletionOrTO(HT_WRITE_MEM, true, 10000);
    edit("Peripherals.FIXRAM.FLAGS.F3", "1");
    ASSERT_TRUE(Value(QStringLiteral("Peripherals.FIXRAM.FLAGS"), &v));
    EXPECT_EQ(v, 0x08u) << "writing 1 to a oneToClear bit sends that bit alone";
}
