#include "code_image.h"

#include <algorithm>

#include "debugger_ops.h"
#include "sim_facade.h"

namespace {
constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kMaxSection = 16u << 20;  // larger executable sections are mapped a page at a time
}  // namespace

const CodeImage::Range* CodeImage::Find(uint64_t addr) const {
    for (const Range& r : ranges_)
        if (addr >= r.start && addr < r.end) return &r;
    return nullptr;
}

void CodeImage::Map(uint64_t addr) {
    // The executable section around the address, else the page that holds it.
    uint64_t start = addr & ~(kPage - 1), end = start + kPage;
    uint64_t s = 0, e = 0;
    if (auto range = DebuggerOp<DEBUGGER_GetNextCodeRange_Fn>(DBGOP_GET_NEXT_CODE_RANGE);
        range && range(addr, &s, &e) == 0 && s <= addr && addr < e && e - s <= kMaxSection) {
        start = s;
        end = e;
    }
    // The simulator's memory segments run in 8-byte units: keep every range on
    // that grid, and never overlap what is mapped already.
    start &= ~uint64_t{7};
    end = (end + 7) & ~uint64_t{7};
    for (const Range& r : ranges_) {
        if (r.end <= addr) start = std::max(start, r.end);
        if (r.start > addr) end = std::min(end, r.start);
    }
    if (end <= start) return;
    Range r{start, end, std::vector<bool>(end - start, false)};
    auto file = DebuggerOp<DEBUGGER_ReadProgramFile_Fn>(DBGOP_READ_PROGRAM_FILE);
    auto target = DebuggerOp<DEBUGGER_ReadProgramData_Fn>(DBGOP_READ_PROGRAM_DATA);
    const uint32_t size = uint32_t(end - start);
    SIM_AddMemorySegment(inst_, start, size, SEG_X | SEG_W);
    // The program file's bytes go to the instance a piece at a time: a section of
    // megabytes needs no copy of its own on the way (each decoder maps it).
    bool fromFile = file != nullptr;
    uint8_t piece[4096];
    for (uint32_t at = 0; fromFile && at < size; at += uint32_t(sizeof piece)) {
        const uint32_t n = std::min<uint32_t>(uint32_t(sizeof piece), size - at);
        fromFile = file(start + at, n, piece) == int(n);
        if (fromFile) SIM_WriteMemory(inst_, start + at, int(n), piece);
    }
    if (fromFile) {
        std::fill(r.valid.begin(), r.valid.end(), true);
    } else {
        std::vector<uint8_t> bytes(size, 0);
        // Piecewise from the target where the file has no bytes.
        auto read = [&](uint32_t at, uint32_t n) {
            return (file && file(start + at, n, &bytes[at]) == int(n)) || (target && target(start + at, n, &bytes[at]) == 0);
        };
        // Every failed read is one more target request (and a warning on the
        // server's console): a range outside memory (an exception-return value
        // taken for code) must cost a few, not one per piece or per byte. The
        // piece of the address is read first; when it fails and so do the
        // range's first and last pieces, nothing else of the range is asked for.
        const uint32_t pieces = (size + 63) / 64;
        auto length = [&](uint32_t i) { return std::min<uint32_t>(64, size - 64 * i); };
        std::vector<int> got(pieces, -1);  // -1 not read, 0 failed, 1 read
        auto readPiece = [&](uint32_t i) {
            if (got[i] < 0) got[i] = read(64 * i, length(i)) ? 1 : 0;
            return got[i] == 1;
        };
        const uint32_t own = uint32_t(std::min<uint64_t>((addr - start) / 64, pieces - 1));
        const bool noneRead = !readPiece(own) && !readPiece(0) && !readPiece(pieces - 1);
        for (uint32_t i = 0; i < pieces && !noneRead; ++i) readPiece(i);
        for (uint32_t i = 0; i < pieces; ++i) {
            const uint32_t at = 64 * i;
            if (got[i] == 1) {
                std::fill(r.valid.begin() + at, r.valid.begin() + at + length(i), 1);
                continue;
            }
            if (!noneRead) {
                // A piece that failed beside readable ones: byte by byte, so one
                // unreadable part (the padding of the 8-byte grid past the
                // program's end) loses nothing else.
                for (uint32_t b = at; b < at + length(i); ++b) r.valid[b] = read(b, 1) ? 1 : 0;
            } else if (addr + 8 > start + at && addr < start + at + length(i)) {
                // Nothing read as pieces: the pieces an instruction at the address
                // can reach, byte by byte, unless the address's own byte does not read.
                const uint32_t first = uint32_t(addr - start);
                if (!r.valid[first] && !(r.valid[first] = read(first, 1) ? 1 : 0)) break;
                for (uint32_t b = at; b < at + length(i); ++b)
                    if (b != first) r.valid[b] = read(b, 1) ? 1 : 0;
            }
        }
        SIM_WriteMemory(inst_, start, int(size), bytes.data());
    }
    SIM_AddCodeRegion(inst_, start, size);
    ranges_.insert(std::upper_bound(ranges_.begin(), ranges_.end(), r,
                                    [](const Range& a, const Range& b) { return a.start < b.start; }),
                   std::move(r));
}

bool CodeImage::Cover(uint64_t addr, uint32_t length) {
    for (uint64_t a = addr; a < addr + length; ++a) {
        const Range* r = Find(a);
        if (!r) {
            Map(a);
            r = Find(a);
        }
        if (!r || !r->valid[a - r->start]) return false;
    }
    return true;
}

uint32_t CodeImage::Read(uint64_t addr, uint32_t length, uint8_t* out) {
    uint32_t n = 0;
    while (n < length && Cover(addr + n, 1)) ++n;
    // Each mapped range is a simulator segment of its own, and a read stops at a
    // segment's end: an instruction across two ranges is read a range at a time.
    uint32_t done = 0;
    while (done < n) {
        const Range* r = Find(addr + done);
        if (!r) break;
        const uint32_t part = uint32_t(std::min<uint64_t>(n - done, r->end - (addr + done)));
        const int got = SIM_ReadMemory(inst_, addr + done, int(part), out + done);
        if (got <= 0) break;
        done += uint32_t(got);
        if (uint32_t(got) < part) break;
    }
    return done;
}
