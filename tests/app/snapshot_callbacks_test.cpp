// Debug snapshots saved and loaded through the application's callbacks on
// kelvo-sim serving demofirm: registers and RAM come back as they were saved,
// with the target halted, running or disconnected; console, terminal and
// data-sampling texts round trip; flash contents are compared with the program
// image; and the pending item list answers stored-item queries.
#include <QApplication>

#include <cstring>

#include "action_ids.h"
#include "device_data_manager.h"
#include "action_invocation.h"
#include "file_worker.h"
#include "script_api_host.h"
#include "script_host.h"
#include "script_target_access.h"
#include "sim_session.h"
#include "snap_memitems.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "snapshot_dialog.h"

namespace kelvo::test {
namespace {

constexpr quint64 kArea = 0x20000400;
constexpr quint32 kAreaSize = 0x40;

// Text windows as the console and terminal will register them.
QStringList g_ConsoleLines, g_TerminalLines, g_Expressions;
// The device controller's snapshot-load flags as the load's data-sampling part saw them.
int g_LoadFlagsSeen = -1;
const SnapshotTextWindow kConsole{[] { g_ConsoleLines.clear(); },
                                  [](const QString& l) { g_ConsoleLines << l; },
                                  [] { return g_ConsoleLines.join(QLatin1Char('\n')); }};
const SnapshotTextWindow kTerminal{[] { g_TerminalLines.clear(); },
                                   [](const QString& l) { g_TerminalLines << l; },
                                   [] { return g_TerminalLines.join(QString()); }};
const SnapshotSamplingWindow kSampling{[] {
                                           CDevice* d = CDevice::GetInstance();
                                           g_LoadFlagsSeen = d->snapshotLoadInProgress.load() +
                                                             d->snapshotRestoreInProgress.load();
                                           g_Expressions.clear();
                                       },
                                       [](const QString& e) { g_Expressions << e; },
                                       [] { return g_Expressions; }};

QStringList g_Shown;

class SnapshotOnSim : public SimSession {
protected:
    void SetUp() override {
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        SNAP_InstallAppApi();
        SNAP_SetConsoleWindow(&kConsole);
        SNAP_SetTerminalWindow(&kTerminal);
        SNAP_SetSamplingWindow(&kSampling);
        SNAP_SetDiagnosticsViewer([](const QStringList& w) { g_Shown = w; });
        g_Shown.clear();
        dialog_ = CSnapshotDialog::GetInstance();
        dialog_->regions = {SnapshotRegion{QStringLiteral("ram"), kArea, kAreaSize}};
        dialog_->registers = {QStringLiteral("R4"), QStringLiteral("R5")};
        file_ = (dir_ / "session.hsnap").string();
    }
    void TearDown() override {
        SNAP_SetConsoleWindow(nullptr);
        SNAP_SetTerminalWindow(nullptr);
        SNAP_SetSamplingWindow(nullptr);
        SNAP_SetDiagnosticsViewer(nullptr);
        g_SnapshotAppApi = SnapshotAppApi{};
        SNAP_SetMemItems(0, nullptr);
        SimSession::TearDown();
    }
    // RAM and registers in a known state, then saved.
    void SaveKnownState() {
        ASSERT_GE(FillTargetMemoryEx(kArea, kAreaSize, 4, 0xC0DE0000 | 0x1234), 0);
        ASSERT_GE(WriteTargetRegister("R4", 0x44444444, false), 0);
        ASSERT_GE(WriteTargetRegister("R5", 0x55555555, false), 0);
        ASSERT_EQ(SNAP_Save(file_.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0);
    }
    void Clobber() {
        ASSERT_GE(FillTargetMemory(kArea, kAreaSize, 0), 0);
        ASSERT_GE(WriteTargetRegister("R4", 0, false), 0);
        ASSERT_GE(WriteTargetRegister("R5", 0, false), 0);
        ASSERT_EQ(Ram(), std::string(kAreaSize, '\0'));
        ASSERT_EQ(ReadTargetRegister("R4", false), 0u);
    }
    std::string Ram() {
        std::string bytes(kAreaSize, '\0');
        EXPECT_EQ(ExecuteReadMemAction(kArea, kAreaSize, bytes.data(), false), kAreaSize);
        return bytes;
    }
    static std::string Pattern() {
        std::string bytes;
        for (quint32 i = 0; i < kAreaSize; i += 4) bytes += std::string("\x34\x12\xDE\xC0", 4);
        return bytes;
    }
    CSnapshotDialog* dialog_ = nullptr;
    std::string file_;
};

TEST_F(SnapshotOnSim, HaltedTargetGetsItsRegistersAndRamBack) {
    g_ConsoleLines = {QStringLiteral("Grüße aus dem Log"), QStringLiteral("zweite Zeile"), QString()};
    g_TerminalLines = {QStringLiteral("boot\n"), QStringLiteral("ready\n")};
    g_Expressions = {QStringLiteral("counter"), QString(), QStringLiteral("buf[2]")};
    SaveKnownState();
    // The register items come before the range, registers 8 bytes each.
    SnapshotItem items[4] = {};
    ASSERT_EQ(g_SnapshotAppApi.GetItems(4, items), 3);
    EXPECT_EQ(items[0].flags, uint64_t(SNAP_ITEM_CPUREG));
    EXPECT_EQ(items[0].size, 8u);
    EXPECT_EQ(items[2].flags, uint64_t(SNAP_ITEM_MEMORY));
    EXPECT_EQ(items[2].address, kArea);

    const QStringList console = g_ConsoleLines, terminal = g_TerminalLines, expressions = g_Expressions;
    Clobber();
    g_ConsoleLines.clear();
    g_TerminalLines = {QStringLiteral("other")};
    g_Expressions.clear();
    g_SnapshotLoadedNotify = false;
    g_LoadFlagsSeen = -1;
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0);
    EXPECT_TRUE(g_SnapshotLoadedNotify);
    EXPECT_EQ(g_LoadFlagsSeen, 2) << "both flags set while the load runs";
    EXPECT_EQ(dev_->snapshotLoadInProgress.load() + dev_->snapshotRestoreInProgress.load(), 0);
    EXPECT_EQ(Ram(), Pattern());
    EXPECT_EQ(ReadTargetRegister("R4", false), 0x44444444u);
    EXPECT_EQ(ReadTargetRegister("R5", false), 0x55555555u);
    EXPECT_EQ(g_ConsoleLines, console);
    EXPECT_EQ(g_TerminalLines, QStringList({"boot\n", "ready\n", "\n"})) << "each part gets its line end";
    EXPECT_EQ(g_Expressions, expressions);
    EXPECT_TRUE(g_Shown.isEmpty()) << g_Shown.join('\n').toStdString();
}

TEST_F(SnapshotOnSim, RunningTargetSkipsTargetItems) {
    SaveKnownState();
    Clobber();
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->halted.load(); }, 5000));
    EXPECT_EQ(SNAP_Load(file_.c_str()), 0) << "skipped items do not fail the load";
    ASSERT_EQ(Run(Job(HT_HALT)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->halted.load() != 0; }, 5000));
    EXPECT_NE(ReadTargetRegister("R4", false), 0x44444444u);
}

TEST_F(SnapshotOnSim, WithoutConnectionMemoryGoesToTheCache) {
    SaveKnownState();
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0);
    std::string bytes(kAreaSize, '\0');
    std::string status(kAreaSize, '\x7');
    ASSERT_EQ(CDeviceDataManager::GetInstance()->ReadMem(kArea, kAreaSize, 0, nullptr,
                                                         reinterpret_cast<uint8_t*>(bytes.data()),
                                                         reinterpret_cast<uint8_t*>(status.data())),
              int(kAreaSize));
    EXPECT_EQ(bytes, Pattern());
    EXPECT_EQ(status, std::string(kAreaSize, '\0')) << "valid bytes";
}

// Memory-mapped register ranges selected in the register window are saved after
// the CPU registers; a connected target does not get them back (writing them
// could start peripherals), a load without a target puts them into the cache.
TEST_F(SnapshotOnSim, PeripheralRangesAreSavedButNotWrittenToAConnectedTarget) {
    constexpr quint64 kRegs = 0x20000600;
    ASSERT_GE(FillTargetMemoryEx(kRegs, 8, 4, 0x5EED5EED), 0);
    SNAP_SetPeripheralSelection({{kRegs, 8}, {0x20000700, 0}});
    SaveKnownState();
    SNAP_SetPeripheralSelection({});
    SnapshotItem items[5] = {};
    ASSERT_EQ(g_SnapshotAppApi.GetItems(5, items), 4) << "an empty range is no item";
    EXPECT_EQ(items[1].flags, uint64_t(SNAP_ITEM_CPUREG));
    EXPECT_EQ(items[2].flags, uint64_t(SNAP_ITEM_MMREG));
    EXPECT_EQ(items[2].address, kRegs);
    EXPECT_EQ(items[2].size, 8u);
    EXPECT_EQ(items[3].flags, uint64_t(SNAP_ITEM_MEMORY));

    Clobber();
    ASSERT_GE(FillTargetMemory(kRegs, 8, 0), 0);
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0);
    EXPECT_EQ(Ram(), Pattern()) << "the RAM range is written";
    std::string regs(8, '\x7');
    ASSERT_EQ(ExecuteReadMemAction(kRegs, 8, regs.data(), false), 8u);
    EXPECT_EQ(regs, std::string(8, '\0')) << "the register range is skipped";

    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0);
    std::string status(8, '\x7');
    ASSERT_EQ(CDeviceDataManager::GetInstance()->ReadMem(kRegs, 8, 0, nullptr, reinterpret_cast<uint8_t*>(regs.data()),
                                                         reinterpret_cast<uint8_t*>(status.data())),
              8);
    EXPECT_EQ(regs, std::string("\xED\x5E\xED\x5E\xED\x5E\xED\x5E", 8));
}

TEST_F(SnapshotOnSim, FlashThatDiffersFromTheProgramIsReported) {
    // The flash area of the device and the program image as an opened program leaves them.
    alignas(8) uint8_t record[2424] = {};
    const uint32_t flash[2] = {0x08000000, 0x100000};
    std::memcpy(record + 48, flash, sizeof flash);
    dev_->UpdateFlashAreaInfo(record);
    const DataSegmentList image =
        HFile::CFileWorker::GetInstance()->LoadFile(QString::fromStdString(kElf), HFile::CFileWorker::kNoBase);
    ASSERT_FALSE(image.isEmpty());
    std::vector<SNAP_MEM_ITEM> items(size_t(image.size()), SNAP_MEM_ITEM{});
    HFile::CFileWorker::GetInstance()->SegmentsToItems(image, int(items.size()), items.data());
    ASSERT_EQ(SNAP_SetMemItems(uint32_t(items.size()), items.data()), 0);
    ASSERT_EQ(SNAP_MemItems.items[0].address, kFlash);

    dialog_->regions = {SnapshotRegion{QStringLiteral("flash"), kFlash, 0x20}};
    dialog_->registers.clear();
    ASSERT_EQ(SNAP_Save(file_.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0);
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0);
    EXPECT_TRUE(g_Shown.isEmpty()) << "the same bytes as the program: " << g_Shown.join('\n').toStdString();

    SNAP_MemItems.items[0].data[0x10] ^= 0xFF;  // the program file changed since
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0) << "a warning, not a failure";
    EXPECT_EQ(g_Shown, QStringList({"FLASH memory data @ 0x8000000, 0x20 bytes,  does not match program file"}));
    dev_->UpdateFlashAreaInfo(nullptr);
}

// What the Snapshot.SaveU32 / Snapshot.ReadU32 script commands will do with the
// pending list, registered for the project's snapshot events.
int64_t g_ReadBack = -1;
void RegisterSnapshotTestCommands() {
    RegisterApiFunction(
        [](const uint64_t* a, int) -> int64_t {
            const uint32_t value = uint32_t(a[1]);
            SNAP_AddItem({SNAP_ITEM_STORED | SNAP_ITEM_MEMORY, a[0], 4},
                         QByteArray(reinterpret_cast<const char*>(&value), 4));
            return 0;
        },
        QStringLiteral("__api__ int Test.SaveU32 (__int64 Addr, unsigned int Value);"), false, true);
    RegisterApiFunction(
        [](const uint64_t* a, int) -> int64_t {
            QByteArray bytes;
            if (!SNAP_FindStoredItem({SNAP_ITEM_MEMORY, a[0], 4}, &bytes)) return g_ReadBack = -1;
            uint32_t value = 0;
            std::memcpy(&value, bytes.constData(), 4);
            return g_ReadBack = value;
        },
        QStringLiteral("__api__ int Test.ReadU32 (__int64 Addr);"), false, true);
}

TEST_F(SnapshotOnSim, ProjectEventsStoreAndFindValues) {
    SetScriptApiRegistrar(RegisterSnapshotTestCommands);
    ASSERT_EQ(LoadProjectScript(QStringLiteral("void OnSnapshotSave (void) {\n"
                                               "  Test.SaveU32(0x40021000, 0xCAFE0001);\n"
                                               "}\n"
                                               "void OnSnapshotLoad (void) {\n"
                                               "  Test.ReadU32(0x40021000);\n"
                                               "}\n")),
              0)
        << FormatScriptError().toStdString();
    g_ReadBack = -1;
    SaveKnownState();
    // The stored item is in the file and back in the list after the load, where
    // OnSnapshotLoad found it.
    SNAP_ClearItems();
    ASSERT_EQ(SNAP_Load(file_.c_str()), 0);
    EXPECT_EQ(g_ReadBack, 0xCAFE0001);
    QByteArray bytes;
    EXPECT_EQ(SNAP_FindStoredItem({SNAP_ITEM_MEMORY, 0x40021000, 4}, &bytes), 1);
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
}

// The snapshot commands as a project script calls them: Debug.SaveSnapshot
// with its user items (a 32-bit value and a register the script keeps), the
// file an LZMA stream xz reads, then Debug.LoadSnapshot without a target gives
// RAM back through the cache and the script finds its items again.
TEST_F(SnapshotOnSim, ScriptSnapshotCommandsRoundTripWithoutTarget) {
    APP_InstallScriptApi();
    ASSERT_EQ(LoadProjectScript(QStringLiteral("void OnSnapshotSave (void) {\n"
                                               "  Snapshot.SaveU32(0x40021000, 0xCAFE0001);\n"
                                               "  Snapshot.SaveReg(\"R6\");\n"
                                               "}\n"
                                               "U64 Value (void) {\n"
                                               "  return Snapshot.ReadU32(0x40021000);\n"
                                               "}\n"
                                               "U64 Register (void) {\n"
                                               "  return Snapshot.ReadReg(\"R6\");\n"
                                               "}\n")),
              0)
        << FormatScriptError().toStdString();
    ASSERT_GE(FillTargetMemoryEx(kArea, kAreaSize, 4, 0xC0DE0000 | 0x1234), 0);
    ASSERT_GE(WriteTargetRegister("R6", 0x66006600, false), 0);
    const QString file = QString::fromStdString(file_);
    ASSERT_EQ(ExecuteActionEx(ID_DEBUG_SAVE_SNAPSHOT, {file, QStringLiteral("12")}).value, 1) << GetActionFailureText(ID_DEBUG_SAVE_SNAPSHOT).toStdString();
    const ToolResult xz = RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc", file_});
    EXPECT_EQ(xz.exitCode, 0) << xz.err;
    EXPECT_GT(xz.out.size(), size_t(kAreaSize));

    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    SNAP_ClearItems();
    ASSERT_EQ(ExecuteActionEx(ID_DEBUG_LOAD_SNAPSHOT, {file}).value, 1) << GetActionFailureText(ID_DEBUG_LOAD_SNAPSHOT).toStdString();
    std::string bytes(kAreaSize, '\0');
    ASSERT_EQ(CDeviceDataManager::GetInstance()->ReadMem(kArea, kAreaSize, 0, nullptr,
                                                         reinterpret_cast<uint8_t*>(bytes.data()), nullptr),
              int(kAreaSize));
    EXPECT_EQ(bytes, Pattern());
    int64_t value = -1;
    ASSERT_EQ(CallScriptFunction(QStringLiteral("Value"), 1000, {}, &value), 0) << FormatScriptError().toStdString();
    EXPECT_EQ(value, 0xCAFE0001);
    ASSERT_EQ(CallScriptFunction(QStringLiteral("Register"), 1000, {}, &value), 0) << FormatScriptError().toStdString();
    EXPECT_EQ(value, 0x66006600);
    // A file that is not there is reported, without a dialog.
    const ActionOutcome missing = ExecuteActionEx(ID_DEBUG_LOAD_SNAPSHOT, {file + QStringLiteral(".gone")});
    EXPECT_EQ(missing.value, -1);
    EXPECT_TRUE(GetActionFailureText(ID_DEBUG_LOAD_SNAPSHOT).startsWith(QStringLiteral("File not found")));
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
}

TEST(SnapshotItems, StoredItemsAnswerQueries) {
    SNAP_ClearItems();
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i) sixteen += char(0xA0 + i);
    SNAP_AddItem({SNAP_ITEM_STORED | SNAP_ITEM_MEMORY, 0x1000, 16}, sixteen);
    SNAP_AddItem({SNAP_ITEM_STORED | SNAP_ITEM_CPUREG, 13, 8}, QByteArray("\x11\x22\x33\x44\0\0\0\0", 8));
    SNAP_AddItem({SNAP_ITEM_MEMORY, 0x3000, 8});  // an item to save: no bytes yet
    struct Case {
        SnapshotItem query;
        int found;
        QByteArray bytes;
    } cases[] = {
        {{SNAP_ITEM_MEMORY, 0x1006, 4}, 1, sixteen.mid(6, 4)},
        {{SNAP_ITEM_MEMORY, 0x1000, 16}, 1, sixteen},
        {{SNAP_ITEM_MEMORY, 0x100E, 4}, 0, {}},    // runs past the item
        {{SNAP_ITEM_MEMORY, 0x0FFF, 2}, 0, {}},    // starts before it
        {{SNAP_ITEM_CPUREG, 13, 8}, 1, QByteArray("\x11\x22\x33\x44\0\0\0\0", 8)},
        {{SNAP_ITEM_CPUREG, 14, 8}, 0, {}},
        {{SNAP_ITEM_MEMORY, 0x3000, 4}, 0, {}},    // holds no bytes
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        EXPECT_EQ(SNAP_FindStoredItem(c.query, &bytes), c.found) << std::hex << c.query.address;
        EXPECT_EQ(bytes, c.bytes) << std::hex << c.query.address;
    }
    SNAP_ClearItems();
}

TEST(SnapshotItems, SaveWithoutRamAndRegistersHasNoItems) {
    SNAP_InstallAppApi();
    CSnapshotDialog::GetInstance()->regions = {SnapshotRegion{QStringLiteral("ram"), kArea, kAreaSize}};
    CSnapshotDialog::GetInstance()->registers = {QStringLiteral("R0")};
    g_SnapshotAppApi.BeginSave(SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS);
    EXPECT_EQ(g_SnapshotAppApi.GetItems(0, nullptr), 0);
    g_SnapshotAppApi.EndSave(0);
    g_SnapshotAppApi.BeginSave(SNAP_SAVE_NO_REGS);
    EXPECT_EQ(g_SnapshotAppApi.GetItems(0, nullptr), 1);
    g_SnapshotAppApi.EndSave(0);
    // Fields copy at most size - 1 bytes; texts only when they fit whole.
    char small[5] = "xxxx";
    EXPECT_EQ(g_SnapshotAppApi.GetByteOrder(5, small), 4);
    EXPECT_STREQ(small, "data");
    g_SnapshotAppApi = SnapshotAppApi{};
}

}  // namespace
}  // namespace kelvo::test
