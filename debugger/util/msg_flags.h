#pragma once
/// The 32-bit flag word shared by the application log, every row of the message
/// catalogue and every program-file parser message: level, destinations and the
/// three-letter source tag of a message.

#include <cstdint>

using MSG_FLAGS = uint32_t;

enum : MSG_FLAGS {
    MSG_INFO = 0x01,     ///< information (level tag "[i]", plain catalogue template)
    MSG_WARNING = 0x02,  ///< warning (level tag "[W]", level word "warning")
    MSG_ERROR = 0x04,    ///< error (level tag "[E]", level word "error")

    MSG_TO_STDOUT = 0x08,   ///< standard output, only with the `debug` option
    MSG_TO_LOGFILE = 0x10,  ///< log file, only when one was given
    MSG_TO_CONSOLE = 0x20,  ///< console window, once it is constructed
    MSG_TO_ALL = 0x40,      ///< all three destinations

    // Source tags: the lowest set bit among these names the source of a line.
    MSG_SRC_FRM = 0x80,    ///< the Qt framework
    MSG_SRC_ELF = 0x100,   ///< the program-file layer
    MSG_SRC_PRB = 0x200,   ///< the probe host library
    MSG_SRC_SCR = 0x400,   ///< the project script and script commands
    MSG_SRC_GUI = 0x800,   ///< the windows and commands
    MSG_SRC_BCK = 0x1000,
    MSG_SRC_COR = 0x2000,  ///< the core-support plug-in
    MSG_SRC_STO = 0x4000,  ///< standard output of an external process
    MSG_SRC_STE = 0x8000,  ///< standard error of an external process
};
