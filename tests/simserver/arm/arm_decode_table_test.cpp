// The ARM decode tables: row layout and order, the form-name pool, the exclusion lists,
// the extension conditions over the architecture properties, and the rows whose values the
// documentation spells out.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"
#include "arm_decoder.h"
#include "arm_property_ids.h"

namespace {

const DecodeRow* FindRow(const DecodeRow* table, u32 rows, const std::string& name) {
    for (u32 r = 1; r <= rows; ++r)
        if (name == DecodeRowName(table[r]))
            return &table[r];
    return nullptr;
}
const DecodeRow& A32(const std::string& name) {
    const DecodeRow* r = FindRow(A32DecodeTable, kA32DecodeRows, name);
    if (r == nullptr)
        throw std::runtime_error("no A32 row " + name);
    return *r;
}
const DecodeRow& Thumb(const std::string& name) {
    const DecodeRow* r = FindRow(ThumbDecodeTable, kThumbDecodeRows, name);
    if (r == nullptr)
        throw std::runtime_error("no Thumb row " + name);
    return *r;
}

TEST(ArmDecodeTables, RowsStandInByteOrderOfTheirNames) {
    EXPECT_EQ(kA32DecodeRows, 2038u);
    EXPECT_EQ(kThumbDecodeRows, 3013u);
    for (const DecodeRow* t : {A32DecodeTable, ThumbDecodeTable}) {
        EXPECT_EQ(t[0].name, 0);
        EXPECT_EQ(t[0].mask, 0u);
        EXPECT_EQ(t[0].decode, nullptr);
        EXPECT_FALSE(DecodeRowMatches(t[0], 0));
    }
    for (u32 r = 2; r <= kA32DecodeRows; ++r)
        EXPECT_LT(std::strcmp(DecodeRowName(A32DecodeTable[r - 1]), DecodeRowName(A32DecodeTable[r])), 0);
    for (u32 r = 2; r <= kThumbDecodeRows; ++r)
        EXPECT_LT(std::strcmp(DecodeRowName(ThumbDecodeTable[r - 1]), DecodeRowName(ThumbDecodeTable[r])), 0);
    EXPECT_STREQ(DecodeRowName(A32DecodeTable[1]), "ADCri");
    EXPECT_STREQ(DecodeRowName(A32DecodeTable[kA32DecodeRows]), "sysSTMIB_UPD");
    // The Thumb name groups of the documentation.
    const std::vector<std::pair<u32, const char*>> groups = {
        {1, "AESD"}, {5, "BF16"}, {12, "CDE_"}, {42, "FCONSTD"}, {52, "MVE_"}, {897, "NEON_"}, {905, "SHA"},
        {915, "V"}, {2537, "t2"}, {2930, "t"}};
    for (auto [row, prefix] : groups)
        EXPECT_EQ(std::strncmp(DecodeRowName(ThumbDecodeTable[row]), prefix, std::strlen(prefix)), 0) << row;
    EXPECT_STREQ(DecodeRowName(ThumbDecodeTable[2929]), "t2WLS");
    EXPECT_STREQ(DecodeRowName(ThumbDecodeTable[3013]), "t__brkdiv0");
    for (u32 r = 1; r <= kThumbDecodeRows; ++r) {
        const DecodeRow& row = ThumbDecodeTable[r];
        EXPECT_EQ(row.match & ~row.mask, 0u);
        if (row.mask >= 0x10000) {
            EXPECT_EQ(row.mask >> 29, 7u) << DecodeRowName(row);
            EXPECT_EQ(row.match >> 29, 7u) << DecodeRowName(row);
        }
    }
}

TEST(ArmDecodeTables, FormNamePoolHoldsEveryNameOnce) {
    EXPECT_EQ(kFormNameTableSize, 38130u);
    EXPECT_STREQ(FormNameTable, "??");
    std::vector<std::string> names;
    for (u32 off = 3; off < kFormNameTableSize; off += u32(names.back().size()) + 1)
        names.push_back(FormNameTable + off);
    EXPECT_EQ(names.size(), 3420u);
    EXPECT_EQ(FormNameTable[kFormNameTableSize - 1], '\0');
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(names[i - 1], names[i]);
    std::set<std::string> a32, thumb;
    for (u32 r = 1; r <= kA32DecodeRows; ++r)
        a32.insert(DecodeRowName(A32DecodeTable[r]));
    for (u32 r = 1; r <= kThumbDecodeRows; ++r)
        thumb.insert(DecodeRowName(ThumbDecodeTable[r]));
    u32 both = 0;
    std::vector<std::string> rowless;
    for (const std::string& n : names) {
        both += a32.count(n) && thumb.count(n);
        if (!a32.count(n) && !thumb.count(n))
            rowless.push_back(n);
    }
    EXPECT_EQ(both, 1633u);
    EXPECT_EQ(rowless, (std::vector<std::string>{"MVE_VMOV_from_lane_32", "MVE_VMOV_to_lane_32"}));
}

TEST(ArmDecodeTables, ExclusionListsArePackedAtTheirIndexes) {
    ASSERT_EQ(kDecodeExclusionWords, 177u);
    EXPECT_EQ(DecodeExclusionList[0], 0u);
    const std::vector<u32> starts = {1,   6,   9,   12,  15,  18,  23,  26,  29,  36,  39,  44,  47,
                                     52,  57,  64,  69,  72,  77,  80,  85,  88,  91,  100, 107, 114,
                                     123, 128, 131, 134, 137, 140, 143, 148, 151, 158, 167, 170};
    u32 k = 1;
    for (u32 s : starts) {
        EXPECT_EQ(k, s);
        while (DecodeExclusionList[k] != 0)
            k += 2;
        ++k;
    }
    EXPECT_EQ(k, 177u);
    // List 158, the longest with list 91 and 114: four pairs.
    const u32 expect158[] = {0x0010000F, 0x0010000D, 0x0010000F, 0x0010000F, 0x000F0000, 0x000F0000,
                             0x000F0000, 0x000D0000, 0};
    EXPECT_EQ(std::memcmp(DecodeExclusionList + 158, expect158, sizeof expect158), 0);
}

struct Telling {
    const char* name;
    bool thumb;
    u32 mask, match;
    u16 ext, excl;
};

// Rows whose values the documentation gives (a sample of every class).
const Telling kTelling[] = {
    {"ADCri", false, 0x0FE00000, 0x02A00000, 0, 0},        {"ADCrsr", false, 0x0FE00090, 0x00A00010, 0, 1},
    {"ADDri", false, 0x0FE00000, 0x02800000, 0, 6},        {"ADR", false, 0x0F3F0000, 0x020F0000, 0, 0},
    {"CMPrr", false, 0x0FF0FFF0, 0x01500000, 0, 0},        {"MOVPCLR", false, 0x0FFFFFFF, 0x01A0F00E, 0, 0},
    {"MOVr_TC", false, 0x0FE00FF0, 0x01A00000, 0, 0},      {"MOVTi16", false, 0x0FF00000, 0x03400000, 4, 9},
    {"MLA", false, 0x0FE000F0, 0x00200090, 0, 29},         {"SDIV", false, 0x0FF0F0F0, 0x0710F010, 28, 0},
    {"LDR_POST_IMM", false, 0x0F700000, 0x04100000, 0, 36}, {"LDA", false, 0x0FF00FFF, 0x01900C9F, 21, 36},
    {"SWP", false, 0x0FF00FF0, 0x01000090, 9, 57},         {"BL", false, 0xFF000000, 0xEB000000, 0, 0},
    {"BX", false, 0xFFFFFFF0, 0xE12FFF10, 6, 12},          {"BX_RET", false, 0x0FFFFFFF, 0x012FFF1E, 6, 0},
    {"TRAP", false, 0xFFFFFFFF, 0xE7FFDEFE, 0, 0},         {"MRS", false, 0x0FFF0FFF, 0x010F0000, 0, 9},
    {"CPS2p", false, 0xFFF3FE3F, 0xF1000000, 0, 0},        {"MRRC", false, 0x0FF00E00, 0x0C500E00, 0, 1},
    {"CDP", false, 0x0F000E10, 0x0E000E00, 9, 0},          {"VADDD", false, 0x0FB00F50, 0x0E300B00, 36, 0},
    {"FMSTAT", false, 0x0FFFFFFF, 0x0EF1FA10, 18, 0},      {"VRINTAD", false, 0xFFBF0FD0, 0xFEB80B40, 42, 0},
    {"VMOVHR", false, 0x0FF00F7F, 0x0E000910, 51, 72},     {"VMRS_FPEXC", false, 0x0FFF0FFF, 0x0EF80A10, 37, 9},
    {"VINSH", false, 0xFFBF0FD0, 0xFEB00AC0, 16, 0},       {"VADDv2i64", false, 0xFFB00F50, 0xF2300840, 34, 0},
    {"VSHRsv1i64", false, 0xFF800FD0, 0xF2800090, 34, 0},  {"VCVTxs2fd", false, 0xFF800FD0, 0xF2800E10, 34, 0},
    {"VORRiv2i32", false, 0xFEB809F0, 0xF2800110, 34, 0},  {"VDUP32d", false, 0x0FF00F7F, 0x0E800B10, 34, 0},
    {"VLD1d32wb_register", false, 0xFFB00FE0, 0xF4200780, 34, 64},
    {"VLD4q8_UPD", false, 0xFFB00FC0, 0xF4200100, 34, 69}, {"VCMLAv4f32", false, 0xFE300F50, 0xFC300840, 38, 0},
    {"VQRDMLAHv4i16", false, 0xFFB00F50, 0xF3100B10, 53, 0},
    {"tADDspr", true, 0xFF87, 0x4485, 0, 0},               {"tBL", true, 0xF800D000, 0xF000D000, 0, 0},
    {"tBLXi", true, 0xF800D001, 0xF000C000, 90, 0},        {"tCPS", true, 0xFFE8, 0xB660, 0, 0},
    {"tHINT", true, 0xFF0F, 0xBF00, 91, 0},                {"tSETEND", true, 0xFFF7, 0xB650, 92, 0},
    {"t2ADDri", true, 0xFBE08000, 0xF1000000, 64, 26},     {"t2ADR", true, 0xFB5F8000, 0xF20F0000, 64, 0},
    {"t2SSAT16", true, 0xFFF0F0F0, 0xF3200000, 83, 80},    {"t2ORRrs", true, 0xFFE08000, 0xEA400000, 64, 158},
    {"t2MCR", true, 0xFF100E10, 0xEE000E10, 64, 0},        {"VADDD", true, 0xFFB00F50, 0xEE300B00, 36, 77},
    {"VADDv8i8", true, 0xFFB00F50, 0xEF000800, 34, 0},     {"VMOVv2i32", true, 0xEFB800F0, 0xEF800010, 34, 0},
    {"VLD1LNd16", true, 0xFFB00F0F, 0xF9A0040F, 34, 0},    {"VDUP32d", true, 0xFFF00F7F, 0xEE800B10, 34, 77},
};

TEST(ArmDecodeTables, DocumentedRowsHaveTheirValues) {
    for (const Telling& t : kTelling) {
        SCOPED_TRACE(t.name);
        const DecodeRow& r = t.thumb ? Thumb(t.name) : A32(t.name);
        EXPECT_EQ(r.mask, t.mask);
        EXPECT_EQ(r.match, t.match);
        EXPECT_EQ(r.extension, t.ext);
        EXPECT_EQ(r.exclusion, t.excl);
        EXPECT_NE(r.decode, nullptr);
    }
}

TEST(ArmDecodeTables, ExclusionListsHandWordsToTheSpecialForms) {
    // ADD immediate to the PC without flag setting: ADDri refuses, ADR takes it.
    const u32 addPc = 0xE28F0004;  // add r0, pc, #4
    EXPECT_FALSE(DecodeRowMatches(A32("ADDri"), addPc));
    EXPECT_TRUE(DecodeRowMatches(A32("ADR"), addPc));
    const DecodeCandidates c = A32DecodeCandidates(addPc);
    std::vector<std::string> names;
    for (u32 i = 0; i < c.count; ++i)
        if (DecodeRowMatches(A32DecodeTable[c[i]], addPc))
            names.push_back(DecodeRowName(A32DecodeTable[c[i]]));
    EXPECT_EQ(names, std::vector<std::string>{"ADR"});
    // BX LR: BX refuses by list 12, BX_RET takes it.
    EXPECT_FALSE(DecodeRowMatches(A32("BX"), 0xE12FFF1E));
    EXPECT_TRUE(DecodeRowMatches(A32("BX_RET"), 0xE12FFF1E));
    EXPECT_TRUE(DecodeRowMatches(A32("BX"), 0xE12FFF13));
    // VMRS to the flags is refused by list 9 and taken by FMSTAT.
    EXPECT_FALSE(DecodeRowMatches(A32("VMRS"), 0xEEF1FA10));
    EXPECT_TRUE(DecodeRowMatches(A32("FMSTAT"), 0xEEF1FA10));
    // Thumb: t2LDRi12 with Rn = PC goes to the literal form; writeback rows by bits 3-0.
    EXPECT_FALSE(DecodeRowMatches(Thumb("t2LDRi12"), 0xF8DF0004));
    EXPECT_TRUE(DecodeRowMatches(Thumb("t2LDRpci"), 0xF8DF0004));
    EXPECT_TRUE(DecodeRowMatches(Thumb("VLD1d32"), 0xF920078F));
    EXPECT_FALSE(DecodeRowMatches(Thumb("VLD1d32wb_register"), 0xF920078F));
    EXPECT_FALSE(DecodeRowMatches(Thumb("VLD1d32wb_register"), 0xF920078D));
    EXPECT_TRUE(DecodeRowMatches(Thumb("VLD1d32wb_fixed"), 0xF920078D));
    EXPECT_TRUE(DecodeRowMatches(Thumb("VLD1d32wb_register"), 0xF9200782));
    // MVE_VCMPf32: bit 12 = 0 with bit 0 = 1 refused by list 85.
    const DecodeRow& vcmp = Thumb("MVE_VCMPf32");
    const u32 base = vcmp.match;
    EXPECT_FALSE(DecodeRowMatches(vcmp, base | 0x1));
    EXPECT_TRUE(DecodeRowMatches(vcmp, base | 0x1001));
    EXPECT_TRUE(DecodeRowMatches(vcmp, base));
}

/// Property set after switching the named rows of the property table on, as the server does.
PropertySet Enable(std::initializer_list<const char*> names) {
    PropertySet set;
    for (const char* name : names) {
        bool found = false;
        for (const ArchPropertyRow& row : ArchPropertyTable) {
            if (std::strcmp(row.name, name) == 0) {
                MergePropertySet(&set, &row.implied);
                found = true;
            }
        }
        if (!found)
            ADD_FAILURE() << "no property " << name;
    }
    return set;
}

std::vector<u16> EnabledGroups(const PropertySet& set) {
    std::vector<u16> out;
    for (u16 g = 0; g < 100; ++g)
        if (ARMDecoder::HasFeatureGroup(set, g))
            out.push_back(g);
    return out;
}

using Groups = std::vector<u16>;

TEST(ArmDecodeExtensions, WorkedExamplesEnableTheDocumentedIds) {
    EXPECT_EQ(kDecodeExtensionIds, 93u);
    EXPECT_EQ(EnabledGroups(PropertySet{}), (Groups{0, 9, 92}));
    EXPECT_EQ(EnabledGroups(Enable({"mve"})), (Groups{0,  4,  5,  6,  9,  10, 12, 18, 19, 23, 51, 52, 57, 58, 61,
                                                      63, 64, 67, 69, 70, 71, 72, 77, 78, 80, 82, 83, 90, 91, 92}));
    PropertySet mveOff = Enable({"mve"});
    mveOff.Clear(ARMPROP_MVE);
    for (u16 g : {57, 58})
        EXPECT_FALSE(ARMDecoder::HasFeatureGroup(mveOff, g));
    EXPECT_TRUE(ARMDecoder::HasFeatureGroup(mveOff, 61));
    const PropertySet m4 = Enable({"arm-cortex-m4"});
    EXPECT_EQ(EnabledGroups(m4),
              (Groups{0, 4, 5, 6, 9, 10, 12, 13, 17, 18, 19, 23, 37, 44, 48, 64, 65, 67, 70, 71, 77, 78, 79, 80, 82, 83,
                      85, 91}));
    EXPECT_EQ(EnabledGroups(Enable({"aes"})), (Groups{0, 9, 15, 17, 18, 34, 36, 37, 52, 92}));
    EXPECT_EQ(EnabledGroups(Enable({"crypto"})), (Groups{0, 9, 15, 17, 18, 34, 36, 37, 52, 92}));
    PropertySet m1 = Enable({"v8.1m.main"});
    EXPECT_EQ(EnabledGroups(m1), (Groups{0, 4, 5, 6, 9, 10, 12, 19, 23, 64, 67, 69, 70, 71, 72, 77, 78, 82, 90, 91, 92}));
    m1.Clear(ARMPROP_THUMB2);
    for (u16 g : {64, 69, 70, 77, 78, 82})
        EXPECT_FALSE(ARMDecoder::HasFeatureGroup(m1, g)) << g;
    for (u16 g : {67, 71, 72})
        EXPECT_TRUE(ARMDecoder::HasFeatureGroup(m1, g)) << g;
    // neon alone: the Advanced SIMD rows but not their half-precision or Armv8 kin.
    const PropertySet neon = Enable({"neon"});
    EXPECT_TRUE(ARMDecoder::HasFeatureGroup(neon, 34));
    EXPECT_FALSE(ARMDecoder::HasFeatureGroup(neon, 35));
    EXPECT_FALSE(ARMDecoder::HasFeatureGroup(neon, 40));
    // Ids past the table never hold, whatever is set.
    PropertySet all;
    for (auto& w : all.words)
        w = ~u64{0};
    EXPECT_FALSE(ARMDecoder::HasFeatureGroup(all, 93));
    EXPECT_FALSE(ARMDecoder::HasFeatureGroup(all, 0xFFFF));
}

TEST(ArmDecodeExtensions, PairedIdsAgreeOnEveryFeatureSet) {
    const std::pair<u16, u16> pairs[] = {{61, 63}, {64, 78}, {70, 77}, {80, 83}, {87, 89}};
    const char* cores[] = {"arm-cortex-m0", "arm-cortex-m4", "arm-cortex-m33", "arm-cortex-m55", "arm-cortex-a9",
                           "arm-cortex-r5", "armv8.1-m.main", "armv8-a", "mve.fp", "dsp", "8msecext"};
    for (const char* core : cores) {
        const PropertySet set = Enable({core});
        for (auto [a, b] : pairs)
            EXPECT_EQ(ARMDecoder::HasFeatureGroup(set, a), ARMDecoder::HasFeatureGroup(set, b)) << core << " " << a;
        EXPECT_FALSE(ARMDecoder::HasFeatureGroup(set, 69) && ARMDecoder::HasFeatureGroup(set, 79)) << core;
    }
}

TEST(ArmDecodeExtensions, TestedPropertiesHaveTheDocumentedBits) {
    const std::pair<const char*, u32> bits[] = {
        {"8msecext", 40},   {"aes", 43},          {"acquire-release", 44}, {"bf16", 49},   {"crc", 51},
        {"db", 64},         {"dsp", 66},          {"dotprod", 68},         {"fp16", 71},   {"fp16fml", 72},
        {"fp64", 73},       {"fp-armv8d16sp", 77}, {"fpregs", 79},         {"fpregs16", 80}, {"fpregs64", 81},
        {"fullfp16", 84},   {"hwdiv-arm", 87},    {"hwdiv", 88},           {"lob", 97},    {"mclass", 99},
        {"mp", 100},        {"i8mm", 104},        {"neon", 106},           {"nacl-trap", 109}, {"pacbti", 116},
        {"sb", 130},        {"sha2", 131},        {"thumb2", 141},         {"trustzone", 142}, {"v7clrex", 146},
        {"vfp2sp", 148},    {"vfp3d16sp", 151},   {"vfp4d16sp", 155},      {"virtualization", 158}, {"cde", 160},
        {"mve.fp", 161},    {"mve", 162},         {"v4t", 163},            {"v5te", 164},  {"v5t", 165},
        {"v6k", 166},       {"v6m", 167},         {"v6", 168},             {"v6t2", 169},  {"v7", 170},
        {"v8m", 171},       {"v8m.main", 172},    {"v8", 173},             {"v8.1m.main", 174}, {"v8.1a", 175},
        {"v8.3a", 177},     {"v8.4a", 178}};
    for (auto [name, bit] : bits) {
        bool found = false;
        for (const ArchPropertyRow& row : ArchPropertyTable)
            if (std::strcmp(row.name, name) == 0) {
                EXPECT_EQ(row.index, s32(bit)) << name;
                found = true;
            }
        EXPECT_TRUE(found) << name;
    }
}

/// The callback column at `at`: a name, or a shape call whose parentheses and string
/// literals may hold spaces.
std::string CallbackColumn(const std::string& line, size_t at) {
    at = line.find_first_not_of(" \t", at);
    size_t end = at;
    int depth = 0;
    bool quoted = false;
    for (; end < line.size(); ++end) {
        const char c = line[end];
        if (quoted) {
            if (c == '\\') ++end;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && (c == ' ' || c == '\t')) {
            break;
        }
    }
    return line.substr(at, end - at);
}

/// Rows of the data files: form name to callback, for the A32 table (a32 = true) or the
/// Thumb one, from every row file's section of that instruction set.
std::map<std::string, std::string> Callbacks(bool a32) {
    std::map<std::string, std::string> out;
    for (const char* file : {"a32.tbl", "a32_uncond.tbl", "t16.tbl", "t32.tbl", "vfp.tbl", "neon.tbl", "mve.tbl"}) {
        std::ifstream in(std::string(KELVO_ARM_DECODE_DIR) + "/" + file);
        EXPECT_TRUE(in.good()) << file;
        std::string line;
        bool wanted = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            if (line[0] == '[') {
                wanted = a32 == (line.rfind("[A32]", 0) == 0);
                continue;
            }
            if (!wanted)
                continue;
            std::istringstream fields(line);
            std::string name, pattern, ext, excl;
            fields >> name >> pattern >> ext >> excl;
            EXPECT_EQ(out.count(name), 0u) << name;
            out[name] = CallbackColumn(line, static_cast<size_t>(fields.tellg()));
        }
    }
    return out;
}

TEST(ArmDecodeTables, CallbacksFollowTheDocumentedSharing) {
    const auto a32 = Callbacks(true);
    const auto thumb = Callbacks(false);
    ASSERT_EQ(a32.size(), 2038u);
    ASSERT_EQ(thumb.size(), 3013u);
    auto notSimulated = [](const std::map<std::string, std::string>& m) {
        u32 n = 0;
        for (const auto& [name, cb] : m)
            n += cb == "DecodeNotSimulated";
        return n;
    };
    EXPECT_EQ(notSimulated(a32), 371u);
    // The half-precision conversions (VCVTB, VCVTT) carry out their forms in both tables;
    // among the vector extension's, VMLA and VMLAS (both values of U), VSHL by vector,
    // VREV, and the single-precision VABD, VMAXNM, VMINNM and VCMP; the half-precision moves
    // (VMOV to and from core registers and of an immediate, VINS, VMOVX, VSEL), VLDR and VSTR
    // of FPSCR and FPSCR_NZCVQC.
    EXPECT_EQ(notSimulated(thumb), 818u);
    std::map<std::string, u32> uses;
    for (const auto& [name, cb] : thumb)
        if (cb != "DecodeNotSimulated")
            ++uses[cb];
    EXPECT_EQ(uses.size(), 1004u);
    u32 shared = 0, sharedRows = 0;
    for (const auto& [cb, n] : uses)
        if (n > 1) {
            ++shared;
            sharedRows += n;
        }
    EXPECT_EQ(shared, 59u);
    EXPECT_EQ(sharedRows, 1250u);
    std::set<std::string> a32Callbacks;
    for (const auto& [name, cb] : a32)
        a32Callbacks.insert(cb);
    u32 servingA32 = 0;
    for (const auto& [cb, n] : uses)
        servingA32 += a32Callbacks.count(cb);
    EXPECT_EQ(servingA32, 202u);
    EXPECT_EQ(thumb.at("t2MCR2"), "Decode_MCR");
    // A shape call is one callback wherever it stands: the Thumb RFE with its A32 twin.
    EXPECT_EQ(thumb.at("t2RFEDBW"), "Rfe(kDB, true, \"rfedb %0r!\")");
    EXPECT_EQ(a32.at("RFEDB_UPD"), thumb.at("t2RFEDBW"));
    EXPECT_EQ(a32.at("VSELGTD"), "VfpSelect(kD, HT_VSELD, \"vsel%c D%0:, D%1:, D%2:\")");
    EXPECT_EQ(a32.at("VSELEQD"), a32.at("VSELGTD"));
    EXPECT_EQ(thumb.at("VSELGTS"), "VfpSelect(kS, HT_VSELS, \"vsel%c S%0:, S%1:, S%2:\")");
    EXPECT_EQ(a32.at("MVNsi"), a32.at("MVNr"));
    EXPECT_NE(a32.at("MOVsi"), a32.at("MOVr"));
    // The Advanced SIMD vector forms share one callback per encoding shape.
    for (const char* form : {"VADDv8i8", "VQSUBuv2i64", "VANDd", "VBIFq", "VMAXfq", "VPADDf", "VRECPSfd"}) {
        EXPECT_EQ(a32.at(form), "Decode_SimdThreeSame") << form;
        EXPECT_EQ(thumb.at(form), "Decode_SimdThreeSame") << form;
    }
    EXPECT_EQ(a32.at("VLD1d8wb_fixed"), "Decode_SimdStruct");
    EXPECT_EQ(thumb.at("VST1LNd32_UPD"), "Decode_SimdStruct");
    EXPECT_EQ(a32.at("VQRSHRUNv8i8"), "Decode_SimdShiftImm");
    EXPECT_EQ(a32.at("VZIPq16"), "Decode_SimdMisc");
    EXPECT_EQ(a32.at("VMLALslsv4i16"), "Decode_SimdScalar");
}

}  // namespace
