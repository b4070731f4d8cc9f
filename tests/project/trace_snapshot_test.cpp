// The trace's sections of debug snapshots through real snapshot files: the trace
// store and the code profile's fetch and skip counters saved, then loaded with
// the live counters emptied: the same store, counters and answers. The counter
// sections as Python's lzma and struct read them. A section that does not fit
// the program image is refused and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_profile_analysis.h"
#include "kelvo_test_support.h"
#include "profile_counters_file.h"
#include "project_services.h"
#include "snapshot.h"
#include "trace_store.h"

namespace {

constexpr uint64_t kCode = 0x08000000, kHalfwords = 64;
std::vector<MEMBE_REGION> g_regions;

class TraceSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        PROJECT_RegisterServices();
        g_regions = {{kCode, 2 * kHalfwords}};
        SnapshotAppApi api{};
        api.SaveTrace = [](void* f) { return TRC_SaveSnapshotSections(f, g_regions, 4); };
        api.LoadTrace = [](void* f) { return TRC_LoadSnapshotSections(f, g_regions); };
        g_SnapshotAppApi = api;
        TRC_InitStore();
        std::vector<uint64_t> run1(300), run2(700);
        for (size_t i = 0; i < run1.size(); ++i) run1[i] = kCode + 2 * (i % kHalfwords);
        for (size_t i = 0; i < run2.size(); ++i) run2[i] = kCode + 2 * ((i * 7) % kHalfwords);
        TRC_AppendTrace(run1.size(), run1.data(), 0, nullptr, true, true, 1, nullptr);
        TRC_AppendTrace(run2.size(), run2.data(), 0, nullptr, true, true, 2, nullptr);
        for (MEMBE_STORE* s : {&c_.fetch1, &c_.skip1, &c_.fetch2, &c_.skip2}) *s = MEMBE_SelectOps(4);
        CPA_SetCounters(c_);
        for (uint64_t i = 0; i < kHalfwords; ++i) fetch_.push_back(i * 3 + 1), skip_.push_back(i % 3);
        CPA_StoreInstStats(kCode, kHalfwords, fetch_.data(), skip_.data());
    }
    void TearDown() override {
        g_SnapshotAppApi = {};
        TRC_FreeStore();
        for (MEMBE_STORE s : {c_.fetch1, c_.skip1, c_.fetch2, c_.skip2}) MEMBE_Release(s);
        CPA_SetCounters({});
    }
    static std::vector<uint64_t> Store() {
        std::vector<uint64_t> v(size_t(TRC_Insts.count));
        SARRAY_GetRange(&TRC_Insts, 0, TRC_Insts.count, v.data());
        return v;
    }
    // The live counters emptied, as after a new session.
    void ForgetLive() {
        g_MembeOps.Clear(c_.fetch1);
        g_MembeOps.Clear(c_.skip1);
        CPA_COUNTERS c = CPA_Counters();
        c.fetchTotal1 = 0;
        CPA_SetCounters(c);
    }
    static std::string Error() {
        char text[256];
        SNAP_GetErrorText(text);
        return text;
    }
    CPA_COUNTERS c_;
    std::vector<uint64_t> fetch_, skip_;
    kelvo::test::TempDir dir_;
};

constexpr uint32_t kOnlyTrace = SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS | SNAP_SAVE_NO_POWER | SNAP_SAVE_NO_DATA |
                                SNAP_SAVE_NO_TERMINAL | SNAP_SAVE_NO_CONSOLE;

TEST_F(TraceSnapshot, LoadedWithoutATargetGivesTheSameStoreCountersAndAnswers) {
    const std::vector<uint64_t> store = Store();
    const uint32_t block = TRC_GetBlockValue(0);
    const uint64_t blockSize = TRC_GetInstsToBlockEnd(0);
    const uint64_t total = CPA_GetTotalFetchCount();
    uint64_t fetched = 0;
    for (uint64_t f : fetch_) fetched += f;
    ASSERT_EQ(total, fetched);
    const uint64_t sum = CPA_SumFetchCounts(kCode, kCode + 2 * kHalfwords);
    const std::string path = (dir_ / "t.hsnap").string();
    ASSERT_EQ(SNAP_Save(path.c_str(), kOnlyTrace), 0) << Error();

    TRC_FreeStore();
    ForgetLive();
    ASSERT_EQ(CPA_GetFetchCount(kCode + 2), 0u);
    ASSERT_EQ(SNAP_Load(path.c_str()), 0) << Error();
    EXPECT_EQ(Store(), store);
    EXPECT_EQ(TRC_GetBlockValue(0), block);
    EXPECT_EQ(TRC_GetInstsToBlockEnd(0), blockSize);
    EXPECT_EQ(CPA_GetTotalFetchCount(), total);
    EXPECT_EQ(CPA_SumFetchCounts(kCode, kCode + 2 * kHalfwords), sum);
    for (uint64_t i = 0; i < kHalfwords; ++i) {
        EXPECT_EQ(CPA_GetFetchCount(kCode + 2 * i), fetch_[i]) << i;
        EXPECT_EQ(CPA_GetSkipCount(kCode + 2 * i), skip_[i]) << i;
    }
    EXPECT_EQ(g_MembeOps.Get(c_.fetch1, kCode + 2), 0u) << "loaded counters go to the loaded stores";

    // Without the trace (the flag), loading leaves the store and counters alone.
    ASSERT_EQ(SNAP_Save(path.c_str(), kOnlyTrace | SNAP_SAVE_NO_TRACE), 0) << Error();
    ASSERT_EQ(SNAP_Load(path.c_str()), 0) << Error();
    EXPECT_EQ(Store(), store);
    EXPECT_EQ(CPA_GetFetchCount(kCode + 2), fetch_[1]);
}

// The counter sections decoded by Python: tag, size, total, items of (count,
// address, counters); the first holds the fetch counts with their total, the
// second the skip counts.
TEST_F(TraceSnapshot, CounterSectionsReadWithPython) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const std::string path = (dir_ / "p.hsnap").string();
    ASSERT_EQ(SNAP_Save(path.c_str(), kOnlyTrace), 0) << Error();
    const char* script = R"(
import lzma, struct, sys
body = lzma.decompress(open(sys.argv[1], 'rb').read(), format=lzma.FORMAT_ALONE)
at = 0
def take(fmt):
    global at
    v = struct.unpack_from('<' + fmt, body, at); at += struct.calcsize('<' + fmt); return v[0]
assert take('Q') == 0xC6F2A1254ABCDBCD
n = take('I'); at += n
assert take('Q') == 0xCB43CDDD93231053
size = take('Q'); at += size
for section in range(2):
    assert take('Q') == 0xCBC123CDA32102AB
    size = take('Q'); start = at
    total = take('Q'); items = take('I')
    for _ in range(items):
        count = take('Q'); addr = take('Q')
        counts = [take('Q') for _ in range(count)]
        print(section, total, hex(addr), ','.join(map(str, counts)))
    assert at - start == size, (at - start, size)
)";
    const auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", script, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto join = [](const std::vector<uint64_t>& v) {
        std::string s;
        for (uint64_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
        return s;
    };
    const std::string expected = "0 " + std::to_string(CPA_GetTotalFetchCount()) + " 0x8000000 " + join(fetch_) +
                                 "\n1 0 0x8000000 " + join(skip_) + "\n";
    EXPECT_EQ(r.out, expected);
}

// Counters outside the program image (here: a file whose image lies elsewhere)
// are refused: the load fails and no counter changes.
TEST_F(TraceSnapshot, CountersOutsideTheProgramImageAreRefused) {
    const std::string path = (dir_ / "r.hsnap").string();
    ASSERT_EQ(SNAP_Save(path.c_str(), kOnlyTrace), 0) << Error();
    g_MembeOps.Set(c_.fetch2, kCode + 4, 99);
    const struct {
        const char* what;
        std::vector<MEMBE_REGION> regions;
    } cases[] = {
        {"image elsewhere", {{0x20000000, 2 * kHalfwords}}},
        {"image shorter than the counters", {{kCode, kHalfwords}}},
        {"image starting later", {{kCode + 2, 2 * kHalfwords}}},
    };
    for (const auto& c : cases) {
        g_regions = c.regions;
        EXPECT_EQ(SNAP_Load(path.c_str()), -1) << c.what;
        EXPECT_NE(Error().find("does not fit the program image"), std::string::npos) << c.what << ": " << Error();
        EXPECT_EQ(g_MembeOps.Get(c_.fetch2, kCode + 4), 99u) << c.what;
        EXPECT_EQ(g_MembeOps.Get(c_.fetch2, kCode + 2), 0u) << c.what;
    }
}

}  // namespace
