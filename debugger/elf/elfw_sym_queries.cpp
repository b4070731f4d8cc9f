/*
 * Chooses between the built display name of a function and the plain name of other symbols, and
 * assembles full names.
 */
#include "elfw_sym_queries.h"

#include <QMutexLocker>

#include "elfw_scope_names.h"
#include "elfw_state.h"

QString ELFW_GetSymDisplayName(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_IsFunction(h) ? ELFW_BuildFuncDisplayName(h) : ELFW_GetSymName(h);
}

QString ELFW_GetSymFullName(ELF_SYM_HANDLE h, uint8_t alwaysQualify) {
    QMutexLocker lock(&ELFW_Mutex);
    QString name = ELFW_GetSymName(h);
    // The string goes in as the plain name and carries the result back.
    ELFW_GetSymQualifiedName(name, h, alwaysQualify);
    return name;
}

void ELFW_ClearSymQueryCaches() {
    ELFW_ClearSymNameCache();
    ELFW_ClearSymPropCaches();
    ELFW_ClearSymSrcLocCaches();
}
