#pragma once
/// Handles, events, threads and sleeping of the system library.
///
/// A handle is an opaque pointer to a waitable object of the library (an event
/// or a thread); a null handle is accepted everywhere and does nothing.
/// Waits use the monotonic clock and predicate loops, so a wake-up is never
/// lost and a changed wall clock never shortens or stretches a time-out.

#include <cstdint>

typedef void* SYS_HANDLE;

/// Time-out value that waits without limit.
constexpr uint32_t SYS_INFINITE = 0xFFFFFFFFu;
/// Results of SYS_WaitForObject and SYS_MUTEX_Lock.
constexpr int SYS_WAIT_OBJECT_0 = 0;
constexpr int SYS_WAIT_ABANDONED = 0x80;
constexpr int SYS_WAIT_TIMEOUT = 258;
constexpr int SYS_WAIT_FAILED = -1;  ///< 0xFFFFFFFF as an unsigned value

/// Releases the caller's handle: 0 for a null handle or one that is not a
/// handle of this library, non-zero on success. Closing a thread's handle does
/// not stop the thread.
int SYS_CloseHandle(SYS_HANDLE handle);

/// A new event. A manual-reset event stays signalled once set (the library has
/// no reset operation); an auto-reset event releases one waiter and resets.
/// Null on failure.
SYS_HANDLE SYS_EVENT_Create(int manualReset, int initialState);

/// Signals the event: 0 for a null handle, non-zero on success.
int SYS_EVENT_Set(SYS_HANDLE event);

/// Waits until the event is signalled (an auto-reset event is reset by the
/// successful wait) or the thread has ended, at most `milliseconds`
/// (SYS_INFINITE: no limit; 0: just test). 0 signalled, SYS_WAIT_TIMEOUT,
/// SYS_WAIT_FAILED for something that is not a handle; 0 for a null handle.
int SYS_WaitForObject(SYS_HANDLE handle, uint32_t milliseconds);

/// Suspends the calling thread; 0 yields the rest of its time slice.
void SYS_Sleep(uint32_t milliseconds);

/// Thread routine without argument; its result is the thread's exit code.
typedef int (*SYS_THREAD_FUNC)(void);
/// Thread start routine taking one pointer.
typedef int (*SYS_THREAD_START)(void* parameter);

/// Starts `routine` on a new thread. When `name` is given the thread carries
/// it as its system name, cut to the 15 bytes that Linux keeps (at a UTF-8
/// character boundary). The thread id (the kernel's id) is stored only when
/// `threadId` is not null and the thread started. The thread handle, or null.
SYS_HANDLE SYS_THREAD_Create(SYS_THREAD_FUNC routine, uint32_t* threadId, const char* name);

/// As SYS_THREAD_Create with a parameter. Flag bit 0 creates the thread
/// suspended: it waits before its routine and, as the library offers no resume
/// operation, can only be ended with SYS_THREAD_Terminate. Other bits are
/// ignored.
SYS_HANDLE SYS_THREAD_CreateEx(SYS_THREAD_START start, void* parameter, uint32_t* threadId, const char* name,
                               uint32_t flags);

/// Ends the thread forcibly: it is cancelled at its next blocking call (a wait,
/// sleep, socket or file call), unwinding its stack, and its handle becomes
/// signalled. A thread that never blocks again cannot be ended this way.
/// 0 for a null handle, non-zero when the request was made.
int SYS_THREAD_Terminate(SYS_HANDLE thread, uint32_t exitCode);
