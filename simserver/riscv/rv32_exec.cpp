// RV32 execution handlers that are not templates: traps, fences, semihosting, the
// LR/SC pair and the floating-point moves and precision conversions.

#include "rv32_handlers.h"

namespace rv32 {

DecodedSlot* ExecEcall(Simulator* sim, DecodedSlot*) {
    RV32Simulator* c = Core(sim);
    c->EnterTrap(c->privilege == 0 ? 8 : 11, c->pc);
    return c->GetSlot(c->pc);
}

DecodedSlot* ExecMret(Simulator* sim, DecodedSlot*) { return Core(sim)->ReturnFromTrap(); }

// Code written by the program runs as written from here on: every slot decodes again.
DecodedSlot* ExecFenceI(Simulator* sim, DecodedSlot*) {
    RV32Simulator* c = Core(sim);
    c->InvalidateDecodedCode();
    c->pc += 4;
    return c->GetSlot(c->pc);
}

// The EBREAK of the semihosting sequence: operation in a0, parameter in a1, result to
// a0; execution goes on with the closing shift.
DecodedSlot* ExecSemihostCall(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[10] = static_cast<u32>(c->Semihost(c->x[10], c->x[11], true));
    return Next<4>(c, slot);
}

DecodedSlot* ExecLoadReserved(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 a = c->x[slot->op[1]];
    CheckAtomicAlignment(c, a, ACCESS_READ);
    const u32 v = LoadW(c, a);
    c->reservation = a & ~7u;
    c->x[slot->op[0]] = v;
    return Next<4>(c, slot);
}

DecodedSlot* ExecStoreConditional(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 a = c->x[slot->op[1]];
    CheckAtomicAlignment(c, a, ACCESS_WRITE);
    u32 result = 1;
    if (c->reservation == (a & ~7u)) {
        StoreW(c, a, c->x[slot->op[2]]);
        result = 0;
    }
    c->reservation = 1;
    c->x[slot->op[0]] = result;
    return Next<4>(c, slot);
}

DecodedSlot* ExecFCvtSD(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    const u32 rm = slot->link.w[0];
    ApplyRounding(c, rm);
    const double d = F64(c->f[slot->op[1]]);
    float r = static_cast<float>(d);
    if (EffectiveRounding(c, rm) == 4) {
        const int saved = std::fetestexcept(FE_ALL_EXCEPT);
        r = TiesAway(r, static_cast<float>(d - static_cast<double>(r)));
        std::feclearexcept(FE_ALL_EXCEPT & ~saved);
    }
    c->f[slot->op[0]] = Result32(r);
    return Next<4>(c, slot);
}

DecodedSlot* ExecFCvtDS(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->f[slot->op[0]] = Result64(static_cast<double>(F32(c->f[slot->op[1]])));
    return Next<4>(c, slot);
}

DecodedSlot* ExecFMvXW(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->x[slot->op[0]] = static_cast<u32>(c->f[slot->op[1]]);
    return Next<4>(c, slot);
}

DecodedSlot* ExecFMvWX(Simulator* sim, DecodedSlot* slot) {
    RV32Simulator* c = Core(sim);
    c->f[slot->op[0]] = Box32(c->x[slot->op[1]]);
    return Next<4>(c, slot);
}

}  // namespace rv32
