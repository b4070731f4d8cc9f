// kelvo-sim's start-up scripts (the files of --x and --xc): the input is the
// script, run by the server's own script runner on the connection of a client
// that has gone away already, with demofirm.elf on a simulated STM32F407 as
// kelvo-sim sets it up; the target is put back after each input.
//
// A "sleep" ends when its client is gone; "waithalt" and "step" with a count
// wait by design, and a "loadbin" of a file outside the scratch folder reads
// what is not the input: scripts that hold one of their words anywhere (a
// command may follow a comment on its line) are passed over.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "sim_target.h"

namespace {

bool PassedOver(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (text.find("loadbin") != std::string::npos && text.find_first_of("/\\") != std::string::npos) return true;
    // Any word of the text: a command may follow a comment on its line.
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && !std::isalnum(static_cast<unsigned char>(text[at]))) ++at;
        size_t end = at;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
        const std::string word = text.substr(at, end - at);
        if (word.compare(0, 5, "sleep") != 0 && kelvo::fuzz::IsWaitingMonitorCommand(word.c_str())) return true;
        at = end;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    if (chdir(kelvo::fuzz::ScratchFolder().c_str()) != 0) std::abort();
    kelvo::fuzz::SetUpSimTarget(KELVO_DEMOFIRM_ELF);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (PassedOver(data, size)) return -1;
    const std::string path = kelvo::fuzz::WriteScratchFile("gdbinit", data, size);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    close(fds[0]);
    GdbConnection* conn = GDBS_CreateConnection(fds[1]);
    GDBS_RegisterConnection(conn);
    GDBS_RunScript(conn, path.c_str());
    GDBS_UnregisterConnection(conn);
    GDBS_CloseConnection(conn);
    GDBS_FreeConnection(conn);
    kelvo::fuzz::RestoreSimTarget();
    return 0;
}
