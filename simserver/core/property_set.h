#pragma once
/// The architecture property set of a simulated core: 320 bits in five words.
/// Property bit i is bit i % 64 of word i / 64. The ARM bit numbers come from
/// the ARM property table (arm_property_ids.h, generated), the RISC-V ones from
/// the RISC-V property table.

#include "sim_types.h"

struct PropertySet {
    u64 words[5] = {0, 0, 0, 0, 0};

    /// True when property bit `bit` is set; bits past 319 are never set.
    bool Has(u32 bit) const { return bit < 320 && ((words[bit >> 6] >> (bit & 63)) & 1) != 0; }
    void Set(u32 bit) {
        if (bit < 320) words[bit >> 6] |= u64{1} << (bit & 63);
    }
    void Clear(u32 bit) {
        if (bit < 320) words[bit >> 6] &= ~(u64{1} << (bit & 63));
    }
    bool operator==(const PropertySet&) const = default;
};

/// ORs all five words of src into dst.
inline void MergePropertySet(PropertySet* dst, const PropertySet* src) {
    for (int i = 0; i < 5; ++i) dst->words[i] |= src->words[i];
}

/// The record that GetArchProperty hands out for the property listing. One record is
/// shared per simulator; each call rewrites it.
struct PropertyInfo {
    const char* name = nullptr;
    const char* description = nullptr;
    u32 impliedCount = 0;
    const char* const* implied = nullptr;  ///< null-terminated list of implied property names
};

/// One row of an architecture property table (generated from a .tsv file).
struct ArchPropertyRow {
    const char* name;
    const char* description;
    s32 index;            ///< bit number, or -1 for a processor row
    PropertySet implied;  ///< everything the row enables, closed under implication
};
