#pragma once
// Shared helpers of the program-file tests: the cross-built fixtures, their
// binutils peers, readelf output parsed into records, a parser session that
// collects messages and closes every file, and a capture of the application log.

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "elf_file.h"
#include "elf_fixtures.h"
#include "kelvo_test_support.h"

namespace elftest {

/// The fixture of that name; fails the test when the table has none.
const ElfFixture& Fixture(const std::string& name);
/// Every fixture (for parameterised tests).
std::vector<ElfFixture> AllFixtures();

/// The binutils of a fixture's toolchain ("" when missing).
struct Peers {
    std::string readelf, nm, addr2line, size, objcopy;
};
Peers PeersOf(const ElfFixture& fx);

/// Skips the test when the fixture or the listed peer is not available.
#define ELFTEST_REQUIRE(fx, peer)                                                             \
    do {                                                                                      \
        KELVO_REQUIRE_PEER(std::string((fx).path));                                           \
        KELVO_REQUIRE_PEER(elftest::PeersOf(fx).peer);                                        \
    } while (0)

/// Output of a peer run; fails the test when it does not exit with 0.
std::string RunPeer(const std::vector<std::string>& argv);

/// readelf -SW
struct SectionRow {
    uint32_t index;
    std::string name, type;
    uint64_t addr, off, size, es;
    std::string flags;
    uint32_t link, info, align;
};
std::vector<SectionRow> ParseSections(const std::string& text);

/// readelf -lW (the program headers only)
struct SegmentRow {
    std::string type;
    uint64_t offset, vaddr, paddr, filesz, memsz;
    std::string flags;
    uint64_t align;
};
std::vector<SegmentRow> ParseSegments(const std::string& text);

/// readelf -sW: every symbol table, rows in table order
struct SymbolRow {
    uint32_t num;
    uint64_t value, size;
    std::string type, bind, vis, ndx, name;
};
std::vector<SymbolRow> ParseSymbols(const std::string& text);

/// readelf -rW: per relocation section name, its rows (offset and info)
struct RelocRow {
    uint64_t offset, info;
};
std::map<std::string, std::vector<RelocRow>> ParseRelocs(const std::string& text);

/// readelf -hW: "Key: value" lines.
std::map<std::string, std::string> ParseHeader(const std::string& text);

/// Parser messages received while a session lives.
struct ParserSession {
    explicit ParserSession(unsigned codeAlignment = 1);
    ~ParserSession();
    ParserSession(const ParserSession&) = delete;
    ParserSession& operator=(const ParserSession&) = delete;

    /// Codes of the errors and warnings sent so far (log lines are left out).
    std::vector<int> Codes() const;
    void Clear();
};

/// Lines written to the application log while a capture lives.
struct LogCapture {
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> Lines() const;
    std::string Text() const;  ///< all lines joined with '\n'
    void Clear();
};

/// What the image loaders reported to their progress sink since Record().
struct LoadProgressLog {
    std::string message;  ///< last temporary message
    int minimum = 0, maximum = 0, value = 0;
    bool finished = true;  ///< the last load ended
    /// Registers a recording sink with the loaders (in place of the status bar)
    /// and clears the record.
    static LoadProgressLog& Record();
};

/// The whole file as bytes.
std::string Bytes(const std::string& path);

/// What the loader should keep of each loadable segment of readelf -lW, with
/// its bytes from the file: it starts at the first allocated, non-empty section
/// that lies within the segment's file bytes (a segment that also carries the
/// ELF and program headers loses that front); one that keeps no memory is left out.
struct LoadableItem {
    uint64_t address, virtualAddress, size, memorySize;
    std::string bytes;
};
std::vector<LoadableItem> LoadableItemsOf(const ElfFixture& fx);

/// The ELF machine number of readelf's "Machine" text (ARM, RISC-V); 0 for others.
uint32_t MachineNumber(const std::string& readelfMachine);

}  // namespace elftest
