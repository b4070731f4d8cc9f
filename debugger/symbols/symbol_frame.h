#pragma once
/// The call frame that locals are read in: its code address, its canonical
/// frame address (CFA) and its frame base. Frame 0 comes from the halted
/// target's registers; the call stack can supply the selected frame instead.
/// Frame-relative location pieces become addresses or values of that frame;
/// register pieces stay registers (the data manager reads them).

#include <cstdint>

#include "elf_file.h"
#include "elf_location.h"

struct CSymbolFrame {
    uint64_t pc = ~0ull;
    uint64_t cfa = ~0ull;
    uint64_t frameBase = ~0ull;
    ELF_SYM_HANDLE function = 0;

    bool IsValid() const { return pc != ~0ull; }
    /// The piece as an address (memory at the frame base or CFA plus an offset)
    /// or a value (CFA plus an offset); other pieces unchanged. A piece the
    /// frame cannot resolve becomes an empty location.
    /// Entry values (a register's value when the function was entered) come
    /// from the caller's call site; one the frame cannot find has no value.
    ELF_SYM_LOC Resolve(const ELF_SYM_LOC& loc) const;
    /// The value DWARF register reg had on entry to the frame's function, from
    /// the caller's call-site parameter; false when it cannot be known.
    bool EntryValue(uint32_t reg, uint64_t* value) const;
};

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
