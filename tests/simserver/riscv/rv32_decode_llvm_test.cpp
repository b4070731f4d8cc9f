// Every recognised RV32 and RV64 decode row against llvm-mc's disassembler (triple
// riscv32 / riscv64): words made from a row's match with its free bits filled at random
// must disassemble (-M no-aliases) to the form of one of the rows that accept them. A wrong mask or match shows up as
// another instruction or an invalid encoding. Forms that this llvm-mc does not know
// (vendor extensions, quad precision, paired loads and stores on RV32, the dot-product
// and scalar GHASH vector forms, the trap-return and control-transfer-record forms)
// are left out, and so are the register-pair forms of Zdinx (odd registers are refused).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <cstring>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "riscv_decoder.h"

using namespace kelvo::test;

namespace {

template <class X>
u32 RowCount() {
    return sizeof(X) == 4 ? kRV32DecodeRows : kRV64DecodeRows;
}

template <class X>
std::string RowName(u32 row) {
    return RvDecodeTables<X>::names + RvDecodeTables<X>::rows[row].name;
}

bool UnknownToLlvm19(const std::string& n) {
    static const std::regex unknown(
        "(QC|NDS|SF|RI|MIPS)_.*|.*_Q|.*_Q_.*|FLQ|FSQ|.*_RV32(_.*)?|.*_IN32X|VQDOT.*|VGHSH_VS|VGMUL_VS|MNRET|SCTRCLR|"
        "ABSW?|CLSW?|PLI_.*|PLUI_.*|PS.*|SSLAI|VT_MASKCN?|REV16|REV_RV64");
    return std::regex_match(n, unknown);
}

/// The mnemonic llvm-mc prints for a form name.
std::string Mnemonic(std::string n) {
    for (const char* suffix : {"_HINT_IMM_ZERO", "_HINT", "_INX"})
        if (n.size() > strlen(suffix) && n.ends_with(suffix)) n.resize(n.size() - strlen(suffix));
    if (const size_t at = n.find("_RV64"); at != std::string::npos) n.erase(at, 5);  // the RV64 encoding
    std::smatch m;
    if (std::regex_match(n, m, std::regex("MOPR(R?)(\\d+)"))) return std::string("mop.r") + (m[1].length() ? "r." : ".") + m[2].str();
    if (std::regex_match(n, m, std::regex("C_MOP(\\d+)"))) return "c.mop." + m[1].str();
    if (n.ends_with("_AQ_RL")) n.replace(n.size() - 6, 6, "_AQRL");
    std::string s;
    for (char c : n) s += c == '_' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

template <class X>
bool Excluded(u32 row, u32 w) {
    const u32* lists = RvDecodeTables<X>::exclusions;
    for (u32 i = RvDecodeTables<X>::rows[row].exclusion; i && lists[i]; i += 2)
        if ((w & lists[i]) == lists[i + 1]) return true;
    return false;
}

/// Forms whose register or list operands llvm-mc limits further than the encoding:
/// the shadow-stack forms take x1 or x5 only, push/pop need a register list of ra and up.
bool OperandsLimited(const std::string& n) {
    return n == "SSPUSH" || n == "SSPOPCHK" || n == "MOPR28" || n == "MOPRR7" || n.starts_with("CM_P");
}

struct RowFacts {
    bool known;
    bool limited;
    std::string mnemonic;
};

template <class X>
const std::vector<RowFacts>& Facts() {
    static const std::vector<RowFacts> facts = [] {
        std::vector<RowFacts> f(RowCount<X>());
        for (u32 r = 1; r < RowCount<X>(); ++r)
            f[r] = {!UnknownToLlvm19(RowName<X>(r)), OperandsLimited(RowName<X>(r)), Mnemonic(RowName<X>(r))};
        return f;
    }();
    return facts;
}

/// The mnemonics of every row that accepts w; `mayRefuse` when llvm-mc may refuse it
/// (a row it does not know, or one whose operands it limits, accepts the word).
template <class X>
std::set<std::string> Accepting(u32 w, bool compressed, bool* mayRefuse) {
    std::set<std::string> out;
    *mayRefuse = false;
    for (u32 r = 1; r < RowCount<X>(); ++r) {
        const RvDecodeRow<X>& row = RvDecodeTables<X>::rows[r];
        if (((row.match & 3) != 3) != compressed || (w & row.mask) != row.match || Excluded<X>(r, w)) continue;
        if (!Facts<X>()[r].known || Facts<X>()[r].limited) *mayRefuse = true;
        if (Facts<X>()[r].known) out.insert(Facts<X>()[r].mnemonic);
    }
    return out;
}

std::map<u32, std::string> Disassemble(const std::vector<u32>& words, int bytes, const std::string& features,
                                       bool rv64) {
    std::ostringstream in;
    for (u32 w : words) {
        for (int i = 0; i < bytes; ++i) in << "0x" << std::hex << ((w >> (8 * i)) & 0xFF) << ' ';
        in << '\n';
    }
    const ToolResult r = RunTool({KELVO_PEER_LLVM_MC19, rv64 ? "-triple=riscv64" : "-triple=riscv32", "-mattr=" + features, "-disassemble",
                                  "-show-encoding", "-M", "no-aliases"},
                                 in.str());
    std::map<u32, std::string> out;
    static const std::regex line("\\s*(\\S+).*#\\s*encoding:\\s*\\[([^\\]]*)\\]");
    std::smatch m;
    for (const std::string& text : SplitLines(r.out)) {
        if (!std::regex_search(text, m, line)) continue;
        u32 w = 0;
        int shift = 0;
        std::stringstream b(m[2].str());
        for (std::string byte; std::getline(b, byte, ','); shift += 8) w |= std::stoul(byte, nullptr, 16) << shift;
        out[w] = m[1].str();
    }
    return out;
}

template <class X>
void RecognisedFormsAgreeWithLlvmMc() {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC19);
    constexpr bool rv64 = sizeof(X) == 8;
    const std::string base = "+m,+a,+f,+d,+zfh,+zfa,+zfbfmin,+v,+zvfh,+zvfbfmin,+zvfbfwma,+zvbb,+zvbc,+zvkg,+zvkned,"
                             "+zvknhb,+zvksed,+zvksh,+zvkb,+zbb,+zbc,+zbkb,+zbkc,+zbkx,+zbs,+zba,+zknd,+zkne,+zknh,"
                             "+zksed,+zksh,+zicbom,+zicbop,+zicboz,+zicond,+zimop,+zcmop,+zawrs,+h,+svinval,"
                             "+experimental-zacas,+zabha,+experimental-zalasr,+experimental-zicfiss,+c,+zcb";
    // Zcmp and Zcmt reuse the encodings of the compressed double-precision loads and stores.
    const std::string pushPop = "+c,+zcb,+zcmp,+zcmt";
    std::mt19937 rng(rv64 ? 37 : 31);
    std::vector<u32> words32, words16, wordsPushPop;
    std::map<u32, u32> madeBy;
    for (u32 r = 1; r < RowCount<X>(); ++r) {
        const std::string name = RowName<X>(r);
        if (!Facts<X>()[r].known) continue;
        const RvDecodeRow<X>& row = RvDecodeTables<X>::rows[r];
        const bool compressed = (row.match & 3) != 3;
        const u32 opcode = row.match & 0x7F;
        for (int k = 0; k < 3; ++k) {
            u32 fill = rng() & ~row.mask;
            if (compressed) fill &= 0xFFFF;
            // Register groups of whole-register and segment forms must be aligned: keep
            // vd and vs2 multiples of 8. A free rounding mode stays a valid one.
            if (!compressed && (opcode == 0x07 || opcode == 0x27 || opcode == 0x57 || opcode == 0x77))
                fill &= ~(7u << 7 | 7u << 20);
            if (!compressed && (opcode == 0x53 || (opcode & 0x73) == 0x43)) fill &= ~(4u << 12);
            const u32 w = row.match | fill;
            madeBy[w] = r;
            (compressed ? (name.starts_with("CM_") ? wordsPushPop : words16) : words32).push_back(w);
        }
    }
    struct Batch {
        const std::vector<u32>* words;
        int bytes;
        std::string features;
    };
    int checked = 0;
    for (const Batch& b : {Batch{&words32, 4, base}, Batch{&words16, 2, base + ",+zcd"}, Batch{&wordsPushPop, 2, pushPop}}) {
        const std::map<u32, std::string> llvm = Disassemble(*b.words, b.bytes, b.features, rv64);
        for (u32 w : *b.words) {
            bool mayRefuse = false;
            const std::set<std::string> accepting = Accepting<X>(w, b.bytes == 2, &mayRefuse);
            const auto it = llvm.find(w);
            SCOPED_TRACE(::testing::Message() << RowName<X>(madeBy[w]) << " word 0x" << std::hex << w);
            if (it == llvm.end()) {
                EXPECT_TRUE(mayRefuse) << "llvm-mc refuses the word";
                continue;
            }
            EXPECT_TRUE(accepting.count(it->second)) << "llvm-mc: " << it->second;
            ++checked;
        }
    }
    EXPECT_GT(checked, 2800);
}

TEST(Rv32DecodeRows, RecognisedFormsAgreeWithLlvmMc) { RecognisedFormsAgreeWithLlvmMc<u32>(); }
TEST(Rv64DecodeRows, RecognisedFormsAgreeWithLlvmMc) { RecognisedFormsAgreeWithLlvmMc<u64>(); }

}  // namespace
