#pragma once
// The compiled byte code of one script function or program: instruction bytes with a
// parallel line table, the number pool and the variable table.

#include "es_opcodes.h"
#include "es_value.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

struct ESCode {
    uint8_t *code = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    int32_t *lines = nullptr;
    std::vector<double> numberPool;
    int32_t paramCount = 0;
    int32_t localCount = 0;
    uint8_t storesArguments = 0;
    uint8_t activation = 0;
    /// Parameters in declaration order, then locals (atom, flags, undefined value).
    std::vector<ESProperty> vars;
    /// Pool index by value bits, beside the pool (equal values share one entry).
    std::unordered_map<uint64_t, int> poolIndex;

    ESCode() = default;
    ESCode(const ESCode &) = delete;
    ESCode &operator=(const ESCode &) = delete;
    ~ESCode();

    /// Appends one byte stamped with its source line; the arrays double (from 200).
    void EmitByte(uint8_t byte, int32_t line);
    /// A copy holding exactly the code's length (every function object owns one).
    ESCode *Clone() const;
    /// Index of the value in the number pool, appended when absent.
    int AddNumber(double value);

    uint16_t Operand(int pos) const { return uint16_t(code[pos] << 8 | code[pos + 1]); }
};

/// Length in bytes of the instruction with this opcode byte (1 for bytes above 109).
int ESInstructionLength(uint8_t opcode);
