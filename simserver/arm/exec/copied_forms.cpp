/*
 * Builds two hash maps between handler addresses: from a form to the row of its copies, and from a
 * copy back to its form. The single forms and fused compares are listed here as types, whose `Run`
 * addresses become the keys; the rows of the pairs come from the instantiation units. CopyOf reads
 * the first map when a slot is to be filled, and FormOf reads the second to undo that choice. Both
 * go through one table, built at the first call, shared by every simulator and not changed
 * afterwards.
 */
#include "copied_forms.h"

#include <tuple>
#include <unordered_map>
#include <utility>

#include "handler_copies.h"
#include "handler_families.h"
#include "handler_frame_run.h"

namespace armexec {
namespace {

// Only the specialization below has a body: it deduces the numbers C... from the sequence and
// expands M over them. With B16 and a sequence of 0, 1, 2, `type` is tuple<B<0, 2>, B<1, 2>, B<2,
// 2>>.
template <template <int> class M, class Seq>
struct EachOf;
template <template <int> class M, int... C>
struct EachOf<M, std::integer_sequence<int, C...>> {
    using type = std::tuple<M<C>...>;
};
/// Member M under every condition EQ to LE (Count 14), or EQ to AL (15).
template <template <int> class M, int Count = AL + 1>
using EachCondition = typename EachOf<M, std::make_integer_sequence<int, Count>>::type;

// EachCondition accepts a template with a single int parameter, so these aliases fix the length
// and leave the condition open.
template <int C>
using B16 = B<C, 2>;
template <int C>
using B32 = B<C, 4>;
// The number is the length of the branch alone; the compare has 2 bytes in either case, so the
// 32-bit variant spans 6 bytes of code. Forms expands these with Count = AL, which stops before AL
// itself.
template <int C>
using CmpImmBranch16 = CmpImmBranch<C, 2>;
template <int C>
using CmpImmBranch32 = CmpImmBranch<C, 4>;
template <int C>
using CmpRegBranch16 = CmpRegBranch<C, 2>;
template <int C>
using CmpRegBranch32 = CmpRegBranch<C, 4>;

// Unconditional forms (16-bit ones outside IT blocks), and the branches under every
// condition: the forms of compiled integer code.
using Single = std::tuple<
    // 16-bit data processing, moves, compares
    DpImm<ADD, AL, 1, 2>, Dp16<ADD, AL, 1>, DpImm<SUB, AL, 1, 2>, Dp16<SUB, AL, 1>, Dp16<AND, AL, 1>,
    Dp16<EOR, AL, 1>, Dp16<ORR, AL, 1>, Dp16<BIC, AL, 1>, Dp16<ADC, AL, 1>, Neg<AL, 1, 2>, Mvn16<AL, 1>,
    MoveReg<MOV, AL, NOSHIFT, 1, 2>, MoveReg<MOV, AL, LSL, 1, 2>, MoveReg<MOV, AL, LSR, 1, 2>,
    MoveReg<MOV, AL, ASR, 1, 2>, MovImmS16<AL>, ShiftByReg<LSL, AL, 1, 2>, ShiftByReg<LSR, AL, 1, 2>,
    WordMulH<WM_MUL, AL, 1, 2>, DpImm<ADD, AL, 0, 2>, Dp16<ADD, AL, 0>, SpAdjust<AL, 2>,
    MoveReg<MOV, AL, NOSHIFT, 0, 2>, Test16<SUB, AL>, TestImm<SUB, AL, 2>, Constant<AL, 2>,
    // 32-bit data processing
    DpImm<ADD, AL, 0>, DpImm<SUB, AL, 0>, DpImm<ADD, AL, 1>, DpImm<SUB, AL, 1>, DpImm<AND, AL, 0>,
    DpImm<AND, AL, 1>, DpImm<ORR, AL, 0>, DpImm<EOR, AL, 0>, TestImm<SUB, AL>, TestImm<AND, AL>,
    DpReg<ADD, AL, NOSHIFT, 0>, DpReg<ADD, AL, LSL, 0>, DpReg<SUB, AL, NOSHIFT, 0>, DpReg<AND, AL, NOSHIFT, 0>,
    DpReg<ORR, AL, NOSHIFT, 0>, DpReg<ORR, AL, LSL, 0>, DpReg<EOR, AL, NOSHIFT, 0>, DpReg<EOR, AL, LSR, 0>,
    DpReg<EOR, AL, ROR, 0>, DpReg<BIC, AL, NOSHIFT, 0>, TestReg<SUB, AL, NOSHIFT>, MoveReg<MOV, AL, LSL, 0>,
    MoveReg<MOV, AL, LSR, 0>, MoveReg<MOV, AL, ROR, 0>, Constant<AL, 4>, Movt<AL>, SpAdjust<AL, 4>,
    FieldExtractH<0, AL>, WordMulH<WM_MUL, AL>, WordMulH<WM_MLA, AL>, WordMulH<WM_SMLABB, AL>,
    // loads and stores
    LdrImm<WORD, OFFSET, AL, 2>, LdrImm<BYTE, OFFSET, AL, 2>, LdrImm<HALF, OFFSET, AL, 2>, LdrSp16<AL>, LdrLit16<AL>,
    LdrReg16<WORD, AL>, LdrReg16<BYTE, AL>, StrImm<WORD, OFFSET, AL, 2>, StrImm<BYTE, OFFSET, AL, 2>,
    StrImm<HALF, OFFSET, AL, 2>, StrSp16<AL>, StrReg16<WORD, AL>, LdrImm<WORD, OFFSET, AL>,
    LdrImm<WORD, PRE, AL>, LdrImm<WORD, POST, AL>, LdrImm<BYTE, OFFSET, AL>, LdrImm<BYTE, PRE, AL>,
    LdrImm<BYTE, POST, AL>, LdrImm<HALF, OFFSET, AL>, LdrImm<HALF, PRE, AL>, LdrImm<SHALF, OFFSET, AL>,
    LdrImm<SHALF, POST, AL>, StrImm<WORD, OFFSET, AL>, StrImm<WORD, PRE, AL>, StrImm<WORD, POST, AL>,
    StrImm<BYTE, OFFSET, AL>, StrImm<BYTE, POST, AL>, StrImm<HALF, OFFSET, AL>, LdrLsl<WORD, AL>,
    LdrLsl<BYTE, AL>, StrLsl<WORD, AL>, Ldrd<OFFSET, AL>, Strd<OFFSET, AL>,
    // PUSH, POP, and the other block transfers
    Stm<DB, 1, AL, 2>, Ldm<IA, 1, 0, AL, 2>, Ldm<IA, 1, 1, AL, 2>, Ldm<IA, 0, 0, AL, 2>, Stm<IA, 1, AL, 2>,
    Stm<DB, 1, AL>, Ldm<IA, 1, 0, AL>, Ldm<IA, 1, 1, AL>, Ldm<IA, 0, 0, AL>, Stm<IA, 0, AL>,
    // calls, returns, compare and branch on zero, table branches
    Bl<AL>, Bx<AL, 2>, BlxReg<AL, 2>, Cbz<0>, Cbz<1>, Tb<0, 0, AL>, Tb<1, 0, AL>>;

// The branches and the compares fused with the conditional branch behind them.
using Forms = decltype(std::tuple_cat(std::declval<Single>(), std::declval<EachCondition<B16>>(),
                                      std::declval<EachCondition<B32>>(),
                                      std::declval<EachCondition<CmpImmBranch16, AL>>(),
                                      std::declval<EachCondition<CmpImmBranch32, AL>>(),
                                      std::declval<EachCondition<CmpRegBranch16, AL>>(),
                                      std::declval<EachCondition<CmpRegBranch32, AL>>()));

class CopyTable {
public:
    static const CopyTable& Get() {
        static const CopyTable table;
        // The language constructs a local static once, even when several threads make the first
        // call together; later calls only read it.
        return table;
    }

    // The pointer refers to an entry inside the map and stays valid because nothing is inserted
    // after construction.
    const CopiedForm* CopiesOf(SlotHandler form) const {
        const auto it = copies_.find(form);
        return it == copies_.end() ? nullptr : &it->second;
    }

    // An unlisted handler comes back unchanged, so callers need no test beforehand.
    SlotHandler FormOf(SlotHandler handler) const {
        const auto it = form_.find(handler);
        return it == form_.end() ? handler : it->second;
    }

private:
    CopyTable() {
        // The null pointer only carries the type from which Add deduces its members; it is never
        // dereferenced.
        Add(static_cast<Forms*>(nullptr));
        AddPairs(std::make_integer_sequence<u32, ARMEXEC_PAIR_SHARDS>());
    }

    // `Run` serves as the key and as the template argument that selects the array of copies. The
    // braced list picks the overload taking a CopiedForm.
    template <class... M>
    void Add(std::tuple<M...>*) {
        (Add({&M::Run, HandlerCopies<&M::Run, kFormCopies>::table.data(), kFormCopies}), ...);
    }
    // The shard count is part of each instantiation's name, so it must equal the one the
    // instantiation units were built with, or the link fails. With 4 shards, shard 1 supplies
    // entries 1, 5, 9 and so on.
    template <u32... K>
    void AddPairs(std::integer_sequence<u32, K...>) {
        (AddRows(CopiedPairRows<K, sizeof...(K)>()), ...);
    }
    void AddRows(std::span<const CopiedForm> rows) {
        for (const CopiedForm& row : rows) Add(row);
    }
    // The row is stored by value, but its `copies` still points to the static array. A form listed
    // twice just stores the same row again.
    void Add(const CopiedForm& row) {
        copies_[row.form] = row;
        for (u32 k = 0; k < row.count; ++k) form_[row.copies[k]] = row.form;
    }

    std::unordered_map<SlotHandler, CopiedForm> copies_;  ///< form to its copies
    std::unordered_map<SlotHandler, SlotHandler> form_;   ///< copy to its form
};

}  // namespace

SlotHandler CopyOf(Simulator* sim, SlotHandler form) {
    const CopiedForm* c = CopyTable::Get().CopiesOf(form);
    // The array's address tells the forms apart when the turn is taken. The modulo keeps the index
    // in range: with 16 copies, turn 17 gives copy 1.
    return c ? c->copies[sim->TakeCopyTurn(c->copies) % c->count] : form;
}

SlotHandler FormOf(SlotHandler handler) { return CopyTable::Get().FormOf(handler); }

}  // namespace armexec
