#include "dwarf_line_files.h"

#include <dwarf.h>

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

// The head of the version 5 table at r.at, through its standard opcode
// lengths: r.end becomes the table's end; false for a table of another version
// or a head that does not fit. With `clamp`, a table or header length that runs
// past what holds it ends there instead, and a header length that ends before the
// opcode lengths do is the table's (libdwarf reads such a header on).
bool Dwarf5Head(Reader& r, bool clamp, uint64_t* program, unsigned* offsetSize, std::vector<uint8_t>* operands) {
    uint64_t length = r.Fixed(4);
    *offsetSize = 4;
    if (length == 0xFFFFFFFFu) length = r.Fixed(8), *offsetSize = 8;
    if (clamp && length > r.end - r.at) length = r.end - r.at;
    if (!r.ok || length > r.end - r.at) return false;
    r.end = r.at + length;
    if (r.Fixed(2) != 5) return false;
    r.Fixed(2);  // address size, segment selector size
    uint64_t headerLength = r.Fixed(*offsetSize);
    if (clamp && headerLength > r.end - r.at) headerLength = r.end - r.at;
    if (!r.ok || headerLength > r.end - r.at) return false;
    *program = r.at + headerLength;
    r.Fixed(5);  // minimum instruction length, maximum operations, default is_stmt, line base, line range
    const unsigned opcodeBase = unsigned(r.Fixed(1));
    operands->assign(opcodeBase > 0 ? opcodeBase - 1 : 0, 0);
    for (uint8_t& n : *operands) n = uint8_t(r.Fixed(1));
    if (clamp && *program < r.at) *program = r.end;  // the lengths run into the header's lists
    return r.ok && r.at <= *program;
}

// Past one value of an entry of the header's directory or file-name list; false
// for a form the lists do not use.
bool SkipForm(Reader& r, uint64_t form, unsigned offsetSize) {
    switch (form) {
        case DW_FORM_string:
            while (r.ok && r.Fixed(1) != 0) {}
            return r.ok;
        case DW_FORM_strp: case DW_FORM_line_strp: case DW_FORM_strp_sup: case DW_FORM_sec_offset:
            r.Fixed(offsetSize);
            return r.ok;
        case DW_FORM_udata: case DW_FORM_sdata: case DW_FORM_strx:
            r.Leb();
            return r.ok;
        case DW_FORM_data1: case DW_FORM_strx1: r.Fixed(1); return r.ok;
        case DW_FORM_data2: case DW_FORM_strx2: r.Fixed(2); return r.ok;
        case DW_FORM_strx3: r.Fixed(3); return r.ok;
        case DW_FORM_data4: case DW_FORM_strx4: r.Fixed(4); return r.ok;
        case DW_FORM_data8: r.Fixed(8); return r.ok;
        case DW_FORM_data16: r.Fixed(8), r.Fixed(8); return r.ok;
        case DW_FORM_block: case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: {
            const uint64_t n = form == DW_FORM_block    ? r.Leb()
                               : form == DW_FORM_block1 ? r.Fixed(1)
                               : form == DW_FORM_block2 ? r.Fixed(2)
                                                        : r.Fixed(4);
            if (!r.ok || n > r.end - r.at) return false;
            r.at += n;
            return true;
        }
        default:
            return false;
    }
}

// One list of the header (its entry format, its count, its entries): false when
// the count does not fit in the header's bytes left; *readOn false where the
// list cannot be read past (a form it does not use, a value past the header).
bool ListFits(Reader& r, unsigned offsetSize, bool* readOn) {
    *readOn = false;
    const unsigned formats = unsigned(r.Fixed(1));
    std::vector<uint64_t> forms;
    for (unsigned i = 0; i < formats && r.ok; i++) {
        r.Leb();  // the content type
        forms.push_back(r.Leb());
    }
    const uint64_t count = r.Leb();
    if (!r.ok) return true;
    if (count > r.end - r.at) return false;
    for (uint64_t i = 0; i < count; i++)
        for (uint64_t form : forms)
            if (!SkipForm(r, form, offsetSize)) return true;
    *readOn = r.ok;
    return true;
}

}  // namespace

bool DWA_LineHeaderCountsFit(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian) {
    if (!section || offset >= size) return true;
    Reader r{section, offset, size, bigEndian};
    uint64_t program = 0;
    unsigned offsetSize = 4;
    std::vector<uint8_t> operands;
    if (!Dwarf5Head(r, true, &program, &offsetSize, &operands)) return true;
    r.end = program;
    bool readOn = false;
    if (!ListFits(r, offsetSize, &readOn)) return false;  // the directories
    return !readOn || ListFits(r, offsetSize, &readOn);  // the file names
}

bool DWA_Dwarf5RowFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        std::vector<uint32_t>* files) {
    files->clear();
    if (!section || offset >= size) return false;
    Reader r{section, offset, size, bigEndian};
    uint64_t program = 0;
    unsigned offsetSize = 4;
    std::vector<uint8_t> operands;
    if (!Dwarf5Head(r, false, &program, &offsetSize, &operands)) return false;
    const unsigned opcodeBase = unsigned(operands.size() + 1);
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
