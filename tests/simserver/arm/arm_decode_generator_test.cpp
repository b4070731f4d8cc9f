// The decode-table generator: small row files that must pass, and broken ones that must
// fail with an error naming the file and line.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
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
         "[A32]\n"
         "ADDri   ----0010100---------------------  -         rn15.s0  Decode_ADDri @DpImm\n"
         "ADR     ----001--0-01111----------------  -         -        Decode_ADR\n"
         "BKPT    111000010010------------0111----  v8.notm   -        DecodeNotSimulated\n"},
        {"t16.tbl",
         "[T16]\n"
         "tADDi8  00110-----------  -  -  Decode_tADDi8\n"},
        {"t32.tbl",
         "[T32]\n"
         "t2B     11110-----------_10-1------------  v8.notm  rn15.s0 Decode_t2B\n"},
        {"decode_exclusions.tbl", "rn15.s0    001F0000:000F0000\nrn15.rm15  000F0000:000F0000 0000000F:0000000F\n"},
        {"decode_extensions.tbl", "v8.notm  v8 !mclass\n"},
        {"decode_fields.tbl",
         "[A32]\n%Rd 15:12\n%Rn 19:16\n%imm12 11:0\n%off 23:16 3:0 signed <<2\n@DpImm Rd Rn imm12\n"
         "[T16]\n%imm8 7:0\n[T32]\n"},
        {"decode_overlaps.tbl", "[A32]\n[Thumb]\n"},
        {"form_names.tbl", "ZZPoolOnly\n"},
        {"callbacks.cpp",
         "int Decode_ADDri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {\n"
         "int Decode_ADR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {\n"
         "int Decode_tADDi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {\n"
         "int Decode_t2B(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {\n"},
    };
}

// The result of one run. The directory is a member, so the generated files can be read through
// run.dir after Generate has returned.
struct GeneratorRun {
    int exitCode;
    std::string err;
    TempDir dir;
};

// Writes the inputs into the run's directory, calls the generator on them and stores its exit code
// and error text. The table files have fixed names on the command line whatever the map holds, so
// a case replaces entries of a full set instead of leaving them out.
void Generate(const std::map<std::string, std::string>& files, GeneratorRun* run) {
    // --callbacks stays last because the loop below appends its values. A new option belongs
    // before it, or the paths would follow that option instead.
    std::vector<std::string> args = {KELVO_PYTHON, KELVO_ARM_DECODE_GENERATOR, "--rows", run->dir / "a32.tbl",
                                     run->dir / "t16.tbl", run->dir / "t32.tbl", "--fields",
                                     run->dir / "decode_fields.tbl", "--exclusions",
                                     run->dir / "decode_exclusions.tbl", "--extensions",
                                     run->dir / "decode_extensions.tbl", "--overlaps",
                                     run->dir / "decode_overlaps.tbl", "--names", run->dir / "form_names.tbl",
                                     "--out", run->dir / "out", "--callbacks"};
    // Every .cpp input is a callback source.
    for (const auto& [name, text] : files) {
        WriteFile(run->dir / name, text);
        if (name.ends_with(".cpp")) args.push_back(run->dir / name);
    }
    const auto r = RunTool(args);
    run->exitCode = r.exitCode;
    run->err = r.err;
}

TEST(ArmDecodeGenerator, ValidRowsGenerateTablesAndIndexes) {
    GeneratorRun run;
    Generate(ValidInputs(), &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // ADDri sets bits 27-21 to 0010100. Those seven places give the mask 0x0FE00000, their values
    // give the match 0x02800000, and a dash adds to neither. The next two numbers are the
    // extension, 0 for the dash in the row, and the exclusion offset, 1 for rn15.s0.
    const std::string table = ReadFile(run.dir / "out" / "a32_decode_table.cpp");
    // Rows in name order, each pointing back to its line; recognised-only rows share one callback.
    EXPECT_NE(table.find("{3, 0x0FE00000, 0x02800000, 0, 1, &Decode_ADDri},  // 1 ADDri a32.tbl:3"),
              std::string::npos) << table;
    EXPECT_NE(table.find("&Decode_ADR},  // 2 ADR a32.tbl:4\n"), std::string::npos) << table;
    // callbacks.cpp does not define DecodeNotSimulated and the run still succeeds, so a row may
    // name it without a definition in any callback source.
    EXPECT_NE(table.find("&DecodeNotSimulated},  // 3 BKPT a32.tbl:5\n"), std::string::npos) << table;
    // Named references become the extension id and the packed offset of the list.
    EXPECT_NE(ReadFile(run.dir / "out" / "thumb_decode_table.cpp").find("0xF800D000, 0xF0009000, 1, 1, &"),
              std::string::npos);
    const std::string decls = ReadFile(run.dir / "out" / "arm_decode_callbacks.h");
    EXPECT_NE(decls.find("int Decode_ADDri("), std::string::npos);
    EXPECT_NE(decls.find("int Decode_ADR("), std::string::npos);
    const std::string names = ReadFile(run.dir / "out" / "arm_form_names.cpp");
    // The pool is sorted by character code, capitals before small letters and digits before
    // letters, hence ZZPoolOnly before t2B and t2B before tADDi8. The names of all three row files
    // share it with the pool-only ones.
    EXPECT_NE(names.find("\"??\\0ADDri\\0ADR\\0BKPT\\0ZZPoolOnly\\0t2B\\0tADDi8\""), std::string::npos) << names;
    const std::string data = ReadFile(run.dir / "out" / "arm_decode_data.cpp");
    // A plain property goes into the first set and one marked with ! into the second, so v8
    // !mclass puts V8 in the first and MCLASS in the second.
    EXPECT_NE(data.find("Condition(Bits(ARMPROP_V8), Bits(ARMPROP_MCLASS)),  // 1 v8.notm"), std::string::npos)
        << data;
    // A list is its mask and value pairs followed by a 0. rn15.s0 starts at 1 and takes three
    // entries, one pair and the 0, so rn15.rm15 starts at 4.
    EXPECT_NE(data.find("0x000F0000, 0x000F0000, 0x0000000F, 0x0000000F, 0,  // 4 rn15.rm15"), std::string::npos);
    // ADD immediate with any opcode bits: both ADDri and ADR in the cell of 0x28F, ADDri first.
    const std::string index = ReadFile(run.dir / "out" / "a32_decode_index.cpp");
    // Bits 19-16 are not part of the index key, so one cell lists both rows. ADDri comes first by
    // its larger mask, 0x0FE00000 against 0x0E5F0000, and its exclusion hands the ADR words over:
    // 0xE28F0004 masked with 0x001F0000 gives 0x000F0000, which rules out ADDri.
    EXPECT_NE(index.find("1, 2, 0,  // @0: ADDri ADR"), std::string::npos) << index.substr(0, 400);
    const std::string fields = ReadFile(run.dir / "out" / "arm_decode_fields.h");
    EXPECT_NE(fields.find("constexpr u32 Rd(u32 w) { return ((w >> 12) & 0xFu); }"), std::string::npos) << fields;
    EXPECT_NE(fields.find("struct DpImm {"), std::string::npos);
    EXPECT_NE(fields.find("constexpr s32 off(u32 w)"), std::string::npos);
}

// The text takes the place of the whole input file, so the line in the expected error counts from
// the first line of the text.
struct BrokenCase {
    const char* what;
    const char* file;      ///< the input the case replaces
    const char* text;
    // Must open with a file name and a colon, because the test cuts the name out at the first
    // colon.
    const char* expected;  ///< the start of the error line
};

// In the ordering case SPECIFIC sets 23 bits and GENERAL four, yet its mask 0x0BFFFFF0 is smaller
// than 0x0F000000 because bit 26 is open, so it would come second and lose the words both match.
// In the undeclared overlap tOPA and tOPB set ten bits each and both match 0x4000, so neither is
// the more specific one.
const BrokenCase kBroken[] = {
    {"pattern with a bad character", "a32.tbl", "[A32]\nADDri ----0010100--------x------------ - - Decode_ADDri\n",
     "a32.tbl:2: error: encoding"},
    {"pattern of the wrong length", "t16.tbl", "[T16]\ntADDi8 00110---------- - - Decode_tADDi8\n",
     "t16.tbl:2: error: encoding"},
    {"32-bit Thumb row without the halfword separator", "t32.tbl",
     "[T32]\nt2B 11110-----------10-1------------ - - Decode_t2B\n", "t32.tbl:2: error: a 32-bit Thumb encoding"},
    {"32-bit Thumb row not fixing bits 31-29", "t32.tbl",
     "[T32]\nt2B 01110-----------_10-1------------ - - Decode_t2B\n",
     "t32.tbl:2: error: a 32-bit Thumb encoding must fix bits 31-29"},
    {"row before any heading", "a32.tbl", "ADDri ----0010100--------------------- - - Decode_ADDri\n",
     "a32.tbl:1: error: a row before the first"},
    {"unknown heading", "a32.tbl", "[A64]\n", "a32.tbl:1: error: unknown heading '[A64]'"},
    {"duplicate form", "a32.tbl",
     "[A32]\nADDri ----0010100--------------------- - - Decode_ADDri\n"
     "ADDri ----0010100--------------------- - - Decode_ADDri\n",
     "a32.tbl:3: error: form 'ADDri' already has a row at line 2"},
    {"unknown extension name", "a32.tbl", "[A32]\nADDri ----0010100--------------------- v9 - Decode_ADDri\n",
     "a32.tbl:2: error: unknown extension 'v9'"},
    {"unknown exclusion list", "a32.tbl", "[A32]\nADDri ----0010100--------------------- - rn13 Decode_ADDri\n",
     "a32.tbl:2: error: unknown exclusion list 'rn13'"},
    {"callback that is not a decode callback", "a32.tbl",
     "[A32]\nADDri ----0010100--------------------- - - AddStuff\n", "a32.tbl:2: error: callback 'AddStuff'"},
    {"index exclusion beyond the key bits", "t32.tbl",
     "[T32]\nt2B 11110-----------_10-1------------ - - Decode_t2B 0000000F:00000001\n",
     "t32.tbl:2: error: index exclusion 0000000F:00000001 reaches bits outside the index key"},
    {"condition field partly fixed", "a32.tbl", "[A32]\nADDri 0---0010100--------------------- - - Decode_ADDri\n",
     "a32.tbl:2: error: bits 31-28"},
    {"exclusion list defined twice", "decode_exclusions.tbl", "rn15 000F0000:000F0000\nrn15 0000F000:0000F000\n",
     "decode_exclusions.tbl:2: error: exclusion list 'rn15' is already defined at line 1"},
    {"extension without a property", "decode_extensions.tbl", "v8.notm\n",
     "decode_extensions.tbl:1: error: extension 'v8.notm' names no property"},
    {"defined callback without a row", "callbacks.cpp",
     "int Decode_ADDri(ARM32Simulator* s, DecodedSlot* d, u32 w) {}\n"
     "int Decode_Nothing(ARM32Simulator* s, DecodedSlot* d, u32 w) {}\n",
     "callbacks.cpp:2: error: callback 'Decode_Nothing' is named by no decode row"},
    {"row whose callback no source defines", "callbacks.cpp",
     "int Decode_ADDri(ARM32Simulator* s, DecodedSlot* d, u32 w) {}\n"
     "int Decode_tADDi8(ARM32Simulator* s, DecodedSlot* d, u32 w) {}\n"
     "int Decode_t2B(ARM32Simulator* s, DecodedSlot* d, u32 w) {}\n",
     "a32.tbl:4: error: callback 'Decode_ADR' of row ADR is defined in no callback source"},
    {"pool-only name that has a row", "form_names.tbl", "BKPT\n", "form_names.tbl:1: error: 'BKPT' already"},
    {"specific row that would be tried after a general one", "a32.tbl",
     "[A32]\nGENERAL ----1111------------------------ - - Decode_GENERAL\n"
     "SPECIFIC ----1-1111111111111111111111---- - - Decode_SPECIFIC\n",
     "a32.tbl:3: error: SPECIFIC (A32 row) would be tried after GENERAL"},
    {"unknown field in a format", "decode_fields.tbl", "[A32]\n%Rd 15:12\n@DpImm Rd Rx\n",
     "decode_fields.tbl:3: error: unknown field 'Rx' in format 'DpImm'"},
    {"field beyond the instruction width", "decode_fields.tbl", "[T16]\n%imm 17:0\n",
     "decode_fields.tbl:2: error: bit range 17:0 does not lie within bits 15-0"},
    {"row naming an unknown format", "t16.tbl", "[T16]\ntADDi8 00110----------- - - Decode_tADDi8 @Imm8\n",
     "t16.tbl:2: error: unknown format '@Imm8'"},
    {"undeclared overlap of equally specific rows", "t16.tbl",
     "[T16]\ntADDi8 00110----------- - - Decode_tADDi8\n"
     "tOPA 0100000000------ - - DecodeNotSimulated\n"
     "tOPB 010000000-0----- - - DecodeNotSimulated\n",
     "t16.tbl:4: error: tOPA and tOPB fix as many bits and can match the same word"},
    {"stale overlap entry", "decode_overlaps.tbl", "[A32]\n[Thumb]\ntADDi8 t2B order\n",
     "decode_overlaps.tbl:3: error: stale overlap: tADDi8 and t2B"},
    {"overlap told apart by a way the decoder does not have", "decode_overlaps.tbl",
     "[Thumb]\ntADDi8 t2B luck\n", "decode_overlaps.tbl:2: error: 'luck' is not a way"},
};

TEST(ArmDecodeGenerator, BrokenInputsAreReportedWithFileAndLine) {
    for (const BrokenCase& c : kBroken) {
        SCOPED_TRACE(c.what);
        auto files = ValidInputs();
        files[c.file] = c.text;
        // Replacement A32 rows come with the callbacks they name, beside the Thumb ones.
        if (std::string(c.file) == "a32.tbl") {
            // The valid callbacks.cpp defines Decode_ADR, for which the replaced A32 texts have no
            // row; kept as it is, it would cause an error of its own. The source is therefore
            // rebuilt from the names found in the text. A name used by two rows is written twice.
            std::string callbacks;
            const std::regex named(R"(\bDecode_\w+)");
            // t16.tbl and t32.tbl keep their valid rows here, so their callbacks are added by
            // hand. The joined string needs a variable because the regex iterators point into it.
            const std::string text = std::string(c.text) + " Decode_tADDi8 Decode_t2B";
            for (std::sregex_iterator i(text.begin(), text.end(), named), end; i != end; ++i)
                callbacks += "int " + i->str() + "(ARM32Simulator* s, DecodedSlot* d, u32 w) {}\n";
            files["callbacks.cpp"] = callbacks;
        }
        GeneratorRun run;
        Generate(files, &run);
        EXPECT_EQ(run.exitCode, 1);
        // The error names the file at fault, which need not be the one the case replaced.
        const std::string expected = c.expected;
        // Finds the file name alone and compares from there, so text in front of it, such as a
        // directory, does not matter. The first mention of the name has to be the expected error.
        const size_t at = run.err.find(expected.substr(0, expected.find(':')));
        // compare throws when its start lies beyond the end of the string, so a missing name must
        // stop the test first. The remaining cases are then not run.
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.compare(at, std::strlen(c.expected), c.expected), 0) << run.err;
        EXPECT_FALSE(std::filesystem::exists(run.dir / "out" / "a32_decode_table.cpp"));
    }
}

// Rows that call a shape (a callback taking a sub-table, a text or a form besides the word).
std::map<std::string, std::string> ShapeInputs() {
    // ADDri and ADR make the same call and should share one callback. BKPT names the hand-written
    // Decode_ADDri, the very name that the callback written for ADDri would otherwise get.
    auto files = ValidInputs();
    files["a32.tbl"] =
        "[A32]\n"
        "ADDri   ----0010100---------------------  -  rn15.s0  Immediate(HT_ADD, \"add%c %0r, #%I\") @DpImm\n"
        "ADR     ----001--0-01111----------------  -  -        Immediate(HT_ADD, \"add%c %0r, #%I\")  # same call\n"
        "BKPT    111000010010------------0111----  v8.notm   -  Decode_ADDri\n";
    // The quoted text holds two spaces, parentheses and a #, which must come through unchanged:
    // they neither end the call nor start a comment. The spaces just inside the outer parentheses
    // are dropped.
    files["t16.tbl"] = "[T16]\ntADDi8  00110-----------  -  -  Low( imm8(w) * 4, \"a  (b) # c\" )\n";
    // Decode_ADR and Decode_tADDi8 are left out, since no row names them now and a defined
    // callback without a row is an error.
    files["callbacks.cpp"] =
        "int Decode_ADDri(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {\n"
        "int Decode_t2B(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {\n"
        "int Immediate(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 table, const char* f) {\n"
        "#include \"callbacks_rows.inc\"\n";
    // Two overloads of Low in one source are accepted; the same name in two sources is an error.
    files["thumb_callbacks.cpp"] =
        "int Low(ARM32Simulator* sim, DecodedSlot* slot, u32 h, u32 imm, const char* f) {\n"
        "int Low(ARM32Simulator* sim, DecodedSlot* slot, u32 h, const char* f) {  // an overload\n"
        "#include \"thumb_callbacks_rows.inc\"\n";
    return files;
}

TEST(ArmDecodeGenerator, ShapeCallsBecomeCallbacksInTheSourceOfTheirShape) {
    GeneratorRun run;
    Generate(ShapeInputs(), &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One callback per distinct call, named after its first row, written where the shape is.
    const std::string a32 = ReadFile(run.dir / "out" / "callbacks_rows.inc");
    // Decode_ADDri is taken by the hand-written function, so the generated one gets the suffix
    // _a32. It passes sim, slot and w first and then the arguments from the row.
    EXPECT_NE(a32.find("int Decode_ADDri_a32(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return "
                       "Immediate(sim, slot, w, HT_ADD, \"add%c %0r, #%I\"); }\n"),
              std::string::npos) << a32;
    EXPECT_EQ(a32.find("Decode_ADR"), std::string::npos) << a32;
    const std::string thumb = ReadFile(run.dir / "out" / "thumb_callbacks_rows.inc");
    EXPECT_NE(thumb.find("int Decode_tADDi8(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return "
                         "Low(sim, slot, w, imm8(w) * 4, \"a  (b) # c\"); }\n"),
              std::string::npos) << thumb;
    // Immediate is defined in callbacks.cpp, so a call to it must not be written into the include
    // of the Thumb source.
    EXPECT_EQ(thumb.find("Immediate"), std::string::npos) << thumb;
    // A hand-written callback keeps its name; the written one avoided it.
    const std::string table = ReadFile(run.dir / "out" / "a32_decode_table.cpp");
    EXPECT_NE(table.find("&Decode_ADDri_a32},  // 1 ADDri"), std::string::npos) << table;
    EXPECT_NE(table.find("&Decode_ADDri_a32},  // 2 ADR"), std::string::npos) << table;
    // The closing brace is part of the searched text, so this cannot be satisfied by
    // Decode_ADDri_a32.
    EXPECT_NE(table.find("&Decode_ADDri},  // 3 BKPT"), std::string::npos) << table;
    const std::string decls = ReadFile(run.dir / "out" / "arm_decode_callbacks.h");
    for (const char* name : {"int Decode_ADDri(", "int Decode_ADDri_a32(", "int Decode_tADDi8("})
        EXPECT_NE(decls.find(name), std::string::npos) << name << "\n" << decls;
}

struct ShapeErrorCase {
    const char* what;
    std::map<std::string, std::string> files;  ///< replaced inputs
    const char* expected;                       ///< the start of the error line
};

TEST(ArmDecodeGenerator, BrokenShapeCallsAreReportedWithFileAndLine) {
    const ShapeErrorCase cases[] = {
        {"shape no source defines", {{"t16.tbl", "[T16]\ntADDi8 00110----------- - - Nowhere(1)\n"}},
         "t16.tbl:2: error: shape 'Nowhere' of row tADDi8 is defined in no callback source"},
        {"shape of one name in two sources",
         {{"other.cpp", "int Low(ARM32Simulator* s, DecodedSlot* d, u32 w, int x) {\n"}},
         "t16.tbl:2: error: shape 'Low' of row tADDi8 is defined in more than one source"},
        {"source that leaves out the callbacks written for it",
         {{"thumb_callbacks.cpp", "int Low(ARM32Simulator* sim, DecodedSlot* slot, u32 w, u32 i, const char* f) {\n"}},
         "thumb_callbacks.cpp:0: error: rows call its shapes (Low) but it does not include"},
        {"call left open", {{"t16.tbl", "[T16]\ntADDi8 00110----------- - - Low(1, \"x\"\n"}},
         "t16.tbl:2: error: unterminated call"},
        {"text left open", {{"t16.tbl", "[T16]\ntADDi8 00110----------- - - Low(1, \"x)\n"}},
         "t16.tbl:2: error: unterminated string"},
        {"callback of its own written as a call", {{"t16.tbl", "[T16]\ntADDi8 00110----------- - - Decode_X(1)\n"}},
         "t16.tbl:2: error: 'Decode_X' is a callback of its own"},
    };
    for (const ShapeErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto files = ShapeInputs();
        // A name that ShapeInputs lacks adds a file, as other.cpp does, and Generate passes it on
        // as one more callback source because of its ending.
        for (const auto& [name, text] : c.files)
            files[name] = text;
        GeneratorRun run;
        Generate(files, &run);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(run.dir / "out" / "a32_decode_table.cpp"));
    }
}

TEST(ArmDecodeGenerator, DeclaredOverlapPasses) {
    auto files = ValidInputs();
    // tOPA sets bits 15-6 and tOPB bits 15-7 and 5, with masks 0xFFC0 and 0xFFA0. The word 0x4000
    // matches both, so the rows pass only with the entry below.
    files["t16.tbl"] =
        "[T16]\ntADDi8 00110----------- - - Decode_tADDi8\n"
        "tOPA 0100000000------ - - DecodeNotSimulated\n"
        "tOPB 010000000-0----- - - DecodeNotSimulated\n";
    // With order, the row named first has to be the one that is tried first.
    files["decode_overlaps.tbl"] = "[Thumb]\ntOPA tOPB order\n";
    GeneratorRun run;
    Generate(files, &run);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Declared the wrong way round, the order is checked: tOPA fixes the higher mask.
    files["decode_overlaps.tbl"] = "[Thumb]\ntOPB tOPA order\n";
    GeneratorRun wrong;
    Generate(files, &wrong);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("tOPB is tried after tOPA"), std::string::npos) << wrong.err;
}

}  // namespace
