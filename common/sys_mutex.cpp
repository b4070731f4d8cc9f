#include "sys_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    int fd = -1;         // lock file shared with other processes (flock), -1 when none could be opened
};

// The folder of the lock files: the user's runtime folder, else a private
// folder of the user under /tmp.
std::string LockFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime ? std::string(runtime) : "/tmp/kelvo-" + std::to_string(getuid());
    if (!(runtime && *runtime)) mkdir(base.c_str(), 0700);
    std::string dir = base + "/kelvo-locks";
    mkdir(dir.c_str(), 0700);
    return dir;
}

int OpenLockFile(const std::string& name) {
    std::string file;
    for (char ch : name) file += (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ? '_' : ch;
    const std::string path = LockFolder() + "/" + file + ".lock";
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Takes the cross-process part of a named lock: waits (sleeping) until the
// deadline; a null deadline waits without limit, a 0 limit only tries.
bool FlockTimed(int fd, uint32_t milliseconds) {
    if (fd < 0) return true;
    if (milliseconds == SYS_INFINITE) {
        while (flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        return true;
    }
    const timespec deadline = sys_detail::DeadlineAfter(milliseconds);
    long sleepUs = 500;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return false;
        usleep(static_cast<useconds_t>(sleepUs));
        if (sleepUs < 10000) sleepUs *= 2;
    }
}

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
                if (l->fd >= 0) flock(l->fd, LOCK_UN);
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
    if (l->named) {
        // Other processes: the lock file. Held by this thread from here; the
        // in-process lock keeps this process's other threads out meanwhile.
        l->monitor.Unlock();
        const bool got = FlockTimed(l->fd, milliseconds);
        l->monitor.Lock();
        if (!got) {
            l->owned = false;
            l->depth = 0;
            if (l->waiters) l->monitor.NotifyOne();
            return SYS_WAIT_TIMEOUT;
        }
        t_heldNamed.locks.push_back(l);
    }
    return SYS_WAIT_OBJECT_0;
}

// Returns false when the caller does not own the lock.
bool UnlockOwned(Lock* l) {
    MonitorLock guard(l->monitor);
    if (!l->owned || !pthread_equal(l->owner, pthread_self())) return false;
    if (--l->depth == 0) {
        if (l->fd >= 0) flock(l->fd, LOCK_UN);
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
        l->fd = OpenLockFile(l->name);
        names.emplace(l->name, l);
    }
    ++l->opens;
    return l;
}

void CloseNamed(Lock* l) {
    std::lock_guard<std::mutex> guard(g_namesMutex);
    if (--l->opens == 0) {
        Names().erase(l->name);
        if (l->fd >= 0) close(l->fd);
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
