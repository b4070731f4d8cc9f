// tools/run_fuzz.py, the fuzz phase of test.sh, on fuzz targets of its own built by
// clang: a target that finds nothing passes; a crash, undefined behaviour, a leak or
// an input that hangs fails the run, with the report and the kept input named; an
// input kept in a target's corpus is run again first.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

struct Target {
    const char* name;
    const char* body;  ///< the body of LLVMFuzzerTestOneInput over (d, n)
};

const Target kTargets[] = {
    {"quiet", "if (n > 3 && d[0] == 'q') return 0;"},
    {"crash", "if (n > 2 && d[0] == 'c' && d[1] == 'r') std::abort();"},
    {"undefined", "if (n > 1 && d[0] == 'u') { int big = 0x7fffffff; volatile int one = n > 0; big += one; }"},
    {"leak", "if (n > 1 && d[0] == 'l') { volatile char* p = static_cast<char*>(std::malloc(16)); p[0] = 1; }"},
    {"hang", "if (n > 1 && d[0] == 'h' && d[1] == 'n') for (;;) usleep(1000);"},
};

TEST(RunFuzz, FindingsFailTheRunAndNameTheirInputs) {
    KELVO_REQUIRE_PEER(std::string(KELVO_CLANGXX));
    TempDir dir;
    const std::string fuzz = (dir / "build" / "fuzz").string();
    for (const char* seeds : {"crash", "undefined", "leak", "hang"})
        std::filesystem::create_directories(dir / "build" / "fuzz" / "seeds" / seeds);
    for (const Target& t : kTargets) {
        const std::string source = (dir / (std::string(t.name) + ".cpp")).string();
        WriteFile(source, std::string("#include <cstdint>\n#include <cstdlib>\n#include <unistd.h>\n"
                                      "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {\n") +
                              t.body + "\n    return 0;\n}\n");
        const auto r = RunTool({KELVO_CLANGXX, "-g", "-fsanitize=fuzzer,address,undefined",
                                "-fno-sanitize-recover=undefined", source, "-o", fuzz + "/fuzz_" + t.name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The seeds the build makes: the inputs of the faults, found at once as the run begins.
    WriteFile(dir / "build" / "fuzz" / "seeds" / "crash" / "a", "cr!");
    WriteFile(dir / "build" / "fuzz" / "seeds" / "undefined" / "a", "u!");
    WriteFile(dir / "build" / "fuzz" / "seeds" / "leak" / "a", "l!");
    WriteFile(dir / "build" / "fuzz" / "seeds" / "hang" / "a", "hn");
    const auto r = RunTool({KELVO_PYTHON, std::string(KELVO_TOOLS_DIR) + "/run_fuzz.py", (dir / "build").string(),
                            "--seconds", "2", "--timeout", "2", "--jobs", "5"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    for (const char* line : {"quiet              ok", "crash              FAILED", "undefined          FAILED",
                             "leak               FAILED", "hang               FAILED"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    const std::string hangInput = "input: " + fuzz + "/work/hang-timeout-";
    for (const std::string& part : std::vector<std::string>{"---- fuzz_crash: failed", "ERROR: AddressSanitizer", "---- fuzz_undefined: failed",
                             "runtime error: signed integer overflow", "---- fuzz_leak: failed",
                             "ERROR: LeakSanitizer: detected memory leaks", "---- fuzz_hang: failed",
                             "ERROR: libFuzzer: timeout", hangInput})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(r.out.find("---- fuzz_quiet"), std::string::npos) << r.out;

    // CI's fixed pass: the same findings, and the same table of runs, coverage and
    // corpus each time (seed 1, the same number of inputs, a work corpus that starts empty).
    std::string tables[2];
    for (std::string& table : tables) {
        const auto fixed = RunTool({KELVO_PYTHON, std::string(KELVO_TOOLS_DIR) + "/run_fuzz.py", (dir / "build").string(),
                                    "--fixed", "--timeout", "2", "--jobs", "5"});
        EXPECT_EQ(fixed.exitCode, 1) << fixed.out << fixed.err;
        for (const std::string& line : kelvo::test::SplitLines(fixed.out)) {
            if (line.rfind("quiet ", 0) != 0 && line.rfind("crash ", 0) != 0 && line.rfind("undefined ", 0) != 0 &&
                line.rfind("leak ", 0) != 0)
                continue;
            table += line.substr(0, line.find_last_of(' ')) + "\n";  // less the seconds
        }
    }
    EXPECT_NE(tables[0].find("quiet              ok"), std::string::npos) << tables[0];
    EXPECT_NE(tables[0].find("crash              FAILED"), std::string::npos) << tables[0];
    EXPECT_EQ(tables[0], tables[1]);

    // The quiet target alone passes.
    const auto quiet = RunTool({KELVO_PYTHON, std::string(KELVO_TOOLS_DIR) + "/run_fuzz.py", (dir / "build").string(),
                                "quiet", "--seconds", "1"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
}

}  // namespace
