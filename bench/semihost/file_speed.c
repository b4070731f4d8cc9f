// Writes 1 MiB to a host file through semihosting in 4 KiB pieces, reads it
// back and checks it; prints a line after each half for the host to time.
// picolibc's streams split the pieces into small semihosting requests, so this
// measures the request rate of the service as much as its transfer.
#include <stdio.h>
#include <string.h>

static unsigned char block[4096];

int main(void) {
    FILE* f = fopen("speed.bin", "wb");
    if (!f) return 1;
    for (unsigned i = 0; i < 256; ++i) {
        memset(block, (int)i, sizeof block);
        if (fwrite(block, 1, sizeof block, f) != sizeof block) return 2;
    }
    fclose(f);
    printf("written\n");
    f = fopen("speed.bin", "rb");
    if (!f) return 3;
    for (unsigned i = 0; i < 256; ++i) {
        if (fread(block, 1, sizeof block, f) != sizeof block) return 4;
        if (block[0] != (unsigned char)i || block[4095] != (unsigned char)i) return 5;
    }
    fclose(f);
    printf("read\n");
    return 0;
}
