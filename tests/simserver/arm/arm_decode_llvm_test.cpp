// The decode rows against llvm-mc: for sampled words of every row, the first candidate of
// the index whose mask, match, exclusion list and extension id pass must be the form that
// `llvm-mc --disassemble --show-inst` names (the form names are LLVM's opcode names). Words
// that llvm-mc refuses outright are refused for operand reasons (odd Q registers, reserved
// sizes, PC operands) that the decode callbacks check, not the rows; every row must still
// be confirmed by at least one word that llvm-mc names the same. The deliberate differences
// are listed in llvm_decode_exceptions.tsv.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"
#include "arm_decoder.h"
#include "arm_property_ids.h"
#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;

struct Config {
    const char* name;
    bool thumb;
    const char* triple;
    const char* mattr;
    std::vector<const char*> properties;  ///< the same core as our property set
    PropertySet set;
};

std::vector<Config> Configs() {
    std::vector<Config> c = {
        {"A32 Armv9.2-A", false, "armv9.2a",
         "+crc,+crypto,+aes,+sha2,+dotprod,+i8mm,+bf16,+fullfp16,+fp16fml,+sb,+mp,+virtualization,+trustzone,"
         "+hwdiv-arm,+ras",
         {"armv9.2-a", "crc", "crypto", "aes", "sha2", "dotprod", "i8mm", "bf16", "fullfp16", "fp16fml", "sb", "mp",
          "virtualization", "trustzone", "hwdiv-arm", "ras"}},
        {"A32 Armv7-A", false, "armv7a", "+neon,+vfp4,+fp16,+mp,+virtualization,+trustzone,+hwdiv-arm,+nacl-trap",
         {"armv7-a", "neon", "vfp4", "fp16", "mp", "virtualization", "trustzone", "hwdiv-arm", "nacl-trap"}},
        {"T32 Armv9.2-A", true, "thumbv9.2a",
         "+crc,+crypto,+aes,+sha2,+dotprod,+i8mm,+bf16,+fullfp16,+fp16fml,+sb,+mp,+virtualization,+trustzone,+ras",
         {"armv9.2-a", "crc", "crypto", "aes", "sha2", "dotprod", "i8mm", "bf16", "fullfp16", "fp16fml", "sb", "mp",
          "virtualization", "trustzone", "ras", "thumb2"}},
        {"T32 Armv7-A", true, "thumbv7a", "+neon,+vfp4,+fp16,+mp,+virtualization,+trustzone",
         {"armv7-a", "neon", "vfp4", "fp16", "mp", "virtualization", "trustzone"}},
        {"T32 Armv8.1-M", true, "thumbv8.1m.main",
         "+mve.fp,+fp64,+lob,+pacbti,+8msecext,+dsp,+cdecp0,+cdecp1,+cdecp2,+cdecp3,+cdecp4,+cdecp5,+cdecp6,"
         "+cdecp7,+ras",
         {"armv8.1-m.main", "mve.fp", "fp64", "fp-armv8d16", "lob", "pacbti", "8msecext", "dsp", "cde", "cdecp0",
          "ras", "mclass"}},
        {"T32 Armv6-M", true, "thumbv6m", "", {"armv6-m"}},
    };
    for (Config& cfg : c) {
        for (const char* name : cfg.properties) {
            bool found = false;
            for (const ArchPropertyRow& row : ArchPropertyTable)
                if (std::strcmp(row.name, name) == 0) {
                    MergePropertySet(&cfg.set, &row.implied);
                    found = true;
                }
            EXPECT_TRUE(found) << "no property " << name;
        }
    }
    return c;
}

struct Sample {
    u32 word;
    bool is32;
    u32 row;       ///< the row the word was drawn from
    std::string ours;  ///< first candidate that passes mask, match, list and extension
};

struct Exception {
    std::string ours, llvm, reason;
};

bool Glob(const std::string& pattern, const std::string& text) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos)
        return pattern == text;
    const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<Exception> ReadExceptions() {
    std::vector<Exception> out;
    std::ifstream in(KELVO_LLVM_EXCEPTIONS);
    EXPECT_TRUE(in.good()) << KELVO_LLVM_EXCEPTIONS;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        Exception e;
        std::getline(f, e.ours, '\t');
        std::getline(f, e.llvm, '\t');
        std::getline(f, e.reason);
        EXPECT_FALSE(e.reason.empty()) << "exception without a reason: " << line;
        out.push_back(e);
    }
    return out;
}

/// The llvm-mc answer per sample: the form name, "" when llvm-mc refuses the word.
std::vector<std::string> AskLlvm(const Config& cfg, const std::vector<Sample>& samples) {
    // One line per word. In Thumb state llvm-mc skips one byte after an invalid encoding,
    // so each word is followed by halfwords 0x00B7: aligned they are one valid 16-bit
    // instruction each; one byte off they read 0xB700, which is invalid, and the skip puts
    // the stream back on a halfword boundary before the next word.
    std::string input;
    std::vector<u32> starts;
    u32 offset = 0;
    char buf[8];
    for (const Sample& s : samples) {
        std::vector<u8> bytes;
        if (!cfg.thumb)
            bytes = {u8(s.word), u8(s.word >> 8), u8(s.word >> 16), u8(s.word >> 24)};
        else if (s.is32)
            bytes = {u8(s.word >> 16), u8(s.word >> 24), u8(s.word), u8(s.word >> 8)};
        else
            bytes = {u8(s.word), u8(s.word >> 8)};
        if (cfg.thumb)
            for (int i = 0; i < 4; ++i)
                bytes.insert(bytes.end(), {0xB7, 0x00});
        starts.push_back(offset);
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(buf, sizeof buf, "0x%02x", bytes[i]);
            input += (i ? " " : "") + std::string(buf);
        }
        input += "\n";
        offset += u32(bytes.size());
    }
    std::vector<std::string> argv = {KELVO_PEER_LLVM_MC, "--disassemble", "--show-inst", "--show-encoding",
                                     std::string("-triple=") + cfg.triple};
    if (*cfg.mattr)
        argv.push_back(std::string("-mattr=") + cfg.mattr);
    const kelvo::test::ToolResult r = RunTool(argv, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);

    // Warnings read "<stdin>:LINE:COL: warning: invalid instruction encoding"; soft failures
    // ("potentially undefined") still print the instruction.
    std::set<u32> invalid;
    std::istringstream err(r.err);
    std::string line;
    while (std::getline(err, line)) {
        unsigned ln = 0, col = 0;
        if (line.find("warning: invalid instruction encoding") != std::string::npos &&
            std::sscanf(line.c_str(), "<stdin>:%u:%u:", &ln, &col) == 2 && ln >= 1 && ln <= starts.size())
            invalid.insert(starts[ln - 1] + (col - 1) / 5);
    }
    std::vector<std::pair<u32, std::string>> decoded;  // length, form
    for (size_t pos = r.out.find("encoding: ["); pos != std::string::npos; pos = r.out.find("encoding: [", pos)) {
        const size_t close = r.out.find(']', pos);
        const size_t inst = r.out.find("<MCInst #", close);
        if (close == std::string::npos || inst == std::string::npos)
            break;
        const u32 length = u32(std::count(r.out.begin() + long(pos), r.out.begin() + long(close), ',') + 1);
        size_t n = r.out.find(' ', inst + 9) + 1;
        size_t e = n;
        while (e < r.out.size() && (std::isalnum(static_cast<unsigned char>(r.out[e])) || r.out[e] == '_'))
            ++e;
        decoded.emplace_back(length, r.out.substr(n, e - n));
        pos = e;
    }
    // Walk the byte stream as llvm-mc did: a decoded instruction takes its length, an
    // invalid encoding skips one byte (Thumb) or one word (A32).
    std::map<u32, std::string> at;
    size_t next = 0;
    for (u32 cur = 0; cur < offset;) {
        if (invalid.count(cur)) {
            at[cur] = "";
            cur += cfg.thumb ? 1 : 4;
        } else if (next < decoded.size()) {
            at[cur] = decoded[next].second;
            cur += decoded[next++].first;
        } else {
            ADD_FAILURE() << "llvm-mc output ends early at byte " << cur;
            break;
        }
    }
    std::vector<std::string> names;
    for (u32 s : starts)
        names.push_back(at.count(s) ? at[s] : "<misaligned>");
    return names;
}

TEST(ArmDecodeLlvm, FirstCandidateIsTheFormLlvmNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    const std::vector<Config> configs = Configs();
    const std::vector<Exception> exceptions = ReadExceptions();
    std::mt19937 rng(20240607);
    constexpr int kWordsPerRow = 16;

    std::vector<std::vector<Sample>> jobs(configs.size());
    std::map<std::string, u32> sampledA32, sampledThumb;
    for (int thumb = 0; thumb < 2; ++thumb) {
        const DecodeRow* table = thumb ? ThumbDecodeTable : A32DecodeTable;
        const u32 rows = thumb ? kThumbDecodeRows : kA32DecodeRows;
        for (u32 r = 1; r <= rows; ++r) {
            const DecodeRow& row = table[r];
            size_t ci = 0;
            while (ci < configs.size() &&
                   (configs[ci].thumb != bool(thumb) || !ARMDecoder::HasFeatureGroup(configs[ci].set, row.extension)))
                ++ci;
            if (ci == configs.size())
                continue;  // no peer configuration has the row's extension
            const bool is32 = !thumb || row.mask >= 0x10000;
            // Each row's words come from its own name: a row added or taken out elsewhere
            // leaves the other rows' samples as they were.
            u32 seed = 2166136261u;
            for (const char* c = DecodeRowName(row); *c; ++c)
                seed = (seed ^ u8(*c)) * 16777619u;
            rng.seed(20240607u ^ seed ^ (thumb ? 0x80000000u : 0u));
            // At most half of the words are ones another row takes first: only words of the
            // row's own can confirm it.
            int got = 0, others = 0;
            for (int attempt = 0; attempt < kWordsPerRow * 20 && got < kWordsPerRow; ++attempt) {
                // Half of the words with sparse free bits: register fields near 0 make
                // fewer operand combinations that llvm-mc refuses (odd Q registers).
                u32 free = rng();
                if (attempt % 2)
                    free &= rng() & rng();
                u32 w = (free & ~row.mask) | row.match;
                if (!is32)
                    w &= 0xFFFF;
                const DecodeCandidates c = thumb ? ThumbDecodeCandidates(w, is32) : A32DecodeCandidates(w);
                bool listed = false;
                std::string ours;
                for (u32 i = 0; i < c.count; ++i) {
                    listed |= c[i] == r;
                    const DecodeRow& cand = table[c[i]];
                    if (ours.empty() && DecodeRowMatches(cand, w) && ARMDecoder::HasFeatureGroup(configs[ci].set, cand.extension))
                        ours = DecodeRowName(cand);
                }
                if (!listed || !DecodeRowMatches(row, w))
                    continue;  // the row's own list or index leaves this word to other rows
                if (ours != DecodeRowName(row) && others++ >= kWordsPerRow / 2)
                    continue;
                jobs[ci].push_back({w, is32, r, ours});
                ++got;
            }
        }
    }

    std::map<std::string, u32> confirmed;  // "A32:name" / "T32:name"
    std::set<std::string> sampled;
    std::map<std::string, u32> refusedByLlvm, allowed;
    u32 words = 0;
    std::vector<std::string> failures;
    for (size_t ci = 0; ci < configs.size(); ++ci) {
        if (jobs[ci].empty())
            continue;
        const std::vector<std::string> llvm = AskLlvm(configs[ci], jobs[ci]);
        ASSERT_EQ(llvm.size(), jobs[ci].size());
        const DecodeRow* table = configs[ci].thumb ? ThumbDecodeTable : A32DecodeTable;
        const std::string prefix = configs[ci].thumb ? "T32:" : "A32:";
        for (size_t i = 0; i < llvm.size(); ++i) {
            const Sample& s = jobs[ci][i];
            const std::string self = DecodeRowName(table[s.row]);
            sampled.insert(prefix + self);
            ++words;
            if (llvm[i].empty()) {
                ++refusedByLlvm[configs[ci].name];
                continue;
            }
            if (llvm[i] == s.ours) {
                if (s.ours == self)
                    ++confirmed[prefix + self];
                continue;
            }
            bool ok = false;
            for (const Exception& e : exceptions)
                if (e.llvm != "-" && Glob(e.ours, s.ours.empty() ? "<none>" : s.ours) && Glob(e.llvm, llvm[i]))
                    ok = true;
            if (ok) {
                ++allowed[s.ours + " / " + llvm[i]];
                continue;
            }
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", s.word);
            failures.push_back(std::string(configs[ci].name) + " word " + hex + ": table " +
                               (s.ours.empty() ? "<none>" : s.ours) + ", llvm-mc " + llvm[i] + " (row " + self + ")");
        }
    }
    for (size_t i = 0; i < failures.size() && i < 40; ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " words differ";

    // Every row is named by llvm-mc for at least one of its words, unless listed as never.
    for (int thumb = 0; thumb < 2; ++thumb) {
        const DecodeRow* table = thumb ? ThumbDecodeTable : A32DecodeTable;
        const u32 rows = thumb ? kThumbDecodeRows : kA32DecodeRows;
        const std::string prefix = thumb ? "T32:" : "A32:";
        for (u32 r = 1; r <= rows; ++r) {
            const std::string name = DecodeRowName(table[r]);
            if (confirmed.count(prefix + name))
                continue;
            bool never = false;
            for (const Exception& e : exceptions)
                never |= e.llvm == "-" && Glob(e.ours, name);
            EXPECT_TRUE(never) << prefix << name << " was never confirmed by llvm-mc"
                               << (sampled.count(prefix + name) ? "" : " (no word sampled)");
        }
    }
    std::printf("%u words; confirmed rows %zu; refused by llvm-mc:", words, confirmed.size());
    for (const auto& [cfg, n] : refusedByLlvm)
        std::printf(" %s %u;", cfg.c_str(), n);
    std::printf("\nallowed differences:");
    for (const auto& [k, n] : allowed)
        std::printf(" %s x%u;", k.c_str(), n);
    std::printf("\n");
}

}  // namespace
