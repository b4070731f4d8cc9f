/* The semihosting calls of errors, input and file positions, each printed with its
 * answer: SYS_ISERROR of failing and succeeding results, SYS_ERRNO after an open of a
 * missing file and a close of a handle that is no file's, SYS_SEEK and SYS_READ in a
 * file (data.txt in the folder the run is given), and, when the command line ends in
 * "readc", SYS_READC of the console's input up to the first line end (at most four
 * characters). */
#include <semihost.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    printf("iserror -1=%d 0=%d 7=%d\n", sys_semihost_iserror(-1), sys_semihost_iserror(0),
           sys_semihost_iserror(7));
    const int missing = sys_semihost_open("missing.txt", SH_OPEN_R);
    printf("open missing=%d errno=%d\n", missing < 0 ? -1 : 0, sys_semihost_errno());
    const int closed = sys_semihost_close(77);
    printf("close 77=%d errno=%d\n", closed, sys_semihost_errno());
    const int fd = sys_semihost_open("data.txt", SH_OPEN_R_B);
    char text[8] = {0};
    const int sought = sys_semihost_seek(fd, 6);
    const int left = (int)sys_semihost_read(fd, text, 5);
    printf("seek=%d read left=%d text=%s\n", sought, left, text);
    const int back = sys_semihost_seek(fd, 0);
    const int left2 = (int)sys_semihost_read(fd, text, 5);
    printf("seek=%d read left=%d text=%s\n", back, left2, text);
    sys_semihost_close(fd);
    char line[80] = {0};
    const size_t n = sys_semihost_get_cmdline(line, sizeof line) == 0 ? strlen(line) : 0;
    if (n < 5 || strcmp(line + n - 5, "readc") != 0) return 0;
    for (int i = 0; i < 4; ++i) {
        const int c = sys_semihost_getc(stdin);
        if (c == '\n' || c == -1) break;
        printf("readc %d\n", c);
    }
    return 0;
}
