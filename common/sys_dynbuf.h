#pragma once
/// Dynamic buffer: a growable byte array with a hard size limit, a fill byte for
/// new space and a message sink. Texts of any length up to the limit are built
/// in it (the XML writer). One thread at a time; no locking.

#include <cstdint>

/// Receives the buffer's error messages.
typedef void (*DYNBUF_MESSAGE_FUNC)(const char* text);

struct DYNBUF {
    uint8_t* data;               ///< current allocation
    uint32_t maxSize;            ///< hard limit: offsets at or above it are refused
    uint32_t size;               ///< bytes currently allocated
    uint32_t lastIndex;          ///< index of the last byte written (length - 1)
    int32_t hasData;             ///< 0 until the first successful put
    int32_t lastError;           ///< result of the last failed put
    int32_t fill;                ///< byte value for new space, negative for no fill
    DYNBUF_MESSAGE_FUNC onMessage;  ///< may be null
};

/// Allocates `size` bytes ("DYNBUFFER: dynamic buffer") and resets the record.
/// 0, or -2 when the allocation fails (the sink is told).
int DYNBUF_Init(DYNBUF* buf, DYNBUF_MESSAGE_FUNC onMessage, uint32_t maxSize, uint32_t size, int32_t fill);

/// Makes `offset` a valid index: 0; -3 when it is at or beyond maxSize; -2 when
/// memory runs out. Grows to the larger of offset + 1 and twice the size, capped
/// at maxSize.
int DYNBUF_Grow(DYNBUF* buf, uint32_t offset);

/// Appends count bytes behind the last byte written: 0, or the negative result
/// of DYNBUF_Grow (kept in lastError; the content is unchanged then).
int DYNBUF_Put(DYNBUF* buf, const void* bytes, uint32_t count);

/// Frees the allocation and clears the record; 0.
int DYNBUF_Free(DYNBUF* buf);
