// Execution control, stop replies, breakpoints and watchpoints, reset and
// monitor commands, instruction trace and SWO queries.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <strings.h>

#include "gdb_client.h"
#include "hostif.h"
#include "sys_ip.h"

namespace {

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%" PRIx64, v);
    return b;
}

int Exchange(const std::string& command, std::string* reply) {
    if (SendRspCommand(command.c_str()) != 0) return -1;
    return ReceiveRspReply(reply) < 0 ? -2 : 0;
}

// Waits for one stop reply to a command just sent; exit replies end it.
int ReceiveStopReply() {
    GdbClientState& g = GdbState();
    const bool saved = g.stopReplyExpected;
    g.stopReplyExpected = true;
    std::string reply;
    const int r = ReceiveRspReply(&reply);
    g.stopReplyExpected = saved;
    if (r < 0) return -1;
    if (ParseStopReply(reply, nullptr, nullptr) == 0) return 0;
    if (!reply.empty() && (reply[0] == 'W' || reply[0] == 'X')) {
        g.targetExited = true;
        g.connectionLost = true;
    }
    return -1;
}

uint32_t NextHandle() {
    GdbClientState& g = GdbState();
    const uint32_t h = uint32_t(g.nextSetPointHandle);
    g.nextSetPointHandle = g.nextSetPointHandle >= 0x7FFFFFFE ? 1 : g.nextSetPointHandle + 1;
    return h;
}

int MonitorNumberReply(const std::string& text, int32_t* serverNumber) {
    std::string reply;
    GdbLogDecoded(0, text);
    if (GdbMonitorExchange(text, &reply) < 0) return -1;
    std::string decoded;
    if (reply == "OK" || HexDecodeReplyText(reply, &decoded, true) != 0) return -2;
    GdbLogDecoded(1, decoded);
    char* end = nullptr;
    const long n = std::strtol(decoded.c_str(), &end, 10);
    if (decoded.empty() || *end || n <= 0) return -3;
    *serverNumber = int32_t(n);
    return 0;
}

int RemoveByZ(uint32_t type, uint64_t address, uint32_t kind) {
    std::string reply;
    if (Exchange("z" + Hex(type) + "," + Hex(address) + "," + Hex(kind), &reply) != 0) return -1;
    return reply == "OK" ? 0 : -1;
}

int RemoveWatchpointRecord(GdbWatchpointRecord& r) {
    if (GdbCap("qRcmdWatchpoint") == 1) {
        const std::string text = "clrwp " + std::to_string(r.serverNumber);
        GdbLogDecoded(0, text);
        std::string reply, decoded;
        if (GdbMonitorExchange(text, &reply) < 0) return -1;
        bool ok = reply == "OK";
        if (!ok && HexDecodeReplyText(reply, &decoded, true) == 0) {
            GdbLogDecoded(1, decoded);
            ok = decoded == "OK";
        }
        if (!ok) return -1;
        r.serverNumber = -1;
        return 0;
    }
    return RemoveByZ(r.zType, r.address, r.length);
}

}  // namespace

// ---- stop replies and run control -----------------------------------------------------------

int ParseStopReply(const std::string& s, uint32_t* signal, std::string* rest) {
    if (signal) *signal = 0;
    if (rest) rest->clear();
    const size_t n = s.size();
    if (!((n == 3 && s[0] == 'S') || (n >= 3 && s[0] == 'T'))) return -1;
    uint64_t v = 0;
    if (ParseHexReply(s.substr(1, 2), &v) != 0) return -1;
    if (signal) *signal = uint32_t(v);
    if (rest && s[0] == 'T') *rest = s.substr(3);
    return 0;
}

int StopReplyWatchpointKind(const std::string& payload) {
    std::string rest;
    if (ParseStopReply(payload, nullptr, &rest) != 0) return kNoWatchStop;
    for (size_t at = 0; at < rest.size();) {
        const size_t end = std::min(rest.find(';', at), rest.size());
        const std::string key = rest.substr(at, rest.find(':', at) < end ? rest.find(':', at) - at : end - at);
        if (key == "watch") return kWriteWatchStop;
        if (key == "rwatch" || key == "awatch") return kReadOrAccessWatchStop;
        at = end + 1;
    }
    return kNoWatchStop;
}

int GdbStep() {
    GdbClientState& g = GdbState();
    const char* cmd = GdbCap("vConts") == 1 ? "vCont;s:0" : "s";
    int r = -1;
    if (SendRspCommand(cmd) == 0) r = ReceiveStopReply();
    g.pcCacheValid = false;
    RefreshCachedPC();
    return r;
}

int GdbContinue() {
    GdbClientState& g = GdbState();
    // A point the server refuses keeps the target halted. The points already
    // inserted come out again: a halted target holds none, and the next
    // attempt would otherwise insert them a second time (a server that counts
    // insertions then keeps stopping there after the user cleared them).
    std::vector<GdbBreakpointRecord*> insertedBps;
    std::vector<GdbWatchpointRecord*> insertedWps;
    auto rollBack = [&] {
        for (GdbBreakpointRecord* r : insertedBps) RemoveBreakpoint(*r);
        for (GdbWatchpointRecord* r : insertedWps) RemoveWatchpointRecord(*r);
        GdbEmitWarning("Could not insert all breakpoints and watchpoints: the target was not resumed.");
        return -1;
    };
    bool failed = false;
    // Which breakpoint the server refused stays readable (the information
    // record) for the controller, which learns only that the target stayed halted.
    for (auto& [h, rec] : g.breakpoints) {
        rec.refused = InsertBreakpoint(rec) != 0;
        if (rec.refused) failed = true;
        else insertedBps.push_back(&rec);
    }
    if (failed) return rollBack();
    for (auto& [h, rec] : g.watchpoints) {
        if (InsertWatchpoint(rec) != 0) failed = true;
        else insertedWps.push_back(&rec);
    }
    if (failed) return rollBack();
    // A stop seen before this resume ended an earlier run, not this one.
    g.asyncStopSeen = false;
    g.watchpointStop = kNoWatchStop;
    const int sent = SendRspCommand(GdbCap("vContc") == 1 ? "vCont;c:0" : "c");
    if (!g.running) {
        g.running = true;
        g.pcCacheValid = false;
    }
    return sent == 0 ? 0 : -1;
}

void GdbGo(uint32_t limit, uint32_t flags) {
    GdbClientState& g = GdbState();
    if (limit != 0xFFFFFFFFu) return;
    if (!g.pcCacheValid) return;
    auto at = [&](uint64_t pc) {
        const auto it = g.breakpointAddresses.find(pc);
        return it != g.breakpointAddresses.end() && int32_t(it->second) > 0;
    };
    if (!at(g.pcCacheValue)) {
        GdbContinue();
        return;
    }
    if (!(flags & 1)) return;
    if (GdbStep() != 0 || !g.pcCacheValid) return;
    if (at(g.pcCacheValue)) return;
    GdbContinue();
}

int GdbIsHalted() {
    GdbClientState& g = GdbState();
    if (g.connectionLost) return -1;
    int result;
    if (!g.running || g.asyncStopSeen) {
        // Halted, nothing is on the wire: only a look at the socket tells
        // whether the server is still there.
        result = TestGdbPeerClosed() ? -1 : 1;
    } else {
        const bool savedExpected = g.stopReplyExpected;
        const int savedTimeout = g.rspTimeoutMs;
        g.rspTimeoutMs = 0;
        g.stopReplyExpected = true;
        std::string reply;
        const int r = ReceiveRspReply(&reply);
        g.rspTimeoutMs = savedTimeout;
        g.stopReplyExpected = savedExpected;
        result = r >= 0 && ParseStopReply(reply, nullptr, nullptr) == 0 ? 1 : 0;
        if (result == 1) g.watchpointStop = StopReplyWatchpointKind(reply);
        if (r >= 0 && !reply.empty() && (reply[0] == 'W' || reply[0] == 'X')) {
            // The program ended: the session is over.
            g.targetExited = true;
            g.connectionLost = true;
            result = -1;
        }
    }
    g.asyncStopSeen = false;
    if (g.connectionLost) return -1;
    if (result == 1 && !OnTargetHalted()) {
        // No stop after all: the run goes on (past a breakpoint at the PC, if any).
        GdbGo(0xFFFFFFFFu, 1);
        result = g.running ? 0 : 1;
    }
    return result;
}

namespace {

// The bytes the write watchpoints watch, one after another; empty when any of
// them cannot be read.
std::vector<uint8_t> WriteWatchedBytes() {
    std::vector<uint8_t> bytes;
    for (const auto& [h, r] : GdbState().watchpoints) {
        if (r.zType != 2) continue;
        std::vector<uint8_t> data(r.length), status(r.length, 1);
        if (ReadTargetMemory(r.address, 1, int(r.length), data.data(), status.data()) != int(r.length)) return {};
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

}  // namespace

bool OnTargetHalted() {
    GdbClientState& g = GdbState();
    if (g.running) {
        g.running = false;
        for (auto& [h, rec] : g.breakpoints) RemoveBreakpoint(rec);
        RemoveAllWatchpoints();
    }
    // A server reports a data breakpoint before the access (QEMU does, as gdb
    // takes it on ARM and RISC-V): the access is stepped over, the points out,
    // so that the halt shows the value the access left, where gdb reports it.
    // A write the server reports may not have touched the watched bytes (QEMU
    // matches an unaligned store beside them) or stored what they held: as
    // with gdb's watch, only a write that changed them stops the target.
    bool stop = true;
    if (const int kind = std::exchange(g.watchpointStop, int(kNoWatchStop))) {
        const std::vector<uint8_t> before = kind == kWriteWatchStop ? WriteWatchedBytes() : std::vector<uint8_t>{};
        GdbStep();
        if (!before.empty() && WriteWatchedBytes() == before) stop = false;
    }
    RefreshCachedPC();
    return stop;
}

// ---- breakpoints and watchpoints ----------------------------------------------------------------

int InsertBreakpoint(GdbBreakpointRecord& r) {
    if (GdbCap("qRcmdBreakpoint") == 1) {
        std::string text = "setbp 0x" + Hex(r.address);
        if (r.kind == 2) text += " 0x01";
        return MonitorNumberReply(text, &r.serverNumber);
    }
    std::string reply;
    if (Exchange("Z" + Hex(r.zType) + "," + Hex(r.address) + "," + Hex(r.kind), &reply) != 0) return -1;
    return reply == "OK" ? 0 : -1;
}

int RemoveBreakpoint(GdbBreakpointRecord& r) {
    if (GdbCap("qRcmdBreakpoint") == 1) {
        const std::string text = "clrbp " + std::to_string(r.serverNumber);
        GdbLogDecoded(0, text);
        std::string reply;
        if (GdbMonitorExchange(text, &reply) < 0 || reply != "OK") return -1;
        r.serverNumber = -1;
        return 0;
    }
    return RemoveByZ(r.zType, r.address, r.kind);
}

int InsertWatchpoint(GdbWatchpointRecord& r) {
    if (GdbCap("qRcmdWatchpoint") == 1) {
        const char* mnemonic = r.length == 1 ? "bdb" : r.length == 2 ? "bdh" : "bd";
        const char* letter = r.zType == 2 ? "w" : r.zType == 3 ? "r" : "";
        const std::string text = std::string(mnemonic) + " " + letter + " 0x" + Hex(r.address) + ",0x" +
                                 Hex(r.matchValue) + ",0x" + Hex(r.valueMask);
        return MonitorNumberReply(text, &r.serverNumber);
    }
    if (r.valueMask != 0xFFFFFFFFu)
        GdbWarnOnce("Feature not supported by GDB server: Setting data break point with value condition (address=0x" +
                    Hex(r.address) + ").");
    std::string reply;
    if (Exchange("Z" + Hex(r.zType) + "," + Hex(r.address) + "," + Hex(r.length), &reply) != 0) return -1;
    return reply == "OK" ? 0 : -1;
}

namespace {

// GDB's breakpoint kinds: a Thumb breakpoint 2 (gdb sends it for 32-bit Thumb-2
// instructions too), an ARM one 4. On RISC-V 2 (a compressed EBREAK) for a
// compressed instruction and for any address that is not a multiple of 4 (the
// C extension is on there; no server has to write a word across it), else 4.
constexpr uint32_t kKindThumb = 2;
constexpr uint32_t kKindArm = 4;
constexpr uint32_t kCpsrThumbBit = 1u << 5;

// The GDB number of the register the target description names `name`; -1.
int64_t RegisterNumberNamed(const char* name) {
    for (const auto& [number, entry] : GdbState().registersByNumber)
        if (strcasecmp(entry.name.c_str(), name) == 0) return number;
    return -1;
}

// The kind from the target, where the caller's type flags give none. (The
// device controller puts the instruction set the program has at the address
// into the flags' low bits: it cannot be asked from here, under the
// host-interface lock, since its analysis may read the target through that
// same lock.) The architecture comes from the target description's
// registers, the instruction set from the core (Cortex-M runs Thumb only; A
// and R cores by the CPSR's T bit or the address's Thumb bit), the RISC-V size
// from the instruction's low bits.
uint32_t BreakpointKindAt(uint64_t address) {
    if (RegisterNumberNamed("xpsr") >= 0 || (address & 1)) return kKindThumb;
    if (const int64_t cpsr = RegisterNumberNamed("cpsr"); cpsr >= 0) {
        uint64_t value = 0;
        int valid = 0;
        return ReadGdbRegister(uint32_t(cpsr), &value, &valid) == 0 && valid && (value & kCpsrThumbBit) ? kKindThumb
                                                                                                          : kKindArm;
    }
    uint8_t hw[2] = {};
    const bool read = ReadTargetMemory(address & ~1ull, 1, 2, hw, nullptr) == 2;
    if (RegisterNumberNamed("ra") >= 0 || RegisterNumberNamed("x1") >= 0)
        return (address & 2) || (read && (hw[0] & 3) != 3) ? 2 : 4;
    // An unknown core: the Thumb-2 rule for the size of the instruction there.
    return read ? ((hw[1] >> 3) >= 0x1D ? 4 : 2) : 0;
}

}  // namespace

int GdbSetBreakpoint(uint64_t address, uint32_t typeFlags, int32_t* handle) {
    GdbClientState& g = GdbState();
    uint32_t h;
    const auto it = g.breakpointAddresses.find(address);
    if (it != g.breakpointAddresses.end() && int32_t(it->second) >= 0 && g.breakpoints.count(it->second)) h = it->second;
    else h = NextHandle();
    if (handle) *handle = int32_t(h);
    GdbBreakpointRecord& r = g.breakpoints[h];
    r.address = address;
    r.handle = h;
    r.serverNumber = -1;
    r.typeFlags = typeFlags;
    r.refused = false;
    r.zType = (typeFlags & ~0xFu) == 0xF0u ? 0 : 1;
    const uint32_t low = typeFlags & 0xF;
    if (low == 1) r.kind = 4;
    else if (low == 2) r.kind = 2;
    else r.kind = BreakpointKindAt(address);
    g.breakpointAddresses[address] = h;
    // A running target takes the point at once (kelvo-sim does); one the server
    // refuses is no breakpoint of the target's, and the caller hears so.
    if (g.running && InsertBreakpoint(r) != 0) {
        g.breakpoints.erase(h);
        g.breakpointAddresses.erase(address);
        return -1;
    }
    return 0;
}

int GdbClearBreakpoint(uint32_t handle) {
    GdbClientState& g = GdbState();
    const auto it = g.breakpoints.find(handle);
    if (it == g.breakpoints.end()) return -1;
    GdbBreakpointRecord r = it->second;
    g.breakpoints.erase(it);
    g.breakpointAddresses.erase(r.address);
    return g.running ? RemoveBreakpoint(r) : 0;
}

int GdbGetBreakpointInfo(int32_t index, void* info) {
    GdbClientState& g = GdbState();
    const int count = int(g.breakpoints.size());
    const GdbBreakpointRecord* rec = nullptr;
    if (index >= 1 && index < count) {
        auto it = g.breakpoints.begin();
        std::advance(it, index);
        rec = &it->second;
    } else if (info) {
        uint32_t h;
        std::memcpy(&h, static_cast<uint8_t*>(info) + 4, 4);
        const auto it = g.breakpoints.find(h);
        if (it != g.breakpoints.end()) rec = &it->second;
    }
    if (rec && info) {
        auto* b = static_cast<uint8_t*>(info);
        const uint32_t lo = uint32_t(rec->address), one = 1;
        std::memcpy(b + 4, &rec->handle, 4);
        std::memcpy(b + 8, &lo, 4);
        std::memcpy(b + 12, &rec->typeFlags, 4);
        std::memcpy(b + 16, &rec->zType, 4);
        std::memcpy(b + 20, &one, 4);
        b[25] = rec->refused ? 1 : 0;
        std::memcpy(b + 32, &rec->address, 8);
    }
    return count;
}

int GdbSetWatchpoint(const void* event, int32_t* handle) {
    if (!event) return -1;
    const auto* e = static_cast<const uint8_t*>(event);
    uint32_t kind, low, high, mask, match, valueMask;
    std::memcpy(&kind, e + 4, 4);
    if (kind != 1) return -1;
    std::memcpy(&low, e + 8, 4);
    std::memcpy(&high, e + kDataEventAddrHigh, 4);
    const uint64_t addr = uint64_t{high} << 32 | low;
    std::memcpy(&mask, e + 12, 4);
    std::memcpy(&match, e + 16, 4);
    std::memcpy(&valueMask, e + 20, 4);
    const uint8_t access = e[24], accessMask = e[25];
    GdbClientState& g = GdbState();
    uint32_t h;
    const auto it = g.watchpointAddresses.find(addr);
    if (it != g.watchpointAddresses.end()) {
        if (!g.watchpoints.count(it->second)) return -1;
        h = it->second;
    } else {
        h = NextHandle();
    }
    if (handle) *handle = int32_t(h);
    GdbWatchpointRecord& r = g.watchpoints[h];
    r.address = addr;
    r.handle = h;
    r.serverNumber = -1;
    r.addressMask = mask;
    r.matchValue = match;
    r.valueMask = valueMask;
    r.access = access;
    r.accessMask = accessMask;
    r.zType = (accessMask & 1) ? 4 : (access & 1) ? 2 : 3;
    // The length follows the access size also where the mask lets a probe
    // ignore it: a GDB server refuses a watchpoint of length 0.
    const int bits = access & 6;
    r.length = bits == 0 ? 1 : bits == 2 ? 2 : 4;
    g.watchpointAddresses[addr] = h;
    if (g.running) {
        InsertWatchpoint(r);
    } else if (g.socket >= 0) {
        // A halted target holds no points; they go in at the next resume, where a
        // refusal only keeps the target halted. Try this one now, so that a server
        // without this kind of watchpoint refuses it to the caller.
        if (InsertWatchpoint(r) != 0) {
            g.watchpoints.erase(h);
            g.watchpointAddresses.erase(addr);
            return kWatchpointRefusedByServer;
        }
        RemoveWatchpointRecord(r);
    }
    return 0;
}

int GdbClearWatchpoint(uint32_t handle) {
    GdbClientState& g = GdbState();
    const auto it = g.watchpoints.find(handle);
    if (it == g.watchpoints.end()) return -1;
    GdbWatchpointRecord r = it->second;
    g.watchpoints.erase(it);
    g.watchpointAddresses.erase(r.address);
    if (g.running) RemoveWatchpointRecord(r);
    return 0;
}

int RemoveAllWatchpoints() {
    GdbClientState& g = GdbState();
    if (GdbCap("qRcmdWatchpoint") == 1) {
        GdbLogDecoded(0, "clrwp");
        std::string reply, decoded;
        if (GdbMonitorExchange("clrwp", &reply) < 0) return -1;
        bool ok = reply == "OK";
        if (!ok) {
            if (HexDecodeReplyText(reply, &decoded, true) != 0) return -1;
            GdbLogDecoded(1, decoded);
            ok = decoded == "OK";
            if (!ok) return reply.empty() ? -2 : -1;
        }
        for (auto& [h, r] : g.watchpoints) r.serverNumber = -1;
        return 0;
    }
    int result = 0;
    for (auto& [h, r] : g.watchpoints)
        if (RemoveByZ(r.zType, r.address, r.length) != 0) result = -1;
    return result;
}

int GdbGetWatchpointInfo(int32_t index, void* info) {
    GdbClientState& g = GdbState();
    const int count = int(g.watchpoints.size());
    if (index >= 0 && index < count && info) {
        auto it = g.watchpoints.begin();
        std::advance(it, index);
        const GdbWatchpointRecord& r = it->second;
        auto* b = static_cast<uint8_t*>(info);
        const uint32_t v[8] = {48, r.handle, uint32_t(r.address), r.addressMask, r.matchValue, r.valueMask, r.access,
                               r.accessMask};
        std::memcpy(b, v, sizeof v);
        b[32] = 0;
        const uint32_t high = uint32_t(r.address >> 32);
        std::memcpy(b + kDataEventInfoAddrHigh, &high, 4);
    }
    return count;
}

void FreeBreakpointTables() {
    GdbState().breakpoints.clear();
    GdbState().breakpointAddresses.clear();
}

void FreeWatchpointTables() {
    GdbState().watchpoints.clear();
    GdbState().watchpointAddresses.clear();
}

// ---- monitor commands and reset ----------------------------------------------------------------------

std::string HexEncodeMonitorText(const std::string& text) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const int8_t v = int8_t(c);
        if (v < 32) continue;  // control characters and bytes from 0x80 are dropped
        out += kDigits[uint8_t(c) >> 4];
        out += kDigits[uint8_t(c) & 15];
    }
    return out;
}

int HexDecodeReplyText(const std::string& reply, std::string* out, bool dropControl) {
    size_t start = 0;
    if (reply.size() % 2) {
        if (reply.size() >= 3 && reply[0] == 'O') start = 1;
        else return -1;
    }
    for (size_t i = start; i + 1 < reply.size(); i += 2) {
        uint64_t v = 0;
        if (ParseHexReply(reply.substr(i, 2), &v) != 0) return -2;
        if (dropControl && v < 32) continue;
        if (out) *out += char(v);
    }
    return 0;
}

int GdbMonitorExchange(const std::string& command, std::string* reply) {
    GdbClientState& g = GdbState();
    g.monitorOutput.clear();
    if (SendRspCommand(("qRcmd," + HexEncodeMonitorText(command)).c_str()) != 0) return -1;
    g.monitorActive = true;
    const int r = ReceiveRspReply(reply);
    g.monitorActive = false;
    return r < 0 ? -1 : 0;
}

// The monitor commands that reset a target, by the capability's value: gdb
// users reset kelvo-sim and most probes' servers by "monitor reset", QEMU's
// gdbstub by "monitor system_reset" (it knows no "reset").
constexpr const char* kMonitorResets[] = {"reset", "system_reset"};

// 0 reset; -2 the server knows no such command; -1 any other failure.
static int ResetByMonitor(const char* command) {
    GdbLogDecoded(0, command);
    std::string reply, text;
    if (GdbMonitorExchange(command, &reply) < 0) return -1;
    if (reply == "OK") text = "OK";
    else if (HexDecodeReplyText(reply, &text, true) != 0) return -1;
    GdbLogDecoded(1, text);
    // Some servers (QEMU) end every monitor command with "OK", even one they
    // only answered with "unknown command" on their console: no reset.
    std::string console = GdbState().monitorOutput;
    std::transform(console.begin(), console.end(), console.begin(), [](unsigned char c) { return std::tolower(c); });
    if (console.find("unknown command") != std::string::npos) return -2;
    return text == "OK" || text == "Resetting target" ||
                   text == "STM32 Successfully completed reset operation (System reset)"
               ? 0
               : -1;
}

int GdbReset() {
    GdbClientState& g = GdbState();
    // -1 untried, 0 "R" at once, n > 0 the n-th monitor reset.
    const int mode = g.capabilities.count("qRcmdReset") ? g.capabilities["qRcmdReset"] : -1;
    const int count = int(std::size(kMonitorResets));
    for (int n = 1; n <= count; ++n) {
        if (mode != -1 && mode != n) continue;
        const int r = ResetByMonitor(kMonitorResets[n - 1]);
        if (r == 0) {
            g.capabilities["qRcmdReset"] = n;
            return 0;
        }
        // Another monitor reset only where the server said it knows no such
        // command; a refusal goes on to "R" at once.
        if (r != -2 || g.connectionLost) break;
    }
    g.capabilities["qRcmdReset"] = 0;
    if (SendRspCommand("R42") != 0) return -1;
    // "R" has no reply: ask for the halt reason so that replies stay in step,
    // skipping anything the server still sent for "R" itself. No stop reply:
    // the server did not come back, and the reset failed. An empty reply ahead
    // of it is the server's "not supported" for "R": nothing was reset.
    if (SendRspCommand("?") != 0) return -1;
    const bool saved = g.stopReplyExpected;
    g.stopReplyExpected = true;
    int result = -1;
    bool unsupported = false;
    for (int i = 0; i < 4; ++i) {
        std::string reply;
        if (ReceiveRspReply(&reply) < 0) break;
        if (ParseStopReply(reply, nullptr, nullptr) == 0) {
            result = unsupported ? -1 : 0;
            break;
        }
        if (reply.empty()) unsupported = true;
    }
    g.stopReplyExpected = saved;
    return result;
}

int GdbExecMonitorCommand(const std::string& command) {
    const std::string text = "exec " + command;
    GdbLogDecoded(0, text);
    std::string reply, decoded;
    if (GdbMonitorExchange(text, &reply) < 0) return -1;
    if (reply.empty()) return -2;
    if (HexDecodeReplyText(reply, &decoded, true) != 0) {
        std::printf("_ExecOnTargetqRcmdExec(), no hex string received\n");
        return -3;
    }
    GdbLogDecoded(1, decoded);
    return decoded.rfind("Executed", 0) == 0 ? 0 : -3;
}

// ---- instruction trace and SWO ------------------------------------------------------------------------

static int ValueQuery(const std::string& command, uint32_t* value) {
    std::string reply;
    if (Exchange(command, &reply) != 0) return -1;
    uint64_t v = 0;
    const int r = ParseHexReply(reply, &v);
    if (r != 0) return r;
    if (value) *value = uint32_t(v);
    return 0;
}

int GdbStraceValue(const std::string& command) {
    if (GdbCap("Strace") != 1) {
        GdbWarnOnce("Feature not supported by GDB server: Instruction trace.");
        return -1;
    }
    uint32_t v = 0;
    return ValueQuery(command, &v) == 0 ? int(v) : -1;
}

int GdbStraceRead(uint64_t* items, uint32_t count) {
    if (GdbCap("Strace") != 1) {
        GdbWarnOnce("Feature not supported by GDB server: Instruction trace.");
        return -1;
    }
    if (!items) return -1;
    GdbClientState& g = GdbState();
    const size_t need = size_t(count) * 8 + 18;
    if (g.receiveBuffer.size() < need && need < (64u << 20)) g.receiveBuffer.resize(need);
    std::string reply;
    if (Exchange("qTolvanSTRACE:read:" + Hex(count), &reply) != 0) return -1;
    if (reply.size() < 8) return 0;
    uint64_t n = 0;
    if (ParseHexReply(reply.substr(0, 8), &n) != 0) n = 0;
    const std::string rest = reply.substr(8);
    if (rest.size() % 8 == 0)
        for (size_t i = 0; i < rest.size() / 8 && i < count; ++i) {
            uint64_t w = 0;
            ParseHexReply(rest.substr(i * 8, 8), &w);
            items[i] = w;
        }
    return int(std::min<uint64_t>(n, count));
}

int QueryStraceInstStats(void* buffer, uint64_t start, uint32_t count, uint32_t itemSize, uint32_t kind) {
    if (!buffer || kind != 9) return -1;
    // The request is one unframed 40-byte block; the server answers with a raw
    // block of a signed count and count x size data bytes.
    static const char kHead[] = "$qTolvanSTRACE:GetInstStats:";
    uint8_t frame[40];
    std::memcpy(frame, kHead, 28);
    const uint32_t words[3] = {uint32_t(start), count / 2 - 1, kind};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b) frame[28 + 4 * w + b] = uint8_t(words[w] >> (8 * b));
    char text[96];
    std::snprintf(text, sizeof text, "qTolvanSTRACE:GetInstStats:<0x%" PRIx64 "><%u><9>", start, count);
    GdbLogDecoded(0, text);
    GdbClientState& g = GdbState();
    if (g.socket < 0 || SYS_IP_WaitWritable(g.socket, 0) <= 0 || SYS_IP_Send(g.socket, frame, 40) != 40) {
        GdbLog("Connection loss detected\n");
        g.connectionLost = true;
        return -1;
    }
    const uint64_t bytes = uint64_t(count) * itemSize;
    if (bytes > uint64_t(INT32_MAX)) return -1;
    uint32_t word = 0;
    if (ReceiveRawBlock(static_cast<uint8_t*>(buffer), int(bytes), &word) != 0) return -1;
    const int32_t n = int32_t(word);
    std::snprintf(text, sizeof text, "<%d items of inst stats>", n);
    GdbLogDecoded(1, text);
    // A failure code, or more items than the caller's buffer holds, is no answer.
    return n < 0 || uint32_t(n) > count ? -1 : n;
}

int GdbSwoMonitor(const std::string& text, const char* success) {
    if (GdbCap("Swo") != 1) return -1;
    GdbLogDecoded(0, text);
    std::string reply, decoded;
    if (GdbMonitorExchange(text, &reply) < 0) return -1;
    if (HexDecodeReplyText(reply, &decoded, true) != 0) return -1;
    GdbLogDecoded(1, decoded);
    return decoded == success ? 0 : -1;
}

int GdbSwoRead(uint8_t* buffer, uint32_t size) {
    if (GdbCap("Swo") != 1) return -1;
    GdbClientState& g = GdbState();
    const size_t need = size_t(size) * 2 + 10;
    if (g.receiveBuffer.size() < need && need < (64u << 20)) g.receiveBuffer.resize(need);
    uint32_t n = 0;
    if (ValueQuery("qTolvanSWO:GetNumBytes", &n) != 0) return -1;
    if (int32_t(n) <= 0) return int32_t(n);
    const uint32_t fetch = std::min(n, size);
    std::string reply;
    if (Exchange("qTolvanSWO:read:" + Hex(fetch), &reply) != 0) return -1;
    // The log shows the bytes as text, as far as they decode.
    std::string decoded;
    HexDecodeReplyText(reply, &decoded, false);
    GdbLogDecoded(1, decoded);
    ParseMemoryReply(reply, 1, int(fetch), buffer, nullptr);
    return int(fetch);
}
