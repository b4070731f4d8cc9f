// Decode callbacks of the coprocessor moves MRC, MCR and MRRC (A32 and 32-bit Thumb,
// shared through the core's Thumb flag). The A and R profiles model a few coprocessor 15
// registers: the identification and cache-description registers with the core's values
// (arm32_cp15_ids.cpp), SCTLR and CPACR as constants, SCR, VBAR, the instruction-cache
// invalidation and barriers, and the simulator's instruction-count timer with its
// counter. The register is resolved here, once: a handler serves exactly one register. A
// coprocessor 15 move the simulator does not model halts naming the register, unless the
// architecture has no such access (a write to the read-only identification space, a read
// of the write-only maintenance operations), which stays an illegal instruction.
// M-profile cores have no coprocessor 15: any move halts there with a usage fault.

#include "arm_decode_callbacks.h"
#include "arm_decode_fields.h"
#include "decode_support.h"

#include <string>

namespace {

// opc1, CRn, coprocessor, opc2 and CRm of a single-register move (Rt and the direction
// left out); the 32-bit Thumb word gives the same key, first halfword high.
constexpr u32 kKeyMask = 0x00EF0FEF;

enum : u32 {
    kMidr = 0x000F00,
    kSctlr = 0x010F00,
    kScr = 0x010F01,
    kCpacr = 0x010F40,
    kIciallu = 0x070F05,
    kIcimvau = 0x070F25,
    kIsb = 0x070F85,
    kDsb = 0x070F8A,
    kDmb = 0x070FAA,
    kVbar = 0x0C0F00,
    kTimerPeriodic = 0x0E0F07,
    kTimerControl = 0x0E0F22,
    kTimerOneShot = 0x0E0F27,
    kCcsidr = 0x200F00,
    kCsselr = 0x400F00,
};

// Whether the architecture has this coprocessor 15 access at all: the identification
// space (CRn c0, opc1 0 and 1) is read-only and the cache, branch-predictor and TLB
// maintenance operations (CRn c7 but PAR, and c8) write-only.
bool ArchitecturalAccess(u32 key, bool write) {
    const u32 opc1 = (key >> 21) & 7, crn = (key >> 16) & 0xF;
    if (write) return !(crn == 0 && opc1 <= 1);
    return !(crn == 8 || (crn == 7 && key != 0x070F04));
}

// The name a not simulated coprocessor 15 register halts with: "CP15 c0, c0, 5" (CRn, CRm,
// opc2), with opc1 in front when it is not 0 ("CP15 1, c9, c0, 2").
std::string Cp15Name(u32 key) {
    const u32 opc1 = (key >> 21) & 7, crn = (key >> 16) & 0xF, opc2 = (key >> 5) & 7, crm = key & 0xF;
    std::string name = "CP15 ";
    if (opc1 != 0) name += std::to_string(opc1) + ", ";
    return name + "c" + std::to_string(crn) + ", c" + std::to_string(crm) + ", " + std::to_string(opc2);
}

// A coprocessor move that nothing here decodes: a coprocessor 15 register the architecture
// has halts naming it (the program is not at fault); anything else, and an Rt the move
// cannot take, is refused.
int NotModelled(ARM32Simulator* sim, u32 w, u32 key, bool write) {
    if ((key & 0xF00) != 0xF00 || !ArchitecturalAccess(key, write)) return 0;
    const u32 rt = sim->thumb ? field::t32::Rt(w) : field::a32::Rd(w);
    if (rt == 15 || (sim->thumb && rt == 13)) return 0;
    sim->HaltNotSimulated(sim->pc, w, Cp15Name(key).c_str());
}

[[noreturn]] void UsageFault(ARM32Simulator* sim) { sim->Halt(HALT_USAGE_FAULT, sim->pc, 0); }

// Rt (and Rt2) and the condition: Thumb refuses SP as well and takes the IT step; the
// A32 encodings with condition 14 or 15 (MRC2, MCR2, MRRC2) run always. -1: refused.
int TakeOperands(ARM32Simulator* sim, DecodedSlot* slot, u32 w, bool pair) {
    const u32 rt = sim->thumb ? field::t32::Rt(w) : field::a32::Rd(w);
    const u32 rt2 = sim->thumb ? field::t32::Rn(w) : field::a32::Rn(w);
    if (rt == 15 || (pair && (rt2 == 15 || rt2 == rt))) return -1;
    if (sim->thumb && (rt == 13 || (pair && rt2 == 13))) return -1;
    slot->op[0] = static_cast<u8>(rt);
    if (pair) slot->op[1] = static_cast<u8>(rt2);
    if (sim->thumb) return TakeItCondition(sim, slot);
    const int c = static_cast<int>(field::a32::cond(w));
    if (c >= AL_CONDITION) return AL_CONDITION;
    slot->cond = static_cast<u8>(c + 1);
    return c;
}

// A read that the decode turns into a constant.
int CoprocessorConstant(ARM32Simulator* sim, DecodedSlot* slot, int c, u32 value, const char* format) {
    slot->imm = value;
    return FinishEntry(sim, slot, HT_CONST32, c, format);
}

}  // namespace

int Decode_MRC(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) UsageFault(sim);
    const u32 key = w & kKeyMask;
    slot->link.value = key;
    static const char* const kFormat = "mrc%c p%0p, %1p, %0r, c%2p, c%4p, %3p";
    u32 id = 0;
    const bool identification = sim->Cp15IdentificationValue(key, &id);
    const bool cache = (key == kCsselr || key == kCcsidr) && sim->HasCacheDescription();
    switch (key) {
    case kMidr:
    case kSctlr:
    case kCpacr:
    case kScr:
    case kVbar:
    case kTimerControl:
    case kTimerPeriodic:
    case kTimerOneShot: break;
    default:
        if (!identification && !cache) return NotModelled(sim, w, key, false);
    }
    const int c = TakeOperands(sim, slot, w, false);
    if (c < 0) return 0;
    if (key == kSctlr) {
        // Fixed when decoded: A (strict alignment) and EE (big-endian data) on the reset value.
        const u32 value = (identification ? id : 0x08C51078u) | (sim->Has(ARMPROP_STRICT_ALIGN) ? 2u : 0u) |
                          (sim->bigEndian ? 0x02000000u : 0u);
        return CoprocessorConstant(sim, slot, c, value, kFormat);
    }
    if (identification) return CoprocessorConstant(sim, slot, c, id, kFormat);
    switch (key) {
    case kMidr: return CoprocessorConstant(sim, slot, c, 0xD30F0000u, kFormat);
    case kCpacr: return CoprocessorConstant(sim, slot, c, 0x00F00000u, kFormat);
    case kCsselr: return FinishEntry(sim, slot, HT_MRC_CSSELR, c, kFormat);
    case kCcsidr: return FinishEntry(sim, slot, HT_MRC_CCSIDR, c, kFormat);
    case kScr: return FinishEntry(sim, slot, HT_MRC_SCR, c, kFormat);
    case kVbar: return FinishEntry(sim, slot, HT_MRC_VBAR, c, kFormat);
    case kTimerControl: return FinishEntry(sim, slot, HT_MRC_TIMER_CTL, c, kFormat);
    default: return FinishEntry(sim, slot, HT_MRC_TIMER_COUNT, c, kFormat);
    }
}

int Decode_MCR(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) UsageFault(sim);
    const u32 key = w & kKeyMask;
    slot->link.value = key;
    static const char* const kFormat = "mcr%c p%0p, %1p, %0r, c%2p, c%4p, %3p";
    switch (key) {
    case kSctlr:
    case kCpacr:
    case kScr:
    case kIciallu:
    case kIcimvau:
    case kIsb:
    case kDsb:
    case kDmb:
    case kVbar:
    case kTimerControl:
    case kTimerPeriodic:
    case kTimerOneShot: break;
    case kCsselr:
        if (sim->HasCacheDescription()) break;
        [[fallthrough]];
    default: return NotModelled(sim, w, key, true);
    }
    const int c = TakeOperands(sim, slot, w, false);
    if (c < 0) return 0;
    switch (key) {
    case kIsb: return FinishDirect(sim, slot, HD_ISB, kFormat);
    case kCsselr: return FinishEntry(sim, slot, HT_MCR_CSSELR, c, kFormat);
    case kSctlr:
    case kCpacr:
    case kDsb:
    case kDmb: return FinishDirect(sim, slot, HD_NOP, kFormat);  // accepted and ignored
    case kScr: return FinishEntry(sim, slot, HT_MCR_SCR, c, kFormat);
    case kVbar: return FinishEntry(sim, slot, HT_MCR_VBAR, c, kFormat);
    case kIciallu:
    case kIcimvau: return FinishEntry(sim, slot, HT_MCR_ICACHE, c, kFormat);
    case kTimerControl: return FinishEntry(sim, slot, HT_MCR_TIMER_CTL, c, kFormat);
    default:
        slot->imm = key == kTimerOneShot ? 1 : 0;
        return FinishEntry(sim, slot, HT_MCR_TIMER_START, c, kFormat);
    }
}

int Decode_MRRC(ARM32Simulator* sim, DecodedSlot* slot, u32 w) {
    if (sim->IsMClass()) UsageFault(sim);
    const u32 key = w & 0xFF;  // opc1 and CRm
    slot->link.value = key;
    if (key != 0x0E) return 0;
    const int c = TakeOperands(sim, slot, w, true);
    if (c < 0) return 0;
    return FinishEntry(sim, slot, HT_MRRC_COUNTER, c, "mrrc%c p%0p, %5p, %0r, %1r, c%4p");
}
