// The trace store's section of a session file: tag, size, then the four arrays in
// their own section form (block ends, block values, instructions, timestamps).
#include "session_stream.h"
#include "trace_store.h"

namespace {

/// Header bytes of the four array sections (tag, length, count, element size).
constexpr uint64_t kArrayHeaders = 4 * 28;

int TraceStoreFileWriteU64(SFILE_HANDLE file, uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    return UTIL_SessionStream().write(file, b, 8);
}

uint64_t DataBytes(const SARRAY& a) { return a.count > 0 ? static_cast<uint64_t>(a.count) * a.elemSize : 0; }

int Fail(const char* text) {
    UTIL_SessionStream().setErrorText(text);
    return -1;
}

}  // namespace

int TRC_SaveStore(SFILE_HANDLE file) {
    const uint64_t size = kArrayHeaders + DataBytes(TRC_BlockEnds) + DataBytes(TRC_BlockValues) +
                          DataBytes(TRC_Insts) + DataBytes(TRC_Timestamps);
    if (TraceStoreFileWriteU64(file, TRC_STORE_TAG) != 0 || TraceStoreFileWriteU64(file, size) != 0) return -1;
    if (SARRAY_Save(&TRC_BlockEnds, file) != 0 || SARRAY_Save(&TRC_BlockValues, file) != 0)
        return Fail("error saving block layout");
    if (SARRAY_Save(&TRC_Insts, file) != 0) return Fail("error saving instruction trace data");
    if (SARRAY_Save(&TRC_Timestamps, file) != 0) return Fail("error saving timestamp data");
    return 0;
}

int TRC_LoadStore(SFILE_HANDLE file) {
    const UTIL_SESSION_STREAM& stream = UTIL_SessionStream();
    const int tag = stream.expectTag(file, TRC_STORE_TAG);
    if (tag != 0) return tag;
    uint8_t size[8];  // the size is not needed: the arrays carry their own
    if (stream.read(file, size, sizeof size) != 0) return -1;
    TRC_FreeStore();
    if (SARRAY_Load(&TRC_BlockEnds, file) != 0 || SARRAY_Load(&TRC_BlockValues, file) != 0)
        return Fail("error loading block layout");
    if (SARRAY_Load(&TRC_Insts, file) != 0 || SARRAY_Load(&TRC_Timestamps, file) != 0)
        return Fail("error loading instruction trace data");
    return 0;
}
