// The probe host library binding against the stand-in library: what the stand-in
// exports, the loader's search order (each case in a fresh process placed in a
// folder of its own), missing libraries and functions, the path functions, and
// the bound functions answering from the stand-in's device database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "probe_lib.h"

namespace fs = std::filesystem;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

const char* const kBoundNames[] = {
#define PROBE_FN(ret, name, params, args) #name,
#include "probe_functions.def"
#undef PROBE_FN
};

// A folder with a copy of the loader program, and optionally the library beside it.
struct LoaderFolder {
    TempDir dir;
    fs::path program() const { return dir / "bin" / "probe_lib_probe"; }
    fs::path user() const { return dir / "user"; }
    fs::path machine() const { return dir / "machine"; }

    LoaderFolder() {
        fs::create_directories(dir / "bin");
        fs::copy_file(KELVO_PROBE_LOADER, program());
        fs::create_directories(user() / "Tolvan");
        fs::create_directories(machine() / "Tolvan");
    }
    // A folder holding a copy of the stand-in (or another library) as libholvex.so.
    fs::path Install(const std::string& folder, const char* library = KELVO_HOLVEX_LIB) const {
        const fs::path d = dir / folder;
        fs::create_directories(d);
        fs::copy_file(library, d / "libholvex.so", fs::copy_options::overwrite_existing);
        return d;
    }
    void Settings(const fs::path& root, const std::string& file, const std::string& text) const {
        WriteFile(root / "Tolvan" / file, text);
    }
    std::string Run(const std::vector<std::string>& calls = {}) const {
        std::vector<std::string> argv = {"env", "-u", "KELVO_HOLVEX_INSTALL_PATH",
                                         "XDG_CONFIG_HOME=" + user().string(),
                                         "XDG_CONFIG_DIRS=" + machine().string(), program().string()};
        argv.insert(argv.end(), calls.begin(), calls.end());
        const auto r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("end\n"), std::string::npos) << "the program must go on: " << r.out << r.err;
        return r.out;
    }
};

std::string LoadLine(int result, const fs::path& lib) {
    return "load " + std::to_string(result) + " " + fs::canonical(lib).string() + "\n";
}

TEST(ProbeLibStandIn, ExportsExactlyTheBoundFunctions) {
    const auto r = RunTool({"nm", "-D", "--defined-only", KELVO_HOLVEX_LIB});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> exported;
    for (const std::string& line : kelvo::test::SplitLines(r.out)) {
        std::istringstream in(line);
        std::string value, type, name;
        if (in >> value >> type >> name && (type == "T" || type == "W")) exported.insert(name);
    }
    const std::set<std::string> bound(std::begin(kBoundNames), std::end(kBoundNames));
    EXPECT_EQ(bound.size(), std::size(kBoundNames)) << "a function is listed twice";
    EXPECT_EQ(exported, bound);
    // The six operations reached by number are not exported by name.
    for (const char* numbered : {"HOLVEX_BMA_GetCapability", "HOLVEX_GetWebServerInfo", "HOLVEX_GetCurrentEndian",
                                 "HOLVEX_ReadDebugReg", "HOLVEX_ExecScriptFunc", "HOLVEX_WriteDebugReg"})
        EXPECT_EQ(exported.count(numbered), 0u) << numbered;
}

TEST(ProbeLibSearch, ProgramFolderWinsOverTheInstallFolders) {
    LoaderFolder s;
    s.Install("bin");
    const fs::path user = s.Install("user-install");
    s.Settings(s.user(), "Holvex.conf", "[General]\nInstallPath=" + user.string() + "\n");
    EXPECT_EQ(s.Run({"version"}), LoadLine(1, s.dir / "bin/libholvex.so") + "version 80000\nversion 80000\nend\n");
}

TEST(ProbeLibSearch, InstallFolderWithOrWithoutTrailingSeparator) {
    for (const std::string sep : {"", "/"}) {
        LoaderFolder s;
        const fs::path user = s.Install("opt/holvex.v8");  // a dot in the last component
        s.Settings(s.user(), "Holvex.conf", "[General]\nInstallPath=" + user.string() + sep + "\n");
        EXPECT_EQ(s.Run(), LoadLine(3, user / "libholvex.so") + "end\n") << "separator '" << sep << "'";
    }
}

TEST(ProbeLibSearch, CurrentUserBeforeLocalMachine) {
    LoaderFolder s;
    const fs::path user = s.Install("u"), machine = s.Install("m");
    s.Settings(s.user(), "Holvex.conf", "InstallPath=" + user.string() + "\n");
    s.Settings(s.machine(), "Holvex.conf", "InstallPath=" + machine.string() + "\n");
    EXPECT_EQ(s.Run(), LoadLine(3, user / "libholvex.so") + "end\n");
}

TEST(ProbeLibSearch, SecondSettingsFileOnlyWhenTheFirstIsMissing) {
    {
        // A Holvex.conf without InstallPath ends the search under this root:
        // Brimlo.conf beside it is not read, and the machine settings count.
        LoaderFolder s;
        const fs::path brimlo = s.Install("b"), machine = s.Install("m");
        s.Settings(s.user(), "Holvex.conf", "[General]\nOther=1\n");
        s.Settings(s.user(), "Brimlo.conf", "[General]\nInstallPath=" + brimlo.string() + "\n");
        s.Settings(s.machine(), "Holvex.conf", "[General]\nInstallPath=" + machine.string() + "\n");
        EXPECT_EQ(s.Run(), LoadLine(4, machine / "libholvex.so") + "end\n");
    }
    {
        LoaderFolder s;
        const fs::path brimlo = s.Install("b");
        s.Settings(s.user(), "Brimlo.conf", "[General]\nInstallPath=" + brimlo.string() + "\n");
        EXPECT_EQ(s.Run(), LoadLine(3, brimlo / "libholvex.so") + "end\n");
    }
}

TEST(ProbeLibSearch, UnloadableFileMakesTheSearchGoOn) {
    LoaderFolder s;
    WriteFile(s.dir / "bin/libholvex.so", "not a shared library");
    const fs::path machine = s.Install("m");
    s.Settings(s.machine(), "Holvex.conf", "InstallPath=" + machine.string() + "\n");
    EXPECT_EQ(s.Run(), LoadLine(4, machine / "libholvex.so") + "end\n");
}

TEST(ProbeLibSearch, MissingLibraryIsReportedOnceAndNeverEndsTheProgram) {
    LoaderFolder s;
    const std::string out = s.Run({"version", "halt", "open"});
    const std::string candidate = (s.dir / "bin/libholvex.so").string();
    // Loading at start is silent; the first bound call reports the library once.
    EXPECT_EQ(out, "load -1 \n"
                   "report Holvex Error|Target DLL " + fs::canonical(s.dir / "bin").string() + "/libholvex.so not found !\n"
                   "version 0\nversion 0\n"
                   "halt -1\nhalt -1\n"
                   "open error\nopen error\n"
                   "end\n");
}

TEST(ProbeLibSearch, MissingFunctionIsReportedOnEveryCall) {
    LoaderFolder s;
    s.Install("bin", KELVO_PROBE_PARTIAL_LIB);
    const std::string out = s.Run({"version", "halt", "open"});
    EXPECT_EQ(out, LoadLine(1, s.dir / "bin/libholvex.so") +
                       "version 12345\nversion 12345\n"
                       "report Holvex Error|DLL function HOLVEX_Halt(...) not found !\nhalt -1\n"
                       "report Holvex Error|DLL function HOLVEX_Halt(...) not found !\nhalt -1\n"
                       "open ok\nopen ok\nend\n");
}

TEST(ProbeLibPath, SplitAndMake) {
    struct Case {
        const char* path;
        const char* drive;
        const char* folder;
        const char* name;
        const char* ext;
        const char* made;  // drive + folder + "libholvex.so"
    };
    const Case cases[] = {
        {"/opt/kelvo/bin/kelvo", "", "/opt/kelvo/bin/kelvo", "", "", "/opt/kelvo/bin/kelvo/libholvex.so"},
        {"/opt/kelvo/bin/kelvo.bin", "", "/opt/kelvo/bin/", "kelvo", ".bin", "/opt/kelvo/bin/libholvex.so"},
        {"/opt/holvex/", "", "/opt/holvex/", "", "", "/opt/holvex/libholvex.so"},
        {"C:\\Tools\\Holvex\\x.dll", "C:", "\\Tools\\Holvex\\", "x", ".dll", "C:\\Tools\\Holvex\\libholvex.so"},
        {"rel/lib.so", "", "rel/", "lib", ".so", "/rel/libholvex.so"},
        {"", "", "", "", "", "/libholvex.so"},
    };
    for (const Case& c : cases) {
        char drive[260], folder[260], name[260], ext[260], made[260];
        ProbeLib_SplitPath(c.path, drive, folder, name, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
        ProbeLib_MakePath(made, drive, folder, "libholvex.so", nullptr);
        EXPECT_STREQ(made, c.made) << c.path;
    }
    char out[260];
    ProbeLib_MakePath(out, nullptr, nullptr, "lib", "so");
    EXPECT_STREQ(out, "/lib.so");
    ProbeLib_SplitPath(nullptr, out, nullptr, nullptr, nullptr);
    EXPECT_STREQ(out, "");
}

// In this process the stand-in is loaded from the install folder the
// environment names.
class ProbeLibBound : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KELVO_HOLVEX_INSTALL_PATH", fs::path(KELVO_HOLVEX_LIB).parent_path().c_str(), 1);
    }
};

TEST_F(ProbeLibBound, DeviceDatabaseThroughTheProbeTable) {
    ASSERT_GE(ProbeLib_Load(true), 0);
    const HostInterfaceApi& t = HostInterfaceApiProbe;
    const int count = t.HOLVEX_DEVICE_GetInfo(-1, nullptr);
    ASSERT_GE(count, 4);
    const int m4 = t.HOLVEX_DEVICE_GetIndex("STM32F401CB");
    ASSERT_GE(m4, 0);
    EXPECT_EQ(t.HOLVEX_DEVICE_GetIndex("stm32f401cb"), m4) << "device names ignore case";
    EXPECT_LT(t.HOLVEX_DEVICE_GetIndex("NoSuchDevice"), 0);
    EXPECT_GE(t.HOLVEX_DEVICE_GetIndex("MK66FN2M0XXX18"), 0) << "the command-line preset's part";
    HOLVEXARM_DEVICE_INFO info{};
    info.size = sizeof info;
    t.HOLVEX_DEVICE_GetInfo(m4, &info);
    EXPECT_STREQ(info.name, "STM32F401CB");
    EXPECT_EQ(info.flashAreas[0].addr, 0x08000000u);
    EXPECT_EQ(info.ramAddr, 0x20000000u);
    EXPECT_EQ(info.core >> 24, 0x0Eu);
    char core[32] = {};
    t.HOLVEXARM_Core2CoreName(info.core, core, sizeof core);
    EXPECT_STREQ(core, "Cortex-M4");
    // Each other architecture has a part.
    std::set<uint32_t> families;
    for (int i = 0; i < count; ++i) {
        HOLVEXARM_DEVICE_INFO d{};
        d.size = sizeof d;
        ASSERT_GE(t.HOLVEX_DEVICE_GetInfo(i, &d), 0);
        families.insert(d.core >> 24);
    }
    EXPECT_TRUE(families.count(0x08) && families.count(0x13)) << "a Cortex-A and a RISC-V part";
    EXPECT_GE(t.HOLVEX_GetDLLVersion(), 70000u);
}

TEST_F(ProbeLibBound, HardwareOperationsAnswerNoProbe) {
    const HostInterfaceApi& t = HostInterfaceApiProbe;
    const char* err = t.HOLVEX_Open();
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, "No probe connected");
    EXPECT_NE(t.HOLVEX_Connect(), 0);
    EXPECT_NE(t.HOLVEX_IsConnected(), 1);
    EXPECT_LT(t.HOLVEX_IsHalted(), 0);
    uint8_t buf[4];
    EXPECT_LT(t.HOLVEX_ReadMemEx(0x20000000, 4, buf, 0), 0);
    char text[128] = {};
    EXPECT_NE(t.HOLVEX_ExecCommand("SupplyPower=1", text, sizeof text), 0);
    EXPECT_STRNE(text, "") << "an empty error text would mean success";
    EXPECT_EQ(t.HOLVEX_FindBP(0x08000000), 0) << "no breakpoint handle";
    // Reached by number: present, and answering like the others.
    EXPECT_EQ(t.HOLVEX_GetCurrentEndian(), 0);
    EXPECT_EQ(t.HOLVEX_GetWebServerInfo(nullptr), -1);
    uint32_t value = 0;
    EXPECT_EQ(t.HOLVEX_ReadDebugReg(0, &value, 4), -1);
}

// What the project wizard asks of the controller without a connection: the
// database's record by index, the probe list (none without hardware: the
// records stay as they were) and the path of a loaded module.
TEST_F(ProbeLibBound, DeviceRecordsProbeListAndModulePaths) {
    ASSERT_GE(ProbeLib_Load(true), 0);
    const HostInterfaceApi* before = HOSTIF_GetCurrentApi();
    HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
    const int m4 = HostInterfaceApiProbe.HOLVEX_DEVICE_GetIndex("STM32F401CB");
    ASSERT_GE(m4, 0);
    HOLVEXARM_DEVICE_INFO info{};
    info.size = 1;  // the controller sizes the record itself
    ASSERT_EQ(GetDeviceInfoByIndex(m4, &info), 0);
    EXPECT_EQ(info.size, 2424u);
    EXPECT_STREQ(info.name, "STM32F401CB");
    EXPECT_EQ(info.ramAddr, 0x20000000u);
    EXPECT_EQ(GetDeviceInfoByIndex(m4, nullptr), -1);

    std::vector<uint8_t> records(100 * kProbeListRecordSize, 0xA5);
    EXPECT_EQ(CDevice::GetInstance()->GetProbeList(1, records.data()), 0);
    EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](uint8_t b) { return b == 0xA5; }));

    char path[2048];
    const std::string lib = fs::path(KELVO_HOLVEX_LIB).filename().string();
    const int n = GetModuleRelativePath(lib.c_str(), nullptr, path);
    EXPECT_EQ(n, int(std::strlen(path)));
    EXPECT_EQ(fs::canonical(path), fs::canonical(KELVO_HOLVEX_LIB)) << path;
    GetModuleRelativePath("libnot_loaded_here.so", nullptr, path);
    EXPECT_EQ(fs::canonical(path), fs::canonical("/proc/self/exe")) << "the program itself";
    HOSTIF_SetCurrentApi(before);
}

}  // namespace
