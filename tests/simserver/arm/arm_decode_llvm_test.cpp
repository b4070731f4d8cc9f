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
#include "llvm_disassembly.h"

namespace {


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
    std::vector<kelvo::test::LlvmWord> words;
    for (const Sample& s : samples)
        words.push_back({s.word, s.is32});
    std::vector<std::string> target = {std::string("-triple=") + cfg.triple};
    if (*cfg.mattr)
        target.push_back(std::string("-mattr=") + cfg.mattr);
    std::vector<std::string> names;
    for (const kelvo::test::LlvmDecoded& d : kelvo::test::DisassembleWithLlvm(cfg.thumb, target, words))
        names.push_back(d.form);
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
