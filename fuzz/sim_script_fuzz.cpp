// kelvo-sim's start-up scripts (the files of --x and --xc): the input is the
// script, run by the server's own script runner on the connection of a client
// that has gone away already, with demofirm.elf on a simulated STM32F407 as
// kelvo-sim sets it up; the target is put back after each input.
//
// A "sleep", a "waithalt" and a "step" with a count end when their client is
// gone (the server looks for its interrupt between the pieces of the work), so
// scripts of any count run; a "loadbin" of a file outside the scratch folder
// reads what is not the input: scripts that name a path are passed over.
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
    return text.find("loadbin") != std::string::npos && text.find_first_of("/\\") != std::string::npos;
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
