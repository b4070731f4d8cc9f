// The trace store's arrays, settings and appending: new runs go in front of the
// older ones, reads of one run go backwards in time behind the previous chunk, and
// whatever no longer fits is dropped at the oldest end.
#include "trace_store.h"

#include <algorithm>
#include <vector>

#include "memory_share.h"
#include "msg_catalogue.h"

namespace {

/// Catalogue row of the invalid-timestamp warning.
constexpr int kMsgInvalidTimestamp = 154;

/// Floor slot of the timestamp comparators (the others use SARRAY_FloorSlot).
const void* g_timestampFloor = nullptr;

/// Orders timestamp records by their u32 instruction position.
int CompareTimestampPos(const void* key, const void* element) {
    const uint32_t k = TRC_TimestampPos(*static_cast<const TRC_TIMESTAMP*>(key));
    const uint32_t v = TRC_TimestampPos(*static_cast<const TRC_TIMESTAMP*>(element));
    if (k == v) return 0;
    if (k < v) return -1;
    g_timestampFloor = element;
    return 1;
}

constexpr SARRAY Configured(uint32_t pageBytes, uint32_t elemSize, SARRAY_COMPARE compare, const void** floor) {
    return SARRAY{nullptr, 0, 0, 0, pageBytes, elemSize, compare, floor};
}

const SARRAY kInsts = Configured(1000000, 8, SARRAY_CompareI64, &SARRAY_FloorSlot);
const SARRAY kTimestamps = Configured(1000000, 16, CompareTimestampPos, &g_timestampFloor);
const SARRAY kBlockEnds = Configured(10000, 8, SARRAY_CompareI64, &SARRAY_FloorSlot);
const SARRAY kBlockValues = Configured(10000, 4, SARRAY_CompareI32, &SARRAY_FloorSlot);

uint64_t g_instWritePos = 0;       // where the next chunk of the current run goes
uint64_t g_timestampWritePos = 0;  // index in the timestamp array for the next chunk's records
uint64_t g_maxInsts = TRC_DEFAULT_MAX_INSTS;
uint64_t g_cpuClock = 100000000;
TRC_TIMESTAMP g_previous{};  // the last accepted record, for the ordering check
bool g_previousValid = false;
bool g_warningIssued = false;  // one invalid-timestamp warning per process
TRC_MESSAGE_CALLBACK g_message = nullptr;

uint64_t Count(const SARRAY& a) { return a.count > 0 ? static_cast<uint64_t>(a.count) : 0; }

TRC_TIMESTAMP TimestampAt(uint64_t index) {
    TRC_TIMESTAMP t{};
    SARRAY_GetRange(&TRC_Timestamps, static_cast<int64_t>(index), 1, &t);
    return t;
}

void AddTimestamps(TRC_TIMESTAMP* records, uint64_t recordCount, uint64_t storedCount, bool newRun) {
    if (newRun) g_previousValid = false;
    std::vector<TRC_TIMESTAMP> accepted;
    accepted.reserve(recordCount);
    for (uint64_t i = 0; i < recordCount; ++i) {
        TRC_TIMESTAMP& r = records[i];
        r.base = static_cast<uint32_t>(g_instWritePos);
        // A record of an instruction that did not fit would land on an older one.
        if (r.offset >= storedCount) continue;
        const bool ordered = !g_previousValid || (r.cycles < g_previous.cycles &&
                                                  TRC_TimestampPos(r) > TRC_TimestampPos(g_previous));
        if (!ordered) {
            if (!g_warningIssued) {
                g_warningIssued = true;
                char text[MSG_TEXT_SIZE];
                MSG_GetText(kMsgInvalidTimestamp, text, sizeof text, static_cast<unsigned long long>(r.cycles),
                            static_cast<unsigned>(TRC_TimestampPos(r)));
                if (g_message) g_message(text, 1);
            }
            continue;
        }
        g_previous = r;
        g_previousValid = true;
        accepted.push_back(r);
    }
    if (accepted.empty()) return;
    if (SARRAY_Insert(&TRC_Timestamps, static_cast<int64_t>(g_timestampWritePos),
                      static_cast<int64_t>(accepted.size()), accepted.data()) == 0)
        g_timestampWritePos += accepted.size();
}

void UpdateBlocks(uint64_t count, bool newRun, bool partial, uint32_t blockValue) {
    if (TRC_BlockEnds.count <= 0 || (newRun && !partial)) {
        const uint64_t zero = 0;
        SARRAY_Insert(&TRC_BlockEnds, 0, 1, &zero);
        SARRAY_Insert(&TRC_BlockValues, 0, 1, &blockValue);
    }
    const uint64_t n = Count(TRC_Insts);
    const int64_t blocks = TRC_BlockEnds.count;
    for (int64_t k = 0; k < blocks; ++k) {
        const uint64_t end = std::min(SARRAY_GetU64(&TRC_BlockEnds, k) + count, n);
        SARRAY_Set(&TRC_BlockEnds, k, &end);
    }
    // Blocks that start at or beyond the last instruction hold nothing any more.
    for (int64_t k = blocks - 2; k >= 0; --k) {
        if (SARRAY_GetU64(&TRC_BlockEnds, k) < n) break;
        TRC_BlockEnds.count = k + 1;
    }
}

}  // namespace

SARRAY TRC_Insts = kInsts;
SARRAY TRC_Timestamps = kTimestamps;
SARRAY TRC_BlockEnds = kBlockEnds;
SARRAY TRC_BlockValues = kBlockValues;

void TRC_InitStore() {
    TRC_FreeStore();
    TRC_Insts = kInsts;
    TRC_Timestamps = kTimestamps;
    TRC_BlockEnds = kBlockEnds;
    TRC_BlockValues = kBlockValues;
    TRC_FreeStore();
}

void TRC_FreeStore() {
    SARRAY_Free(&TRC_Insts);
    SARRAY_Free(&TRC_Timestamps);
    SARRAY_Free(&TRC_BlockEnds);
    SARRAY_Free(&TRC_BlockValues);
    g_instWritePos = 0;
    g_timestampWritePos = 0;
}

uint64_t TRC_AppendTrace(uint64_t count, const uint64_t* addresses, uint64_t timestampCount,
                         TRC_TIMESTAMP* timestamps, bool newRun, bool partial, uint32_t blockValue,
                         uint64_t* droppedOut) {
    if (count == 0 || !addresses) {
        if (droppedOut) *droppedOut = 0;
        return 0;
    }
    const uint64_t n = Count(TRC_Insts);
    const uint64_t max = g_maxInsts;
    // (n + count) - max, below 0 taken as 0, without wrapping for the largest limits.
    uint64_t drop = 0;
    if (n >= max) drop = n - max + count;
    else if (count > max - n) drop = count - (max - n);
    drop = std::min(drop, max);
    if (!newRun) {
        // The newest block is being continued: it must not lose instructions.
        const uint64_t older = n - TRC_GetInstsToBlockEnd(0);
        if (drop >= older) drop = older;
    }
    uint64_t kept = n;
    if (drop > 0) {
        kept = n - std::min(drop, n);
        TRC_Insts.count = static_cast<int64_t>(kept);
        while (TRC_Timestamps.count > 0 && TRC_TimestampPos(TimestampAt(Count(TRC_Timestamps) - 1)) >= kept)
            TRC_Timestamps.count -= 1;
        g_instWritePos = std::min(g_instWritePos, kept);
        g_timestampWritePos = std::min(g_timestampWritePos, Count(TRC_Timestamps));
    }
    const uint64_t space = kept <= max ? max - kept : 0;
    count = std::min(count, space);
    if (count > 0) {
        if (newRun) {
            g_instWritePos = 0;
            g_timestampWritePos = 0;
        }
        // The addresses go in first: when they cannot, nothing else changes.
        if (SARRAY_Insert(&TRC_Insts, static_cast<int64_t>(g_instWritePos), static_cast<int64_t>(count), addresses) != 0) {
            count = 0;
        } else {
            // Older records now describe instructions count places further into the past.
            for (uint64_t i = g_timestampWritePos; i < Count(TRC_Timestamps); ++i) {
                TRC_TIMESTAMP t = TimestampAt(i);
                t.base += static_cast<uint32_t>(count);
                SARRAY_Set(&TRC_Timestamps, static_cast<int64_t>(i), &t);
            }
            if (timestampCount > 0 && timestamps) AddTimestamps(timestamps, timestampCount, count, newRun);
            g_instWritePos += count;
            UpdateBlocks(count, newRun, partial, blockValue);
        }
    }
    if (droppedOut) *droppedOut = drop;
    return count;
}

uint64_t TRC_GetInstsToBlockEnd(uint64_t position) {
    const uint64_t n = Count(TRC_Insts);
    const int64_t key = static_cast<int64_t>(std::min(position, n));
    const int64_t j = SARRAY_Find(&TRC_BlockEnds, &key, SARRAY_CompareI64) + 1;
    if (j >= TRC_BlockEnds.count) return 0;
    const uint64_t end = SARRAY_GetU64(&TRC_BlockEnds, j);
    const uint64_t left = end > static_cast<uint64_t>(key) ? end - static_cast<uint64_t>(key) : 0;
    return std::min(left, n);
}

uint32_t TRC_GetBlockValue(uint64_t block) {
    if (block >= Count(TRC_BlockValues)) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(SARRAY_GetU64(&TRC_BlockValues, static_cast<int64_t>(block)));
}

uint64_t TRC_SetMaxInstCount(uint64_t count) {
    // The store grows up to its limit as the target runs: a limit set far above what
    // the machine holds would end the program once a long run had filled it.
    const uint64_t held = TRC_MemoryShareBytes() / (kInsts.elemSize + kTimestamps.elemSize);
    g_maxInsts = std::min(count, held);
    return g_maxInsts;
}
uint64_t TRC_GetMaxInstCount() { return g_maxInsts; }
void TRC_SetCpuClock(uint64_t hz) { g_cpuClock = hz ? hz : 1; }
uint64_t TRC_GetCpuClock() { return g_cpuClock; }
void TRC_SetMessageCallback(TRC_MESSAGE_CALLBACK callback) { g_message = callback; }
