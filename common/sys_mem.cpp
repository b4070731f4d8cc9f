#include "sys_mem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSignature = 0xDEADBEEF;
constexpr uint8_t kGuardByte = 0xCE;
constexpr size_t kGuardSize = 32;

// Header in front of every checking-mode block; 32 bytes on a 64-bit host.
struct BlockHeader {
    uint32_t size;
    uint32_t signature;
    const char* description;
    BlockHeader* older;
    BlockHeader* newer;
};
static_assert(sizeof(BlockHeader) == 32, "the header must keep the user area 16-byte aligned");

// The live-block list and its counters change only under this spin lock. It is
// held for a handful of instructions, so spinning is cheaper than a kernel lock.
std::atomic<int> g_listLock{0};
BlockHeader* g_newest = nullptr;
uint32_t g_liveBlocks = 0;
uint32_t g_liveBytes = 0;

void LockList() {
    while (g_listLock.exchange(1, std::memory_order_seq_cst) != 0) {
    }
}

void UnlockList() { g_listLock.store(0, std::memory_order_seq_cst); }

// The console counterpart of a top-most, task-modal message box.
void Report(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}

// Only the checking build's free() calls it.
[[maybe_unused]] void Unlink(BlockHeader* h) {
    LockList();
    if (h->older) h->older->newer = h->newer;
    if (h->newer) h->newer->older = h->older;
    if (g_newest == h) g_newest = h->older;
    g_liveBlocks -= 1;
    g_liveBytes -= h->size;
    UnlockList();
}

}  // namespace

void* SYS_MEM_Alloc(uint32_t size) { return SYS_MEM_AllocEx(size, nullptr); }

void* SYS_MEM_AllocEx(uint32_t size, const char* description) {
    if constexpr (!SYS_MEM_CHECKING) {
        if (void* p = std::malloc(size)) return p;
    } else {
        const size_t total = size_t{size} + sizeof(BlockHeader) + kGuardSize;
        if (auto* raw = static_cast<unsigned char*>(std::malloc(total))) {
            std::memset(raw + sizeof(BlockHeader) + size, kGuardByte, kGuardSize);
            auto* h = reinterpret_cast<BlockHeader*>(raw);
            h->size = size;
            h->signature = kSignature;
            h->description = description;
            h->newer = nullptr;
            LockList();
            h->older = g_newest;
            if (g_newest) g_newest->newer = h;
            g_newest = h;
            g_liveBlocks += 1;
            g_liveBytes += size;
            UnlockList();
            return raw + sizeof(BlockHeader);
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "Failed to allocate 0x%08X bytes of memory!", size);
    Report("Error", text);
    return nullptr;
}

int SYS_MEM_Check(void* header) {
    if (!header) return 0;
    auto* h = static_cast<BlockHeader*>(header);
    if (h->signature != kSignature) {
        Report(" Debug Error", "Wrong alloc signature in memory block !");
        return -1;
    }
    const auto* guard = reinterpret_cast<const unsigned char*>(h) + sizeof(BlockHeader) + h->size;
    for (size_t i = 0; i < kGuardSize; ++i) {
        if (guard[i] != kGuardByte) {
            char text[512];
            std::snprintf(text, sizeof text, "Buffer overflow in memory block. %d bytes overflowed.",
                          static_cast<int>(i + 1));
            Report(" Debug Error", text);
            return -1;
        }
    }
    return 0;
}

void SYS_MEM_Free(void* p) {
    if (!p) return;
    if constexpr (!SYS_MEM_CHECKING) {
        std::free(p);
    } else {
        auto* h = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(p) - sizeof(BlockHeader));
        if (SYS_MEM_Check(h) != 0 && h->signature != kSignature) {
            // Not one of ours (allocated without checking): free it as it is.
            std::free(p);
            return;
        }
        // A block whose guard was damaged is still ours: it is unlinked and freed
        // at its real start, or the list would keep a dangling entry and free()
        // would get a pointer into the middle of an allocation.
        std::memset(p, kGuardByte, h->size);
        Unlink(h);
        std::free(h);
    }
}
