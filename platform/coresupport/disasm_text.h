#pragma once
// The debugger's form of a disassembly text, made from kelvo-sim's trace text and
// the decoded encoding: upper-case mnemonic, a tab, the operands, and ";"
// comments. kelvo-sim's own trace output is left as it is; the parts where the
// debugger needs more than the trace shows (the immediate a MOVW or MOVT
// encodes rather than the value it produces, the special register an MRS or MSR
// names, the value a literal load reads) are written from the encoding.

#include <cstdint>
#include <string>

/// Splits a trace text at its first blank run: "MNEMONIC\toperands" (operands
/// trimmed), or the upper-case mnemonic alone.
std::string DisplayForm(const std::string& traceText);

/// What an ARM or Thumb instruction names besides its branch destination.
struct ArmDataRef {
    uint64_t addr = ~uint64_t{0};  ///< the literal read, or the address an ADR forms
    uint32_t size = 0;             ///< bytes a literal load reads; 0 for ADR
};

/// Reads program bytes for a literal load's value: the count read.
using ArmReadFn = uint32_t (*)(uint64_t addr, uint32_t length, uint8_t* out, void* context);

/// The debugger's text of an ARM or Thumb instruction; `ref` receives the literal
/// or ADR address. `word` as the decoder holds it (32-bit Thumb: first halfword in
/// bits 31-16).
std::string ArmDisplayText(const char* form, uint32_t word, bool thumb, uint64_t addr, const std::string& traceText,
                           ArmReadFn read, void* context, ArmDataRef* ref);

/// What ArmDisplayText gives besides the text, without making it: the literal or
/// ADR address, and in `nop` whether the text is a NOP's. The literal is read as
/// the text's making reads it.
ArmDataRef ArmDataRefOf(const char* form, const std::string& traceText, ArmReadFn read, void* context, bool* nop);

/// The M-profile special register that SYSm names ("" when it names none).
const char* ArmSpecialRegisterName(uint32_t sysm);
