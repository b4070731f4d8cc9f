// The M-profile exception return as a debugger meets it on kelvo-sim, against QEMU's
// mps2-an386 (fixtures/interrupts/exc_returns.c at -O0, -O2 and -Os): gdb-multiarch's
// stepi on every return instruction of the program (BX LR, POP of the PC in 16 and 32
// bits, LDR PC, LDM to the PC; to Thread mode on the main and the process stack, with
// and without a floating-point frame, and to Handler mode) lands in one step at the
// return address the exception frame holds, with the stack pointer and exception number
// QEMU gives; and a halt asked for while a handler runs to its return never stops at
// the EXC_RETURN address in between. An interrupt that ends a WFI returns after it.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gdb_client.h"
#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

const std::vector<std::string> kM4Sim = {"+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000"};

struct Build {
    const char* name;
    const char* elf;
};

const Build kBuilds[] = {
    {"O0", KELVO_IRQ_EXC_RETURNS_O0_ELF},
    {"O2", KELVO_IRQ_EXC_RETURNS_O2_ELF},
    {"Os", KELVO_IRQ_EXC_RETURNS_OS_ELF},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

// The returns the program makes, in order: four rounds of the five forms from Thread
// mode, then one BX LR to Handler mode.
constexpr size_t kReturns = 21;

// The stack offset of the exception frame at each return instruction (what the form
// pushed on the main stack before it).
const std::map<std::string, uint32_t> kFrameOffset = {
    {"ret_bx", 0}, {"ret_pop", 8}, {"ret_pop_w", 16}, {"ret_ldr", 8}, {"ret_ldm", 0}};

/// One return: the form's label, EXC_RETURN, the return address the frame holds, and
/// after the stepi the PC, SP and exception number.
struct Return {
    std::string form;
    uint32_t excReturn = 0, stacked = 0, pc = 0, sp = 0, ipsr = 0;
};

std::vector<uint32_t> Values(const std::string& text) {
    std::vector<uint32_t> values;
    static const std::regex value(R"(^\$\d+ = 0x([0-9a-f]+))");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, value)) values.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
    }
    return values;
}

/// gdb on the target behind `connect` (and `setup`), a stepi at each return.
std::vector<Return> Returns(const std::string& elf, const std::vector<std::string>& setup, std::string* said) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx", elf,
                                     "-ex", "set confirm off", "-ex", "set pagination off"};
    for (const std::string& c : setup) argv.insert(argv.end(), {"-ex", c});
    for (const auto& [label, offset] : kFrameOffset) argv.insert(argv.end(), {"-ex", "break " + label});
    for (size_t i = 0; i < kReturns; ++i) {
        for (const char* c : {"continue", "echo <<stop>>\\n", "p/x $pc", "p/x $lr", "p/x *(unsigned *)($sp + 24)",
                              "p/x *(unsigned *)($sp + 32)", "p/x *(unsigned *)($sp + 40)",
                              "p/x *(unsigned *)(seen_psp + 24)", "stepi", "p/x $pc", "p/x $sp", "p/x $xpsr & 0x1ff"})
            argv.insert(argv.end(), {"-ex", c});
    }
    const ToolResult r = RunTool(argv);
    *said = r.out + r.err;
    // The labels' addresses, as gdb set their breakpoints (in kFrameOffset's order).
    std::map<uint32_t, std::string> labels;
    {
        auto label = kFrameOffset.begin();
        static const std::regex set(R"(Breakpoint \d+ at 0x([0-9a-f]+))");
        for (std::sregex_iterator m(said->begin(), said->end(), set), end; m != end && label != kFrameOffset.end();
             ++m, ++label)
            labels[static_cast<uint32_t>(std::stoul((*m)[1], nullptr, 16))] = label->first;
    }
    std::vector<Return> returns;
    size_t at = said->find("<<stop>>");
    while (at != std::string::npos) {
        const size_t next = said->find("<<stop>>", at + 8);
        const std::string stop = said->substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        const std::vector<uint32_t> v = Values(stop);
        if (v.size() != 9 || !labels.count(v[0])) break;
        Return r;
        r.form = labels[v[0]];
        r.excReturn = v[1];
        // EXC_RETURN bit 2: the frame is on the process stack.
        r.stacked = (r.excReturn & 4) ? v[5] : v[2 + kFrameOffset.at(r.form) / 8];
        r.pc = v[6];
        r.sp = v[7];
        r.ipsr = v[8];
        returns.push_back(r);
    }
    return returns;
}

std::string Shown(const Return& r) {
    char text[160];
    std::snprintf(text, sizeof text, "%s EXC_RETURN 0x%08X: pc 0x%X sp 0x%X ipsr %u", r.form.c_str(), r.excReturn, r.pc,
                  r.sp, r.ipsr);
    return text;
}

class ExceptionReturn : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        for (const char* peer : {GetParam().elf, KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM}) KELVO_REQUIRE_PEER(peer);
    }
};

TEST_P(ExceptionReturn, StepiOfEveryReturnFormEndsAtTheStackedPcAsOnQemu) {
    const std::string elf = GetParam().elf;
    KelvoSimProcess sim("", kM4Sim);
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    std::string simSaid, qemuSaid;
    // gdb's load leaves the reset's stack pointer and state to the client.
    const std::vector<Return> ours =
        Returns(elf, {"target remote 127.0.0.1:" + std::to_string(sim.port), "load", "set $sp = *(unsigned int *)0",
                      "set $xpsr = 0x01000000"}, &simSaid);
    TempDir dir;
    const std::string port = std::to_string(FreeTcpPort());
    BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-S", "-gdb", "tcp:127.0.0.1:" + port, "-kernel",
                            elf, "-nographic", "-monitor", "none", "-serial", "none"},
                           dir.path());
    const std::vector<Return> theirs = Returns(elf, {"target remote 127.0.0.1:" + port}, &qemuSaid);
    ASSERT_EQ(theirs.size(), kReturns) << qemuSaid;
    ASSERT_EQ(ours.size(), kReturns) << simSaid;
    for (size_t i = 0; i < kReturns; ++i) {
        SCOPED_TRACE("return " + std::to_string(i) + ": kelvo-sim " + Shown(ours[i]) + ", QEMU " + Shown(theirs[i]));
        // Each ends at its own frame's return address, where QEMU's frame has it: both
        // take the pended PendSV at the boundary after the ICSR write.
        EXPECT_EQ(theirs[i].pc, theirs[i].stacked & ~1u);
        EXPECT_EQ(ours[i].pc, ours[i].stacked & ~1u);
        EXPECT_EQ(ours[i].pc, theirs[i].pc);
        EXPECT_EQ(ours[i].form, theirs[i].form);
        EXPECT_EQ(ours[i].excReturn, theirs[i].excReturn);
        EXPECT_EQ(ours[i].sp, theirs[i].sp);
        EXPECT_EQ(ours[i].ipsr, theirs[i].ipsr);
    }
}

/// A little-endian word of a register or memory reply.
uint32_t Word(const std::string& hex) {
    if (hex.size() != 8) return ~0u;
    return static_cast<uint32_t>(
        std::stoul(hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
}

/// The address of a symbol of the program (nm).
uint32_t SymbolAddress(const std::string& elf, const std::string& name) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_NM, elf});
    std::smatch m;
    if (!std::regex_search(r.out, m, std::regex("([0-9a-f]+) \\w " + name + "\\n"))) return 0;
    return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
}

// The program's SysTick handler, past the returns above, runs 400 instructions
// straight to its return out of every 600: a halt asked for meanwhile meets the
// return as the first jump. Each halt is asked for once the main loop has gone
// round some more (kelvo-sim reads memory while the core runs); the PC after it is
// never an EXC_RETURN address.
TEST_P(ExceptionReturn, HaltWhileAHandlerReturnsNeverStopsAtTheExcReturnAddress) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    std::vector<std::string> options = kM4Sim;
    options.push_back(GetParam().elf);
    const uint32_t spins = SymbolAddress(GetParam().elf, "spins");
    ASSERT_NE(spins, 0u);
    char read[32];
    std::snprintf(read, sizeof read, "m%x,4", spins);
    KelvoSimProcess sim("", options);
    ASSERT_TRUE(sim.Ready()) << sim.process->err();
    GdbClient c;
    ASSERT_TRUE(c.ConnectWithin(sim.port, 10000));
    ASSERT_EQ(c.Ask("QStartNoAckMode"), "OK");
    c.SetNoAck(true);
    int inHandler = 0;
    for (int i = 0; i < 40; ++i) {
        const uint32_t before = Word(c.Ask(read));
        ASSERT_TRUE(c.Send("vCont;c"));
        for (uint32_t now = before; now - before < 20 || now == ~0u;) now = Word(c.Ask(read));
        ASSERT_TRUE(c.SendRaw("\x03"));
        const std::string stop = c.Reply();
        ASSERT_EQ(stop.rfind("T", 0), 0u) << stop;
        EXPECT_LT(Word(c.Ask("pf")), 0xFFFFFFE0u) << "halt " << i;
        if ((Word(c.Ask("p10")) & 0x1FF) == 15) ++inHandler;
    }
    // Halts come while the handler runs too (its exception number in xPSR).
    EXPECT_GT(inHandler, 0);
}

// fixtures/interrupts/systick.c waits for each tick in WFI: the handler's frame
// returns after the WFI (gdb's frame 2 is the interrupted one), on kelvo-sim as on
// QEMU, at the first tick and the second.
TEST(ExceptionEntry, AnInterruptThatEndsAWfiReturnsAfterIt) {
    for (const char* elf : {KELVO_IRQ_SYSTICK_O0_ELF, KELVO_IRQ_SYSTICK_O2_ELF, KELVO_IRQ_SYSTICK_OS_ELF}) {
        for (const char* peer : {elf, KELVO_PEER_GDB, KELVO_PEER_QEMU_ARM}) KELVO_REQUIRE_PEER(peer);
        SCOPED_TRACE(elf);
        const std::vector<std::string> ticks = {"break SysTick_Handler", "continue", "frame 2", "p/x $pc",
                                                "continue", "frame 2", "p/x $pc"};
        auto gdb = [&](const std::vector<std::string>& setup) {
            std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", elf};
            for (const std::string& c : setup) argv.insert(argv.end(), {"-ex", c});
            for (const std::string& c : ticks) argv.insert(argv.end(), {"-ex", c});
            const ToolResult r = RunTool(argv);
            return std::make_pair(Values(r.out), r.out + r.err);
        };
        KelvoSimProcess sim("", kM4Sim);
        ASSERT_TRUE(sim.Ready()) << sim.process->err();
        const auto ours = gdb({"target remote 127.0.0.1:" + std::to_string(sim.port), "load",
                               "set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"});
        TempDir dir;
        const std::string port = std::to_string(FreeTcpPort());
        BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-S", "-gdb", "tcp:127.0.0.1:" + port,
                                "-kernel", elf, "-nographic", "-monitor", "none", "-serial", "none"},
                               dir.path());
        const auto theirs = gdb({"target remote 127.0.0.1:" + port});
        ASSERT_EQ(theirs.first.size(), 2u) << theirs.second;
        EXPECT_EQ(ours.first, theirs.first) << ours.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ExceptionReturn, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
