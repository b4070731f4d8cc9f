#include "sys_thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "sys_monitor.h"

using sys_detail::Monitor;
using sys_detail::MonitorLock;

namespace {

constexpr uint32_t kObjectMagic = 0x4B4F424A;  // marks a live handle object
enum class Kind { Event, Thread };

// A waitable object. It lives while someone holds a reference: the caller's
// handle, and for a thread also the running thread itself. The magic word comes
// first so that a pointer can be checked before it is taken for an object.
struct Object {
    Object(Kind k, int initialRefs) : kind(k), refs(initialRefs) {}
    ~Object() { magic = 0; }
    uint32_t magic = kObjectMagic;
    Kind kind;
    std::atomic<int> refs;
    Monitor monitor;
    bool signalled = false;  // event set / thread ended; guarded by monitor
};

struct Event : Object {
    Event(bool manual, bool initial) : Object(Kind::Event, 1), manualReset(manual) { signalled = initial; }
    bool manualReset;
};

struct Thread : Object {
    Thread() : Object(Kind::Thread, 2) {}
    SYS_THREAD_FUNC routine = nullptr;
    SYS_THREAD_START start = nullptr;
    void* parameter = nullptr;
    char name[16] = {};
    bool suspended = false;
    bool started = false;
    uint32_t tid = 0;
    int exitCode = 0;
    bool terminated = false;
    pthread_t pthread{};
};

void Release(Object* o) {
    if (o->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (o->kind == Kind::Event)
        delete static_cast<Event*>(o);
    else
        delete static_cast<Thread*>(o);
}

Object* AsObject(SYS_HANDLE h) {
    if (!h) return nullptr;
    uint32_t magic = 0;
    std::memcpy(&magic, h, sizeof magic);
    return magic == kObjectMagic ? static_cast<Object*>(h) : nullptr;
}

// Linux keeps 15 bytes of a thread name; cut there without splitting a UTF-8
// sequence so the name stays valid text.
void CopyThreadName(char (&out)[16], const char* name) {
    size_t n = strnlen(name, 15);
    if (n == 15 && (static_cast<unsigned char>(name[15]) & 0xC0) == 0x80) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, name, n);
    out[n] = '\0';
}

// Marks the thread as ended and drops the thread's own reference, also when the
// thread is cancelled by SYS_THREAD_Terminate (cancellation unwinds through it).
struct ThreadExit {
    Thread* t;
    int code = 0;
    ~ThreadExit() {
        {
            MonitorLock lock(t->monitor);
            if (!t->terminated) t->exitCode = code;
            t->signalled = true;
            t->monitor.NotifyAll();
        }
        Release(t);
    }
};

void* ThreadMain(void* arg) {
    auto* t = static_cast<Thread*>(arg);
    ThreadExit exit{t};
    if (t->name[0]) pthread_setname_np(pthread_self(), t->name);
    {
        MonitorLock lock(t->monitor);
        t->tid = static_cast<uint32_t>(gettid());
        t->started = true;
        t->monitor.NotifyAll();
        while (t->suspended) t->monitor.Wait(nullptr);  // only a cancel ends this wait
    }
    exit.code = t->routine ? t->routine() : t->start(t->parameter);
    return nullptr;
}

SYS_HANDLE StartThread(Thread* t, uint32_t* threadId, const char* name) {
    if (name) CopyThreadName(t->name, name);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&t->pthread, &attr, ThreadMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete t;
        return nullptr;
    }
    // The id is the kernel's, known once the thread runs.
    MonitorLock lock(t->monitor);
    while (!t->started) t->monitor.Wait(nullptr);
    if (threadId) *threadId = t->tid;
    return t;
}

}  // namespace

int SYS_CloseHandle(SYS_HANDLE handle) {
    Object* o = AsObject(handle);
    if (!o) return 0;
    Release(o);
    return 1;
}

SYS_HANDLE SYS_EVENT_Create(int manualReset, int initialState) {
    return new (std::nothrow) Event(manualReset != 0, initialState != 0);
}

int SYS_EVENT_Set(SYS_HANDLE event) {
    Object* o = AsObject(event);
    if (!o || o->kind != Kind::Event) return 0;
    auto* e = static_cast<Event*>(o);
    MonitorLock lock(e->monitor);
    e->signalled = true;
    if (e->manualReset)
        e->monitor.NotifyAll();
    else
        e->monitor.NotifyOne();
    return 1;
}

int SYS_WaitForObject(SYS_HANDLE handle, uint32_t milliseconds) {
    if (!handle) return 0;
    Object* o = AsObject(handle);
    if (!o) return SYS_WAIT_FAILED;
    // The wait holds a reference of its own, so a handle closed by another
    // thread meanwhile does not free the object under the waiter.
    o->refs.fetch_add(1, std::memory_order_relaxed);
    struct Unref {
        Object* o;
        ~Unref() { Release(o); }
    } unref{o};

    const bool autoReset = o->kind == Kind::Event && !static_cast<Event*>(o)->manualReset;
    timespec deadline{};
    const timespec* limit = nullptr;
    if (milliseconds != SYS_INFINITE) {
        deadline = sys_detail::DeadlineAfter(milliseconds);
        limit = &deadline;
    }
    MonitorLock lock(o->monitor);
    while (!o->signalled) {
        if (milliseconds == 0 || !o->monitor.Wait(limit)) {
            if (!o->signalled) return SYS_WAIT_TIMEOUT;
        }
    }
    if (autoReset) o->signalled = false;
    return SYS_WAIT_OBJECT_0;
}

void SYS_Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    const timespec deadline = sys_detail::DeadlineAfter(milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

SYS_HANDLE SYS_THREAD_Create(SYS_THREAD_FUNC routine, uint32_t* threadId, const char* name) {
    if (!routine) return nullptr;
    auto* t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    t->routine = routine;
    return StartThread(t, threadId, name);
}

SYS_HANDLE SYS_THREAD_CreateEx(SYS_THREAD_START start, void* parameter, uint32_t* threadId, const char* name,
                               uint32_t flags) {
    if (!start) return nullptr;
    auto* t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    t->start = start;
    t->parameter = parameter;
    t->suspended = (flags & 1) != 0;
    return StartThread(t, threadId, name);
}

int SYS_THREAD_Terminate(SYS_HANDLE thread, uint32_t exitCode) {
    Object* o = AsObject(thread);
    if (!o || o->kind != Kind::Thread) return 0;
    auto* t = static_cast<Thread*>(o);
    MonitorLock lock(t->monitor);
    // While the thread has not passed its exit step it is alive (that step needs
    // this lock), so its pthread id is still valid for the cancel request.
    if (!t->signalled) {
        t->terminated = true;
        t->exitCode = static_cast<int>(exitCode);
        pthread_cancel(t->pthread);
    }
    return 1;
}
