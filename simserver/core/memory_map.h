#pragma once
/// MemoryMap: the address space of the simulated target, an ordered list of
/// segments backed by host storage, and the access operations it installs into
/// its simulator's MemoryInterface.
///
/// Segments are collected as pending ranges (merged when they overlap or lie at
/// most 0x40000 bytes apart) and become real segments at the next Finalize, which
/// every debugger-side Read and Write runs first. Fresh storage is zero-filled so
/// that runs are deterministic. Every segment's storage carries 8 spill bytes
/// behind its end so unchecked accesses need no end-of-segment test.
///
/// Writes into executable segments invalidate the decoded slots that cover them:
/// debugger writes always, target stores when their page holds decoded code.
///
/// No lock of its own: callers are the main thread during set-up, server threads
/// holding the instance lock while the core is paused, and the run thread.

#include <vector>

#include "memory_interface.h"
#include "sim_types.h"

class Simulator;

/// One segment: [start, end), size 0 while pending, flags X = 1, W = 2.
struct SimMemorySegment {
    u64 start = 0;
    u64 end = 0;
    u32 size = 0;
    u8 flags = 0;
    u8* storage = nullptr;  ///< size + 8 bytes once finalised
    /// Segments both writable and executable: one bit per kCodePageBytes of the
    /// segment, set once an instruction there has been decoded. A target store tests
    /// its page's bit and pays for invalidating decoded code only when it is set.
    u64* codePages = nullptr;
};


/// What GetSegment hands out.
struct SimSegmentInfo {
    u64 start = 0;
    u64 end = 0;
    u8 flags = 0;
};

enum SegmentFlags : u8 { SEG_X = 1, SEG_W = 2 };

class MemoryMap {
public:
    explicit MemoryMap(Simulator* simulator);
    ~MemoryMap();
    MemoryMap(const MemoryMap&) = delete;
    MemoryMap& operator=(const MemoryMap&) = delete;

    /// Adds a range; 0 accepted (also for size 0), -1 when it overlaps a finalised
    /// segment or its rounded size does not fit 32 bits.
    int AddSegment(u64 start, u32 size, u8 flags);
    /// The segment #index (pending ones included), or null past the last one.
    const SimSegmentInfo* GetSegment(u32 index);
    /// Copies from one segment, ignoring access rights; bytes copied, 0 when unmapped.
    u32 Read(u64 address, u32 length, void* destination);
    /// Copies into one segment, ignoring W; true when all bytes were written.
    bool Write(u64 address, u32 length, const void* source);
    /// Sizes and backs pending segments, rebuilds the access lists and, the first
    /// time, installs the memory interface into the simulator.
    void Finalize();
    /// Frees every segment's storage and the lists.
    void Destroy();

    /// Marks the pages of the instruction at `address` as holding decoded code.
    void NoteDecodedCode(u64 address);
    /// A write into writable code (the slow path of a target store into a marked page,
    /// and every debugger write there): invalidates the decoded code of the marked pages
    /// that [address, address + length) covers and unmarks those that hold none any more.
    void InvalidateMarkedCode(const SimMemorySegment& segment, u64 address, u64 length);

    /// Records a memory halt at the simulator's PC; returns 1.
    u32 RecordMemoryHalt(u32 reason, u32 kind, u64 address);
    /// Reads from the system space (size 1, 4 or 8) or halts with reason 2.
    u64 ReadSystemSpace(u64 address, u32 size);
    /// Writes to the system space (size 1, 4 or 8) or halts with reason 2.
    void WriteSystemSpace(u64 address, u32 size, u64 value);

    // Argument access for semihosting (cursor holds a target address).
    int ReadArgument(u64* cursor, int align, u64* out, u32 kind);
    int WriteArgument(u64* cursor, int align, u64 value, u32 kind);
    int ReadArgumentAsInt(u64* cursor, int keepWidth, u64* out);

    Simulator* simulator;
    std::vector<SimMemorySegment> segments;
    std::vector<SimMemorySegment> writable;
    std::vector<SimMemorySegment> executable;
    u8 dirty = 0;
    /// 1 when the data window may be used (little-endian target on a little-endian host).
    u8 windowAllowed = 0;
    SimSegmentInfo segmentInfo;

    /// Called by the operations with the segment an access found and its address
    /// (windowAllowed only): a writable segment becomes the data window unless that would
    /// move it from a segment without code to one with code (stack and data stay in the
    /// window while the program reads flash); a load's other segments become the read
    /// window. In a segment with code the store window opens on the pages around the
    /// address that hold none.
    void FollowStore(const SimMemorySegment& segment, u64 address);
    void FollowLoad(const SimMemorySegment& segment, u64 address);

private:
    SimMemorySegment* FindAny(u64 address);
    /// Opens the store window on the run of pages without decoded code around `address`
    /// in `segment`, the data window's segment; a page with code keeps the window as it is.
    void OpenStoreWindow(const SimMemorySegment& segment, u64 address);
    /// Cuts pages first to last of the data window's segment, which now hold decoded
    /// code, out of the store window (the larger side stays).
    void KeepStoreWindowClear(const SimMemorySegment& segment, u64 first, u64 last);
    void CloseWindow();
    void InstallInterface();
};
