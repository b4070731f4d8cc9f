#pragma once
/// The calling thread's stack. Code whose recursion depth its input decides (script
/// engines, parsers) bounds it by the stack it has left, not only by a count of
/// levels: what a level costs differs by compiler and build (an unoptimised clang
/// build with AddressSanitizer spends 36 KB on one level of the plug-in script
/// engine), and a thread may have a small stack.

#include <cstddef>

/// Bytes between the caller's frame and the low end of the calling thread's stack
/// (stacks grow downwards on the hosts here); SIZE_MAX when it cannot be found.
size_t SYS_StackLeft();
/// Size of the calling thread's stack; 0 when it cannot be found.
size_t SYS_StackSize();
