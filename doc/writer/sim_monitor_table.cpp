// Prints kelvo-sim's monitor-command table for the simulator guide, one
// command a line: its names separated by '|', a tab, its syntax, a tab, its
// help text (line breaks as spaces). Hidden commands are left out, as the
// server's own "monitor help" leaves them out.

#include <cstdio>
#include <string>

#include "monitor_cmds.h"

int main() {
    for (const MonitorCommand& command : kMonitorCommands) {
        if (command.hidden) continue;
        std::string names;
        for (const char* name : command.names) {
            if (!name) continue;
            if (!names.empty()) names += '|';
            names += name;
        }
        std::string help = command.help ? command.help : "";
        for (char& c : help)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("%s\t%s\t%s\n", names.c_str(), command.syntax ? command.syntax : "", help.c_str());
    }
    return 0;
}
