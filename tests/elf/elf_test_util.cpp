/*
 * Turns the text that readelf prints for a fixture into rows, and captures what the code under
 * test reports, so that tests can compare the two. The output of RunPeer goes to one of the Parse
 * functions, which skip lines they do not recognise. ParserSession and LogCapture install
 * callbacks that gather message codes and log lines in lists guarded by one mutex. Those lists,
 * the callbacks and the parser's open files are shared by the whole process, so two sessions or
 * two captures must not overlap.
 */
#include "elf_test_util.h"

#include "regex_instances.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "app_log.h"
#include "elf_message.h"
#include "elf_open.h"
#include "file_worker.h"

namespace elftest {

// An unknown name marks the test as failed but does not stop it, so the caller still needs
// something to refer to. The fallback is static to keep the returned reference valid.
const ElfFixture& Fixture(const std::string& name) {
    for (const ElfFixture& fx : kElfFixtures)
        if (name == fx.name) return fx;
    ADD_FAILURE() << "no fixture " << name;
    static const ElfFixture none{"", "", "arm", 1};
    return none;
}

std::vector<ElfFixture> AllFixtures() { return {std::begin(kElfFixtures), std::end(kElfFixtures)}; }

// Any toolchain other than "arm" gets the RISC-V tools. The braces fill Peers by position, so the
// order must match its fields.
Peers PeersOf(const ElfFixture& fx) {
    if (std::string(fx.toolchain) == "arm")
        return {KELVO_PEER_ARM_READELF, KELVO_PEER_ARM_NM, KELVO_PEER_ARM_ADDR2LINE, KELVO_PEER_ARM_SIZE,
                KELVO_PEER_ARM_OBJCOPY};
    return {KELVO_PEER_RISCV_READELF, KELVO_PEER_RISCV_NM, KELVO_PEER_RISCV_ADDR2LINE, KELVO_PEER_RISCV_SIZE,
            KELVO_PEER_RISCV_OBJCOPY};
}

// Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. After a
// failed run the caller still gets whatever the tool printed.
std::string RunPeer(const std::vector<std::string>& argv) {
    const kelvo::test::ToolResult r = kelvo::test::RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
    return r.out;
}

namespace {

// Accepts digits with or without "0x" and throws if there are none, so callers pass text already
// known to be a number.
uint64_t Hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

}  // namespace

// A line must match as a whole, which drops headings and the flag legend. The name may be empty as
// well, as it is for section 0.
std::vector<SectionRow> ParseSections(const std::string& text) {
    // "  [ 1] .text  PROGBITS  00008000 001000 0000e8 00  AX  0   0  4"; the flag
    // column may be empty.
    static const std::regex row(
        R"(^\s*\[\s*(\d+)\]\s+(\S*)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([A-Za-z]*)\s*(\d+)\s+(\d+)\s+(\d+)\s*$)");
    std::vector<SectionRow> out;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        out.push_back({static_cast<uint32_t>(std::stoul(m[1])), m[2], m[3], Hex(m[4]), Hex(m[5]), Hex(m[6]),
                       Hex(m[7]), m[8], static_cast<uint32_t>(std::stoul(m[9])),
                       static_cast<uint32_t>(std::stoul(m[10])), static_cast<uint32_t>(std::stoul(m[11]))});
    }
    return out;
}

// Reads the program header table. Notes and the section-to-segment mapping do not fit the pattern
// and are skipped.
std::vector<SegmentRow> ParseSegments(const std::string& text) {
    static const std::regex row(
        R"(^\s+(\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(R?\s?W?\s?E?)\s*0x([0-9a-f]+)\s*$)");
    std::vector<SegmentRow> out;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        std::string flags = m[7];
        // Removes the blanks that readelf leaves for missing flags, so "R E" becomes "RE". Callers
        // must therefore search for a letter, not look at a position.
        flags.erase(std::remove(flags.begin(), flags.end(), ' '), flags.end());
        out.push_back({m[1], Hex(m[2]), Hex(m[3]), Hex(m[4]), Hex(m[5]), Hex(m[6]), flags, Hex(m[8])});
    }
    return out;
}

// A symbol row is recognised by a number before its first colon. This rejects the column heading,
// where "Num" stands there, and blank prefixes.
std::vector<SymbolRow> ParseSymbols(const std::string& text) {
    std::vector<SymbolRow> out;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.find("Symbol table") != std::string::npos) continue;
        const std::string num = line.substr(0, colon);
        if (num.find_first_not_of(' ') == std::string::npos ||
            num.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        const std::vector<std::string> w = Words(line.substr(colon + 1));
        // Value, size, type, binding, visibility and section index must be present. The name is a
        // seventh word that unnamed symbols lack.
        if (w.size() < 6) continue;
        SymbolRow r;
        r.num = static_cast<uint32_t>(std::stoul(num));
        r.value = Hex(w[0]);
        // Sizes above 99999 are shown in hexadecimal.
        r.size = w[1].rfind("0x", 0) == 0 ? Hex(w[1].substr(2)) : std::stoull(w[1]);
        r.type = w[2];
        r.bind = w[3];
        r.vis = w[4];
        r.ndx = w[5];
        r.name = w.size() > 6 ? w[6] : "";
        out.push_back(r);
    }
    return out;
}

// Groups rows under the last heading seen; rows before the first heading are ignored.
std::map<std::string, std::vector<RelocRow>> ParseRelocs(const std::string& text) {
    static const std::regex head(R"(^Relocation section '([^']+)')");
    static const std::regex row(R"(^([0-9a-f]+)\s+([0-9a-f]+)\s+\S+.*$)");
    std::map<std::string, std::vector<RelocRow>> out;
    std::string current;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        std::smatch m;
        if (std::regex_search(line, m, head)) {
            current = m[1];
            // Creates the entry right away, so a relocation section without any matching row still
            // appears in the map.
            out[current];
            continue;
        }
        if (!current.empty() && std::regex_match(line, m, row)) out[current].push_back({Hex(m[1]), Hex(m[2])});
    }
    return out;
}

// Splits at the first colon, so a value may contain more of them. "  Class:   ELF32" gives "Class"
// and "ELF32", a blank value becomes empty, and a repeated key keeps its last value.
std::map<std::string, std::string> ParseHeader(const std::string& text) {
    std::map<std::string, std::string> out;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon), value = line.substr(colon + 1);
        key.erase(0, key.find_first_not_of(' '));
        value.erase(0, value.find_first_not_of(' '));
        out[key] = value;
    }
    return out;
}

// ---------------------------------------------------------------------------

namespace {

// Guards both lists below. They live at file level because the callbacks are plain functions with
// no object to store into.
std::mutex g_Mutex;
std::vector<int> g_Codes;
std::vector<std::string> g_Lines;

void CollectMessage(const ELF_MESSAGE* m) {
    // Code 0 is not recorded, so an empty list means that no message had a nonzero code.
    if (m->code == 0) return;
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Codes.push_back(m->code);
}

void CollectLine(const QString& line, int) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Lines.push_back(line.toStdString());
}

void CloseAll() {
    for (ELF_FILE* f : ELF_FileSlots)
        if (f) ELF_Close(f);
}

}  // namespace

// Files left open by an earlier test are closed before the alignment changes. The codes need
// clearing because they outlive the session that gathered them.
ParserSession::ParserSession(unsigned codeAlignment) {
    CloseAll();
    ELF_CodeAlignment = codeAlignment;
    Clear();
    ELF_MessageCallback = CollectMessage;
}

// Closes the files while the callback is still installed, then restores an alignment of 1 for code
// that runs outside a session.
ParserSession::~ParserSession() {
    CloseAll();
    ELF_MessageCallback = nullptr;
    ELF_CodeAlignment = 1;
}

std::vector<int> ParserSession::Codes() const {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Codes;
}

// Empties the message codes only; captured log lines have their own Clear.
void ParserSession::Clear() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Codes.clear();
}

// Old lines are dropped before the sink is installed, so a line logged right afterwards is not
// lost.
LogCapture::LogCapture() {
    Clear();
    LogSetConsoleSink(CollectLine);
}

LogCapture::~LogCapture() { LogSetConsoleSink(nullptr); }

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Lines;
}

// Goes through Lines(), which takes the lock and returns a copy. Holding the mutex here as well
// would lock it twice.
std::string LogCapture::Text() const {
    std::string all;
    for (const std::string& l : Lines()) all += l + "\n";
    return all;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Lines.clear();
}

std::string Bytes(const std::string& path) { return kelvo::test::ReadFile(path); }

// Works out what should be loaded from the LOAD segments, leaving out bytes before the first
// section, such as the ELF header when a segment includes it.
std::vector<LoadableItem> LoadableItemsOf(const ElfFixture& fx) {
    const Peers peers = PeersOf(fx);
    const auto segments = ParseSegments(RunPeer({peers.readelf, "-lW", fx.path}));
    const auto sections = ParseSections(RunPeer({peers.readelf, "-SW", fx.path}));
    const std::string file = Bytes(fx.path);
    std::vector<LoadableItem> items;
    for (const SegmentRow& s : segments) {
        if (s.type != "LOAD") continue;
        uint64_t skip = 0;
        bool found = false;
        for (const SectionRow& c : sections) {
            if (c.flags.find('A') == std::string::npos || c.size == 0) continue;
            // The section must lie wholly within the part stored in the file, so sections that
            // only occupy memory do not affect skip.
            if (c.addr < s.vaddr || c.addr + c.size > s.vaddr + s.filesz) continue;
            if (!found || c.addr - s.vaddr < skip) skip = c.addr - s.vaddr;
            found = true;
        }
        LoadableItem e{s.paddr, s.vaddr, s.filesz, s.memsz, {}};
        // With a segment at 0x8000, file size 0x200 and its first section at 0x80B4, skip is 0xB4:
        // both addresses advance by it and 0x14C bytes remain. If no section was found, skip is 0
        // and the segment stays whole.
        if (skip <= s.filesz) {
            e.address += skip;
            e.virtualAddress += skip;
            e.size -= skip;
            e.memorySize = e.memorySize > skip ? e.memorySize - skip : 0;
        }
        if (e.memorySize == 0) continue;
        // The address has moved by skip, so the difference moves the file offset by the same
        // amount. Memory beyond the file size is not part of the bytes.
        e.bytes = file.substr(s.offset + (e.address - s.paddr), e.size);
        items.push_back(e);
    }
    return items;
}

// Maps readelf's machine name to the ELF e_machine number; an unknown name gives 0.
uint32_t MachineNumber(const std::string& readelfMachine) {
    if (readelfMachine == "ARM") return 40;
    if (readelfMachine == "RISC-V") return 243;
    return 0;
}

// There is one static log, so a new call resets it and earlier references see the new state. Being
// static, it can be used by the lambdas without a capture and stays valid while they are
// installed.
LoadProgressLog& LoadProgressLog::Record() {
    static LoadProgressLog log;
    log = LoadProgressLog{};
    HFile::SetLoadProgress({
        [](const QString& text) { log.message = text.toStdString(); },
        [](int minimum, int maximum) {
            // A new range starts the progress again at its minimum and clears finished, but keeps
            // the message.
            log.minimum = minimum;
            log.maximum = maximum;
            log.value = minimum;
            log.finished = false;
        },
        [](int value) { log.value = value; },
        [] { log.finished = true; },
    });
    return log;
}

}  // namespace elftest
