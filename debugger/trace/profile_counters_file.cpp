// The code profile's counters in session files (debug snapshots): two sections,
// the fetch counts (live and loaded stores merged; a load replaces both) and the skip counts, one item
// per program-image region with a counter per halfword. A loaded section is
// checked whole against the program image before any counter changes.

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "code_profile_analysis.h"
#include "profile_counters_file.h"
#include "session_stream.h"
#include "trace_store.h"

namespace {

int Fail(const char* text) {
    UTIL_SessionStream().setErrorText(text);
    return -1;
}

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Writes the merge of two stores (either may be absent) with the given total.
int SaveSection(SFILE_HANDLE file, MEMBE_STORE a, MEMBE_STORE b, uint64_t total,
                const std::vector<MEMBE_REGION>& regions, uint32_t addrSize) {
    MEMBE_STORE scratch = MEMBE_SelectOps(addrSize);
    if (!scratch) return Fail("failed to save code profile counters: no counter store left");
    if (a) g_MembeOps.Merge(scratch, a);
    if (b) g_MembeOps.Merge(scratch, b);
    MEMBE_SetTag(scratch, total);
    std::ostringstream out;
    const int saved = MEMBE_Save(scratch, out, regions);
    MEMBE_Release(scratch);
    if (saved != 0) return Fail("failed to save code profile counters");
    const std::string bytes = out.str();
    if (UTIL_SessionStream().write(file, bytes.data(), uint32_t(bytes.size())) != 0) return -1;
    UTIL_SessionStream().reportProgress(bytes.size());
    return 0;
}

// Reads one section (its tag already matched) into bytes, bounded by what the
// regions can hold; checks every item against them.
int ReadSection(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions, std::string* bytes) {
    const UTIL_SESSION_STREAM& stream = UTIL_SessionStream();
    // The tag is taken; the section is kept whole (tag, size, body) for the store's reader.
    uint8_t head[16];
    for (int i = 0; i < 8; ++i) head[i] = uint8_t(kMembeMagic >> (8 * i));
    if (stream.read(file, head + 8, 8) != 0) return -1;
    const uint64_t size = Le64(head + 8);
    uint64_t limit = 12;
    for (const MEMBE_REGION& r : regions) limit += (r.size / 2 + 2) * 8;
    if (size < 12 || size > limit || size > 0xFFFFFFFFu)
        return Fail("failed to load code profile counters: the section does not fit the program image");
    bytes->assign(reinterpret_cast<const char*>(head), sizeof head);
    bytes->resize(sizeof head + size);
    if (stream.read(file, &(*bytes)[sizeof head], uint32_t(size)) != 0) return -1;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes->data()) + sizeof head;
    const uint32_t items = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
    uint64_t at = 12;
    for (uint32_t i = 0; i < items; ++i) {
        if (at + 16 > size) return Fail("failed to load code profile counters: damaged section");
        const uint64_t count = Le64(p + at), addr = Le64(p + at + 8);
        at += 16;
        bool inside = false;
        for (const MEMBE_REGION& r : regions)
            inside |= addr >= r.addr && count <= r.size / 2 && addr - r.addr <= r.size - 2 * count;
        if (!inside || count > (size - at) / 8)
            return Fail("failed to load code profile counters: the section does not fit the program image");
        at += count * 8;
    }
    if (at != size) return Fail("failed to load code profile counters: damaged section");
    return 0;
}

}  // namespace

int CPA_SaveCounterSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions, uint32_t addrSize) {
    const CPA_COUNTERS& c = CPA_Counters();
    if (SaveSection(file, c.fetch1, c.fetch2, c.fetchTotal1 + c.fetchTotal2, regions, addrSize) != 0) return -1;
    // The skip counts keep no total.
    return SaveSection(file, c.skip1, c.skip2, 0, regions, addrSize);
}

int CPA_LoadCounterSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions) {
    const UTIL_SESSION_STREAM& stream = UTIL_SessionStream();
    std::string sections[2];
    for (int k = 0; k < 2; ++k) {
        const int tag = stream.expectTag(file, kMembeMagic);
        if (tag == -2 && k == 0) return -2;  // no counters in the file
        if (tag != 0) return tag == -2 ? Fail("failed to load code profile counters: second section missing") : -1;
        if (ReadSection(file, regions, &sections[k]) != 0) return -1;
    }
    // Both sections are sound: the loaded stores take them. The saved section
    // already holds the live counts of its session, so the live stores are
    // emptied: a loaded snapshot shows the counts it saved, not their sum with
    // what this session counted.
    CPA_COUNTERS c = CPA_Counters();
    for (MEMBE_STORE live : {c.fetch1, c.skip1})
        if (live) g_MembeOps.Clear(live);
    c.fetchTotal1 = 0;
    MEMBE_STORE* into[2] = {&c.fetch2, &c.skip2};
    for (int k = 0; k < 2; ++k) {
        if (!*into[k]) continue;  // nobody keeps loaded counters of this kind
        g_MembeOps.Clear(*into[k]);
        std::istringstream in(sections[k]);
        if (MEMBE_Load(*into[k], in) != 0) return Fail("failed to load code profile counters");
    }
    c.fetchTotal2 = Le64(reinterpret_cast<const uint8_t*>(sections[0].data()) + 16);
    CPA_SetCounters(c);
    CPA_ClearCaches();
    return 0;
}

int TRC_SaveSnapshotSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions, uint32_t addrSize) {
    if (TRC_SaveStore(file) != 0) return -1;
    return CPA_SaveCounterSections(file, regions, addrSize);
}

int TRC_LoadSnapshotSections(SFILE_HANDLE file, const std::vector<MEMBE_REGION>& regions) {
    if (TRC_LoadStore(file) == -1) return -1;
    return CPA_LoadCounterSections(file, regions) == -1 ? -1 : 0;
}
