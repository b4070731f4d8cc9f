#include "elfw_state.h"

#include "elf_query.h"

QRecursiveMutex ELFW_Mutex;
ELF_FILE* ELFW_File = nullptr;
QString ELFW_ProgramPath;

void ELFW_RegisterServices() {
    ELF_SetProgramFileSource([]() -> const ELF_FILE* { return ELFW_File; });
}
