// The RV32 and RV64 decoders against binutils: objdump -M no-aliases,numeric
// disassembles every 16-bit encoding and a seeded sample of 32-bit words of every major
// opcode (KELVO_FULL_SWEEP=1: a far larger sample). For each word the decoder must
// accept exactly what objdump knows for rv32gc / rv64gc, and the disassembly text of the
// decoded slot must name the same instruction and operands, up to the justified
// differences below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "kelvo_test_support.h"
#include "rv32_fixture.h"

using namespace kelvo::rv32test;
using namespace kelvo::test;

namespace {

constexpr u32 kBase = 0x100000;

std::string ObjdumpPath() {
    std::string gcc = KELVO_PEER_RISCV_GCC;
    const size_t at = gcc.rfind("gcc");
    return at == std::string::npos ? "" : gcc.substr(0, at) + "objdump";
}

struct Listing {
    std::string mnemonic;
    std::vector<std::string> operands;
};

// Disassembles `bytes` placed at kBase; one entry per instruction address.
std::map<u32, Listing> Objdump(const std::string& bytes, const TempDir& dir, bool rv64) {
    WriteFile(dir / "code.bin", bytes);
    const ToolResult r = RunTool({ObjdumpPath(), "-D", "-b", "binary", "-m", rv64 ? "riscv:rv64" : "riscv:rv32", "-M",
                                  "no-aliases,numeric",
                                  "--adjust-vma=" + std::to_string(kBase), (dir / "code.bin").string()});
    std::map<u32, Listing> out;
    // Lines look like "  100000:\t0001                \tc.addi\tx0,0".
    for (const std::string& text : SplitLines(r.out)) {
        const size_t colon = text.find(":\t");
        if (colon == std::string::npos) continue;
        const size_t bytesEnd = text.find('\t', colon + 2);
        if (bytesEnd == std::string::npos) continue;
        char* end = nullptr;
        const unsigned long address = std::strtoul(text.c_str(), &end, 16);
        if (end != text.c_str() + colon) continue;
        std::string rest = text.substr(bytesEnd + 1);
        if (const size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
        Listing l;
        const size_t tab = rest.find('\t');
        l.mnemonic = rest.substr(0, tab);
        l.mnemonic.erase(std::remove_if(l.mnemonic.begin(), l.mnemonic.end(), ::isspace), l.mnemonic.end());
        if (tab != std::string::npos) {
            std::stringstream ops(rest.substr(tab + 1));
            for (std::string op; std::getline(ops, op, ',');) {
                op.erase(std::remove_if(op.begin(), op.end(), ::isspace), op.end());
                if (!op.empty()) l.operands.push_back(op);
            }
        }
        out[static_cast<u32>(address)] = l;
    }
    return out;
}

bool Known(const Listing& l) { return !l.mnemonic.empty() && l.mnemonic[0] != '.' && l.mnemonic != "c.unimp"; }

// Our text in objdump's terms: our alias texts back to the instruction they stand for.
Listing Ours(const std::string& text) {
    Listing l;
    std::stringstream s(text);
    s >> l.mnemonic;
    if (const size_t q = l.mnemonic.find(".aq.rl"); q != std::string::npos) l.mnemonic.replace(q, 6, ".aqrl");
    std::string rest;
    std::getline(s, rest);
    std::stringstream ops(rest);
    for (std::string op; std::getline(ops, op, ',');) {
        op.erase(std::remove_if(op.begin(), op.end(), ::isspace), op.end());
        if (!op.empty()) l.operands.push_back(op);
    }
    return l;
}

// An operand as a number when it is one (decimal, 0x hex, our 8-digit target hex).
bool Number(const std::string& op, s64* value, bool ours) {
    if (op.empty()) return false;
    const bool hex = op.size() > 2 && op[0] == '0' && op[1] == 'x';
    const bool target = ours && op.size() == 8 && op.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    const std::string digits = hex ? op.substr(2) : op[0] == '-' ? op.substr(1) : op;
    const char* allowed = hex || target ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return false;
    *value = hex || target ? static_cast<s64>(std::stoull(digits, nullptr, 16)) : std::stoll(op);
    return true;
}

// Compares one decoded instruction; empty when it agrees, else the difference.
std::string CompareText(const Listing& theirs, const Listing& ours, u32 pc) {
    static const std::map<std::string, std::string> aliases = {
        {"li", "addi"}, {"mv", "addi"}, {"nop", "addi"}, {"c.nop", "c.addi"}, {"ret", "jalr"}, {"j", "jal"},
        {"fmv.s", "fsgnj.s"}, {"fneg.s", "fsgnjn.s"}, {"fabs.s", "fsgnjx.s"},
        {"fmv.d", "fsgnj.d"}, {"fneg.d", "fsgnjn.d"}, {"fabs.d", "fsgnjx.d"}, {"c.jr", "c.jr"}};
    std::string mnemonic = ours.mnemonic;
    const bool alias = aliases.count(mnemonic) && aliases.at(mnemonic) != mnemonic;
    if (alias) mnemonic = aliases.at(mnemonic);
    if (ours.mnemonic == "ret" && theirs.mnemonic == "c.jr") mnemonic = "c.jr";
    // A compressed shift by 0 is the "64" hint form: the same operation, another name.
    if (theirs.mnemonic == mnemonic + "64" && ours.operands.size() == 2 && ours.operands[1] == "0")
        return theirs.operands.size() == 1 && theirs.operands[0] == ours.operands[0] ? "" : "operand";
    if (mnemonic != theirs.mnemonic) return "mnemonic " + ours.mnemonic + " vs " + theirs.mnemonic;
    if (alias || ours.mnemonic == "ret") return {};  // the alias texts leave out operands
    // objdump adds the default rounding mode "dyn" nowhere and the fence sets always.
    std::vector<std::string> t = theirs.operands;
    if (mnemonic == "fence") t.clear();
    // The exact conversions (fcvt.d.s, fcvt.d.w[u]): objdump leaves out their rounding mode.
    static const std::vector<std::string> modes = {"rne", "rtz", "rdn", "rup", "rmm"};
    std::vector<std::string> o = ours.operands;
    if (o.size() == t.size() + 1 && std::find(modes.begin(), modes.end(), o.back()) != modes.end()) o.pop_back();
    if (t.size() != o.size()) return "operand count";
    for (size_t i = 0; i < t.size(); ++i) {
        s64 a = 0, b = 0;
        if (o[i].rfind("CR#", 0) == 0) continue;  // a CSR without a name here; objdump may know it
        if (Number(t[i], &a, false) && Number(o[i], &b, true)) {
            // objdump shows lui/auipc/c.lui immediates as the 20-bit field.
            if ((a & 0xFFFFF) == (b & 0xFFFFF) || a == b) continue;
            // auipc: our text shows the address it makes (PC + upper immediate).
            if (mnemonic == "auipc" && ((a + (pc >> 12)) & 0xFFFFF) == (b & 0xFFFFF)) continue;
            return "operand " + o[i] + " vs " + t[i];
        }
        if (t[i] != o[i]) return "operand " + o[i] + " vs " + t[i];
    }
    return {};
}

// Encodings where the two legitimately part, by rule:
// - c.slli/c.srli/c.srai with shamt[5] set and c.addi16sp with a zero immediate are
//   reserved on RV32 (QEMU raises an illegal instruction, as we do); objdump shows them;
std::string Justified16(u32 w, bool rv64) {
    const u32 op = w & 0xE003;
    if (!rv64 && (op == 0x0002 || (w & 0xE803) == 0x8001) && (w & 0x1000)) return "shift amount bit 5 on RV32";
    if (w == 0x6101) return "c.addi16sp with zero immediate (reserved; QEMU: illegal)";
    return {};
}

// - objdump shows slli/srli/srai with shift-amount bit 5 set, which RV32 reserves, and
//   floating-point forms with the reserved rounding modes 5 and 6 (QEMU raises an
//   illegal instruction for both, as we do).
std::string Justified32(u32 w, bool rv64) {
    const u32 f3 = (w >> 12) & 7;
    if (!rv64 && (w & 0x7F) == 0x13 && (f3 == 1 || f3 == 5) && (w & (1u << 25))) return "shift amount bit 5 on RV32";
    const u32 op = w & 0x7F;
    if ((op == 0x43 || op == 0x47 || op == 0x4B || op == 0x4F || op == 0x53) && (f3 == 5 || f3 == 6))
        return "reserved rounding mode 5 or 6 (QEMU: illegal)";
    const u32 f7 = w >> 25;
    if (op == 0x53 && (f7 == 0x21 || f7 == 0x69) && f3 != 0)
        return "exact conversion with a rounding mode other than rne (objdump 2.40 shows only rne)";
    if ((w & 0xFE007FFF) == 0x12000073) return "sfence.vma (recognised, not simulated: no supervisor mode)";
    return {};
}

struct Sweep {
    u32 words = 0, agreed = 0;
    std::map<std::string, u32> justified;
    std::vector<std::string> failures;
};

template <class X>
void Check(RvMachine<X>& m, u32 address, u32 w, const Listing* theirs, Sweep* sweep, bool compressed) {
    constexpr bool rv64 = sizeof(X) == 8;
    ++sweep->words;
    m.core->pc = address;
    DecodedSlot slot{};
    bool accepted = false;
    std::string text;
    try {
        accepted = RvDecoder<X>::DecodeWord(m.core, &slot, w) != nullptr;
        if (accepted) text = m.core->Disassemble(&slot);
    } catch (const HaltSignal&) {
        accepted = m.core->haltInfo.code == HALT_BREAKPOINT;  // a lone ebreak halts at decode
        text = (w & 3) == 3 ? "ebreak" : "c.ebreak";
    }
    const bool known = theirs && Known(*theirs);
    std::string why;
    if (accepted != known) {
        why = accepted ? "we decode " + text + ", objdump: " + (theirs ? theirs->mnemonic : "nothing")
                       : "objdump knows " + theirs->mnemonic;
    } else if (accepted) {
        why = CompareText(*theirs, Ours(text), address);
    }
    if (why.empty()) {
        ++sweep->agreed;
        return;
    }
    const std::string j = compressed ? Justified16(w, rv64) : Justified32(w, rv64);
    if (!j.empty()) {
        ++sweep->justified[j];
        return;
    }
    if (sweep->failures.size() < 40) {
        char b[32];
        std::snprintf(b, sizeof b, compressed ? "%04x: " : "%08x: ", w);
        sweep->failures.push_back(b + why);
    }
}

std::string Report(const Sweep& s) {
    std::string out = std::to_string(s.words) + " words, " + std::to_string(s.agreed) + " agree";
    for (const auto& [why, n] : s.justified) out += "; " + why + ": " + std::to_string(n);
    for (const std::string& f : s.failures) out += "\n  " + f;
    return out;
}

class Rv32Objdump : public ::testing::Test {
protected:
    void SetUp() override {
        if (ObjdumpPath().empty() || !std::filesystem::exists(ObjdumpPath()))
            GTEST_SKIP() << "needs riscv64-unknown-elf-objdump";
    }
};

template <class X>
void Every16BitEncoding() {
    RvMachine<X> m;
    m.core->abiRegisterNames = 0;
    m.core->traceText = 1;
    SIM_AddCodeRegion(m.inst, 0, 0x300000);
    std::string bytes;
    std::vector<u32> words;
    for (u32 w = 0; w < 0x10000; ++w) {
        if ((w & 3) == 3) continue;
        words.push_back(w);
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    ASSERT_EQ(words.size(), 49152u);
    TempDir dir;
    const std::map<u32, Listing> listing = Objdump(bytes, dir, sizeof(X) == 8);
    Sweep sweep;
    for (size_t i = 0; i < words.size(); ++i) {
        const u32 address = kBase + static_cast<u32>(2 * i);
        auto it = listing.find(address);
        Check(m, address, words[i], it == listing.end() ? nullptr : &it->second, &sweep, true);
    }
    EXPECT_TRUE(sweep.failures.empty()) << Report(sweep);
    std::printf("%s\n", Report(sweep).c_str());
}

template <class X>
void RandomWordsOfEveryMajorOpcode() {
    const bool full = std::getenv("KELVO_FULL_SWEEP") && std::string(std::getenv("KELVO_FULL_SWEEP")) == "1";
    const u32 perOpcode = full ? 200000 : 600;
    RvMachine<X> m;
    m.core->abiRegisterNames = 0;
    m.core->traceText = 1;
    std::mt19937 random(sizeof(X) == 4 ? 0x5EED32 : 0x5EED64);
    SIM_AddCodeRegion(m.inst, 0, kBase + 4 * perOpcode + 0x100000);  // jal reaches +-1 MiB
    Sweep sweep;
    for (u32 major = 0; major < 32; ++major) {
        if ((major & 7) == 7) continue;  // 48-bit and longer instruction formats
        std::string bytes;
        std::vector<u32> words;
        for (u32 i = 0; i < perOpcode; ++i) {
            // Bias half of the sample towards the common forms: funct7 0 or 1, rd/rs small.
            u32 w = random();
            if (i & 1) w &= 0x03FFFFFF | (random() & 1 ? 0 : 0xFC000000);
            w = (w & ~0x7Fu) | major << 2 | 3;
            words.push_back(w);
            for (int b = 0; b < 4; ++b) bytes += static_cast<char>(w >> (8 * b));
        }
        TempDir dir;
        const std::map<u32, Listing> listing = Objdump(bytes, dir, sizeof(X) == 8);
        for (size_t i = 0; i < words.size(); ++i) {
            const u32 address = kBase + static_cast<u32>(4 * i);
            auto it = listing.find(address);
            Check(m, address, words[i], it == listing.end() ? nullptr : &it->second, &sweep, false);
        }
    }
    EXPECT_TRUE(sweep.failures.empty()) << Report(sweep);
    std::printf("%s\n", Report(sweep).c_str());
}

TEST_F(Rv32Objdump, Every16BitEncoding) { Every16BitEncoding<u32>(); }
TEST_F(Rv32Objdump, RandomWordsOfEveryMajorOpcode) { RandomWordsOfEveryMajorOpcode<u32>(); }
TEST_F(Rv32Objdump, Rv64Every16BitEncoding) { Every16BitEncoding<u64>(); }
TEST_F(Rv32Objdump, Rv64RandomWordsOfEveryMajorOpcode) { RandomWordsOfEveryMajorOpcode<u64>(); }

}  // namespace
