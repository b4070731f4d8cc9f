#pragma once
/// Messages of the program-file parser. The parser shows nothing itself: every
/// error, warning and diagnostic line goes as one ELF_MESSAGE to the single
/// process-wide callback, which the program-file interface installs before it
/// opens a file (the application's is LogParserMessage, parser_log.h).
///
/// Codes: 0 a log line, 1-42 errors raised inside libdwarf, 43-76 the parser's own
/// (texts in parser_codes.tsv). Arguments are texts; a numeric argument is written
/// as it should appear (addresses and offsets as "0x%llX").

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "msg_flags.h"

/// One parser message, built on the sender's stack; the callback copies what it keeps.
struct ELF_MESSAGE {
    int32_t code;                ///< 0 log line, 1-42 libdwarf error, 43-76 parser code
    MSG_FLAGS classBits;         ///< 0x44 error, 0x42 warning, 0x19 log line
    int32_t sourceLine;          ///< libdwarf's line for libdwarf errors, else 0
    int32_t argCount;            ///< argument texts in use, 0 to 4
    const char* args[4];         ///< argument texts in order, the others null
    const char* text;            ///< the message text; null for libdwarf errors
    const char* sourceFunction;  ///< failing libdwarf function, else null
};

using ELF_MESSAGE_CALLBACK = void (*)(const ELF_MESSAGE* message);

/// The one receiver of parser messages; null (the start value) drops them. It is
/// read once per message, so a change takes effect at the next message.
extern std::atomic<ELF_MESSAGE_CALLBACK> ELF_MessageCallback;

/// Capacity of ELF_LogBuffer, terminator included.
constexpr int ELF_LOG_BUFFER_SIZE = 2048;

/// The parser's log-line buffer; valid until the next line is formatted. Shared
/// and unguarded like the rest of the parser, whose callers serialise their calls.
extern char ELF_LogBuffer[ELF_LOG_BUFFER_SIZE];

/// The text of a parser code 43-76; "" for any other code. Never null.
const char* ELF_GetErrorText(int code);

/// Sends the code's text as an error (0x44) / a warning (0x42).
void ELF_ReportError(int code);
void ELF_ReportWarning(int code);

/// Sends a warning (0x42) with up to two argument texts (null ends the list).
void ELF_ReportWarningWith(int code, const char* arg0, const char* arg1 = nullptr);
/// Sends an error (0x44) raised inside libdwarf: code 1-42, no text, the failing
/// libdwarf function as the source.
void ELF_ReportLibdwarfError(int code, const char* function);

/// Sends the content of ELF_LogBuffer as a log line (code 0, class 0x19).
void ELF_LogText();

/// Formats a log line into ELF_LogBuffer (at most 2047 characters, the debugger's
/// printf engine) and sends it with ELF_LogText.
void ELF_LogPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/// Messages a thread holds back instead of sending them (a reader beside the
/// parse), to be sent later, in order, from the thread that serialises the
/// parser's messages.
struct ELF_HELD_MESSAGE {
    int32_t code;
    MSG_FLAGS classBits;
    std::string text, sourceFunction;
    std::vector<std::string> args;
};
/// While set (not null), this thread's messages go to the list; null sends again.
void ELF_HoldMessages(std::vector<ELF_HELD_MESSAGE>* held);
/// Sends held messages to the callback, in their order.
void ELF_SendHeldMessages(const std::vector<ELF_HELD_MESSAGE>& held);

/// Source-language names: 1 "C", 2 "C++", 4 "Assembler", 5 "Rust"; "" otherwise.
const char* ELF_GetLanguageName(int code);

/// Debug-section names by number 0-22 (".debug_info", ".debug_types", ...); "" otherwise.
const char* ELF_GetDebugSectionName(int number);
