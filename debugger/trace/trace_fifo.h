#pragma once
/// `TraceFifo`: a fixed-size ring buffer of equally sized sample items that keeps
/// the newest bytes and overwrites the oldest, with its section of session files.
/// It works in bytes; the item size sets the granularity of its size. Owners hold
/// it by value, write into it themselves (`Write`) and use it on the GUI thread.

#include <cstdint>

#include "session_stream.h"

struct TraceFifo {
    uint64_t total = 0;     ///< bytes written since the last resize
    uint64_t valid = 0;     ///< bytes that hold data, at most size
    uint64_t size = 0;      ///< buffer size in bytes, a multiple of the item size
    uint64_t capacity = 0;  ///< size / item size
    uint64_t readPos = 0;   ///< offset of the oldest valid byte
    uint64_t writePos = 0;  ///< offset of the next byte written
    uint8_t* buffer = nullptr;  ///< size bytes; null when size is 0 or the allocation failed
    uint64_t itemSize = 0;  ///< bytes per item
    int32_t layout0 = 0;    ///< owner's word, saved and restored with the buffer
    uint32_t layout1 = 0;   ///< owner's word, saved and restored with the buffer
    /// Largest size a loaded section may ask for; 0: no more than the section carries.
    uint64_t loadLimit = 0;

    TraceFifo() = default;
    TraceFifo(const TraceFifo&) = delete;
    TraceFifo& operator=(const TraceFifo&) = delete;
    ~TraceFifo();

    /// Sets the size (raised to a multiple of the item size). A different size
    /// releases the content and allocates a zero-filled buffer: 0; -1 when that
    /// size is more than a quarter of the machine's memory or the allocator
    /// refuses it, the ring then empty (size 0).
    int Resize(uint64_t bytes);
    /// Appends bytes, overwriting the oldest; nothing without a buffer.
    void Write(const void* data, uint64_t count);
    /// Exchanges content, size and layout with another ring (each keeps its load limit).
    void Swap(TraceFifo& other) noexcept;
    /// The section: 0, or -1 with the snapshot error text set.
    int Save(SFILE_HANDLE file) const;
    /// Replaces the content from a section: 0; the tag check's result (-2 another
    /// tag) with the buffer unchanged; -1 with the buffer emptied and the error text set.
    int Load(SFILE_HANDLE file);
};

constexpr uint64_t TRACE_FIFO_TAG = 0xC4745ABF29951334ull;
