// Every machine-mode CSR of the RISC-V cores as the program itself writes and reads it
// (programs/csr_table.S: all ones, zero and alternating patterns, the machine ids, a trap
// from machine mode with mtvec vectored, its mret and a trap from user mode), and
// mscratch and mtval as gdb writes and reads them, on kelvo-sim against QEMU's virt
// board with a core of machine and user mode only (S, H and PMP off) under
// gdb-multiarch. Bits the two keep otherwise by design are named in one table with why.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Program {
    std::string elf;
    bool rv64;
};

std::vector<Program> Programs() {
    std::vector<Program> out;
    for (const std::string& line : SplitLines(KELVO_CSR_PROGRAMS)) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos) out.push_back({line.substr(0, bar), line.substr(bar + 1) == "64"});
    }
    return out;
}

// Bits not compared, and why. QEMU 7.2 keeps the supervisor, vector and hypervisor
// fields of mstatus, mie and mip even with S and H off; kelvo-sim has neither mode.
struct Ignored {
    uint32_t csr;
    uint64_t bits;
    const char* why;
};
constexpr uint64_t kSupervisorStatus = 1u << 1 | 1u << 5 | 1u << 8 | 3u << 9 | 0xFu << 18 | 1u << 22;
constexpr uint64_t kHypervisorStatus = uint64_t{3} << 34 | uint64_t{3} << 38;  // SXL, GVA, MPV
constexpr uint64_t kOtherInterrupts = 0x3666;  // S, VS, guest external and counter overflow
const Ignored kIgnored[] = {
    {0x300, kSupervisorStatus | kHypervisorStatus, "S-mode, VS and H fields QEMU keeps with S and H off"},
    {0x304, kOtherInterrupts, "S-mode, VS, guest and overflow enables QEMU keeps with S and H off"},
    {0x344, kOtherInterrupts | 0x80,
     "those pending bits, and MTIP: QEMU's mtimecmp starts at 0, kelvo-sim's at all ones"},
    {0x341, 1, "QEMU 7.2 keeps bit 0 of mepc as written; the architecture holds it 0"},
    {0xF11, ~uint64_t{0}, "mvendorid: the implementation's own"},
    {0xF12, ~uint64_t{0}, "marchid: QEMU gives its version, kelvo-sim none (0)"},
    {0xF13, ~uint64_t{0}, "mimpid: QEMU gives its version, kelvo-sim none (0)"},
};
// UXL (mstatus bits 33-32 on RV64): QEMU lets a program switch user mode to 32 bits and
// keeps even the reserved 3; kelvo-sim's user mode is 64-bit only (2). Compared where
// the value written holds 2 or 0 there.
constexpr uint64_t kUxl = uint64_t{3} << 32;

uint64_t IgnoredBits(uint32_t csr, uint64_t written, bool rv64) {
    uint64_t bits = 0;
    for (const Ignored& i : kIgnored)
        if (i.csr == csr) bits |= i.bits;
    const uint64_t uxl = (written & kUxl) >> 32;
    if (rv64 && csr == 0x300 && uxl != 0 && uxl != 2) bits |= kUxl;
    return bits;
}

// The debugger's own writes, read back: on QEMU gdb's set and print of the register,
// on kelvo-sim, whose target description leaves these CSRs out, its monitor commands.
struct DebuggerWrite {
    const char* name;
    uint32_t csr;
    uint64_t value;
};
const DebuggerWrite kGdbWrites[] = {
    {"mscratch", 0x340, 0x0123456789ABCDEFull}, {"mscratch", 0x340, ~uint64_t{0}},
    {"mtval", 0x343, 0x5555AAAA5555AAAAull},    {"mtval", 0x343, 0}};
constexpr size_t kGdbWriteCount = sizeof kGdbWrites / sizeof kGdbWrites[0];

struct Log {
    std::vector<std::vector<uint64_t>> rows;  // csr, written (or the step), read
    std::vector<uint64_t> gdbReads;           // one a kGdbWrites row
    std::string said;
};

Log Session(const std::string& elf, uint16_t port, bool rv64, bool kelvoSim) {
    TempDir dir;
    std::ostringstream script;
    script << "set pagination off\nset confirm off\nfile " << elf << "\ntarget remote 127.0.0.1:" << port
           << "\nload\nbreak done\ncontinue\n";
    const char* mask = rv64 ? "0xffffffffffffffff" : "0xffffffff";
    script << "python\n"
           << "import gdb\n"
           << "xb = " << (rv64 ? 8 : 4) << "\n"
           << "start = int(gdb.parse_and_eval('&log').cast(gdb.lookup_type('long'))) & " << mask << "\n"
           << "length = int(gdb.parse_and_eval('$s1')) & " << mask << "\n"
           << "data = bytes(gdb.selected_inferior().read_memory(start, length))\n"
           << "words = [int.from_bytes(data[i:i + xb], 'little') for i in range(0, len(data), xb)]\n"
           << "for i in range(0, len(words) - 2, 3):\n"
           << "    print('kelvo-csr %x %x %x' % tuple(words[i:i + 3]))\n";
    for (const DebuggerWrite& w : kGdbWrites) {
        const uint64_t value = rv64 ? w.value : w.value & 0xFFFFFFFF;
        if (kelvoSim)
            script << "gdb.execute('monitor WriteCSR " << w.csr << "," << value << "')\n"
                   << "said = gdb.execute('monitor ReadCSR " << w.csr << "', to_string=True)\n"
                   << "print('kelvo-gdb %x' % int(said.split(':')[-1], 16))\n";
        else
            script << "gdb.execute('set $" << w.name << " = " << value << "')\n"
                   << "print('kelvo-gdb %x' % (int(gdb.parse_and_eval('$" << w.name << "')) & " << mask << "))\n";
    }
    script << "end\n";
    WriteFile(dir.path() / "csr.gdb", script.str());
    const ToolResult r =
        RunTool({"timeout", "-k", "5", "120", KELVO_PEER_GDB, "-batch", "-nx", "-x", (dir.path() / "csr.gdb").string()});
    Log log;
    log.said = r.out + r.err;
    for (const std::string& line : SplitLines(r.out)) {
        std::istringstream in(line.substr(line.find(' ') + 1));
        if (line.rfind("kelvo-csr ", 0) == 0) {
            std::vector<uint64_t> row(3);
            for (uint64_t& v : row) in >> std::hex >> v;
            log.rows.push_back(row);
        } else if (line.rfind("kelvo-gdb ", 0) == 0) {
            uint64_t v = 0;
            in >> std::hex >> v;
            log.gdbReads.push_back(v);
        }
    }
    return log;
}

TEST(RiscvCsrPeer, EveryMachineCsrAsQemuKeepsIt) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::vector<Program> programs = Programs();
    if (programs.empty()) KELVO_SKIP_WITHOUT_PEER("no RISC-V toolchain: no programs were built");
    for (const Program& p : programs) {
        SCOPED_TRACE(p.elf);
        const char* qemuPath = p.rv64 ? KELVO_PEER_QEMU_RISCV64 : KELVO_PEER_QEMU_RISCV32;
        KELVO_REQUIRE_PEER(qemuPath);

        TempDir simDir;
        const uint16_t port = FreeTcpPort(), telnet = FreeTcpPort();
        BackgroundProcess sim({KELVO_SIM_PATH, p.rv64 ? "+RV64" : "+RV32", "+m", "+a", "+c", "+f", "+d", "+zicsr",
                               "--single-run", "--port", std::to_string(port), "--TelnetPort", std::to_string(telnet),
                               "--mem", "RWX,80000000,400000", p.elf},
                              simDir.path());
        ASSERT_TRUE(sim.WaitForOutput("Waiting for GDB connection...", 60)) << sim.out() << sim.err();
        const Log ours = Session(p.elf, port, p.rv64, true);
        sim.stop();

        TempDir qemuDir;
        const uint16_t qemuPort = FreeTcpPort();
        BackgroundProcess qemu({qemuPath, "-M", "virt", "-cpu", std::string(p.rv64 ? "rv64" : "rv32") +
                                ",s=false,h=false,pmp=false", "-bios", "none", "-S", "-gdb",
                                "tcp:127.0.0.1:" + std::to_string(qemuPort), "-kernel", p.elf, "-nographic",
                                "-monitor", "none", "-serial", "none"},
                               qemuDir.path());
        ASSERT_TRUE(qemu.started()) << qemu.err();
        const Log theirs = Session(p.elf, qemuPort, p.rv64, false);
        qemu.stop();

        ASSERT_FALSE(theirs.rows.empty()) << theirs.said;
        ASSERT_EQ(ours.rows.size(), theirs.rows.size()) << "kelvo-sim did not reach done\n" << ours.said;
        for (size_t i = 0; i < theirs.rows.size(); ++i) {
            const std::vector<uint64_t>& q = theirs.rows[i];
            const std::vector<uint64_t>& k = ours.rows[i];
            const uint64_t compared = ~IgnoredBits(static_cast<uint32_t>(q[0]), q[1], p.rv64);
            EXPECT_EQ(k[0], q[0]) << "row " << i;
            EXPECT_EQ(k[2] & compared, q[2] & compared)
                << std::hex << "CSR 0x" << q[0] << ", written (or the trap's step) 0x" << q[1] << ": kelvo-sim 0x" << k[2] << ", QEMU 0x" << q[2] << " (compared bits 0x" << compared << ")";
        }
        ASSERT_EQ(theirs.gdbReads.size(), kGdbWriteCount) << theirs.said;
        ASSERT_EQ(ours.gdbReads.size(), kGdbWriteCount) << ours.said;
        for (size_t i = 0; i < kGdbWriteCount; ++i)
            EXPECT_EQ(ours.gdbReads[i], theirs.gdbReads[i]) << "the debugger's write of " << kGdbWrites[i].name;
    }
}

}  // namespace
}  // namespace kelvo::test
