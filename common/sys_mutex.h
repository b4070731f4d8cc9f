#pragma once
/// Recursive mutexes with timed locking.
///
/// Without a name a mutex is a lock of its own (a critical section). With a
/// name every SYS_MUTEX_Create of that name gets the same lock, in this process
/// and in every other process of the user: the name also locks a lock file
/// (flock) in the user's runtime folder ($XDG_RUNTIME_DIR/kelvo-locks, else
/// /tmp/kelvo-<uid>/kelvo-locks). A lock whose owning thread ended without
/// unlocking it counts as abandoned: the next SYS_MUTEX_Lock acquires it and
/// returns 0; a process that dies holding one releases it with its lock file.
/// Both kinds are recursive for the owning thread, and timed waits sleep on
/// the monotonic clock until the lock is free or the time is up.

#include <cstdint>

#include "sys_thread.h"

struct SYS_MUTEX {
    int32_t isCriticalSection;  ///< 1: process-local lock of its own; 0: named lock
    void* lock;                 ///< the lock object
};

/// A new mutex record ("Mutex info"), null when memory runs out. `name` may be
/// null.
SYS_MUTEX* SYS_MUTEX_Create(const char* name);

/// Takes the mutex, waiting at most `milliseconds` (SYS_INFINITE: no limit;
/// 0: only try). 0 acquired (also an abandoned named mutex, and a null mutex),
/// SYS_WAIT_TIMEOUT when the time ran out.
int SYS_MUTEX_Lock(SYS_MUTEX* mutex, uint32_t milliseconds);

/// Releases one level of the caller's ownership: 0 released; 1 for a null
/// mutex or a named mutex that the caller does not own. A process-local mutex
/// not owned by the caller stays untouched and gives 0.
int SYS_MUTEX_Unlock(SYS_MUTEX* mutex);

/// Deletes the mutex (which must be unlocked and unused), frees the record and
/// sets *mutex to null; nothing when *mutex is already null.
void SYS_MUTEX_Delete(SYS_MUTEX** mutex);
