#pragma once
/// The call frame that locals are read in: its code address, its canonical
/// frame address (CFA) and its frame base. Frame 0 comes from the halted
/// target's registers; the call stack can supply the selected frame instead.
/// Frame-relative location pieces become addresses or values of that frame;
/// register pieces stay registers (the data manager reads them).

#include <cstdint>

#include "elf_dwarf_expr.h"
#include "elf_file.h"
#include "elf_location.h"

struct CSymbolFrame {
    uint64_t pc = ~0ull;
    uint64_t cfa = ~0ull;
    uint64_t frameBase = ~0ull;
    ELF_SYM_HANDLE function = 0;
    /// The frame's place in the call stack (0 innermost); -1 when it is frame
    /// 0 made from the registers alone.
    int stackIndex = -1;
    /// The code address location lists are looked up at: a caller's is the
    /// last byte of its call (it waits for the call to return), its own pc's
    /// entries describe the state before the call. ~0: pc.
    uint64_t locationPc = ~0ull;
    uint64_t LocationPc() const { return locationPc != ~0ull ? locationPc : pc; }

    bool IsValid() const { return pc != ~0ull; }
    /// The piece as an address (memory at the frame base or CFA plus an offset)
    /// or a value (CFA plus an offset); other pieces unchanged. A piece the
    /// frame cannot resolve becomes an empty location.
    /// Entry values (a register's value when the function was entered) come
    /// from the caller's call site, and DWARF expressions are run against the
    /// frame; one the frame cannot know has no value (ELF_LOC_NONE). In a
    /// frame above frame 0 the call stack resolves registers as well: that
    /// frame's registers are the ones the unwinder recovered.
    /// keptThroughCall: the location's registers hold the frame's values past
    /// the call it waits in (its location-list entry goes on past the call).
    ELF_SYM_LOC Resolve(const ELF_SYM_LOC& loc, bool keptThroughCall = false) const;
    /// The value DWARF register reg had on entry to the frame's function, from
    /// the caller's call-site parameter; false when it cannot be known.
    bool EntryValue(uint32_t reg, uint64_t* value) const;
    /// The argument's value on entry, named by register or by parameter DIE.
    bool EntryArgValue(const ELF_CALL_ARG& arg, uint64_t* value) const;
};

/// A piece of a frame above frame 0, resolved by the call stack against the
/// frame at index: registers (where the frame's value is kept, or the value),
/// register-relative pieces, entry values and expressions. False when the
/// frame cannot resolve it. keptThroughCall as CCallFrame::EvalPiece's.
/// Installed by the call stack.
using SymbolStackPieceResolver = bool (*)(int index, const ELF_LOC_PIECE& piece, bool keptThroughCall,
                                          ELF_LOC_PIECE* out);
void SYM_SetStackPieceResolver(SymbolStackPieceResolver resolver);

/// Runs an expression piece (ELF_LOC_EXPRESSION) against a frame: an address
/// (ELF_LOC_ADDRESS), a value (ELF_LOC_VALUE), a register (ELF_LOC_REGISTER),
/// or ELF_LOC_NONE when it has no result. The piece's size is kept.
ELF_LOC_PIECE SYM_EvalExpressionPiece(const ELF_LOC_PIECE& piece, ELF_ExprFrame& frame);
/// What DWARF register reg held on entry to callee (a function's handle) that
/// returns to returnAddress: the call-site parameter of the call before it,
/// evaluated with the caller's frame. False when the compiler recorded none,
/// the site calls another function (callee was entered by a tail call of the
/// function it calls) or does not say which, or the caller's frame cannot
/// give it.
bool SYM_CallSiteEntryValue(uint64_t returnAddress, ELF_SYM_HANDLE callee, const ELF_CALL_ARG& arg,
                            ELF_ExprFrame& caller, uint64_t* value);
/// Whether a DWARF register number names a general register of the core (ARM
/// r0-r15, RISC-V x0-x31), not a floating-point one.
bool SYM_IsGeneralDwarfRegister(uint32_t dwarfReg);
/// Memory through the installed reader as a number in the target's byte order.
bool SYM_ReadMemoryValue(uint64_t address, uint32_t size, uint64_t* value);

/// Reads a core register of the halted target (DWARF numbering of the general
/// registers); false when it cannot. The data manager installs itself.
using SymbolRegisterReader = bool (*)(uint32_t index, uint64_t* value);
void SYM_SetRegisterReader(SymbolRegisterReader reader);
bool SYM_ReadRegister(uint32_t index, uint64_t* value);

/// Frame 0 from the registers: the program counter, the CFA by the program
/// file's frame rules at it, the enclosing function's frame base.
CSymbolFrame SYM_GetFrame0();
/// A frame of the call stack for a code address and CFA that the unwinder found.
CSymbolFrame SYM_MakeFrame(uint64_t pc, uint64_t cfa);

/// Where the selected frame comes from: the call stack installs a source; without
/// one (or when it gives none) frame 0 is used.
using SymbolFrameSource = bool (*)(CSymbolFrame* frame);
void SYM_SetFrameSource(SymbolFrameSource source);
CSymbolFrame SYM_GetSelectedFrame();
