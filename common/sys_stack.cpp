#include "sys_stack.h"

#include <pthread.h>

#include <cstdint>

namespace {

struct StackBounds {
    uintptr_t low = 0;
    size_t size = 0;
};

// Found once per thread: the main thread's bounds come from its mapping and the
// stack limit, another thread's from its attributes.
const StackBounds& Bounds() {
    thread_local const StackBounds bounds = [] {
        StackBounds b;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0) {
            b.low = reinterpret_cast<uintptr_t>(low);
            b.size = size;
        }
        pthread_attr_destroy(&attr);
        return b;
    }();
    return bounds;
}

}  // namespace

size_t SYS_StackLeft() {
    const StackBounds& b = Bounds();
    // The frame pointer, not a local's address: a sanitizer may keep locals elsewhere.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (b.size == 0 || here < b.low || here - b.low > b.size) return SIZE_MAX;
    return here - b.low;
}

size_t SYS_StackSize() { return Bounds().size; }
