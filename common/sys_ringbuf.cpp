#include "sys_ringbuf.h"

#include <cstring>

namespace {

int32_t Used(const RINGBUF* rb, const uint8_t* r, const uint8_t* w) {
    auto d = static_cast<int32_t>(w - r);
    return d < 0 ? d + rb->size : d;
}

int32_t Free(const RINGBUF* rb, const uint8_t* r, const uint8_t* w) {
    auto d = static_cast<int32_t>(r - w - 1);
    return d < 0 ? d + rb->size : d;
}

uint8_t* Advance(const RINGBUF* rb, uint8_t* p, int32_t n) {
    p += n;
    if (p >= rb->start + rb->size) p -= rb->size;
    return p;
}

// Copies n bytes out of the ring at p, in at most two pieces.
void CopyOut(const RINGBUF* rb, const uint8_t* p, uint8_t* dest, int32_t n) {
    const int32_t first = static_cast<int32_t>(rb->start + rb->size - p);
    if (n <= first) {
        std::memcpy(dest, p, n);
    } else {
        std::memcpy(dest, p, first);
        std::memcpy(dest + first, rb->start, n - first);
    }
}

// Copies n bytes into the ring at p, in at most two pieces.
void CopyIn(RINGBUF* rb, uint8_t* p, const uint8_t* src, int32_t n) {
    const int32_t first = static_cast<int32_t>(rb->start + rb->size - p);
    if (n <= first) {
        std::memcpy(p, src, n);
    } else {
        std::memcpy(p, src, first);
        std::memcpy(rb->start, src + first, n - first);
    }
}

uint64_t PackReadState(uint32_t generation, uint32_t offset) { return (uint64_t{generation} << 32) | offset; }
uint32_t Generation(uint64_t state) { return static_cast<uint32_t>(state >> 32); }
uint8_t* ReadPointer(const RINGBUF* rb, uint64_t state) { return rb->start + static_cast<uint32_t>(state); }
uint32_t OffsetOf(const RINGBUF* rb, const uint8_t* p) { return static_cast<uint32_t>(p - rb->start); }

}  // namespace

uint8_t* RINGBUF_ReadPos(const RINGBUF* rb) { return ReadPointer(rb, rb->readState.load()); }

RINGBUF* RINGBUF_Init(RINGBUF* rb, void* storage, int32_t size) {
    rb->start = static_cast<uint8_t*>(storage);
    rb->size = size;
    rb->readState.store(0);
    rb->writePos.store(rb->start);
    return rb;
}

int RINGBUF_Read(RINGBUF* rb, void* dest, int maxCount) {
    if (maxCount <= 0 || !rb->start || rb->size <= 0 || !dest) return 0;
    auto* out = static_cast<uint8_t*>(dest);
    uint64_t state = rb->readState.load(std::memory_order_seq_cst);
    for (;;) {
        uint8_t* r = ReadPointer(rb, state);
        uint8_t* w = rb->writePos.load(std::memory_order_seq_cst);
        int32_t n = Used(rb, r, w);
        if (n > maxCount) n = maxCount;
        if (n == 0) return 0;
        // A tail write drops unread bytes only after it has moved the read state,
        // and it writes only behind the new read position; so when the state is
        // still the one this copy started from, the copy holds no byte of it.
        CopyOut(rb, r, out, n);
        const uint64_t next = PackReadState(Generation(state), OffsetOf(rb, Advance(rb, r, n)));
        if (rb->readState.compare_exchange_strong(state, next, std::memory_order_seq_cst)) return n;
    }
}

int RINGBUF_Write(RINGBUF* rb, const void* data, int count) {
    if (count <= 0 || !rb->start || !data || rb->size <= 0) return 0;
    uint8_t* r = RINGBUF_ReadPos(rb);
    uint8_t* w = rb->writePos.load(std::memory_order_seq_cst);
    int32_t n = Free(rb, r, w);
    if (n > count) n = count;
    if (n == 0) return 0;
    CopyIn(rb, w, static_cast<const uint8_t*>(data), n);
    rb->writePos.store(Advance(rb, w, n), std::memory_order_seq_cst);
    return n;
}

void RINGBUF_WriteTail(RINGBUF* rb, const void* data, int count) {
    if (count <= 0 || !rb->start || !data || rb->size <= 0) return;
    const int32_t keep = count < rb->size - 1 ? count : rb->size - 1;
    const auto* src = static_cast<const uint8_t*>(data) + (count - keep);
    uint8_t* w = rb->writePos.load(std::memory_order_seq_cst);
    uint8_t* newWrite = Advance(rb, w, keep);

    // When the room is too small the oldest bytes are dropped: the read state
    // moves behind the new write position (with a new generation) before any
    // unread byte is touched, so a reader either published its copy before or
    // fails to publish and reads again from the new position.
    uint64_t state = rb->readState.load(std::memory_order_seq_cst);
    for (;;) {
        if (count < Free(rb, ReadPointer(rb, state), w)) break;
        const uint64_t moved = PackReadState(Generation(state) + 1, OffsetOf(rb, Advance(rb, newWrite, 1)));
        if (rb->readState.compare_exchange_strong(state, moved, std::memory_order_seq_cst)) break;
    }
    CopyIn(rb, w, src, keep);
    rb->writePos.store(newWrite, std::memory_order_seq_cst);
}
