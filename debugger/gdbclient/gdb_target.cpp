// Target description, memory map, register and memory access, flash download.
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "core_regs.h"
#include "gdb_client.h"

namespace {

using XmlNode = rapidxml::xml_node<char>;

// Strict parse: base 0 accepts decimal, 0x and leading-zero octal, so "0x10" gives 16 and "010"
// gives 8. Trailing text, as in "12k", overflow, and null or empty text give 0 with *ok false.
// Since 0 is also a valid number, a caller that must tell them apart has to pass ok.
uint64_t ParseCNumber(const char* text, bool* ok) {
    if (ok) *ok = false;
    if (!text || !*text) return 0;
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so a stale value
    // from an earlier call would reject good input.
    errno = 0;
    const uint64_t v = std::strtoull(text, &end, 0);
    if (errno || !end || *end) return 0;
    if (ok) *ok = true;
    return v;
}

// The returned pointer points into the text buffer the document was parsed from, so it is valid
// only as long as that buffer and the document live. Null means the attribute is absent, which
// ParseCNumber accepts.
const char* Attr(XmlNode* n, const char* name) {
    auto* a = n->first_attribute(name);
    return a ? a->value() : nullptr;
}

// Lower-case hex without prefix or leading zeros, the form used for numbers in the packets built
// here: 4096 becomes "1000" and 0 becomes "0". The buffer holds the 16 digits of the largest value
// and the terminator.
std::string GdbTargetHex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%" PRIx64, v);
    return b;
}

// Parses a description document; `include` documents named by xi:include are
// fetched and parsed in place, at most `depth` levels deep.
void ParseDescription(std::string text, uint32_t* running, int depth);

// *running is the number the next register gets. A regnum attribute moves it and later registers
// count on from there: after regnum="25" a reg without the attribute gets 26. The counter is
// shared by all features and included documents, so the document order of the elements matters.
void VisitFeatureChildren(XmlNode* feature, uint32_t* running, int depth) {
    for (XmlNode* r = feature->first_node(); r; r = r->next_sibling()) {
        if (r->type() != rapidxml::node_element) continue;
        if (std::strcmp(r->name(), "reg") == 0) {
            const char* name = Attr(r, "name");
            const char* bits = Attr(r, "bitsize");
            bool ok;
            // 0xFFFFFFFF marks a register whose size is not given. ReadGdbRegister turns it into
            // zero digits and refuses the read, and WriteGdbRegister sends such a value without
            // padding.
            const uint32_t bitSize = bits ? uint32_t(ParseCNumber(bits, &ok)) : 0xFFFFFFFFu;
            if (const char* num = Attr(r, "regnum")) *running = uint32_t(ParseCNumber(num, &ok));
            AddGdbRegister(*running, name ? name : "", bitSize);
            ++*running;
        }
    }
}

// Handles the direct children of a target element in document order. An include is expanded at the
// point where it stands, because the registers after it continue the numbering it leaves behind.
void VisitIncludes(XmlNode* parent, uint32_t* running, int depth) {
    for (XmlNode* c = parent->first_node(); c; c = c->next_sibling()) {
        if (c->type() != rapidxml::node_element) continue;
        if (std::strcmp(c->name(), "feature") == 0) {
            VisitFeatureChildren(c, running, depth);
        } else if (std::strcmp(c->name(), "xi:include") == 0 && depth > 0) {
            // Descriptions split over several annexes: fetch each one.
            const char* href = Attr(c, "href");
            // A colon separates the annex name from the offset in a qXfer request, so an href that
            // contains one cannot be sent as a name and the include is skipped.
            if (!href || !*href || std::strchr(href, ':')) continue;
            std::string part;
            // The result is not checked: if nothing could be read, part stays empty, the parse
            // finds no root element and the include adds no registers.
            ReadXferObject("qXfer:features:read", std::string("qXfer:features:read:") + href + ":", &part);
            ParseDescription(part, running, depth - 1);
        }
    }
}

// The text is taken by value because rapidxml parses in place: it writes terminators into the
// buffer and its nodes point there. The copy therefore has to outlive doc, and whatever is kept,
// such as a register name, must be copied out first.
void ParseDescription(std::string text, uint32_t* running, int depth) {
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(text.data());
    } catch (const rapidxml::parse_error&) {
        return;
    }
    XmlNode* root = doc.first_node();
    if (!root) return;
    // ParseTargetXml starts at depth 4, so a bare feature as root is accepted only in an included
    // document, where depth is 3 or less. The top document has to have a target root.
    if (std::strcmp(root->name(), "target") == 0) VisitIncludes(root, running, depth);
    else if (std::strcmp(root->name(), "feature") == 0 && depth < 4) VisitFeatureChildren(root, running, depth);
}

// Returns 0xFFFFFFFF when the description gave no register for the core's PC index. Callers test
// for that value before they use the number in a packet.
uint32_t GdbNumberOfPC() {
    const CORE_INFO core = CORE_GetInfo();
    const auto& g = GdbState();
    const auto it = g.gdbNumberByIndex.find(core.pcRegIndex);
    return it == g.gdbNumberByIndex.end() ? 0xFFFFFFFFu : it->second;
}

bool RegionContains(const GdbMemoryRegion& r, uint64_t a) { return a >= r.start && a < r.start + r.length; }

// Sends one command and waits for its reply. *rc is -1 if sending failed, -2 if receiving failed
// and otherwise 0. An empty reply with *rc 0 is a real answer: it is how a server says that it
// does not know the command.
std::string GdbTargetQuery(const std::string& command, int* rc) {
    std::string reply;
    *rc = 0;
    if (SendRspCommand(command.c_str()) != 0) *rc = -1;
    else if (ReceiveRspReply(&reply) < 0) *rc = -2;
    return reply;
}

}  // namespace

// ---- target description -------------------------------------------------------------------

int ReadXferObject(const char* key, const std::string& prefix, std::string* text) {
    if (GdbCap(key) != 1) return -1;
    const std::string size = GdbTargetHex(uint64_t(GdbCap("PacketSize")));
    text->clear();
    uint64_t offset = 0;
    for (;;) {
        const std::string request = prefix + GdbTargetHex(offset) + "," + size;
        std::string reply;
        if (SendRspCommand(request.c_str()) != 0 || ReceiveRspReply(&reply) < 0) break;
        // A lone "l" means that the object ended exactly where the previous piece did. Otherwise
        // the first character is the marker, "m" for more and "l" for last, and the rest is data,
        // which is why the offset grows by one less than the reply size.
        if (reply == "l") break;
        if (reply.empty() || (reply[0] != 'm' && reply[0] != 'l')) break;
        text->append(reply, 1, std::string::npos);
        offset += reply.size() - 1;
        // "m" without data would ask for the same piece for ever.
        if (reply[0] == 'l' || reply.size() == 1) break;
        // Bounds the memory a server can make the client use: after more than 16 MiB no further
        // piece is requested.
        if (text->size() > (16u << 20)) break;
    }
    return 0;
}

int FetchTargetXml(std::string* text) {
    return ReadXferObject("qXfer:features:read", "qXfer:features:read:target.xml:", text);
}

// Adds to the register tables without emptying them, so ClearRegisterList has to run first when a
// new description replaces an old one. Returns 0 even if the text does not parse; the tables then
// just gain nothing.
int ParseTargetXml(const std::string& text) {
    uint32_t running = 0;
    ParseDescription(text, &running, 4);
    // What the target has, for the register windows: the indices its registers serve
    // and their names (a Q register is one only where the description has it).
    std::vector<int> indices;
    std::vector<std::string> names;
    for (const auto& [number, e] : GdbState().registersByNumber) {
        names.push_back(e.name);
        for (int i = 0; i < e.indexCount; ++i) indices.push_back(e.indices[i]);
    }
    CORE_SetDescribedRegisters(indices, names);
    return 0;
}

// Links the server's register number with the index the rest of the program uses, found by name. A
// name the core does not know still gets an entry and can be accessed by number, but it has no
// index, so ReadTargetRegister cannot reach it. A number that occurs again replaces the earlier
// entry.
void AddGdbRegister(uint32_t number, const std::string& name, uint32_t bitSize) {
    GdbClientState& g = GdbState();
    GdbRegisterEntry e;
    e.name = name;
    e.bitSize = bitSize;
    e.gdbNumber = number;
    const int index = CORE_FindRegisterByName(name.c_str());
    if (index >= 0) {
        e.logicalIndex = index;
        e.indexCount = 1;
        e.indices[0] = index;
    }
    g.registersByNumber[number] = e;
    g.registerOrder.push_back(number);
    for (int i = 0; i < e.indexCount; ++i) {
        g.gdbNumberByIndex[e.indices[i]] = number;
        // Records which slice of the server's register this index stands for. ReadTargetRegister
        // and WriteRegs turn it into a bit shift.
        g.partByIndex[e.indices[i]] = i;
    }
}

namespace {
bool g_DiagnosticConsole = false;
// Empty means that nothing is known, not that there is no memory. When filled, it takes precedence
// over the server's memory map for reads.
std::vector<GdbMemoryRegion> g_KnownServerMemory;

// False only when the server's memory is known and no range holds the address.
bool MayHoldAddress(uint64_t address) {
    if (g_KnownServerMemory.empty()) return true;
    // Comparing the distance from the start avoids computing start + length, which would wrap to 0
    // for a range that ends at the top of the 64-bit address space.
    for (const GdbMemoryRegion& r : g_KnownServerMemory)
        if (address >= r.start && address - r.start < r.length) return true;
    return false;
}

// Reads never cross the end of the memory the server is known to have (the ranges the
// simulator was started with, else the server's memory map): the items inside are read
// and the rest is reported unread, where one request over the end failed as a whole.
// The number of items of size s from the address up to the end of its range; c when
// nothing is known; 0 when a range is known and none holds the address.
int64_t ItemsInKnownMemory(uint64_t address, int s, int64_t c) {
    const std::vector<GdbMemoryRegion>& regions =
        g_KnownServerMemory.empty() ? GdbState().memoryRegions : g_KnownServerMemory;
    if (regions.empty()) return c;
    // With a range of 0x100 bytes at 0x1000, address 0x10F8 and s = 4, 8 bytes are left, so the
    // result is 2 however large c is. An item that would straddle the end is not counted. The cap
    // at INT64_MAX keeps the conversion to a signed number from turning negative.
    for (const GdbMemoryRegion& r : regions)
        if (address >= r.start && address - r.start < r.length)
            return std::min<int64_t>(c, int64_t(std::min<uint64_t>(r.length - (address - r.start), uint64_t(INT64_MAX)) /
                                                uint64_t(s)));
    return 0;
}
}  // namespace

void GDB_SetDiagnosticConsole(bool on) { g_DiagnosticConsole = on; }

void GDB_SetKnownServerMemory(std::vector<GdbMemoryRegion> regions) { g_KnownServerMemory = std::move(regions); }

void PrintRegisterTable() {
    if (!g_DiagnosticConsole) return;  // a desktop program's output goes nowhere a user looks
    const GdbClientState& g = GdbState();
    std::printf(" Index | Name            | BitSize | RegNum | LogicalIdx | IdxCnt | Idx0 | Idx1 | Idx2 | Idx3\n");
    std::printf(" ------+-----------------+---------+--------+------------+--------+------+------+------+------\n");
    int pos = 0;
    // Prints in the order in which the registers were described, not by number. The position also
    // counts a number without an entry, so the Index column stays equal to the place in
    // registerOrder.
    for (uint32_t n : g.registerOrder) {
        const auto it = g.registersByNumber.find(n);
        if (it == g.registersByNumber.end()) {
            ++pos;
            continue;
        }
        const GdbRegisterEntry& e = it->second;
        std::printf(" %5d | %15s | %7d | %6d | %10d | %6d | %4d | %4d | %4d | %4d\n", pos++, e.name.c_str(),
                    int(e.bitSize), int(e.gdbNumber), e.logicalIndex, e.indexCount, e.indices[0], e.indices[1],
                    e.indices[2], e.indices[3]);
    }
    std::fflush(stdout);
}

// The four tables refer to each other by register number and index, so they are emptied together,
// along with the core's own list of described registers.
void ClearRegisterList() {
    CORE_ClearDescribedRegisters();
    GdbClientState& g = GdbState();
    g.registerOrder.clear();
    g.registersByNumber.clear();
    g.gdbNumberByIndex.clear();
    g.partByIndex.clear();
}

// ---- memory map ------------------------------------------------------------------------------

int FetchMemoryMapXml(std::string* text) {
    // The annex name is empty for this object, hence the two colons in a row before the offset.
    return ReadXferObject("qXfer:memory-map:read", "qXfer:memory-map:read::", text);
}

// Appends the regions to the current map, so ClearMemoryMap has to run first when a map is
// replaced. Text that does not parse or has another root returns 0 and adds nothing. An element of
// unknown type makes the result -2, but the regions around it are still kept.
int ParseMemoryMapXml(const std::string& text) {
    std::string copy = text;
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(copy.data());
    } catch (const rapidxml::parse_error&) {
        return 0;
    }
    XmlNode* root = doc.first_node();
    if (!root || std::strcmp(root->name(), "memory-map") != 0) return 0;
    int result = 0;
    for (XmlNode* c = root->first_node(); c; c = c->next_sibling()) {
        if (c->type() != rapidxml::node_element) continue;
        GdbMemoryRegion r;
        bool ok;
        r.start = ParseCNumber(Attr(c, "start"), &ok);
        r.length = ParseCNumber(Attr(c, "length"), &ok);
        const char* type = Attr(c, "type");
        if (type && std::strcmp(type, "ram") == 0) {
            r.kind = 0;
        } else if (type && std::strcmp(type, "rom") == 0) {
            r.kind = 1;
        } else if (type && std::strcmp(type, "flash") == 0) {
            r.kind = 2;
            XmlNode* prop = c->first_node();
            while (prop && prop->type() != rapidxml::node_element) prop = prop->next_sibling();
            // The block size is the value of the first child element, whatever its name. 0 means
            // unknown, and AlignEraseRange then leaves the erase range unrounded.
            r.blockSize = prop ? int32_t(uint32_t(ParseCNumber(prop->value(), &ok))) : 0;
        } else {
            result = -2;
            continue;
        }
        GdbState().memoryRegions.push_back(r);
    }
    return result;
}

void ClearMemoryMap() { GdbState().memoryRegions.clear(); }

// ---- registers --------------------------------------------------------------------------------

int ClassifyErrorReply(const std::string& r) {
    if (r.empty()) return 0;
    if (r.size() == 3 && r[0] == 'E' && std::isxdigit(uint8_t(r[1])) && std::isxdigit(uint8_t(r[2]))) return 1;
    if (r.size() >= 3 && r[0] == 'E' && r[1] == '.') return 2;
    return -1;
}

void GdbEmitWarning(const std::string& text) {
    if (GdbState().warningHandler) GdbState().warningHandler(text.c_str());
}

// Remembers a 32-bit hash of the full text instead of the text itself. The hash is stored even
// when no handler is set, so a handler installed later does not get that warning again.
void GdbWarnOnce(const std::string& text) {
    const std::string full = text + " Please use a Holvex/Faltrix probe";
    uint32_t h = 2166136261u;
    for (unsigned char c : full) h = (h ^ c) * 16777619u;
    auto& shown = GdbState().shownWarnings;
    if (std::find(shown.begin(), shown.end(), h) != shown.end()) return;
    GdbEmitWarning(full);
    shown.push_back(h);
}

// Reverses the bytes within the register's described size: for 32 bits 0x12345678 becomes
// 0x78563412. A register of 8 bits needs no change. For an unknown number or a size other than 8,
// 16, 32 or 64 it returns -1 and leaves *value as it was.
int SwapRegisterBytes(uint32_t n, uint64_t* value) {
    const auto& regs = GdbState().registersByNumber;
    const auto it = regs.find(n);
    if (it == regs.end()) return -1;
    const uint32_t bits = it->second.bitSize;
    if (bits == 8) return 0;
    if (bits != 16 && bits != 32 && bits != 64) return -1;
    const int bytes = int(bits / 8);
    uint64_t v = *value, out = 0;
    for (int i = 0; i < bytes; ++i) out |= ((v >> (8 * i)) & 0xFF) << (8 * (bytes - 1 - i));
    *value = out;
    return 0;
}

// While the target runs, an all-stop server takes nothing but the interrupt:
// a register packet then makes some servers stop the core for the access
// without a stop reply, and the session would wait for that run for ever.
static bool RunningWithoutStop() {
    const GdbClientState& g = GdbState();
    return g.running && !g.asyncStopSeen;
}

// Reads by server number. The reply must hold at least bitSize / 4 digits, 8 for a 32-bit
// register, and surplus digits are ignored. Sizes below 4 or above 67 bits fail here because the
// value has to fit 64 bits. On failure *valid is 0 and *value is not touched.
int ReadGdbRegister(uint32_t n, uint64_t* value, int* valid) {
    if (valid) *valid = 0;
    if (RunningWithoutStop()) return -1;
    int rc;
    const std::string reply = GdbTargetQuery("p" + GdbTargetHex(n), &rc);
    if (rc) return -1;
    const int cls = ClassifyErrorReply(reply);
    if (cls == 1 || cls == 2) return -1;
    const auto& regs = GdbState().registersByNumber;
    const auto it = regs.find(n);
    if (it == regs.end()) return -1;
    const int digits = int(it->second.bitSize) / 4;
    if (digits <= 0 || digits > 16 || int(reply.size()) < digits) return -1;
    uint64_t v = 0;
    if (ParseHexReply(reply.substr(0, size_t(digits)), &v) != 0) return -1;
    // The protocol transfers register bytes in target order, so for data endian 0 the number
    // parsed from the digits has its bytes reversed. WriteGdbRegister does the opposite step
    // before it formats the value.
    if (CORE_DataEndian() == 0) SwapRegisterBytes(n, &v);
    if (value) *value = v;
    if (valid) *valid = 1;
    return 0;
}

int ReadTargetRegister(int32_t index, uint64_t* value, int* valid) {
    GdbClientState& g = GdbState();
    if (value) *value = 0;
    if (valid) *valid = 0;
    const auto it = g.gdbNumberByIndex.find(index);
    if (it == g.gdbNumberByIndex.end() || it->second == 0xFFFFFFFFu) return -1;
    uint64_t v = 0;
    int ok = 0;
    if (ReadGdbRegister(it->second, &v, &ok) != 0) return -1;
    // The successful read above proves that this number has an entry, so the lookup with [] cannot
    // create an empty one.
    GdbRegisterEntry& e = g.registersByNumber[it->second];
    // The whole register is cached before a part is cut out, because WriteRegs takes the bits of
    // the other parts from here.
    e.cachedValue = v;
    if (e.indexCount > 1) {
        // When several indices share a register, each covers an equal slice. With 64 bits and 2
        // indices w is 32, and part 1 has shift 32 and yields the upper half. The test for w >= 64
        // avoids a shift by the full width, which C++ leaves undefined.
        const uint32_t w = e.bitSize / uint32_t(e.indexCount);
        const auto pit = g.partByIndex.find(index);
        const uint32_t p = pit == g.partByIndex.end() ? 0 : uint32_t(pit->second);
        const uint64_t mask = w >= 64 ? ~0ull : (1ull << w) - 1;
        const uint32_t shift = (p * w) % 64;
        v = (v & (mask << shift)) >> shift;
    }
    if (value) *value = v;
    if (valid) *valid = 1;
    return 0;
}

// Reads each index on its own; values are 0 and statuses 1 where a read failed.
template <typename V>
static int ReadRegsInto(const uint32_t* indices, V* values, uint8_t* status, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        int ok = 0;
        const int r = ReadTargetRegister(int32_t(indices[i]), &v, &ok);
        if (values) values[i] = r == 0 ? V(v) : 0;
        if (status) status[i] = r == 0 ? 0 : 1;
    }
    return 0;
}

int ReadTargetRegisters(const uint32_t* indices, uint32_t* values, uint8_t* status, uint32_t count) {
    return ReadRegsInto(indices, values, status, count);
}

int ReadTargetRegisters64(const uint32_t* indices, uint64_t* values, uint8_t* status, uint32_t count) {
    return ReadRegsInto(indices, values, status, count);
}

int WriteGdbRegister(uint32_t n, uint64_t value) {
    if (RunningWithoutStop()) return -1;
    const auto& regs = GdbState().registersByNumber;
    const auto it = regs.find(n);
    std::string text;
    if (it != regs.end()) {
        if (CORE_DataEndian() == 0) SwapRegisterBytes(n, &value);
        text = GdbTargetHex(value);
        const size_t want = size_t(it->second.bitSize / 4);
        // Leading zeros carry meaning, since the digits are bytes in target order. A 32-bit value
        // of 0x100 is swapped to 0x10000 and has to go out as "00010000"; without the padding it
        // would be only five digits.
        if (it->second.bitSize != 0xFFFFFFFFu && text.size() < want) text.insert(0, want - text.size(), '0');
    } else {
        text = GdbTargetHex(value);
    }
    int rc;
    const std::string reply = GdbTargetQuery("P" + GdbTargetHex(n) + "=" + text, &rc);
    const int result = rc == 0 && reply == "OK" ? 0 : -1;
    // Done even when the write failed: the cached PC is dropped and read again, so that it shows
    // what the server holds and not what was asked for.
    if (n == GdbNumberOfPC()) {
        GdbState().pcCacheValid = false;
        RefreshCachedPC();
    }
    return result;
}

// Exactly one of values64 and values32 is given by the two wrappers below. A failed or unknown
// register gets status 0xFF and the loop goes on with the next; the result is 0 in any case, so
// status is the place to see failures.
static int WriteRegs(const uint32_t* indices, const uint64_t* values64, const uint32_t* values32, uint8_t* status,
                     uint32_t count) {
    GdbClientState& g = GdbState();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t index = int32_t(indices[i]);
        const auto it = g.gdbNumberByIndex.find(index);
        const bool known = it != g.gdbNumberByIndex.end() && it->second != 0xFFFFFFFFu &&
                           g.registersByNumber.count(it->second);
        if (!known) {
            if (status) status[i] = 0xFF;
            continue;
        }
        GdbRegisterEntry& e = g.registersByNumber[it->second];
        uint64_t v = values64 ? values64[i] : uint64_t(values32[i]);
        if (e.indexCount >= 2) {
            const uint32_t w = e.bitSize / uint32_t(e.indexCount);
            const auto pit = g.partByIndex.find(index);
            const uint32_t p = pit == g.partByIndex.end() ? 0 : uint32_t(pit->second);
            const uint64_t mask = w >= 64 ? ~0ull : (1ull << w) - 1;
            const uint32_t shift = (p * w) % 64;
            // Puts the new slice into the cached register and keeps the other bits. With w = 32
            // and p = 1, writing 5 over a cached 0x0000000100000002 sends 0x0000000500000002. The
            // other slices are thus as recent as the last read or successful write of this
            // register.
            v = ((v << shift) & (mask << shift)) | (e.cachedValue & ~(mask << shift));
        }
        const uint32_t number = it->second;
        if (WriteGdbRegister(number, v) == 0) {
            // Updated only after success, so that writing the next slice of the same register in
            // this loop builds on the slice just written.
            g.registersByNumber[number].cachedValue = v;
            if (status) status[i] = 0;
        } else if (status) {
            status[i] = 0xFF;
        }
    }
    return 0;
}

int WriteTargetRegisters(const uint32_t* indices, const uint32_t* values, uint8_t* status, uint32_t count) {
    return WriteRegs(indices, nullptr, values, status, count);
}

int WriteTargetRegisters64(const uint32_t* indices, const uint64_t* values, uint8_t* status, uint32_t count) {
    return WriteRegs(indices, values, nullptr, status, count);
}

// Does nothing while the cache is valid, so whoever changes the PC has to clear pcCacheValid
// first, as WriteGdbRegister does. A failed read leaves the cache invalid and the next call tries
// again.
int RefreshCachedPC() {
    GdbClientState& g = GdbState();
    if (g.pcCacheValid) return 0;
    const uint32_t n = GdbNumberOfPC();
    if (n == 0xFFFFFFFFu || int32_t(n) < 0) return -1;
    uint64_t v = 0;
    int ok = 0;
    const int r = ReadGdbRegister(n, &v, &ok);
    g.pcCacheValue = v;
    g.pcCacheValid = ok == 1;
    return r;
}

// ---- memory --------------------------------------------------------------------------------------

int ParseMemoryReply(const std::string& reply, int s, int c, uint8_t* data, uint8_t* status) {
    bool error = false;
    int firstFailed = -1, items = 0;
    const size_t want = size_t(s) * size_t(c);
    size_t produced = 0;
    for (size_t i = 0; i + 1 < reply.size() && produced < want; i += 2) {
        uint64_t v = 0;
        if (ParseHexReply(reply.substr(i, 2), &v) != 0) {
            v = 0;
            error = true;
        }
        if (data) data[produced] = uint8_t(v);
        ++produced;
        if (produced % size_t(s) == 0) {
            if (status) status[items] = error ? 1 : 0;
            if (error && firstFailed < 0) firstFailed = items;
            ++items;
        }
    }
    return firstFailed >= 0 ? firstFailed : items;
}

// Returns the number of leading items read, which is less than c where memory ends or an item is
// unreadable. It is -2 when the packet size has no room for one item or c is negative, and -1 when
// a request fails, even if earlier pieces are already in data.
int ReadTargetMemory(uint64_t address, int s, int c, uint8_t* data, uint8_t* status) {
    const int64_t b = int64_t(s) * c;
    const int p = GdbCap("PacketSize");
    // A reply carries two digits a byte inside the server's packet size: larger
    // reads go in pieces of whole items, as gdb reads them.
    const int64_t chunkItems = s > 0 ? (int64_t(p) - 16) / 2 / s : 0;
    if (chunkItems < 1 || c < 0) {
        if (status && b > 0)
            for (int i = 0; i < c; ++i) status[i] = 1;
        return -2;
    }
    if (b > 0 && !MayHoldAddress(address)) return -1;
    int64_t done = 0;
    while (done < c) {
        const int64_t n = ItemsInKnownMemory(address + uint64_t(done * s), s, std::min<int64_t>(chunkItems, c - done));
        if (n < 1) return done > 0 ? int(done) : -1;  // the end of the server's memory
        int rc;
        const std::string reply = GdbTargetQuery("m" + GdbTargetHex(address + uint64_t(done * s)) + "," + GdbTargetHex(uint64_t(n * s)), &rc);
        if (rc) return -1;
        // Only a reply that is no kind of error may be decoded. This also turns away the empty
        // reply of a server that does not support the command.
        if (ClassifyErrorReply(reply) != -1) return -1;
        // A server may answer with fewer bytes than asked: the rest is asked for again.
        const int64_t got = std::min<int64_t>(int64_t(reply.size() / 2) / s, n);
        if (got < 1) return -1;
        const int r = ParseMemoryReply(reply.substr(0, size_t(got * s * 2)), s, int(got), data ? data + done * s : nullptr,
                                       status ? status + done : nullptr);
        if (r < 0) return -1;
        if (r < got) return int(done + r);  // the first item that did not read
        done += got;
    }
    return int(done);
}

// writeForm remembers what the server takes: 0 for the binary "X", 1 for the hex "M", and another
// value while this is still open. An empty reply switches to "M" only in the open state, and the
// same bytes are then sent again in that form. Once "X" has worked, an empty reply is a failure.
int WriteMemoryChunk(uint64_t address, int n, const uint8_t* data) {
    GdbClientState& g = GdbState();
    std::string reply;
    if (g.writeForm != 1) {
        const std::string prefix = "X" + GdbTargetHex(address) + "," + GdbTargetHex(uint64_t(n)) + ":";
        if (SendRspBinaryCommand(prefix.c_str(), n, data, &reply) != 0) return -1;
        if (reply == "OK") {
            g.writeForm = 0;
            return 0;
        }
        // An empty reply: the server has no "X"; use "M" from now on.
        if (!reply.empty() || g.writeForm == 0) return -1;
        g.writeForm = 1;
    }
    std::string cmd = "M" + GdbTargetHex(address) + "," + GdbTargetHex(uint64_t(n)) + ":";
    static const char* kDigits = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        cmd += kDigits[data[i] >> 4];
        cmd += kDigits[data[i] & 15];
    }
    int rc;
    reply = GdbTargetQuery(cmd, &rc);
    return rc == 0 && reply == "OK" ? 0 : -1;
}

int WriteTargetMemory(uint64_t address, int s, int c, const uint8_t* data) {
    GdbClientState& g = GdbState();
    int64_t remaining = int64_t(s) * c;
    const int p = GdbCap("PacketSize");
    // Without "X" every byte becomes two digits: the chunk must fit that form too.
    int limit = g.writeForm == 1 ? (p - 32) / 2 : p / 2 - 20;
    if (limit <= 0) return -1;
    int64_t written = 0;
    // The body runs at least once, so a call with c = 0 still sends one write of length 0. A
    // failure in a later chunk returns -1 although the earlier chunks are already in the target.
    do {
        const int n = int(std::min<int64_t>(remaining, limit));
        if (WriteMemoryChunk(address, n, data) != 0) return -1;
        if (g.writeForm == 1) limit = std::min(limit, (p - 32) / 2);
        address += uint64_t(n);
        data += n;
        written += n;
        remaining -= n;
    } while (remaining > 0);
    return s ? int(written / s) : 0;
}

// ---- flash download ----------------------------------------------------------------------------------

namespace {

// Settles an open vFlash capability from the first answer; before is the state ahead of the
// request, and a known state is left alone. -2 counts as support, because a server that answers
// with an error has understood the command.
void Learn(int before, int result) {
    if (before != -1) return;
    auto& caps = GdbState().capabilities;
    if (result == 0) caps["vFlash"] = 1;
    else caps["vFlash"] = result == -2 ? 1 : 0;
}

// Keeps two failures apart for Learn: -2 is an error reply from the server, -1 is a failed
// transfer or an empty or unexpected reply.
int JudgeFlashReply(int rc, const std::string& reply) {
    if (rc) return -1;
    const int cls = ClassifyErrorReply(reply);
    if (cls == 1 || cls == 2) return -2;
    return reply == "OK" ? 0 : -1;
}

int SendEraseRequest(uint64_t a, uint64_t l) {
    int rc;
    const std::string reply = GdbTargetQuery("vFlashErase:" + GdbTargetHex(a) + "," + GdbTargetHex(l), &rc);
    return JudgeFlashReply(rc, reply);
}

int SendFlashWrite(uint64_t a, int n, const uint8_t* data) {
    std::string reply;
    const std::string prefix = "vFlashWrite:" + GdbTargetHex(a) + ":";
    const int r = SendRspBinaryCommand(prefix.c_str(), n, data, &reply);
    return JudgeFlashReply(r == 0 ? 0 : -1, reply);
}

int EraseFlashRange(uint64_t a, uint64_t l) {
    const int before = GdbCap("vFlash");
    if (before != -1 && before != 1) return -1;
    const int r = SendEraseRequest(a, l);
    Learn(before, r);
    return r == 0 ? 0 : -1;
}

int FlashDone() {
    const int before = GdbCap("vFlash");
    if (before != -1 && before != 1) return 0;
    int r = 0;
    if (!GdbState().downloadBlocks.empty()) {
        int rc;
        const std::string reply = GdbTargetQuery("vFlashDone", &rc);
        r = JudgeFlashReply(rc, reply);
    }
    Learn(before, r);
    return r == 0 ? 0 : -1;
}

// Writes in pieces and returns the number of bytes written, or -1. If the first attempt shows that
// the server has no vFlash, Learn has set the capability to 0 by the time of the test below, and
// the block goes out as an ordinary memory write.
int FlashWriteBlock(uint64_t a, uint64_t n, const uint8_t* data) {
    const int before = GdbCap("vFlash");
    if (before == -1 || before == 1) {
        const int limit = GdbCap("PacketSize") / 2 - 20;
        if (limit <= 0) return -1;
        uint64_t done = 0;
        int r = 0;
        do {
            const int m = int(std::min<uint64_t>(n - done, uint64_t(limit)));
            r = SendFlashWrite(a + done, m, data + done);
            if (r != 0) break;
            done += uint64_t(m);
        } while (done < n);
        Learn(before, r);
        if (r == 0) return int(done);
    }
    if (GdbCap("vFlash") == 0) return WriteTargetMemory(a, 1, int(n), data);
    return -1;
}

// Widens a block to whole erase blocks and returns start and length. With a block size of 0x400,
// 0x400 bytes at 0x8000500 end at 0x8000900, so the range becomes 0x8000400 to 0x8000C00, length
// 0x800. Start and end are looked up separately, since they can lie in regions with different
// block sizes. An address outside the map stays as it is.
std::pair<uint64_t, uint64_t> AlignEraseRange(const GdbDownloadBlock& b) {
    uint64_t start = b.address;
    uint64_t end = b.address + b.length < b.address ? ~0ull : b.address + b.length;
    const auto& regions = GdbState().memoryRegions;
    for (const GdbMemoryRegion& r : regions)
        if (RegionContains(r, b.address)) {
            if (r.blockSize > 0 && start % uint64_t(r.blockSize)) start -= start % uint64_t(r.blockSize);
            break;
        }
    for (const GdbMemoryRegion& r : regions)
        if (RegionContains(r, end)) {
            if (r.blockSize > 0 && end % uint64_t(r.blockSize)) end += uint64_t(r.blockSize) - end % uint64_t(r.blockSize);
            break;
        }
    return {start, end - start};
}

}  // namespace

// Starts with an empty queue. If the server is known to lack vFlash, downloadActive is not set,
// and EndFlashDownload returns 0 without sending anything unless a download was already active.
void BeginFlashDownload() {
    const int v = GdbCap("vFlash");
    if (v != -1 && v != 1) return;
    GdbState().downloadActive = true;
    GdbState().downloadBlocks.clear();
}

// Writes to RAM go out at once, while writes that touch flash are copied into the queue, so the
// caller may free data on return. For a queued block the returned c means accepted, not written;
// errors in erasing or programming come out of EndFlashDownload.
int WriteMemoryOrQueue(uint64_t a, int s, int c, const uint8_t* data) {
    const uint64_t b = uint64_t(s) * uint64_t(c);
    const uint64_t e = a + b;
    bool flash = false;
    for (const GdbMemoryRegion& r : GdbState().memoryRegions)
        if (r.kind == 2 && (RegionContains(r, a) || RegionContains(r, e))) {
            flash = true;
            break;
        }
    if (!flash) return WriteTargetMemory(a, s, c, data);
    GdbDownloadBlock block;
    block.address = a;
    block.length = e > a ? b : 0;
    block.data.assign(data, data + block.length);
    GdbState().downloadBlocks.push_back(std::move(block));
    return c;
}

int EndFlashDownload() {
    GdbClientState& g = GdbState();
    if (!g.downloadActive) return 0;
    if (GdbCap("vFlash") == 0) {
        g.downloadActive = false;
        return -1;
    }
    int result = 0;
    // All ranges are erased before the first write. Two blocks can share an erase block, and
    // erasing for the second after writing the first would wipe the data just written.
    for (const GdbDownloadBlock& b : g.downloadBlocks) {
        const auto [start, length] = AlignEraseRange(b);
        if (EraseFlashRange(start, length) != 0) result = -1;
    }
    if (result == 0) {
        // Writes go out by ascending address. The sort is stable, so blocks queued for the same
        // address keep their order and the later one is written last.
        std::stable_sort(g.downloadBlocks.begin(), g.downloadBlocks.end(),
                         [](const GdbDownloadBlock& x, const GdbDownloadBlock& y) { return x.address < y.address; });
        bool failed = false;
        for (const GdbDownloadBlock& b : g.downloadBlocks)
            if (FlashWriteBlock(b.address, b.length, b.data.data()) < 0) failed = true;
        // vFlashDone is sent only if every block was written. FlashDone looks at downloadBlocks to
        // see whether there is anything to finish, so the queue may be cleared only after it.
        result = failed ? -1 : FlashDone();
    }
    g.downloadBlocks.clear();
    g.downloadActive = false;
    return result;
}
