#pragma once
/// What the units of per-handle answers share (the symbol properties, names
/// and source locations): a cache filled once per handle under ELFW_Mutex, and
/// the DIE of a handle.

#include <QHash>
#include <QMutexLocker>

#include "dwarf_access.h"
#include "elf_die.h"
#include "elf_file.h"
#include "elfw_handles.h"
#include "elfw_state.h"

/// Caches a value computed for the handle, once, under ELFW_Mutex.
template <typename V, typename F>
V ELFW_Cached(QHash<ELF_SYM_HANDLE, V>& cache, ELF_SYM_HANDLE h, F compute) {
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = cache.constFind(h); it != cache.constEnd()) return *it;
    V value = compute();
    cache.insert(h, value);
    return value;
}

/// The DIE of a DIE handle (and its file); null for any other handle.
inline DWA_DIE ELFW_DieOf(ELF_SYM_HANDLE h, ELF_FILE** file) {
    return ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, file) : nullptr;
}
