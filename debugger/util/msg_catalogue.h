#pragma once
/// The numbered message catalogue: warnings, errors and status texts with
/// their level and log destinations. `MSG_Init` turns each row into a prefixed
/// template ("error (6): A maximum number of ELF files are already open."), and
/// `MSG_GetText` formats a row with printf-style arguments (the debugger's own
/// engine, util_printf.h). Rows come from msg_catalogue.tsv through a generator.

#include <cstdint>

#include "msg_catalogue_count.h"  // MSG_COUNT, generated from the row count of msg_catalogue.tsv
#include "msg_flags.h"

/// Capacity of a row's template and of the shared text buffer, terminator included.
constexpr int MSG_TEXT_SIZE = 256;

/// One catalogue row.
struct MSG_ENTRY {
    int32_t id;               ///< the message number, equal to the row index
    MSG_FLAGS flags;          ///< level and destinations
    int32_t argCount;         ///< number of '%' characters in `message` (set by MSG_Init)
    char text[MSG_TEXT_SIZE]; ///< prefixed template (built by MSG_Init)
    const char* message;      ///< the bare message, may hold printf conversions
    const char* description;  ///< documentation text, "" when none
    const char* cause;        ///< likely causes, "" when none
    const char* remedy;       ///< what the user should do, "" when none
};

/// The rows; constant except `argCount` and `text`.
extern MSG_ENTRY MessageCatalogue[MSG_COUNT];

/// Shared result buffer of the GUI thread; other threads pass buffers of their own.
extern char MSG_TextBuffer[MSG_TEXT_SIZE];

/// Builds `argCount` and `text` of every row. Runs once; later calls (and the
/// first use of any MSG_ function) do nothing more. Returns 0.
int MSG_Init();

/// Formats row `id`'s prefixed template with the arguments into `buffer` (at most
/// size-1 characters and a NUL). A null buffer or size 0 uses MSG_TextBuffer.
/// Returns the buffer used, or the constant "" (buffer untouched) for an id
/// without a row.
const char* MSG_GetText(int id, char* buffer, int size, ...);

/// As MSG_GetText with the bare message (no level prefix, no final '.'); the
/// buffer must be given with a size of at least 1.
const char* MSG_GetPlainText(int id, char* buffer, int size, ...);
