// The A32 and Thumb decode indexes: their statistics and the candidate orders that the
// documented examples name. Any wrong bit in a row's mask or match on the index-key bits
// changes these figures, so they check the rows as much as the index builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"

namespace {

// A tally of index cells. Each cell is empty, single or a list, so the three counts add up to the
// number of entries: 10243 + 49808 + 5485 = 65536 for the A32 conditional index. longest is taken
// over list cells alone and stays 0 without them.
struct IndexStats {
    u32 empty = 0;
    u32 single = 0;
    u32 lists = 0;
    u32 longest = 0;
    std::set<u16> listPositions;  ///< distinct list positions used by the index
};

// A value of 0 means no candidate, a value without the list bit means a single row, and one with
// it means a list whose pool position is in the low 15 bits, so 0x8005 is the list at position 5.
IndexStats Survey(const u16* index, size_t entries, const u16* pool) {
    IndexStats s;
    for (size_t i = 0; i < entries; ++i) {
        const u16 v = index[i];
        if (v == 0) {
            ++s.empty;
        } else if ((v & kDecodeIndexList) == 0) {
            ++s.single;
        } else {
            ++s.lists;
            s.listPositions.insert(v & 0x7FFF);
            s.longest = std::max(s.longest, DecodeIndexCandidates(v, pool).count);
        }
    }
    return s;
}

// Candidates are row numbers in the order they are tried, and the names keep that order, so
// comparing the results checks priority as well as membership.
std::vector<std::string> Names(const DecodeCandidates& c, const DecodeRow* table) {
    std::vector<std::string> out;
    for (u32 i = 0; i < c.count; ++i)
        out.push_back(DecodeRowName(table[c[i]]));
    return out;
}

using Strings = std::vector<std::string>;

/// Lists stored in a pool: every position where a list starts, walking the pool.
std::vector<u32> ListStarts(const u16* pool, u32 size) {
    // A 0 ends each list, so a list starts at position 0 and after every 0 that is not the last
    // entry. The pool 1, 2, 0, 3, 4, 5, 0 gives 0 and 3.
    std::vector<u32> starts;
    bool atStart = true;
    for (u32 i = 0; i < size; ++i) {
        if (atStart)
            starts.push_back(i);
        atStart = pool[i] == 0;
    }
    return starts;
}

TEST(A32DecodeIndex, StatisticsMatchTheDocumentedCounts) {
    const IndexStats cond = Survey(A32CondIndex, 65536, A32CandidateLists);
    EXPECT_EQ(cond.empty, 10243u);
    EXPECT_EQ(cond.single, 49808u);
    EXPECT_EQ(cond.lists, 5485u);
    EXPECT_EQ(cond.longest, 16u);

    const IndexStats uncond = Survey(A32UncondIndex, 16384, A32CandidateLists);
    EXPECT_EQ(uncond.empty, 10352u);
    EXPECT_EQ(uncond.single, 5299u);
    EXPECT_EQ(uncond.lists, 733u);
    EXPECT_EQ(uncond.longest, 20u);

    // 282 lists in 1,576 entries; every list is used and none starts inside another.
    EXPECT_EQ(kA32CandidateListSize, 1576u);
    const std::vector<u32> starts = ListStarts(A32CandidateLists, kA32CandidateListSize);
    EXPECT_EQ(starts.size(), 282u);
    // Both indexes draw on one pool, so a list counts as used when either of them refers to it.
    std::set<u16> used = cond.listPositions;
    used.insert(uncond.listPositions.begin(), uncond.listPositions.end());
    EXPECT_EQ(used, std::set<u16>(starts.begin(), starts.end()));
    u32 pairs = 0;
    std::set<std::vector<u16>> distinct;
    for (u32 s : starts) {
        // Builds the value a cell would hold for this list. A single row needs no list, so each
        // one must have at least two candidates.
        const DecodeCandidates c = DecodeIndexCandidates(u16(0x8000 | s), A32CandidateLists);
        EXPECT_GE(c.count, 2u) << "list at " << s;
        pairs += c.count == 2;
        distinct.insert(std::vector<u16>(c.list, c.list + c.count));
    }
    EXPECT_EQ(pairs, 143u);
    EXPECT_EQ(distinct.size(), starts.size()) << "a list is stored twice";
}

TEST(A32DecodeIndex, RowSpacesSplitBetweenTheTwoIndexes) {
    u32 open = 0, fixedE = 0, fixedF = 0;
    // Rows count from 1 because 0 stands for an empty cell and for the end of a list. Rows open in
    // bits 31-28 and those set to 1110 serve the conditional index; those set to 1111 serve the
    // other.
    for (u32 r = 1; r <= kA32DecodeRows; ++r) {
        const DecodeRow& row = A32DecodeTable[r];
        if ((row.mask >> 28) == 0)
            ++open;
        else if ((row.match >> 28) == 0xE)
            ++fixedE;
        else if ((row.match >> 28) == 0xF)
            ++fixedF;
    }
    EXPECT_EQ(open, 524u);
    EXPECT_EQ(fixedE, 28u);
    EXPECT_EQ(fixedF, 1486u);
}

TEST(A32DecodeIndex, DocumentedCellsListTheirCandidatesInOrder) {
    // A cell of the conditional index is bits 27-20 of the word times 256 plus bits 11-4. The BX
    // word 0xE12FFF1E gives 0x12 and 0xF1, the cell looked up below.
    auto cond = [](u32 cell) {
        return Names(DecodeIndexCandidates(A32CondIndex[cell], A32CandidateLists), A32DecodeTable);
    };
    auto uncond = [](u32 cell) {
        return Names(DecodeIndexCandidates(A32UncondIndex[cell], A32CandidateLists), A32DecodeTable);
    };
    EXPECT_EQ(cond(0x08 * 256 + 0x00), (Strings{"ADDrr", "ADDrsi"}));
    EXPECT_EQ(cond(0x12 * 256 + 0xF1), (Strings{"BX", "BX_RET", "BX_pred"}));
    EXPECT_EQ(cond(0x00 * 256 + 0xF9), Strings{});  // a multiply naming the PC in bits 11-8
    EXPECT_EQ(uncond(0x0A31), (Strings{"VMVNv2i32", "VMOVv2i32"}));  // no VCVTxs2hd: bit 21 is 0
    // The move special cases before the general forms.
    EXPECT_EQ(cond(0x1A * 256 + 0x00), (Strings{"MOVPCLR", "MOVr", "MOVr_TC"}));
    // 0x1B differs from 0x1A in bit 20, which MOVPCLR needs clear, so that row drops out.
    EXPECT_EQ(cond(0x1B * 256 + 0x00), (Strings{"MOVr", "MOVr_TC"}));
}

TEST(A32DecodeIndex, WordsSelectTheirCell) {
    // Condition 1110 and 0000 give the same cell; condition 1111 takes the other index.
    EXPECT_EQ(A32DecodeIndexValue(0xE0810002), A32DecodeIndexValue(0x00810002));
    EXPECT_EQ(Names(A32DecodeCandidates(0xE0810002), A32DecodeTable), (Strings{"ADDrr", "ADDrsi"}));
    // An ADD pattern with condition 1111 never reaches ADDrr.
    for (const std::string& n : Names(A32DecodeCandidates(0xF0810002), A32DecodeTable))
        EXPECT_NE(n, "ADDrr");
    // BL with condition 1110 is BL; with another condition BL_pred.
    auto firstMatch = [](u32 w) -> std::string {
        // Sharing a cell is not yet a match, because the key leaves out bits such as 15-12 and
        // 3-0, so each candidate is checked against the whole word. 0xE1A0F00E and 0xE1A00001 lie
        // in the same cell, but MOVPCLR, the first candidate, accepts only the former.
        const DecodeCandidates c = A32DecodeCandidates(w);
        for (u32 i = 0; i < c.count; ++i)
            if (DecodeRowMatches(A32DecodeTable[c[i]], w))
                return DecodeRowName(A32DecodeTable[c[i]]);
        return "";
    };
    EXPECT_EQ(firstMatch(0xEB000000), "BL");
    EXPECT_EQ(firstMatch(0x0B000000), "BL_pred");
    EXPECT_EQ(firstMatch(0xE1A0F00E), "MOVPCLR");
    EXPECT_EQ(firstMatch(0xE1A00001), "MOVr");
    EXPECT_EQ(firstMatch(0xE7FFDEFE), "TRAP");
    EXPECT_EQ(firstMatch(0xE320F012), "TSB");
}

TEST(ThumbDecodeIndex, StatisticsMatchTheDocumentedCounts) {
    // Values from 0xE800 up are first halfwords of 32-bit instructions, so the 16-bit index ends
    // there.
    const IndexStats t16 = Survey(T16DecodeIndex, 0xE800, ThumbCandidateLists);
    EXPECT_EQ(t16.empty, 940u);
    EXPECT_EQ(t16.single, 58420u);
    EXPECT_EQ(t16.lists, 32u);
    EXPECT_EQ(t16.longest, 2u);
    EXPECT_EQ(t16.listPositions.size(), 4u);

    // The index leaves out the keys below kT32FirstKey. The three counts sum to 98112, which puts
    // that first key at 0x80C0.
    const IndexStats t32 = Survey(T32DecodeIndex, 0x20000 - kT32FirstKey, ThumbCandidateLists);
    EXPECT_EQ(t32.empty, 35011u);
    EXPECT_EQ(t32.single, 34146u);
    EXPECT_EQ(t32.lists, 28955u);
    EXPECT_EQ(t32.longest, 54u);
    EXPECT_EQ(t32.listPositions.size(), 852u);

    // 856 lists in 6,054 values; the 32-bit lists come first, then the four 16-bit ones.
    EXPECT_EQ(kThumbCandidateListSize, 6060u);
    const std::vector<u32> starts = ListStarts(ThumbCandidateLists, kThumbCandidateListSize);
    EXPECT_EQ(starts.size(), 856u);
    for (u16 p : t16.listPositions)
        EXPECT_EQ(t32.listPositions.count(p), 0u) << "a list reached from both tables";
    // The sets are sorted, so this compares the lowest 16-bit position with the highest 32-bit
    // one.
    EXPECT_GT(*t16.listPositions.begin(), *t32.listPositions.rbegin());
    // A position shares its cell value with the list bit and has 15 bits to fit in.
    EXPECT_LT(starts.back(), 0x8000u);
}

TEST(ThumbDecodeIndex, RowsAreReachedFromTheirOwnTableOnly) {
    // One element more than there are rows, so that a row number can be the subscript.
    std::vector<int> from16(kThumbDecodeRows + 1), from32(kThumbDecodeRows + 1);
    auto mark = [](const u16* index, size_t n, std::vector<int>& seen) {
        for (size_t i = 0; i < n; ++i) {
            const DecodeCandidates c = DecodeIndexCandidates(index[i], ThumbCandidateLists);
            for (u32 k = 0; k < c.count; ++k)
                seen[c[k]] = 1;
        }
    };
    mark(T16DecodeIndex, 0xE800, from16);
    mark(T32DecodeIndex, 0x20000 - kT32FirstKey, from32);
    std::vector<std::string> unreached;
    u32 rows16 = 0;
    for (u32 r = 1; r <= kThumbDecodeRows; ++r) {
        // A 32-bit row must set bits 31-29, which makes its mask at least 0xE0000000, so a mask
        // below 0x10000 belongs to a 16-bit row.
        const bool is16 = ThumbDecodeTable[r].mask < 0x10000;
        rows16 += is16;
        EXPECT_FALSE(from16[r] && from32[r]) << DecodeRowName(ThumbDecodeTable[r]);
        EXPECT_FALSE(is16 ? from32[r] : from16[r]) << DecodeRowName(ThumbDecodeTable[r]);
        if (!from16[r] && !from32[r])
            unreached.push_back(DecodeRowName(ThumbDecodeTable[r]));
    }
    EXPECT_EQ(rows16, 84u);
    EXPECT_EQ(unreached, (Strings{"t2MCRR", "t2MRRC"}));
}

TEST(ThumbDecodeIndex, DocumentedEntriesListTheirCandidatesInOrder) {
    auto t16 = [](u32 h) { return Names(ThumbDecodeCandidates(h, false), ThumbDecodeTable); };
    auto t32 = [](u32 w) { return Names(ThumbDecodeCandidates(w, true), ThumbDecodeTable); };
    // Bits 6-3 are 1101, the SP, in 0x44ED and 0x4468 but 1111 in 0x44FD, so tADDrSP is no
    // candidate for the latter.
    EXPECT_EQ(t16(0x44ED), (Strings{"tADDrSP", "tADDhirr"}));
    EXPECT_EQ(t16(0x44FD), (Strings{"tADDhirr"}));
    EXPECT_EQ(t16(0x4468), (Strings{"tADDrSP", "tADDhirr"}));
    EXPECT_EQ(t16(0xDEFE), (Strings{"tTRAP", "tUDF"}));
    EXPECT_EQ(t16(0xDEF9), (Strings{"t__brkdiv0", "tUDF"}));
    EXPECT_EQ(t16(0xDE00), (Strings{"tUDF"}));
    EXPECT_EQ(t16(0xDF00), (Strings{"tSVC"}));
    EXPECT_EQ(t16(0x0000), (Strings{"tMOVSr"}));
    // Bit 6 makes the shift amount 1; with an amount of 0 the same pattern is the move above.
    EXPECT_EQ(t16(0x0040), (Strings{"tLSLri"}));
    EXPECT_EQ(t16(0xBF08), (Strings{"t2IT"}));
    // A hint has 0 in its low four bits and IT does not, so t2IT must not appear for these sixteen
    // halfwords.
    for (u32 h = 0xBF00; h <= 0xBFF0; h += 0x10)
        EXPECT_EQ(t16(h), (Strings{"tHINT"})) << std::hex << h;
    // Where a conditional branch would have the conditions 1110 and 1111, the encoding holds tUDF
    // and tSVC.
    for (u32 h = 0xDE00; h <= 0xDFFF; ++h)
        for (const std::string& n : t16(h))
            EXPECT_NE(n, "tBcc") << std::hex << h;
    EXPECT_EQ(t16(0xB700), Strings{});
    EXPECT_EQ(t16(0x4701), Strings{});

    // The shift type in bits 5-4 does not narrow the cell, so the ASR, LSL, LSR and ROR rows are
    // all candidates for this one word.
    EXPECT_EQ(t32(0xEA4F0000), (Strings{"t2RRX", "t2MOVr", "t2RORri", "t2LSRri", "t2LSLri", "t2ASRri",
                                        "t2ORRrr", "t2ORRrs"}));
    EXPECT_EQ(t32(0xF3AF8000), (Strings{"t2TSB", "t2PACBTI", "t2PAC", "t2BTI", "t2AUT", "t2DBG", "t2HINT"}));
    EXPECT_EQ(t32(0xFB80D000), Strings{});  // t2SMULL with bits 15-12 = 1101
    EXPECT_EQ(Names(DecodeIndexCandidates(T32DecodeIndex[0], ThumbCandidateLists), ThumbDecodeTable),
              (Strings{"t2SRSDB"}));
    // First halfwords 0xE800-0xE80F with a second halfword below 0xC000: keys below 0x80C0.
    EXPECT_EQ(ThumbDecodeIndexValue(0xE800BFFF, true), 0);
    EXPECT_EQ(ThumbDecodeIndexValue(0xE80FBFFF, true), 0);
    EXPECT_NE(ThumbDecodeIndexValue(0xE800C000, true), 0);  // t2SRSDB
}

TEST(ThumbDecodeIndex, ConditionalBranchNeverTakesTheConditionsOneOneOneX) {
    // t2Bcc's index exclusion: bits 25-23 = 111 (conditions 1110 and 1111).
    for (u32 cond = 0; cond < 16; ++cond) {
        // The condition sits in bits 25-22, so 14 and 15 give 0x03800000 and 0x03C00000. Such
        // words are other instructions: 0xF3AF8000, a hint in the test above, has 1110 there.
        const u32 w = 0xF0008000 | cond << 22;
        bool listed = false;
        for (const std::string& n : Names(ThumbDecodeCandidates(w, true), ThumbDecodeTable))
            listed |= n == "t2Bcc";
        EXPECT_EQ(listed, cond < 14) << cond;
    }
}

}  // namespace
