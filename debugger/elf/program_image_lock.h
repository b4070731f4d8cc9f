#pragma once
/// The lock over the program image as the code analysis reads it: the
/// program-data store's items and their bytes (snap_memitems.h), the code and
/// data section tables (elf_program_tables.h) and the program file the
/// core-support layer takes its regions and mapping symbols from. The
/// open of a program file empties the store and frees the old file on a thread
/// of its own while the GUI thread goes on reading code, so a thread that
/// changes or frees either holds the lock exclusively, and a reader holds it
/// shared for each look-up and the copy of what it found.
///
/// A reader never holds it across a call that may wait (a target read, another
/// lock): the opening thread takes it while it holds the program-file and the
/// host-interface locks. Both guards nest on one thread; a write guard covers
/// the reads of its own thread, and a read guard never asks for a write guard.

/// Holds the lock shared (or nothing more when this thread holds it already).
class ProgramImageReadGuard {
public:
    ProgramImageReadGuard();
    ~ProgramImageReadGuard();
    ProgramImageReadGuard(const ProgramImageReadGuard&) = delete;
    ProgramImageReadGuard& operator=(const ProgramImageReadGuard&) = delete;
};

/// Holds the lock exclusively (or nothing more when this thread writes already):
/// it waits until every reader of another thread has finished its look-up.
class ProgramImageWriteGuard {
public:
    ProgramImageWriteGuard();
    ~ProgramImageWriteGuard();
    ProgramImageWriteGuard(const ProgramImageWriteGuard&) = delete;
    ProgramImageWriteGuard& operator=(const ProgramImageWriteGuard&) = delete;
};
