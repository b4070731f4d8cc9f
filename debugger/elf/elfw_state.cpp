/*
 * Defines the state the program-file interface shares, and the start-up registrations for the
 * parser and Qt.
 */
#include "elfw_state.h"

#include <QMetaType>

#include "elf_location.h"
#include "elf_query.h"

QRecursiveMutex ELFW_Mutex;
ELF_FILE* ELFW_File = nullptr;
QString ELFW_ProgramPath;
bool ELFW_TablesReady = false;
ELF_SRC_LANG ELFW_SrcLang = ELF_SRC_LANG_NONE;
bool ELFW_MultiPieceWarned = false;
// Minimum above maximum marks an empty range until a function symbol is kept.
uint64_t ELFW_CodeAddrMin = ~0ull;
uint64_t ELFW_CodeAddrMax = 0;
QStringList ELFW_Producers;

void ELFW_RegisterServices() {
    // The pointer is read at each call, so one registration serves every file opened later.
    ELF_SetProgramFileSource([]() -> const ELF_FILE* { return ELFW_File; });
}

void ELFW_RegisterMetaTypes() {
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC&");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS&");
}
