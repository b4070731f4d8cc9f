// The core-support plug-in host with the stand-in plug-ins (platform/coresupport)
// and builds of them that lack an export, fail Init or report impossible static
// information: choosing the file, the trust rule for native code, the table
// exchange, the static information check and what the controller learns.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_layer.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "core_support.h"
#include "hostif.h"
#include "native_plugin_gate.h"

namespace {

// Holds what the output sink receives as "<type> <text>", so that one string comparison checks
// both the kind of message and its wording. SetUp empties it; a test that compares the whole
// vector clears it again just before the step it looks at.
std::vector<std::string> g_output;

// The record starts zeroed, so fields beyond the core and the path are zero, disasmFlags included.
// snprintf ends the path with a null byte and cuts one that does not fit, which would then name
// another file.
CORE_INIT_RECORD Record(uint32_t coreId, const char* path) {
    CORE_INIT_RECORD r{};
    r.coreId = coreId;
    std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s", path);
    return r;
}

// Gives each test an empty message list, trusted plug-in folders and no consent callback. The
// plug-in, the folders, the sink and the host table are process-wide, so TearDown has to undo what
// a test leaves behind, even when an ASSERT ended it early.
class CorePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        g_output.clear();
        CORE_SetOutputSink([](const char* text, int type) { g_output.push_back(std::to_string(type) + " " + text); });
        // TearDown does not remove the consent callback, so it is removed here. Otherwise the one
        // installed by NativeCodeFromElsewhereNeedsConsent, which agrees to everything, would
        // still be in force for a later test.
        NativePlugin_SetConfirm(nullptr);
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        NativePlugin_AddTrustedFolder(KELVO_TEST_PLUGIN_DIR);
    }
    void TearDown() override {
        // The plug-in goes first, while the output sink and the host table it may use are still in
        // place. Tests that have already de-initialised it, or never loaded one, come through here
        // too.
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
        HOSTIF_SetCurrentApi(nullptr);
    }
    // Matches a whole entry, type number included: "2 core support initialised" is found, the text
    // without its "2 " is not.
    bool Said(const std::string& text) const {
        for (const auto& o : g_output)
            if (o == text) return true;
        return false;
    }
};

// The initialisation record's plug-in file: the project's, else the core's own
// file when it exists (or whenever no dialog may ask), else the user's choice,
// which also becomes the project's; after a choice in this session, a project
// file of another core's plug-in is dropped. The check refuses a record
// without a core, without a file or with a file that is not there.
TEST(CorePluginRecord, FileFromProjectCoreOrUser) {
    // Static, so that the lambdas below can use them without a capture. They outlive a case and
    // the test, which is why the loop assigns all three before each case.
    static std::string project, asked;
    static int askCalls = 0;
    CORE_PLUGIN_PATH_SOURCES sources;
    sources.projectPath = [] { return project; };
    sources.setProjectPath = [](const std::string& p) { project = p; };
    // Plays the file dialog. An empty answer stands for a user who cancels: the call returns -1
    // and leaves the path alone, but it still counts as having been asked.
    sources.askPath = [](std::string* p) {
        ++askCalls;
        if (asked.empty()) return -1;
        *p = asked;
        return 0;
    };
    // The number only has to be recognisable: the loop expects it in every record, including those
    // that CORE_CheckInitRecord then refuses.
    sources.disasmFlags = [] { return 0xC4u; };
    CORE_SetPluginPathSources(sources);
    const std::string arm = std::string(KELVO_CORE_PLUGIN_DIR) + "/libcoresupport_arm.so";
    const std::string riscv = std::string(KELVO_CORE_PLUGIN_DIR) + "/libcoresupport_riscv.so";
    struct Case {
        const char* name;
        const char* folder;
        std::string project, asked;
        // chosenBefore is the session's "user has chosen" flag, interactive says whether a dialog
        // may be opened. Both are inputs of a case; the members after core are what is expected.
        bool chosenBefore, interactive;
        uint32_t core;
        std::string path;  // the record's
        int asks;
        bool valid;        // CORE_CheckInitRecord
    };
    // The second and third rows differ only in chosenBefore. With the RISC-V file as the project's
    // and an ARM core, the project's file wins as long as nothing was chosen; after a choice it is
    // dropped and the ARM file is taken, without asking.
    const Case cases[] = {
        {"the core's own", KELVO_CORE_PLUGIN_DIR, "", "", false, true, 0x0E0000FF, arm, 0, true},
        {"the project's", KELVO_CORE_PLUGIN_DIR, riscv, "", false, true, 0x0E0000FF, riscv, 0, true},
        {"another core's after a choice", KELVO_CORE_PLUGIN_DIR, riscv, "", true, true, 0x0E0000FF, arm, 0, true},
        {"the same core's after a choice", KELVO_CORE_PLUGIN_DIR, arm, "", true, true, 0x0E0000FF, arm, 0, true},
        {"missing, asked", "/nonexistent", "", riscv, false, true, 0x0E0000FF, riscv, 1, true},
        {"missing, refused", "/nonexistent", "", "", false, true, 0x0E0000FF, "", 1, false},
        {"missing, no dialog", "/nonexistent", "", riscv, false, false, 0x0E0000FF,
         "/nonexistent/libcoresupport_arm.so", 0, false},
        {"no plug-in family", KELVO_CORE_PLUGIN_DIR, "", "", false, false, 0x01000000, "", 0, false},
        {"no core", KELVO_CORE_PLUGIN_DIR, "", "", false, false, 0, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "/nonexistent" makes the core's own file absent, which is what leads to the dialog, or
        // with no dialog to a record that names a missing file and fails the check.
        CORE_SetPluginFolder(c.folder);
        // An earlier case may have stored the user's choice in project through setProjectPath, so
        // it must be set anew and not just once before the loop.
        project = c.project, asked = c.asked, askCalls = 0;
        // The flag is kept by the layer between calls and is no part of the record, so a case has
        // to state it even when it is false.
        CORE_SetUserChosePluginPath(c.chosenBefore);
        CORE_INIT_RECORD r{};
        CORE_BuildInitRecord(c.core, c.interactive, &r);
        EXPECT_EQ(std::string(r.pluginPath), c.path);
        EXPECT_EQ(askCalls, c.asks);
        EXPECT_EQ(r.coreId, c.core);
        EXPECT_EQ(r.disasmFlags, 0xC4u);
        // The check returns 0 for a usable record. Comparing that with c.valid tests both
        // directions, so a refused record that passed would fail here as well.
        EXPECT_EQ(CORE_CheckInitRecord(r) == 0, c.valid);
        // Looks only at cases where the dialog gave a file. After a cancelled dialog there is no
        // choice to store.
        if (c.asks && !c.asked.empty()) EXPECT_EQ(project, c.asked) << "the choice becomes the project's";
    }
    // This test does not use the fixture, so it has to put back the flag and the path sources
    // itself, or later users of the layer would call the lambdas above.
    CORE_SetUserChosePluginPath(false);
    CORE_SetPluginPathSources({});
}

// Tests the mapping from core to architecture to file name alone. The folder under /opt/k is not
// created by the test, so SelectCorePlugin has to give a path without needing the file to exist.
TEST(CorePluginChoice, ArchitectureAndFile) {
    struct Case {
        uint32_t core;
        int arch;
        const char* file;
    };
    // Architecture 1 goes with the ARM file and 2 with the RISC-V file; 0 means there is no
    // plug-in for the core. 0x0DFFFFFF and 0x0E0000FF are near neighbours with different answers,
    // which guards the lower edge of a range.
    const Case cases[] = {
        {0x0E0000FF, 1, "/opt/k/Plugins/Core/libcoresupport_arm.so"},
        {0x080B00FF, 1, "/opt/k/Plugins/Core/libcoresupport_arm.so"},
        {0x1406FFFF, 1, "/opt/k/Plugins/Core/libcoresupport_arm.so"},
        {0x13FFFFFF, 2, "/opt/k/Plugins/Core/libcoresupport_riscv.so"},
        {0x04000000, 0, ""},
        {0x0DFFFFFF, 0, ""},
        {0x10FFFFFF, 0, ""},
    };
    // The doubled and the trailing slash are deliberate: "/opt/k/Plugins//Core/" must come out as
    // "/opt/k/Plugins/Core/" followed by the file name, with single separators throughout.
    CORE_SetPluginFolder("/opt/k/Plugins//Core/");
    for (const Case& c : cases) {
        EXPECT_EQ(CORE_GetArchOfCoreId(c.core), c.arch) << std::hex << c.core;
        // Starts as "x" so that a failed selection is seen to empty the path. Were it left
        // untouched, the comparison with "" would fail.
        std::string path = "x";
        EXPECT_EQ(SelectCorePlugin(c.core, &path), c.arch ? 0 : -1);
        EXPECT_EQ(path, c.file);
    }
    // Folder, letter case and the kind of separator do not count, only the file name does. The
    // next line shows that the same folder does not make two different files equal.
    EXPECT_EQ(CORE_ComparePluginFileNames("/a/LibCoreSupport_ARM.so", "C:\\b\\libcoresupport_arm.so"), 0);
    EXPECT_NE(CORE_ComparePluginFileNames("/a/libcoresupport_arm.so", "/a/libcoresupport_riscv.so"), 0);
}

TEST_F(CorePlugin, StaticInformationCheck) {
    CORE_STATIC_INFO good{};
    // A description the check accepts, from which each case spoils one property. Register indices
    // run from 0 to regCount - 1, here 16, so the PC index 17 used below is the first one out of
    // range.
    good.regCount = 17, good.regSize = 4, good.pcRegSize = 4, good.spRegSize = 4, good.instAlign = 2;
    good.minInstLen = 2, good.maxInstLen = 4, good.maxMnemonicLen = 8, good.spReg = 13, good.lrReg = 14;
    good.pcReg = 15, good.highestUnwindReg = 15;
    EXPECT_EQ(CORE_CheckStaticInfo(good), 0);
    struct Case {
        void (*change)(CORE_STATIC_INFO&);
        const char* text;
    };
    // The first two rows share a message because the minimum length must be at least 1 and no
    // greater than the maximum; 2 against 1 breaks the second condition. A size of 16 bytes is 128
    // bits. The text for regSize starts with "Warning", yet the check still returns -1.
    const Case cases[] = {
        {[](CORE_STATIC_INFO& i) { i.minInstLen = 2, i.maxInstLen = 1; }, "invalid minimum instruction length."},
        {[](CORE_STATIC_INFO& i) { i.minInstLen = 0; }, "invalid minimum instruction length."},
        {[](CORE_STATIC_INFO& i) { i.maxMnemonicLen = 0; }, "invalid maximum mnemonic length"},
        {[](CORE_STATIC_INFO& i) { i.instAlign = 0; }, "invalid instruction alignment"},
        {[](CORE_STATIC_INFO& i) { i.regSize = 16; }, "Warning: register sizes > 64 bit are not yet supported"},
        {[](CORE_STATIC_INFO& i) { i.spRegSize = 16; },
         "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility."},
        {[](CORE_STATIC_INFO& i) { i.pcReg = 17; }, "invalid PC register index"},
        {[](CORE_STATIC_INFO& i) { i.highestUnwindReg = 40; }, "invalid maximum unwindable register index"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the damage done by one does not add up with the
        // next.
        CORE_STATIC_INFO i = good;
        c.change(i);
        g_output.clear();
        EXPECT_EQ(CORE_CheckStaticInfo(i), -1) << c.text;
        // Compares the whole list: exactly one message of type 0 per fault. A check that went on
        // and reported a second problem would fail here.
        EXPECT_EQ(g_output, std::vector<std::string>{std::string("0 ") + c.text});
    }
}

TEST_F(CorePlugin, ArmStandInInitialisesAndReachesTheTarget) {
    // A copy of the probe table in which only the entry under test is replaced. It is static
    // because the host interface keeps the pointer until TearDown, which runs after the locals of
    // the test body are gone.
    static HostInterfaceApi table = HostInterfaceApiProbe;
    table.HOLVEX_ReadRegs_64 = [](const uint32_t* idx, uint64_t* v, uint8_t* st, uint32_t n) {
        // The value carries the register index, so a mix-up of registers shows: index 15 reads as
        // 0x1000 + 15 = 0x100F, the value expected below.
        for (uint32_t i = 0; i < n; ++i) v[i] = 0x1000 + idx[i], st[i] = 0;
        return int(n);
    };
    HOSTIF_SetCurrentApi(&table);
    const CORE_INIT_RECORD r = Record(0x0E0000FF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so");
    // The last message is printed on failure, as the return value alone does not tell which step
    // of loading went wrong.
    ASSERT_EQ(CORE_InitPlugin(&r), 0) << (g_output.empty() ? "" : g_output.back());
    EXPECT_EQ(CORE_PluginName(), "ARM core support");
    EXPECT_TRUE(Said("2 core support initialised")) << "the plug-in writes through the debugger's output";
    const CORE_INFO info = CORE_GetInfo();
    EXPECT_EQ(info.pcRegIndex, 15);
    EXPECT_EQ(info.spRegIndex, 13);
    EXPECT_EQ(info.instAlign, 2u);
    EXPECT_EQ(CORE_AddrSize, 4u);
    // Registers through the plug-in, which reads them through the locked entry point.
    const CorePluginApi& api = CORE_PluginApi();
    ASSERT_NE(api.ReadRegs, nullptr);
    const uint32_t idx[2] = {13, 15};
    uint64_t values[2] = {};
    // The status array is null here, while the table's function writes st[i] without a test.
    // Something between this call and the table must therefore supply an array of its own.
    EXPECT_EQ(api.ReadRegs(2, idx, 16, values, nullptr), 0);
    EXPECT_EQ(values[1], 0x100Fu);
    // Mapping symbols.
    uint8_t cls = 9;
    char text[32];
    // cls was set to 9, which is neither class, so the value seen afterwards was written by the
    // call: 1 for "$d" and 0 for "$t.12", where the suffix after the dot makes no difference.
    EXPECT_EQ(api.ClassifyMappingSymbol("$d", &cls, text, sizeof text), 0);
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(api.ClassifyMappingSymbol("$t.12", &cls, text, sizeof text), 0);
    EXPECT_EQ(cls, 0);
    EXPECT_NE(api.ClassifyMappingSymbol("$x", &cls, text, sizeof text), 0) << "not an ARM mapping symbol";
    EXPECT_NE(api.AnalyzeInst, nullptr) << "instruction analysis from the simulator's decoder";
    EXPECT_EQ(CORE_DeinitPlugin(), 0);
    EXPECT_EQ(CORE_PluginApi().Init, nullptr) << "the table is cleared when unloading";
}

// The controller's register reads and writes and its vector catch go through
// the loaded plug-in's operations 3, 4 and 8 (which reach the target through
// the locked entry points); without a plug-in registers take the host
// interface directly and vector catch is refused.
TEST_F(CorePlugin, ControllerRegistersAndVectorCatchGoThroughThePlugin) {
    static HostInterfaceApi table = HostInterfaceApiProbe;
    // Static for the sake of the capture-free lambdas, and so still filled when the test is
    // repeated in one process; hence the clear below.
    static std::vector<std::string> calls;
    static bool refuseCatch = false;
    calls.clear();
    table.HOLVEX_ReadRegs_64 = [](const uint32_t* idx, uint64_t* v, uint8_t* st, uint32_t n) {
        calls.push_back("read");
        // Index 99 gets status 1 although the call as a whole succeeds, which shows that the
        // status of single registers is passed on and not folded into the return value.
        for (uint32_t i = 0; i < n; ++i) v[i] = 0x2000 + idx[i], st[i] = idx[i] == 99 ? 1 : 0;
        return int(n);
    };
    table.HOLVEX_WriteRegs_64 = [](const uint32_t* idx, const uint64_t* v, uint8_t*, uint32_t n) {
        calls.push_back("write " + std::to_string(n) + " " + std::to_string(idx[0]) + "=" + std::to_string(v[0]));
        return 0;
    };
    // The mask is logged before the answer is chosen, so a refused write also appears in calls.
    table.HOLVEX_WriteVectorCatch = [](uint32_t mask) {
        calls.push_back("catch " + std::to_string(mask));
        return refuseCatch ? -1 : 0;
    };
    // Stores 0x1234 even for a name it refuses. Only the return value tells the caller whether the
    // number means anything.
    table.HOLVEX_ReadSystemReg = [](const char* name, uint64_t* v) {
        calls.push_back(std::string("sysread ") + name);
        *v = 0x1234;
        return std::string(name) == "BASEPRI" ? 0 : -1;
    };
    table.HOLVEX_WriteSystemReg = [](const char* name, uint64_t v) {
        calls.push_back(std::string("syswrite ") + name + "=" + std::to_string(v));
        return 0;
    };
    HOSTIF_SetCurrentApi(&table);
    EXPECT_FALSE(CORE_HasRegisterOps());
    EXPECT_EQ(CORE_SetVectorCatch(1), -1) << "no plug-in, no vector catch";

    const CORE_INIT_RECORD r = Record(0x0E0000FF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so");
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    EXPECT_TRUE(CORE_HasRegisterOps());
    const uint32_t idx[3] = {0, 15, 99};
    uint64_t values[3] = {};
    uint8_t status[3] = {9, 9, 9};
    ASSERT_EQ(CORE_ReadRegs(3, idx, values, status), 0);
    EXPECT_EQ(values[0], 0x2000u);
    EXPECT_EQ(values[1], 0x200Fu);
    EXPECT_EQ((std::vector<uint8_t>(status, status + 3)), (std::vector<uint8_t>{0, 0, 1}));
    // 0x08000124 is 134218020 in decimal, the form in which the write entry logs it.
    const uint64_t pc = 0x08000124;
    ASSERT_EQ(CORE_WriteRegs(1, &idx[1], &pc), 0);
    EXPECT_EQ(calls.back(), "write 1 15=134218020");

    // System registers by name: plug-in operations 5 and 6, which reach the
    // host interface through the debugger's locked entries.
    ASSERT_NE(CORE_PluginApi().ReadSysReg, nullptr);
    uint64_t sys = 9;
    ASSERT_EQ(CORE_ReadSysReg("BASEPRI", &sys), 0);
    EXPECT_EQ(sys, 0x1234u);
    EXPECT_EQ(calls.back(), "sysread BASEPRI");
    EXPECT_EQ(CORE_ReadSysReg("NOSUCH", &sys), -1);
    ASSERT_EQ(CORE_WriteSysReg("BASEPRI", 0x40), 0);
    EXPECT_EQ(calls.back(), "syswrite BASEPRI=64");
    // The count is needed because the last entry would still be the earlier write to BASEPRI, and
    // so could not show whether the call below added another.
    const size_t sysCalls = calls.size();
    EXPECT_EQ(CORE_PluginApi().WriteSysReg("BASEPRI", 0, 0), 0) << "the register model's question";
    EXPECT_EQ(calls.size(), sysCalls) << "writes nothing";

    CORE_VECTOR_CATCH_INFO info{};
    // The caller fills in size before the first query. The same structure then serves for the
    // later ones.
    info.size = sizeof info;
    ASSERT_NE(CORE_PluginApi().GetVectorCatchInfo, nullptr);
    // A null structure asks for the number of rows. With 8 rows the valid indices are 0 to 7, and
    // index 8 gives a negative answer.
    ASSERT_EQ(CORE_PluginApi().GetVectorCatchInfo(0, nullptr), 8) << "VC_CORERESET and VC_MMERR..VC_HARDERR";
    ASSERT_EQ(CORE_PluginApi().GetVectorCatchInfo(0, &info), 0);
    EXPECT_STREQ(info.Name, "CORERESET");
    ASSERT_EQ(CORE_PluginApi().GetVectorCatchInfo(7, &info), 0);
    EXPECT_STREQ(info.Name, "HARDERR");
    EXPECT_LT(CORE_PluginApi().GetVectorCatchInfo(8, &info), 0);
    // Rows 0 and 7 are DEMCR's bits 0 and 10.
    EXPECT_EQ(CORE_SetVectorCatch(0x81), 0);
    EXPECT_EQ(calls.back(), "catch 1025");
    ASSERT_EQ(CORE_PluginApi().GetVectorCatchInfo(0, &info), 0);
    EXPECT_EQ(info.IndexMask, 0x81u) << "the mask in force";
    // 0x100 is bit 8, one past the last row.
    EXPECT_EQ(CORE_SetVectorCatch(0x100), -1) << "a row the core does not offer";
    // A write that fails (no target yet) keeps the mask asked for, to be sent
    // again after the connection; a new start of the plug-in has none.
    refuseCatch = true;
    EXPECT_EQ(CORE_SetVectorCatch(0x3), -1);
    refuseCatch = false;
    ASSERT_EQ(CORE_PluginApi().GetVectorCatchInfo(0, &info), 0);
    EXPECT_EQ(info.IndexMask, 0x3u);
    // Unloading and loading again is what counts as a new start: the mask 0x3 kept after the
    // failed write must be gone.
    ASSERT_EQ(CORE_DeinitPlugin(), 0);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    ASSERT_EQ(CORE_PluginApi().GetVectorCatchInfo(0, &info), 0);
    EXPECT_EQ(info.IndexMask, 0u);

    EXPECT_EQ(CORE_DeinitPlugin(), 0);
    EXPECT_FALSE(CORE_HasRegisterOps());
    EXPECT_EQ(CORE_SetVectorCatch(1), -1);
    // Expects exactly one more call, so that a read which went to the host twice would be noticed.
    // The null status array is again turned into a real one on the way, as the table's function
    // writes to it.
    const size_t before = calls.size();
    ASSERT_EQ(CORE_ReadRegs(1, idx, values, nullptr), 0) << "the host interface directly";
    EXPECT_EQ(calls.size(), before + 1);
    ASSERT_EQ(CORE_ReadSysReg("BASEPRI", &sys), 0);
    EXPECT_EQ(calls.back(), "sysread BASEPRI") << "the host interface directly";
}

// No host table is installed, so loading, Init and the static information must manage without one.
// The PC has index 32, directly after the 32 general registers, and the stack pointer is x2.
TEST_F(CorePlugin, RiscvStandIn) {
    const CORE_INIT_RECORD r = Record(0x13FFFFFF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_riscv.so");
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    EXPECT_EQ(CORE_GetInfo().pcRegIndex, 32);
    EXPECT_EQ(CORE_GetInfo().spRegIndex, 2);
    EXPECT_EQ(CORE_GetInfo().arch, CORE_ARCH_RISCV);
}

// DWARF register numbers through each plug-in's register map: the general
// registers to their register indices, the floating-point ones to the indices
// of their names (ARM s0-s31 64-95 and d0-d31 256-287 keep their numbers;
// RISC-V 32-63, f0-f31, are 33-64, after the PC), the others to none.
TEST_F(CorePlugin, DwarfRegistersMapToRegisterIndices) {
    struct Case {
        uint32_t core;
        const char* file;
        std::vector<std::pair<uint32_t, int>> map;
    };
    // The pairs sit on both sides of each edge: ARM 63 and 96 are just outside the range 64 to 95.
    // On RISC-V the floating-point numbers move up by one, so 32 gives 33 and 63 gives 64.
    const Case cases[] = {
        {0x0E0000FF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so",
         {{0, 0}, {7, 7}, {13, 13}, {14, 14}, {15, 15}, {16, -1}, {63, -1}, {64, 64}, {95, 95}, {96, -1},
          {255, -1}, {256, 256}, {287, 287}, {288, -1}}},
        {0x13FFFFFF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_riscv.so",
         {{0, 0}, {1, 1}, {2, 2}, {31, 31}, {32, 33}, {42, 43}, {63, 64}, {64, -1}}},
    };
    for (const Case& c : cases) {
        const CORE_INIT_RECORD r = Record(c.core, c.file);
        ASSERT_EQ(CORE_InitPlugin(&r), 0) << c.file;
        EXPECT_TRUE(CORE_IsRegisterCacheEnabled());
        for (const auto& [dwarf, index] : c.map) EXPECT_EQ(CORE_RegIndexOfDwarfReg(dwarf), index) << c.file << " " << dwarf;
        // Unloads before the next core is loaded, so that the second map cannot be answered from
        // the first plug-in.
        EXPECT_EQ(CORE_DeinitPlugin(), 0);
    }
}

// The map is asked of the plug-in anew at each connection: a stale entry is
// mended, and without a plug-in there is nothing to ask.
TEST_F(CorePlugin, RegisterIndicesAreMappedAnew) {
    EXPECT_EQ(CORE_MapRegisterIndices(), -1) << "no plug-in";
    const CORE_INIT_RECORD r = Record(0x0E0000FF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so");
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    const CORE_REGISTER_SET* set = CORE_GetRegisterSet();
    ASSERT_NE(set, nullptr);
    // Spoils one entry of the live map in place; the set is const, but the indices it points to
    // are not. All ones marks a register without an index, which the lookup reports as -1.
    set->regIndex[5] = ~0u;
    EXPECT_EQ(CORE_RegIndexOfCoreReg(5), -1);
    EXPECT_EQ(CORE_MapRegisterIndices(), 0);
    EXPECT_EQ(CORE_RegIndexOfCoreReg(5), 5);
    // The opposite direction, from index to core register, has to work after the new mapping as
    // well.
    EXPECT_EQ(CORE_CoreRegOfIndex(16), 16);
    EXPECT_EQ(CORE_DeinitPlugin(), 0);
    EXPECT_EQ(CORE_MapRegisterIndices(), -1) << "after de-initialisation";
}

// Three plug-ins that fail at successive stages: looking up the exports, Init, and the static
// information check. Whatever the stage, the result must be -1 and an empty table, with no
// half-loaded plug-in left.
TEST_F(CorePlugin, RefusedPlugins) {
    struct Case {
        const char* path;
        std::vector<std::string> output;
    };
    // The last row has two messages because Init has already succeeded and reported itself when
    // its static information is found to be wrong.
    const Case cases[] = {
        {KELVO_TEST_PLUGIN_DIR "/libcoresupport_test_no_name.so",
         {"0 invalid target core support plugin: required function 'CORE_PLUGIN_GetName' not found."}},
        {KELVO_TEST_PLUGIN_DIR "/libcoresupport_test_init_fails.so",
         {"0 Target core support plugin initialization failed: plugin API function 'Init' returned error code 5"}},
        {KELVO_TEST_PLUGIN_DIR "/libcoresupport_test_bad_static_info.so",
         {"2 core support initialised", "0 invalid minimum instruction length."}},
    };
    for (const Case& c : cases) {
        g_output.clear();
        const CORE_INIT_RECORD r = Record(0x0E0000FF, c.path);
        EXPECT_EQ(CORE_InitPlugin(&r), -1) << c.path;
        EXPECT_EQ(g_output, c.output) << c.path;
        EXPECT_EQ(CORE_PluginApi().Init, nullptr) << "unloaded: " << c.path;
    }
}

TEST_F(CorePlugin, NativeCodeFromElsewhereNeedsConsent) {
    // Takes back the trust SetUp gave, so the very file that loads in the other tests now comes
    // from a folder nobody has named.
    NativePlugin_ClearTrustedFolders();
    const CORE_INIT_RECORD r = Record(0x0E0000FF, KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so");
    EXPECT_EQ(CORE_InitPlugin(&r), -1) << "a folder nobody configured";
    static int asked = 0;
    asked = 0;
    // The comma operator counts the question and then agrees to it.
    NativePlugin_SetConfirm([](const char*) { return ++asked, true; });
    // The same record succeeds on the second try, so a refusal is not remembered against the file.
    EXPECT_EQ(CORE_InitPlugin(&r), 0);
    EXPECT_EQ(asked, 1);
}

}  // namespace
