// libdwarf's line-program executor as the program reader drives it: the input is a
// .debug_line section (after one byte of choices), put into a small Cortex-M program
// file (4 KiB of code at 0x08000000) whose one compilation unit over the code names the
// section's first line program. With bit 0 of the first byte the section is given
// compressed under the name .zdebug_line (zlib, GNU's form), so the reader inflates it
// first. The file is opened through the program-file interface (its open reads the line
// table beside the unit walk and builds the line map); then the lines at the start,
// middle and end of the code are asked, and the addresses of the lines they name.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "fuzz_support.h"
#include "small_program.h"

namespace {

volatile uint64_t g_Sink;

void Word(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out += char(v >> (8 * i));
}

// The unit's abbreviation: DW_AT_name, DW_AT_comp_dir, DW_AT_low_pc, DW_AT_high_pc (a
// length), DW_AT_stmt_list.
const std::string kAbbrev{"\x01\x11\x00" "\x03\x08" "\x1b\x08" "\x11\x01" "\x12\x06" "\x10\x17" "\x00\x00" "\x00", 16};

// A function symbol over the code (the line map keeps the rows from the first
// function's code on), in the section after its names.
const std::string kSymbolNames{"\0f\0", 3};
std::string Symbols() {
    std::string table(16, '\0');
    Word(table, 1);
    Word(table, kelvo::fuzz::kProgramCodeAddress | 1);  // Thumb
    Word(table, kelvo::fuzz::kProgramCodeSize);
    table += std::string("\x12\x00\x01\x00", 4);  // STB_GLOBAL STT_FUNC, in .text
    return table;
}

// A DWARF 4 unit over the code whose line program is at offset 0.
std::string Unit() {
    std::string die("\x01" "u.c\0" "/w\0", 8);
    Word(die, kelvo::fuzz::kProgramCodeAddress);
    Word(die, kelvo::fuzz::kProgramCodeSize);
    Word(die, 0);
    std::string unit;
    Word(unit, uint32_t(7 + die.size()));
    unit += std::string("\x04\x00" "\x00\x00\x00\x00" "\x04", 7);  // version 4, abbreviations at 0, 4-byte addresses
    return unit + die;
}

// GNU's compressed section: "ZLIB", the big-endian size, the zlib stream.
std::string Compressed(const uint8_t* bytes, size_t size) {
    uLongf length = compressBound(uLong(size));
    std::string out("ZLIB", 4);
    for (int i = 7; i >= 0; i--) out += char(uint64_t(size) >> (8 * i));
    const size_t head = out.size();
    out.resize(head + length);
    if (compress2(reinterpret_cast<Bytef*>(&out[head]), &length, bytes, uLong(size), 9) != Z_OK) return {};
    out.resize(head + length);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    ELFW_RegisterServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool compressed = data[0] & 1;
    const uint8_t* line = data + 1;
    const size_t lineSize = size - 1;
    const std::string packed = compressed ? Compressed(line, lineSize) : std::string();
    const std::string info = Unit(), symbols = Symbols();
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    const std::vector<uint8_t> elf = kelvo::fuzz::SmallArmProgram(
        {{".strtab", bytes(kSymbolNames), kSymbolNames.size(), 3},
         {".symtab", bytes(symbols), symbols.size(), 2, 2, 16},
         compressed ? kelvo::fuzz::ProgramSection{".zdebug_line", bytes(packed), packed.size()}
                    : kelvo::fuzz::ProgramSection{".debug_line", line, lineSize},
         {".debug_abbrev", bytes(kAbbrev), kAbbrev.size()},
         {".debug_info", bytes(info), info.size()}});
    const QString path = kelvo::fuzz::WriteScratchQFile("line_program.elf", elf.data(), elf.size());
    if (ELFW_Open(path) == 0 && ELFW_File) {
        uint64_t sink = 0;
        for (uint64_t at : {0u, kelvo::fuzz::kProgramCodeSize / 2, kelvo::fuzz::kProgramCodeSize - 2}) {
            const uint64_t pc = kelvo::fuzz::kProgramCodeAddress + at;
            const CSrcLoc loc = ELFW_GetSrcLocByAddr(pc);
            sink += loc.file + loc.line + uint64_t(ELFW_GetLineEntriesByAddr(pc).size());
            sink += ELFW_GetNextLineAddr(pc) + ELFW_GetPrevLineAddr(pc);
            if (loc.line) sink += uint64_t(ELFW_GetAddrsBySrcLoc(loc).size());
        }
        g_Sink = sink;
    }
    ELFW_Close();
    return 0;
}
