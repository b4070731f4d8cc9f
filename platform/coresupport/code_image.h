#pragma once
// The program's code as kelvo-sim's decoder sees it inside the plug-in: a simulator
// instance whose memory holds copies of the code the debugger asked about. Bytes come
// from the program file (the executable section around the address) and, where the
// file has none, from the target through the debugger; bytes neither could give are
// remembered as unreadable, so no instruction is made up from them.

#include <cstdint>
#include <vector>

struct SimInstance;

class CodeImage {
public:
    explicit CodeImage(SimInstance* inst) : inst_(inst) {}

    /// Makes [addr, addr + length) readable through the instance: true when every byte
    /// of it came from the program or the target.
    bool Cover(uint64_t addr, uint32_t length);
    /// Copies readable bytes; the count copied (stops at the first unreadable byte).
    uint32_t Read(uint64_t addr, uint32_t length, uint8_t* out);

private:
    struct Range {
        uint64_t start, end;
        std::vector<bool> valid;  // one flag per byte
    };
    const Range* Find(uint64_t addr) const;
    void Map(uint64_t addr);

    SimInstance* inst_;
    std::vector<Range> ranges_;  // sorted by start, disjoint
};
