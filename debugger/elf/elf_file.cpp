#include "elf_file.h"

ELF_FILE* ELF_LastOpenedFile = nullptr;
