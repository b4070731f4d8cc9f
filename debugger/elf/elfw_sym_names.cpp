/*
 * Answers symbol names from a per-handle cache filled on first request, and counts its clearings
 * so that a holder of derived text can tell when that text is stale.
 */
#include "elfw_sym_names.h"

#include <QMutexLocker>

#include <atomic>

#include "elf_names.h"
#include "elf_sym_attrs.h"
#include "elfw_file_ids.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_cache.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"

namespace {

QHash<ELF_SYM_HANDLE, QString> g_Names;
std::atomic<uint64_t> g_nameCachesGeneration{0};

}  // namespace

QString ELFW_GetSymName(ELF_SYM_HANDLE h) {
    if (!h) return QString();
    return ELFW_Cached(g_Names, h, [h] { return ELFW_BuildSymName(h); });
}

uint64_t ELFW_NameCachesGeneration() { return g_nameCachesGeneration.load(); }

void ELFW_NameCachesChanged() { ++g_nameCachesGeneration; }

QString ELFW_BuildSymName(ELF_SYM_HANDLE h) {
    // ELFW_Cached already holds this lock when it calls here through ELFW_GetSymName, which works
    // because the mutex is recursive.
    QMutexLocker lock(&ELFW_Mutex);
    QString name = ELFW_IndexName(h);
    if (ELF_GetSymKind(h) == 17 &&
        (name.endsWith(QStringLiteral("<built-in>")) || name.endsWith(QStringLiteral("<stdin>")))) {
        const uint32_t id = ELFW_GetFileIdByAddr(ELFW_GetSymAddrRange(h).start);
        // A unit whose start address gives no file, or one without a path, keeps its index name.
        if (id != 0xFFFFFFFFu && ELFW_FilePaths.contains(id)) name = ELFW_FilePaths.value(id);
    }
    return name;
}

void ELFW_ClearSymNameCache() {
    ELFW_NameCachesChanged();
    g_Names.clear();
}
