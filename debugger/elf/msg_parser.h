#pragma once
/// Parser messages as numbered catalogue messages: the catalogue row that shows a
/// parser code, formatted with the message's argument texts. Lives with the parser
/// because it reads the parser's record; the catalogue itself knows no parser.

#include "elf_message.h"
#include "msg_catalogue.h"

/// Fills `out` with a copy of the catalogue row for the message's code whose
/// `text` is the formatted template (at most 255 characters) and whose `argCount`
/// is 0. Returns 0, or -1 (out untouched) for a null pointer, a code without row,
/// or a row with more than four conversions. Every conversion of the template
/// takes the next argument text as it is, so numeric conversions show the text
/// the parser wrote ("PC 0x%X" with "0x8000123" shows PC 0x8000123).
int MSG_FormatParserMessage(const ELF_MESSAGE* message, MSG_ENTRY* out);

/// Argument `index` (0-3) as catalogue text: "" for another index, "?" for a null
/// argument, the part after the last '/' or '\\' for a path, else the argument.
const char* MSG_GetParserArgument(const ELF_MESSAGE* message, int index);

/// The catalogue id that shows a parser code, or -1 when it has none.
int MSG_ParserCodeToId(int code);
