// named_mutex_peer <name> try|hold
//   try:  exits 0 when the named mutex was free at once, 1 when it was not.
//   hold: takes it, writes 'L' (or 'F' when it could not) to standard output,
//         then keeps it until standard input closes and exits without
//         unlocking, like a process that dies holding it.
#include <unistd.h>

#include <cstring>

#include "sys_mutex.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SYS_MUTEX* m = SYS_MUTEX_Create(argv[1]);
    if (!m) return 2;
    const bool got = SYS_MUTEX_Lock(m, 0) == 0;
    if (std::strcmp(argv[2], "try") == 0) _exit(got ? 0 : 1);
    const char state = got ? 'L' : 'F';
    if (write(1, &state, 1) != 1) return 2;
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
}
