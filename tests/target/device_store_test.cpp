// Counter stores, instruction-cache back-ends and memory buffer stores.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#include "counter_store.h"
#include "membuf_store.h"

namespace {

struct StoreKind {
    const char* name;
    uint32_t addrSize;
};

void PrintTo(const StoreKind& k, std::ostream* os) { *os << k.name; }

class CounterStore : public testing::TestWithParam<StoreKind> {};

TEST_P(CounterStore, CountersGrowPageByPage) {
    MEMBE_STORE s = MEMBE_SelectOps(GetParam().addrSize);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g_MembeOps.Get(s, 0x08000000), 0u);  // never set
    g_MembeOps.Set(s, 0x08000000, 5);
    g_MembeOps.Increment(s, 0x08000000);
    g_MembeOps.Add(s, 0x08000002, 10);
    g_MembeOps.Increment(s, 0x08000001);  // same halfword as 0x08000000
    EXPECT_EQ(g_MembeOps.Get(s, 0x08000000), 7u);
    EXPECT_EQ(g_MembeOps.Get(s, 0x08000002), 10u);
    uint64_t range[4];
    g_MembeOps.ReadRange(s, 0x07FFFFFC, 4, range);  // crosses into an unallocated page
    EXPECT_EQ(range[0], 0u);
    EXPECT_EQ(range[2], 7u);
    EXPECT_EQ(range[3], 10u);
    MEMBE_STORE t = MEMBE_SelectOps(GetParam().addrSize);
    ASSERT_NE(t, nullptr);
    g_MembeOps.Set(t, 0x08000002, 1);
    g_MembeOps.Set(t, 0x20000000, 3);
    g_MembeOps.Merge(s, t);
    EXPECT_EQ(g_MembeOps.Get(s, 0x08000002), 11u);
    EXPECT_EQ(g_MembeOps.Get(s, 0x20000000), 3u);
    MEMBE_Release(t);
    MEMBE_Release(s);
}

TEST_P(CounterStore, SaveAndLoad) {
    MEMBE_STORE s = MEMBE_SelectOps(GetParam().addrSize);
    ASSERT_NE(s, nullptr);
    MEMBE_SetTag(s, 0x1234);
    g_MembeOps.Set(s, 0x100, 9);
    g_MembeOps.Set(s, 0x20000004, 4);
    std::stringstream io;
    ASSERT_EQ(MEMBE_Save(s, io, {{0x100, 16}, {0x20000000, 8}}), 0);
    const std::string bytes = io.str();
    uint64_t count;
    std::memcpy(&count, bytes.data() + 8, 8);
    EXPECT_EQ(count, 140u);  // 12 + (8 + 2) * 8 + (4 + 2) * 8
    MEMBE_STORE r = MEMBE_SelectOps(GetParam().addrSize);
    ASSERT_EQ(MEMBE_Load(r, io), 0);
    EXPECT_EQ(g_MembeOps.Get(r, 0x100), 9u);
    EXPECT_EQ(g_MembeOps.Get(r, 0x20000004), 4u);
    std::stringstream junk("no magic here, nothing to read");
    EXPECT_EQ(MEMBE_Load(r, junk), -2);
    EXPECT_EQ(junk.tellg(), 0);
    std::stringstream truncated(bytes.substr(0, 40));
    EXPECT_EQ(MEMBE_Load(r, truncated), -1);
    MEMBE_Release(r);
    MEMBE_Release(s);
}

INSTANTIATE_TEST_SUITE_P(Variants, CounterStore,
                         testing::Values(StoreKind{"Flat", 4}, StoreKind{"Sparse", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CounterStoreRegistry, NinthStoreIsRefused) {
    MEMBE_STORE s[8];
    for (auto& x : s) ASSERT_NE(x = MEMBE_SelectOps(4), nullptr);
    EXPECT_EQ(MEMBE_SelectOps(4), nullptr);
    for (auto& x : s) MEMBE_Release(x);
    SPTAB_ReleaseSlot(kSptabNoSlot);  // nothing happens
}

TEST(InstructionCache, StoreAndLoadBothBackends) {
    uint8_t rec[kInstRecordSize] = {}, out[kInstRecordSize] = {};
    // The instruction record: encoding word first, then the size.
    const uint32_t word = 0xF000F802, size = 4;
    std::memcpy(rec, &word, 4);
    std::memcpy(rec + 4, &size, 4);
    rec[20] = 0xAB;
    const ICACHE_BACKEND* backends[] = {&ICACHE_FlatBackend(), &ICACHE_SparseBackend()};
    const int missing[] = {-2, -1};
    for (int i = 0; i < 2; ++i) {
        const ICACHE_BACKEND& b = *backends[i];
        ASSERT_EQ(b.Create(), 0);
        EXPECT_EQ(b.Load(out, 0x08000100), missing[i]);
        EXPECT_GE(b.Store(0x08000100, rec), 0);
        EXPECT_GE(b.Store(0x08000100, rec), 0);  // replacing frees the old record
        EXPECT_EQ(b.Load(out, 0x08000100), 4);
        EXPECT_EQ(out[20], 0xAB);
        EXPECT_EQ(b.Store(0x08000100, nullptr), -1);
        b.Clear();
        b.Free();
    }
}

// Records of every shape come back byte for byte: with few or all bytes set, the
// same record at many addresses, a record replaced by a longer and a shorter one,
// and more distinct records than one piece of the store's memory holds.
TEST(InstructionCache, RecordsComeBackAsStoredWhateverTheirShape) {
    using Record = std::array<uint8_t, kInstRecordSize>;
    auto make = [](uint32_t word, uint32_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        Record r{};
        std::memcpy(r.data(), &word, 4);
        std::memcpy(r.data() + 4, &size, 4);
        for (auto [at, v] : bytes) r[at] = v;
        return r;
    };
    Record full;
    for (size_t i = 0; i < full.size(); ++i) full[i] = uint8_t(i * 7 + 1);
    const uint32_t fullSize = 4;
    std::memcpy(full.data() + 4, &fullSize, 4);
    const Record shapes[] = {
        make(0x4770, 2, {}),                                  // encoding and size only
        make(0xF000F802, 4, {{8, 0xFF}, {15, 0xFF}, {20, 1}}),  // a target, the class word
        make(0xBF00, 2, {{kInstRecordSize - 1, 0x80}}),         // the last byte alone
        full,
    };
    const ICACHE_BACKEND* backends[] = {&ICACHE_FlatBackend(), &ICACHE_SparseBackend()};
    for (const ICACHE_BACKEND* b : backends) {
        ASSERT_EQ(b->Create(), 0);
        std::map<uint64_t, Record> stored;
        auto store = [&](uint64_t addr, const Record& r) {
            ASSERT_GE(b->Store(addr, r.data()), 0) << std::hex << addr;
            stored[addr] = r;
        };
        // Each shape at many addresses of two pages.
        for (uint64_t a = 0x08000000; a < 0x08000000 + 0x20000; a += 0x102)
            store(a, shapes[(a >> 1) % std::size(shapes)]);
        // Replaced: by a record with more bytes set, then by one with fewer.
        store(0x08000000, full);
        store(0x08000102, shapes[0]);
        store(0x08000204, full);
        store(0x08000204, shapes[2]);
        // Distinct records, more than a piece of the store holds.
        for (uint32_t i = 0; i < 100000; ++i) {
            Record r = make(i, 2 + 2 * (i & 1), {{8, uint8_t(i)}, {24, uint8_t(i >> 8)}, {40, uint8_t(i >> 16)}});
            store(0x20000000 + 2 * uint64_t(i), r);
        }
        int wrong = 0;
        for (const auto& [addr, want] : stored) {
            Record got{};
            uint32_t size;
            std::memcpy(&size, want.data() + 4, 4);
            const int r = b->Load(got.data(), addr);
            if ((r != int(size) || got != want) && ++wrong <= 5) ADD_FAILURE() << std::hex << "at 0x" << addr;
        }
        EXPECT_EQ(wrong, 0);
        b->Clear();
        b->Free();
    }
    // The flat store answers a halfword of a page it holds without a record with an
    // empty record of size 0.
    const ICACHE_BACKEND& flat = ICACHE_FlatBackend();
    ASSERT_EQ(flat.Create(), 0);
    ASSERT_GE(flat.Store(0x08000100, full.data()), 0);
    Record got;
    got.fill(0x55);
    EXPECT_EQ(flat.Load(got.data(), 0x08000102), 0);
    EXPECT_EQ(got, Record{});
    EXPECT_EQ(flat.Load(got.data(), 0x08010000), -2);
    flat.Free();
}

class MemBuf : public testing::TestWithParam<StoreKind> {
protected:
    const MEMBUF_OPS& ops() { return GetParam().addrSize <= 4 ? MEMBUF_FlatOps() : MEMBUF_TreeOps(); }
    void SetUp() override { ops().Create(0); }
    void TearDown() override { ops().FreeAll(); }
};

TEST_P(MemBuf, BytesAndStatesAcrossPages) {
    const MEMBUF_OPS& o = ops();
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8}, st[8] = {0, 0, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(o.CombinedState(nullptr, 0x2000FFFC, 8), kMemUnknown);
    EXPECT_EQ(o.WriteBytes(nullptr, 0x2000FFFC, 8, data, nullptr), 8);  // crosses a page boundary
    EXPECT_EQ(o.CombinedState(nullptr, 0x2000FFFC, 8), kMemValid);
    uint64_t v = 0;
    EXPECT_EQ(o.ReadValue(nullptr, 0x2000FFFC, 4, &v), 0);
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_EQ(o.WriteBytes(nullptr, 0x2000FFFC, 8, data, st), 8);
    EXPECT_EQ(o.ReadValue(nullptr, 0x2000FFFE, 4, &v), kMemFailed);
    uint64_t at = 0;
    EXPECT_EQ(o.FindState(nullptr, 0x2000FFFC, 8, kMemFailed, &at), 0);
    EXPECT_EQ(at, 0x20010000u);
    EXPECT_EQ(o.SetStates(nullptr, 0x20010000, 2, kMemPending), 2);
    EXPECT_EQ(o.CombinedState(nullptr, 0x2000FFFC, 8), kMemPending);
    o.InvalidateAll();
    EXPECT_EQ(o.CombinedState(nullptr, 0x2000FFFC, 1), kMemUnknown);
    EXPECT_EQ(o.Combine(kMemPending, kMemFailed), kMemPending);
}

TEST_P(MemBuf, ZonesAndByteOrder) {
    const MEMBUF_OPS& o = ops();
    EXPECT_EQ(o.ReadBytes("AHB-AP", 0, 4, nullptr, nullptr), kMemUnknown);  // zone missing
    EXPECT_EQ(o.WriteValue("AHB-AP", 0x100, 4, 0x11223344), 0);
    uint64_t v = 0;
    EXPECT_EQ(o.ReadValue("AHB-AP", 0x100, 4, &v), 0);
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_EQ(o.ReadValue(nullptr, 0x100, 4, &v), kMemUnknown);  // the default zone is apart
    EXPECT_EQ(o.WriteValue(nullptr, 0x100, 3, 1), -1);
    o.FreeAll();
    o.Create(1);  // big-endian target
    EXPECT_EQ(o.WriteValue(nullptr, 0x200, 2, 0xA1B2), 0);
    uint8_t raw[2];
    o.ReadBytes(nullptr, 0x200, 2, raw, nullptr);
    EXPECT_EQ(raw[0], 0xA1);
    EXPECT_EQ(o.ReadValue(nullptr, 0x200, 2, &v), 0);
    EXPECT_EQ(v, 0xA1B2u);
    // Sixteen zones at most.
    for (int i = 1; i < kMemZonesMax; ++i) ASSERT_EQ(o.WriteValue(("z" + std::to_string(i)).c_str(), 0, 1, 1), 0);
    EXPECT_EQ(o.WriteValue("one too many", 0, 1, 1), -1);
}

INSTANTIATE_TEST_SUITE_P(Variants, MemBuf, testing::Values(StoreKind{"Flat", 4}, StoreKind{"Tree", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemBufFlat, AddressesStopAt4GiB) {
    const MEMBUF_OPS& o = MEMBUF_FlatOps();
    o.Create(0);
    uint8_t d[8] = {};
    EXPECT_EQ(o.WriteBytes(nullptr, 0x100000000ull, 1, d, nullptr), -1);
    EXPECT_EQ(o.WriteBytes(nullptr, 0xFFFFFFFCull, 8, d, nullptr), 4);  // cut at 2^32
    o.FreeAll();
}

}  // namespace
