// The simulator set-up from the command line, in process, on the cross-built
// test program: memory, image contents, entry point, stack pointer, vector
// table, properties; and a seeded mutation run over the program's ELF file.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arm_property_ids.h"
#include "elf_reader.h"
#include "kelvo_test_support.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

constexpr const char* kSetupK66 = "K66P144M180SF5RMV2";

// Each test drives the real set-up code, which works on the globals g_ServerSettings and
// g_SimInstance. The fixture resets both around a test, so nothing carries over. A test that calls
// Run() more than once must call TearDown() and SetUp() in between.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        elf_ = KELVO_STANDALONE_M4_ELF;
        if (elf_.empty()) KELVO_SKIP_WITHOUT_PEER("needs the ARM cross compiler for the test program");
        g_ServerSettings = ServerSettings{};
    }
    void TearDown() override {
        if (g_SimInstance) SIM_Destroy(g_SimInstance);
        // Cleared because TearDown() also runs by hand inside tests: the framework's own call at
        // the end may follow with no Run() in between and must not destroy the same instance
        // twice.
        g_SimInstance = nullptr;
        g_ServerSettings = ServerSettings{};
    }
    // Runs both set-up stages in order and returns the first nonzero result; the second stage is
    // skipped when the chip selection fails. There is no early return, as both captures must be
    // ended before the next Run() can start new ones. err_ and out_ hold the text of the latest
    // run only.
    int Run(const SetupOptions& options) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        ChipSelection selection;
        int result = SelectChipAndArchitecture(options, selection);
        if (result == 0) result = SetUpSimulator(options, selection);
        err_ = testing::internal::GetCapturedStderr();
        out_ = testing::internal::GetCapturedStdout();
        return result;
    }
    // Valid only after a Run() that has left an instance behind, since the global pointer is not
    // checked here.
    Simulator& Core() { return *g_SimInstance->simulator; }
    std::vector<SimSegmentInfo> Segments() {
        std::vector<SimSegmentInfo> list;
        // The index runs up until the facade answers null; the entries are copied, so the list
        // does not depend on the instance.
        for (int i = 0; const SimSegmentInfo* s = SIM_GetMemorySegment(g_SimInstance, i); ++i) list.push_back(*s);
        return list;
    }

    std::string elf_;
    std::string err_, out_;
};

TEST_F(SetupTest, ImageEntryStackAndVectorsWithAChip) {
    SetupOptions options;
    options.chip = kSetupK66;
    options.elfFile = elf_.c_str();
    ASSERT_EQ(Run(options), 0) << err_;
    EXPECT_EQ(err_, "");

    // The expected values come from a separate reading of the same ELF file, so they follow the
    // test program when it is rebuilt.
    ElfReader reader;
    ASSERT_EQ(ELFREADER_Open(&reader, elf_.c_str()), 0);
    uint64_t stackEnd = 0, debugHalt = 0;
    ASSERT_TRUE(ELFREADER_FindSymbol(&reader, "__stack_end__", &stackEnd));
    ASSERT_TRUE(ELFREADER_FindSymbol(&reader, "TOLVAN_SEMIHOST_DebugHalt", &debugHalt));
    EXPECT_EQ(Core().entryPointSet, 1);
    EXPECT_EQ(Core().entryPoint, reader.entry);
    EXPECT_EQ(Core().initialSpSet, 1);
    EXPECT_EQ(Core().initialSp, stackEnd);
    EXPECT_EQ(Core().vectorTableAddress, 0u);  // the chip's vector address
    ASSERT_TRUE(g_ServerSettings.debugHaltAddress.has_value());
    EXPECT_EQ(*g_ServerSettings.debugHaltAddress, debugHalt);
    EXPECT_EQ(g_ServerSettings.elfFile, elf_);
    EXPECT_EQ(g_ServerSettings.chipName, kSetupK66);
    EXPECT_EQ(g_ServerSettings.features, (std::vector<std::string>{"arm-cortex-m4", "vfp4d16sp"}));
    EXPECT_TRUE(Core().properties.Has(ARMPROP_VFP4D16SP));

    // Every loadable segment with contents is in simulated memory.
    for (const ElfSegment& segment : reader.segments) {
        // Only bytes stored in the file are compared; a part of a segment that exists in memory
        // alone is not checked.
        if (!segment.contents || segment.fileSize == 0) continue;
        std::string copy(segment.fileSize, '\0');
        ASSERT_EQ(SIM_ReadMemory(g_SimInstance, segment.address, static_cast<int>(copy.size()), copy.data()),
                  static_cast<int>(copy.size()));
        EXPECT_EQ(std::memcmp(copy.data(), segment.contents, copy.size()), 0);
    }
    ELFREADER_Close(&reader);

    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].start, 0u);
    EXPECT_EQ(segments[0].end, 0x200000u);
    EXPECT_EQ(segments[0].flags, 1);
}

TEST_F(SetupTest, VectorTablePlacement) {
    {
        // The chip's vector address wins even though the image's code lies elsewhere.
        SetupOptions options;
        options.chip = "STM32F407VE";
        options.elfFile = elf_.c_str();
        ASSERT_EQ(Run(options), 0) << err_;
        EXPECT_EQ(Core().vectorTableAddress, 0x8000000u);
        TearDown();
        SetUp();
    }
    {
        // Without a chip: the lowest executable segment.
        SetupOptions options;
        options.enable = {"arm32"};
        // The RX segments are listed with the higher address first, so taking the first match
        // would give 0x3000 instead of 0x1000. The numbers are hexadecimal without a prefix.
        options.memory = {"RW,20000000,1000", "RX,3000,100", "RX,1000,100"};
        ASSERT_EQ(Run(options), 0) << err_;
        EXPECT_EQ(Core().vectorTableAddress, 0x1000u);
        EXPECT_EQ(Core().entryPointSet, 0);  // no image
        TearDown();
        SetUp();
    }
    {
        // --vector must leave four bytes inside a segment.
        SetupOptions options;
        options.enable = {"arm32"};
        options.memory = {"RW,20000000,10000"};
        // The segment ends at 0x20010000, so 0x2000FFFC leaves exactly four bytes. 0x2000FFFD
        // below leaves three and is refused.
        options.vector = "2000FFFC";
        ASSERT_EQ(Run(options), 0) << err_;
        EXPECT_EQ(Core().vectorTableAddress, 0x2000FFFCu);
        TearDown();
        SetUp();
        options.vector = "0x2000FFFD";
        EXPECT_EQ(Run(options), 2);
        EXPECT_EQ(out_, "Vector table address 0x2000fffd does not point to any memory segment.\n");
        EXPECT_EQ(err_, "");
    }
}

TEST_F(SetupTest, DefaultChipForAnImageAlone) {
    {
        // Checked on a throwaway instance first, so that a core without this property fails with a
        // clear message and not somewhere inside the set-up.
        SimInstance* probe = SIM_Create(0);
        const bool known = SIM_SetArchProperty(probe, "arm-cortex-m7", 1) == 0;
        SIM_Destroy(probe);
        ASSERT_TRUE(known) << "the ARM core does not know arm-cortex-m7";
    }
    SetupOptions options;
    options.elfFile = elf_.c_str();
    ASSERT_EQ(Run(options), 0) << err_;
    EXPECT_EQ(err_, "WARNING: Neither chip name nor features specified. Using generic Cortex-M7 chip 'default'.\n");
    EXPECT_EQ(g_ServerSettings.chipName, "default");
    EXPECT_EQ(Segments().size(), 9u);
    EXPECT_EQ(Core().vectorTableAddress, 0u);  // the lowest executable segment
}

TEST_F(SetupTest, StackPointerSymbolAndBss) {
    SetupOptions options;
    options.chip = kSetupK66;
    options.elfFile = elf_.c_str();
    // Reset_Handler is no sensible stack, but its address equals the image's entry point, which
    // shows that the named symbol replaced __stack_end__.
    options.stackPointerSymbol = "Reset_Handler";
    options.bss = true;
    ASSERT_EQ(Run(options), 0) << err_;
    EXPECT_EQ(Core().initialSp, Core().entryPoint);
    options.stackPointerSymbol = "no_such_symbol";
    TearDown();
    SetUp();
    EXPECT_EQ(Run(options), 2);
    EXPECT_EQ(err_, "ERROR: Failed to determine entry point, symbol 'no_such_symbol' not found\n\n");
}

TEST_F(SetupTest, DisablingWinsOverEnabling) {
    // A "!" name in the enable list disables that feature. Both orders must give the same disabled
    // list: the "!" name first, then the one from options.disable.
    for (auto order : {0, 1}) {
        SetupOptions options;
        options.enable = order == 0 ? std::vector<const char*>{"arm-cortex-m4", "dsp", "!vfp4d16sp"}
                                    : std::vector<const char*>{"arm-cortex-m4", "!vfp4d16sp", "dsp"};
        options.disable = {"dsp"};
        options.memory = {"RX,0,1000"};
        ASSERT_EQ(Run(options), 0) << err_;
        EXPECT_FALSE(Core().properties.Has(ARMPROP_DSP));
        EXPECT_FALSE(Core().properties.Has(ARMPROP_VFP4D16SP));
        EXPECT_EQ(g_ServerSettings.disabledFeatures, (std::vector<std::string>{"vfp4d16sp", "dsp"}));
        EXPECT_EQ(g_ServerSettings.chipName, "-");
        TearDown();
        SetUp();
    }
}

// Mutated copies of the test program must be refused or loaded, never crash
// the set-up (run under AddressSanitizer in the test build).
TEST_F(SetupTest, MutatedImagesNeverCrash) {
    const std::string original = ReadFile(elf_);
    // Keeps the 256-byte header range below inside the file.
    ASSERT_GT(original.size(), 512u);
    TempDir dir;
    const auto path = dir / "mutant.elf";
    // The fixed seed repeats the same mutants for the same ELF file, so the round number printed
    // on failure is enough to find one again.
    std::mt19937 random(20261216);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = original;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the headers, where offsets and sizes live.
            const size_t range = (random() % 4 == 0) ? bytes.size() : 256;
            bytes[random() % range] = static_cast<char>(random());
        }
        // Every tenth round also cuts the file, to anything from empty to one byte short. These
        // rounds are even, so they run with bss set.
        if (round % 10 == 0) bytes.resize(random() % bytes.size());
        WriteFile(path, bytes);
        SetupOptions options;
        options.chip = kSetupK66;
        options.bss = round % 2 == 0;
        // options.elfFile keeps only a pointer, so the string needs a name that lives until Run()
        // returns.
        const std::string file = path.string();
        options.elfFile = file.c_str();
        const int result = Run(options);
        ASSERT_TRUE(result == 0 || result == 2) << round;
        (result == 0 ? loaded : refused)++;
        TearDown();
        SetUp();
    }
    // Both outcomes must occur: if every mutant were refused, the loading code would hardly be
    // exercised, and if none were, the checks would not be.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
