// Byte ring: sizes, wrap-around, the overwriting tail write, and a two-thread
// producer/consumer run (also under ThreadSanitizer).

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "sys_ringbuf.h"

namespace {

// Counts up from `first`, so each byte tells its place in the stream; Sequence(3, 50) is 50, 51,
// 52. Values are bytes and would wrap past 255. With n = 0 the vector is empty and its data() may
// be null.
std::vector<uint8_t> Sequence(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Drains the ring with a single read. The buffer is 16 bytes larger than the storage, so a read
// that handed out more than the ring can hold would show in the result instead of being cut off.
// Acts as the consumer: the bytes are gone from the ring afterwards.
std::vector<uint8_t> ReadAll(RINGBUF* rb) {
    std::vector<uint8_t> out(static_cast<size_t>(rb->size) + 16);
    const int n = RINGBUF_Read(rb, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(RingBuf, HoldsOneByteLessThanItsStorage) {
    uint8_t storage[8];
    RINGBUF rb;
    ASSERT_EQ(RINGBUF_Init(&rb, storage, 8), &rb);
    const auto data = Sequence(7);
    EXPECT_EQ(RINGBUF_Write(&rb, data.data(), 7), 7);
    const uint8_t more = 0xAA;
    // With 7 of 8 storage bytes in use the ring counts as full, and the write reports 0 taken. The
    // read below also proves that 0xAA did not replace anything.
    EXPECT_EQ(RINGBUF_Write(&rb, &more, 1), 0);
    EXPECT_EQ(ReadAll(&rb), data);
}

TEST(RingBuf, WriteTakesOnlyTheFreeRoom) {
    uint8_t storage[8];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, 8);
    const auto data = Sequence(10);
    // A plain write takes the front of the data, here 0 to 6 of 0 to 9, and returns the count so
    // that the caller can offer the rest again. The tail write does the opposite and keeps the
    // end.
    EXPECT_EQ(RINGBUF_Write(&rb, data.data(), 10), 7);
    EXPECT_EQ(ReadAll(&rb), Sequence(7));
}

TEST(RingBuf, ReadingMoreThanHeldTakesWhatIsThere) {
    uint8_t storage[8];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, 8);
    const auto data = Sequence(3);
    RINGBUF_Write(&rb, data.data(), 3);
    uint8_t out[10];
    EXPECT_EQ(RINGBUF_Read(&rb, out, 10), 3);
    EXPECT_EQ(RINGBUF_Read(&rb, out, 10), 0);
    // Equal positions are how an empty ring looks, which is why a full one has to leave a storage
    // byte unused.
    EXPECT_EQ(RINGBUF_ReadPos(&rb), rb.writePos.load());
}

TEST(RingBuf, RejectsEmptyAndNullArguments) {
    uint8_t storage[8];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, 8);
    const uint8_t byte = 1;
    uint8_t out[4];
    EXPECT_EQ(RINGBUF_Write(&rb, nullptr, 1), 0);
    EXPECT_EQ(RINGBUF_Write(&rb, &byte, 0), 0);
    EXPECT_EQ(RINGBUF_Write(&rb, &byte, -1), 0);
    // The tail write returns nothing, so the empty read after these calls is what shows that they
    // stored nothing.
    RINGBUF_WriteTail(&rb, nullptr, 3);
    RINGBUF_WriteTail(&rb, &byte, 0);
    EXPECT_EQ(RINGBUF_Read(&rb, out, 4), 0);
    // Puts a byte in first, so that the next two reads return 0 because of their length and not
    // because the ring is empty. The last read shows that they did not consume it.
    RINGBUF_Write(&rb, &byte, 1);
    EXPECT_EQ(RINGBUF_Read(&rb, out, 0), 0);
    EXPECT_EQ(RINGBUF_Read(&rb, out, -5), 0);
    EXPECT_EQ(RINGBUF_Read(&rb, out, 4), 1);

    // A ring set up without storage neither takes nor gives bytes, even though its size was given
    // as 8.
    RINGBUF none;
    RINGBUF_Init(&none, nullptr, 8);
    EXPECT_EQ(RINGBUF_Write(&none, &byte, 1), 0);
    EXPECT_EQ(RINGBUF_Read(&none, out, 4), 0);
}

// Every start position against every write length: the bytes come back in
// order whether or not they cross the end of the storage, read in one piece or
// in small pieces.
TEST(RingBuf, WrapsAroundTheEndOfTheStorage) {
    constexpr int kSize = 8;
    for (int start = 0; start < kSize; ++start) {
        for (int len = 1; len < kSize; ++len) {
            // Single bytes, pieces that can straddle the end of the storage, and one read large
            // enough for everything.
            for (int chunk : {1, 3, kSize}) {
                SCOPED_TRACE(testing::Message() << "start " << start << " len " << len << " chunk " << chunk);
                uint8_t storage[kSize];
                RINGBUF rb;
                RINGBUF_Init(&rb, storage, kSize);
                // Writing and then reading `start` bytes moves both positions to that offset and
                // leaves the ring empty. The skipped values begin at 100 and the real data at 1,
                // so a stale byte cannot pass for data. For start 0 both calls are expected to
                // return 0.
                const auto skip = Sequence(static_cast<size_t>(start), 100);
                uint8_t sink[kSize];
                ASSERT_EQ(RINGBUF_Write(&rb, skip.data(), start), start);
                ASSERT_EQ(RINGBUF_Read(&rb, sink, kSize), start);
                ASSERT_EQ(RINGBUF_ReadPos(&rb) - rb.start, start);

                const auto data = Sequence(static_cast<size_t>(len), 1);
                ASSERT_EQ(RINGBUF_Write(&rb, data.data(), len), len);
                std::vector<uint8_t> got;
                for (int n; (n = RINGBUF_Read(&rb, sink, chunk)) > 0;) got.insert(got.end(), sink, sink + n);
                EXPECT_EQ(got, data);
                // For start 6 and len 5 the bytes lie at offsets 6, 7, 0, 1, 2, and the write
                // position ends at 11 % 8 = 3.
                EXPECT_EQ(rb.writePos.load() - rb.start, (start + len) % kSize);
            }
        }
    }
}

TEST(RingBuf, TailWriteOfMoreThanTheRingKeepsTheNewestBytes) {
    uint8_t storage[8];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, 8);
    const auto data = Sequence(20);
    RINGBUF_WriteTail(&rb, data.data(), 20);
    // Of the values 0 to 19, only 13 to 19 fit into the 7 usable bytes.
    EXPECT_EQ(ReadAll(&rb), std::vector<uint8_t>(data.end() - 7, data.end()));
}

TEST(RingBuf, TailWriteIntoEnoughRoomLeavesTheReaderAlone) {
    uint8_t storage[8];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, 8);
    const auto old = Sequence(2, 50);
    RINGBUF_Write(&rb, old.data(), 2);  // 5 bytes free afterwards
    uint8_t* readBefore = RINGBUF_ReadPos(&rb);
    const auto data = Sequence(2, 1);
    RINGBUF_WriteTail(&rb, data.data(), 2);
    // Two old and two new bytes make 4 of 7, so nothing has to be dropped and the tail write must
    // not move the read position, which otherwise belongs to the consumer.
    EXPECT_EQ(RINGBUF_ReadPos(&rb), readBefore);
    EXPECT_EQ(ReadAll(&rb), (std::vector<uint8_t>{50, 51, 1, 2}));
}

// Against a model: after a tail write the ring holds the newest size - 1 bytes
// of everything written, or all of it when it fits. Every fill level, every
// start position and tail lengths up to well past the size.
TEST(RingBuf, TailWriteMatchesTheModelAtEveryFillLevel) {
    constexpr int kSize = 8;
    for (int start = 0; start < kSize; ++start) {
        for (int fill = 0; fill < kSize; ++fill) {
            // Goes up to 19 bytes, more than twice the storage, to cover tails that fit, tails
            // that push out part of the old bytes and tails longer than the ring itself.
            for (int count = 1; count <= 2 * kSize + 3; ++count) {
                SCOPED_TRACE(testing::Message() << "start " << start << " fill " << fill << " count " << count);
                uint8_t storage[kSize];
                RINGBUF rb;
                RINGBUF_Init(&rb, storage, kSize);
                uint8_t sink[kSize];
                const auto skip = Sequence(static_cast<size_t>(start));
                RINGBUF_Write(&rb, skip.data(), start);
                RINGBUF_Read(&rb, sink, kSize);

                // The model appends everything and then drops from the front. With fill 5 and
                // count 4 it holds 9 bytes, loses 100 and 101, and 102, 103, 104, 1, 2, 3, 4
                // remain. Old and new values never overlap, so a mix-up is visible.
                std::deque<uint8_t> model;
                const auto old = Sequence(static_cast<size_t>(fill), 100);
                ASSERT_EQ(RINGBUF_Write(&rb, old.data(), fill), fill);
                model.insert(model.end(), old.begin(), old.end());
                const auto data = Sequence(static_cast<size_t>(count), 1);
                RINGBUF_WriteTail(&rb, data.data(), count);
                model.insert(model.end(), data.begin(), data.end());
                while (model.size() > kSize - 1) model.pop_front();

                EXPECT_EQ(ReadAll(&rb), std::vector<uint8_t>(model.begin(), model.end()));
            }
        }
    }
}

TEST(RingBuf, TailWriteAfterAFullRingThenNormalWritesContinue) {
    uint8_t storage[5];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, 5);
    const auto a = Sequence(4, 10);
    RINGBUF_WriteTail(&rb, a.data(), 4);  // exactly fills the ring
    const auto b = Sequence(3, 20);
    RINGBUF_WriteTail(&rb, b.data(), 3);  // drops 10, 11, 12
    EXPECT_EQ(ReadAll(&rb), (std::vector<uint8_t>{13, 20, 21, 22}));
    const auto c = Sequence(4, 30);
    // After the overwrite and a full drain, all 4 usable bytes must be free again; positions left
    // wrong by the tail write would show here.
    EXPECT_EQ(RINGBUF_Write(&rb, c.data(), 4), 4);
    EXPECT_EQ(ReadAll(&rb), c);
}

// One producer and one consumer on their own threads, a ring of odd size so the
// chunks wrap at every offset: every byte arrives once, in order.
TEST(RingBuf, ProducerAndConsumerThreadsKeepEveryByteInOrder) {
    constexpr int kSize = 61;
    constexpr size_t kTotal = 1 << 20;
    std::vector<uint8_t> source(kTotal);
    std::mt19937 rng(12345);
    // The fixed seed makes the data the same in each run, and random values make a lost or
    // repeated byte show up as a mismatch.
    for (auto& b : source) b = static_cast<uint8_t>(rng());

    uint8_t storage[kSize];
    RINGBUF rb;
    RINGBUF_Init(&rb, storage, kSize);

    std::thread producer([&] {
        std::mt19937 sizes(1);
        size_t sent = 0;
        while (sent < kTotal) {
            // Asks for 1 to 90 bytes although the ring holds at most 60, so partial writes are
            // part of the run. The minimum keeps the last request inside the source.
            const int want = static_cast<int>(std::min<size_t>(1 + sizes() % 90, kTotal - sent));
            const int n = RINGBUF_Write(&rb, source.data() + sent, want);
            // Advances only by what was taken; the rest is offered again in the next round.
            sent += static_cast<size_t>(n);
            if (n == 0) std::this_thread::yield();
        }
    });

    std::vector<uint8_t> received;
    received.reserve(kTotal);
    std::mt19937 sizes(2);
    uint8_t chunk[128];
    // The total ends the loop, not an empty read: 0 only means that the producer has not caught up
    // yet.
    while (received.size() < kTotal) {
        const int n = RINGBUF_Read(&rb, chunk, static_cast<int>(1 + sizes() % 128));
        received.insert(received.end(), chunk, chunk + n);
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(received, source);
    EXPECT_EQ(RINGBUF_Read(&rb, chunk, 1), 0);
}

}  // namespace
