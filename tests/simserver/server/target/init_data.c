/* Initialised data of every kind the C library and the program read before writing:
 * structures with pointers, strings, a double, and zero-initialised data. Linked so that
 * the data lives in RAM and its image in flash, the start-up code copies it from the
 * load address; if the image was not placed there, everything below reads as zero. */
#include <stdio.h>
#include <string.h>

struct Point {
    int x, y;
    const char* name;
};

static struct Point points[3] = {{1, 2, "first"}, {-3, 40, "second"}, {500, -6, "third"}};
static const char* greeting = "initialised data from the load image";
char buffer[40] = "mutable";
volatile double scale = 2.5;
int counter; /* zero-initialised */

int main(void) {
    printf("%s\n", greeting);
    for (int i = 0; i < 3; ++i) {
        counter += points[i].x * points[i].y;
        printf("%s: %d,%d\n", points[i].name, points[i].x, points[i].y);
    }
    strcat(buffer, " and changed");
    printf("%s; counter %d; scale x4 %d\n", buffer, counter, (int)(scale * 4));
    return counter == -3118 ? 5 : 6;
}
