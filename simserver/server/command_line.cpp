/*
 * Declares the options, lets the parser fill them from argv, and carries the results into the
 * global settings and then into the simulator. Help, version and property requests end early, and
 * a refused option or failed check returns kError at once, leaving the settings made up to then in
 * place. Server options and standalone mode exclude each other, while target arguments, file root
 * and chip set-up serve both modes. The simulator is set up last, once the settings are filled in.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "command_line_parser.h"
#include "console.h"
#include "core_select.h"
#include "server_log.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "sys_util_string.h"

namespace {

// ProcessCommandLine returns these, and the two set-up calls at its end are compared with kGoOn as
// well, so 0 has to mean success in all of them.
constexpr int kGoOn = 0;
constexpr int kDone = 1;
constexpr int kError = 2;

// The ELF file name without its folders ('/' and then '\').
std::string ProgramName(const char* elfFile) {
    // A null name still yields a first argument for the target.
    if (!elfFile) return "simulated";
    std::string name = elfFile;
    // Cutting at '/' first and then at '\' in what is left copes with mixed paths:
    // "out/fw\app.elf" becomes "fw\app.elf" and then "app.elf". A name with neither stays whole.
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t backslash = name.find_last_of('\\');
    if (backslash != std::string::npos) name = name.substr(backslash + 1);
    return name;
}

// The word the first '+' value must be, before the properties that may follow it.
const char* ArchitectureWords(uint32_t simulatorType) {
    return simulatorType == kSimTypeArm32
               ? "Architecture: the first '+' value is arm32 or an ARM core property (+ arm-cortex-m4),\n"
                 "  further properties follow it (+ arm-cortex-m4 + vfp4d16sp).\n"
               : "Architecture: the first '+' value is RV32 or RV64 (written so), the extensions follow it\n"
                 "  as properties: RV32IMAC is + RV32 + m + a + c, RV64GC is\n"
                 "  + RV64 + m + a + f + d + c + zicsr + zifencei.\n";
}

// The properties are listed from a live simulator, so one is created just for the listing. Success
// gives kDone, not kGoOn, because the program has nothing left to run afterwards.
int PrintProperties(uint32_t simulatorType) {
    CONSOLE_PrintVersion(0);
    std::printf("%s", ArchitectureWords(simulatorType));
    g_SimInstance = SIM_Create(simulatorType);
    if (!g_SimInstance) {
        CONSOLE_Error("Error creating simulator.");
        return kError;
    }
    ListArchProperties(g_SimInstance);
    SIM_Destroy(g_SimInstance);
    // Cleared after the destroy so that the global does not keep pointing at a simulator that is
    // gone.
    g_SimInstance = nullptr;
    return kDone;
}

// Stores the folder for semihosting file IO in its canonical form: absolute, with symbolic links
// and ".." resolved. Started in /home/u, "data/../files" is stored as /home/u/files if both
// folders are there and no links are involved. On failure fileRoot keeps its former value.
int SetFileRoot(const char* value) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(value), ec);
    fs::path canonical;
    // canonical() fails on a path that does not exist, so a missing folder is reported by the
    // check below with the system's message. The first error is kept, as this call is skipped
    // after one.
    if (!ec) canonical = fs::canonical(absolute, ec);
    if (ec) {
        CONSOLE_Error("Error processing semihosting IO path '%s': %s\n", value, ec.message().c_str());
        return kError;
    }
    // The path exists by now; this refuses one that names a file.
    if (!fs::is_directory(canonical, ec)) {
        CONSOLE_Error("Semihosting IO path '%s' (expanded to '%s') does not point to an existing directory.\n", value,
                      canonical.c_str());
        return kError;
    }
    g_ServerSettings.fileRoot = canonical;
    return kGoOn;
}

// A GDB init file that is there must be one a connection can read: a named pipe
// would hold every client's connection (its open waits for a writer) and a
// device would be read without end. A file still missing is looked for at each
// connection, as before.
int CheckInitFile(const char* name) {
    struct stat st {};
    // stat() follows symbolic links, so a link to a regular file passes the next check.
    if (stat(name, &st) != 0) return kGoOn;
    if (!S_ISREG(st.st_mode)) {
        CONSOLE_Error("GDB init file '%s' is not a regular file.", name);
        return kError;
    }
    // A file of exactly the limit is still accepted.
    if (static_cast<uint64_t>(st.st_size) > kGdbMaxScriptSize) {
        CONSOLE_Error("GDB init file '%s' is larger than 1 MiB.", name);
        return kError;
    }
    return kGoOn;
}

}  // namespace

int ProcessCommandLine(int argc, char** argv) {
    // Without buffering, text appears as soon as it is written, and stdout and stderr keep their
    // order when both go to one terminal. This has to come before the first output on either
    // stream.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    using namespace clopt;

    // Each option registers itself with the parser when constructed and unregisters when this
    // function returns. The order of declaration is the order of the usage table and the order in
    // which the parser looks for a match. Text values stay pointers into argv.
    Bool version("--version", {SkipRequired(), Help("Print simulator version and exit")});
    Bool helpArm32("--help-arm32", {SkipRequired(), Help("Print available architecture properties for ARM32 CPU")});
    Bool helpRiscv("--help-riscv", {SkipRequired(), Help("Print available architecture properties for RISCV CPU")});
    Bool standalone("--standalone", {Help("Run in standalone mode without GDB server.")});
    // The option carries no default of its own: gdbPort is overwritten only if a port is given, so
    // the number in the help text must agree with the initial value in ServerSettings. The same
    // goes for the telnet port.
    Int port("--port", "<port-number>",
             {Min(1), Max(65535), Help("Select the port to listen for GDB clients, default: 2331")});
    Int telnetPort("--TelnetPort", "<port-number>",
                   {HiddenAlias("--SEMIPort"), Min(1), Max(65535),
                    Help("Select the port to listen for clients for telnet output, default: 2333")});
    Bool localhostOnly("--localhostonly", {Help("Listen on localhost only")});
    Bool noLocalhostOnly("--no-localhostonly", {Help("Do not listen on localhost only")});
    Str log("--log", "<filename>", {Help("Log to <filename>")});
    Bool verbose("--verbose", {Help("Enable verbose output")});
    Str gdbInitFirst("--x", "<filename>",
                     {Help("Specify a GDBInit file. Executed only when the first client connects to the server.")});
    Str gdbInitEach("--xc", "<filename>",
                    {Help("Specify a GDBInit file. Executed each time a client connects to the server.")});
    Bool singleRun("--single-run", {Alias("-s"), Help("Starts GDB Server in single run mode")});
    Bool noSingleRun("--no-single-run", {Alias("-nos"), Help("Starts GDB Server in no single run mode (Default)")});
    Str chip("--chip", "<chip-name>", {Help("Name of the chip to simulate")});
    // The one-character name allows both "+ dsp" and "+dsp". Each '+' brings one value, so several
    // properties need a '+' each.
    StrList enable("+", "<feature>", {Help("Enable architecture property for the simulated CPU")});
    StrList disable("!", "<feature>", {Help("Disable architecture property for the simulated CPU")});
    Str endian("--endian", "<little|big>", {Help("Selects the endianness of the target (default: little)")});
    StrList memory("--mem", "<flags>,<range>",
                   {Help("Add memory segment. <flags> := R[W][X], <range> := <start>-<end> or <start>,<size> "
                         "(hexadecimal)")});
    Str vector("--vector", "<address>", {Help("Address of vector table (hexadecimal)")});
    Bool haltOnLoop("--halt-on-loop", {Help("Halt when instruction branches to itself and no timers are active.")});
    Bool trapDiv0("--trap-div0", {Help("Generate exception on division by 0")});
    // The steps run under the simulator's lock at every exception stop: a count
    // beyond a million would hold the target (and every client) for seconds.
    Int excdbg("--excdbg", "<nSteps>", {Max(1000000), Help("Enable exception debugging with <nSteps>")});
    StrList targetArgs("--arg", "<arg>", {Help("Give argument to main(). Can be specified multiple times.")});
    Str fileRoot("--file-root", "<dir>", {Help("Allow semihosting file IO in <dir>")});
    Str stackPointer("--stackpointer", "<sym>", {Help("Initialize the stack pointer to symbol <sym>")});
    Bool bss("--bss", {Help("Add BSS segments from ELF file")});
    // Having no name makes this the option that receives arguments without a prefix character.
    Str elfFile(nullptr, "<elf-file>", {Help("ELF file to simulate")});

    Parser& parser = Parser::Instance();
    // Parse also returns false for --help, which is a normal end: usage goes to stdout and the
    // result is kDone. Real errors go to stderr.
    if (!parser.Parse(argc, argv)) {
        if (parser.state == kStateHelp) {
            CONSOLE_PrintVersion(0);
            parser.PrintUsage(stdout, UsageTable | UsageWidth);
            return kDone;
        }
        CONSOLE_PrintVersion(kConsoleToStderr);
        parser.PrintError(stderr, UsageNoUsageOnError);
        return kError;
    }
    // These requests are answered before any setting is touched. If several are given, the first
    // in this order wins.
    if (version.value) {
        CONSOLE_PrintVersion(0);
        return kDone;
    }
    if (helpArm32.value) return PrintProperties(kSimTypeArm32);
    if (helpRiscv.value) return PrintProperties(kSimTypeRv32);

    CONSOLE_PrintVersion(0);
    ServerSettings& settings = g_ServerSettings;
    if (log.given) {
        settings.logFileName = log.value;
        // A log that cannot be opened is reported, but the run goes on.
        if (SLOG_Open(log.value, CONSOLE_GetBanner()) != 0) std::fprintf(stderr, "Could not open logfile '%s'.\n", log.value);
    }
    // Only a set switch counts: --verbose=0 keeps the console quiet.
    if (verbose.value) settings.verbose = 1;

    // Mode checks and GDB server settings.
    if (standalone.value) {
        // Options from this list are refused, not ignored, so that nobody expects a server that
        // will not be started.
        if (port.given || localhostOnly.given || noLocalhostOnly.given || telnetPort.given || gdbInitFirst.given ||
            gdbInitEach.given || excdbg.given || singleRun.given || noSingleRun.given) {
            CONSOLE_Error("Option conflict: '--standalone' and GDB server related options must not both be specified.");
            return kError;
        }
        if (!elfFile.given) {
            CONSOLE_Error("No Elf file to run specified. This is required in standalone mode.");
            return kError;
        }
        settings.standalone = 1;
    } else {
        if (port.given) settings.gdbPort = static_cast<int>(port.value);
        if (localhostOnly.given && noLocalhostOnly.given) {
            CONSOLE_Error("Specify at most one of '--localhostonly' and '--nolocalhostonly'.");
            return kError;
        }
        // With neither switch set, localhostOnly keeps the value it had.
        if (localhostOnly.value) {
            settings.localhostOnly = 1;
        } else if (noLocalhostOnly.value) {
            settings.localhostOnly = 0;
        }
        if (telnetPort.given) settings.telnetPort = static_cast<int>(telnetPort.value);
        if (gdbInitFirst.given && gdbInitEach.given) {
            CONSOLE_Error("A GDB init file must be specified either via '--x' or via '--xc', but not both.");
            return kError;
        }
        if (gdbInitFirst.given) {
            UTIL_CopyString(g_GdbInitSettings.fileName, gdbInitFirst.value, sizeof g_GdbInitSettings.fileName);
            g_GdbInitSettings.firstClientOnly = 1;
        }
        if (gdbInitEach.given) {
            UTIL_CopyString(g_GdbInitSettings.fileName, gdbInitEach.value, sizeof g_GdbInitSettings.fileName);
            g_GdbInitSettings.firstClientOnly = 0;
        }
        // The copied name is checked, since that is the one kept for later connections. Both init
        // options have been handled by now, so one check covers either.
        if (g_GdbInitSettings.fileName[0] && CheckInitFile(g_GdbInitSettings.fileName) != kGoOn) return kError;
        // The option's upper limit of 1000000 keeps the value within int, so the casts lose
        // nothing.
        if (excdbg.given) settings.exceptionDebugSteps = static_cast<int>(static_cast<uint32_t>(excdbg.value));
        if (singleRun.value && noSingleRun.value) {
            CONSOLE_Error("Specify at most one of '--single-run' or '--no-single-run'.");
            return kError;
        }
        if (singleRun.value) {
            settings.singleRun = 1;
        } else if (noSingleRun.value) {
            settings.singleRun = 0;
        }
    }

    // Target arguments: the program name first.
    if (targetArgs.Count() > 0) {
        settings.targetArguments.push_back(ProgramName(elfFile.value));
        for (const char* value : targetArgs.values) settings.targetArguments.emplace_back(value);
    }

    if (fileRoot.given && SetFileRoot(fileRoot.value) != kGoOn) return kError;

    // Text options that were not given are passed as null, which keeps "absent" apart from a
    // value. Addresses and memory ranges are still text at this point.
    SetupOptions options;
    options.chip = chip.given ? chip.value : nullptr;
    options.enable = enable.values;
    options.disable = disable.values;
    options.endian = endian.given ? endian.value : nullptr;
    options.memory = memory.values;
    options.vector = vector.given ? vector.value : nullptr;
    options.haltOnLoop = haltOnLoop.value != 0;
    options.trapDivisionByZero = trapDiv0.value != 0;
    options.stackPointerSymbol = stackPointer.given ? stackPointer.value : nullptr;
    options.bss = bss.value != 0;
    options.elfFile = elfFile.given ? elfFile.value : nullptr;

    // The first call gets the selection to fill and the second works from it, so their order is
    // fixed.
    ChipSelection selection;
    if (SelectChipAndArchitecture(options, selection) != kGoOn) return kError;
    if (SetUpSimulator(options, selection) != kGoOn) return kError;
    return kGoOn;
}
