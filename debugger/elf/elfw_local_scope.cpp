#include "elfw_local_scope.h"

#include <QMutexLocker>

#include "elf_die.h"
#include "elfw_func_tree.h"
#include "elfw_handles.h"
#include "elfw_state.h"
#include "elfw_symbol_lists.h"
#include "string_hash.h"

ELF_SYM_HANDLE ELFW_LocalScopeFunc = 0;
QList<ELF_SYM_HANDLE> ELFW_LocalScopeList;

namespace {

QMultiHash<uint64_t, ELF_SYM_HANDLE> g_LocalNameIndex;
QHash<uint64_t, ELF_SYM_HANDLE> g_LocalAddrIndex;

}  // namespace

void ELFW_SetLocalsScope(uint64_t pc) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(pc, false);
    if (!ELFW_File) return;
    if (f == ELFW_LocalScopeFunc) {
        ELFW_ClearLocalAddrIndex();
        return;
    }
    ELFW_BuildLocalSymList(ELFW_LocalScopeList, f);
    ELFW_ClearLocalNameIndex();
    ELFW_ClearLocalAddrIndex();
    ELFW_LocalScopeFunc = f;
}

ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, &file) : nullptr;
    DWA_DIE target = die ? ELF_GetRefDie(file, die, 0x64) : nullptr;
    return target ? ELF_MakeDieHandle(file, target) : 0;
}

QList<ELF_SYM_HANDLE> ELFW_FindLocalSymsByName(const QString& name) {
    QMutexLocker lock(&ELFW_Mutex);
    if (name == QStringLiteral("this"))
        if (const ELF_SYM_HANDLE self = ELFW_GetObjectPointer(ELFW_LocalScopeFunc)) return {self};
    if (g_LocalNameIndex.isEmpty() && !ELFW_LocalScopeList.isEmpty())
        ELFW_IndexSymsByName(ELFW_LocalScopeList, g_LocalNameIndex);
    QList<ELF_SYM_HANDLE> out;
    for (ELF_SYM_HANDLE h : g_LocalNameIndex.values(UtilHashString(name)))
        if (ELFW_IndexName(h) == name) out.append(h);
    return out;
}

void ELFW_ClearLocalNameIndex() { g_LocalNameIndex.clear(); }

void ELFW_ClearLocalAddrIndex() { g_LocalAddrIndex.clear(); }

QHash<uint64_t, ELF_SYM_HANDLE>& ELFW_LocalAddrIndex() { return g_LocalAddrIndex; }

void ELFW_ClearLocalScope() {
    ELFW_LocalScopeFunc = 0;
    ELFW_LocalScopeList.clear();
}
