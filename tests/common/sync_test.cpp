// Mutexes, events, threads and time with real threads (also under
// ThreadSanitizer). Time bounds are one-sided where scheduling can only add
// delay; upper bounds are loose and only catch "never woke up".

#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sys_mutex.h"
#include "sys_thread.h"
#include "sys_time.h"

namespace {

using Clock = std::chrono::steady_clock;

// Named mutexes are shared by every process of the user: tests running side
// by side use names of their own.
std::string UniqueName(const char* name) { return std::string(name) + "-" + std::to_string(getpid()); }

// Rounds down to whole milliseconds, so 149.9 ms counts as 149 and the lower bounds in the tests
// are never met by rounding.
int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Holds a mutex on its own thread until released.
class Holder {
public:
    // Lock and unlock run on the same thread, because ownership belongs to a thread. The
    // constructor returns only once `held_` is set, so a test that has a Holder can rely on the
    // mutex being taken.
    explicit Holder(SYS_MUTEX* m) : thread_([this, m] {
        EXPECT_EQ(SYS_MUTEX_Lock(m, SYS_INFINITE), 0);
        held_ = true;
        while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(SYS_MUTEX_Unlock(m), 0);
    }) {
        while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Lets the thread unlock and waits for it, so the mutex is free before the fixture deletes it.
    // It does not join `releaser_`: after ReleaseAfter, the test has to call JoinReleaser first,
    // since destroying a joinable std::thread terminates the program.
    ~Holder() {
        Release();
        thread_.join();
    }
    void Release() { release_ = true; }
    // Returns at once and releases from a second thread, which leaves the calling thread free to
    // block in the lock under test. Use it once per Holder: assigning over a thread that is still
    // joinable terminates the program.
    void ReleaseAfter(int ms) {
        releaser_ = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            Release();
        });
    }
    void JoinReleaser() {
        if (releaser_.joinable()) releaser_.join();
    }

private:
    // Declared before `thread_` on purpose: members are initialised in this order, and the new
    // thread reads and writes both flags right away.
    std::atomic<bool> held_{false}, release_{false};
    std::thread thread_;
    std::thread releaser_;
};

// A null `name` asks for a mutex local to the process; otherwise it is the base of a named one.
// `label` becomes the ending of the test's name.
struct MutexKind {
    const char* label;
    const char* name;
};

// Gives each test a fresh mutex of the kind under test, so every TEST_P below states behaviour
// that local and named mutexes share.
class MutexTest : public testing::TestWithParam<MutexKind> {
protected:
    void SetUp() override {
        // The temporary string from UniqueName lives until the end of this full expression, so its
        // characters stay valid during the call.
        m_ = SYS_MUTEX_Create(GetParam().name ? UniqueName(GetParam().name).c_str() : nullptr);
        ASSERT_NE(m_, nullptr);
        EXPECT_EQ(m_->isCriticalSection, GetParam().name ? 0 : 1);
    }
    void TearDown() override {
        // Takes the address of the pointer and clears it, as the next line checks.
        SYS_MUTEX_Delete(&m_);
        EXPECT_EQ(m_, nullptr);
    }
    SYS_MUTEX* m_ = nullptr;
};

TEST_P(MutexTest, ZeroTimeOutOnAHeldMutexFailsAtOnce) {
    Holder holder(m_);
    const auto t0 = Clock::now();
    // Tried from the test's thread while the Holder's thread owns the mutex; on the owner's thread
    // the lock would succeed recursively.
    EXPECT_EQ(SYS_MUTEX_Lock(m_, 0), SYS_WAIT_TIMEOUT);
    EXPECT_LT(MsSince(t0), 1000);
}

TEST_P(MutexTest, TimedLockGivesUpAfterItsTimeOut) {
    Holder holder(m_);
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_MUTEX_Lock(m_, 150), SYS_WAIT_TIMEOUT);
    const int64_t waited = MsSince(t0);
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 5000);
}

TEST_P(MutexTest, TimedLockGetsTheMutexWhenReleasedInTime) {
    Holder holder(m_);
    holder.ReleaseAfter(100);
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_MUTEX_Lock(m_, 10000), 0);
    // The bound is below 100 because the releaser's sleep starts before t0 is taken, so part of it
    // may already be over.
    EXPECT_GE(MsSince(t0), 90);
    EXPECT_EQ(SYS_MUTEX_Unlock(m_), 0);
    // Has to come before `holder` goes out of scope, see the destructor.
    holder.JoinReleaser();
}

// 4,295,000 ms times 1000 wraps a 32-bit microsecond limit to about 33 ms; the
// time-out must be kept whole, so the lock waits for the holder's release.
TEST_P(MutexTest, LongTimeOutDoesNotWrapAround) {
    Holder holder(m_);
    holder.ReleaseAfter(300);
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_MUTEX_Lock(m_, 4295000), 0);
    // Releasing after 300 ms puts this bound far above the 33 ms of a wrapped limit, while still
    // allowing for the releaser's head start.
    EXPECT_GE(MsSince(t0), 250);
    EXPECT_EQ(SYS_MUTEX_Unlock(m_), 0);
    holder.JoinReleaser();
}

TEST_P(MutexTest, InfiniteTimeOutWaitsForTheRelease) {
    Holder holder(m_);
    holder.ReleaseAfter(200);
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_MUTEX_Lock(m_, SYS_INFINITE), 0);
    EXPECT_GE(MsSince(t0), 150);
    EXPECT_EQ(SYS_MUTEX_Unlock(m_), 0);
    holder.JoinReleaser();
}

TEST_P(MutexTest, IsRecursiveForItsOwner) {
    ASSERT_EQ(SYS_MUTEX_Lock(m_, SYS_INFINITE), 0);
    ASSERT_EQ(SYS_MUTEX_Lock(m_, 0), 0);
    ASSERT_EQ(SYS_MUTEX_Unlock(m_), 0);
    // Two locks need two unlocks, so after the first unlock another thread must still be refused.
    // The check needs its own thread because the owner would get in again.
    std::thread([this] { EXPECT_EQ(SYS_MUTEX_Lock(m_, 0), SYS_WAIT_TIMEOUT); }).join();
    ASSERT_EQ(SYS_MUTEX_Unlock(m_), 0);
    // Now the count is back at zero. The helper thread also unlocks what it took, as no other
    // thread could do it for a named mutex.
    std::thread([this] {
        EXPECT_EQ(SYS_MUTEX_Lock(m_, 0), 0);
        EXPECT_EQ(SYS_MUTEX_Unlock(m_), 0);
    }).join();
}

TEST_P(MutexTest, KeepsCountersConsistentUnderContention) {
    constexpr int kThreads = 4, kRounds = 20000;
    long counter = 0;  // guarded by the mutex only: ThreadSanitizer checks that
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Mix untimed, timed and trying locks.
                const uint32_t timeout = (i + t) % 3 == 0 ? SYS_INFINITE : (i + t) % 3 == 1 ? 10000 : 0;
                // Only the locks with time-out 0 are expected to fail here, for example t = 0, i =
                // 2, when another thread holds the mutex.
                if (SYS_MUTEX_Lock(m_, timeout) != 0) {
                    // Undoes the loop's increment, so the same round is tried again with the same
                    // time-out. Each thread therefore adds exactly kRounds, and the total is 4 *
                    // 20000 = 80000.
                    --i;
                    continue;
                }
                ++counter;
                SYS_MUTEX_Unlock(m_);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// Runs the whole suite twice, with test names ending in Local and Named.
INSTANTIATE_TEST_SUITE_P(Kinds, MutexTest,
                         testing::Values(MutexKind{"Local", nullptr}, MutexKind{"Named", "KelvoTestMutex"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A null mutex behaves like having no lock at all: locking reports success at once, unlocking
// reports 1. Delete accepts both a pointer to null and null itself.
TEST(Mutex, NullMutexLocksAndFailsToUnlock) {
    EXPECT_EQ(SYS_MUTEX_Lock(nullptr, 100), 0);
    EXPECT_EQ(SYS_MUTEX_Unlock(nullptr), 1);
    SYS_MUTEX* none = nullptr;
    SYS_MUTEX_Delete(&none);
    EXPECT_EQ(none, nullptr);
    SYS_MUTEX_Delete(nullptr);
}

// The two kinds differ in what a foreign unlock returns: 0 for the local mutex, 1 for the named
// one. In both cases the owner must keep the lock, which the zero time-out attempts on the other
// thread confirm.
TEST(Mutex, UnlockByANonOwner) {
    SYS_MUTEX* local = SYS_MUTEX_Create(nullptr);
    SYS_MUTEX* named = SYS_MUTEX_Create(UniqueName("KelvoUnlockTest").c_str());
    ASSERT_EQ(SYS_MUTEX_Lock(local, 0), 0);
    ASSERT_EQ(SYS_MUTEX_Lock(named, 0), 0);
    std::thread([&] {
        EXPECT_EQ(SYS_MUTEX_Unlock(local), 0);  // reports nothing, changes nothing
        EXPECT_EQ(SYS_MUTEX_Unlock(named), 1);
        EXPECT_EQ(SYS_MUTEX_Lock(local, 0), SYS_WAIT_TIMEOUT);
        EXPECT_EQ(SYS_MUTEX_Lock(named, 0), SYS_WAIT_TIMEOUT);
    }).join();
    EXPECT_EQ(SYS_MUTEX_Unlock(local), 0);
    EXPECT_EQ(SYS_MUTEX_Unlock(named), 0);
    EXPECT_EQ(SYS_MUTEX_Unlock(named), 1);  // no longer owned
    SYS_MUTEX_Delete(&local);
    SYS_MUTEX_Delete(&named);
}

// `a` and `b` are separate handles to one lock, `c` is another lock. The attempts run on a second
// thread, because the owner of `a` would get through `b` recursively.
TEST(Mutex, SameNameIsOneMutexOtherNamesAreNot) {
    SYS_MUTEX* a = SYS_MUTEX_Create(UniqueName("KelvoShared").c_str());
    SYS_MUTEX* b = SYS_MUTEX_Create(UniqueName("KelvoShared").c_str());
    SYS_MUTEX* c = SYS_MUTEX_Create(UniqueName("KelvoOther").c_str());
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(SYS_MUTEX_Lock(a, 0), 0);
    std::thread([&] {
        EXPECT_EQ(SYS_MUTEX_Lock(b, 0), SYS_WAIT_TIMEOUT);
        EXPECT_EQ(SYS_MUTEX_Lock(c, 0), 0);
        EXPECT_EQ(SYS_MUTEX_Unlock(c), 0);
    }).join();
    EXPECT_EQ(SYS_MUTEX_Unlock(b), 0);  // the same lock, so its owner may unlock through either
    SYS_MUTEX_Delete(&a);
    // The name lives on while b is open.
    std::thread([&] {
        EXPECT_EQ(SYS_MUTEX_Lock(b, 0), 0);
        EXPECT_EQ(SYS_MUTEX_Unlock(b), 0);
    }).join();
    SYS_MUTEX_Delete(&b);
    SYS_MUTEX_Delete(&c);
}

TEST(Mutex, NamedMutexOfADeadOwnerIsAcquired) {
    SYS_MUTEX* m = SYS_MUTEX_Create(UniqueName("KelvoAbandoned").c_str());
    // The thread ends while it still owns the mutex, and join makes sure that it is gone before
    // the lock below.
    std::thread([m] {
        EXPECT_EQ(SYS_MUTEX_Lock(m, SYS_INFINITE), 0);
        EXPECT_EQ(SYS_MUTEX_Lock(m, SYS_INFINITE), 0);  // twice: all levels are dropped
    }).join();
    const auto t0 = Clock::now();
    // Taking over from a dead owner returns plain 0, like any other lock, and the new owner starts
    // with a single level: one unlock is enough.
    EXPECT_EQ(SYS_MUTEX_Lock(m, 5000), 0);
    EXPECT_LT(MsSince(t0), 4000);
    EXPECT_EQ(SYS_MUTEX_Unlock(m), 0);
    SYS_MUTEX_Delete(&m);
}

// Unlike the test above, the owner is still alive when this thread starts to wait. `locked` makes
// sure that it has the mutex, and its 100 ms sleep gives this thread time to block, so the wait
// itself has to notice the owner's end.
TEST(Mutex, WaiterWakesWhenTheOwnerDiesHoldingANamedMutex) {
    SYS_MUTEX* m = SYS_MUTEX_Create(UniqueName("KelvoAbandonedWhileWaiting").c_str());
    std::atomic<bool> locked{false};
    std::thread owner([&] {
        EXPECT_EQ(SYS_MUTEX_Lock(m, SYS_INFINITE), 0);
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(SYS_MUTEX_Lock(m, 10000), 0);
    owner.join();
    EXPECT_EQ(SYS_MUTEX_Unlock(m), 0);
    SYS_MUTEX_Delete(&m);
}

// Two processes of the user share a named mutex: the connection lock relies on
// it so that two debugger instances never drive one target.
pid_t SpawnPeer(const std::string& name, const char* mode, int* in, int* out) {
    // In each pair, index 0 is the reading end and index 1 the writing end. The child gets the
    // reading end of `toChild` as standard input and the writing end of `toParent` as standard
    // output.
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&fa, toParent[1], 1);
    // The child must not keep the parent's ends. With its own copy of the writing end of `toChild`
    // it would never see end of input when the parent closes `in`, and in hold mode it would not
    // exit.
    posix_spawn_file_actions_addclose(&fa, toChild[1]);
    posix_spawn_file_actions_addclose(&fa, toParent[0]);
    std::string exe = KELVO_NAMED_MUTEX_PEER;
    char* argv[] = {exe.data(), const_cast<char*>(name.c_str()), const_cast<char*>(mode), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting -1, so failure is turned into pid -1
    // here.
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends too, so that a read from `out` can end once the child is
    // gone.
    close(toChild[0]);
    close(toParent[1]);
    *in = toChild[1];
    *out = toParent[0];
    return pid;
}

// Asks a second process whether it gets the mutex at once: 0 for yes, 1 for no, -1 when it could
// not be started, waited for or did not exit normally. A peer that gets the lock exits without
// unlocking, so later calls depend on the lock of a dead owner being available again.
int PeerTries(const std::string& name) {
    int in, out;
    const pid_t pid = SpawnPeer(name, "try", &in, &out);
    close(in);
    close(out);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Mutex, NamedMutexExcludesAnotherProcess) {
    const std::string name = UniqueName("KelvoCrossProcess");
    int in, out;
    const pid_t holder = SpawnPeer(name, "hold", &in, &out);
    ASSERT_GT(holder, 0);
    char state = 0;
    // Blocks until the peer reports its state, so the attempts below cannot run before the other
    // process holds the lock.
    ASSERT_EQ(read(out, &state, 1), 1);
    ASSERT_EQ(state, 'L');
    SYS_MUTEX* m = SYS_MUTEX_Create(name.c_str());
    const auto t0 = Clock::now();
    EXPECT_EQ(SYS_MUTEX_Lock(m, 0), SYS_WAIT_TIMEOUT);
    EXPECT_EQ(SYS_MUTEX_Lock(m, 150), SYS_WAIT_TIMEOUT);
    EXPECT_GE(MsSince(t0), 140);
    // The holder dies without unlocking: the lock is abandoned and acquired.
    close(in);
    // Closing `in` ends the peer's read loop and it exits. This lock may start before that has
    // happened, hence the long time-out.
    EXPECT_EQ(SYS_MUTEX_Lock(m, 10000), 0);
    int st = 0;
    // Collects the exit status so that the peer does not stay behind as a zombie.
    waitpid(holder, &st, 0);
    close(out);
    // Held here, it keeps another process out; released, it lets it in.
    EXPECT_EQ(PeerTries(name), 1);
    EXPECT_EQ(SYS_MUTEX_Lock(m, 0), 0);  // recursive for this thread
    EXPECT_EQ(SYS_MUTEX_Unlock(m), 0);
    // One of two levels is given back, so the mutex is still held and the other process must still
    // be refused. Only the next unlock frees it.
    EXPECT_EQ(PeerTries(name), 1);
    EXPECT_EQ(SYS_MUTEX_Unlock(m), 0);
    EXPECT_EQ(PeerTries(name), 0);
    SYS_MUTEX_Delete(&m);
}

TEST(Event, AutoResetReleasesOneWaitAndResets) {
    // The first argument selects manual reset, the second the initial state; here an auto-reset
    // event that starts unsignalled.
    SYS_HANDLE e = SYS_EVENT_Create(0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SYS_WaitForObject(e, 0), SYS_WAIT_TIMEOUT);
    // The conventions differ: setting and closing return non-zero for success, a wait returns 0.
    EXPECT_NE(SYS_EVENT_Set(e), 0);
    EXPECT_EQ(SYS_WaitForObject(e, 0), 0);
    const auto t0 = Clock::now();
    // The wait before this one used up the signal, so this one has to run into its time-out.
    EXPECT_EQ(SYS_WaitForObject(e, 60), SYS_WAIT_TIMEOUT);
    EXPECT_GE(MsSince(t0), 60);
    EXPECT_NE(SYS_CloseHandle(e), 0);
}

TEST(Event, ManualResetStaysSignalled) {
    SYS_HANDLE e = SYS_EVENT_Create(1, 0);
    EXPECT_EQ(SYS_WaitForObject(e, 0), SYS_WAIT_TIMEOUT);
    SYS_EVENT_Set(e);
    // A successful wait leaves a manual-reset event signalled, so repeated waits all return at
    // once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SYS_WaitForObject(e, 0), 0);
    SYS_CloseHandle(e);
}

TEST(Event, InitialStateCounts) {
    SYS_HANDLE autoSet = SYS_EVENT_Create(0, 1);
    EXPECT_EQ(SYS_WaitForObject(autoSet, 0), 0);
    // The initial signal counts as one set: the first wait takes it and the second finds nothing.
    EXPECT_EQ(SYS_WaitForObject(autoSet, 0), SYS_WAIT_TIMEOUT);
    SYS_CloseHandle(autoSet);
}

TEST(Event, NullHandlesDoNothing) {
    EXPECT_EQ(SYS_EVENT_Set(nullptr), 0);
    // Even with an infinite time-out, waiting for a null handle returns 0 at once instead of
    // blocking.
    EXPECT_EQ(SYS_WaitForObject(nullptr, SYS_INFINITE), 0);
    EXPECT_EQ(SYS_CloseHandle(nullptr), 0);
}

TEST(Event, SetBeforeTheWaitIsNotLost) {
    SYS_HANDLE e = SYS_EVENT_Create(0, 0);
    // The join guarantees that the set is over before the wait begins, so the event has to
    // remember it.
    std::thread([e] { SYS_EVENT_Set(e); }).join();
    EXPECT_EQ(SYS_WaitForObject(e, 5000), 0);
    SYS_CloseHandle(e);
}

TEST(Event, WaiterWakesWhenAnotherThreadSets) {
    SYS_HANDLE e = SYS_EVENT_Create(0, 0);
    // Taken before the setter starts: a loaded machine may run the setter's whole
    // sleep before this thread reads the clock again.
    const auto t0 = Clock::now();
    std::thread setter([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        SYS_EVENT_Set(e);
    });
    EXPECT_EQ(SYS_WaitForObject(e, SYS_INFINITE), 0);
    // Allows 20 ms less than the setter's sleep of 80 ms.
    EXPECT_GE(MsSince(t0), 60);
    setter.join();
    SYS_CloseHandle(e);
}

// Two threads hand a token back and forth through two auto-reset events; a
// single lost wake-up stops the exchange, and the wait's time-out reports it.
TEST(Event, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 20000;
    SYS_HANDLE ping = SYS_EVENT_Create(0, 0), pong = SYS_EVENT_Create(0, 0);
    // A plain int on purpose: the other thread changes it between `ping` and `pong`, and this
    // thread reads it after the join, so the events have to order the accesses.
    int value = 0;  // handed over through the events only
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(SYS_WaitForObject(ping, 10000), 0);
            ++value;
            SYS_EVENT_Set(pong);
        }
    });
    // Sends the next `ping` only after `pong` has arrived. Each event thus has at most one signal
    // pending, and no two sets can merge into one.
    for (int i = 0; i < kRounds; ++i) {
        SYS_EVENT_Set(ping);
        ASSERT_EQ(SYS_WaitForObject(pong, 10000), 0) << "round " << i;
    }
    other.join();
    EXPECT_EQ(value, kRounds);
    SYS_CloseHandle(ping);
    SYS_CloseHandle(pong);
}

// Each set of an auto-reset event releases exactly one of several waiters.
TEST(Event, AutoResetSetReleasesExactlyOneWaiter) {
    SYS_HANDLE e = SYS_EVENT_Create(0, 0);
    std::atomic<int> released{0}, timedOut{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // The time-out is far longer than the three sets take, about 90 ms, so the waiter left
            // over is the only one expected to reach it.
            if (SYS_WaitForObject(e, 1500) == 0)
                ++released;
            else
                ++timedOut;
        });
    }
    for (int i = 0; i < 3; ++i) {
        // An auto-reset event remembers only one signal, so two sets without a wait between them
        // would count as one. The pause lets the waiters block at first and then lets one of them
        // take each signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SYS_EVENT_Set(e);
    }
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(timedOut.load(), 1);
    SYS_CloseHandle(e);
}

// A global, because the routine under test takes no argument through which it could report.
std::atomic<int> g_ranWithoutArgument{0};

int RoutineWithoutArgument() {
    g_ranWithoutArgument = 1;
    return 7;
}

TEST(Thread, CreateRunsTheRoutineAndItsHandleSignalsTheEnd) {
    uint32_t id = 0;
    SYS_HANDLE t = SYS_THREAD_Create(RoutineWithoutArgument, &id, "worker");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    // The reported id must belong to the new thread and not to the one that creates it.
    EXPECT_NE(id, static_cast<uint32_t>(gettid()));
    // A thread handle is waited for like an event and becomes signalled when the routine has
    // returned, so the flag can be read right after.
    EXPECT_EQ(SYS_WaitForObject(t, 10000), 0);
    EXPECT_EQ(g_ranWithoutArgument.load(), 1);
    EXPECT_EQ(SYS_WaitForObject(t, 0), 0);  // stays signalled
    EXPECT_NE(SYS_CloseHandle(t), 0);
}

// Only `go` is atomic. The thread writes `tid` and `name`, and the tests read them only after
// waiting for its handle.
struct ThreadProbe {
    std::atomic<bool> go{false};
    uint32_t tid = 0;
    char name[32] = {};
};

// Records its id and name first and then stays alive until `go` is set, so a test can look at a
// thread that is known to be running.
int Probe(void* p) {
    auto* probe = static_cast<ThreadProbe*>(p);
    probe->tid = static_cast<uint32_t>(gettid());
    pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
    while (!probe->go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

TEST(Thread, CreateExPassesItsParameterAndReportsTheThreadId) {
    ThreadProbe probe;
    uint32_t id = 0;
    SYS_HANDLE t = SYS_THREAD_CreateEx(Probe, &probe, &id, nullptr, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SYS_WaitForObject(t, 50), SYS_WAIT_TIMEOUT);  // still running
    probe.go = true;
    // Also keeps `probe` valid: it lives on this stack frame, so the thread has to end before the
    // test returns.
    EXPECT_EQ(SYS_WaitForObject(t, 10000), 0);
    EXPECT_EQ(probe.tid, id);
    SYS_CloseHandle(t);
}

TEST(Thread, LongNamesAreCutToWhatTheSystemKeeps) {
    struct Case {
        std::string name, expected;
    };
    const std::string seventy(70, 'n');
    // "ä" is two bytes in UTF-8: a cut after 15 bytes would split the eighth.
    const std::string umlauts = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";
    // Linux keeps 15 bytes of a thread name plus the terminator. The first name fits exactly, the
    // 70 letters are cut to 15, and the 16 bytes of umlauts to 14, which is seven whole
    // characters.
    for (const Case& c : {Case{"GDBParentThread", "GDBParentThread"}, Case{seventy, seventy.substr(0, 15)},
                          Case{umlauts, umlauts.substr(0, 14)}}) {
        ThreadProbe probe;
        // Set before the thread starts, so Probe records its data and returns without waiting.
        probe.go = true;
        SYS_HANDLE t = SYS_THREAD_CreateEx(Probe, &probe, nullptr, c.name.c_str(), 0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(SYS_WaitForObject(t, 10000), 0);
        EXPECT_EQ(std::string(probe.name), c.expected);
        SYS_CloseHandle(t);
    }
}

// `go` holds the thread back and `finished` reports its end, which its closed handle can no longer
// do.
struct Finisher {
    SYS_HANDLE go, finished;
};

int WaitThenFinish(void* p) {
    auto* f = static_cast<Finisher*>(p);
    SYS_WaitForObject(f->go, SYS_INFINITE);
    SYS_EVENT_Set(f->finished);
    return 0;
}

TEST(Thread, HandleClosedWhileTheThreadRunsIsHarmless) {
    Finisher f{SYS_EVENT_Create(0, 0), SYS_EVENT_Create(0, 0)};
    SYS_HANDLE t = SYS_THREAD_CreateEx(WaitThenFinish, &f, nullptr, nullptr, 0);
    ASSERT_NE(t, nullptr);
    // The thread is still running at this point, because `go` has not been set; closing the handle
    // must neither stop it nor wait for it.
    EXPECT_NE(SYS_CloseHandle(t), 0);
    SYS_EVENT_Set(f.go);  // the thread ends after its handle is gone
    EXPECT_EQ(SYS_WaitForObject(f.finished, 10000), 0);
    SYS_CloseHandle(f.go);
    SYS_CloseHandle(f.finished);
}

TEST(Time, MillisecondCounterStartsAtZeroAndCountsElapsedTime) {
    // The first reading has to be 0, so later readings count from about here and not from the
    // start of the machine. The upper bound below would catch such a value.
    EXPECT_EQ(SYS_GetTimeMs(), 0u);
    const auto t0 = Clock::now();
    SYS_Sleep(60);
    const uint32_t later = SYS_GetTimeMs();
    EXPECT_GE(MsSince(t0), 60);
    EXPECT_GE(later, 60u);
    EXPECT_LT(later, 10000u);
}

TEST(Time, SleepZeroReturns) {
    const auto t0 = Clock::now();
    SYS_Sleep(0);
    EXPECT_LT(MsSince(t0), 1000);
}

TEST(Time, SystemTimeIsUtcNow) {
    SYS_DATETIME dt{};
    // time() reads a coarse clock that may lag CLOCK_REALTIME by a tick, so
    // bracket the call with the same clock the library reads.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t before = ts.tv_sec;
    SYS_GetSystemTime(&dt);
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t after = ts.tv_sec;
    // tm counts years from 1900 and months from 0, so March 2000 becomes year 100, month 2. timegm
    // reads the fields as UTC; a local time would fall outside the bracket wherever the zone has
    // an offset.
    tm parts{};
    parts.tm_year = dt.year - 1900;
    parts.tm_mon = dt.month - 1;
    parts.tm_mday = dt.day;
    parts.tm_hour = dt.hour;
    parts.tm_min = dt.minute;
    parts.tm_sec = dt.second;
    const time_t got = timegm(&parts);
    // Both ends are inclusive, as the fields carry whole seconds and all three readings can fall
    // into the same one.
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
    EXPECT_LT(dt.milliseconds, 1000);
    SYS_GetSystemTime(nullptr);  // reads the clock, stores nothing
}

// Begin and end are called as a pair with the same period and report 0. The two loaders return
// nothing to check, so the test only requires that calling them comes back.
TEST(Time, PeriodsAndLoadersAreHarmless) {
    EXPECT_EQ(SYS_TimeBeginPeriod(1), 0u);
    EXPECT_EQ(SYS_TimeEndPeriod(1), 0u);
    SYS_LoadKernel32Extras();
    SYS_LoadWinmm();
}

}  // namespace
