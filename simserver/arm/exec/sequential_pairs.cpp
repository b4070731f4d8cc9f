#include "sequential_pairs.h"

#include <array>
#include <tuple>
#include <utility>

#include "bits_bodies.h"
#include "branch_bodies.h"
#include "copied_forms.h"
#include "dp_bodies.h"
#include "ldst_bodies.h"
#include "mul_bodies.h"
#include "handler_frame_run.h"

namespace armexec {

// The pair templates lie outside the unnamed namespace: each pair's handler is then a
// symbol of its own section, which the hot-code order of the link can place
// (simserver/server/CMakeLists.txt).

/// Body and length of an unconditional member.
template <class Member>
struct Parts;
template <class Body, int Len>
struct Parts<Handler<Body, AL, Len>> {
    using B = Body;
    static constexpr int kLen = Len;
};

/// Runs the body of an unconditional member on the inline path: the next slot, or null
/// when a windowed body's access lies outside the windows (nothing written then).
template <class Member>
ARMEXEC_INLINE DecodedSlot* RunInline(Sim* a, DecodedSlot* s) {
    using P = Parts<Member>;
    static_assert(!Jumps<typename P::B> && !Syncs<typename P::B> && !Continues<typename P::B>,
                  "pairs are straight-line instructions");
    if constexpr (Windowed<typename P::B>)
        return P::B::template Execute<P::kLen, false>(a, s);
    else
        return P::B::template Execute<P::kLen>(a, s);
}

/// The first instruction, then the second on the slot behind it; the pair is sequential
/// flow, so it goes on itself past the second. An access outside the windows hands that
/// instruction to its own slow twin, which goes on into the instructions behind it.
template <class First, class Second>
struct SequentialPair {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the pair's length is its first instruction's");
        DecodedSlot* second = RunInline<First>(a, s);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (second == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        DecodedSlot* next = RunInline<Second>(a, second);
        if constexpr (Windowed<typename Parts<Second>::B>) {
            if (next == nullptr) [[unlikely]] return Second::RunSlow(a, second);
        }
        return ContinueSequential(a, next);
    }
};

/// A branch that ends a pair (the list Closers): its length and whether it is taken now.
template <class Closer>
struct Closing;
template <int C, int L>
struct Closing<Handler<Branch, C, L>> {
    static constexpr int kLen = L;
    static ARMEXEC_INLINE bool Taken(const Sim* a, const DecodedSlot*) { return ConditionHolds<C>(*a); }
};
template <bool NonZero>
struct Closing<Handler<CompareBranch<NonZero>, AL, 2>> {
    static constexpr int kLen = 2;
    static ARMEXEC_INLINE bool Taken(const Sim* a, const DecodedSlot* b) { return (a->r[b->op[0]] != 0) == NonZero; }
};

/// The first instruction, then the branch behind it on the flags or register as the first
/// left them: taken, the pair ends in a jump to the branch's link, as the branch alone
/// does; else it goes on past the branch.
template <class First, class Closer>
struct BranchClosedPair {
    static constexpr bool kContinues = true;
    template <int Len>
    static ARMEXEC_INLINE DecodedSlot* Execute(Sim* a, DecodedSlot* s) {
        static_assert(Len == Parts<First>::kLen, "the pair's length is its first instruction's");
        DecodedSlot* b = RunInline<First>(a, s);
        if constexpr (Windowed<typename Parts<First>::B>) {
            if (b == nullptr) [[unlikely]] return First::RunSlow(a, s);
        }
        return BranchBehind<Closing<Closer>::kLen>(a, b, Closing<Closer>::Taken(a, b));
    }
};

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

constexpr std::size_t kMembers = std::tuple_size_v<Members>;
constexpr std::size_t kClosers = std::tuple_size_v<Closers>;

template <std::size_t... I>
constexpr std::array<SlotHandler, kMembers> MemberHandlers(std::index_sequence<I...>) {
    return {&std::tuple_element_t<I, Members>::Run...};
}

template <std::size_t... I>
constexpr std::array<SlotHandler, kMembers * kMembers> PairHandlers(std::index_sequence<I...>) {
    return {&Handler<SequentialPair<std::tuple_element_t<I / kMembers, Members>, std::tuple_element_t<I % kMembers, Members>>,
                     AL, Parts<std::tuple_element_t<I / kMembers, Members>>::kLen>::Run...};
}

template <std::size_t... I>
constexpr std::array<SlotHandler, kClosers> CloserHandlers(std::index_sequence<I...>) {
    return {&std::tuple_element_t<I, Closers>::Run...};
}

template <std::size_t... I>
constexpr std::array<SlotHandler, kMembers * kClosers> ClosedPairHandlers(std::index_sequence<I...>) {
    return {&Handler<BranchClosedPair<std::tuple_element_t<I / kClosers, Members>, std::tuple_element_t<I % kClosers, Closers>>,
                     AL, Parts<std::tuple_element_t<I / kClosers, Members>>::kLen>::Run...};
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

SlotHandler FusedPair(SlotHandler first, SlotHandler second) {
    const int f = IndexIn(kMemberHandlers, first);
    if (f < 0) return nullptr;
    const auto at = static_cast<std::size_t>(f);
    if (const int s = IndexIn(kMemberHandlers, second); s >= 0)
        return kPairHandlers[at * kMembers + static_cast<std::size_t>(s)];
    if (const int c = IndexIn(kCloserHandlers, second); c >= 0)
        return kClosedPairHandlers[at * kClosers + static_cast<std::size_t>(c)];
    return nullptr;
}

}  // namespace armexec
