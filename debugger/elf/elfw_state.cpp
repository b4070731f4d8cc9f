#include "elfw_state.h"

#include <QMetaType>

#include "elf_location.h"
#include "elf_query.h"

QRecursiveMutex ELFW_Mutex;
ELF_FILE* ELFW_File = nullptr;
QString ELFW_ProgramPath;

void ELFW_RegisterServices() {
    ELF_SetProgramFileSource([]() -> const ELF_FILE* { return ELFW_File; });
}

void ELFW_RegisterMetaTypes() {
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC&");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS&");
}
