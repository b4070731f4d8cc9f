#include "sys_mutex.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "sys_mem.h"
#include "sys_monitor.h"

using sys_detail::Monitor;
using sys_detail::MonitorLock;

namespace {

// A recursive lock with an owner, built on a monitor so that timed waits sleep
// (no spinning) and the owner's death can be noticed for named locks.
struct Lock {
    Monitor monitor;
    bool owned = false;
    pthread_t owner{};
    uint32_t depth = 0;
    uint32_t waiters = 0;
    // Named locks only.
    bool named = false;
    std::string name;
    uint32_t opens = 0;  // SYS_MUTEX_Create calls not yet deleted; guarded by g_namesMutex
};

std::mutex g_namesMutex;
std::unordered_map<std::string, Lock*>& Names() {
    static auto* names = new std::unordered_map<std::string, Lock*>;  // outlives thread exits at shutdown
    return *names;
}

// Named locks held by the current thread. When the thread ends with any of them
// still held they are released as abandoned, like a system mutex whose owner died.
struct HeldNamedLocks {
    std::vector<Lock*> locks;
    ~HeldNamedLocks() {
        const pthread_t self = pthread_self();
        for (Lock* l : locks) {
            MonitorLock guard(l->monitor);
            if (l->owned && pthread_equal(l->owner, self)) {
                l->owned = false;
                l->depth = 0;
                if (l->waiters) l->monitor.NotifyOne();
            }
        }
    }
};
thread_local HeldNamedLocks t_heldNamed;

int LockTimed(Lock* l, uint32_t milliseconds) {
    const pthread_t self = pthread_self();
    timespec deadline{};
    const timespec* limit = nullptr;
    if (milliseconds != SYS_INFINITE && milliseconds != 0) {
        deadline = sys_detail::DeadlineAfter(milliseconds);
        limit = &deadline;
    }
    MonitorLock guard(l->monitor);
    if (l->owned && pthread_equal(l->owner, self)) {
        ++l->depth;
        return SYS_WAIT_OBJECT_0;
    }
    while (l->owned) {
        if (milliseconds == 0) return SYS_WAIT_TIMEOUT;
        ++l->waiters;
        const bool notified = l->monitor.Wait(limit);
        --l->waiters;
        if (!notified && l->owned) return SYS_WAIT_TIMEOUT;
    }
    l->owned = true;
    l->owner = self;
    l->depth = 1;
    if (l->named) t_heldNamed.locks.push_back(l);
    return SYS_WAIT_OBJECT_0;
}

// Returns false when the caller does not own the lock.
bool UnlockOwned(Lock* l) {
    MonitorLock guard(l->monitor);
    if (!l->owned || !pthread_equal(l->owner, pthread_self())) return false;
    if (--l->depth == 0) {
        l->owned = false;
        if (l->named) {
            auto& held = t_heldNamed.locks;
            held.erase(std::find(held.begin(), held.end(), l));
        }
        if (l->waiters) l->monitor.NotifyOne();
    }
    return true;
}

Lock* OpenNamed(const char* name) {
    std::lock_guard<std::mutex> guard(g_namesMutex);
    auto& names = Names();
    auto it = names.find(name);
    Lock* l = nullptr;
    if (it != names.end()) {
        l = it->second;
    } else {
        l = new (std::nothrow) Lock;
        if (!l) return nullptr;
        l->named = true;
        l->name = name;
        names.emplace(l->name, l);
    }
    ++l->opens;
    return l;
}

void CloseNamed(Lock* l) {
    std::lock_guard<std::mutex> guard(g_namesMutex);
    if (--l->opens == 0) {
        Names().erase(l->name);
        delete l;
    }
}

}  // namespace

SYS_MUTEX* SYS_MUTEX_Create(const char* name) {
    auto* m = static_cast<SYS_MUTEX*>(SYS_MEM_AllocEx(sizeof(SYS_MUTEX), "Mutex info"));
    if (!m) return nullptr;
    if (name) {
        m->isCriticalSection = 0;
        m->lock = OpenNamed(name);
    } else {
        m->isCriticalSection = 1;
        m->lock = new (std::nothrow) Lock;
    }
    if (!m->lock) {
        SYS_MEM_Free(m);
        return nullptr;
    }
    return m;
}

int SYS_MUTEX_Lock(SYS_MUTEX* mutex, uint32_t milliseconds) {
    if (!mutex) return 0;
    return LockTimed(static_cast<Lock*>(mutex->lock), milliseconds);
}

int SYS_MUTEX_Unlock(SYS_MUTEX* mutex) {
    if (!mutex) return 1;
    const bool released = UnlockOwned(static_cast<Lock*>(mutex->lock));
    if (mutex->isCriticalSection) return 0;
    return released ? 0 : 1;
}

void SYS_MUTEX_Delete(SYS_MUTEX** mutex) {
    if (!mutex || !*mutex) return;
    auto* l = static_cast<Lock*>((*mutex)->lock);
    if ((*mutex)->isCriticalSection)
        delete l;
    else
        CloseNamed(l);
    SYS_MEM_Free(*mutex);
    *mutex = nullptr;
}
