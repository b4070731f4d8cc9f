#include "program_image_lock.h"

#include <cassert>
#include <shared_mutex>

namespace {

std::shared_mutex& ImageLock() {
    static std::shared_mutex lock;
    return lock;
}

// How deep this thread's guards are, and whether the outermost one writes.
thread_local int t_depth = 0;
thread_local bool t_writing = false;

}  // namespace

ProgramImageReadGuard::ProgramImageReadGuard() {
    if (t_depth++ == 0) ImageLock().lock_shared();
}

ProgramImageReadGuard::~ProgramImageReadGuard() {
    if (--t_depth == 0) ImageLock().unlock_shared();
}

ProgramImageWriteGuard::ProgramImageWriteGuard() {
    // A reader asking to write would wait for itself.
    assert(t_depth == 0 || t_writing);
    if (t_depth++ == 0) {
        ImageLock().lock();
        t_writing = true;
    }
}

ProgramImageWriteGuard::~ProgramImageWriteGuard() {
    if (--t_depth == 0) {
        t_writing = false;
        ImageLock().unlock();
    }
}
