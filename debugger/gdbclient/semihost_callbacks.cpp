/*
 * Passes semihosting text to an installable sink and serves target-memory reads through the device
 * controller. The sink pointer is atomic, so it can be replaced while another thread flushes.
 */
#include "semihost_callbacks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "device.h"

namespace {
std::atomic<void (*)(const std::u32string&)> g_sink{nullptr};
uint8_t g_scratch[512];
}  // namespace

void SemihostSetTerminalSink(void (*sink)(const std::u32string&)) { g_sink.store(sink); }

int SemihostFlushText(SemihostPrintContext* context) {
    if (!context) return -1;
    const int32_t n = std::min(context->fill, context->capacity);
    if (n <= 0 || !context->buffer) return 0;
    std::u32string text;
    // The cast to uint8_t stops sign extension where char is signed: byte 0xE9 becomes U+00E9, not
    // 0xFFFFFFE9.
    for (int32_t i = 0; i < n && context->buffer[i]; ++i) text += char32_t(uint8_t(context->buffer[i]));
    if (auto sink = g_sink.load()) sink(text);
    return 0;
}

int SemihostReadTargetMem(uint64_t address, uint8_t* destination, uint32_t size) {
    if (size == 0 || !destination) return 0;
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* status = g_scratch;
    // The status buffer needs one byte per byte read: 511 bytes still use the scratch array, 512
    // go to the heap.
    if (size >= sizeof g_scratch) {
        heap.reset(new uint8_t[size]);
        status = heap.get();
    }
    std::memset(status, 0, size);
    CDevice* dev = CDevice::GetInstance();
    const uint32_t flags = dev->HWCapability(0) == 1 ? 19u : 27u;
    {
        std::lock_guard<std::recursive_mutex> hold(dev->DeviceWorkerLock());
        dev->ReadMem(address, size, 0, 0, flags, nullptr, destination, status);
    }
    return int(size);  // a short read is reported as a full one: the formatter goes on
}
