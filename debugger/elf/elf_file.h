#pragma once
/// The parser's record of one open program file. Only its identity is used so far:
/// the application log forgets the parser messages it has logged when another
/// program file is opened.

/// One open program file.
struct ELF_FILE;

/// The file most recently placed in a slot by the parser's open; null after every close.
extern ELF_FILE* ELF_LastOpenedFile;
