/*
 * Reads the build attributes stored in an ELF file and turns them into a RISC-V architecture
 * string, a list of extension names or a few ARM processor properties. ELF_ForEachFileAttribute
 * walks the nested length-prefixed blocks, with a bounded Cursor for each level. The RISC-V and
 * ARM readers give it a vendor name, a function that tells how a tag's value is encoded, and a
 * callback that picks out tags. The program-level functions ask ELF_GetProgramFile for the file on
 * each call and test its machine before they look for the section.
 */
#include "elf_riscv_attrs.h"

#include <cctype>
#include <functional>

#include "elf_query.h"

namespace {

// The same number as kShtArmAttributes, since this range of section types is specific to the
// processor. The type alone is therefore ambiguous, and both readers check e_machine first.
constexpr uint32_t kShtRiscvAttributes = 0x70000003;
constexpr uint16_t kEmRiscv = 243;
constexpr uint64_t kTagFile = 1;
constexpr uint64_t kTagRiscvArch = 5;
constexpr uint32_t kShtArmAttributes = 0x70000003;
constexpr uint16_t kEmArm = 40;

// A reader over the section's bytes that never reads past `end`.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    bool bigEndian;
    // Once false it stays false, and later reads fail too because Fail moves to the end. Callers
    // can make several reads and test this once.
    bool ok = true;

    uint32_t U32() {
        // Compares the bytes left, so no pointer beyond the end is formed.
        if (end - at < 4) return Fail();
        // Built byte by byte, so neither alignment nor the host's byte order matters. The casts
        // keep a top byte of 0x80 or more from shifting into a sign bit.
        const uint32_t v = bigEndian ? uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]
                                     : uint32_t(at[3]) << 24 | uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0];
        at += 4;
        return v;
    }
    // Seven bits per byte, lowest group first, with the high bit meaning that more follow: 0x81
    // 0x01 gives 1 + (1 << 7) = 129. The shift limit allows ten bytes; a longer number, or one cut
    // off by the end, fails.
    uint64_t Uleb() {
        uint64_t v = 0;
        for (int shift = 0; at < end && shift < 64; shift += 7) {
            const uint8_t b = *at++;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return Fail();
    }
    std::string Ntbs() {
        const uint8_t* start = at;
        while (at < end && *at) ++at;
        // A text without a terminator inside the range is a failure. An empty but terminated text
        // is valid, so only `ok` tells the two apart.
        if (at == end) return Fail(), std::string();
        std::string s(reinterpret_cast<const char*>(start), size_t(at - start));
        ++at;
        return s;
    }
    // Moving to the end stops loops that test `at < end`, and the 0 lets the number readers return
    // this call directly.
    uint32_t Fail() {
        ok = false;
        at = end;
        return 0;
    }
};

}  // namespace

bool ELF_ForEachFileAttribute(const uint8_t* data, uint64_t size, bool bigEndian, const char* vendorName,
                              int (*form)(uint64_t tag),
                              const std::function<bool(uint64_t, uint64_t, const std::string&)>& visit) {
    if (!data || size < 1 || data[0] != 'A') return false;
    Cursor section{data + 1, data + size, bigEndian};
    while (section.ok && section.at < section.end) {
        const uint8_t* start = section.at;
        const uint32_t length = section.U32();
        // The length counts its own four bytes, so it is measured from `start` and cannot be below
        // 4.
        if (!section.ok || length < 4 || uint64_t(length) > uint64_t(section.end - start)) return false;
        Cursor vendor{section.at, start + length, bigEndian};
        // Moves on before the vendor is examined, so that `continue` lands on the next vendor's
        // block.
        section.at = start + length;
        if (vendor.Ntbs() != vendorName || !vendor.ok) continue;
        while (vendor.ok && vendor.at < vendor.end) {
            const uint8_t* subStart = vendor.at;
            const uint64_t tag = vendor.Uleb();
            const uint32_t subLength = vendor.U32();
            // This length counts the tag and itself, at least 1 + 4 bytes. A one-byte tag with
            // length 15 leaves 10 bytes of attributes.
            if (!vendor.ok || subLength < 5 || uint64_t(subLength) > uint64_t(vendor.end - subStart)) return false;
            Cursor attrs{vendor.at, subStart + subLength, bigEndian};
            vendor.at = subStart + subLength;
            // Blocks that apply to single sections or symbols are passed over.
            if (tag != kTagFile) continue;
            while (attrs.ok && attrs.at < attrs.end) {
                const uint64_t attr = attrs.Uleb();
                const int kind = form(attr);
                uint64_t number = 0;
                std::string text;
                // A tag with both forms passes both tests, number first, which is the order in the
                // bytes.
                if (kind != kAttrText) number = attrs.Uleb();
                if (kind != kAttrNumber) text = attrs.Ntbs();
                // Tested before the visit, so the callback does not see a half-read value.
                if (!attrs.ok) return false;
                // A stop asked for by the callback counts as success; the bytes after it are not
                // checked.
                if (!visit(attr, number, text)) return true;
            }
        }
    }
    return true;
}

std::string ELF_ParseRiscvArchAttribute(const uint8_t* data, uint64_t size, bool bigEndian) {
    std::string arch;
    // Odd tags carry a text, even ones a number (the generic rule the RISC-V tags follow too).
    const auto form = [](uint64_t tag) -> int { return (tag & 1) ? kAttrText : kAttrNumber; };
    const bool whole = ELF_ForEachFileAttribute(data, size, bigEndian, "riscv", +form,
                                                [&arch](uint64_t tag, uint64_t, const std::string& text) {
                                                    if (tag != kTagRiscvArch) return true;
                                                    arch = text;
                                                    // Stops at the first architecture tag. Damage before
                                                    // it gives an empty result, damage after it goes
                                                    // unnoticed.
                                                    return false;
                                                });
    return whole ? arch : std::string();
}

uint32_t ELF_GetProgramFlags() {
    const ELF_FILE* f = ELF_GetProgramFile();
    return f && f->header ? f->header->e_flags : 0;
}

std::string ELF_GetProgramRiscvArch() {
    const ELF_FILE* f = ELF_GetProgramFile();
    if (!f || !f->header || f->header->e_machine != kEmRiscv) return {};
    const uint32_t count = ELF_GetNumSections(f);
    for (uint32_t i = 0; i < count; ++i) {
        if (f->sections[i].sh_type != kShtRiscvAttributes) continue;
        const uint8_t* bytes = ELF_GetSectionData(f, i);
        // The first attributes section decides, even when it yields nothing. Byte 5 of the image
        // is the ELF data encoding, where 2 means big-endian. Null bytes go in with size 0 and are
        // refused by the walk.
        return ELF_ParseRiscvArchAttribute(bytes, bytes ? ELF_GetSectionSize(f, i) : 0,
                                           f->image && f->fileSize > 5 && f->image[5] == 2);
    }
    return {};
}

// Scans left to right after the four-character prefix. "rv64gc_zba1p0" gives m, a, f, d, zicsr,
// zifencei, c, zba.
std::vector<std::string> ELF_RiscvArchExtensions(const std::string& arch) {
    std::string text;
    for (char c : arch) text += char(std::tolower(static_cast<unsigned char>(c)));
    if (text.rfind("rv32", 0) != 0 && text.rfind("rv64", 0) != 0) return {};
    std::vector<std::string> names;
    // A name keeps the place of its first mention; repeats are dropped, so "rv32gm" lists "m"
    // once.
    const auto add = [&names](const std::string& name) {
        for (const std::string& n : names)
            if (n == name) return;
        names.push_back(name);
    };
    // Skips a version such as "2p1". The 'p' belongs to it only when a digit follows; otherwise it
    // is left to be read as an extension letter.
    const auto skipVersion = [&text](size_t i) {
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i + 1 < text.size() && text[i] == 'p' && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            }
        return i;
    };
    for (size_t i = 4; i < text.size();) {
        const char c = text[i];
        if (c == '_') {
            ++i;
        } else if (c == 'z' || c == 's' || c == 'x') {
            // A multi-letter extension runs to the next separator; its version
            // is the trailing digits ("zicsr2p0").
            size_t end = text.find('_', i);
            if (end == std::string::npos) end = text.size();
            // Walks back over the version only. "zicsr2p0" loses '0', 'p' and '2' and stops at
            // 'r', while digits inside a name stay: "zve32x1p0" gives "zve32x".
            size_t nameEnd = end;
            while (nameEnd > i && (std::isdigit(static_cast<unsigned char>(text[nameEnd - 1])) ||
                                   (text[nameEnd - 1] == 'p' && nameEnd < end &&
                                    std::isdigit(static_cast<unsigned char>(text[nameEnd])))))
                --nameEnd;
            add(text.substr(i, nameEnd - i));
            i = end;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            if (c == 'g')
                for (const char* n : {"m", "a", "f", "d", "zicsr", "zifencei"}) add(n);
            else if (c != 'i' && c != 'e')
                add(std::string(1, c));
            i = skipVersion(i + 1);
        } else {
            // Stray characters are stepped over, so the loop moves forward on every pass.
            ++i;
        }
    }
    return names;
}

namespace {

// The ARM rule: Tag_CPU_raw_name and Tag_CPU_name are texts, Tag_compatibility a
// number and a text, tags above 32 texts when odd; the rest numbers.
int ArmAttributeForm(uint64_t tag) {
    // Attributes carry no length of their own, so a wrong form here would misplace every attribute
    // read after it.
    if (tag == 4 || tag == 5) return kAttrText;
    if (tag == 32) return kAttrNumberAndText;
    return tag > 32 && (tag & 1) ? kAttrText : kAttrNumber;
}

}  // namespace

ArmBuildAttributes ELF_GetProgramArmAttributes() {
    ArmBuildAttributes a;
    const ELF_FILE* f = ELF_GetProgramFile();
    if (!f || !f->header || f->header->e_machine != kEmArm) return a;
    const uint32_t count = ELF_GetNumSections(f);
    for (uint32_t i = 0; i < count; ++i) {
        if (f->sections[i].sh_type != kShtArmAttributes) continue;
        const uint8_t* bytes = ELF_GetSectionData(f, i);
        // Fresh for each section, so values from one that fails halfway are thrown away.
        ArmBuildAttributes read;
        read.present = ELF_ForEachFileAttribute(
            bytes, bytes ? ELF_GetSectionSize(f, i) : 0, f->image && f->fileSize > 5 && f->image[5] == 2, "aeabi",
            ArmAttributeForm, [&read](uint64_t tag, uint64_t number, const std::string&) {
                if (tag == 6) read.cpuArch = int(number);
                else if (tag == 7) read.profile = char(number);
                else if (tag == 10) read.fpArch = int(number);
                // Never stops early: the whole section must hold together for `present`, and a
                // repeated tag keeps its last value.
                return true;
            });
        if (read.present) return read;
    }
    return a;
}
