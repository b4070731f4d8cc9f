// kelvo-sim's command line: the input is its arguments, one a line, turned into
// the server's settings and a ready simulator as kelvo-sim's start does (the
// options, their values, the chip, architecture properties, memory segments and
// the program file), then everything it made is freed for the next input. The
// fuzzer runs in its scratch folder, which holds demofirm.elf: arguments that
// name a file elsewhere (a '/' in them) are passed over, so that a log or a
// program file is only ever one of the scratch folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "server_log.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"

namespace {

// Bounds the arguments per input.
constexpr size_t kMaxArguments = 40;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    const std::string& folder = kelvo::fuzz::ScratchFolder();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, folder + "/demofirm.elf",
                               std::filesystem::copy_options::overwrite_existing);
    if (chdir(folder.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"kelvo-sim"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (arguments.size() > kMaxArguments) return -1;
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        if (a.find_first_of("/\\") != std::string::npos || a.find('\0') != std::string::npos) return -1;
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ProcessCommandLine(int(argv.size() - 1), argv.data());
    // What the start made, freed as kelvo-sim's end frees it.
    if (g_SimInstance) SIM_Destroy(g_SimInstance);
    g_SimInstance = nullptr;
    SLOG_Close();
    g_ServerSettings = ServerSettings{};
    g_GdbInitSettings = GdbInitSettings{};
    return 0;
}
