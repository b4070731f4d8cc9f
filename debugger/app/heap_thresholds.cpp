#include "heap_thresholds.h"

#include <malloc.h>

// By default glibc's thresholds follow the largest block freed so far: Qt's
// window image at start-up (4.5 MB) makes the heaps keep 9 MB free at their top,
// so the heap of every thread that helped an open (the unit readers, the line
// map, the code analysis) stays resident, free, to the end, and adds to the
// open's peak. Fixed thresholds give each heap's free top back from 2 MiB on;
// blocks from 8 MiB on are mapped of their own (below that they come from the
// heaps, which are given back as they empty; measured no slower to open).
void APP_SetHeapThresholds() {
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
}
