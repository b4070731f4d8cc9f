#pragma once
// A small Cortex-M program file made around a fuzz input: an ELF32 little-endian ARM
// executable of 4 KiB of code (zeros) at 0x08000000 (section 1) and the sections given
// (sections 2 on, each input one of them), written as the linker lays a program out: the sections'
// bytes, then their names, then the section headers.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo::fuzz {

constexpr uint32_t kProgramCodeAddress = 0x08000000, kProgramCodeSize = 0x1000;

struct ProgramSection {
    std::string name;
    const uint8_t* bytes;
    size_t size;
    uint32_t type = 1;  ///< SHT_PROGBITS
    uint32_t link = 0, entrySize = 0;
};

inline std::vector<uint8_t> SmallArmProgram(const std::vector<ProgramSection>& extra) {
    auto put16 = [](std::vector<uint8_t>& out, size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
    auto put32 = [](std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    std::string names(1, '\0');
    auto name = [&](const std::string& n) {
        const uint32_t at = uint32_t(names.size());
        names += n + '\0';
        return at;
    };
    struct Header {
        uint32_t name, type, flags, addr;
        size_t offset, size;
        uint32_t align, link = 0, entrySize = 0;
    };
    std::vector<Header> headers{{}};
    std::vector<uint8_t> elf(0x100 + kProgramCodeSize, 0);
    headers.push_back({name(".text"), 1, 6, kProgramCodeAddress, 0x100, kProgramCodeSize, 4});  // SHF_ALLOC|SHF_EXECINSTR
    for (const ProgramSection& s : extra) {
        headers.push_back({name(s.name), s.type, 0, 0, elf.size(), s.size, 1, s.link, s.entrySize});
        elf.insert(elf.end(), s.bytes, s.bytes + s.size);
    }
    const uint32_t shstrtab = name(".shstrtab");
    headers.push_back({shstrtab, 3, 0, 0, elf.size(), names.size(), 1});  // STRTAB
    elf.insert(elf.end(), names.begin(), names.end());
    elf.resize((elf.size() + 3) & ~size_t(3), 0);
    const size_t table = elf.size();
    elf.resize(table + 40 * headers.size(), 0);
    for (size_t i = 0; i < headers.size(); i++) {
        const Header& h = headers[i];
        const size_t at = table + 40 * i;
        put32(elf, at, h.name);
        put32(elf, at + 4, h.type);
        put32(elf, at + 8, h.flags);
        put32(elf, at + 12, h.addr);
        put32(elf, at + 16, uint32_t(h.offset));
        put32(elf, at + 20, uint32_t(h.size));
        put32(elf, at + 24, h.link);
        put32(elf, at + 32, h.align);
        put32(elf, at + 36, h.entrySize);
    }
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(elf.data(), ident, sizeof ident);
    put16(elf, 16, 2);   // ET_EXEC
    put16(elf, 18, 40);  // EM_ARM
    put32(elf, 20, 1);
    put32(elf, 24, kProgramCodeAddress | 1);
    put32(elf, 32, uint32_t(table));
    put32(elf, 36, 0x05000200);  // EABI 5, hard-float
    put16(elf, 40, 52);
    put16(elf, 46, 40);
    put16(elf, 48, uint16_t(headers.size()));
    put16(elf, 50, uint16_t(headers.size() - 1));
    return elf;
}

}  // namespace kelvo::fuzz
