// demofirm.elf as binutils sees it: ELF header and attributes, load segments,
// symbols, the vector table, the init table and the DWARF compile units.

#include "kelvo_test_support.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_DEMOFIRM_ELF;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFlashSize = 0x20000;
constexpr uint32_t kRam = 0x20000000;
// One past the last RAM byte. The stack grows down from here, so the same value serves as the end
// of RAM, the stack end symbol and the first word of the vector table.
constexpr uint32_t kStackEnd = 0x20010000;
constexpr uint32_t kStackSize = 0x800;
// 16 system entries plus 85 device interrupt positions, which makes a table of 404 bytes.
constexpr uint32_t kVectorWords = 101;

// The size is optional because nm prints no size column for symbols that carry none. A comparison
// such as size == 4u is false for an empty optional, so a lost size fails a test instead of
// passing as zero.
struct Symbol {
    uint32_t address = 0;
    std::optional<uint32_t> size;
    char type = '?';
};

// A failing tool is recorded with EXPECT, which does not stop the test: the caller still gets
// whatever was printed and parses it. argv must not be empty, since argv[0] names the tool in the
// message.
std::string RunOk(const std::vector<std::string>& argv) {
    const ToolResult r = RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << " failed: " << r.err;
    return r.out;
}

// stoul skips leading blanks, accepts an optional 0x and stops at the first character that is not
// a hex digit, so callers may pass text that runs on after the number. Text without a leading
// number throws.
uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

// nm -S -n: "address [size] type name".
std::map<std::string, Symbol> ReadSymbols() {
    std::map<std::string, Symbol> symbols;
    for (const std::string& line : SplitLines(RunOk({KELVO_PEER_ARM_NM, "-S", "-n", kElf}))) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        Symbol s;
        // "20000000 00000004 B NumPrimes" becomes address kRam, size 4, type 'B'. When a name
        // occurs twice the later line wins, which is the higher address because -n sorts
        // numerically.
        if (f.size() == 4) {
            s.address = Hex(f[0]);
            s.size = Hex(f[1]);
            s.type = f[2][0];
            symbols[f[3]] = s;
        } else if (f.size() == 3) {
            // Here the size stays empty. Lines with fewer fields, such as undefined symbols that
            // have no address, match neither case and are dropped.
            s.address = Hex(f[0]);
            s.type = f[1][0];
            symbols[f[2]] = s;
        }
    }
    return symbols;
}

// objdump -s of the allocated flash sections, as one address -> byte map.
std::map<uint32_t, uint8_t> ReadFlashBytes() {
    std::map<uint32_t, uint8_t> bytes;
    // The -j list keeps out sections that are not loaded, such as the debug information, whose
    // dump addresses start at 0 and would add bytes that are not in flash.
    const std::string dump = RunOk({KELVO_PEER_ARM_OBJDUMP, "-s", "-j", ".vectors", "-j", ".init", "-j", ".text",
                                  "-j", ".rodata", "-j", ".tolvan.init.table", "-j", ".tolvan.init", kElf});
    for (const std::string& line : SplitLines(dump)) {
        // " 8000000 00000120 29020008 a9010008 3d020008  ... )......."
        if (line.size() < 2 || line[0] != ' ' || !isxdigit(static_cast<unsigned char>(line[1]))) continue;
        // The hex columns have a fixed width; the text column after them may look like hex.
        const size_t hexStart = line.find(' ', 1);
        if (hexStart == std::string::npos) continue;
        uint32_t address = Hex(line.substr(1, hexStart - 1));
        // Four groups of eight digits and three blanks make 35 characters. A short last row is
        // padded with blanks, so the extraction below ends early and adds no bytes.
        std::istringstream in(line.substr(hexStart + 1, 35));
        for (std::string word; in >> word;)
            for (size_t i = 0; i + 1 < word.size(); i += 2)
                bytes[address++] = static_cast<uint8_t>(Hex(word.substr(i, 2)));
    }
    return bytes;
}

// Assembles four bytes with the lowest address as the least significant. The dump bytes 00 00 01
// 20 at kFlash give 0x20010000, which is kStackEnd. An absent byte records a failure and counts as
// zero, so the test runs on.
uint32_t Word(const std::map<uint32_t, uint8_t>& bytes, uint32_t address) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const auto it = bytes.find(address + i);
        EXPECT_NE(it, bytes.end()) << "no flash byte at 0x" << std::hex << address + i;
        if (it != bytes.end()) value |= static_cast<uint32_t>(it->second) << (8 * i);
    }
    return value;
}

// Reads the aligned word around the address and uses address bit 1 to choose its half: 0x080001FE
// reads the word at 0x080001FC and shifts it right by 16. The address must be even, and the other
// half of the word must be in the map too, or Word records a failure.
uint16_t Halfword(const std::map<uint32_t, uint8_t>& bytes, uint32_t address) {
    return static_cast<uint16_t>(Word(bytes, address & ~3u) >> (8 * (address & 2)));
}

// Depth 0 is a compile unit and depth 1 its direct children. There is no link to the parent, so
// readers rely on the order of the list.
struct Die {
    int depth = 0;
    std::string tag;
    std::map<std::string, std::string> attributes;
};

// objdump --dwarf=info, one entry per DIE with its attributes' printed values.
std::vector<Die> ReadDies() {
    std::vector<Die> dies;
    for (const std::string& line : SplitLines(RunOk({KELVO_PEER_ARM_OBJDUMP, "--dwarf=info", kElf}))) {
        // " <1><8d>: Abbrev Number: 5 (DW_TAG_subprogram)"
        if (line.rfind(" <", 0) == 0 && line.find("Abbrev Number") != std::string::npos) {
            Die die;
            // Parsing starts after " <" and stoi stops at the '>', so " <1><8d>" gives 1.
            die.depth = std::stoi(line.substr(2));
            const size_t open = line.find("(DW_TAG_");
            if (open == std::string::npos) continue;  // a null entry ends a list of children
            die.tag = line.substr(open + 1, line.find(')', open) - open - 1);
            dies.push_back(die);
            continue;
        }
        // "    <8e>   DW_AT_name        : (indirect string, offset: 0x45): puts"
        const size_t at = line.find("DW_AT_");
        // An attribute belongs to the DIE read last, so one printed before the first DIE has no
        // owner and is skipped.
        if (at == std::string::npos || dies.empty()) continue;
        const size_t colon = line.find(" : ", at);
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(at, line.find_first_of(' ', at) - at);
        std::string value = line.substr(colon + 3);
        // Cuts the form prefix, so "(indirect string, offset: 0x45): puts" is stored as "puts".
        // Names stored inline have no such prefix and stay as printed.
        if (value.rfind("(indirect", 0) == 0) value = value.substr(value.find("): ") + 3);
        dies.back().attributes[name] = value;
    }
    return dies;
}

// Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole path is kept.
// The cut is at the first dot of the file name: "src/demofirm.c" gives "demofirm", and an empty
// path stays empty.
std::string Stem(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    return base.substr(0, base.find('.'));
}

// GoogleTest builds a new fixture for each test, so the symbols are read afresh each time. Flash
// bytes and DIEs take further objdump runs, which only the tests that need them start.
class DemofirmImage : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);  // built only with the ARM toolchain
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
        symbols_ = ReadSymbols();
    }

    // An unknown name records a failure and yields a shared empty Symbol (address 0, no size, type
    // '?'), so the checks after it still run. The reference stays valid for the whole test because
    // symbols_ is not changed after SetUp.
    const Symbol& Sym(const std::string& name) {
        static const Symbol missing;
        const auto it = symbols_.find(name);
        EXPECT_NE(it, symbols_.end()) << "no symbol " << name;
        return it == symbols_.end() ? missing : it->second;
    }

    std::map<std::string, Symbol> symbols_;
};

TEST_F(DemofirmImage, HeaderIsAnEabi5ExecutableForTheArmv7MicrocontrollerProfile) {
    const std::string out = RunOk({KELVO_PEER_ARM_READELF, "-hA", "-W", kElf});
    EXPECT_NE(out.find("ELF32"), std::string::npos);
    EXPECT_NE(out.find("little endian"), std::string::npos);
    EXPECT_NE(out.find("EXEC (Executable file)"), std::string::npos);
    EXPECT_NE(out.find("Machine:                           ARM"), std::string::npos);
    EXPECT_NE(out.find("Version5 EABI"), std::string::npos);
    EXPECT_NE(out.find("Tag_CPU_arch: v7E-M"), std::string::npos);
    EXPECT_NE(out.find("Tag_CPU_arch_profile: Microcontroller"), std::string::npos);
    EXPECT_NE(out.find("Tag_THUMB_ISA_use: Thumb-2"), std::string::npos);
    EXPECT_NE(out.find("Tag_FP_arch: VFPv4-D16"), std::string::npos);

    // The entry point is Reset_Handler with the Thumb bit set.
    const std::string key = "Entry point address:";
    const size_t at = out.find(key);
    // This has to stop the test: with npos the offset below would wrap around and parse unrelated
    // text.
    ASSERT_NE(at, std::string::npos);
    const uint32_t entry = Hex(out.substr(at + key.size()));
    EXPECT_EQ(entry, 0x080003EBu);
    EXPECT_EQ(Sym("Reset_Handler").address, 0x080003EAu);
    EXPECT_EQ(Sym("reset_handler").address, 0x080003EAu);
}

TEST_F(DemofirmImage, ThreeLoadSegmentsFlashDataAndStack) {
    struct Segment {
        uint32_t vaddr, fileSize, memSize;
        std::string flags;
    };
    std::vector<Segment> loads;
    int headers = 0;
    for (const std::string& line : SplitLines(RunOk({KELVO_PEER_ARM_READELF, "-lW", kElf}))) {
        std::istringstream in(line);
        std::string type, offset, vaddr, paddr, fileSize, memSize;
        // The table's own heading line also has six words, but its second one is "Offset" and not
        // a 0x number, so it is rejected here.
        if (!(in >> type >> offset >> vaddr >> paddr >> fileSize >> memSize) || offset.rfind("0x", 0) != 0) continue;
        // Counted before the LOAD filter. With three headers and three loads expected below, a
        // segment of another type would show up as a mismatch.
        ++headers;
        if (type != "LOAD") continue;
        std::string rest, flags;
        std::getline(in, rest);
        // Flags are the letters before the alignment column: "R E 0x1000" or "RW  0x1000".
        flags = rest.substr(0, rest.find("0x"));
        // The tail is trimmed first, then the front: " R E " becomes "R E" and keeps its inner
        // blank. If there are no flags, npos + 1 is 0 and the whole string is erased.
        flags.erase(flags.find_last_not_of(' ') + 1);
        flags.erase(0, flags.find_first_not_of(' '));
        loads.push_back({Hex(vaddr), Hex(fileSize), Hex(memSize), flags});
    }
    EXPECT_EQ(headers, 3);
    ASSERT_EQ(loads.size(), 3u);

    // Flash: vector table, code, strings and init table, all in the file.
    EXPECT_EQ(loads[0].vaddr, kFlash);
    EXPECT_EQ(loads[0].flags, "R E");
    EXPECT_EQ(loads[0].fileSize, loads[0].memSize);
    EXPECT_EQ(loads[0].fileSize, 0x44Eu);
    EXPECT_EQ(Sym("__FLASH_segment_used_end__").address, kFlash + 0x44Eu);

    // Zero-initialised data: NumPrimes and aIsPrime, rounded up to 8 bytes, nothing in the file.
    EXPECT_EQ(loads[1].vaddr, kRam);
    EXPECT_EQ(loads[1].flags, "RW");
    EXPECT_EQ(loads[1].fileSize, 0u);
    // 4 + 1000 = 1004 bytes, and the next multiple of 8 is 1008, or 0x3F0.
    EXPECT_EQ(loads[1].memSize, 0x3F0u);

    // The stack: 2 KiB at the top of the 64 KiB of RAM.
    EXPECT_EQ(loads[2].vaddr, kStackEnd - kStackSize);
    EXPECT_EQ(loads[2].flags, "RW");
    EXPECT_EQ(loads[2].fileSize, 0u);
    EXPECT_EQ(loads[2].memSize, kStackSize);
}

TEST_F(DemofirmImage, DataObjectsStackAndHeapSitWhereTheMemoryMapSays) {
    EXPECT_EQ(Sym("NumPrimes").address, kRam);
    EXPECT_EQ(Sym("NumPrimes").size, 4u);
    EXPECT_EQ(Sym("NumPrimes").type, 'B');
    EXPECT_EQ(Sym("aIsPrime").address, kRam + 4);
    EXPECT_EQ(Sym("aIsPrime").size, 1000u);
    EXPECT_EQ(Sym("aIsPrime").type, 'B');

    EXPECT_EQ(Sym("__stack_end__").address, kStackEnd);
    EXPECT_EQ(Sym("__stack_start__").address, kStackEnd - kStackSize);
    // Start and end are equal, so the heap is empty. Both lie at the rounded end of the data
    // segment, kRam + 0x3F0.
    EXPECT_EQ(Sym("__heap_start__").address, 0x200003F0u);
    EXPECT_EQ(Sym("__heap_end__").address, 0x200003F0u);
    EXPECT_EQ(Sym("__FLASH_segment_start__").address, kFlash);
    EXPECT_EQ(Sym("__FLASH_segment_end__").address, kFlash + kFlashSize);
    EXPECT_EQ(Sym("__RAM_segment_start__").address, kRam);
    EXPECT_EQ(Sym("__RAM_segment_end__").address, kStackEnd);
}

TEST_F(DemofirmImage, SemihostingStopPointIsATwoByteReturn) {
    const Symbol& halt = Sym("TOLVAN_SEMIHOST_DebugHalt");
    EXPECT_EQ(halt.type, 'T');
    EXPECT_EQ(halt.size, 2u);
    const auto flash = ReadFlashBytes();
    EXPECT_EQ(Halfword(flash, halt.address), 0x4770) << "expected bx lr";

    for (const char* name : {"TOLVAN_SEMIHOST_X_Request", "TOLVAN_SEMIHOST_Write0", "TOLVAN_SEMIHOST_WriteC", "puts",
                             "memset", "main", "_start", "__TOLVAN_init_zero", "HardFault_Handler"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(Sym(name).size.value_or(0), 0u);
        EXPECT_TRUE(Sym(name).type == 'T' || Sym(name).type == 't');
    }
    EXPECT_EQ(Sym("_CalcPrimes").type, 't');
    EXPECT_EQ(Sym("__startup_complete").address, Sym("__TOLVAN_init_done").address);
    EXPECT_EQ(Sym("exit").address, Sym("__TOLVAN_init_done").address + 4) << "exit follows the call of main";
    EXPECT_EQ(Halfword(flash, Sym("exit").address), 0xE7FE) << "exit is a branch to itself";
}

TEST_F(DemofirmImage, VectorTableHoldsStackPointerSystemHandlersAndDeviceInterrupts) {
    const auto flash = ReadFlashBytes();
    EXPECT_EQ(Sym("_vectors").address, kFlash);
    EXPECT_EQ(Sym("_vectors_end").address, kFlash + kVectorWords * 4);

    // Maps a handler address back to a name for the device interrupts. Only global code and weak
    // symbols take part, and emplace keeps the alphabetically first name when several share an
    // address.
    std::map<uint32_t, std::string> byAddress;
    for (const auto& [name, s] : symbols_)
        if (s.type == 'W' || s.type == 'T') byAddress.emplace(s.address, name);

    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < kVectorWords; ++i) words.push_back(Word(flash, kFlash + 4 * i));
    EXPECT_EQ(words[0], kStackEnd);
    // The index is the vector number and nullptr marks a position that must be zero. Entry 0 is
    // the exception: it holds the stack pointer and is checked above, so the loop starts at 1.
    const char* system[16] = {nullptr,         "Reset_Handler", "NMI_Handler",      "HardFault_Handler",
                              "MemManage_Handler", "BusFault_Handler", "UsageFault_Handler", nullptr,
                              nullptr,         nullptr,         nullptr,            "SVC_Handler",
                              "DebugMon_Handler", nullptr,      "PendSV_Handler",   "SysTick_Handler"};
    for (uint32_t i = 1; i < 16; ++i) {
        SCOPED_TRACE("vector " + std::to_string(i));
        if (!system[i]) {
            EXPECT_EQ(words[i], 0u);
            continue;
        }
        // The table stores the address with the Thumb bit while nm prints it without:
        // Reset_Handler at 0x080003EA appears as 0x080003EB.
        EXPECT_EQ(words[i], Sym(system[i]).address | 1u);
    }

    // Device interrupts: 56 handlers, 29 reserved positions.
    int handlers = 0, reserved = 0;
    for (uint32_t i = 16; i < kVectorWords; ++i) {
        SCOPED_TRACE("IRQ " + std::to_string(i - 16));
        if (words[i] == 0) {
            ++reserved;
            continue;
        }
        ++handlers;
        EXPECT_EQ(words[i] & 1u, 1u) << "Thumb bit";
        const auto it = byAddress.find(words[i] & ~1u);
        ASSERT_NE(it, byAddress.end());
        EXPECT_NE(it->second.find("_IRQHandler"), std::string::npos) << it->second;
    }
    EXPECT_EQ(handlers, 56);
    EXPECT_EQ(reserved, 29);
    EXPECT_EQ(words[16], Sym("WWDG_IRQHandler").address | 1u);
    // A device interrupt sits at 16 plus its IRQ number, so IRQ 23 is word 39. The last word, 100,
    // is IRQ 84.
    EXPECT_EQ(words[16 + 23], Sym("EXTI9_5_IRQHandler").address | 1u);
    EXPECT_EQ(words[16 + 67], Sym("OTG_FS_IRQHandler").address | 1u);
    EXPECT_EQ(words[16 + 81], Sym("FPU_IRQHandler").address | 1u);
    EXPECT_EQ(words[100], Sym("SPI4_IRQHandler").address | 1u);
}

TEST_F(DemofirmImage, DefaultHandlersAreWeakTwoByteBranchesToThemselves) {
    const auto flash = ReadFlashBytes();
    int weak = 0;
    for (const auto& [name, s] : symbols_) {
        if (s.type != 'W') continue;
        SCOPED_TRACE(name);
        ++weak;
        EXPECT_EQ(s.size, 2u);
        EXPECT_EQ(Halfword(flash, s.address), 0xE7FE) << "b .";
    }
    // The eight are the system handlers in the vector table other than Reset_Handler and
    // HardFault_Handler, which are strong. A program that defines one of the weak handlers itself
    // lowers this count.
    EXPECT_EQ(weak, 8 + 56);
    EXPECT_EQ(Sym("Reset_Handler").type, 'T');
    EXPECT_EQ(Sym("HardFault_Handler").type, 'T');
}

TEST_F(DemofirmImage, InitTableClearsTheDataThenEntersMain) {
    const auto flash = ReadFlashBytes();
    // The table is four words long: a routine, its two arguments (start and length), then the
    // address that ends the start-up. It thus ends at 0x0800043C, exactly where __TOLVAN_init_zero
    // begins.
    const uint32_t table = 0x0800042C;
    EXPECT_EQ(Sym("__TOLVAN_init_table__").address, table);
    EXPECT_EQ(Word(flash, table + 0), 0x0800043Du) << "__TOLVAN_init_zero";
    EXPECT_EQ(Word(flash, table + 4), kRam);
    // This is the exact size of the two objects, not the 1008 bytes of the rounded segment.
    EXPECT_EQ(Word(flash, table + 8), 1004u) << "NumPrimes and aIsPrime";
    EXPECT_EQ(Word(flash, table + 12), 0x080001FBu) << "__TOLVAN_init_done";
    EXPECT_EQ(Sym("__TOLVAN_init_zero").address, 0x0800043Cu);
    EXPECT_EQ(Sym("__TOLVAN_init_done").address, 0x080001FAu);
    EXPECT_EQ(Sym("__startup_complete").address, 0x080001FAu);
}

// "Error" then "Success", the latter at 0x08000424. The compiler aligns each string to
// 4 bytes, so "Error" starts at 0x0800041C, two bytes before the image's 0x0800041E.
TEST_F(DemofirmImage, ReadOnlyStringsAreInFlashInTheirOrder) {
    const auto flash = ReadFlashBytes();
    auto text = [&](uint32_t at, size_t n) {
        std::string t;
        // Stops at the first address missing from the dump, so a gap gives a shorter string and a
        // failed comparison instead of an exception from at().
        for (uint32_t a = at; a < at + n && flash.count(a); ++a) t.push_back(static_cast<char>(flash.at(a)));
        return t;
    };
    // The explicit length keeps the terminating zero in the comparison; a plain literal would be
    // cut before it. The second string ends at 0x0800042C, where the init table starts.
    EXPECT_EQ(text(0x0800041C, 6), std::string("Error\0", 6));
    EXPECT_EQ(text(0x08000424, 8), std::string("Success\0", 8));
}

TEST_F(DemofirmImage, DwarfHasTheProgramAndThreeStartUpCompileUnits) {
    const std::vector<Die> dies = ReadDies();
    // A multiset, so a unit that appears twice in the image fails the comparison below.
    std::multiset<std::string> units;
    std::set<std::string> programFunctions, programVariables;
    std::string current, producer;
    for (const Die& die : dies) {
        if (die.tag == "DW_TAG_compile_unit") {
            // objdump prints a unit before its children, so this name holds for the DIEs that
            // follow until the next unit.
            current = Stem(die.attributes.count("DW_AT_name") ? die.attributes.at("DW_AT_name") : "");
            units.insert(current);
            if (current == "demofirm") producer = die.attributes.count("DW_AT_producer") ? die.attributes.at("DW_AT_producer") : "";
            continue;
        }
        // Depth 1 keeps the program's file-level entries and leaves out locals and parameters,
        // which are nested deeper.
        if (current != "demofirm" || die.depth != 1 || !die.attributes.count("DW_AT_name")) continue;
        // Only a subprogram with code has a start address here, so mere declarations are not
        // counted.
        if (die.tag == "DW_TAG_subprogram" && die.attributes.count("DW_AT_low_pc"))
            programFunctions.insert(die.attributes.at("DW_AT_name"));
        if (die.tag == "DW_TAG_variable") programVariables.insert(die.attributes.at("DW_AT_name"));
    }
    EXPECT_EQ(units, (std::multiset<std::string>{"demofirm", "TOLVAN_THUMB_Startup", "stm32f401xc_Vectors",
                                                 "STM32F4xx_Startup"}));
    EXPECT_EQ(programFunctions, (std::set<std::string>{"main", "_CalcPrimes"}));
    EXPECT_EQ(programVariables, (std::set<std::string>{"NumPrimes", "aIsPrime"}));
    EXPECT_NE(producer.find("-O0"), std::string::npos) << producer;
}

// A subprogram whose start carries the Thumb bit would make debuggers place a
// PC in the function before it (the assembler does that for .type'd functions).
TEST_F(DemofirmImage, NoDwarfFunctionStartsOnAnOddAddress) {
    for (const Die& die : ReadDies()) {
        // Subprograms without a start address have nothing to check. The next line falls back to
        // "?" because a DIE may lack a name of its own.
        if (die.tag != "DW_TAG_subprogram" || !die.attributes.count("DW_AT_low_pc")) continue;
        SCOPED_TRACE(die.attributes.count("DW_AT_name") ? die.attributes.at("DW_AT_name") : "?");
        EXPECT_EQ(Hex(die.attributes.at("DW_AT_low_pc")) & 1u, 0u);
    }
}

}  // namespace
}  // namespace kelvo::test
