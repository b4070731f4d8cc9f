#pragma once
/// The current stack position, read without making the caller set up a frame: the run
/// loops compare it with the chain's stack floor, and the configure-time tail-call check
/// (cmake/tail_call_check.cpp) measures a chain of handlers with it.

#include <cstdint>

inline uintptr_t StackPosition() {
#if defined(__x86_64__)
    uintptr_t sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    uintptr_t sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}
