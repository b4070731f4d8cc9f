#include "sequential_pairs.h"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "copied_forms.h"
#include "copied_pairs.h"
#include "pair_bodies.h"

namespace armexec {

namespace {

// The instructions that pair: unconditional data processing on registers and
// immediates, 16-bit and 32-bit, with the shift kinds that rotations, moves and mixing
// functions use, field extracts, constants, compares and tests that no branch follows, the word, byte and halfword
// loads and stores at an immediate offset (pre- or post-indexed too) or a register, the
// 16-bit literal loads, and the multiply-accumulates of checksum, fixed-point and matrix loops.
using Members = std::tuple<
    MoveReg<MOV, AL, NOSHIFT, 0, 2>,  // MOV Rd, Rm (16-bit, any registers)
    Dp16<ADD, AL, 0>,                 // ADD Rdn, Rm (16-bit, any registers)
    Dp16<ADD, AL, 1>,                 // ADDS Rd, Rn, Rm
    Dp16<SUB, AL, 1>,                 // SUBS Rd, Rn, Rm
    Dp16<AND, AL, 1>,                 // ANDS Rdn, Rm
    Dp16<EOR, AL, 1>,                 // EORS Rdn, Rm
    Dp16<ORR, AL, 1>,                 // ORRS Rdn, Rm
    MoveReg<MOV, AL, LSL, 1, 2>,      // LSLS Rd, Rm, #n
    MoveReg<MOV, AL, LSR, 1, 2>,      // LSRS Rd, Rm, #n
    DpImm<ADD, AL, 0, 2>,             // ADD Rd, SP, #imm
    DpImm<ADD, AL, 1, 2>,             // ADDS Rd, Rn, #imm
    DpImm<SUB, AL, 1, 2>,             // SUBS Rd, Rn, #imm
    MovImmS16<AL>,                    // MOVS Rd, #imm8
    Constant<AL, 2>,                  // ADR Rd, label (16-bit)
    Test16<SUB, AL>,                  // CMP Rn, Rm
    TestImm<SUB, AL, 2>,              // CMP Rn, #imm8
    DpReg<ADD, AL, NOSHIFT, 0>,       // ADD.W Rd, Rn, Rm
    DpReg<ADD, AL, LSL, 0>,           // ADD.W Rd, Rn, Rm, LSL #n
    DpReg<AND, AL, NOSHIFT, 0>,       // AND.W Rd, Rn, Rm
    DpReg<BIC, AL, NOSHIFT, 0>,       // BIC.W Rd, Rn, Rm
    DpReg<ORR, AL, NOSHIFT, 0>,       // ORR.W Rd, Rn, Rm
    DpReg<ORR, AL, LSL, 0>,           // ORR.W Rd, Rn, Rm, LSL #n
    DpReg<EOR, AL, NOSHIFT, 0>,       // EOR.W Rd, Rn, Rm
    DpReg<EOR, AL, LSR, 0>,           // EOR.W Rd, Rn, Rm, LSR #n
    DpReg<EOR, AL, ROR, 0>,           // EOR.W Rd, Rn, Rm, ROR #n
    MoveReg<MOV, AL, ROR, 0>,         // MOV.W Rd, Rm, ROR #n
    MoveReg<MOV, AL, LSR, 0>,         // MOV.W Rd, Rm, LSR #n
    DpImm<ADD, AL, 0>,                // ADD.W Rd, Rn, #imm
    DpImm<SUB, AL, 0>,                // SUB.W Rd, Rn, #imm
    DpImm<AND, AL, 0>,                // AND.W Rd, Rn, #imm
    DpImm<AND, AL, 1>,                // ANDS.W Rd, Rn, #imm
    TestImm<AND, AL>,                 // TST.W Rn, #imm
    FieldExtractH<0, AL>,             // UBFX Rd, Rn, #lsb, #width
    Constant<AL, 4>,                  // MOVW Rd, #imm16; MOV.W Rd, #imm
    LdrImm<WORD, OFFSET, AL, 2>,      // LDR Rt, [Rn, #imm]
    LdrImm<BYTE, OFFSET, AL, 2>,      // LDRB Rt, [Rn, #imm]
    LdrSp16<AL>,                      // LDR Rt, [SP, #imm]
    LdrLit16<AL>,                     // LDR Rt, [PC, #imm]
    LdrReg16<WORD, AL>,               // LDR Rt, [Rn, Rm]
    StrImm<WORD, OFFSET, AL, 2>,      // STR Rt, [Rn, #imm]
    StrImm<BYTE, OFFSET, AL, 2>,      // STRB Rt, [Rn, #imm]
    StrSp16<AL>,                      // STR Rt, [SP, #imm]
    LdrImm<HALF, OFFSET, AL, 2>,      // LDRH Rt, [Rn, #imm]
    StrImm<HALF, OFFSET, AL, 2>,      // STRH Rt, [Rn, #imm]
    LdrImm<WORD, OFFSET, AL, 4>,      // LDR.W Rt, [Rn, #imm]
    LdrImm<WORD, PRE, AL, 4>,         // LDR.W Rt, [Rn, #imm]!
    LdrImm<BYTE, OFFSET, AL, 4>,      // LDRB.W Rt, [Rn, #imm]
    LdrImm<BYTE, PRE, AL, 4>,         // LDRB.W Rt, [Rn, #imm]!
    LdrImm<HALF, OFFSET, AL, 4>,      // LDRH.W Rt, [Rn, #imm]
    LdrImm<HALF, PRE, AL, 4>,         // LDRH.W Rt, [Rn, #imm]!
    LdrImm<SHALF, OFFSET, AL, 4>,     // LDRSH.W Rt, [Rn, #imm]
    LdrImm<SHALF, POST, AL, 4>,       // LDRSH.W Rt, [Rn], #imm
    LdrLsl<WORD, AL>,                 // LDR.W Rt, [Rn, Rm, LSL #n]
    StrImm<WORD, OFFSET, AL, 4>,      // STR.W Rt, [Rn, #imm]
    StrImm<WORD, PRE, AL, 4>,         // STR.W Rt, [Rn, #imm]!
    StrImm<BYTE, OFFSET, AL, 4>,      // STRB.W Rt, [Rn, #imm]
    WordMulH<WM_MLA, AL>,             // MLA Rd, Rn, Rm, Ra
    WordMulH<WM_SMLABB, AL>>;         // SMLABB Rd, Rn, Rm, Ra

// The branches that pair behind a member: B<c> and B<c>.W under every condition but AL
// (a branch to itself has a member of its own and never pairs), CBZ and CBNZ.
template <int... C>
std::tuple<B<C, 2>..., B<C, 4>..., Cbz<0>, Cbz<1>> ClosersOf(std::integer_sequence<int, C...>);
using Closers = decltype(ClosersOf(std::make_integer_sequence<int, AL>()));

// The threes of a member and the 16-bit compare fused with the conditional branch behind
// it (CompareThree): where CoreMark on the M4 runs the member alone in front of a compare
// and branch most (a count of executions per address, with the member the first of a run
// or behind an instruction that pairs with nothing), heaviest first. Any other member runs
// apart from the compare and branch behind it.
using Threes = std::tuple<
    CompareThree<LdrImm<WORD, OFFSET, AL, 2>, CmpImmBranch<EQ, 4>>,  // ldr r0, [r0]; cmp r0, #0; beq.w
    CompareThree<LdrImm<BYTE, PRE, AL, 4>, CmpImmBranch<NE, 2>>,     // ldrb.w r3, [r2, #1]!; cmp r3, #0; bne
    CompareThree<DpImm<SUB, AL, 1, 2>, CmpImmBranch<HI, 2>>,         // subs r3, #48; cmp r3, #9; bhi
    CompareThree<DpImm<AND, AL, 0>, CmpImmBranch<EQ, 2>>,            // and.w r0, r3, #0xdf; cmp r0, #69; beq
    CompareThree<DpImm<SUB, AL, 0>, CmpImmBranch<LS, 2>>,            // sub.w r2, r0, #48; cmp r2, #9; bls
    CompareThree<StrImm<WORD, OFFSET, AL, 4>, CmpImmBranch<NE, 2>>,  // str.w r3, [r2, #-64]; cmp r1, #0; bne
    CompareThree<DpImm<ADD, AL, 1, 2>, CmpImmBranch<EQ, 2>>,         // adds r3, r2, #1; cmp r0, #0; beq
    CompareThree<LdrImm<BYTE, PRE, AL, 4>, CmpImmBranch<NE, 4>>,     // ldrb.w r3, [r2, #1]!; cmp r3, #0; bne.w
    CompareThree<DpImm<SUB, AL, 1, 2>, CmpImmBranch<LS, 2>>>;        // subs r0, #48; cmp r0, #9; bls

// The pairs at a code-line edge (EdgePair), where the measured programs run one most:
// SHA-256's schedule and round loops, CoreMark's state loop; a fed form (the second taking
// the first's result) before the plain one of the same two. Any other pair at an edge runs
// as the instructions of the two lines apart, through the guards between them.
using EdgePairs = std::tuple<
    EdgePair<MoveReg<MOV, AL, ROR, 0>, DpReg<EOR, AL, ROR, 0>, kEdgeBetween, kFeedA>,  // mov.w r0, r5, ror #18 | eor.w r0, r0, r5, ror #7
    EdgePair<MoveReg<MOV, AL, ROR, 0>, DpReg<EOR, AL, ROR, 0>, kEdgeBetween>,
    EdgePair<DpReg<AND, AL, NOSHIFT, 0>, Dp16<ADD, AL, 0>, kEdgeBehind>,            // and.w fp, r6, r5; add r3, sl |
    EdgePair<Dp16<ADD, AL, 0>, DpReg<EOR, AL, ROR, 0>, kEdgeBetween>,               // add r3, sl | eor.w r2, r2, r4, ror #22
    EdgePair<StrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>, kEdgeBetween>>;  // str r0, [r1, #12] | ldrb r0, [r2, #2]

// The fed forms of pairs (FedPair) whose second reads the first's destination, where the
// measured programs run them most: SHA-256's schedule and round loops, CoreMark. The decode
// takes one where the two slots' register numbers match (FusedFedPair); any other pair
// reads the register file.
using FedPairs = std::tuple<
    FedPair<LdrLit16<AL>, Test16<SUB, AL>, kFeedB>,                            // ldr r2, [pc, #232]; cmp ip, r2
    FedPair<MoveReg<MOV, AL, ROR, 0>, DpReg<EOR, AL, ROR, 0>, kFeedA>,          // mov.w r3, r0, ror #11; eor.w r3, r3, r0, ror #6
    FedPair<LdrImm<WORD, OFFSET, AL, 2>, Dp16<ADD, AL, 0>, kFeedA>,             // ldr r0, [r4, #32]; add r3, r0
    FedPair<DpReg<AND, AL, NOSHIFT, 0>, DpReg<EOR, AL, NOSHIFT, 0>, kFeedB>,    // and.w r2, r0, lr; eor.w sl, sl, r2
    FedPair<DpReg<EOR, AL, LSR, 0>, Dp16<ADD, AL, 0>, kFeedA>,                  // eor.w r0, r0, r5, lsr #3; add r3, r0
    FedPair<MoveReg<MOV, AL, NOSHIFT, 0, 2>, LdrImm<WORD, OFFSET, AL, 2>, kFeedA>,  // mov r0, r3; ldr r3, [r0]
    FedPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<SHALF, OFFSET, AL, 4>, kFeedA>,   // ldr r3, [r0, #4]; ldrsh.w r3, [r3, #2]
    FedPair<LdrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>, kFeedA>,    // ldr r3, [r0, #4]; ldrb r3, [r3]
    FedPair<DpReg<EOR, AL, NOSHIFT, 0>, TestImm<AND, AL>, kFeedA>>;               // eor.w r2, r1, r0; tst.w r2, #1

constexpr std::size_t kMembers = std::tuple_size_v<Members>;
constexpr std::size_t kClosers = std::tuple_size_v<Closers>;

template <class T, class List>
struct In;
template <class T, class... U>
struct In<T, std::tuple<U...>> : std::bool_constant<(std::is_same_v<T, U> || ...)> {};
template <class Pair>
struct OfTheLists : std::false_type {};
template <class First, class Second, int L>
struct OfTheLists<Handler<SequentialPair<First, Second>, AL, L>>
    : std::bool_constant<In<First, Members>::value && In<Second, Members>::value> {};
template <class First, class Closer, int L>
struct OfTheLists<Handler<BranchClosedPair<First, Closer>, AL, L>>
    : std::bool_constant<In<First, Members>::value && In<Closer, Closers>::value> {};
template <class First, class CmpBranch, int L>
struct OfTheLists<Handler<CompareClosedThree<First, CmpBranch>, AL, L>> : In<First, Members> {};
template <class First, class Second, int Edge, int Feed, int L>
struct OfTheLists<Handler<LineEdgePair<First, Second, Edge, Feed>, AL, L>>
    : std::bool_constant<In<First, Members>::value && In<Second, Members>::value> {};
template <class First, class Second, int Feed, int L>
struct OfTheLists<Handler<FedSequentialPair<First, Second, Feed>, AL, L>>
    : std::bool_constant<In<First, Members>::value && In<Second, Members>::value> {};
template <class... Pair>
constexpr bool AllOfTheLists(std::tuple<Pair...>*) {
    return (OfTheLists<Pair>::value && ...);
}
// A copied pair whose members left the lists would never be handed out, nor a three
// whose first pairs with nothing.
static_assert(AllOfTheLists(static_cast<CopiedPairs*>(nullptr)), "a copied pair is no pair of the lists");
static_assert(AllOfTheLists(static_cast<Threes*>(nullptr)), "a three's first is no member");
static_assert(AllOfTheLists(static_cast<EdgePairs*>(nullptr)), "a pair at an edge is no pair of the lists");
static_assert(AllOfTheLists(static_cast<FedPairs*>(nullptr)), "a fed pair is no pair of the lists");

/// The slot byte that names a second's source Source (kFeedA or kFeedB) where it can be
/// fed, -1 where it cannot.
template <class Member, int Source>
constexpr int FedSource() {
    using Body = typename Parts<Member>::B;
    if constexpr (Source == kFeedA && requires { Body::kFedA; })
        return Body::kFedA;
    else if constexpr (Source == kFeedB && requires { Body::kFedB; })
        return Body::kFedB;
    else
        return -1;
}

/// Which sources of a pair's second a form takes fed (kFeedNone none) and the slot bytes
/// that name them.
struct Feeding {
    int feed, sourceA, sourceB;
};
template <class Second, int Feed>
constexpr Feeding kFeedingOf = {Feed, FedSource<Second, kFeedA>(), FedSource<Second, kFeedB>()};

/// True when the register numbers of the two slots fit the form: each fed source of the
/// second names the first's destination (op[0]), never the PC. A source read from the
/// register file where it could be fed is still right.
bool FeedFits(const Feeding& form, const DecodedSlot* firstSlot, const DecodedSlot* secondSlot) {
    if (form.feed == kFeedNone) return true;
    const u8 to = firstSlot->op[0];
    if (to >= 15) return false;
    const int reads = (form.sourceA >= 0 && secondSlot->op[form.sourceA] == to ? kFeedA : 0) |
                      (form.sourceB >= 0 && secondSlot->op[form.sourceB] == to ? kFeedB : 0);
    return (form.feed & reads) == form.feed;
}

/// The table of a list (a tuple of members): each member's row, as RowOf<member>::kRow
/// (FedRowOf, EdgeRowOf, ThreeRowOf).
template <template <class> class RowOf, class... Member>
constexpr auto Rows(std::tuple<Member...>*) {
    return std::array{RowOf<Member>::kRow...};
}

/// A fed pair, the handlers of its two instructions and the sources it feeds.
struct FedRow {
    SlotHandler first, second, pair;
    Feeding feeding;
};
template <class Pair>
struct FedRowOf;
template <class First, class Second, int Feed, int L>
struct FedRowOf<Handler<FedSequentialPair<First, Second, Feed>, AL, L>> {
    static constexpr FedRow kRow = {&First::Run, &Second::Run, &Handler<FedSequentialPair<First, Second, Feed>, AL, L>::Run,
                                    kFeedingOf<Second, Feed>};
};
const auto kFedRows = Rows<FedRowOf>(static_cast<FedPairs*>(nullptr));

/// A pair at a code-line edge and the handlers of its two instructions.
struct EdgeRow {
    SlotHandler first, second, pair;
    int edge;
    Feeding feeding;
};
template <class Pair>
struct EdgeRowOf;
template <class First, class Second, int Edge, int Feed, int L>
struct EdgeRowOf<Handler<LineEdgePair<First, Second, Edge, Feed>, AL, L>> {
    static constexpr EdgeRow kRow = {&First::Run, &Second::Run,
                                     &Handler<LineEdgePair<First, Second, Edge, Feed>, AL, L>::Run, Edge,
                                     kFeedingOf<Second, Feed>};
};
const auto kEdgeRows = Rows<EdgeRowOf>(static_cast<EdgePairs*>(nullptr));

/// A three and the handlers of its first and of the compare and branch behind it.
struct ThreeRow {
    SlotHandler first, compareBranch, three;
};
template <class Three>
struct ThreeRowOf;
template <class First, class CmpBranch, int L>
struct ThreeRowOf<Handler<CompareClosedThree<First, CmpBranch>, AL, L>> {
    static constexpr ThreeRow kRow = {&First::Run, &CmpBranch::Run,
                                      &Handler<CompareClosedThree<First, CmpBranch>, AL, L>::Run};
};
const auto kThreeRows = Rows<ThreeRowOf>(static_cast<Threes*>(nullptr));

template <std::size_t... I>
constexpr std::array<SlotHandler, kMembers> MemberHandlers(std::index_sequence<I...>) {
    return {&std::tuple_element_t<I, Members>::Run...};
}

template <std::size_t... I>
constexpr std::array<SlotHandler, kMembers * kMembers> PairHandlers(std::index_sequence<I...>) {
    return {&SeqPair<std::tuple_element_t<I / kMembers, Members>, std::tuple_element_t<I % kMembers, Members>>::Run...};
}

template <std::size_t... I>
constexpr std::array<SlotHandler, kClosers> CloserHandlers(std::index_sequence<I...>) {
    return {&std::tuple_element_t<I, Closers>::Run...};
}

template <std::size_t... I>
constexpr std::array<SlotHandler, kMembers * kClosers> ClosedPairHandlers(std::index_sequence<I...>) {
    return {&ClosedPair<std::tuple_element_t<I / kClosers, Members>, std::tuple_element_t<I % kClosers, Closers>>::Run...};
}

const std::array<SlotHandler, kMembers> kMemberHandlers = MemberHandlers(std::make_index_sequence<kMembers>());
const std::array<SlotHandler, kMembers * kMembers> kPairHandlers =
    PairHandlers(std::make_index_sequence<kMembers * kMembers>());
const std::array<SlotHandler, kClosers> kCloserHandlers = CloserHandlers(std::make_index_sequence<kClosers>());
const std::array<SlotHandler, kMembers * kClosers> kClosedPairHandlers =
    ClosedPairHandlers(std::make_index_sequence<kMembers * kClosers>());

/// Where the form of `installed` (a copy of its member, or the member) lies in `list`; -1
/// when it is not there.
template <std::size_t N>
int IndexIn(const std::array<SlotHandler, N>& list, SlotHandler installed) {
    const SlotHandler h = FormOf(installed);
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == h) return static_cast<int>(i);
    return -1;
}

}  // namespace

bool PairsAsFirst(SlotHandler handler) { return IndexIn(kMemberHandlers, handler) >= 0; }

bool ClosesPairs(SlotHandler handler) { return IndexIn(kCloserHandlers, handler) >= 0; }

SlotHandler FusedPair(Simulator* sim, SlotHandler first, SlotHandler second) {
    const int f = IndexIn(kMemberHandlers, first);
    if (f < 0) return nullptr;
    const auto at = static_cast<std::size_t>(f);
    if (const int s = IndexIn(kMemberHandlers, second); s >= 0)
        return CopyOf(sim, kPairHandlers[at * kMembers + static_cast<std::size_t>(s)]);
    if (const int c = IndexIn(kCloserHandlers, second); c >= 0)
        return CopyOf(sim, kClosedPairHandlers[at * kClosers + static_cast<std::size_t>(c)]);
    return nullptr;
}

SlotHandler FusedFedPair(Simulator* sim, SlotHandler first, SlotHandler second, const DecodedSlot* firstSlot,
                         const DecodedSlot* secondSlot) {
    const SlotHandler f = FormOf(first), c = FormOf(second);
    for (const FedRow& row : kFedRows)
        if (row.first == f && row.second == c && FeedFits(row.feeding, firstSlot, secondSlot))
            return CopyOf(sim, row.pair);
    return nullptr;
}

SlotHandler FusedAtLineEdge(SlotHandler first, SlotHandler second, bool between, const DecodedSlot* firstSlot,
                            const DecodedSlot* secondSlot) {
    const SlotHandler f = FormOf(first), c = FormOf(second);
    const int edge = between ? kEdgeBetween : kEdgeBehind;
    for (const EdgeRow& row : kEdgeRows)
        if (row.first == f && row.second == c && row.edge == edge && FeedFits(row.feeding, firstSlot, secondSlot))
            return row.pair;
    return nullptr;
}

SlotHandler FusedThree(SlotHandler first, SlotHandler compareBranch) {
    const SlotHandler f = FormOf(first), c = FormOf(compareBranch);
    for (const ThreeRow& row : kThreeRows)
        if (row.first == f && row.compareBranch == c) return row.three;
    return nullptr;
}

}  // namespace armexec
