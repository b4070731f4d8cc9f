// Session-file section of a chunked array, written through the registered
// session stream (the session-file layer sits above the utilities).

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sarray.h"
#include "session_stream.h"

namespace {

int NoWrite(SFILE_HANDLE, const void*, uint32_t) { return -1; }
int NoRead(SFILE_HANDLE, void*, uint32_t) { return -1; }
int NoTag(SFILE_HANDLE, uint64_t) { return -1; }
int NoProgress(uint64_t) { return 0; }
void NoErrorText(const char*) {}

UTIL_SESSION_STREAM g_stream = {NoWrite, NoRead, NoTag, NoProgress, NoErrorText};

int WriteLE(SFILE_HANDLE file, uint64_t value, int bytes) {
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    return g_stream.write(file, b, static_cast<uint32_t>(bytes));
}

int ReadLE(SFILE_HANDLE file, uint64_t* value, int bytes) {
    uint8_t b[8];
    if (g_stream.read(file, b, static_cast<uint32_t>(bytes)) != 0) return -1;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    *value = v;
    return 0;
}

}  // namespace

void UTIL_SetSessionStream(const UTIL_SESSION_STREAM& stream) {
    g_stream.write = stream.write ? stream.write : NoWrite;
    g_stream.read = stream.read ? stream.read : NoRead;
    g_stream.expectTag = stream.expectTag ? stream.expectTag : NoTag;
    g_stream.reportProgress = stream.reportProgress ? stream.reportProgress : NoProgress;
    g_stream.setErrorText = stream.setErrorText ? stream.setErrorText : NoErrorText;
}

const UTIL_SESSION_STREAM& UTIL_SessionStream() { return g_stream; }

int SARRAY_Save(const SARRAY* array, SFILE_HANDLE file) {
    if (!array || array->count < 0) return -1;
    const uint64_t count = static_cast<uint64_t>(array->count);
    if (count > 0 && (array->elemSize == 0 || array->chunkBytes < array->elemSize)) return -1;
    if (WriteLE(file, SARRAY_SECTION_TAG, 8) != 0) return -1;
    if (WriteLE(file, count * array->elemSize + 12, 8) != 0) return -1;
    if (WriteLE(file, count, 8) != 0) return -1;
    if (WriteLE(file, array->elemSize, 4) != 0) return -1;
    const uint64_t perChunk = count ? array->chunkBytes / array->elemSize : 1;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* elem = array->chunks[i / perChunk] + (i % perChunk) * array->elemSize;
        if (g_stream.write(file, elem, array->elemSize) != 0) return -1;
        g_stream.reportProgress(array->elemSize);
    }
    return 0;
}

int SARRAY_Load(SARRAY* array, SFILE_HANDLE file) {
    if (!array) return -1;
    const int tag = g_stream.expectTag(file, SARRAY_SECTION_TAG);
    if (tag == -2) return -2;
    if (tag != 0) return -1;

    uint64_t length = 0, count = 0, elemSize = 0;
    if (ReadLE(file, &length, 8) != 0) return -1;  // the length is not needed
    if (ReadLE(file, &count, 8) != 0) return -1;
    if (ReadLE(file, &elemSize, 4) != 0) return -1;
    if (elemSize != array->elemSize || elemSize == 0 || count > SARRAY_MAX_LOAD_COUNT) return -1;

    std::vector<uint8_t> elem;
    try {
        elem.resize(elemSize);
    } catch (...) {
        return -1;
    }
    SARRAY_Free(array);
    // Elements are appended one by one: a damaged count runs into the end of the
    // file long before it could make the array allocate that many chunks.
    for (uint64_t i = 0; i < count; ++i) {
        if (g_stream.read(file, elem.data(), static_cast<uint32_t>(elemSize)) != 0) return -1;
        if (SARRAY_Insert(array, array->count, 1, elem.data()) != 0) return -1;
        g_stream.reportProgress(elemSize);
    }
    return 0;
}
