#pragma once
// The real kelvo on a project, under an X server, unattended and trusting the
// project, as the road script runs it (a picture of the screen once the script
// logs "kelvo-e2e picture").
#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {

/// A project-script function that waits (at most 10 s) until the target is
/// halted and returns Debug.IsHalted(): a script calls it after Debug.Start
/// when it needs the halt at main (the start returns once the initial program
/// operation ran; the target may still run to main then).
inline const char* const kScriptWaitForHalt =
    "int WaitForHalt (void) {\n"
    "  int i;\n"
    "  i = 0;\n"
    "  while ((Debug.IsHalted () != 1) && (i < 200)) {\n"
    "    Util.Sleep (50);\n"
    "    i += 1;\n"
    "  }\n"
    "  return Debug.IsHalted ();\n"
    "}\n\n";

struct KelvoProjectRun {
    bool exitedWithZero = false;
    std::string output;  // the script's and xvfb-run's output and errors
    std::string log;     // Kelvo's log file
};

/// Runs kelvo on `project`; the log and the picture go beside it.
inline KelvoProjectRun RunKelvoOnProject(const std::filesystem::path& project) {
    const std::filesystem::path dir = project.parent_path();
    const auto log = dir / "kelvo.log";
    const ToolResult run = RunTool({kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), "sh", KELVO_DEBUG_ROAD_SCRIPT,
                                    KELVO_BINARY, project.string(), log.string(), KELVO_X_SCREENSHOT,
                                    (dir / "screen.png").string()});
    KelvoProjectRun r;
    r.output = run.out + run.err;
    r.exitedWithZero = r.output.find("kelvo-exit=0") != std::string::npos;
    r.log = ReadFile(log);
    return r;
}

}  // namespace kelvo::test
