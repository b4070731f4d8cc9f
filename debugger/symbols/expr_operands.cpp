// Operand resolvers that look names up in the open program file.
#include <QMutex>

#include "elf_dwarf.h"
#include "elf_names.h"
#include "elfw_state.h"
#include "expr_node.h"

// Program variables with static storage, by name. The scope-ranked lookup of
// every variable (locals of the selected frame first) takes over once the
// program-file interface answers name queries.
int32_t ResolveProgramVariable(CExprNode* node, bool, const CSrcLoc&) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File || !ELFW_File->loaded) return -1;
    const QByteArray wanted = node->text.toUtf8();
    const uint32_t count = ELF_GetNumGlobalVars(ELFW_File);
    for (uint32_t i = 0; i < count; ++i) {
        const ELF_SYM_HANDLE h = ELF_GetGlobalVar(ELFW_File, i);
        const char* name = ELF_GetSymNameDemangled(h);
        if (!name || wanted != name) continue;
        CSymbol s(h, ~0ull, 0, nullptr);
        if (s.GetLocation().count == 0 && s.constValue.isEmpty()) continue;  // a declaration
        node->value = s;
        return 0;
    }
    return -1;
}
