#include "dwarf_line_files.h"

#include <dwarf.h>

#include <cstring>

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

// The head of a line table, through its standard opcode lengths.
struct Head {
    unsigned version = 0, offsetSize = 4;
    uint64_t program = 0;           // where the line program starts
    std::vector<uint8_t> operands;  // each standard opcode's operand count
};

// The head of the table at r.at (versions 2 to 5): r.end becomes the table's end;
// false for a head that does not fit. With `clamp`, a table or header length that
// runs past what holds it ends there instead, and a header length that ends
// before the opcode lengths do is the table's (libdwarf reads such a header on).
bool LineHead(Reader& r, bool clamp, Head* h) {
    uint64_t length = r.Fixed(4);
    h->offsetSize = 4;
    if (length == 0xFFFFFFFFu) length = r.Fixed(8), h->offsetSize = 8;
    if (clamp && length > r.end - r.at) length = r.end - r.at;
    if (!r.ok || length > r.end - r.at) return false;
    r.end = r.at + length;
    h->version = unsigned(r.Fixed(2));
    if (h->version < 2 || h->version > 5) return false;
    if (h->version >= 5) r.Fixed(2);  // address size, segment selector size
    uint64_t headerLength = r.Fixed(h->offsetSize);
    if (clamp && headerLength > r.end - r.at) headerLength = r.end - r.at;
    if (!r.ok || headerLength > r.end - r.at) return false;
    h->program = r.at + headerLength;
    // minimum instruction length, (from version 4) maximum operations, default is_stmt, line base, line range
    r.Fixed(h->version >= 4 ? 5 : 4);
    const unsigned opcodeBase = unsigned(r.Fixed(1));
    h->operands.assign(opcodeBase > 0 ? opcodeBase - 1 : 0, 0);
    for (uint8_t& n : h->operands) n = uint8_t(r.Fixed(1));
    if (clamp && h->program < r.at) h->program = r.end;  // the lengths run into the header's lists
    return r.ok && r.at <= h->program;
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

// A name of the table: inline, or at an offset of a string section. *known is
// false for a form not read here and for an offset past its section (libdwarf
// fails on either); false where the value does not fit in the table.
bool ReadName(Reader& r, uint64_t form, unsigned offsetSize, const DWA_LINE_STRINGS& strings, std::string* out,
              bool* known) {
    *known = true;
    out->clear();
    if (form == DW_FORM_string) {
        const uint64_t start = r.at;
        while (r.ok && r.Fixed(1) != 0) {}
        if (!r.ok) return false;
        out->assign(reinterpret_cast<const char*>(r.p + start), r.at - 1 - start);
        return true;
    }
    if (form == DW_FORM_line_strp || form == DW_FORM_strp) {
        const uint64_t at = r.Fixed(offsetSize);
        if (!r.ok) return false;
        const uint8_t* section = form == DW_FORM_line_strp ? strings.lineStr : strings.str;
        const uint64_t size = form == DW_FORM_line_strp ? strings.lineStrSize : strings.strSize;
        const void* end = section && at < size ? std::memchr(section + at, 0, size - at) : nullptr;
        if (!end) {
            *known = false;
            return true;
        }
        out->assign(reinterpret_cast<const char*>(section + at), static_cast<const uint8_t*>(end) - (section + at));
        return true;
    }
    *known = false;
    return SkipForm(r, form, offsetSize);
}

// One list of a DWARF 5 header: each entry's path and directory index.
bool ReadList5(Reader& r, unsigned offsetSize, const DWA_LINE_STRINGS& strings, std::vector<DWA_TABLE_FILE>* out) {
    const unsigned formats = unsigned(r.Fixed(1));
    std::vector<std::pair<uint64_t, uint64_t>> fields;  // content type, form
    for (unsigned i = 0; i < formats && r.ok; i++) {
        const uint64_t type = r.Leb();
        fields.emplace_back(type, r.Leb());
    }
    const uint64_t count = r.Leb();
    if (!r.ok || count > r.end - r.at) return false;
    for (uint64_t i = 0; i < count; i++) {
        DWA_TABLE_FILE f;
        for (const auto& [type, form] : fields) {
            if (type == DW_LNCT_path) {
                bool known = false;
                if (!ReadName(r, form, offsetSize, strings, &f.name, &known)) return false;
                f.named = known && !f.name.empty();
            } else if (type == DW_LNCT_directory_index &&
                       (form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_udata)) {
                f.dir = form == DW_FORM_udata ? r.Leb() : r.Fixed(form == DW_FORM_data1 ? 1 : 2);
            } else {
                if (type == DW_LNCT_directory_index) f.dir = ~0ull;
                if (!SkipForm(r, form, offsetSize)) return false;
            }
        }
        if (!r.ok) return false;
        out->push_back(std::move(f));
    }
    return true;
}

// An older table's file entry after its name (directory, time, length); its name
// read by the caller.
bool ReadFileEntry(Reader& r, std::string name, std::vector<DWA_TABLE_FILE>* files) {
    DWA_TABLE_FILE f;
    f.dir = r.Leb();
    r.Leb();  // modification time
    r.Leb();  // length
    f.named = !name.empty();
    f.name = std::move(name);
    files->push_back(std::move(f));
    return r.ok;
}

}  // namespace

bool DWA_LineHeaderCountsFit(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian) {
    if (!section || offset >= size) return true;
    Reader r{section, offset, size, bigEndian};
    Head h;
    if (!LineHead(r, true, &h) || h.version != 5) return true;
    r.end = h.program;
    bool readOn = false;
    if (!ListFits(r, h.offsetSize, &readOn)) return false;  // the directories
    return !readOn || ListFits(r, h.offsetSize, &readOn);  // the file names
}

bool DWA_Dwarf5RowFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        std::vector<uint32_t>* files) {
    files->clear();
    if (!section || offset >= size) return false;
    Reader r{section, offset, size, bigEndian};
    Head h;
    if (!LineHead(r, false, &h) || h.version != 5) return false;
    const std::vector<uint8_t>& operands = h.operands;
    const unsigned opcodeBase = unsigned(operands.size() + 1);
    r.at = h.program;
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

bool DWA_LineTableFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        const DWA_LINE_STRINGS& strings, std::vector<std::string>* dirs,
                        std::vector<DWA_TABLE_FILE>* files) {
    dirs->clear();
    files->clear();
    if (!section || offset >= size) return false;
    Reader r{section, offset, size, bigEndian};
    Head h;
    if (!LineHead(r, false, &h)) return false;
    const uint64_t tableEnd = r.end;
    r.end = h.program;
    bool known = false;
    std::string name;
    if (h.version >= 5) {
        std::vector<DWA_TABLE_FILE> listed;
        if (!ReadList5(r, h.offsetSize, strings, &listed)) return false;
        for (DWA_TABLE_FILE& d : listed) dirs->push_back(std::move(d.name));
        return ReadList5(r, h.offsetSize, strings, files);
    }
    for (;;) {  // the include directories, up to an empty name
        if (!ReadName(r, DW_FORM_string, h.offsetSize, strings, &name, &known)) return false;
        if (name.empty()) break;
        dirs->push_back(name);
    }
    for (;;) {  // the files, up to an empty name
        if (!ReadName(r, DW_FORM_string, h.offsetSize, strings, &name, &known)) return false;
        if (name.empty()) break;
        if (!ReadFileEntry(r, std::move(name), files)) return false;
    }
    // The files the program defines, in program order.
    r.at = h.program;
    r.end = tableEnd;
    const unsigned opcodeBase = unsigned(h.operands.size() + 1);
    while (r.ok && r.at < r.end) {
        const unsigned op = unsigned(r.Fixed(1));
        if (op >= opcodeBase) continue;
        if (op == 0) {
            const uint64_t n = r.Leb();
            if (!r.ok || n > r.end - r.at) return false;
            const uint64_t next = r.at + n;
            if (n > 0 && section[r.at] == DW_LNE_define_file) {
                Reader entry{section, r.at + 1, next, bigEndian};
                if (!ReadName(entry, DW_FORM_string, h.offsetSize, strings, &name, &known) ||
                    !ReadFileEntry(entry, std::move(name), files))
                    return false;
            }
            r.at = next;
        } else if (op == DW_LNS_fixed_advance_pc) {
            r.Fixed(2);
        } else {
            for (unsigned i = 0; i < h.operands[op - 1]; i++) r.Leb();
        }
    }
    return r.ok;
}
