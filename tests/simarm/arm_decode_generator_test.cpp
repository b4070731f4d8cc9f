// The decode-table generator: small row files that must pass, and broken ones that must
// fail with an error naming the file and line.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

/// A minimal, valid set of input files; a case overrides some of them.
std::map<std::string, std::string> ValidInputs() {
    return {
        {"a32.tbl",
         "# A32 rows\n"
         "ADDri   ----0010100---------------------  0  1 Decode_ADDri\n"
         "ADR     ----001--0-01111----------------  0  0 Decode_ADR\n"
         "BKPT    111000010010------------0111----  1  0 DecodeNotSimulated\n"},
        {"t16.tbl", "tADDi8  00110-----------  0  0 Decode_tADDi8\n"},
        {"t32.tbl", "t2B     11110-----------_10-1------------  1  1 Decode_t2B\n"},
        {"decode_exclusions.tbl", "1  001F0000:000F0000\n4  000F0000:000F0000 0000000F:0000000F\n"},
        {"decode_extensions.tbl", "0\n1  v8 !mclass\n"},
        {"form_names.tbl", "ZZPoolOnly\n"},
        {"decode_callbacks_written.txt", "Decode_ADDri\n"},
    };
}

struct GeneratorRun {
    int exitCode;
    std::string err;
    TempDir dir;
};

void Generate(const std::map<std::string, std::string>& files, GeneratorRun* run) {
    for (const auto& [name, text] : files)
        WriteFile(run->dir / name, text);
    const auto r = RunTool({KELVO_PYTHON, KELVO_ARM_DECODE_GENERATOR, "--a32", run->dir / "a32.tbl", "--t16",
                            run->dir / "t16.tbl", "--t32", run->dir / "t32.tbl", "--exclusions",
                            run->dir / "decode_exclusions.tbl", "--extensions", run->dir / "decode_extensions.tbl",
                            "--names", run->dir / "form_names.tbl", "--written",
                            run->dir / "decode_callbacks_written.txt", "--out", run->dir / "out"});
    run->exitCode = r.exitCode;
    run->err = r.err;
}

TEST(ArmDecodeGenerator, ValidRowsGenerateTablesAndIndexes) {
    GeneratorRun run;
    Generate(ValidInputs(), &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string table = ReadFile(run.dir / "out" / "a32_decode_table.cpp");
    // Rows in name order, each pointing back to its line; unwritten callbacks fall back.
    EXPECT_NE(table.find("&Decode_ADDri},  // 1 ADDri a32.tbl:2"), std::string::npos) << table;
    EXPECT_NE(table.find("&DecodeNotSimulated},  // 2 ADR a32.tbl:3 (Decode_ADR not written yet)"),
              std::string::npos);
    const std::string decls = ReadFile(run.dir / "out" / "arm_decode_callbacks.h");
    EXPECT_NE(decls.find("int Decode_ADDri("), std::string::npos);
    EXPECT_EQ(decls.find("Decode_ADR("), std::string::npos);
    const std::string names = ReadFile(run.dir / "out" / "arm_form_names.cpp");
    EXPECT_NE(names.find("\"??\\0ADDri\\0ADR\\0BKPT\\0ZZPoolOnly\\0t2B\\0tADDi8\""), std::string::npos) << names;
    const std::string data = ReadFile(run.dir / "out" / "arm_decode_data.cpp");
    EXPECT_NE(data.find("Condition(Bits(ARMPROP_V8), Bits(ARMPROP_MCLASS)),  // 1 v8 !mclass"), std::string::npos)
        << data;
    EXPECT_NE(data.find("0x000F0000, 0x000F0000, 0x0000000F, 0x0000000F, 0,  // list 4"), std::string::npos);
    // ADD immediate with any opcode bits: both ADDri and ADR in the cell of 0x28F, ADDri first.
    const std::string index = ReadFile(run.dir / "out" / "a32_decode_index.cpp");
    EXPECT_NE(index.find("1, 2, 0,  // @0: ADDri ADR"), std::string::npos) << index.substr(0, 400);
}

struct BrokenCase {
    const char* what;
    const char* file;
    const char* text;
    const char* expected;  ///< the start of the error line
};

const BrokenCase kBroken[] = {
    {"pattern with a bad character", "a32.tbl", "ADDri ----0010100--------x------------ 0 0 Decode_ADDri\n",
     "a32.tbl:1: error: encoding"},
    {"pattern of the wrong length", "t16.tbl", "tADDi8 00110---------- 0 0 Decode_tADDi8\n",
     "t16.tbl:1: error: encoding"},
    {"32-bit Thumb row without the halfword separator", "t32.tbl",
     "t2B 11110-----------10-1------------ 1 1 Decode_t2B\n", "t32.tbl:1: error: a 32-bit Thumb encoding"},
    {"32-bit Thumb row not fixing bits 31-29", "t32.tbl", "t2B 01110-----------_10-1------------ 1 1 Decode_t2B\n",
     "t32.tbl:1: error: a 32-bit Thumb encoding must fix bits 31-29"},
    {"duplicate form", "a32.tbl",
     "ADDri ----0010100--------------------- 0 0 Decode_ADDri\n"
     "ADDri ----0010100--------------------- 0 0 Decode_ADDri\n",
     "a32.tbl:2: error: form 'ADDri' already has a row at line 1"},
    {"undefined extension id", "a32.tbl", "ADDri ----0010100--------------------- 7 0 Decode_ADDri\n",
     "a32.tbl:1: error: extension id '7'"},
    {"exclusion index inside a list", "a32.tbl", "ADDri ----0010100--------------------- 0 2 Decode_ADDri\n",
     "a32.tbl:1: error: exclusion list '2'"},
    {"callback that is not a decode callback", "a32.tbl", "ADDri ----0010100--------------------- 0 0 AddStuff\n",
     "a32.tbl:1: error: callback 'AddStuff'"},
    {"index exclusion beyond the key bits", "t32.tbl",
     "t2B 11110-----------_10-1------------ 1 1 Decode_t2B 0000000F:00000001\n",
     "t32.tbl:1: error: index exclusion 0000000F:00000001 reaches bits outside the index key"},
    {"condition field partly fixed", "a32.tbl", "ADDri 0---0010100--------------------- 0 0 Decode_ADDri\n",
     "a32.tbl:1: error: bits 31-28"},
    {"exclusion lists out of place", "decode_exclusions.tbl", "1 0000F000:0000F000\n5 000F0000:000F0000\n",
     "decode_exclusions.tbl:2: error: list index 5 does not follow the previous list; it must be 4"},
    {"extension ids out of order", "decode_extensions.tbl", "0\n2 v8\n",
     "decode_extensions.tbl:2: error: extension id 2 out of order; expected 1"},
    {"written callback without a row", "decode_callbacks_written.txt", "Decode_ADDri\nDecode_Nothing\n",
     "decode_callbacks_written.txt:2: error: callback 'Decode_Nothing' is named by no decode row"},
    {"pool-only name that has a row", "form_names.tbl", "BKPT\n", "form_names.tbl:1: error: 'BKPT' already"},
    {"specific row that would be tried after a general one", "a32.tbl",
     "GENERAL ----1111------------------------ 0 0 Decode_GENERAL\n"
     "SPECIFIC ----1-1111111111111111111111---- 0 0 Decode_SPECIFIC\n",
     "a32.tbl:2: error: SPECIFIC (A32 row) would be tried after GENERAL"},
};

TEST(ArmDecodeGenerator, BrokenInputsAreReportedWithFileAndLine) {
    for (const BrokenCase& c : kBroken) {
        SCOPED_TRACE(c.what);
        auto files = ValidInputs();
        files[c.file] = c.text;
        if (std::string(c.file) == "a32.tbl")
            files["decode_callbacks_written.txt"] = "";
        GeneratorRun run;
        Generate(files, &run);
        EXPECT_EQ(run.exitCode, 1);
        const size_t at = run.err.find(c.file);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.compare(at, std::strlen(c.expected), c.expected), 0) << run.err;
        EXPECT_FALSE(std::filesystem::exists(run.dir / "out" / "a32_decode_table.cpp"));
    }
}

}  // namespace
