// The RISC-V build attributes: the architecture string of ".riscv.attributes"
// against readelf -A on the RISC-V fixtures, the extensions an architecture
// string names, and seeded mutations of the section's bytes, which must be read
// within their bounds (the tests run under AddressSanitizer) or refused.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "elf_open.h"
#include "elf_query.h"
#include "elf_riscv_attrs.h"
#include "elf_test_util.h"

using namespace elftest;

namespace {

std::string ReadelfArch(const ElfFixture& fx) {
    const std::string out = RunPeer({PeersOf(fx).readelf, "-A", fx.path});
    std::smatch m;
    return std::regex_search(out, m, std::regex("Tag_RISCV_arch: \"([^\"]*)\"")) ? m[1].str() : std::string();
}

// The attributes section's bytes of a fixture as the parser holds them.
std::vector<uint8_t> AttributeBytes(const ElfFixture& fx) {
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    if (!f) return {};
    const int32_t index = ELF_FindSectionByName(f, ".riscv.attributes");
    const uint8_t* data = index >= 0 ? ELF_GetSectionData(f, uint32_t(index)) : nullptr;
    return data ? std::vector<uint8_t>(data, data + ELF_GetSectionSize(f, uint32_t(index))) : std::vector<uint8_t>{};
}

TEST(RiscvAttributes, ArchitectureStringIsReadelfs) {
    int checked = 0;
    for (const ElfFixture& fx : AllFixtures()) {
        if (std::string(fx.toolchain) != "riscv") continue;
        SCOPED_TRACE(fx.name);
        ELFTEST_REQUIRE(fx, readelf);
        const std::string expected = ReadelfArch(fx);
        ASSERT_FALSE(expected.empty()) << "the toolchain records the architecture";
        const std::vector<uint8_t> bytes = AttributeBytes(fx);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(ELF_ParseRiscvArchAttribute(bytes.data(), bytes.size(), false), expected);
        ++checked;
    }
    EXPECT_GE(checked, 2) << "the RV32 and RV64 fixtures";
}

TEST(RiscvAttributes, ExtensionsOfAnArchitectureString) {
    using Names = std::vector<std::string>;
    const struct {
        const char* arch;
        Names names;
    } cases[] = {
        {"rv32i2p1_m2p0_a2p1_c2p0_zicsr2p0_zmmul1p0", {"m", "a", "c", "zicsr", "zmmul"}},
        {"rv64i2p1_m2p0_a2p1_f2p2_d2p2_c2p0_zicsr2p0_zifencei2p0", {"m", "a", "f", "d", "c", "zicsr", "zifencei"}},
        // The short forms a user types: no versions, no separators before the first multi-letter name.
        {"rv32imac", {"m", "a", "c"}},
        {"RV64GC", {"m", "a", "f", "d", "zicsr", "zifencei", "c"}},
        {"rv32gc_zba_zbb", {"m", "a", "f", "d", "zicsr", "zifencei", "c", "zba", "zbb"}},
        {"rv32e2p0_c2p0", {"c"}},
        {"rv32i2p1_xtheadba1p0", {"xtheadba"}},
        {"rv32i", {}},
        {"", {}},
        {"armv7", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ELF_RiscvArchExtensions(c.arch), c.names) << c.arch;
}

TEST(RiscvAttributes, DamagedSectionsAreReadWithinTheirBounds) {
    std::vector<uint8_t> seed;
    for (const ElfFixture& fx : AllFixtures())
        if (std::string(fx.toolchain) == "riscv" && seed.empty()) {
            KELVO_REQUIRE_PEER(std::string(fx.path));
            seed = AttributeBytes(fx);
        }
    ASSERT_FALSE(seed.empty());
    // The broken forms first: nothing, a wrong version, lengths past the end.
    const std::vector<std::vector<uint8_t>> broken = {
        {}, {'A'}, {'B', 5, 0, 0, 0, 'r', 0}, {'A', 0xFF, 0xFF, 0xFF, 0x7F, 'r', 'i', 's', 'c', 'v', 0},
        {'A', 11, 0, 0, 0, 'r', 'i', 's', 'c', 'v', 0, 1, 0xFF, 0xFF, 0xFF, 0x0F},
    };
    for (const auto& bytes : broken) EXPECT_EQ(ELF_ParseRiscvArchAttribute(bytes.data(), bytes.size(), false), "");
    std::mt19937 rng(93);
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes = seed;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = uint8_t(rng());
        if (rng() % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
        // An exact-size copy: a read past its end is AddressSanitizer's to catch.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const std::string arch = ELF_ParseRiscvArchAttribute(exact.get(), bytes.size(), round % 2 == 1);
        EXPECT_LE(arch.size(), bytes.size());
        (void)ELF_RiscvArchExtensions(arch);
    }
}

}  // namespace
