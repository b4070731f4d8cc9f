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

}  // namespace

RINGBUF* RINGBUF_Init(RINGBUF* rb, void* storage, int32_t size) {
    rb->start = static_cast<uint8_t*>(storage);
    rb->size = size;
    rb->readPos.store(rb->start);
    rb->writePos.store(rb->start);
    rb->overwrites.store(0);
    return rb;
}

int RINGBUF_Read(RINGBUF* rb, void* dest, int maxCount) {
    if (maxCount <= 0 || !rb->start || rb->size <= 0 || !dest) return 0;
    auto* out = static_cast<uint8_t*>(dest);
    for (;;) {
        const uint32_t generation = rb->overwrites.load(std::memory_order_acquire);
        uint8_t* r = rb->readPos.load(std::memory_order_seq_cst);
        uint8_t* w = rb->writePos.load(std::memory_order_seq_cst);
        int32_t n = Used(rb, r, w);
        if (n > maxCount) n = maxCount;
        if (n == 0) return 0;
        CopyOut(rb, r, out, n);
        // The reader half of a sequence lock. A read-modify-write with release
        // order keeps the copy from moving behind this second look.
        if (rb->overwrites.fetch_add(0, std::memory_order_acq_rel) != generation) continue;
        // Publishing fails when RINGBUF_WriteTail moved the read position meanwhile:
        // the bytes just copied may have been overwritten, so read again.
        if (rb->readPos.compare_exchange_strong(r, Advance(rb, r, n), std::memory_order_seq_cst)) return n;
    }
}

int RINGBUF_Write(RINGBUF* rb, const void* data, int count) {
    if (count <= 0 || !rb->start || !data || rb->size <= 0) return 0;
    uint8_t* r = rb->readPos.load(std::memory_order_seq_cst);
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

    // When the room is too small the oldest bytes are dropped: the read position
    // moves behind the new write position before any unread byte is touched, so
    // a reader either finished its copy before (and its data is intact) or fails
    // to publish and reads again from the new position.
    uint8_t* r = rb->readPos.load(std::memory_order_seq_cst);
    for (;;) {
        if (count < Free(rb, r, w)) break;
        // Acquire order: no byte of the copy below may be stored before this.
        rb->overwrites.fetch_add(1, std::memory_order_acq_rel);
        if (rb->readPos.compare_exchange_strong(r, Advance(rb, newWrite, 1), std::memory_order_seq_cst)) break;
    }
    CopyIn(rb, w, src, keep);
    rb->writePos.store(newWrite, std::memory_order_seq_cst);
}
