// The sampling windows' snapshot sections through the real kelvo under an X
// server, unattended and without a target: a project script loads a snapshot
// Python wrote and exports both sample tables; the tables, read with Python's
// csv module, hold Python's samples (the hooks come from the program's own
// start-up; the byte-for-byte round trip is the window test's).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

std::string Python(const std::vector<std::string>& args, int* exitCode = nullptr) {
    std::vector<std::string> argv{KELVO_PEER_PYTHON3, KELVO_SAMPLE_SNAPSHOT_PY};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult r = RunTool(argv);
    if (exitCode) *exitCode = r.exitCode;
    return r.out + r.err;
}

TEST(SamplingSnapshotApp, ALoadedSnapshotFillsBothSampleTables) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    TempDir dir;
    std::filesystem::create_directories(dir / "home");
    const std::string written = (dir / "python.hsnap").string();
    int code = -1;
    ASSERT_TRUE(Python({"write", written}, &code).empty());
    ASSERT_EQ(code, 0);
    const std::string project = (dir / "s.hdebug").string();
    WriteFile(project, "void OnProjectLoad (void) {\n"
                       "  Util.Log (\"no target\");\n"
                       "}\n"
                       "\n"
                       "void AfterProjectLoad (void) {\n"
                       "  int r;\n"
                       "  r = Debug.LoadSnapshot (\"$(ProjectDir)/python.hsnap\");\n"
                       "  Util.LogHex (\"[sampling] load=\", r);\n"
                       "  r = Export.DataGraphs (\"$(ProjectDir)/data.csv\");\n"
                       "  Util.LogHex (\"[sampling] data=\", r);\n"
                       "  r = Export.PowerGraphs (\"$(ProjectDir)/power.csv\");\n"
                       "  Util.LogHex (\"[sampling] power=\", r);\n"
                       "  File.Exit ();\n"
                       "}\n");
    const std::string log = (dir / "l").string();
    // The program ends by itself; without a target it reports the missing device.
    RunTool({"env", "HOME=" + (dir / "home").string(), "timeout", "150", kelvo::test::XvfbRun(), KELVO_BINARY,
             "-project", project, "-trustproject", "-unattended", "-logfile", log});
    const std::string text = ReadFile(log);
    for (const char* step : {"[sampling] load=0x1", "[sampling] data=0x0", "[sampling] power=0x0"})
        EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;

    EXPECT_EQ(Python({"csv", (dir / "data.csv").string(), (dir / "power.csv").string()}, &code), "data 200\npower 50\n");
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kelvo::test
