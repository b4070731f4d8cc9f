#include "trace_fifo.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "memory_share.h"

namespace {

int WriteU64(SFILE_HANDLE file, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    return UTIL_SessionStream().write(file, b, 8);
}

int ReadU64(SFILE_HANDLE file, uint64_t* v) {
    uint8_t b[8];
    if (UTIL_SessionStream().read(file, b, 8) != 0) return -1;
    *v = 0;
    for (int i = 7; i >= 0; --i) *v = *v << 8 | b[i];
    return 0;
}

// Reads or writes count bytes in pieces the stream takes (32-bit counts).
template <typename Fn>
int InPieces(uint8_t* p, uint64_t count, Fn fn) {
    while (count > 0) {
        const uint32_t n = count > 0x40000000u ? 0x40000000u : uint32_t(count);
        if (fn(p, n) != 0) return -1;
        p += n;
        count -= n;
    }
    return 0;
}

}  // namespace

TraceFifo::~TraceFifo() { std::free(buffer); }

int TraceFifo::Resize(uint64_t bytes) {
    if (itemSize != 0 && bytes % itemSize != 0) {
        const uint64_t up = itemSize - bytes % itemSize;
        bytes = bytes > UINT64_MAX - up ? UINT64_MAX - UINT64_MAX % itemSize : bytes + up;
    }
    if (bytes == size && (buffer || bytes == 0)) return 0;
    std::free(buffer);
    // A ring is allocated whole, ahead of its samples: a size a preference or a
    // file names is asked of the allocator only up to a quarter of the machine's
    // memory (the program, its tables and the other stores need the rest); a
    // refused size leaves the ring empty.
    const bool fits = bytes <= TRC_MemoryShareBytes();
    buffer = bytes && fits ? static_cast<uint8_t*>(std::calloc(size_t(bytes), 1)) : nullptr;
    size = buffer ? bytes : 0;
    if (itemSize != 0) capacity = size / itemSize;
    total = valid = readPos = writePos = 0;
    return bytes == 0 || buffer ? 0 : -1;
}

void TraceFifo::Write(const void* data, uint64_t count) {
    if (!buffer || size == 0 || count == 0) return;
    const auto* src = static_cast<const uint8_t*>(data);
    // Only the newest size bytes survive.
    const uint64_t skipped = count > size ? count - size : 0;
    uint64_t left = count - skipped, at = (writePos + skipped) % size;
    src += skipped;
    while (left > 0) {
        const uint64_t n = left < size - at ? left : size - at;
        std::memcpy(buffer + at, src, size_t(n));
        src += n, left -= n, at = (at + n) % size;
    }
    writePos = (writePos + count) % size;
    if (count + valid > size) readPos = writePos;
    valid = count + valid < size ? count + valid : size;
    total += count;
}

void TraceFifo::Swap(TraceFifo& other) noexcept {
    std::swap(total, other.total);
    std::swap(valid, other.valid);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
    std::swap(readPos, other.readPos);
    std::swap(writePos, other.writePos);
    std::swap(buffer, other.buffer);
    std::swap(itemSize, other.itemSize);
    std::swap(layout0, other.layout0);
    std::swap(layout1, other.layout1);
}

int TraceFifo::Save(SFILE_HANDLE file) const {
    const UTIL_SESSION_STREAM& s = UTIL_SessionStream();
    const uint64_t n = total < size ? total : size;
    const bool data = buffer && !(size == 0 && total == 0 && itemSize == 0);
    uint8_t words[8];
    std::memcpy(words, &layout0, 4);
    std::memcpy(words + 4, &layout1, 4);
    if (WriteU64(file, TRACE_FIFO_TAG) != 0 || WriteU64(file, (data ? n : 0) + 32) != 0 || WriteU64(file, size) != 0 ||
        WriteU64(file, total) != 0 || WriteU64(file, itemSize) != 0 || s.write(file, words, 8) != 0 ||
        (data && InPieces(buffer, n, [&](uint8_t* p, uint32_t c) { return s.write(file, p, c); }) != 0)) {
        s.setErrorText("failed to write FIFO buffer data to file");
        return -1;
    }
    s.reportProgress(n);
    return 0;
}

int TraceFifo::Load(SFILE_HANDLE file) {
    const UTIL_SESSION_STREAM& s = UTIL_SessionStream();
    const int tag = s.expectTag(file, TRACE_FIFO_TAG);
    if (tag != 0) return tag;
    auto fail = [&] {
        itemSize = 0;
        layout0 = 0;
        layout1 = 0;
        Resize(0);
        s.setErrorText("failed to read FIFO buffer data from file");
        return -1;
    };
    uint64_t length = 0, newSize = 0, newTotal = 0, newItem = 0;
    if (ReadU64(file, &length) != 0 || ReadU64(file, &newSize) != 0) return fail();
    if (ReadU64(file, &newTotal) != 0) return fail();
    // The section names the size to allocate: never more than the owner allows,
    // or, without an owner's limit, than the section itself carries; and the bytes
    // it announces must be the ones its counts say.
    const uint64_t carried = newTotal < newSize ? newTotal : newSize;
    if (length < 32 || carried != length - 32) return fail();
    if (loadLimit != 0 ? newSize > loadLimit : newSize > length - 32) return fail();
    Resize(newSize);
    if (newSize != 0 && !buffer) return fail();
    uint8_t words[16];
    if (s.read(file, words, 16) != 0) return fail();
    std::memcpy(&newItem, words, 8);
    std::memcpy(&layout0, words + 8, 4);
    std::memcpy(&layout1, words + 12, 4);
    itemSize = newItem;
    total = newTotal;
    if (total < size) {
        valid = writePos = total;
        readPos = 0;
    } else {
        valid = size;
        readPos = writePos = size ? total % size : 0;
    }
    if (itemSize > size) return fail();
    if (!(newSize == 0 && newTotal == 0 && newItem == 0) &&
        InPieces(buffer, valid, [&](uint8_t* p, uint32_t c) { return s.read(file, p, c); }) != 0)
        return fail();
    if (itemSize != 0) capacity = size / itemSize;
    s.reportProgress(valid);
    return 0;
}
