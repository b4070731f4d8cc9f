#include "sys_dynbuf.h"

#include <cstdio>
#include <cstring>

#include "sys_mem.h"

namespace {

void Tell(const DYNBUF* buf, const char* format, uint32_t value) {
    if (!buf->onMessage) return;
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    buf->onMessage(text);
}

}  // namespace

int DYNBUF_Init(DYNBUF* buf, DYNBUF_MESSAGE_FUNC onMessage, uint32_t maxSize, uint32_t size, int32_t fill) {
    buf->onMessage = onMessage;
    buf->data = static_cast<uint8_t*>(SYS_MEM_AllocEx(size, "DYNBUFFER: dynamic buffer"));
    if (!buf->data) {
        Tell(buf, "Cannot allocate %u bytes of memory for dynamic buffer", size);
        return -2;
    }
    buf->maxSize = maxSize;
    buf->size = size;
    buf->fill = fill;
    buf->lastIndex = 0;
    buf->hasData = 0;
    buf->lastError = 0;
    if (fill >= 0) std::memset(buf->data, fill, size);
    return 0;
}

int DYNBUF_Grow(DYNBUF* buf, uint32_t offset) {
    // The limit is checked first so that an initial allocation larger than
    // maxSize cannot let offsets past the limit through.
    if (offset >= buf->maxSize) {
        Tell(buf, "Debugger accesses memory in dynamic buffer at offset 0x%08X which is out of array bounds.",
             offset);
        return -3;
    }
    if (offset < buf->size) return 0;
    // 64-bit arithmetic: twice a size above 2 GiB must not wrap.
    uint64_t newSize = uint64_t{offset} + 1;
    if (uint64_t{buf->size} * 2 > newSize) newSize = uint64_t{buf->size} * 2;
    if (newSize > buf->maxSize) newSize = buf->maxSize;
    const auto size = static_cast<uint32_t>(newSize);
    auto* data = static_cast<uint8_t*>(SYS_MEM_Alloc(size));
    if (!data) {
        Tell(buf, "Cannot allocate %u bytes of memory for dynamic buffer", size);
        return -2;
    }
    if (buf->data && buf->size) std::memcpy(data, buf->data, buf->size);
    SYS_MEM_Free(buf->data);
    if (buf->fill >= 0) std::memset(data + buf->size, buf->fill, size - buf->size);
    buf->data = data;
    buf->size = size;
    return 0;
}

int DYNBUF_Put(DYNBUF* buf, const void* bytes, uint32_t count) {
    const uint32_t pos = buf->hasData ? buf->lastIndex + 1 : 0;
    // The last index is computed in 64 bits: a huge count must be refused, not
    // wrap around to a small index and overrun the allocation.
    const uint64_t last = uint64_t{pos} + count - 1;
    const uint32_t want = last > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(last);
    if (int rc = DYNBUF_Grow(buf, want); rc < 0) {
        buf->lastError = rc;
        return rc;
    }
    if (count) std::memcpy(buf->data + pos, bytes, count);
    if (!buf->hasData || want > buf->lastIndex) buf->lastIndex = want;
    buf->hasData = 1;
    return 0;
}

int DYNBUF_Free(DYNBUF* buf) {
    if (buf->data) {
        SYS_MEM_Free(buf->data);
        std::memset(buf, 0, sizeof *buf);
    }
    return 0;
}
