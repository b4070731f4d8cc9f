/*
 * Gathers the settings record and the simulator's memory map into console text in one pass.
 * Optional or empty values become placeholder words first, so that each format string gets a valid
 * C string. Blocks common to both modes come first, then the block for standalone or for GDB
 * server mode, chosen by the standalone flag. Nothing here changes a setting.
 */
#include "print_config.h"

#include <string>
#include <vector>

#include "console.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"

namespace {

// Puts the separator only between items: {"a", "b"} with ", " gives "a, b". The test looks at the
// text built so far, so empty leading items get no separator, and a list with nothing but empty
// items gives "-" just as an empty list does.
std::string JoinOrDash(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text.empty() ? "-" : text;
}

}  // namespace

// The local strings must outlive the CONSOLE_Info calls, because these get bare c_str() pointers
// into them.
void PrintConfiguration() {
    const ServerSettings& s = g_ServerSettings;
    const std::string chip = s.chipName.empty() ? "-" : s.chipName;
    const std::string features = JoinOrDash(s.features, ", ");
    const std::string disabled = JoinOrDash(s.disabledFeatures, ", ");
    const std::string elf = s.elfFile ? *s.elfFile : "-";
    const std::string fileIo = s.fileRoot ? s.fileRoot->string() : "disabled";
    const std::string commandLine = JoinOrDash(s.targetArguments, " ");
    // Holds either a whole output line with its line end or nothing, so that the "%s" in front of
    // "Semihosting file-IO" adds a line without leaving a blank one. The text takes 55 characters
    // even with 16 address digits, which fits the 64 bytes; lengthen the label with care.
    char debugHalt[64] = "";
    if (s.standalone && s.debugHaltAddress) {
        std::snprintf(debugHalt, sizeof debugHalt, "Semihosting generic debug halt:     0x%08llx\n",
                      static_cast<unsigned long long>(*s.debugHaltAddress));
    }
    const std::string log = s.logFileName.empty() ? "off" : "on, '" + s.logFileName + "'";

    CONSOLE_Info("------ Simulator related settings -------\n"
                 "Simulator endianness:               %s\n"
                 "Chip name:                          %s\n"
                 "Features:                           %s\n"
                 "Features disabled on command line:  %s\n"
                 "Elf file loaded on start-up:        %s\n"
                 "Trap division by zero:              %s\n"
                 "Halt on endless loops:              %s\n"
                 "%sSemihosting file-IO:                %s\n"
                 "Semihosting command line:           %s",
                 s.bigEndian == 1 ? "big" : "little", chip.c_str(), features.c_str(), disabled.c_str(), elf.c_str(),
                 s.trapDivisionByZero ? "yes" : "no", s.haltOnLoop ? "yes" : "no", debugHalt, fileIo.c_str(),
                 commandLine.c_str());

    CONSOLE_Info("Memory segments:");
    // The segment count is not known beforehand: the index rises until the simulator returns null.
    // Without a simulator instance the loop body never runs and the list stays empty.
    for (int i = 0; g_SimInstance; ++i) {
        const SimSegmentInfo* segment = SIM_GetMemorySegment(g_SimInstance, i);
        if (!segment) break;
        // The width is chosen per segment and both bounds must fit 32 bits: 0x80000000 to
        // 0x8000FFFF prints 8 digits each, while an end of 0x100000000 switches both to 16.
        const bool narrow = segment->start <= 0xFFFFFFFFull && segment->end <= 0xFFFFFFFFull;
        // R is always printed; flag bit 1 adds W and bit 0 adds X, so flags 3 give "RWX".
        CONSOLE_Info(narrow ? "  %.8llX - %.8llX R%s%s" : "  %.16llX - %.16llX R%s%s",
                     static_cast<unsigned long long>(segment->start), static_cast<unsigned long long>(segment->end),
                     (segment->flags & 2u) ? "W" : "", (segment->flags & 1u) ? "X" : "");
    }
    CONSOLE_Info("\n");

    if (s.standalone) {
        CONSOLE_Info("----- Standalone mode settings -------\n"
                     "Generate logfile:                   %s\n\n",
                     log.c_str());
    } else {
        CONSOLE_Info("------ GDB Server start settings -----\n"
                     "GDBInit file:                       %s\n"
                     "GDB Server Listening port:          %d\n"
                     "Terminal I/O port:                  %d\n"
                     "Accept remote connection:           %s\n"
                     "Generate logfile:                   %s\n"
                     "Single run mode:                    %s\n",
                     g_GdbInitSettings.fileName[0] ? g_GdbInitSettings.fileName : "none", s.gdbPort, s.telnetPort,
                     s.localhostOnly ? "localhost only" : "yes", log.c_str(), s.singleRun ? "on" : "off");
    }
}
