// The identification and cache-description registers of coprocessor 15 that a start-up
// reads, with each core's own values: one row a register. Keys are those of the decode
// (opc1 in bits 23:21, CRn 19:16, the coprocessor 11:8, opc2 7:5, CRm 3:0). A core
// without rows keeps the simulator's generic MIDR and SCTLR, and has no CSSELR or CCSIDR.
// The Cortex-R5 has no SCTLR row: the generic value keeps the bits the architecture fixes
// at 1.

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
    {ARMPROP_A15, Key(0, 0, 0, 6), 0x414FC0F0},  // REVIDR, read as MIDR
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
    {ARMPROP_A7, Key(0, 0, 0, 0), 0x410FC075},  // MIDR
    {ARMPROP_A7, Key(0, 0, 0, 1), 0x84448003},  // CTR
    {ARMPROP_A7, Key(0, 0, 0, 2), 0x00000000},  // TCMTR
    {ARMPROP_A7, Key(0, 0, 0, 3), 0x00000000},  // TLBTR
    {ARMPROP_A7, Key(0, 0, 0, 4), 0x410FC075},  // MIDR alias
    {ARMPROP_A7, Key(0, 0, 0, 5), 0x80000000},  // MPIDR
    {ARMPROP_A7, Key(0, 0, 0, 6), 0x410FC075},  // REVIDR, read as MIDR
    {ARMPROP_A7, Key(0, 0, 0, 7), 0x410FC075},  // MIDR alias
    {ARMPROP_A7, Key(0, 0, 1, 0), 0x00001131},  // ID_PFR0
    {ARMPROP_A7, Key(0, 0, 1, 1), 0x00011011},  // ID_PFR1
    {ARMPROP_A7, Key(0, 0, 1, 2), 0x02010555},  // ID_DFR0
    {ARMPROP_A7, Key(0, 0, 1, 3), 0x00000000},  // ID_AFR0
    {ARMPROP_A7, Key(0, 0, 1, 4), 0x10101105},  // ID_MMFR0
    {ARMPROP_A7, Key(0, 0, 1, 5), 0x40000000},  // ID_MMFR1
    {ARMPROP_A7, Key(0, 0, 1, 6), 0x01240000},  // ID_MMFR2
    {ARMPROP_A7, Key(0, 0, 1, 7), 0x02102211},  // ID_MMFR3
    {ARMPROP_A7, Key(0, 0, 2, 0), 0x02101110},  // ID_ISAR0
    {ARMPROP_A7, Key(0, 0, 2, 1), 0x13112111},  // ID_ISAR1
    {ARMPROP_A7, Key(0, 0, 2, 2), 0x21232041},  // ID_ISAR2
    {ARMPROP_A7, Key(0, 0, 2, 3), 0x11112131},  // ID_ISAR3
    {ARMPROP_A7, Key(0, 0, 2, 4), 0x10011142},  // ID_ISAR4
    {ARMPROP_A7, Key(0, 0, 2, 5), 0x00000000},  // ID_ISAR5
    {ARMPROP_A7, Key(1, 0, 0, 1), 0x0A200023},  // CLIDR
    {ARMPROP_A7, Key(1, 0, 0, 7), 0x00000000},  // AIDR
    {ARMPROP_A7, Key(0, 1, 0, 0), 0x00C50078},  // SCTLR at reset
    {ARMPROP_A8, Key(0, 0, 0, 0), 0x410FC080},  // MIDR
    {ARMPROP_A8, Key(0, 0, 0, 1), 0x82048004},  // CTR
    {ARMPROP_A8, Key(0, 0, 0, 2), 0x00000000},  // TCMTR
    {ARMPROP_A8, Key(0, 0, 0, 3), 0x00000000},  // TLBTR
    {ARMPROP_A8, Key(0, 0, 0, 4), 0x410FC080},  // MIDR alias
    {ARMPROP_A8, Key(0, 0, 0, 5), 0x00000000},  // MPIDR
    {ARMPROP_A8, Key(0, 0, 0, 6), 0x410FC080},  // REVIDR, read as MIDR
    {ARMPROP_A8, Key(0, 0, 0, 7), 0x410FC080},  // MIDR alias
    {ARMPROP_A8, Key(0, 0, 1, 0), 0x00001031},  // ID_PFR0
    {ARMPROP_A8, Key(0, 0, 1, 1), 0x00000011},  // ID_PFR1
    {ARMPROP_A8, Key(0, 0, 1, 2), 0x00000400},  // ID_DFR0
    {ARMPROP_A8, Key(0, 0, 1, 3), 0x00000000},  // ID_AFR0
    {ARMPROP_A8, Key(0, 0, 1, 4), 0x31100003},  // ID_MMFR0
    {ARMPROP_A8, Key(0, 0, 1, 5), 0x20000000},  // ID_MMFR1
    {ARMPROP_A8, Key(0, 0, 1, 6), 0x01202000},  // ID_MMFR2
    {ARMPROP_A8, Key(0, 0, 1, 7), 0x00000011},  // ID_MMFR3
    {ARMPROP_A8, Key(0, 0, 2, 0), 0x00101111},  // ID_ISAR0
    {ARMPROP_A8, Key(0, 0, 2, 1), 0x12112111},  // ID_ISAR1
    {ARMPROP_A8, Key(0, 0, 2, 2), 0x21232031},  // ID_ISAR2
    {ARMPROP_A8, Key(0, 0, 2, 3), 0x11112131},  // ID_ISAR3
    {ARMPROP_A8, Key(0, 0, 2, 4), 0x00111142},  // ID_ISAR4
    {ARMPROP_A8, Key(0, 0, 2, 5), 0x00000000},  // ID_ISAR5
    {ARMPROP_A8, Key(1, 0, 0, 1), 0x0A000003},  // CLIDR
    {ARMPROP_A8, Key(1, 0, 0, 7), 0x00000000},  // AIDR
    {ARMPROP_A8, Key(0, 1, 0, 0), 0x00C50078},  // SCTLR at reset
    {ARMPROP_A9, Key(0, 0, 0, 0), 0x410FC090},  // MIDR
    {ARMPROP_A9, Key(0, 0, 0, 1), 0x80038003},  // CTR
    {ARMPROP_A9, Key(0, 0, 0, 2), 0x00000000},  // TCMTR
    {ARMPROP_A9, Key(0, 0, 0, 3), 0x00000000},  // TLBTR
    {ARMPROP_A9, Key(0, 0, 0, 4), 0x410FC090},  // MIDR alias
    {ARMPROP_A9, Key(0, 0, 0, 5), 0x80000000},  // MPIDR
    {ARMPROP_A9, Key(0, 0, 0, 6), 0x410FC090},  // REVIDR, read as MIDR
    {ARMPROP_A9, Key(0, 0, 0, 7), 0x410FC090},  // MIDR alias
    {ARMPROP_A9, Key(0, 0, 1, 0), 0x00001031},  // ID_PFR0
    {ARMPROP_A9, Key(0, 0, 1, 1), 0x00000011},  // ID_PFR1
    {ARMPROP_A9, Key(0, 0, 1, 2), 0x00000000},  // ID_DFR0
    {ARMPROP_A9, Key(0, 0, 1, 3), 0x00000000},  // ID_AFR0
    {ARMPROP_A9, Key(0, 0, 1, 4), 0x00100103},  // ID_MMFR0
    {ARMPROP_A9, Key(0, 0, 1, 5), 0x20000000},  // ID_MMFR1
    {ARMPROP_A9, Key(0, 0, 1, 6), 0x01230000},  // ID_MMFR2
    {ARMPROP_A9, Key(0, 0, 1, 7), 0x00002111},  // ID_MMFR3
    {ARMPROP_A9, Key(0, 0, 2, 0), 0x00101111},  // ID_ISAR0
    {ARMPROP_A9, Key(0, 0, 2, 1), 0x13112111},  // ID_ISAR1
    {ARMPROP_A9, Key(0, 0, 2, 2), 0x21232041},  // ID_ISAR2
    {ARMPROP_A9, Key(0, 0, 2, 3), 0x11112131},  // ID_ISAR3
    {ARMPROP_A9, Key(0, 0, 2, 4), 0x00111142},  // ID_ISAR4
    {ARMPROP_A9, Key(0, 0, 2, 5), 0x00000000},  // ID_ISAR5
    {ARMPROP_A9, Key(1, 0, 0, 1), 0x09000003},  // CLIDR
    {ARMPROP_A9, Key(1, 0, 0, 7), 0x00000000},  // AIDR
    {ARMPROP_A9, Key(0, 1, 0, 0), 0x00C50078},  // SCTLR at reset
    {ARMPROP_R5, Key(0, 0, 0, 0), 0x411FC153},  // MIDR
    {ARMPROP_R5, Key(0, 0, 0, 1), 0x00000000},  // CTR
    {ARMPROP_R5, Key(0, 0, 0, 2), 0x00000000},  // TCMTR
    {ARMPROP_R5, Key(0, 0, 0, 3), 0x411FC153},  // TLBTR, read as MIDR
    {ARMPROP_R5, Key(0, 0, 0, 4), 0x00001000},  // MPUIR
    {ARMPROP_R5, Key(0, 0, 0, 5), 0xC0000000},  // MPIDR
    {ARMPROP_R5, Key(0, 0, 0, 6), 0x411FC153},  // REVIDR, read as MIDR
    {ARMPROP_R5, Key(0, 0, 0, 7), 0x411FC153},  // MIDR alias
    {ARMPROP_R5, Key(0, 0, 1, 0), 0x00000131},  // ID_PFR0
    {ARMPROP_R5, Key(0, 0, 1, 1), 0x00000001},  // ID_PFR1
    {ARMPROP_R5, Key(0, 0, 1, 2), 0x00010400},  // ID_DFR0
    {ARMPROP_R5, Key(0, 0, 1, 3), 0x00000000},  // ID_AFR0
    {ARMPROP_R5, Key(0, 0, 1, 4), 0x00210030},  // ID_MMFR0
    {ARMPROP_R5, Key(0, 0, 1, 5), 0x00000000},  // ID_MMFR1
    {ARMPROP_R5, Key(0, 0, 1, 6), 0x01200000},  // ID_MMFR2
    {ARMPROP_R5, Key(0, 0, 1, 7), 0x00000211},  // ID_MMFR3
    {ARMPROP_R5, Key(0, 0, 2, 0), 0x02101111},  // ID_ISAR0
    {ARMPROP_R5, Key(0, 0, 2, 1), 0x13112111},  // ID_ISAR1
    {ARMPROP_R5, Key(0, 0, 2, 2), 0x21232141},  // ID_ISAR2
    {ARMPROP_R5, Key(0, 0, 2, 3), 0x01112131},  // ID_ISAR3
    {ARMPROP_R5, Key(0, 0, 2, 4), 0x00010142},  // ID_ISAR4
    {ARMPROP_R5, Key(0, 0, 2, 5), 0x00000000},  // ID_ISAR5
    {ARMPROP_R5, Key(1, 0, 0, 1), 0x00000000},  // CLIDR
    {ARMPROP_R5, Key(1, 0, 0, 7), 0x00000000},  // AIDR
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
    {ARMPROP_A7, 0, 0x701FE00A},
    {ARMPROP_A7, 1, 0x201FE00A},
    {ARMPROP_A7, 2, 0x711FE07A},
    {ARMPROP_A8, 0, 0xE007E01A},
    {ARMPROP_A8, 1, 0x2007E01A},
    {ARMPROP_A8, 2, 0xF0000000},
    {ARMPROP_A9, 0, 0xE00FE019},
    {ARMPROP_A9, 1, 0x200FE019},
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
    // CSSELR and CCSIDR exist on every core with identification values; a cache the
    // table does not list reads 0.
    for (const IdRow& row : kIdRows)
        if (Has(row.core)) return true;
    return false;
}

u32 ARM32Simulator::CacheSizeId() const {
    for (const CacheRow& row : kCacheRows)
        if (Has(row.core) && row.select == cacheSelect) return row.value;
    return 0;
}
