// The identification and cache-description registers of coprocessor 15 that a start-up
// reads, with each core's own values: one row a register. Keys are those of the decode
// (opc1 in bits 23:21, CRn 19:16, the coprocessor 11:8, opc2 7:5, CRm 3:0). A core
// without rows keeps the simulator's generic MIDR and SCTLR.

#include "arm32_simulator.h"

namespace {

constexpr u32 Key(u32 opc1, u32 crn, u32 crm, u32 opc2) { return opc1 << 21 | crn << 16 | 0xF00 | opc2 << 5 | crm; }

struct IdRow {
    ArmProperty core;
    u32 key, value;
};

// clang-format off
constexpr IdRow kIdRows[] = {
    {ARMPROP_A15, Key(0, 0, 0, 0), 0x414FC0F0},  // MIDR: r4p0
    {ARMPROP_A15, Key(0, 0, 0, 1), 0x8444C004},  // CTR
    {ARMPROP_A15, Key(0, 0, 0, 2), 0x00000000},  // TCMTR
    {ARMPROP_A15, Key(0, 0, 0, 3), 0x00000000},  // TLBTR
    {ARMPROP_A15, Key(0, 0, 0, 4), 0x414FC0F0},  // MIDR alias
    {ARMPROP_A15, Key(0, 0, 0, 5), 0x80000000},  // MPIDR: multiprocessor format, CPU 0
    {ARMPROP_A15, Key(0, 0, 0, 6), 0x414FC0F0},  // REVIDR reads as MIDR
    {ARMPROP_A15, Key(0, 0, 0, 7), 0x414FC0F0},  // MIDR alias
    {ARMPROP_A15, Key(0, 0, 1, 0), 0x00001131},  // ID_PFR0
    {ARMPROP_A15, Key(0, 0, 1, 1), 0x00010001},  // ID_PFR1
    {ARMPROP_A15, Key(0, 0, 1, 2), 0x02010505},  // ID_DFR0
    {ARMPROP_A15, Key(0, 0, 1, 3), 0x00000000},  // ID_AFR0
    {ARMPROP_A15, Key(0, 0, 1, 4), 0x10201105},  // ID_MMFR0
    {ARMPROP_A15, Key(0, 0, 1, 5), 0x20000000},  // ID_MMFR1
    {ARMPROP_A15, Key(0, 0, 1, 6), 0x01240000},  // ID_MMFR2
    {ARMPROP_A15, Key(0, 0, 1, 7), 0x02102211},  // ID_MMFR3
    {ARMPROP_A15, Key(0, 0, 2, 0), 0x02101110},  // ID_ISAR0
    {ARMPROP_A15, Key(0, 0, 2, 1), 0x13112111},  // ID_ISAR1
    {ARMPROP_A15, Key(0, 0, 2, 2), 0x21232041},  // ID_ISAR2
    {ARMPROP_A15, Key(0, 0, 2, 3), 0x11112131},  // ID_ISAR3
    {ARMPROP_A15, Key(0, 0, 2, 4), 0x10011142},  // ID_ISAR4
    {ARMPROP_A15, Key(0, 0, 2, 5), 0x00000000},  // ID_ISAR5
    {ARMPROP_A15, Key(1, 0, 0, 1), 0x0A200023},  // CLIDR: L1 I and D, L2 unified
    {ARMPROP_A15, Key(1, 0, 0, 7), 0x00000000},  // AIDR
    {ARMPROP_A15, Key(0, 1, 0, 0), 0x00C50078},  // SCTLR at reset
};

// CCSIDR by CSSELR (level and instruction bit); a selection beyond the table reads 0.
struct CacheRow {
    ArmProperty core;
    u32 select, value;
};
constexpr CacheRow kCacheRows[] = {
    {ARMPROP_A15, 0, 0x701FE00A},  // L1 data, 32 KiB
    {ARMPROP_A15, 1, 0x201FE00A},  // L1 instruction, 32 KiB
    {ARMPROP_A15, 2, 0x711FE07A},  // L2 unified
};
// clang-format on

}  // namespace

bool ARM32Simulator::Cp15IdentificationValue(u32 key, u32* value) const {
    // The ID space of CRn c0 with opc1 0 beyond the named rows reads as zero on a core
    // with a table.
    bool tabled = false;
    for (const IdRow& row : kIdRows) {
        if (!Has(row.core)) continue;
        tabled = true;
        if (row.key == key) {
            *value = row.value;
            return true;
        }
    }
    if (tabled && (key & 0x00EF0F00u) == 0x00000F00u) {
        *value = 0;
        return true;
    }
    return false;
}

bool ARM32Simulator::HasCacheDescription() const {
    for (const CacheRow& row : kCacheRows)
        if (Has(row.core)) return true;
    return false;
}

u32 ARM32Simulator::CacheSizeId() const {
    for (const CacheRow& row : kCacheRows)
        if (Has(row.core) && row.select == cacheSelect) return row.value;
    return 0;
}
