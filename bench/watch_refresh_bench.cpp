// Refresh of 200 watched expressions after a halt: every expression is
// evaluated again through the device data manager, whose cache the halt
// emptied. Reports the time per refresh and the target reads it caused.
#include <benchmark/benchmark.h>

#include <QString>

#include <cstring>
#include <vector>

#include "device_data_manager.h"
#include "expr_node.h"
#include "expression.h"
#include "symbol.h"

namespace {

constexpr int kWatches = 200;
constexpr uint64_t kBase = 0x20000000;

struct BenchTarget : DataManagerTarget {
    uint64_t reads = 0;
    bool IsConnected() override { return true; }
    bool IsHalted() override { return true; }
    bool IsBigEndian() override { return false; }
    int ReadMem(uint64_t addr, uint32_t n, uint32_t, const char*, uint8_t* data, uint8_t* status) override {
        ++reads;
        for (uint32_t i = 0; i < n; ++i) {
            data[i] = uint8_t(addr + i);
            status[i] = CACHE_VALID;
        }
        return int(n);
    }
    int ScheduleReadMem(uint64_t, uint32_t, uint32_t, int, uint32_t, const char*, uint32_t) override { return 0; }
};

BenchTarget* g_target = nullptr;
CDeviceDataManager* g_dm = nullptr;

QByteArray Read(uint64_t address, uint64_t size) {
    QByteArray out(int(size), 0);
    std::vector<uint8_t> status(size);
    g_dm->ReadMem(address, uint32_t(size), 0, nullptr, reinterpret_cast<uint8_t*>(out.data()), status.data());
    return out;
}

// Variables v0 .. v199: ints, 4 bytes apart.
int32_t Variables(CExprNode* node, bool, const CSrcLoc&) {
    if (!node->text.startsWith('v')) return -1;
    bool ok = false;
    const int i = node->text.mid(1).toInt(&ok);
    if (!ok || i < 0 || i >= kWatches) return -1;
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDRESS;
    loc.pieces[0].address = kBase + 4 * uint64_t(i);
    node->value = CSymbol(node->text, DataType(1, "int", 0), loc);
    return 0;
}

void BM_RefreshWatchesAfterHalt(benchmark::State& state) {
    auto target = std::make_unique<BenchTarget>();
    g_target = target.get();
    CDeviceDataManager dm(std::move(target));
    g_dm = &dm;
    EXPR_AddOperandResolver(&Variables);
    SYM_SetMemoryReader(&Read);
    std::vector<CExpression> watches;
    for (int i = 0; i < kWatches; ++i)
        watches.emplace_back(i % 2 ? QStringLiteral("v%1 * 2 + v%2").arg(i).arg((i + 1) % kWatches)
                                   : QStringLiteral("v%1").arg(i));
    uint64_t refreshes = 0;
    g_target->reads = 0;
    for (auto _ : state) {
        dm.OnDeviceHaltDone(0, HALT_REASONS{});
        for (CExpression& e : watches) benchmark::DoNotOptimize(e.Evaluate(CSrcLoc{}));
        ++refreshes;
    }
    state.counters["target_reads_per_refresh"] = double(g_target->reads) / double(refreshes);
    SYM_SetMemoryReader(nullptr);
}
BENCHMARK(BM_RefreshWatchesAfterHalt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
