// kelvo-sim's GDB server: the input is what a client sends on one connection (the
// stream itself or its packets' payloads, rsp_input.h), served by the
// server's own connection loop over a socket pair, with demofirm.elf loaded on a
// simulated STM32F407 (Cortex-M4) and the simulator's run thread running, as
// kelvo-sim sets them up. The client's side reads and drops the replies; at the end
// of the input it closes, the loop ends as for a client that went away, and the
// harness halts and resets the target and restores the program for the next input.
//
// Monitor commands whose purpose is to wait ("sleep", "waithalt", and "step" with a
// count, which runs that many instructions) would make an input time out without a
// fault; inputs that hold one are passed over.
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "rsp_input.h"
#include "sim_target.h"

namespace {

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = uint8_t(std::tolower(c));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The text of every qRcmd in the stream, hex-decoded, each starting a line.
std::string MonitorTexts(const uint8_t* data, size_t size) {
    static const char kPrefix[] = "qRcmd,";
    std::string out;
    for (size_t i = 0; i + sizeof kPrefix - 1 <= size; i++) {
        if (std::memcmp(data + i, kPrefix, sizeof kPrefix - 1) != 0) continue;
        out += '\n';
        for (size_t j = i + sizeof kPrefix - 1; j + 1 < size && HexValue(data[j]) >= 0 && HexValue(data[j + 1]) >= 0;
             j += 2)
            out += char(std::tolower(HexValue(data[j]) * 16 + HexValue(data[j + 1])));
    }
    return out;
}

bool WaitsByDesign(const uint8_t* data, size_t size) {
    const std::string texts = MonitorTexts(data, size);
    size_t at = 0;
    while ((at = texts.find('\n', at)) != std::string::npos) {
        size_t word = texts.find_first_not_of(" \t", ++at);
        if (word == std::string::npos) break;
        if (kelvo::fuzz::IsWaitingMonitorCommand(texts.c_str() + word)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    kelvo::fuzz::SetUpSimTarget(KELVO_DEMOFIRM_ELF);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stream = kelvo::fuzz::RspStream(data, size);
    if (WaitsByDesign(reinterpret_cast<const uint8_t*>(stream.data()), stream.size())) return -1;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    std::thread client(kelvo::fuzz::SendStreamThenDrain, fds[0], std::cref(stream));
    GdbConnection* conn = GDBS_CreateConnection(fds[1]);
    GDBS_RegisterConnection(conn);
    GDBS_ServeConnection(conn);
    // The connection thread's teardown.
    if (conn->breakpointsSet) TA_RemoveAllBreakpoints();
    GDBS_UnregisterConnection(conn);
    GDBS_CloseConnection(conn);
    GDBS_FreeConnection(conn);
    client.join();
    close(fds[0]);
    kelvo::fuzz::RestoreSimTarget();
    return 0;
}
