// GDB server mode of the main program. The GDB server itself is not part of
// kelvo-sim yet; this is the one place where main hands over to it. Once it
// exists this function resets the core, starts its run thread, starts the
// server, polls every 10 ms until GDBS_SetServerEnded, stops the server and
// turns a non-zero server result into "Failed with error code %d.\n".
#include "console.h"
#include "simmain.h"

int RunGdbServerMode(SimInstance* /*instance*/) {
    CONSOLE_Error("The GDB server is not available in this build of kelvo-sim yet; use --standalone to run the image.");
    return 1;
}
