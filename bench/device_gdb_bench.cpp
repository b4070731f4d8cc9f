// The device controller against a GDB server: halt-to-event latency, machine
// and source step latency, and download speed of a 256 KiB image.
//
//   kelvo_device_gdb_bench [--benchmark_filter=...]
//
// KELVO_BENCH_SERVER picks the server: unset or "qemu" starts QEMU
// (netduinoplus2 running demofirm), "kelvo-sim" starts kelvo-sim on demofirm,
// and host:port names a server that is already running a Cortex-M target with
// demofirm loaded. The bench thread plays the GUI thread and delivers the
// controller's events.
//
// Reported: time per operation; for the download also bytes_per_second.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "device_events.h"
#include "gdb_client.h"
#include "hostif.h"
#include "sys_ip.h"

// Measures the controller end to end: main starts or picks a server, connects the controller to
// it, sets a breakpoint near the start of main and then runs the registered benchmarks. The three
// latency benchmarks post a job with Schedule and spin in Pump until the matching counter in
// Waiter moves, while the download calls the controller directly. They share g_dev, g_events and
// g_main, which main must fill before the benchmarks run.
extern char** environ;

namespace {

CDevice* g_dev = nullptr;
uint32_t g_main = 0;     // main's address (from the image's symbols)
uint32_t g_mainBp = 0;   // a breakpoint two bytes into main

// The counters only grow. A caller notes the value before it schedules a job and waits for a
// larger one, so nothing has to be reset between iterations.
struct Waiter : CDeviceEventListener {
    uint64_t halts = 0, steps = 0, writes = 0, conn = 0;
    void OnDeviceHaltDone(U64, HALT_REASONS) override { ++halts; }
    void OnDeviceStepped(U64) override { ++steps; }
    void OnDeviceWriteRegsDone(U32, U32*, U64*) override { ++writes; }
    void OnDeviceConnectDone(CONNECT_MODES) override { ++conn; }
};
Waiter* g_events = nullptr;

// Delivers queued events on the calling thread, which is why the plain counters in Waiter need no
// lock. The condition is tested after the queue has been drained, and false means that the time
// ran out. A condition that is never true makes this a fixed wait that still delivers events.
bool Pump(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (CDeviceEventWorker::DrainEvents() > 0) {
        }
        if (done()) return true;
        std::this_thread::yield();
    }
    return false;
}

void Schedule(uint32_t type, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0) {
    DEVICE_JOB j{};
    j.Type = type;
    j.Arg0 = a0;
    j.Arg1 = a1;
    j.Arg2 = a2;
    g_dev->ScheduleJob(&j, 3);
}

// Register 15 is the program counter of a Cortex-M. The two locals stay alive while Pump waits for
// the write to be reported.
void SetPc(uint32_t pc) {
    const U32 idx = 15;
    const U64 v = pc;
    const uint64_t before = g_events->writes;
    g_dev->ScheduleWriteRegs(1, &idx, &v);
    Pump([&] { return g_events->writes > before; });
}

void BM_HaltToEvent(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The previous round left the target at the breakpoint, so the program counter goes back
        // to main with the clock stopped. The timed part is then the resume, the short run to main
        // + 2 and the delivery of the halt event.
        SetPc(g_main);
        const uint64_t before = g_events->halts;
        state.ResumeTiming();
        Schedule(HT_CONTINUE);
        if (!Pump([&] { return g_events->halts > before; })) state.SkipWithError("no halt event");
    }
}
// Real time is needed because the work is done largely outside this thread, in the server process,
// which this thread's CPU time would not show.
BENCHMARK(BM_HaltToEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StepInst(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        // Rewinds before steps 0, 8, 16 and so on, so at most eight steps run on from main before
        // the next rewind.
        if (n++ % 8 == 0) {
            state.PauseTiming();
            SetPc(g_main);  // stay in main's first instructions
            state.ResumeTiming();
        }
        const uint64_t before = g_events->steps;
        Schedule(HT_STEP_INST);
        if (!Pump([&] { return g_events->steps > before; })) state.SkipWithError("no step event");
    }
}
BENCHMARK(BM_StepInst)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A source step over a line of one instruction: every address is its own
// line here, so the step is one machine step plus the controller's checks.
DEVICE_PROGRAM_QUERIES g_lines;

void BM_StepOver(benchmark::State& state) {
    g_lines.HasLineInfo = [](uint64_t) { return true; };
    g_lines.GetSrcLocByAddr = [](uint64_t a) { return DEVICE_SRCLOC{0, uint32_t(a)}; };
    // Two bytes is the smallest Thumb instruction. With the address itself as line number, a step
    // from 0x08000100 to 0x08000102 already reaches another line and ends.
    g_lines.GetNextLineAddr = [](uint64_t a) { return a + 2; };
    DEVICE_SetProgramQueries(&g_lines);
    int n = 0;
    for (auto _ : state) {
        if (n++ % 8 == 0) {
            state.PauseTiming();
            SetPc(g_main);
            state.ResumeTiming();
        }
        const uint64_t before = g_events->steps;
        Schedule(HT_STEP_OVER);
        if (!Pump([&] { return g_events->steps > before; })) state.SkipWithError("no step event");
    }
    // Takes the made-up line table away again, so that it does not affect benchmarks run
    // afterwards.
    DEVICE_SetProgramQueries(nullptr);
}
BENCHMARK(BM_StepOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Download256K(benchmark::State& state) {
    std::vector<uint8_t> image(256 * 1024);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 131 + 7);
    for (auto _ : state) {
        // WriteMem is called directly here instead of through a scheduled job, so the worker's
        // lock is held for the whole transfer.
        std::lock_guard<std::recursive_mutex> hold(g_dev->DeviceWorkerLock());
        // The target range starts 256 KiB into flash and ends at 0x08080000, inside the 1 MiB from
        // 0x08000000 that StartKelvoSim sets up.
        const int r = g_dev->WriteMem(0x08040000, uint32_t(image.size()), 0, 0, 1, nullptr, image.data());
        if (r != int(image.size())) {
            std::fprintf(stderr, "download: %d\n", r);
            state.SkipWithError("download failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_Download256K)->Unit(benchmark::kMillisecond)->UseRealTime();

uint32_t Symbol(const char* name) {
    const std::string cmd = std::string(KELVO_BENCH_NM) + " " + KELVO_BENCH_ELF;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    uint32_t addr = 0;
    while (std::fgets(line, sizeof line, p)) {
        unsigned a;
        char kind, sym[400];
        // Undefined symbols have no address column, so they fail the three-field match. The result
        // stays 0 when the name is not found, which main treats as an error.
        if (std::sscanf(line, "%x %c %399s", &a, &kind, sym) == 3 && std::strcmp(sym, name) == 0) addr = a;
    }
    pclose(p);
    return addr;
}

// The strings are taken by value because argv points into them. The first one must be a path,
// since posix_spawn does not search PATH. Standard error stays connected, so the server's messages
// remain visible; a failed start gives -1.
pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

pid_t StartQemu(uint16_t port) {
    return Spawn({KELVO_BENCH_QEMU, "-M", "netduinoplus2", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port),
                  "-kernel", KELVO_BENCH_ELF, "-nographic", "-monitor", "none"});
}

// Flash as large as the netduinoplus2's, so that the download lands in both.
pid_t StartKelvoSim(uint16_t port) {
    return Spawn({KELVO_BENCH_SIM, "--port", std::to_string(port), "--TelnetPort", std::to_string(port + 1), "+",
                  "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000", KELVO_BENCH_ELF});
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CDeviceEventWorker::SetGuiThread();
    Waiter events;
    g_events = &events;
    g_main = Symbol("main");
    g_mainBp = g_main + 2;
    const char* server = std::getenv("KELVO_BENCH_SERVER");
    const std::string kind = server && *server ? server : "qemu";
    pid_t qemu = -1;
    std::string address;
    if (kind == "qemu" || kind == "kelvo-sim") {
        // Derived from the process id so that parallel runs rarely collide: id 41234 gives port
        // 31234. The highest value is 49999, so the port + 1 used by StartKelvoSim still fits 16
        // bits.
        const uint16_t port = uint16_t(30000 + getpid() % 20000);
        qemu = kind == "qemu" ? StartQemu(port) : StartKelvoSim(port);
        address = "127.0.0.1:" + std::to_string(port);
    } else {
        address = kind;
    }
    GDB_InstallHostInterface();
    HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        HOSTIF_ConnectGdbServer(address.c_str());
    }
    g_dev = CDevice::GetInstance();
    // A server that was just started may not be listening yet, hence the repeated attempts. The
    // connect event only ends the wait; the connected flag decides whether to try again.
    for (int i = 0; i < 50 && !g_dev->connected.load(); ++i) {
        const uint64_t before = events.conn;
        Schedule(HT_CONNECT, CM_ATTACH);
        Pump([&] { return events.conn > before; }, 3000);
        if (!g_dev->connected.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!g_dev->connected.load() || !g_main) {
        std::fprintf(stderr, "cannot connect to %s (or no main in the image)\n", address.c_str());
        // The id stays -1 for a server that was already running. The test matters, because kill
        // with -1 would signal every process the user may signal.
        if (qemu > 0) kill(qemu, SIGKILL);
        return 1;
    }
    Pump([&] { return g_dev->haltConfirmed.load() == 1; });
    Schedule(HT_SET_BP, g_mainBp, BP_STATE_SET, BP_TYPE_ANY);
    // No event is awaited for the breakpoint job, so it gets a fixed 200 ms before the first
    // benchmark relies on it.
    Pump([] { return false; }, 200);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Schedule(HT_DISCONNECT);
    Pump([] { return false; }, 300);
    if (qemu > 0) {
        kill(qemu, SIGKILL);
        waitpid(qemu, nullptr, 0);
    }
    std::_Exit(0);  // the controller lives until the process ends
}
