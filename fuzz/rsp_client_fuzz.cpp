// Kelvo's GDB client against a server that sends the input: the client connects over
// TCP as the GDB-server host interface does, runs its connection sequence (features,
// no-acknowledgement mode, target description and memory map, halt state), then the
// requests of a short session: registers, memory, a breakpoint, a step, a continue
// and its stop, a monitor command, a reset, the instruction statistics and the
// detach. The server sends the whole input at once (the stream itself or its
// replies' payloads, rsp_input.h) and then ends its side, so the replies the client
// reads are the input's frames in order, whatever it asked; it reads and drops what
// the client sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "gdb_client.h"
#include "rsp_input.h"

namespace {

int g_Listener = -1;
std::string g_Address;

void Serve(const std::string& stream) {
    const int s = accept(g_Listener, nullptr, nullptr);
    if (s < 0) return;
    kelvo::fuzz::SendStreamThenDrain(s, stream);
    close(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    g_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (g_Listener < 0 || bind(g_Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(g_Listener, 4) != 0 ||
        getsockname(g_Listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        std::abort();
    g_Address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    if (SetGdbServerAddress(g_Address.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stream = kelvo::fuzz::RspStream(data, size);
    std::thread server(Serve, std::cref(stream));
    RunConnectSequence();
    uint64_t value = 0;
    int valid = 0;
    ReadTargetRegister(0, &value, &valid);
    const uint32_t indices[4] = {0, 1, 13, 15};
    uint32_t values[4];
    uint8_t status[64];
    ReadTargetRegisters(indices, values, status, 4);
    uint8_t memory[64];
    ReadTargetMemory(0x20000000, 4, 16, memory, status);
    WriteTargetMemory(0x20000000, 1, 8, memory);
    WriteGdbRegister(0, 0x12345678);
    int32_t handle = -1;
    GdbSetBreakpoint(0x08000100, 0, &handle);
    GdbStep();
    GdbContinue();
    GdbIsHalted();
    GdbExecMonitorCommand("reset");
    GdbReset();
    uint8_t stats[64];
    QueryStraceInstStats(stats, 0x08000000, 8, 8, 9);
    if (handle >= 0) GdbClearBreakpoint(uint32_t(handle));
    CloseGdbConnection();
    server.join();
    // What this connection learnt goes with it, as with a new session.
    ClearRegisterList();
    ClearMemoryMap();
    FreeBreakpointTables();
    FreeWatchpointTables();
    GdbState().capabilities.clear();
    return 0;
}
