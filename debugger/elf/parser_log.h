#pragma once
/// The application's receiver of parser messages: the program-file interface
/// installs it as ELF_MessageCallback before every open. It turns a message into
/// its catalogue text when the catalogue has a row for the code and logs it with
/// the source tag "ELF". On the GUI thread a text already logged for the current
/// program file is dropped, so a warning repeated for every compilation unit
/// shows once; opening another program file starts afresh.

#include "elf_message.h"

/// Logs one parser message; a null record is ignored. Never fails.
void LogParserMessage(const ELF_MESSAGE* message);
