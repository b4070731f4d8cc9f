#pragma once
// The real Kelvo under an X server driven by guide_session_client.py: keys and
// clicks through the X server, commands through the automation port.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {

/// How the client starts Kelvo besides its arguments.
struct GuideSessionMode {
    bool attended = false;    ///< without -unattended: a person at the screen
    bool withPort = true;     ///< with the automation port
    std::string stderrFile;   ///< where Kelvo's standard error goes ("" nowhere)
    std::string program;      ///< the program to start ("" the built kelvo)
};

/// Kelvo on its arguments, driven by the client's steps (see the client); the
/// client's output. The log goes to <dir>/<tag>.log.
inline std::string RunGuideSession(const std::filesystem::path& dir, const std::string& tag, const std::string& steps,
                                   const std::vector<std::string>& kelvoArgs, const GuideSessionMode& mode = {}) {
    const auto stepsFile = dir / (tag + ".steps");
    WriteFile(stepsFile, steps);
    std::vector<std::string> argv = {"env", std::string("KELVO_ATTENDED=") + (mode.attended ? "1" : "0"),
                                     "KELVO_STDERR=" + mode.stderrFile, kelvo::test::XvfbRun(), "-s",
                                     XvfbScreenArgument(), KELVO_PYTHON, KELVO_GUIDE_SESSION_CLIENT,
                                     mode.program.empty() ? std::string(KELVO_BINARY) : mode.program,
                                     (dir / (tag + ".log")).string(),
                                     mode.withPort ? std::to_string(FreeTcpPort()) : std::string("none"),
                                     stepsFile.string()};
    argv.insert(argv.end(), kelvoArgs.begin(), kelvoArgs.end());
    setenv("KELVO_X_SCREENSHOT", KELVO_X_SCREENSHOT, 1);
    const ToolResult run = RunTool(argv);
    return run.out + run.err;
}

/// The client's "name=value" lines, by name.
inline std::map<std::string, std::string> PrintedValues(const std::string& out) {
    std::map<std::string, std::string> values;
    for (const std::string& line : SplitLines(out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && line.find(' ') > eq) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace kelvo::test
