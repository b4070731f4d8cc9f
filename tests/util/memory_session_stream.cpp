#include "memory_session_stream.h"

#include <cstring>

#include "session_stream.h"

namespace kelvo::test {
namespace {

MemorySessionStream g_stream;

int Write(SFILE_HANDLE, const void* source, uint32_t count) {
    if (++g_stream.writes == g_stream.failingWrite) return -1;
    const auto* p = static_cast<const uint8_t*>(source);
    g_stream.bytes.insert(g_stream.bytes.end(), p, p + count);
    return 0;
}

int Read(SFILE_HANDLE, void* destination, uint32_t count) {
    if (g_stream.bytes.size() - g_stream.readAt < count) return -1;
    if (count) std::memcpy(destination, g_stream.bytes.data() + g_stream.readAt, count);
    g_stream.readAt += count;
    return 0;
}

int ExpectTag(SFILE_HANDLE, uint64_t tag) {
    if (g_stream.bytes.size() - g_stream.readAt < 8) return -1;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(g_stream.bytes[g_stream.readAt + i]) << (8 * i);
    if (v != tag) return -2;
    g_stream.readAt += 8;
    return 0;
}

int ReportProgress(uint64_t count) {
    g_stream.progress += count;
    return 0;
}

void SetErrorText(const char* text) { g_stream.errorText = text ? text : ""; }

}  // namespace

MemorySessionStream& InstallMemorySessionStream() {
    g_stream = {};
    UTIL_SetSessionStream({Write, Read, ExpectTag, ReportProgress, SetErrorText});
    return g_stream;
}

MemorySessionStream& MemoryStream() { return g_stream; }

void RewindMemoryStream() { g_stream.readAt = 0; }

void SetMemoryStreamBytes(const std::vector<uint8_t>& body) {
    g_stream.bytes = body;
    g_stream.readAt = 0;
}

void RemoveSessionStream() { UTIL_SetSessionStream({}); }

}  // namespace kelvo::test
