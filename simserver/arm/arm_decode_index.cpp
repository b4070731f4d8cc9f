#include "arm_decode_index.h"

DecodeCandidates DecodeIndexCandidates(u16 value, const u16* candidateLists) {
    DecodeCandidates c;
    if (value == 0)
        return c;
    if ((value & kDecodeIndexList) == 0) {
        c.single = value;
        c.count = 1;
        return c;
    }
    c.list = candidateLists + (value & 0x7FFF);
    while (c.list[c.count] != 0)
        ++c.count;
    return c;
}

u16 A32DecodeIndexValue(u32 word) {
    if ((word >> 28) != 0xF)
        return A32CondIndex[A32CondCell(word)];
    return A32UncondIndex[A32UncondCell(word)];
}

DecodeCandidates A32DecodeCandidates(u32 word) {
    return DecodeIndexCandidates(A32DecodeIndexValue(word), A32CandidateLists);
}

u16 ThumbDecodeIndexValue(u32 word, bool is32) {
    if (!is32)
        return (word & 0xFFFF) < 0xE800 ? T16DecodeIndex[word & 0xFFFF] : 0;
    const u32 key = T32Key(word);
    return key < kT32FirstKey ? 0 : T32DecodeIndex[key - kT32FirstKey];
}

DecodeCandidates ThumbDecodeCandidates(u32 word, bool is32) {
    return DecodeIndexCandidates(ThumbDecodeIndexValue(word, is32), ThumbCandidateLists);
}

bool DecodeRowMatches(const DecodeRow& row, u32 word) {
    if (row.mask == 0 || (word & row.mask) != row.match)
        return false;
    if (row.exclusion != 0) {
        for (const u32* p = DecodeExclusionList + row.exclusion; p[0] != 0; p += 2) {
            if ((word & p[0]) == p[1])
                return false;
        }
    }
    return true;
}
