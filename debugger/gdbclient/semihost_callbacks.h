#pragma once
/// The two callbacks through which the semihosting formatter reaches the rest
/// of the debugger: text for the terminal and target-memory reads.

#include <cstdint>
#include <string>

/// The formatter's print context (its text buffer and fill count).
struct SemihostPrintContext {
    char* buffer = nullptr;
    int32_t capacity = 0;
    int32_t fill = 0;  ///< bytes in the buffer, the terminating zero byte counted
};

/// Where flushed text goes (the terminal window installs itself); null: nowhere.
void SemihostSetTerminalSink(void (*sink)(const std::u32string& text));

/// Hands the buffered characters (ISO 8859-1, up to the first zero byte) to the
/// terminal: 0, or -1 without a context.
int SemihostFlushText(SemihostPrintContext* context);

/// Reads target memory for the formatter through the device controller; the
/// formatter always sees the size it asked for (0 for size 0 or no destination).
int SemihostReadTargetMem(uint64_t address, uint8_t* destination, uint32_t size);
