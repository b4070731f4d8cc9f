// The overwriting tail write racing a reader. The reader may lose old bytes,
// but what it gets in one read must be one contiguous piece of the stream,
// never old bytes mixed with the new ones that replaced them. (Copies that the
// reader discards do race the writer byte-wise, so this is not a
// ThreadSanitizer test.)

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "sys_ringbuf.h"

namespace {

TEST(RingBufTail, ConcurrentReaderNeverGetsMixedBytes) {
    constexpr int kSize = 64;
    constexpr uint32_t kTotal = 2'000'000;
    constexpr uint32_t kModulus = 251;  // prime, so replaced bytes rarely look like a continuation
    uint8_t storage[kSize];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, kSize);
    std::atomic<bool> done{false};

    std::thread producer([&] {
        std::mt19937 rng(7);
        std::vector<uint8_t> chunk(200);
        uint32_t next = 0;
        while (next < kTotal) {
            const uint32_t n = std::min<uint32_t>(1 + rng() % 150, kTotal - next);
            for (uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((next + i) % kModulus);
            RINGBUF_WriteTail(&rb, chunk.data(), static_cast<int>(n));
            next += n;
        }
        done = true;
    });

    uint8_t buf[kSize];
    uint64_t reads = 0, bytes = 0, broken = 0;
    for (;;) {
        const bool finished = done.load();
        const int n = RINGBUF_Read(&rb, buf, kSize);
        if (n == 0 && finished) break;
        ++reads;
        bytes += static_cast<uint64_t>(n);
        for (int i = 1; i < n; ++i)
            if (buf[i] != (buf[i - 1] + 1) % kModulus) ++broken;
    }
    producer.join();
    EXPECT_EQ(broken, 0u) << "in " << reads << " reads of " << bytes << " bytes";
    EXPECT_GT(bytes, 0u);
}

}  // namespace
