#include "dwarf_line_files.h"

namespace {

struct Reader {
    const uint8_t* p;
    uint64_t at, end;
    bool bigEndian;
    bool ok = true;

    uint64_t Fixed(unsigned n) {
        if (end - at < n) {
            ok = false;
            at = end;
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < n; i++) v |= uint64_t(p[at + i]) << (8 * (bigEndian ? n - 1 - i : i));
        at += n;
        return v;
    }
    // Signed or not: only its value's low bits differ, and a file number is unsigned.
    uint64_t Leb() {
        uint64_t v = 0;
        for (int shift = 0; at < end; shift += 7) {
            const uint8_t b = p[at++];
            if (shift < 64) v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
};

}  // namespace

bool DWA_Dwarf5RowFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        std::vector<uint32_t>* files) {
    files->clear();
    if (!section || offset >= size) return false;
    Reader r{section, offset, size, bigEndian};
    uint64_t length = r.Fixed(4);
    unsigned offsetSize = 4;
    if (length == 0xFFFFFFFFu) length = r.Fixed(8), offsetSize = 8;
    if (!r.ok || length > size - r.at) return false;
    r.end = r.at + length;
    if (r.Fixed(2) != 5) return false;
    r.Fixed(2);  // address size, segment selector size
    const uint64_t headerLength = r.Fixed(offsetSize);
    if (!r.ok || headerLength > r.end - r.at) return false;
    const uint64_t program = r.at + headerLength;
    r.Fixed(5);  // minimum instruction length, maximum operations, default is_stmt, line base, line range
    const unsigned opcodeBase = unsigned(r.Fixed(1));
    std::vector<uint8_t> operands(opcodeBase > 0 ? opcodeBase - 1 : 0);
    for (uint8_t& n : operands) n = uint8_t(r.Fixed(1));
    if (!r.ok || r.at > program) return false;
    r.at = program;
    uint32_t file = 1;
    while (r.ok && r.at < r.end) {
        const unsigned op = unsigned(r.Fixed(1));
        if (op >= opcodeBase) {
            files->push_back(file);
        } else if (op == 0) {
            const uint64_t n = r.Leb();
            if (!r.ok || n > r.end - r.at) break;
            const uint64_t next = r.at + n;
            if (n > 0 && section[r.at] == 1) {  // DW_LNE_end_sequence: the registers start again
                files->push_back(file);
                file = 1;
            }
            r.at = next;
        } else if (op == 1) {  // DW_LNS_copy
            files->push_back(file);
        } else if (op == 4) {  // DW_LNS_set_file
            file = uint32_t(r.Leb());
        } else if (op == 9) {  // DW_LNS_fixed_advance_pc: a uhalf, not a LEB
            r.Fixed(2);
        } else {
            for (unsigned i = 0; i < operands[op - 1]; i++) r.Leb();
        }
    }
    if (!r.ok) files->clear();
    return r.ok;
}
