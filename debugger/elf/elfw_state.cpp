#include "elfw_state.h"

QRecursiveMutex ELFW_Mutex;
ELF_FILE* ELFW_File = nullptr;
QString ELFW_ProgramPath;
