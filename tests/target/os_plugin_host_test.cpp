// The native OS plug-in host with a small plug-in built here: loading and its
// failures, the trust rule for native code, the session notifications, and the
// debugger operations the plug-in calls back (symbols, memory, expressions and
// the RTOS window's list view, given by in-test services).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "os_plugin_host.h"

namespace fs = std::filesystem;

namespace {

// The RTOS window's list view as the plug-in fills it.
class ListView : public IOsPluginListView {
public:
    std::string Name() const override { return "RTOS"; }
    int Command(const std::string& name, const std::string& v1, const std::string& v2,
                const std::string& v3) override {
        log.push_back(name + "(" + v1 + "," + v2 + "," + v3 + ")");
        if (name == "AddColumn") columns.push_back(v1);
        if (name == "AddRow") cells.emplace_back(columns.size());
        if (name == "SetValue") cells.at(std::stoul(v1)).at(std::stoul(v2)) = v3;
        return 0;
    }
    int Update() override { return ++updates, 0; }
    std::string Value(int row, int column) const override { return cells.at(size_t(row)).at(size_t(column)); }
    int NumColumns() const override { return int(columns.size()); }
    int NumRows() const override { return int(cells.size()); }
    int ColumnIndex(const std::string& title) const override {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == title) return int(i);
        return -1;
    }
    std::vector<std::string> columns, log;
    std::vector<std::vector<std::string>> cells;
    int updates = 0;
};

ListView g_view;

OsPluginServices Services() {
    OsPluginServices s;
    s.findSymbol = [](const char* name, bool, uint64_t* addr, bool* has, uint64_t* size) {
        if (std::string(name) != "g_tasks") return -1;
        *addr = 0x20000100, *has = true, *size = 64;
        return 0;
    };
    s.findMember = [](const char*, const char* member, int64_t* offset, uint64_t* size) {
        if (std::string(member) != "prio") return -1;
        *offset = 12, *size = 4;
        return 0;
    };
    s.readMemory = [](uint32_t, uint32_t n, void* buffer) {
        std::memset(buffer, 0xAB, n);
        return int(n);
    };
    s.evaluate = [](const char*, void* buffer, uint32_t size, bool*) {
        const int32_t v = 42;
        std::memcpy(buffer, &v, std::min<size_t>(size, 4));
        return 0;
    };
    s.listView = &g_view;
    return s;
}

class OsPluginHost : public ::testing::Test {
protected:
    void SetUp() override {
        g_view = ListView();
        OSPLUGIN_SetServices(Services());
        NativePlugin_SetConfirm(nullptr);
    }
    void TearDown() override { OSPLUGIN_Shutdown(); }
};

TEST_F(OsPluginHost, LoadsAndServesThePlugin) {
    ASSERT_EQ(LoadOsPlugin(KELVO_OS_PLUGIN), 1) << OSPLUGIN_GetLastError();
    EXPECT_TRUE(OSPLUGIN_IsActive());
    EXPECT_EQ(OSPLUGIN_GetName(), "Sample RTOS");
    EXPECT_EQ(OSPLUGIN_GetVersion(), 120);
    EXPECT_EQ(OSPLUGIN_GetApi().count, 11u);
    EXPECT_EQ(OSPLUGIN_GetApi().OnInit, nullptr) << "operations the plug-in does not offer stay null";

    EXPECT_EQ(OSPLUGIN_OnDebugStart(), 7);
    EXPECT_EQ(OSPLUGIN_OnDebugStart(), 0) << "a started session is not started again";
    EXPECT_EQ(OSPLUGIN_OnDebugEnd(), 3);

    void* self = dlopen(KELVO_OS_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    auto trace = reinterpret_cast<const char* (*)()>(dlsym(self, "SamplePlugin_Trace"));
    dlclose(self);
    const std::string expected =
        "sym 0 536871168\n"
        "size 64 member 0\n"
        "offset 12 msize 4\n"      // the member's offset, not its address
        "nosym 0 0\n"              // an unknown symbol: 0 with address 0 and size 0
        "nomember -1 0\n"          // with a member: -1
        "mem 4 171\n"
        "mem0 -1 0\n"
        "var 0 42\n"
        "varnull -5 0\n"
        "handle1 0 0\n"
        "rows 2 cols 2\n"
        "col 1 value-is-idle 1\n"
        "wrong-handle -1 -1\n";
    EXPECT_EQ(trace(), expected);
    EXPECT_EQ(g_view.updates, 1);
    EXPECT_EQ(g_view.log.back(), "SetSelectedRow(0,,)");
    EXPECT_EQ(OSPLUGIN_Djb2("RTOS"), OSPLUGIN_GetDebuggerApi().GetListViewHandle(0));
}

TEST_F(OsPluginHost, RejectedPlugins) {
    struct Case {
        const char* path;
        const char* error;
        int version;
    };
    const Case cases[] = {
        {KELVO_OS_PLUGIN_NO_NAME, "Plugin does not provide all required functions", 0},
        {KELVO_OS_PLUGIN_BAD_NAME, "Plugin does not provide a valid name", 0},
        {KELVO_OS_PLUGIN_NO_TABLE, "Plugin does not provide required API structure", 120},
        {"/nonexistent/libplugin.so", "Plugin libary was not found or could not be loaded", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadOsPlugin(c.path), 0) << c.path;
        EXPECT_FALSE(OSPLUGIN_IsActive()) << c.path;
        EXPECT_EQ(OSPLUGIN_GetLastError(), c.error) << c.path;
        EXPECT_EQ(OSPLUGIN_GetVersion(), c.version) << c.path;
        OSPLUGIN_Shutdown();
    }
    // A failing version query records version 0 and does not reject the plug-in.
    EXPECT_EQ(LoadOsPlugin(KELVO_OS_PLUGIN_BAD_VERSION), 1);
    EXPECT_EQ(OSPLUGIN_GetVersion(), 0);
}

TEST_F(OsPluginHost, NativeCodeFromElsewhereNeedsConsent) {
    kelvo::test::TempDir dir;
    const fs::path copy = dir / "libdownloaded.so";
    fs::copy_file(KELVO_OS_PLUGIN, copy);
    static std::vector<std::string> asked;
    asked.clear();
    NativePlugin_SetConfirm([](const char* path) {
        asked.push_back(path);
        return false;
    });
    EXPECT_EQ(LoadOsPlugin(copy.c_str()), 0);
    EXPECT_EQ(OSPLUGIN_GetLastError(), "Plugin library was not loaded: its location is not trusted");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], fs::canonical(copy).string());
    // A link inside the application's folder does not make it trusted.
    NativePlugin_SetConfirm(nullptr);
    const fs::path link = fs::path(KELVO_OS_PLUGIN).parent_path() / "os_plugin_link_test.so";
    fs::remove(link);
    fs::create_symlink(copy, link);
    EXPECT_EQ(LoadOsPlugin(link.c_str()), 0);
    fs::remove(link);
    // A folder the user configured is trusted; so is a path the user confirms.
    NativePlugin_AddTrustedFolder(dir.path().string());
    EXPECT_EQ(LoadOsPlugin(copy.c_str()), 1) << OSPLUGIN_GetLastError();
    NativePlugin_ClearTrustedFolders();
    OSPLUGIN_Shutdown();
    NativePlugin_SetConfirm([](const char*) { return true; });
    EXPECT_EQ(LoadOsPlugin(copy.c_str()), 1);
}

// A bare file name is looked for in the project's folder, the application's
// folder and the trusted folders, never in the process's current folder nor on
// the system's library path: a system library of that name is not loaded.
TEST_F(OsPluginHost, BareFileNamesStayInAllowedFolders) {
    kelvo::test::TempDir project;
    kelvo::test::TempDir trusted;
    kelvo::test::TempDir current;
    fs::copy_file(KELVO_OS_PLUGIN, project / "libin_project.so");
    fs::copy_file(KELVO_OS_PLUGIN, trusted / "libin_trusted.so");
    fs::copy_file(KELVO_OS_PLUGIN, current / "libin_current.so");
    const fs::path previous = fs::current_path();
    fs::current_path(current.path());
    static std::string projectFolder;
    projectFolder = project.path().string();
    NativePlugin_SetProjectFolderSource([] { return projectFolder; });
    NativePlugin_AddTrustedFolder(trusted.path().string());
    static int asked;
    asked = 0;
    NativePlugin_SetConfirm([](const char*) {
        ++asked;
        return false;
    });
    struct Case {
        const char* name;
        int loaded;
        const char* error;
        int asked;
    };
    const Case cases[] = {
        {"libm.so.6", 0, "Plugin libary was not found or could not be loaded", 0},
        {"libnowhere.so", 0, "Plugin libary was not found or could not be loaded", 0},
        {"libin_current.so", 0, "Plugin libary was not found or could not be loaded", 0},
        {"libin_project.so", 0, "Plugin library was not loaded: its location is not trusted", 1},
        {"libin_trusted.so", 1, "", 0},
    };
    for (const Case& c : cases) {
        asked = 0;
        EXPECT_EQ(LoadOsPlugin(c.name), c.loaded) << c.name;
        EXPECT_EQ(OSPLUGIN_GetLastError(), c.error) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        OSPLUGIN_Shutdown();
    }
    EXPECT_EQ(NativePlugin_Locate("libin_trusted.so"), fs::canonical(trusted / "libin_trusted.so").string());
    EXPECT_EQ(NativePlugin_Locate("libm.so.6"), "");
    EXPECT_EQ(NativePlugin_Locate("libin_project.so"), fs::canonical(project / "libin_project.so").string());
    NativePlugin_SetProjectFolderSource(nullptr);
    EXPECT_EQ(NativePlugin_Locate("libin_project.so"), "") << "no project: not in the current folder either";
    NativePlugin_SetConfirm(nullptr);
    NativePlugin_ClearTrustedFolders();
    fs::current_path(previous);
}

}  // namespace
