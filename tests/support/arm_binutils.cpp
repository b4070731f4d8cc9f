/*
 * Runs nm, readelf, objdump and gdb on an ELF file and turns their printed text into addresses,
 * maps and strings that tests can compare. The symbol helpers share one nm lookup, with all ones
 * standing for a symbol that was not found. LoadedBytes builds on LoadRows, NextLineStart searches
 * a map like the one DecodedLineRows returns, and the last two functions parse gdb output such as
 * GdbBatch gives back. Nothing is cached between calls apart from compiled patterns and a constant
 * string.
 */
#include "arm_binutils.h"

#include "regex_instances.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <thread>

#include "kelvo_test_support.h"

namespace kelvo::test {

// Clears bit 0, which marks a Thumb function, so the result is the instruction's address: 0x101
// becomes 0x100. The not-found value is passed through unmasked, or callers comparing with ~0
// would miss it.
uint64_t NmSymbolAddress(const std::string& elf, const std::string& symbol, uint64_t* size) {
    const uint64_t value = NmSymbolValue(elf, symbol, size);
    return value == ~0ull ? value : value & ~1ull;
}

// Keeps bit 0 as nm shows it and pads to at least eight digits, so 0x101 gives "00000101"; a
// missing symbol gives an empty string.
std::string NmSymbolText(const std::string& elf, const std::string& symbol) {
    const uint64_t value = NmSymbolValue(elf, symbol);
    if (value == ~0ull) return {};
    char text[20];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(value));
    return text;
}

// The first line whose last field equals the symbol wins. An undefined symbol has no address, so
// its two fields are skipped. When nothing matches, *size is left untouched.
uint64_t NmSymbolValue(const std::string& elf, const std::string& symbol, uint64_t* size) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_NM, "-S", elf});
    for (const std::string& line : SplitLines(r.out)) {
        // "address size type name", or "address type name" for a symbol without a size.
        // Split by fields: a type letter that is also a hex digit (A, B, D) must not
        // read as a size.
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string field; in >> field;) fields.push_back(field);
        if ((fields.size() != 3 && fields.size() != 4) || fields.back() != symbol) continue;
        if (size) *size = fields.size() == 4 ? std::strtoull(fields[1].c_str(), nullptr, 16) : 0;
        return std::strtoull(fields[0].c_str(), nullptr, 16);
    }
    return ~0ull;
}

// -W keeps each program header on one line, which the pattern relies on. Its four numbers are file
// offset, virtual address, physical address and file size.
std::vector<LoadRow> LoadRows(const std::string& readelf, const std::string& elf) {
    const ToolResult r = RunTool({readelf, "-lW", elf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    static const std::regex row(R"(^\s+LOAD\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+))");
    std::vector<LoadRow> rows;
    std::smatch m;
    for (const std::string& line : SplitLines(r.out))
        if (std::regex_search(line, m, row))
            rows.push_back({std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16),
                            std::stoull(m[3], nullptr, 16), std::stoull(m[4], nullptr, 16)});
    return rows;
}

// Keyed by physical address, where the image is loaded, not where it runs. Only filesz bytes are
// taken, so zero-initialised memory has no entries.
std::map<uint64_t, uint8_t> LoadedBytes(const std::string& readelf, const std::string& elf) {
    const std::string file = ReadFile(elf);
    std::map<uint64_t, uint8_t> bytes;
    for (const LoadRow& row : LoadRows(readelf, elf)) {
        EXPECT_LE(row.offset + row.filesz, file.size()) << elf;
        for (unsigned long long i = 0; i < row.filesz && row.offset + i < file.size(); ++i)
            bytes[row.paddr + i] = uint8_t(file[row.offset + i]);
    }
    return bytes;
}

std::map<uint64_t, int> DecodedLineRows(const std::string& elf, const std::string& file) {
    std::map<uint64_t, int> rows;
    const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "--dwarf=decodedline", elf});
    for (const std::string& line : SplitLines(r.out)) {
        char name[128] = {};
        int number = 0;
        unsigned long long address = 0;
        // The width 127 leaves room for the terminator in name. emplace keeps the first row when
        // several share an address.
        if (std::sscanf(line.c_str(), "%127s %d %llx", name, &number, &address) == 3 && file == name)
            rows.emplace(address, number);
    }
    return rows;
}

// The row at or before pc gives the current line; later rows of that same line are passed over.
// With rows 0x100:5, 0x104:5, 0x108:7 and pc 0x102, the result is 0x108.
uint64_t NextLineStart(const std::map<uint64_t, int>& rows, uint64_t pc) {
    auto at = rows.upper_bound(pc);
    if (at == rows.begin()) return ~0ull;
    const int line = std::prev(at)->second;
    for (; at != rows.end(); ++at)
        if (at->second != line) return at->first;
    return ~0ull;
}

std::string GdbBatch(const std::string& elf, uint16_t port, const std::vector<std::string>& commands,
                     const std::string& done) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "file " + elf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) argv.insert(argv.end(), {"-ex", c});
    ToolResult gdb;
    // Every retry is a new gdb session that repeats all commands, until done appears in standard
    // output; the last attempt's text is returned either way.
    for (int attempt = 0; attempt < 50; ++attempt) {
        gdb = RunTool(argv);
        if (gdb.out.find(done) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return gdb.out + gdb.err;
}

std::string GdbFunctionDisplayName(const std::string& elf, const std::string& function) {
    const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf,
                                    "-ex", "whatis " + function});
    const size_t open = gdb.out.find('('), close = gdb.out.rfind(')');
    // Without debug information there is no parameter list to show, so the bare name is returned.
    if (gdb.out.find("no debug info") != std::string::npos || open == std::string::npos || close == std::string::npos ||
        close < open)
        return function;
    const std::string params = gdb.out.substr(open + 1, close - open - 1);
    return function + "(" + (params == "void" ? std::string() : params) + ")";
}

std::string GdbSourceFileOf(const std::string& elf, const std::string& function) {
    // The list command makes the function's file current, which info source then reports on.
    const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf,
                                    "-ex", "list " + function, "-ex", "info source"});
    static const std::string located = "Located in ";
    for (const std::string& line : SplitLines(gdb.out))
        if (line.rfind(located, 0) == 0) return line.substr(located.size());
    return {};
}

std::vector<std::string> GdbValues(const std::string& out) {
    std::vector<std::string> values;
    for (const std::string& line : SplitLines(out))
        if (!line.empty() && line[0] == '$' && line.find(" = ") != std::string::npos)
            values.push_back(line.substr(line.find(" = ") + 3));
    return values;
}

std::map<std::string, std::vector<std::string>> GdbExaminedBlocks(const std::string& out) {
    std::map<std::string, std::vector<std::string>> blocks;
    static const std::regex open(R"(<<x (\w+)>>)");
    for (std::sregex_iterator m(out.begin(), out.end(), open), end; m != end; ++m) {
        const size_t from = size_t(m->position() + m->length());
        // Without an end marker the length is huge and substr stops at the end of the text.
        const std::string body = out.substr(from, out.find("<<end>>", from) - from);
        std::vector<std::string>& values = blocks[(*m)[1]];
        for (const std::string& line : SplitLines(body)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::istringstream in(line.substr(colon + 1));
            for (std::string v; in >> v;) values.push_back(v);
        }
    }
    return blocks;
}

}  // namespace kelvo::test
