#include "decode_support.h"

#include "arm_decoder.h"

#include "sequential_pairs.h"
#include "memory_map.h"

DecodedSlot* FindSlotNoHalt(ARM32Simulator* sim, u32 address) {
    if (sim->code.Contains(address)) return sim->decodeOnly ? sim->code.Peek(address) : sim->GetSlot(address);
    if ((address | 0x1C) == 0xFFFFFFFCu) return sim->GetSlot(address);  // exception-return slots
    return nullptr;
}

bool ReadLiteralNoHalt(ARM32Simulator* sim, u32 address, u32 size, u32* value) {
    if (sim->memoryMap == nullptr || (size != 1 && size != 2 && size != 4)) return false;
    if ((address & (size - 1)) != 0 && sim->Has(ARMPROP_STRICT_ALIGN)) return false;
    u8 b[4] = {};
    if (sim->memoryMap->Read(address, size, b) != size) return false;
    u32 v = 0;
    for (u32 i = 0; i < size; ++i) {
        const u32 shift = sim->bigEndian ? 8 * (size - 1 - i) : 8 * i;
        v |= u32{b[i]} << shift;
    }
    *value = v;
    return true;
}

bool DecodeAhead(ARM32Simulator* sim, DecodedSlot* slot, u32 address) {
    if (sim->reselectRunLoop) return false;  // the decode would leave the run now
    // A form the core lacks stays fresh, to halt when it runs, and keeps no halt record now.
    const u32 pc = sim->pc;
    const HaltInfo halt = sim->haltInfo;
    sim->pc = address;
    try {
        ARMDecoder::DecodeInPlace(sim, slot);
    } catch (const HaltSignal&) {
        sim->haltInfo = halt;
    }
    sim->pc = pc;
    if (sim->code.IsFresh(slot)) return false;
    if (sim->memoryMap) sim->memoryMap->NoteDecodedCode(address);
    return true;
}

void FuseCompareBranch(ARM32Simulator* sim, DecodedSlot* slot, u32 table16, u32 table32) {
    const u32 at = sim->pc + 2;
    DecodedSlot* branch = slot + 1;
    // A slot decoded for disassembly alone, outside the code, is not executed; the
    // halfwords are read in the instruction order of little-endian targets.
    if (slot->cond != 0 || sim->bigEndian || sim->code.Peek(sim->pc) != slot) return;
    if (branch->kind != SLOT_CODE || branch->stop || branch->displaced) return;
    u32 first, second = 0;
    if (!ReadLiteralNoHalt(sim, at, 2, &first)) return;
    u32 condition, table;
    if ((first & 0xF000) == 0xD000 && ((first >> 8) & 0xF) < 14) {  // B<c> (T1)
        condition = (first >> 8) & 0xF;
        table = table16;
    } else if ((first & 0xF800) == 0xF000 && ReadLiteralNoHalt(sim, at + 2, 2, &second) &&
               (second & 0xD000) == 0x8000 && ((first >> 6) & 0xF) < 14) {  // B<c>.W (T3)
        condition = (first >> 6) & 0xF;
        table = table32;
    } else {
        return;
    }
    if (!DecodeAhead(sim, branch, at) || branch->link.slot == &sim->SelfBranchSlot) return;
    sim->FusePair(slot, branch, HandlerTable[table + condition]);
}

namespace {

// Pairs `first` with the instruction behind it where the two pair (FuseSequentialPair).
// Returns that second when it may head a pair of its own now: a straight-line member that
// heads none yet.
DecodedSlot* FuseWithNext(ARM32Simulator* sim, DecodedSlot* first) {
    if (first->fused != kNotPaired || first->displaced || first->kind != SLOT_CODE) return nullptr;
    if (!armexec::PairsAsFirst(first->handler)) return nullptr;
    DecodedSlot* second = first + first->length;
    // A first that ends its line pairs with the next line's first past the guards.
    const bool across = second->kind == SLOT_GUARD && AcrossLine(first, second->link.slot);
    if (across) second = second->link.slot;
    if (second->kind != SLOT_CODE || second->stop || second->displaced) return nullptr;
    if (sim->code.Peek(first->address) != first || sim->code.Peek(second->address) != second) return nullptr;
    if (sim->code.IsFresh(second) && !DecodeAhead(sim, second, second->address)) return nullptr;
    // A second that heads a pair already pairs as the instruction alone, except one that
    // runs with the branch behind it (a compare and branch), which stays so; the first
    // then runs with the two where the list of threes has them.
    const bool heads = second->fused != kNotPaired;
    if (heads && !across && armexec::ClosesPairs(OwnHandler(second + second->length))) {
        const SlotHandler both = PairMode(second) == kPaired ? OwnHandler(second) : second->link.handler;
        if (const SlotHandler three = armexec::FusedThree(first->handler, both)) sim->FuseThree(first, three);
        return nullptr;
    }
    const SlotHandler alone = PairMode(second) == kPaired ? second->link.handler : second->handler;
    const DecodedSlot* behind = second + second->length;
    const bool endsLine = behind->kind == SLOT_GUARD && AcrossLine(second, behind->link.slot);
    const SlotHandler atEdge = across || endsLine
                                   ? armexec::FusedAtLineEdge(first->handler, alone, across, first, second)
                                   : nullptr;
    const SlotHandler fed = atEdge || across ? nullptr : armexec::FusedFedPair(sim, first->handler, alone, first, second);
    const SlotHandler pair = atEdge ? atEdge
                             : fed  ? fed
                             : across ? nullptr
                                      : armexec::FusedPair(sim, first->handler, alone);
    if (pair == nullptr) return nullptr;
    sim->FusePair(first, second, pair, across);
    return heads || armexec::ClosesPairs(alone) ? nullptr : second;
}

}  // namespace

void FuseSequentialPair(ARM32Simulator* sim, DecodedSlot* slot) {
    if (sim->bigEndian) return;
    for (DecodedSlot* first = slot; first != nullptr;) first = FuseWithNext(sim, first);
}
