// The floating-point and Advanced SIMD decode against llvm-mc: sampled encodings of every
// floating-point row (A32 under random conditions, and Thumb) and of every vector row are
// decoded by kelvo-sim's decoder on an Armv8 core with the disassembly text on, and the text
// must name what llvm-mc's disassembly of the same word names: the mnemonic with its condition,
// every register, the immediates and offsets. So operand fields, register splitting (D:Vd,
// Vd:D), offsets, counts and conditions are checked against a disassembler that shares no code
// with the decoder.
//
// Compared after normalising both texts: lower case, single blanks, no data-type suffix
// on the mnemonic (".f64", ".s32.f32": the decode texts carry some, llvm-mc all), "vldmia"
// and "vstmia" as "vldm"/"vstm", register ranges of lists expanded, immediates of VMOV
// compared as numbers (the decode prints six decimals). Not compared: the literal VLDR (its
// text shows the loaded value) and the halfword fixed-point encodings with more than 16
// fraction bits (unpredictable); encodings that
// llvm-mc calls invalid are counted, not compared (the decode refuses them too, or they
// are unpredictable).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arm_core_fixture.h"
#include "kelvo_test_support.h"
#include "vfp_rows.h"

using namespace armtest;

namespace {

constexpr u32 kAt = 0x1000;

// Lower case, single blanks, the mnemonic without data types, list ranges expanded.
std::string Normalise(const std::string& text) {
    std::string t;
    for (char ch : text) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch == '\t' ? ' ' : ch)));
        if (ch == ' ' && (t.empty() || t.back() == ' ')) continue;
        t += ch;
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    const size_t space = t.find(' ');
    std::string mnemonic = t.substr(0, space), operands = space == std::string::npos ? "" : t.substr(space + 1);
    mnemonic = mnemonic.substr(0, mnemonic.find('.'));
    if (mnemonic.rfind("vldmia", 0) == 0 || mnemonic.rfind("vstmia", 0) == 0) mnemonic.erase(4, 2);
    // {d8-d10} -> {d8, d9, d10}
    const size_t dash = operands.find('-');
    const size_t open = operands.find('{');
    if (open != std::string::npos && dash != std::string::npos && dash > open) {
        const size_t close = operands.find('}', dash);
        const char kind = operands[open + 1];
        const int first = std::atoi(operands.c_str() + open + 2), last = std::atoi(operands.c_str() + dash + 2);
        std::string list;
        for (int r = first; r <= last; ++r) list += (list.empty() ? "" : ", ") + std::string(1, kind) + std::to_string(r);
        operands = operands.substr(0, open + 1) + list + operands.substr(close);
    }
    const size_t minusZero = operands.find(", #-0]");
    if (minusZero != std::string::npos) operands.replace(minusZero, 6, "]");
    return mnemonic + " " + operands;
}

// Equal texts, or texts that end in immediates equal to the six decimals of the decode's.
bool SameText(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) return true;
    const size_t a = ours.rfind('#'), b = theirs.rfind('#');
    if (a == std::string::npos || b == std::string::npos || ours.substr(0, a) != theirs.substr(0, b)) return false;
    const double x = std::strtod(ours.c_str() + a + 1, nullptr), y = std::strtod(theirs.c_str() + b + 1, nullptr);
    return std::fabs(x - y) <= 5e-7 * std::max(1.0, std::fabs(y));
}

struct Sample {
    std::string name;
    u32 word;
    std::string ours;
};

// llvm-mc's text per encoding word ("" for invalid ones).
std::map<u32, std::string> AskLlvm(bool thumb, const std::vector<Sample>& samples, const char* triple = nullptr,
                                   const char* mattr = nullptr) {
    std::string input;
    char b[64];
    for (const Sample& s : samples) {
        const u32 w = s.word;
        // In Thumb state llvm-mc skips one byte after an invalid encoding: four halfwords
        // 0x00B7 after each word (one valid instruction each when aligned, invalid one byte
        // off) bring it back onto the next word.
        if (thumb)
            std::snprintf(b, sizeof b, "0x%02x 0x%02x 0x%02x 0x%02x 0xb7 0x00 0xb7 0x00 0xb7 0x00 0xb7 0x00\n",
                          (w >> 16) & 0xFF, w >> 24, w & 0xFF, (w >> 8) & 0xFF);
        else
            std::snprintf(b, sizeof b, "0x%02x 0x%02x 0x%02x 0x%02x\n", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
        input += b;
    }
    std::vector<std::string> argv = {KELVO_PEER_LLVM_MC, "--disassemble", "--show-encoding",
                                     std::string("-triple=") + (triple ? triple : thumb ? "thumbv8a" : "armv8a")};
    if (mattr) argv.push_back(std::string("-mattr=") + mattr);
    const kelvo::test::ToolResult r = kelvo::test::RunTool(argv, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 1000);
    std::map<u32, std::string> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("@ encoding: [");
        if (at == std::string::npos) continue;
        unsigned b[4];
        if (std::sscanf(line.c_str() + at, "@ encoding: [0x%x,0x%x,0x%x,0x%x]", &b[0], &b[1], &b[2], &b[3]) != 4) continue;
        const u32 w = thumb ? (b[1] << 24 | b[0] << 16 | b[3] << 8 | b[2]) : (b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]);
        out[w] = line.substr(0, at);
    }
    return out;
}

// Samples perRow encodings of each row (names), decodes them with the text on, and
// compares the texts with llvm-mc's.
void CompareWithLlvm(const std::vector<std::string>& names, int perRow, const char* label,
                     const char* core = "arm-cortex-a53", const char* mattr = nullptr) {
    for (const bool thumb : {false, true}) {
        SCOPED_TRACE(thumb ? "Thumb" : "A32");
        Core c(core);
        c.a->traceText = 1;
        std::mt19937 rng(thumb ? 31 : 32);
        std::vector<Sample> samples;
        u32 refused = 0;
        for (const std::string& name : names) {
            const DecodeRow* row = thumb ? FindIn(ThumbDecodeTable, kThumbDecodeRows, name)
                                         : FindIn(A32DecodeTable, kA32DecodeRows, name);
            if (!row) continue;
            for (int i = 0; i < perRow; ++i) {
                u32 w = row->match | (static_cast<u32>(rng()) & ~row->mask);
                if (!thumb && (row->mask >> 28) == 0) w = (w & 0x0FFFFFFF) | (static_cast<u32>(rng()) % 15) << 28;
                const bool list = name.rfind("VLDM", 0) == 0 || name.rfind("VSTM", 0) == 0;
                if (list) w = (w & ~0xFFu) | (name[5] == 'D' ? 2 * (1 + rng() % 8) : 1 + rng() % 16);
                // The literal VLDR shows its value; the others run on the data window.
                if (name.rfind("VLDR", 0) == 0 && ((w >> 16) & 15) == 15) continue;
                c.Thumb(kAt, {static_cast<u16>(thumb ? w >> 16 : w), static_cast<u16>(thumb ? w : w >> 16)});
                c.At(kAt, thumb);
                for (int r = 0; r < 15; ++r) c.a->r[r] = kDataBase + 0x4000;
                const bool halted = c.Step();
                const DecodedSlot* slot = c.a->GetSlot(kAt);
                if (halted && c.Halt().code == HALT_ILLEGAL_INSTRUCTION) {
                    ++refused;
                    continue;
                }
                const bool halfwordFixed = name.rfind("VSHTO", 0) == 0 || name.rfind("VUHTO", 0) == 0 ||
                                           name.rfind("VTOSH", 0) == 0 || name.rfind("VTOUH", 0) == 0;
                if (halfwordFixed && slot->imm > 16) continue;
                samples.push_back({name, w, c.a->Disassemble(slot)});
            }
        }
        const std::map<u32, std::string> llvm =
            AskLlvm(thumb, samples, mattr ? (thumb ? "thumbv8.2a" : "armv8.2a") : nullptr, mattr);
        u32 compared = 0, invalid = 0, failures = 0;
        for (const Sample& s : samples) {
            const auto it = llvm.find(s.word);
            if (it == llvm.end()) {
                ++invalid;
                continue;
            }
            ++compared;
            if (!SameText(Normalise(s.ours), Normalise(it->second)) && ++failures <= 60)
                ADD_FAILURE() << s.name << std::hex << " " << s.word << ": ours \"" << s.ours << "\", llvm-mc \""
                              << it->second << "\"";
        }
        std::cout << "[ " << label << " ] " << (thumb ? "Thumb" : "A32") << ": " << compared << " compared, "
                  << invalid << " invalid to llvm-mc, " << refused << " refused\n";
        EXPECT_GT(compared, samples.size() / 2);
    }
}

// The names halts gave compared with the names expected from llvm-mc's texts: one failure
// a row.
struct NameCheck {
    u32 compared = 0, wrong = 0;
    std::set<std::string> checkedRows, wrongRows;
    void Compare(const std::string& row, u32 word, const std::string& form, const std::string& expected,
                 const std::string& llvmText) {
        ++compared;
        checkedRows.insert(row);
        if (form == expected) return;
        ++wrong;
        if (wrongRows.insert(row).second)
            ADD_FAILURE() << row << std::hex << " " << word << ": halts \"" << form << "\", llvm-mc \"" << llvmText
                          << "\"";
    }
};

// A valid encoding of a form without a handler halts naming the form as the disassembler
// does: "MVE " and llvm-mc's mnemonic with its data types, upper case (vmlsdavx.s32 is
// "MVE VMLSDAVX.S32"); the predicate register forms add their register ("MVE VLDR P0").
// Sampled words of every such row of the vector extension, stepped on a Cortex-M55.
TEST(ArmVfpDisassembly, NotSimulatedFormsHaltNamingWhatLlvmMcNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    const int perRow = std::getenv("KELVO_FULL_SWEEP") ? 24 : 4;
    Core c("arm-cortex-m55");
    std::mt19937 rng(35);
    struct Halt {
        std::string row, form;
        u32 word;
    };
    std::vector<Halt> halts;
    std::vector<Sample> samples;
    std::set<std::string> rowsSeen;
    u32 rows = 0, unnamed = 0;
    for (const std::string& name : NotSimulatedRows("mve.tbl")) {
        const DecodeRow* row = FindIn(ThumbDecodeTable, kThumbDecodeRows, name);
        if (!row || !ARMDecoder::HasFeatureGroup(c.a->properties, row->extension)) continue;
        ++rows;
        for (int i = 0; i < perRow * 8 && int(std::count_if(halts.begin(), halts.end(), [&](const Halt& h) {
                                                  return h.row == name;
                                              })) < perRow;
             ++i) {
            // Sparse free bits: register fields near 0 give fewer encodings the operand
            // rules refuse (odd Q registers, SP and PC).
            const u32 w = row->match | (static_cast<u32>(rng() & rng()) & ~row->mask);
            c.Thumb32(kAt, w);
            c.At(kAt, true);
            c.a->vptState = 0;
            if (!c.Step() || c.Halt().code != HALT_ILLEGAL_INSTRUCTION) continue;
            const std::string text = c.HaltText();
            const size_t end = text.find(" is not simulated");
            if (end == std::string::npos) {
                ++unnamed;
                samples.push_back({name, w, text});
                continue;
            }
            const size_t start = text.find(": ") + 2;
            halts.push_back({name, text.substr(start, end - start), w});
            samples.push_back({name, w, ""});
        }
    }
    const std::map<u32, std::string> llvm = AskLlvm(true, samples, "thumbv8.1m.main", "+mve.fp,+fp64");
    u32 unnamedValid = 0;
    NameCheck check;
    for (const Sample& u : samples)
        if (!u.ours.empty() && llvm.count(u.word) && ++unnamedValid <= 5)
            std::cout << "  halted unnamed, valid to llvm-mc: " << u.name << std::hex << " " << u.word << std::dec << " "
                      << llvm.at(u.word) << "\n";
    for (const Halt& h : halts) {
        const auto it = llvm.find(h.word);
        if (it == llvm.end()) continue;
        std::string t = it->second;
        std::replace(t.begin(), t.end(), '\t', ' ');
        t.erase(0, t.find_first_not_of(' '));
        std::string mnemonic = t.substr(0, t.find(' '));
        // Coprocessor loads and stores where the vector rows lie over them (the decode
        // table keeps those for coprocessors 14 and 15); a VPT names its block by its
        // mask letters (vptet), the halt the form.
        if (mnemonic.rfind("ldc", 0) == 0 || mnemonic.rfind("stc", 0) == 0) continue;
        if (mnemonic.rfind("vpt", 0) == 0) mnemonic = "vpt" + mnemonic.substr(mnemonic.find_first_not_of("pte", 2));
        std::string expected = "MVE " + mnemonic;
        for (const char* reg : {" p0", " vpr"})
            if ((t + ",").find(std::string(reg) + ",") != std::string::npos ||
                (t + " ").find(std::string(reg) + " ") != std::string::npos)
                expected += reg;
        for (size_t k = 4; k < expected.size(); ++k)
            expected[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[k])));
        check.Compare(h.row, h.word, h.form, expected, it->second);
    }
    std::cout << "[ not simulated ] " << rows << " rows, " << check.checkedRows.size() << " checked, "
              << check.compared << " words compared, " << check.wrongRows.size() << " rows named wrong ("
              << check.wrong << " words), "
              << unnamed << " words halted unnamed (" << unnamedValid << " of them valid to llvm-mc)\n";
    EXPECT_GT(check.checkedRows.size(), rows * 3 / 4);
}

// The same for the Advanced SIMD and floating-point rows without a handler, A32 and Thumb,
// on the cores that have their extensions: the halt names llvm-mc's mnemonic with its data
// types, upper case, without a group ("vadd.f16" is "VADD.F16"); a system register form adds
// the register ("vstr fpscr_nzcvqc, [r0]" is "VSTR FPSCR_NZCVQC").
TEST(ArmVfpDisassembly, NotSimulatedScalarAndSimdFormsHaltNamingWhatLlvmMcNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    const int perRow = std::getenv("KELVO_FULL_SWEEP") ? 24 : 4;
    struct Target {
        const char* core;
        bool thumb;
        const char* triple;
        const char* mattr;
    };
    const char* const aAttr = "+fullfp16,+fp16fml,+crypto,+dotprod,+bf16,+i8mm,+neon";
    const Target targets[] = {{"arm-cortex-a76", false, "armv8.6a", aAttr},
                              {"arm-cortex-a76", true, "thumbv8.6a", aAttr},
                              {"arm-cortex-a710", false, "armv8.6a", aAttr},
                              {"arm-cortex-a710", true, "thumbv8.6a", aAttr},
                              {"arm-cortex-m55", true, "thumbv8.1m.main", "+mve.fp,+fp64"}};
    std::vector<std::string> names = NotSimulatedRows("neon.tbl");
    for (const std::string& n : NotSimulatedRows("vfp.tbl"))
        if (n.rfind("CDE_", 0) != 0) names.push_back(n);  // named with their group, checked elsewhere
    std::set<std::string> rowsOnSomeCore;
    u32 unnamedValid = 0;
    NameCheck check;
    std::mt19937 rng(36);
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.core) + (t.thumb ? " Thumb" : " A32"));
        Core c(t.core);
        struct Halt {
            std::string row, form;
            u32 word;
        };
        std::vector<Halt> halts;
        std::vector<Sample> samples;
        for (const std::string& name : names) {
            const DecodeRow* row = t.thumb ? FindIn(ThumbDecodeTable, kThumbDecodeRows, name)
                                           : FindIn(A32DecodeTable, kA32DecodeRows, name);
            if (!row || !ARMDecoder::HasFeatureGroup(c.a->properties, row->extension)) continue;
            rowsOnSomeCore.insert(name);
            int named = 0;
            for (int i = 0; i < perRow * 8 && named < perRow; ++i) {
                u32 w = row->match | (static_cast<u32>(rng() & rng()) & ~row->mask);
                // An A32 condition field: always, so that the mnemonic carries none.
                if (!t.thumb && (row->mask >> 28) == 0) w = (w & 0x0FFFFFFF) | 0xE0000000;
                // PC as the core register of a VMRS or VMSR other than of FPSCR is unpredictable.
                if ((name.rfind("VMRS_", 0) == 0 || name.rfind("VMSR_", 0) == 0) && ((w >> 12) & 15) == 15) continue;
                if (t.thumb)
                    c.Thumb32(kAt, w);
                else
                    c.A32(kAt, {w});
                c.At(kAt, t.thumb);
                for (int r = 0; r < 15; ++r) c.a->r[r] = kDataBase + 0x4000;
                if (!c.Step() || c.Halt().code != HALT_ILLEGAL_INSTRUCTION) continue;
                const std::string text = c.HaltText();
                const size_t end = text.find(" is not simulated");
                if (end == std::string::npos) {
                    samples.push_back({name, w, text});
                    continue;
                }
                ++named;
                const size_t start = text.find(": ") + 2;
                halts.push_back({name, text.substr(start, end - start), w});
                samples.push_back({name, w, ""});
            }
        }
        const std::map<u32, std::string> llvm = AskLlvm(t.thumb, samples, t.triple, t.mattr);
        for (const Sample& u : samples)
            if (!u.ours.empty() && llvm.count(u.word) && ++unnamedValid <= 10)
                ADD_FAILURE() << "halted unnamed, valid to llvm-mc: " << u.name << std::hex << " " << u.word
                              << std::dec << " " << llvm.at(u.word) << ": " << u.ours;
        for (const Halt& h : halts) {
            const auto it = llvm.find(h.word);
            if (it == llvm.end()) continue;
            std::string text = it->second;
            std::replace(text.begin(), text.end(), '\t', ' ');
            text.erase(0, text.find_first_not_of(' '));
            const std::string mnemonic = text.substr(0, text.find(' '));
            if (mnemonic.rfind("ldc", 0) == 0 || mnemonic.rfind("stc", 0) == 0 || mnemonic.rfind("mrc", 0) == 0 ||
                mnemonic.rfind("mcr", 0) == 0 || mnemonic.rfind("cdp", 0) == 0)
                continue;  // the coprocessor forms under a floating-point row
            std::string expected = mnemonic;
            const size_t space = h.form.find(' ');
            if (space != std::string::npos) {
                std::string reg = h.form.substr(space + 1);
                for (char& ch : reg) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                const std::string operands = " " + text.substr(mnemonic.size()) + " ";
                for (const char* after : {",", " ", "\n"})
                    if (operands.find(" " + reg + after) != std::string::npos) {
                        expected += " " + reg;
                        break;
                    }
            }
            for (char& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            check.Compare(h.row, h.word, h.form, expected, it->second);
        }
    }
    std::cout << "[ not simulated, scalar and SIMD ] " << rowsOnSomeCore.size() << " rows, "
              << check.checkedRows.size() << " checked, " << check.compared << " words compared, "
              << check.wrongRows.size() << " rows named wrong (" << check.wrong
              << " words), " << unnamedValid << " words halted unnamed valid to llvm-mc\n";
    EXPECT_GT(check.checkedRows.size(), rowsOnSomeCore.size() * 3 / 4);
}

TEST(ArmVfpDisassembly, DecodeTextsNameWhatLlvmMcNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    std::vector<std::string> names;
    for (const RowInfo& info : FloatingPointRows()) names.push_back(info.name);
    CompareWithLlvm(names, std::getenv("KELVO_FULL_SWEEP") ? 200 : 12, "VFP text");
}

// The half-precision moves, on a core with the FP16 extension.
TEST(ArmVfpDisassembly, HalfPrecisionMoveTextsNameWhatLlvmMcNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    CompareWithLlvm({"FCONSTH", "VINSH", "VMOVH", "VMOVHR", "VMOVRH", "VSELEQH", "VSELGEH", "VSELGTH", "VSELVSH"},
                    std::getenv("KELVO_FULL_SWEEP") ? 200 : 24, "FP16 text", "arm-cortex-a76", "+fullfp16");
}

TEST(ArmVfpDisassembly, VectorTextsNameWhatLlvmMcNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    std::vector<std::string> names;
    for (const VectorRowInfo& info : VectorRowInfos()) names.push_back(info.name);
    ASSERT_GT(names.size(), 1000u);
    CompareWithLlvm(names, std::getenv("KELVO_FULL_SWEEP") ? 60 : 4, "SIMD text");
}

}  // namespace
