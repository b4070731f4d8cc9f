// ARM core: property table (closure, listing, agreement with LLVM), register ids,
// modes and banking, FPSCR, system registers, decode helpers and disassembly text.

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "arm32_simulator.h"
#include "arm_decode_helpers.h"
#include "kelvo_test_support.h"

namespace {

// Exercises the ARM core piece by piece from the host side: tables, registers, helpers and text
// are called directly on fresh simulator objects, and no guest program is run. The property tests
// walk ArchPropertyTable by row number, where a row with a nonnegative index owns one property bit
// and a row with a negative index is a processor that only enables others. Two of them hold the
// same table against the output of llc and llvm-mc and need those tools. The remaining tests write
// state through one interface and read it back through another, so a register id, a bank or a
// decoded field that lands in the wrong place shows up. Row finds a table row by its exact name
// and gives null for an unknown one, which callers must check before using it.
const ArchPropertyRow* Row(const char* name) {
    for (u32 i = 0; i < kArmPropertyRows; ++i)
        if (std::strcmp(ArchPropertyTable[i].name, name) == 0) return &ArchPropertyTable[i];
    return nullptr;
}

TEST(ArmProperties, TableIsSortedClosedAndOwnsItsBits) {
    // The two totals fix the number of processor rows as well: 302 - 235 = 67, which is counted
    // separately below.
    EXPECT_EQ(kArmPropertyBits, 235u);
    EXPECT_EQ(kArmPropertyRows, 302u);
    std::set<s32> bits;
    u32 processors = 0;
    for (u32 i = 0; i < kArmPropertyRows; ++i) {
        const ArchPropertyRow& r = ArchPropertyTable[i];
        // Strictly less, so a duplicate name fails as well as a misplaced one; the first row has
        // no predecessor to compare with.
        if (i) {
            EXPECT_LT(std::strcmp(ArchPropertyTable[i - 1].name, r.name), 0) << r.name;
        }
        if (r.index >= 0) {
            // The insertion reports false when an earlier row already claimed the same bit number.
            EXPECT_TRUE(bits.insert(r.index).second) << r.name;
            // A property's set contains the property itself. The closure check below relies on
            // this, since it finds enabled properties by their own bits.
            EXPECT_TRUE(r.implied.Has(static_cast<u32>(r.index))) << r.name;
        } else {
            // A negative index marks a processor. It has no bit of its own, so it can be
            // recognised only by its name and by what it enables.
            ++processors;
            EXPECT_EQ(std::string(r.name).rfind("arm-", 0), 0u) << r.name;
            EXPECT_EQ(std::string("CPU ") + r.name, r.description);
            EXPECT_TRUE(r.implied.Has(ARMPROP_THUMB_MODE)) << r.name;
        }
        // Closure: every property a row enables has its implied set inside the row's.
        for (u32 j = 0; j < kArmPropertyRows; ++j) {
            const ArchPropertyRow& o = ArchPropertyTable[j];
            // Processor rows own no bit that another row could enable, so only property rows are
            // candidates here.
            if (o.index < 0 || !r.implied.Has(static_cast<u32>(o.index))) continue;
            // Any bit left after masking out the row's own set is something the enabled property
            // implies and the row lacks. Because every row passes this, setting a row needs only
            // one union and no repeated expansion.
            for (int w = 0; w < 5; ++w)
                EXPECT_EQ(o.implied.words[w] & ~r.implied.words[w], 0u) << r.name << " enables " << o.name;
        }
    }
    // With 235 distinct numbers, a lowest of 0 and a highest of 234, the numbering has no gaps.
    EXPECT_EQ(bits.size(), 235u);
    EXPECT_EQ(processors, 67u);
    EXPECT_EQ(*bits.begin(), 0);
    EXPECT_EQ(*bits.rbegin(), 234);
}

TEST(ArmProperties, BitNumbersOfTheRowsTheCoreTests) {
    // Pins the numbers themselves. The closure test would still pass if two properties swapped
    // bits, but code that tests a bit by its constant would then read the wrong one.
    const std::map<std::string, s32> expect = {{"aclass", 42}, {"mclass", 99}, {"rclass", 125}, {"d32", 63},
                                               {"fpregs", 79}, {"strict-align", 140}, {"vfp4", 153}, {"vfp4d16", 154},
                                               {"vfp4d16sp", 155}, {"vfp4sp", 156}, {"mve.fp", 161}, {"mve", 162},
                                               {"big-endian-instructions", 193}, {"thumb-mode", 195}, {"armv7e-m", 13}};
    for (const auto& [name, bit] : expect) {
        // ASSERT ends the test on a missing row, so the next line cannot dereference null.
        ASSERT_NE(Row(name.c_str()), nullptr) << name;
        EXPECT_EQ(Row(name.c_str())->index, bit) << name;
    }
}

TEST(ArmProperties, SetClearAndFlags) {
    ARM32Simulator sim;
    EXPECT_EQ(sim.SetArchProperty("arm-cortex-m4", true), 0);
    EXPECT_TRUE(sim.Has(ARMPROP_MCLASS));
    EXPECT_TRUE(sim.Has(ARMPROP_FPREGS));
    EXPECT_TRUE(sim.Has(ARMPROP_VFP4D16SP));
    EXPECT_TRUE(sim.Has(ARMPROP_THUMB_MODE));
    EXPECT_FALSE(sim.Has(ARMPROP_D32));
    EXPECT_FALSE(sim.Has(ARMPROP_MVE));
    // Compared with the value after fpregs is cleared, 0x105 differs only in 0x100, the bit that
    // reports floating-point registers.
    EXPECT_EQ(sim.GetArchFlags(), 0x105u);
    // Clearing takes away the one named property and not the ones that imply it: vfp4d16sp stays
    // set although it enables fpregs. After a clear the set need no longer be closed.
    EXPECT_EQ(sim.SetArchProperty("fpregs", false), 0);
    EXPECT_FALSE(sim.Has(ARMPROP_FPREGS));
    EXPECT_TRUE(sim.Has(ARMPROP_VFP4D16SP));
    EXPECT_EQ(sim.GetArchFlags(), 0x5u);  // no floating-point registers left
    ARM32Simulator m0;
    EXPECT_EQ(m0.SetArchProperty("arm-cortex-m0", true), 0);
    EXPECT_EQ(m0.GetArchFlags(), 0x4005u);  // the baseline: no BASEPRI
    ARM32Simulator r5;
    EXPECT_EQ(r5.SetArchProperty("arm-cortex-r5", true), 0);
    // 0x109 against 0x105 for the Cortex-M4: 0x100 is present in both, while the 0x4 that both
    // M-profile processors show gives way to 0x8.
    EXPECT_EQ(r5.GetArchFlags(), 0x109u);  // VFPv3-D16 is a floating-point unit too
    const PropertySet before = sim.properties;
    // Clearing a processor name is accepted with 0 but removes nothing, since the properties it
    // enabled may have been set for other reasons too.
    EXPECT_EQ(sim.SetArchProperty("arm-cortex-m4", false), 0);
    EXPECT_EQ(sim.properties, before);
    // "BE" is not a table property but sets the byte order. Names are case-sensitive: "be" is
    // refused with 1, as an unknown name is.
    EXPECT_EQ(sim.SetArchProperty("BE", true), 0);
    EXPECT_EQ(sim.bigEndian, 1);
    EXPECT_EQ(sim.SetArchProperty("be", true), 1);
    EXPECT_EQ(sim.SetArchProperty("no-such-property", true), 1);
}

TEST(ArmProperties, ListingNamesImpliedPropertiesInTableOrder) {
    ARM32Simulator sim;
    // The argument is a row number, not a property bit: 301 is the last of the 302 rows, though
    // bit numbers end at 234.
    const PropertyInfo* last = sim.GetArchProperty(301);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "zcz");
    EXPECT_STREQ(last->description, "Has zero-cycle zeroing instructions");
    EXPECT_EQ(last->impliedCount, 0u);
    EXPECT_EQ(sim.GetArchProperty(302), nullptr);
    // The largest unsigned value would pass as -1 in a signed comparison, so it is tried besides
    // the first row past the end.
    EXPECT_EQ(sim.GetArchProperty(0xFFFFFFFFu), nullptr);
    u32 mve = 0;
    while (std::strcmp(ArchPropertyTable[mve].name, "mve") != 0) ++mve;
    const PropertyInfo* info = sim.GetArchProperty(mve);
    // The list leaves out the property itself, although its own bit is in the implied set.
    ASSERT_EQ(info->impliedCount, 17u);
    EXPECT_STREQ(info->implied[0], "dsp");
    EXPECT_STREQ(info->implied[1], "fpregs");
    EXPECT_STREQ(info->implied[2], "fpregs16");
    EXPECT_STREQ(info->implied[3], "fpregs64");
    // A null pointer follows the last name, so a caller can walk the list without using the count.
    EXPECT_EQ(info->implied[17], nullptr);
    EXPECT_STREQ(info->description, "Support M-Class Vector Extension with integer ops");
}

// Names and descriptions agree with LLVM's ARM target on every property both know.
TEST(ArmProperties, AgreeWithLlc) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLC19);
    const auto r = kelvo::test::RunTool({KELVO_PEER_LLC19, "-march=arm", "-mattr=help"});
    // Both streams are joined, so the test does not depend on which one the tool prints its help
    // to.
    const std::string text = r.out + r.err;
    std::map<std::string, std::string> llvm;
    bool features = false;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        // The help lists processors first, in rows of the same shape; only rows after this heading
        // are features.
        if (line.find("Available features") != std::string::npos) features = true;
        std::smatch m;
        // Two spaces, a name without blanks, padding, then "- " and the description. It is static
        // so that the expression is compiled once and not for each line.
        static const std::regex row(R"(^  (\S+)\s+- (.*)$)");
        if (features && std::regex_match(line, m, row)) {
            std::string d = m[2];
            if (!d.empty() && d.back() == '.') d.pop_back();  // llc appends a full stop
            llvm[m[1]] = d;
        }
    }
    // Without this floor, a changed help format would leave the map empty and the comparison below
    // would pass without comparing anything.
    ASSERT_GT(llvm.size(), 200u);
    int compared = 0;
    for (u32 i = 0; i < kArmPropertyRows; ++i) {
        const ArchPropertyRow& row = ArchPropertyTable[i];
        auto it = llvm.find(row.name);
        // Rows that llc does not list as features are skipped; the count after the loop keeps that
        // from hiding a broad mismatch of names.
        if (it == llvm.end()) continue;
        EXPECT_EQ(row.description, it->second) << row.name;
        ++compared;
    }
    EXPECT_GT(compared, 220);
}

// The listing of a row names exactly the properties it enables besides itself.
TEST(ArmProperties, DocumentedRowsEnableExactlyTheirFeatureSets) {
    const std::string mveSet =
        "dsp fpregs fpregs16 fpregs64 thumb2 v7clrex v4t v5te v5t v6k v6m v6 v6t2 v7 v8m v8m.main v8.1m.main";
    // The names may stand in any order, because they are compared as sets. An empty string means
    // that the property enables nothing besides itself.
    const std::map<std::string, std::string> expect = {
        {"aclass", ""},
        {"d32", ""},
        {"thumb-mode", ""},
        {"mve", mveSet},
        {"mve.fp", mveSet + " mve fp16 fp-armv8d16sp fullfp16 vfp2sp vfp3d16sp vfp4d16sp"},
        {"vfp4d16sp", "fp16 fpregs vfp2sp vfp3d16sp"},
        {"armv7e-m", "db dsp hwdiv mclass noarm thumb2 use-misched v7clrex v4t v5te v5t v6k v6m v6 v6t2 v7 v8m "
                     "thumb-mode"},
        {"arm-cortex-m0", "armv6-m db no-branch-predictor mclass noarm strict-align v4t v5te v5t v6m v6 thumb-mode"},
        {"arm-cortex-m3", "armv7-m db hwdiv no-branch-predictor mclass noarm loop-align thumb2 use-misched v7clrex "
                          "v4t v5te v5t v6k v6m v6 v6t2 v7 v8m thumb-mode m3"},
        {"arm-cortex-m4", "armv7e-m db dsp fp16 fpregs hwdiv no-branch-predictor slowfpvfmx slowfpvmlx mclass noarm "
                          "loop-align thumb2 use-misched v7clrex vfp2sp vfp3d16sp vfp4d16sp v4t v5te v5t v6k v6m v6 "
                          "v6t2 v7 v8m thumb-mode"},
        {"arm-cortex-m33", "armv8-m.main 8msecext acquire-release avoid-muls db dsp fp16 fp-armv8d16sp fpregs "
                           "fix-cmse-cve-2021-35465 hwdiv no-branch-predictor slowfpvfmx slowfpvmlx mclass noarm "
                           "loop-align thumb2 use-misched v7clrex vfp2sp vfp3d16sp vfp4d16sp v4t v5te v5t v6k v6m v6 "
                           "v6t2 v7 v8m v8m.main thumb-mode"},
        {"arm-cortex-m55", "armv8.1-m.main 8msecext acquire-release db dsp fp16 fp64 fp-armv8d16 fp-armv8d16sp fpregs "
                           "fpregs16 fpregs64 fix-cmse-cve-2021-35465 fullfp16 hwdiv no-branch-predictor slowfpvmlx "
                           "lob mclass noarm loop-align ras thumb2 use-misched v7clrex vfp2 vfp2sp vfp3d16 vfp3d16sp "
                           "vfp4d16 vfp4d16sp mve.fp mve v4t v5te v5t v6k v6m v6 v6t2 v7 v8m v8m.main v8.1m.main "
                           "thumb-mode m55"},
        {"arm-cortex-a9", "armv7-a aclass avoid-partial-cpsr vldn-align d32 db dsp expand-fp-mlx fp16 fp64 fpregs "
                          "fpregs64 ret-addr-stack vmlx-hazards mp muxed-units neon neon-fpmovs perfmon prefer-vmovsr "
                          "thumb2 trustzone v7clrex vfp2 vfp2sp vfp3 vfp3d16 vfp3d16sp vfp3sp vmlx-forwarding v4t "
                          "v5te v5t v6k v6m v6 v6t2 v7 v8m thumb-mode a9"},
        {"arm-cortex-r5", "armv7-r avoid-partial-cpsr db dsp fp64 fpregs fpregs64 hwdiv-arm hwdiv ret-addr-stack "
                          "slowfpvfmx slowfpvmlx perfmon rclass slow-fp-brcc thumb2 v7clrex vfp2 vfp2sp vfp3d16 "
                          "vfp3d16sp v4t v5te v5t v6k v6m v6 v6t2 v7 v8m thumb-mode r5"},
    };
    // No processor is selected: the listing describes the table row, not what this simulator has
    // enabled.
    ARM32Simulator sim;
    for (const auto& [name, names] : expect) {
        u32 i = 0;
        while (i < kArmPropertyRows && name != ArchPropertyTable[i].name) ++i;
        ASSERT_LT(i, kArmPropertyRows) << name;
        const PropertyInfo* info = sim.GetArchProperty(i);
        ASSERT_NE(info, nullptr) << name;
        std::set<std::string> listed;
        for (u32 k = 0; k < info->impliedCount; ++k) listed.insert(info->implied[k]);
        std::set<std::string> wanted;
        std::istringstream words(names);
        for (std::string w; words >> w;) wanted.insert(w);
        EXPECT_EQ(listed, wanted) << name;
        // A set swallows repeats, so a name listed twice would pass the comparison above; only the
        // count gives it away.
        EXPECT_EQ(listed.size(), info->impliedCount) << name << " lists a property twice";
    }
}

// Every processor row against LLVM's own assembler for that processor: an
// instruction of an extension assembles exactly when the row enables the
// properties the instruction needs.
TEST(ArmProperties, ProcessorRowsAgreeWithLlvmMc) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC19);
    // One instruction with the properties it depends on. All of them must be enabled: vadd.f64
    // needs vfp2sp and fp64, so a row with vfp2sp alone, such as arm-cortex-m4, must have it
    // rejected.
    struct Probe {
        bool arm;                               // ARM state, else Thumb state
        const char* text;                       // one instruction
        std::vector<const char*> needs;         // properties that must all be enabled
    };
    const std::vector<Probe> probes = {
        {true, "sdiv r0, r1, r2", {"hwdiv-arm"}},
        {true, "smc #0", {"trustzone"}},
        {true, "hvc #0", {"virtualization"}},
        {true, "pldw [r0]", {"mp"}},
        {true, "dfb", {"dfb"}},
        {false, "sdiv r0, r1, r2", {"hwdiv"}},
        {false, "qadd8 r0, r1, r2", {"thumb2", "dsp"}},
        {false, "movw r0, #1", {"v8m"}},
        {false, "lda r0, [r1]", {"acquire-release"}},
        {false, "sg", {"8msecext"}},
        {false, "mrs r0, primask", {"mclass"}},
        {false, "esb", {"ras"}},
        {false, "crc32b r0, r1, r2", {"crc"}},
        {false, "vadd.f32 s0, s1, s2", {"vfp2sp"}},
        {false, "vadd.f64 d0, d1, d2", {"vfp2sp", "fp64"}},
        {false, "vldr d16, [r0]", {"fpregs", "d32"}},
        {false, "vfma.f32 s0, s1, s2", {"vfp4d16sp"}},
        {false, "vcvtb.f32.f16 s0, s1", {"fp16"}},
        {false, "vcvta.s32.f32 s0, s1", {"fp-armv8d16sp"}},
        {false, "vadd.f16 s0, s1, s2", {"fullfp16"}},
        {false, "vadd.i8 d0, d1, d2", {"neon"}},
        {false, "aese.8 q0, q1", {"aes"}},
        {false, "sha1h.32 q0, q1", {"sha2"}},
        {false, "vsdot.s8 d0, d1, d2", {"dotprod"}},
        {false, "vfmal.f16 d0, s1, s2", {"fp16fml"}},
        {false, "vdot.bf16 d0, d1, d2", {"bf16"}},
        {false, "vsmmla.s8 q0, q1, q2", {"i8mm"}},
        {false, "sb", {"sb"}},
        {false, "vaddv.u32 r0, q1", {"mve"}},
        {false, "vcmul.f32 q0, q1, q2, #90", {"mve.fp"}},
        {false, "dls lr, r0", {"lob"}},
        {false, "pacg r0, r1, r2", {"pacbti"}},
    };
    // The captured number is the line of the input, and each probe takes exactly one line, so it
    // identifies the rejected probe.
    static const std::regex errorLine(R"(^<stdin>:(\d+):\d+: error:)");
    int processors = 0;
    for (u32 i = 0; i < kArmPropertyRows; ++i) {
        const ArchPropertyRow& row = ArchPropertyTable[i];
        if (row.index >= 0) continue;
        const std::string cpu = std::string(row.name).substr(4);  // without "arm-"
        bool known = true;
        for (bool arm : {true, false}) {
            // Rows with noarm have no ARM state and are tried in Thumb only.
            if (arm && row.implied.Has(ARMPROP_NOARM)) continue;
            std::vector<const Probe*> used;
            std::string source;
            for (const Probe& p : probes) {
                if (p.arm != arm) continue;
                // llvm-mc 19 gives v7-A processors no NEON unless asked for it;
                // here the v7-A architecture includes NEON, as those cores have.
                if (row.implied.Has(ARMPROP_ARMV7_A) && std::strcmp(p.needs[0], "neon") == 0) continue;
                // Only probes that reach the source are recorded, in the same order, so that
                // used[k] stays on input line k + 1 even when others are skipped.
                used.push_back(&p);
                source += std::string(p.text) + "\n";
            }
            // The assembler carries on after an error, so one run for each processor and state
            // reports every rejected probe at once.
            const auto r = kelvo::test::RunTool(
                {KELVO_PEER_LLVM_MC19, arm ? "--triple=arm-none-eabi" : "--triple=thumb-none-eabi", "-mcpu=" + cpu,
                 "-filetype=null"},
                source);
            // For a name it does not know, the tool only warns and assembles for a default
            // processor, and the results would say nothing about this row.
            if (r.err.find("not a recognized processor") != std::string::npos) {
                known = false;  // newer than this LLVM
                break;
            }
            std::set<size_t> rejected;
            for (const std::string& line : kelvo::test::SplitLines(r.err)) {
                std::smatch m;
                if (std::regex_search(line, m, errorLine)) rejected.insert(std::stoul(m[1]));
            }
            for (size_t k = 0; k < used.size(); ++k) {
                bool enabled = true;
                for (const char* need : used[k]->needs) {
                    const ArchPropertyRow* n = Row(need);
                    ASSERT_NE(n, nullptr) << need;
                    enabled = enabled && row.implied.Has(static_cast<u32>(n->index));
                }
                // The comparison works both ways: it fails when the row lacks a property the
                // processor has and when it enables one too many. Input lines count from 1, hence
                // k + 1.
                EXPECT_EQ(enabled, rejected.count(k + 1) == 0)
                    << row.name << (arm ? " ARM: " : " Thumb: ") << used[k]->text << "\n" << r.err;
            }
        }
        // Adds 1 for a known processor and 0 for an unknown one.
        processors += known;
    }
    // Allows at most seven of the 67 processors to be unknown to the tool; with more, the test
    // would check too little.
    EXPECT_GE(processors, 60);
}

TEST(ArmRegisters, IdsRoundTripAndProfileViews) {
    ARM32Simulator sim;
    sim.SetArchProperty("arm-cortex-m4", true);
    // The value carries the id, so a read that goes to another register shows whose value it
    // returned.
    for (u32 id = 11; id <= 25; ++id) {
        sim.WriteRegister(id, 0x1000 + id);
        EXPECT_EQ(sim.ReadRegister(id), 0x1000u + id);
    }
    // All are written before the first is read, so two ids that share storage would be caught; the
    // loop above reads each one back at once and could not see that.
    for (u32 id = 27; id <= 58; ++id) sim.WriteRegister(id, 0xAB000000u + id);
    for (u32 id = 27; id <= 58; ++id) EXPECT_EQ(sim.ReadRegister(id), 0xAB000000u + id);
    // Ids 61 and 93 are two views of the same 64 bits, as are 90 and 122 below, so a write through
    // one must be visible through the other.
    sim.WriteRegister(61, 0x1122334455667788ull);
    EXPECT_EQ(sim.ReadRegister(93), 0x1122334455667788ull);
    sim.WriteRegister(90, 7);
    EXPECT_EQ(sim.ReadRegister(122), 7u);
    // An address written to id 0 can switch to Thumb state through bit 0, but an even one does not
    // switch back. The bit is not kept in the address: 0x101 reads back as 0x100 from id 26.
    sim.thumb = 1;
    sim.WriteRegister(0, 0x100);
    EXPECT_EQ(sim.thumb, 1);
    sim.thumb = 0;
    sim.WriteRegister(0, 0x101);
    EXPECT_EQ(sim.thumb, 1);
    EXPECT_EQ(sim.ReadRegister(26), 0x100u);
    // Flags: N = 1, Z = 1 reads back as N = 1, Z = 0.
    sim.WriteRegister(123, 0);
    EXPECT_EQ(sim.ReadRegister(123) & 0xF0000000u, 0u);
    sim.WriteRegister(123, 0xC0000000u | (1u << 24));
    EXPECT_EQ(sim.ReadRegister(123) & 0xF0000000u, 0x80000000u);
    // These ids are the banked registers of the A profile (the next test reads 127 and 129); on an
    // M-profile core they read as zero.
    for (u32 id = 127; id <= 134; ++id) EXPECT_EQ(sim.ReadRegister(id), 0u);
    // Only bit 0 of the value is kept: 3 reads back as 1.
    sim.WriteRegister(135, 3);
    EXPECT_EQ(sim.ReadRegister(135), 1u);
    // An unassigned id yields a description with a null name, not a null pointer, both inside the
    // id range and beyond it.
    EXPECT_EQ(sim.GetRegisterInfo(5)->name, nullptr);
    EXPECT_EQ(sim.GetRegisterInfo(200)->name, nullptr);
    EXPECT_STREQ(sim.GetRegisterInfo(136)->name, "BASEPRI");
    EXPECT_STREQ(sim.GetRegisterInfo(92)->name, "Q0_HIGH");
    u32 count = 0;
    const RegisterDescription* table = sim.GetRegisterTable(&count);
    EXPECT_EQ(count, 126u);
    // An entry with id 0 ends the table after its 126 registers. Positions are not ids: the ids
    // run past 126.
    EXPECT_EQ(table[126].id, 0u);
    EXPECT_EQ(table[80].bits, 128);
    EXPECT_STREQ(sim.GetVersionInfo()->text, "Tolvan ARM32 simulator version 1.4.0");
}

TEST(ArmRegisters, BankedRegistersFollowTheMode) {
    ARM32Simulator sim;
    sim.SetArchProperty("arm-cortex-a9", true);
    sim.Reset();
    // 0xD3 is mode 0x13 (Supervisor) with both interrupt mask bits, 0xC0, set.
    EXPECT_EQ(sim.modeByte, 0xD3);
    sim.r[13] = 0x5000;  // svc
    ASSERT_EQ(sim.SwitchMode(0x12), 1);
    // Leaving a mode stores its live R13 in the bank, here in slot 3 for Supervisor.
    EXPECT_EQ(sim.banked.ar.bankedSp[3], 0x5000u);
    sim.r[13] = 0x6000;  // irq
    // In IRQ mode the current stack pointer is in r[13] and the bank is out of date, so id 129
    // must read the live register. After the switch back, the same id must read the bank.
    EXPECT_EQ(sim.ReadRegister(129), 0x6000u);
    sim.banked.ar.bankedSp[0] = 0x7000;
    EXPECT_EQ(sim.ReadRegister(127), 0x7000u);
    ASSERT_EQ(sim.SwitchMode(0x13), 1);
    EXPECT_EQ(sim.ReadRegister(129), 0x6000u);
    EXPECT_EQ(sim.r[13], 0x5000u);
    // 0x15 is no mode number, and the switch is refused with 0.
    EXPECT_EQ(sim.SwitchMode(0x15), 0);
    EXPECT_EQ(sim.ReadRegister(125), 0u);
    EXPECT_EQ(sim.ReadRegister(135), 0u);
    // WriteCPSR: flags only; control in User mode refused.
    EXPECT_EQ(sim.WriteCPSR(8, 0x20000000u), 0);
    // The first argument selects the fields: 8 the flags, 1 the control byte. A flags-only write
    // returns 0 although it takes effect, so 0 does not mean that the write was refused.
    EXPECT_EQ(sim.flagC, 1);
    EXPECT_EQ(sim.WriteCPSR(1, 0x1F), 1);
    EXPECT_EQ(sim.modeByte & 0x1F, 0x1F);
    // The control byte is replaced as a whole: the value 0x1F has the two mask bits clear, so the
    // interrupts masked since reset are enabled again.
    EXPECT_EQ(sim.modeByte & 0xC0, 0);
    // User mode may not change the control byte, so the write below returns 0 and the mode stays
    // 0x10.
    ASSERT_EQ(sim.SwitchMode(0x10), 1);
    EXPECT_EQ(sim.WriteCPSR(1, 0x13), 0);
    EXPECT_EQ(sim.modeByte & 0x1F, 0x10);
}

TEST(ArmFpscr, RoundTripsThroughTheHostEnvironmentAndAcrossThreads) {
    ARM32Simulator sim;
    sim.SetArchProperty("arm-cortex-m4", true);
    // Register access (server side) goes through the saved environment.
    sim.WriteRegister(124, 0x00C00000);
    // 0x00C00000 is a rounding mode field of 3, round toward zero.
    EXPECT_EQ(sim.ReadRegister(124), 0x00C00000u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);  // the caller's own environment is untouched
    sim.WriteRegister(124, 0x10);  // IXC
    EXPECT_EQ(sim.ReadRegister(124), 0x10u);
    // The run thread's view: loading the environment shows round-to-zero and IXC.
    sim.WriteRegister(124, 0x00C00010);
    std::fenv_t saved;
    // Loading changes the rounding mode and exception flags of the test's own thread, so they are
    // saved first. The checks up to the restore are EXPECTs: an ASSERT that failed would return
    // early and leave later tests rounding toward zero.
    std::fegetenv(&saved);
    sim.LoadFpEnvironment();
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    EXPECT_EQ(sim.ReadFPSCR(), 0x00C00010u);
    std::fesetenv(&saved);
}

TEST(ArmSystemSpace, PrioritiesTimerAndCounters) {
    ARM32Simulator sim;
    sim.SetArchProperty("arm-cortex-m4", true);
    // Distinct bytes show which ones are kept: byte 2 (0xBB) is the PendSV priority and byte 3
    // (0xAA) that of the timer. The lower two are dropped, so the read gives 0xAABB0000.
    u64 v = 0xAABBCCDD;
    ASSERT_TRUE(sim.AccessSystemSpace(0xE000ED20, 4, true, &v));
    EXPECT_EQ(sim.pendSvPriority, 0xBB);
    EXPECT_EQ(sim.timerPriority, 0xAA);
    ASSERT_TRUE(sim.AccessSystemSpace(0xE000ED20, 4, false, &v));
    EXPECT_EQ(v, 0xAABB0000u);
    // The reload value goes in before the control register, whose 7 sets the enable, interrupt and
    // clock source bits; the countdown then starts at the full 1000.
    v = 1000;
    sim.AccessSystemSpace(0xE000E014, 4, true, &v);
    v = 7;
    sim.AccessSystemSpace(0xE000E010, 4, true, &v);
    EXPECT_TRUE(sim.countInstructions);
    EXPECT_TRUE(sim.countdownEnabled);
    EXPECT_TRUE(sim.reselectRunLoop);
    EXPECT_EQ(sim.GetTimerCountdown(), 1000u);
    // Moves the instruction count straight to the end of the countdown instead of running 1000
    // instructions.
    sim.instructionCounter = 1000;
    DecodedSlot* next = nullptr;
    sim.banked.m.primask = 1;  // keeps the exception pending; no memory needed
    sim.ProcessTimerEvent(&next);
    EXPECT_EQ(sim.timerState, 1);
    // Bit 16 says that the timer has reached zero since the last read, and reading clears it: the
    // first read sees it, the second does not.
    sim.AccessSystemSpace(0xE000E010, 4, false, &v);
    EXPECT_TRUE(v & 0x10000);
    sim.AccessSystemSpace(0xE000E010, 4, false, &v);
    EXPECT_FALSE(v & 0x10000);
    v = 0;
    EXPECT_TRUE(sim.AccessSystemSpace(0xE000E100, 4, false, &v));
    ARM32Simulator a;
    a.SetArchProperty("arm-cortex-a9", true);
    // This register block belongs to the M profile, so on an A-profile core the access is
    // declined.
    EXPECT_FALSE(a.AccessSystemSpace(0xE000ED08, 4, false, &v));
}

TEST(ArmDecodeHelpers, ImmediatesShiftsAndLists) {
    DecodedSlot s{};
    // The top four bits of the 12 rotate the low byte right by twice their value: 4 turns 0xFF by
    // 8 bits into 0xFF000000.
    DecodeModImmA32(&s, 0x4FF);
    EXPECT_EQ(s.imm, 0xFF000000u);
    EXPECT_EQ(s.immCarry, 1);
    DecodeModImmA32(&s, 0x0AB);
    EXPECT_EQ(s.imm, 0xABu);
    EXPECT_EQ(s.immCarry, 0);
    // T32 imm12 is i:imm3:imm8.
    EXPECT_EQ(DecodeModImmT32(&s, 1u << 8), 1);  // imm3 = 1 replicates a zero byte
    // With i = 1 the five bits i:imm3:a give a rotation, here 16. The byte's top bit is implied,
    // so 0x55 stands for 0xD5, and the result is 0x00D50000.
    EXPECT_EQ(DecodeModImmT32(&s, (1u << 11) | 0x55), 0);
    EXPECT_EQ(s.imm, 0x00D50000u);
    EXPECT_EQ(DecodeModImmT32(&s, 0x4AB), 0);  // imm3 = 4, a = 1: 0xAB rotated right by 9
    EXPECT_EQ(s.imm, 0x55800000u);
    EXPECT_EQ(s.immCarry, 1);
    // imm3 = 3 repeats the byte in all four positions.
    EXPECT_EQ(DecodeModImmT32(&s, 0x3AB), 0);
    EXPECT_EQ(s.imm, 0xABABABABu);
    EXPECT_EQ(s.immCarry, 0);
    EXPECT_EQ(DecodeShiftA32(&s, 0, 1), 1);  // LSR #0 means 32
    EXPECT_EQ(s.op[4], 32);
    // LSL #0 shifts nothing and has kind 4 of its own, apart from the real LSL kind.
    EXPECT_EQ(DecodeShiftA32(&s, 0, 0), 4);
    EXPECT_EQ(DecodeShiftA32(&s, 0, 3), kShiftRrx);  // ROR #0 is RRX, a kind of its own
    EXPECT_EQ(s.op[4], 0);
    // A type of 3 with an amount of 0 stays in the slot for RRX; the disassembler tells it from
    // ROR by just that pair.
    EXPECT_EQ(s.op[5], 3);
    EXPECT_EQ(DecodeShiftA32(&s, 1, 3), 3);
    // Five kinds for each condition: 2 * 5 + 3 = 13. RRX lies behind all 15 conditions, at 15 * 5
    // = 75, and is the same entry whatever the condition.
    EXPECT_EQ(ShiftEntry(2, 3), 13u);
    EXPECT_EQ(ShiftEntry(2, kShiftRrx), 75u);
    EXPECT_EQ(DecodeShiftT32(&s, 31, 2), 2);
    EXPECT_EQ(s.op[4], 31);
    // The byte is split, with its high bits from bit 16 up and its low four at the bottom: 1 and 2
    // make 0x12. Selector 13 shifts it left by 16 and fills with ones, and the 32-bit result is
    // doubled to 64 bits.
    EXPECT_EQ(DecodeSimdShiftedImm(&s, (13u << 8) | (1u << 16) | 2, 0), 0);
    EXPECT_EQ(s.link.value, 0x0012FFFF0012FFFFull);
    // Selector 14 is not a shifted form, and the helper refuses it with 1.
    EXPECT_EQ(DecodeSimdShiftedImm(&s, 14u << 8, 0), 1);
    EXPECT_EQ(DecodeSimdShiftedImm(&s, (10u << 8) | 0x5, 0), 0);
    EXPECT_EQ(s.link.value, 0x0500050005000500ull);
    // Selector 15 expands the byte 0x70 to a single-precision 1.0, 0x3F800000, in both halves.
    EXPECT_EQ(DecodeSimdModImm(&s, (15u << 8) | (7u << 16), 0), 0);
    EXPECT_EQ(s.link.value, 0x3F8000003F800000ull);
    ASSERT_EQ(DecodeRegisterList(&s, 0x00F0), 0);
    EXPECT_EQ(s.op[2], 4);
    EXPECT_EQ(s.op[1], 4);
    EXPECT_EQ(s.link.h[0], 0xFFF0);
    // An empty register list is refused.
    EXPECT_EQ(DecodeRegisterList(&s, 0), 1);
    EXPECT_EQ(ClassifyMveCmode(0), 0);
    EXPECT_EQ(ClassifyMveCmode(0x0B), 2);
    EXPECT_EQ(ClassifyMveCmode(0x08), 1);
    ARM32Simulator sim;
    // Register 17 exists only with 32 doubleword registers, so it is refused until d32 is enabled.
    s.op[1] = 17;
    EXPECT_EQ(sim.RequiresD32(&s, 2), 1);
    sim.SetArchProperty("d32", true);
    EXPECT_EQ(sim.RequiresD32(&s, 2), 0);
    sim.SetArchProperty("arm-cortex-m55", true);
    sim.banked.m.tailMask = 0xFFFF;
    // One predicate bit for each byte: 0x00FF lets the low eight bytes through, so of Q1 only d[2]
    // is written and d[3] keeps its zero.
    sim.banked.m.vpr = 0x00FF;
    u8 src[16];
    std::memset(src, 0x5A, 16);
    sim.WritePredicatedQ8(1, src);
    EXPECT_EQ(sim.d[2], 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(sim.d[3], 0u);
    EXPECT_EQ(sim.banked.m.vpr, 0xFF00);
}

TEST(ArmDisassembly, FormatLanguage) {
    ARM32Simulator sim;
    DecodedSlot s{};
    // Formats are stored as an id in the slot, so each one is interned first. The mnemonic with
    // its condition is padded to eight columns, whatever single space the format holds.
    auto text = [&](const char* format) {
        s.formatId = sim.InternFormat(format);
        return std::string(sim.Disassemble(&s));
    };
    // The slot holds the condition number plus one: 1 prints eq, and 0 means no condition and
    // prints nothing.
    s.cond = 1;
    s.op[0] = 0, s.op[1] = 1, s.op[2] = 2;
    EXPECT_EQ(text("add%c %0r, %1r, %2r%S"), "addeq   R0, R1, R2");
    // The amount is still 0, and type 3 with amount 0 prints as RRX; type 0 with amount 0 printed
    // no shift at all.
    s.op[5] = 3;
    EXPECT_EQ(text("add%c %0r, %1r, %2r%S"), "addeq   R0, R1, R2, RRX");
    s.op[4] = 4, s.op[5] = 1;
    EXPECT_EQ(text("add%c %0r, %1r, %2r%S"), "addeq   R0, R1, R2, LSR #4");
    // Clears the condition and shift left by the cases above, which would otherwise appear in the
    // texts below.
    s = DecodedSlot{};
    s.imm = 0x08000124;
    EXPECT_EQ(text("b%c %A"), "b       08000124");
    // Bits 4 to 7 and 14. A run of four is written as a range, while the two neighbours in the
    // next case are listed one by one.
    s.imm = 0x40F0;
    EXPECT_EQ(text("push %R"), "push    {R4-R7,LR}");
    s.imm = 0x0030;
    EXPECT_EQ(text("push %R"), "push    {R4,R5}");
    // Immediates up to 255 print in decimal, larger ones in hexadecimal.
    s.imm = 255;
    EXPECT_EQ(text("mov %I"), "mov     255");
    s.imm = 256;
    EXPECT_EQ(text("mov %I"), "mov     0x100");
    // Id 0 stands for a slot without a format.
    s.formatId = 0;
    EXPECT_STREQ(sim.Disassemble(&s), "????");
    // An unknown conversion, or an operand number that the conversion does not take, replaces the
    // whole text instead of leaving a partial one.
    EXPECT_EQ(text("x %q"), "disassembly error");
    EXPECT_EQ(text("x %4r"), "disassembly error");
}

}  // namespace
