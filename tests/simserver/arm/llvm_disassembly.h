#pragma once
// llvm-mc's disassembly of single ARM words: for each word the LLVM opcode name (the form
// names the decode rows use), its assembly text, and whether llvm-mc warned that the
// encoding is potentially undefined (an UNPREDICTABLE operand choice).

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

struct LlvmWord {
    uint32_t word;  ///< A32 word, or Thumb: the first halfword in bits 31:16 when is32
    bool is32;
};

struct LlvmDecoded {
    std::string form;  ///< "" when llvm-mc refuses the word
    std::string text;  ///< e.g. "add r0, r1, r2" (single spaces)
    bool unpredictable = false;
};

/// One llvm-mc run over all words; `target` holds -triple= and -mcpu= / -mattr= arguments.
/// Adds a test failure when llvm-mc does not answer for every word.
std::vector<LlvmDecoded> DisassembleWithLlvm(bool thumb, const std::vector<std::string>& target,
                                             const std::vector<LlvmWord>& words);

}  // namespace kelvo::test
