#pragma once
/// Lock-free byte ring for one producer thread and one consumer thread over
/// storage that the caller provides. Target output (semihosting, terminal text)
/// travels from the simulation thread to the connection threads through it.
///
/// The ring is empty when both positions are equal and keeps one byte free, so
/// it holds at most size - 1 bytes. Each side publishes its position only after
/// its copy is complete, so the other side never sees a position ahead of the
/// data.

#include <atomic>
#include <cstdint>

struct RINGBUF {
    uint8_t* start;                  ///< first byte of the caller's storage
    int32_t size;                    ///< storage size in bytes
    /// Offset of the next byte to read (low 32 bits) and the number of times
    /// RINGBUF_WriteTail has moved it (high 32 bits). Both sides change it with
    /// one compare-and-swap, so a reader whose copy overlapped a tail write can
    /// never publish it, even when the offset has come round to the same value.
    std::atomic<uint64_t> readState;
    std::atomic<uint8_t*> writePos;  ///< next byte to write (moved by the writer only)
};

/// The next byte to read.
uint8_t* RINGBUF_ReadPos(const RINGBUF* rb);

/// Sets the ring up empty over `storage` of `size` bytes; returns the record.
RINGBUF* RINGBUF_Init(RINGBUF* rb, void* storage, int32_t size);

/// Copies up to maxCount of the oldest bytes to dest and frees their room;
/// the number copied (0 when empty or maxCount <= 0).
int RINGBUF_Read(RINGBUF* rb, void* dest, int maxCount);

/// Stores as many of the count bytes as there is free room, never touching
/// unread data; the number stored.
int RINGBUF_Write(RINGBUF* rb, const void* data, int count);

/// Stores the newest bytes, dropping the oldest unread bytes when the room is
/// too small. Of data longer than size - 1 only the last size - 1 bytes are
/// kept. A concurrent RINGBUF_Read never delivers a mixture of dropped and new
/// bytes: it retries from the new read position instead.
void RINGBUF_WriteTail(RINGBUF* rb, const void* data, int count);
