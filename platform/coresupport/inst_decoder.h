#pragma once
// Instruction analysis and disassembly of one architecture, from kelvo-sim's own
// decoder, so that the debugger and the simulator agree on every instruction.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core_plugin.h"

struct DecodedInst {
    uint32_t size = 0;  ///< bytes; 0 when nothing could be read
    uint32_t word = 0;  ///< the encoding (32-bit Thumb: first halfword in bits 31-16)
    bool known = false;  ///< a row of the decoder accepted it
    bool raises = false;  ///< raises an exception on purpose (supervisor call, breakpoint, undefined)
    bool breakpoint = false;  ///< a breakpoint instruction: BKPT, EBREAK, C.EBREAK
    CORE_INST_FLOW flow{};
    std::string text;  ///< disassembly, in the debugger's form (disasm_text.h); may be empty unless asked for
    uint64_t dataAddr = ~uint64_t{0};  ///< a literal load's source or the address an ADR forms
    uint32_t dataSize = 0;  ///< bytes a literal load reads (0: none)
    bool filler = false;  ///< a no-operation, as placed to align code

    /// An encoding no decode row accepts: shown as the data it is. Always true
    /// (the bytes were read).
    bool SetUnknown() {
        char t[32];
        std::snprintf(t, sizeof t, size == 2 ? ".short 0x%04x" : ".word 0x%08x", word);
        text = t;
        known = false;
        dataAddr = ~uint64_t{0};
        dataSize = 0;
        return true;
    }
};

class InstDecoder {
public:
    virtual ~InstDecoder() = default;
    /// Decodes the instruction at addr; false when its bytes cannot be read. The
    /// disassembly text is made only `withText`: the analysis of every instruction
    /// of a program needs the rest of the record, not the text.
    virtual bool Decode(uint64_t addr, DecodedInst* out, bool withText) = 0;
    /// Reads up to `length` bytes of the program at addr: the count read.
    virtual uint32_t Read(uint64_t addr, uint32_t length, uint8_t* out) = 0;
    /// Takes over what `other`, a decoder of the same set-up that decoded other
    /// parts of the program, learnt that later decodes read back (ARM: the IT
    /// instructions whose conditions the instructions of their blocks take).
    virtual void TakeKnownFrom(InstDecoder& other) { (void)other; }
};

/// What the open program's ELF header says, as the debugger last handed it over
/// (plug-in operation 30): all zero before any program.
struct ProgramHeader {
    uint32_t elfClass = 0;  ///< EI_CLASS: 1 for 32-bit, 2 for 64-bit programs
    uint32_t machine = 0;   ///< e_machine
    bool operator==(const ProgramHeader&) const = default;
};

/// The decoder for a core of the plug-in's architecture and the open program;
/// `ownThread`: for one analysing thread of its own (kept smaller).
std::unique_ptr<InstDecoder> MakeInstDecoder(uint32_t coreId, const ProgramHeader& program, bool ownThread = false);

/// True for the core ids of 64-bit RISC-V cores (0x1300FFFF; RV32 is 0x13FFFFFF).
inline bool RiscvCoreIsRv64(uint32_t coreId) { return (coreId >> 24) == 0x13 && ((coreId >> 16) & 0xFF) != 0xFF; }
