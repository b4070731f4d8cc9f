#pragma once
/// The pairs (sequential_pairs.h) that run on copies of their member, as the common
/// single forms do (copied_forms.h): those that run most in CoreMark and SHA-256 on the
/// Cortex-M4. Every pair whose member took at least 0.1 % of kelvo-sim's host
/// instructions in one of CoreMark, CoreMark with SysTick and SHA-256 (the bench's M4
/// programs under cachegrind), heaviest first; every other pair keeps its one member,
/// which keeps the build small.
///
/// Only the instantiation units include this file: the build deals the list out over a
/// fixed number of them (CMakeLists.txt), unit K of N taking the entries K, K + N, ...,
/// so each gets a like share of the heavy ones; copied_forms.cpp collects their rows. An
/// entry that is no pair of the member lists of sequential_pairs.cpp fails the build there.

#include <array>
#include <span>
#include <tuple>
#include <utility>

#include "copied_forms.h"
#include "handler_copies.h"
#include "pair_bodies.h"

namespace armexec {

// clang-format off
using CopiedPairs = std::tuple<
    SeqPair<MoveReg<MOV, AL, NOSHIFT, 0, 2>, MoveReg<MOV, AL, NOSHIFT, 0, 2>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 4>, LdrImm<WORD, PRE, AL, 4>>,
    SeqPair<LdrImm<WORD, PRE, AL, 4>, StrImm<WORD, OFFSET, AL, 4>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, Test16<SUB, AL>>,
    SeqPair<LdrLit16<AL>, Test16<SUB, AL>>,
    ClosedPair<StrImm<WORD, OFFSET, AL, 2>, B<NE, 2>>,
    SeqPair<StrImm<WORD, OFFSET, AL, 2>, MoveReg<MOV, AL, NOSHIFT, 0, 2>>,
    SeqPair<LdrImm<WORD, PRE, AL, 4>, DpReg<EOR, AL, ROR, 0>>,
    SeqPair<MoveReg<MOV, AL, NOSHIFT, 0, 2>, LdrImm<WORD, OFFSET, AL, 2>>,
    SeqPair<DpReg<EOR, AL, ROR, 0>, Dp16<AND, AL, 1>>,
    SeqPair<Dp16<ADD, AL, 0>, Dp16<ADD, AL, 1>>,
    SeqPair<MoveReg<MOV, AL, ROR, 0>, DpReg<EOR, AL, ROR, 0>>,
    SeqPair<Dp16<ADD, AL, 0>, DpReg<EOR, AL, ROR, 0>>,
    SeqPair<DpReg<EOR, AL, ROR, 0>, DpReg<EOR, AL, NOSHIFT, 0>>,
    SeqPair<DpImm<AND, AL, 1>, MoveReg<MOV, AL, LSR, 0>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, Dp16<ADD, AL, 0>>,
    SeqPair<Dp16<ADD, AL, 0>, DpReg<BIC, AL, NOSHIFT, 0>>,
    SeqPair<Dp16<ADD, AL, 0>, Dp16<ADD, AL, 0>>,
    SeqPair<DpReg<AND, AL, NOSHIFT, 0>, DpReg<EOR, AL, NOSHIFT, 0>>,
    SeqPair<DpReg<AND, AL, NOSHIFT, 0>, Dp16<ADD, AL, 0>>,
    SeqPair<DpReg<EOR, AL, NOSHIFT, 0>, MoveReg<MOV, AL, ROR, 0>>,
    SeqPair<DpReg<ADD, AL, NOSHIFT, 0>, Dp16<ADD, AL, 0>>,
    SeqPair<DpReg<EOR, AL, ROR, 0>, DpReg<EOR, AL, LSR, 0>>,
    SeqPair<DpReg<EOR, AL, NOSHIFT, 0>, TestImm<AND, AL>>,
    SeqPair<DpImm<ADD, AL, 0, 2>, Test16<SUB, AL>>,
    SeqPair<LdrImm<SHALF, POST, AL, 4>, LdrImm<HALF, OFFSET, AL, 4>>,
    SeqPair<LdrImm<HALF, OFFSET, AL, 4>, LdrImm<SHALF, POST, AL, 4>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<SHALF, OFFSET, AL, 4>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>>,
    ClosedPair<WordMulH<WM_SMLABB, AL>, B<NE, 2>>,
    SeqPair<DpReg<EOR, AL, LSR, 0>, MoveReg<MOV, AL, NOSHIFT, 0, 2>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, DpImm<ADD, AL, 1, 2>>,
    ClosedPair<WordMulH<WM_MLA, AL>, B<NE, 2>>,
    SeqPair<FieldExtractH<0, AL>, Test16<SUB, AL>>,
    SeqPair<MoveReg<MOV, AL, NOSHIFT, 0, 2>, MoveReg<MOV, AL, ROR, 0>>,
    ClosedPair<LdrImm<WORD, OFFSET, AL, 2>, Cbz<0>>,
    SeqPair<LdrImm<BYTE, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>>,
    SeqPair<Test16<SUB, AL>, Dp16<ADD, AL, 0>>,
    SeqPair<FieldExtractH<0, AL>, Dp16<ADD, AL, 0>>,
    SeqPair<MoveReg<MOV, AL, LSL, 1, 2>, DpReg<ORR, AL, LSL, 0>>,
    SeqPair<LdrImm<BYTE, OFFSET, AL, 2>, DpReg<ORR, AL, LSL, 0>>,
    SeqPair<StrImm<WORD, PRE, AL, 4>, DpImm<ADD, AL, 0, 2>>,
    SeqPair<LdrImm<BYTE, OFFSET, AL, 2>, Dp16<ORR, AL, 1>>,
    SeqPair<LdrImm<BYTE, OFFSET, AL, 2>, DpImm<ADD, AL, 1, 2>>,
    SeqPair<LdrSp16<AL>, LdrImm<WORD, OFFSET, AL, 4>>,
    SeqPair<Test16<SUB, AL>, DpImm<ADD, AL, 0>>,
    ClosedPair<LdrImm<BYTE, OFFSET, AL, 2>, Cbz<0>>,
    SeqPair<Dp16<ADD, AL, 0>, Test16<SUB, AL>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, MoveReg<MOV, AL, NOSHIFT, 0, 2>>,
    SeqPair<StrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>>,
    ClosedPair<StrImm<WORD, PRE, AL, 4>, B<NE, 2>>,
    SeqPair<DpImm<ADD, AL, 0, 2>, DpReg<ADD, AL, LSL, 0>>,
    SeqPair<StrImm<WORD, OFFSET, AL, 2>, DpImm<ADD, AL, 1, 2>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<WORD, OFFSET, AL, 2>>,
    SeqPair<StrImm<HALF, OFFSET, AL, 2>, LdrImm<SHALF, OFFSET, AL, 4>>,
    SeqPair<DpImm<ADD, AL, 0>, Test16<SUB, AL>>,
    ClosedPair<DpImm<ADD, AL, 0>, B<LE, 2>>,
    SeqPair<DpImm<ADD, AL, 0, 2>, MoveReg<MOV, AL, NOSHIFT, 0, 2>>,
    ClosedPair<Constant<AL, 4>, B<NE, 2>>,
    SeqPair<StrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, PRE, AL, 4>>,
    ClosedPair<DpImm<ADD, AL, 0>, B<GE, 2>>,
    SeqPair<Test16<SUB, AL>, StrImm<WORD, PRE, AL, 4>>,
    ClosedPair<DpImm<ADD, AL, 1, 2>, Cbz<0>>,
    SeqPair<LdrImm<HALF, PRE, AL, 4>, LdrImm<HALF, PRE, AL, 4>>,
    SeqPair<StrSp16<AL>, LdrSp16<AL>>,
    SeqPair<LdrImm<SHALF, OFFSET, AL, 4>, DpImm<AND, AL, 0>>,
    SeqPair<Test16<SUB, AL>, WordMulH<WM_SMLABB, AL>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 2>, StrImm<WORD, OFFSET, AL, 2>>,
    SeqPair<LdrImm<HALF, OFFSET, AL, 4>, Test16<SUB, AL>>,
    SeqPair<LdrImm<SHALF, OFFSET, AL, 4>, Dp16<SUB, AL, 1>>,
    SeqPair<Dp16<ADD, AL, 0>, WordMulH<WM_SMLABB, AL>>,
    SeqPair<FieldExtractH<0, AL>, Dp16<ORR, AL, 1>>,
    SeqPair<MovImmS16<AL>, LdrImm<SHALF, POST, AL, 4>>,
    SeqPair<LdrImm<SHALF, OFFSET, AL, 4>, MoveReg<MOV, AL, LSL, 1, 2>>,
    SeqPair<MovImmS16<AL>, LdrImm<HALF, OFFSET, AL, 4>>,
    SeqPair<TestImm<AND, AL>, DpImm<ADD, AL, 0>>,
    SeqPair<LdrImm<SHALF, OFFSET, AL, 4>, Dp16<ADD, AL, 0>>,
    SeqPair<MoveReg<MOV, AL, NOSHIFT, 0, 2>, MovImmS16<AL>>,
    SeqPair<DpImm<ADD, AL, 1, 2>, DpImm<ADD, AL, 1, 2>>,
    SeqPair<Dp16<ADD, AL, 0>, StrSp16<AL>>,
    ClosedPair<DpImm<SUB, AL, 1, 2>, Cbz<0>>,
    SeqPair<LdrSp16<AL>, Dp16<ADD, AL, 0>>,
    SeqPair<Constant<AL, 4>, DpReg<EOR, AL, NOSHIFT, 0>>,
    SeqPair<LdrImm<BYTE, PRE, AL, 4>, DpImm<SUB, AL, 0>>,
    SeqPair<LdrImm<WORD, OFFSET, AL, 4>, LdrImm<WORD, OFFSET, AL, 4>>,
    SeqPair<LdrImm<BYTE, OFFSET, AL, 2>, MoveReg<MOV, AL, LSL, 1, 2>>,
    SeqPair<DpImm<ADD, AL, 1, 2>, StrImm<WORD, OFFSET, AL, 2>>,
    SeqPair<LdrSp16<AL>, StrSp16<AL>>,
    // The fed forms of copied pairs (sequential_pairs.cpp).
    FedPair<LdrLit16<AL>, Test16<SUB, AL>, kFeedB>,
    FedPair<MoveReg<MOV, AL, ROR, 0>, DpReg<EOR, AL, ROR, 0>, kFeedA>,
    FedPair<LdrImm<WORD, OFFSET, AL, 2>, Dp16<ADD, AL, 0>, kFeedA>,
    FedPair<DpReg<AND, AL, NOSHIFT, 0>, DpReg<EOR, AL, NOSHIFT, 0>, kFeedB>,
    FedPair<MoveReg<MOV, AL, NOSHIFT, 0, 2>, LdrImm<WORD, OFFSET, AL, 2>, kFeedA>,
    FedPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<SHALF, OFFSET, AL, 4>, kFeedA>,
    FedPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>, kFeedA>,
    FedPair<DpReg<EOR, AL, NOSHIFT, 0>, TestImm<AND, AL>, kFeedA>>;
// clang-format on

template <u32 Shard, u32 Shards, std::size_t... I>
constexpr std::array<CopiedForm, sizeof...(I)> CopiedPairRowsOf(std::index_sequence<I...>) {
    return {CopiedForm{&std::tuple_element_t<I * Shards + Shard, CopiedPairs>::Run,
                       HandlerCopies<&std::tuple_element_t<I * Shards + Shard, CopiedPairs>::Run, kPairCopies>::table.data(),
                       kPairCopies}...};
}

template <u32 Shard, u32 Shards>
std::span<const CopiedForm> CopiedPairRows() {
    constexpr std::size_t kCount = (std::tuple_size_v<CopiedPairs> + Shards - 1 - Shard) / Shards;
    static constexpr std::array<CopiedForm, kCount> rows = CopiedPairRowsOf<Shard, Shards>(std::make_index_sequence<kCount>());
    return rows;
}

}  // namespace armexec
