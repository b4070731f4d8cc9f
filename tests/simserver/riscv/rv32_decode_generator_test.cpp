// The RISC-V decode-table generator: a small valid row set for each width, and broken
// inputs that must fail with an error naming the file and line and write nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <string>

#include "kelvo_test_support.h"

namespace {

using namespace kelvo::test;

// The smallest input set that passes, keyed by file name. A row has seven tab-separated fields:
// name, bit pattern, extension id, exclusion list, shape, handler and text format. Dashes in the
// last three mark a form that is recognised but not simulated. Id 21 is tied to zca by the second
// line of extensions.tbl.
std::map<std::string, std::string> ValidInputs() {
    return {
        {"rv32.tbl",
         "ADD\t0000000----------000-----0110011\t1\t0\tR\tExecRR<OpAdd,4>\tadd %0r, %1r, %2r\n"
         "C_ADD\t1001----------10\t21\t1\tCAdd\tExecRR<OpAdd,2>\tc.add %0r, %2r\n"
         "C_EBREAK\t1001000000000010\t21\t0\t-\t-\t-\n"},
        {"exclusions.tbl", "1\t00000F80:00000000\n"},
        {"extensions.tbl", "1\n21\tzca\n"},
        {"properties.tsv", "zca\t116\t'Zca' (compressed)\t\n"},
    };
}

struct GenRun {
    // Starts at -1, so a run that never happened matches neither the 0 nor the 1 the tests expect.
    int exitCode = -1;
    std::string err;
    TempDir dir;
};

// Writes the inputs into the run's own directory and starts the generator there. It only records
// the outcome, so each test decides whether failure is expected.
void Generate(const std::map<std::string, std::string>& files, GenRun* run, bool rv64 = false) {
    for (const auto& [name, text] : files) WriteFile(run->dir / name, text);
    std::vector<std::string> args = {KELVO_PYTHON, KELVO_RV32_DECODE_GENERATOR};
    if (rv64) args.insert(args.end(), {"--xlen", "64"});
    // The paths are passed by position, inputs first and the output last, so this order must match
    // what the generator expects.
    for (const char* f : {"rv32.tbl", "exclusions.tbl", "extensions.tbl", "properties.tsv", "out.cpp"})
        args.push_back((run->dir / f).string());
    const ToolResult r = RunTool(args);
    run->exitCode = r.exitCode;
    run->err = r.err;
}

TEST(Rv32DecodeGenerator, ValidRowsMakeTableIndexesAndExtensionTest) {
    GenRun run;
    Generate(ValidInputs(), &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string out = ReadFile(run.dir / "out.cpp");
    EXPECT_NE(out.find("\"??\\0\"\n    \"ADD\\0\"\n    \"C_ADD\\0\"\n    \"C_EBREAK\\0\""), std::string::npos) << out;
    // The handler template is made for the table's core: the core is its first argument.
    EXPECT_NE(out.find("using Core = RV32Simulator;"), std::string::npos);
    EXPECT_NE(out.find("&RvDecode<Core, RvShape::R, &ExecRR<Core, OpAdd,4>, 1>"), std::string::npos) << out;
    // This is the handler for C_EBREAK, whose shape, handler and format are dashes.
    EXPECT_NE(out.find("&DecodeNotSimulated<u32>"), std::string::npos);
    EXPECT_NE(out.find("bool RISCVSimulator::HasExtension("), std::string::npos);
    // 0x9002 is matched by both compressed rows: the one with more fixed bits first.
    EXPECT_NE(out.find("const u16 RV32CandidateLists[3] = {\n    3, 2, 0,"), std::string::npos) << out;
    // Extension id 21 becomes a test of its property, while id 1, which has no property in the
    // input, is always true.
    EXPECT_NE(out.find("case 21: return s.Has(RVPROP_ZCA);"), std::string::npos);
    EXPECT_NE(out.find("case 1: return true;"), std::string::npos);
}

// The same generator makes the RV64 table: its own array names, core and extension test.
TEST(Rv32DecodeGenerator, SixtyFourBitTableHasItsOwnNamesCoreAndExtensionTest) {
    GenRun run;
    Generate(ValidInputs(), &run, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string out = ReadFile(run.dir / "out.cpp");
    EXPECT_NE(out.find("using Core = RV64Simulator;"), std::string::npos);
    // Three input rows plus the placeholder make four.
    EXPECT_NE(out.find("const RV64DecodeRow RV64DecodeTable[4]"), std::string::npos) << out;
    EXPECT_NE(out.find("&DecodeNotSimulated<u64>"), std::string::npos);
    // The list holds row 3 (C_EBREAK, all bits fixed), then row 2 (C_ADD), and ends with 0, which
    // is never a real row.
    EXPECT_NE(out.find("const u16 RV64CandidateLists[3] = {\n    3, 2, 0,"), std::string::npos);
    EXPECT_NE(out.find("bool RV64HasExtension("), std::string::npos);
    // No name of the 32-bit table may appear anywhere in the 64-bit output.
    EXPECT_EQ(out.find("RV32"), std::string::npos);
}

// Each case replaces one file of the valid set, so the error can come only from that file.
TEST(Rv32DecodeGenerator, BrokenInputsNameFileAndLine) {
    struct Case {
        const char* file;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"rv32.tbl", "ADD\t0000000----------000-----0110011\t1\t0\tR\tExecRR<OpAdd,4>\n", "rv32.tbl:1: error: expected 7"},
        {"rv32.tbl", "ADD\t0000000----------000-----0110001\t1\t0\t-\t-\t-\n", "rv32.tbl:1: error: a 32-bit encoding"},
        {"rv32.tbl", "ADD\t00000\t1\t0\t-\t-\t-\n", "rv32.tbl:1: error: encoding '00000'"},
        {"rv32.tbl", "SUB\t0100000----------000-----0110011\t1\t0\t-\t-\t-\nADD\t0000000----------000-----0110011\t1\t0\t-\t-\t-\n",
         "rv32.tbl:2: error: rows are not sorted"},
        {"rv32.tbl", "ADD\t0000000----------000-----0110011\t9\t0\t-\t-\t-\n", "rv32.tbl:1: error: extension id 9"},
        {"rv32.tbl", "ADD\t0000000----------000-----0110011\t1\t4\t-\t-\t-\n", "rv32.tbl:1: error: exclusion list 4"},
        {"rv32.tbl", "ADD\t0000000----------000-----0110011\t1\t0\tR\t-\tadd\n", "rv32.tbl:1: error: shape, handler"},
        {"extensions.tbl", "1\n21\tzcx\n", "extensions.tbl:2: error: unknown property 'zcx'"},
        {"exclusions.tbl", "2\t00000F80:00000000\n", "exclusions.tbl:1: error: list 2 must start at word 1"},
        {"exclusions.tbl", "1\t00000F80:00001000\n", "exclusions.tbl:1: error: pair"},
    };
    // The interpreter starts slowly here: run the cases side by side.
    std::vector<std::unique_ptr<GenRun>> runs;
    std::vector<std::thread> threads;
    for (const Case& c : cases) {
        auto files = ValidInputs();
        files[c.file] = c.text;
        // Each run is allocated on its own, so the pointer held by its thread stays valid when the
        // vector grows.
        runs.push_back(std::make_unique<GenRun>());
        // files is captured by copy because the local map ends with this iteration while the
        // thread still reads it.
        threads.emplace_back([files, run = runs.back().get()] { Generate(files, run); });
    }
    // All threads must be joined before the results are read, and before the vector is destroyed,
    // since destroying a joinable thread ends the program.
    for (std::thread& t : threads) t.join();
    // Runs were added in the order of the cases, so one index serves both.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].error);
        EXPECT_EQ(runs[i]->exitCode, 1);
        EXPECT_NE(runs[i]->err.find(cases[i].error), std::string::npos) << runs[i]->err;
        // A failed run must leave no output behind that a later build step could pick up.
        EXPECT_FALSE(std::filesystem::exists(runs[i]->dir / "out.cpp"));
    }
}

}  // namespace
