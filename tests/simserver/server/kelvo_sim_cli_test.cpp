// The kelvo-sim program as a user starts it: usage, version, command-line and
// set-up errors, the configuration print-out, the log file and standalone
// runs of a cross-built Cortex-M program. Outputs are compared byte for byte,
// with only the build date of the version line masked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "elf_reader.h"
#include "halt.h"
#include "kelvo_test_support.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_main.h"

namespace {

namespace fs = std::filesystem;
using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::ToolResult;
using kelvo::test::WriteFile;

// Expected with the date already masked, so it matches only text that has passed through MaskDate,
// as everything Sim returns has. The line opens stdout for help, listings, set-up errors and runs,
// but for command-line parse errors it opens stderr and stdout stays empty.
const std::string kVersion = "Tolvan Kelvo-Sim Debug Server V2.10.4, compiled DATE\n";
// Part of stderr when a run gives neither --chip nor a '+' feature and gets as far as choosing the
// chip. A bare "--standalone" stops earlier, at the option checks, so its expected text lacks this
// line.
const std::string kDefaultChipWarning =
    "WARNING: Neither chip name nor features specified. Using generic Cortex-M7 chip 'default'.\n";
// GDB-server runs of the configuration tests find their port taken, so the
// server ends at once with its listener error (exit code -2 as a byte).
std::string PortBusy(uint16_t port) {
    // The whole of stderr for such a run, unless the default-chip warning comes before it. The
    // shutdown line goes to stdout, so the tests compare it separately.
    return "ERROR: Failed to listen at socket (Err = -1)\n\n"
           "ERROR: Failed to open listener port " + std::to_string(port) + "\n"
           "ERROR: Failed with error code -2.\n\n";
}
// The last text on stdout of a run that got as far as opening its listener, right after the block
// of GdbBlock.
const std::string kShutDown = "Shutting down...\n";
// An exit status keeps the low eight bits, so -2 arrives as 256 - 2 = 254.
constexpr int kPortBusyExit = 254;

// Holds a free port of the test's own for the length of a test: kelvo-sim,
// given it as its GDB port, cannot listen there.
class PortBlocker {
public:
    // The default argument is evaluated at each construction, so each blocker asks for a port
    // anew. The constructor reports no failure itself: a socket, bind or listen that fails leaves
    // bound_ false, and the test must assert bound() before it starts the simulator.
    explicit PortBlocker(uint16_t port = kelvo::test::FreeTcpPort()) : port_(port) {
        sock_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        // Has to be set before bind to take effect. It does not open the port to everyone: a
        // socket without the option still cannot bind there, and that refusal is what the tests
        // need from kelvo-sim.
        setsockopt(sock_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // Zero initialisation leaves sin_addr at 0, which is INADDR_ANY. The port is thus held on
        // all local IPv4 addresses, and it is busy both for a run with --localhostonly and for one
        // with --no-localhostonly.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // listen is tried only after bind succeeded, so bound_ is true only when both did. After a
        // failed socket call sock_ is -1, both would fail on it, and bound_ stays false.
        bound_ = bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(sock_, 1) == 0;
    }
    // Gives the port back, so the blocker has to outlive every simulator run that should find the
    // port taken. A local variable at the top of the test does that.
    ~PortBlocker() { close(sock_); }
    // A copy would hold the same descriptor: the first destructor would free the port while the
    // other object still counts on it, and the second would close a number that may belong to
    // something else by then. Declaring these also leaves the class without a move.
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    bool bound() const { return bound_; }
    uint16_t port() const { return port_; }
    // The port in decimal, ready to be an argument after --port. The configuration print shows the
    // port in decimal too, even when it was given in hexadecimal.
    std::string portText() const { return std::to_string(port_); }

private:
    uint16_t port_;
    int sock_ = -1;
    bool bound_ = false;
};

// Replaces the build date and time of every version line by DATE.
std::string MaskDate(const std::string& text) {
    // The form of the compiler's __DATE__ and __TIME__. A day below ten is padded with a blank,
    // hence the blank in the first class of the day. Text in another form is left as it is and
    // then fails the comparison with kVersion. Being static, the pattern is compiled once.
    static const std::regex date(", compiled [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, date, ", compiled DATE");
}

// Runs kelvo-sim to its end with these arguments. The list is taken by value because the program's
// path has to go in front of it. Both streams are masked, since the version line can come on
// either; the exit code is passed on untouched.
ToolResult Sim(std::vector<std::string> args) {
    args.insert(args.begin(), KELVO_SIM_PATH);
    ToolResult r = RunTool(args);
    r.out = MaskDate(r.out);
    r.err = MaskDate(r.err);
    return r;
}

// The cross-built Cortex-M program. Tests that use it name it in KELVO_REQUIRE_PEER first, since
// it exists only where a cross toolchain built it.
std::string StandaloneElf() { return KELVO_STANDALONE_M4_ELF; }

// Whether the ARM core knows a property; its processor rows grow over time.
bool ArmCoreKnows(const char* property) {
    // A fresh instance for each question, so that setting the property here cannot affect another
    // test. The argument 0 is the one the listing test also uses to read the ARM core's records.
    SimInstance* instance = SIM_Create(0);
    // Setting the property is the probe: a result of 0 counts as known. The check of instance
    // comes first, so a core that could not be created reads as "not known" and the property call
    // is not reached with a null pointer.
    const bool known = instance && SIM_SetArchProperty(instance, property, 1) == 0;
    if (instance) SIM_Destroy(instance);
    return known;
}

// ASSERT_TRUE returns from the function it stands in, so this has to be a macro used directly in a
// test body; inside a helper it would end only the helper. The name must be a string literal,
// because it is joined to the message by literal concatenation. The do-while makes it one
// statement.
#define REQUIRE_ARM_PROPERTY(name)                                                  \
    do {                                                                            \
        ASSERT_TRUE(ArmCoreKnows(name)) << "the ARM core does not know " name; \
    } while (0)

// This chip brings its own features and memory, so runs with it need no --mem and print no
// default-chip warning. The expected configurations below spell out its two features,
// arm-cortex-m4 and vfp4d16sp, and its three segments.
const char* const kK66 = "K66P144M180SF5RMV2";
std::string Rv64Elf() { return KELVO_RV64_ELF; }

// The default chip's part of the configuration print, for a GDB-server run.
std::string DefaultConfiguration(const std::string& features = "arm-cortex-m7", const std::string& chip = "default") {
    // Ends before the memory segments, which the caller appends. It fits only runs without an ELF
    // file, switches or disabled features: a standalone run, for instance, has one more line for
    // the generic debug halt, so those tests write their text out in full.
    return "------ Simulator related settings -------\n"
           "Simulator endianness:               little\n"
           "Chip name:                          " + chip + "\n"
           "Features:                           " + features + "\n"
           "Features disabled on command line:  -\n"
           "Elf file loaded on start-up:        -\n"
           "Trap division by zero:              no\n"
           "Halt on endless loops:              no\n"
           "Semihosting file-IO:                disabled\n"
           "Semihosting command line:           -\n";
}

// Nine segments of 2 MiB each. The end shown is the first address after the segment: 20000000 plus
// 200000 gives 20200000. The two empty lines at the end belong to the print and separate it from
// the server settings.
const std::string kDefaultSegments =
    "Memory segments:\n"
    "  00000000 - 00200000 RX\n"
    "  01000000 - 01200000 RX\n"
    "  02000000 - 02200000 RX\n"
    "  04000000 - 04200000 RX\n"
    "  08000000 - 08200000 RX\n"
    "  10000000 - 10200000 RWX\n"
    "  20000000 - 20200000 RWX\n"
    "  30000000 - 30200000 RWX\n"
    "  40000000 - 40200000 RWX\n"
    "\n\n";

// The default Telnet port is taken from the program's own ServerSettings, so a change there is
// followed here. The listening port matters in each run, because the tests give a blocked one;
// they pass blocker.port() for it.
std::string GdbBlock(const std::string& log = "off", const std::string& singleRun = "off", int port = 2331,
                     int telnet = ServerSettings{}.telnetPort, const std::string& remote = "localhost only", const std::string& init = "none") {
    return "------ GDB Server start settings -----\n"
           "GDBInit file:                       " + init + "\n"
           "GDB Server Listening port:          " + std::to_string(port) + "\n"
           "Terminal I/O port:                  " + std::to_string(telnet) + "\n"
           "Accept remote connection:           " + remote + "\n"
           "Generate logfile:                   " + log + "\n"
           "Single run mode:                    " + singleRun + "\n\n";
}

// Compared byte for byte, so a change to the program's help text has to be made here as well,
// blanks included. In the raw string the text starts right after the opening parenthesis, and the
// line break before the closing one is the last byte expected.
const std::string kUsage = R"(Usage: kelvo-sim [<elf-file>] <OPTIONS>
<OPTIONS>:
                 [--version]                    Print simulator version and exit
                 [--help-arm32]                 Print available architecture properties for ARM32 CPU
                 [--help-riscv]                 Print available architecture properties for RISCV CPU
                 [--standalone]                 Run in standalone mode without GDB server.
                 [--port <port-number>]         Select the port to listen for GDB clients, default: 2331
                 [--TelnetPort <port-number>]   Select the port to listen for clients for telnet output, default: 2333
                 [--localhostonly]              Listen on localhost only
                 [--no-localhostonly]           Do not listen on localhost only
                 [--log <filename>]             Log to <filename>
                 [--verbose]                    Enable verbose output
                 [--x <filename>]               Specify a GDBInit file. Executed only when the first client connects to the server.
                 [--xc <filename>]              Specify a GDBInit file. Executed each time a client connects to the server.
                 [--single-run|-s]              Starts GDB Server in single run mode
                 [--no-single-run|-nos]         Starts GDB Server in no single run mode (Default)
                 [--chip <chip-name>]           Name of the chip to simulate
                 [+ <feature>]...               Enable architecture property for the simulated CPU
                 [! <feature>]...               Disable architecture property for the simulated CPU
                 [--endian <little|big>]        Selects the endianness of the target (default: little)
                 [--mem <flags>,<range>]...     Add memory segment. <flags> := R[W][X], <range> := <start>-<end> or <start>,<size> (hexadecimal)
                 [--vector <address>]           Address of vector table (hexadecimal)
                 [--halt-on-loop]               Halt when instruction branches to itself and no timers are active.
                 [--trap-div0]                  Generate exception on division by 0
                 [--excdbg <nSteps>]            Enable exception debugging with <nSteps>
                 [--arg <arg>]...               Give argument to main(). Can be specified multiple times.
                 [--file-root <dir>]            Allow semihosting file IO in <dir>
                 [--stackpointer <sym>]         Initialize the stack pointer to symbol <sym>
                 [--bss]                        Add BSS segments from ELF file
                 [<elf-file>]                   ELF file to simulate
)";

TEST(KelvoSimCli, HelpText) {
    const std::string& usage = kUsage;
    // In the second list "--port 0" would be an error, but it stands after --help, which has
    // already ended the parsing. In the third an option that parses comes first and does not keep
    // --help from working.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"--help", "--port", "0"}, {"--verbose", "--help"}}) {
        const ToolResult r = Sim(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kVersion + usage);
        EXPECT_EQ(r.err, "");
    }
    // "--help" is honoured only when the arguments before it parsed.
    const ToolResult bad = Sim({"--port", "0", "--help"});
    // The same two options the other way round: the bad port is met first, so the error wins and
    // no help is printed.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, kVersion + "kelvo-sim: error: illegal argument value for option --port: '0'\n");
}

TEST(KelvoSimCli, Version) {
    const ToolResult r = Sim({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "");
}

// Splits text into lines without their line ends.
std::vector<std::string> Lines(const std::string& text) { return kelvo::test::SplitLines(text); }

TEST(KelvoSimCli, PropertyListing) {
    const ToolResult r = Sim({"--help-arm32"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // This has to stop the test on a mismatch: the next substr throws when the output is shorter
    // than the version line.
    ASSERT_EQ(r.out.substr(0, kVersion.size()), kVersion);
    std::vector<std::string> lines = Lines(r.out.substr(kVersion.size()));
    // First the word the first '+' value must be, then the properties.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Architecture: the first '+' value is arm32 or an ARM core property", 0), 0u) << lines[0];
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines[0], "Architecture properties:");

    // The listing shows the core's records in order: name in a 30-column
    // field, description, and the implied names wrapped after column 66.
    SimInstance* instance = SIM_Create(0);
    ASSERT_NE(instance, nullptr);
    size_t line = 1;
    // Both leads are 43 columns wide: 32 blanks and the 11 characters of "   Implies:", or 32 and
    // 11 blanks. The names of wrapped lines therefore stand under those of the first, and one
    // parser reads both kinds.
    const std::string impliesIndent = std::string(32, ' ') + "   Implies:";
    const std::string continuation = std::string(32, ' ') + std::string(11, ' ');
    // There is no count to ask for: the first index without a record gives a null pointer and ends
    // the loop.
    for (uint32_t index = 0;; ++index) {
        const PropertyInfo* p = SIM_GetProperty(instance, index);
        if (!p) break;
        char head[256];
        std::snprintf(head, sizeof head, "  %-30s %s", p->name, p->description);
        // Stops the test when the program printed fewer lines than the core has records, before
        // the index below would run past the end.
        ASSERT_LT(line, lines.size());
        EXPECT_EQ(lines[line++], head);
        if (p->impliedCount == 0) continue;
        std::vector<std::string> shown;
        size_t counterAtBreak = 0;
        // Takes in the lines of names that belong to this property. The first must carry
        // "Implies:", the later ones only blanks and then a name. The next property's line has
        // just two blanks in front, so it does not match the lead and ends the loop.
        for (bool first = true; line < lines.size(); first = false) {
            const std::string& text = lines[line];
            const std::string& lead = first ? impliesIndent : continuation;
            if (text.compare(0, lead.size(), lead) != 0 || (!first && text[lead.size()] != ' ')) break;
            if (!first) {
                // A wrapped line is right only if the one before it was full, that is, had passed
                // 66.
                EXPECT_GT(counterAtBreak, 66u) << text;
            }
            size_t counter = 0;
            for (size_t at = lead.size(); at < text.size();) {
                ASSERT_EQ(text[at], ' ');
                const size_t end = text.find(' ', at + 1);
                const std::string name = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
                // Checked before the name is added: a name may start while the count is at most
                // 66, and it may then run beyond. With names of ten letters each takes 11 with its
                // blank, so six make 66, a seventh still goes on the line and makes 77, and the
                // eighth starts a new line.
                EXPECT_LE(counter, 66u) << text;
                counter += name.size() + 1;
                shown.push_back(name);
                // With no further blank the name was the last one, and moving to the end of the
                // text stops the loop. Otherwise the position is on the blank before the next
                // name, which the assertion at the top of the loop expects.
                at = end == std::string::npos ? text.size() : end;
            }
            counterAtBreak = counter;
            ++line;
        }
        std::vector<std::string> expected;
        // Stops at impliedCount or at the first null entry, whichever comes first.
        for (uint32_t k = 0; k < p->impliedCount && p->implied[k]; ++k) expected.emplace_back(p->implied[k]);
        EXPECT_EQ(shown, expected) << p->name;
    }
    // Every printed line has been matched to a record; a line too many at the end would show here.
    EXPECT_EQ(line, lines.size());
    SIM_Destroy(instance);
}

// These errors are found while the arguments are read, before anything is set up: exit code 1,
// nothing on stdout, and the version line with the message on stderr. 65536, or 0x10000, is the
// first value that does not fit a 16-bit port. A following "-1" is not taken as a value, so the
// option counts as having none.
TEST(KelvoSimCli, ParseErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--port", "0"}, "illegal argument value for option --port: '0'"},
        {{"--port=65536"}, "illegal argument value for option --port: '65536'"},
        {{"--port", "23x"}, "illegal argument value for option --port: '23x'"},
        {{"--TelnetPort", "-1"}, "option --TelnetPort requires argument"},
        {{"--SEMIPort=0x10000"}, "illegal argument value for option --SEMIPort: '0x10000'"},
        {{"--excdbg=ten"}, "illegal argument value for option --excdbg: 'ten'"},
        {{"--bogus"}, "unrecognized option: --bogus"},
        {{"a.elf", "b.elf"}, "ambiguous use of option: <elf-file>"},
        {{"--chip", "a", "--chip", "b"}, "ambiguous use of option: --chip"},
        {{"--standalone=yes"}, "illegal argument value for option --standalone: 'yes'"},
        {{"--log"}, "option --log requires argument"},
        {{"--mem="}, "illegal argument value for option --mem: ''"},
    };
    for (const Case& c : cases) {
        const ToolResult r = Sim(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_EQ(r.out, "") << c.error;
        EXPECT_EQ(r.err, kVersion + "kelvo-sim: error: " + c.error + "\n");
    }
}

TEST(KelvoSimCli, SetupErrors) {
    TempDir dir;
    // Has to exist before the table is built, because fs::canonical throws for a path that does
    // not exist. The file serves two cases: it is no directory for --file-root and no ELF file to
    // run.
    WriteFile(dir / "plain.txt", "not an elf");
    // Here the arguments parsed, so the version line is on stdout and stderr holds just the
    // errors. The two range forms treat "empty" differently: 20000000-20000000 is illegal, while a
    // size of 0, as in "R,0,0", is accepted and adds nothing, so that run ends for want of memory
    // regions.
    struct Case {
        std::vector<std::string> args;
        std::string err;
        // Empty for the cases that report on stderr. The two --vector cases fill it, as their
        // messages go to stdout and leave stderr empty.
        std::string out = "";  // after the version line
    } cases[] = {
        {{"--chip", "stm32f407ie"}, "ERROR: Chip 'stm32f407ie' not found in database.\n\n"},
        {{"+cortex-m4"}, "ERROR: Unknown architecture 'cortex-m4'. Make sure the architecture is specified as the first feature.\n\n"},
        {{"+!dsp"}, "ERROR: No architecture specified. Make sure the architecture is specified as the first feature.\n\n"},
        {{"--endian", "Big"}, kDefaultChipWarning + "ERROR: Invalid endianness 'Big'.\n\n"},
        {{"--standalone", "--no-single-run", "x.elf"},
         "ERROR: Option conflict: '--standalone' and GDB server related options must not both be specified.\n"},
        {{"--standalone", "--port=2331", "x.elf"},
         "ERROR: Option conflict: '--standalone' and GDB server related options must not both be specified.\n"},
        {{"--standalone"}, "ERROR: No Elf file to run specified. This is required in standalone mode.\n"},
        {{"--localhostonly=0", "--no-localhostonly"},
         "ERROR: Specify at most one of '--localhostonly' and '--nolocalhostonly'.\n"},
        {{"--x", "a", "--xc", "b"},
         "ERROR: A GDB init file must be specified either via '--x' or via '--xc', but not both.\n"},
        {{"-s", "-nos"}, "ERROR: Specify at most one of '--single-run' or '--no-single-run'.\n"},
        {{"--file-root", (dir / "plain.txt").string()},
         "ERROR: Semihosting IO path '" + (dir / "plain.txt").string() + "' (expanded to '" +
             fs::canonical(dir / "plain.txt").string() + "') does not point to an existing directory.\n\n"},
        {{"--file-root", (dir / "missing").string()},
         "ERROR: Error processing semihosting IO path '" + (dir / "missing").string() +
             "': No such file or directory\n\n"},
        {{"+arm32", "--mem", "Z,0,100"}, "ERROR: Illegal memory range: Z,0,100\n\n"},
        {{"+arm32", "--mem", "RW,20000000-1FFFFFFF"}, "ERROR: Illegal memory range: RW,20000000-1FFFFFFF\n\n"},
        {{"+arm32", "--mem", "RW,20000000-20000000"}, "ERROR: Illegal memory range: RW,20000000-20000000\n\n"},
        {{"+arm32", "--mem", "RW,2000000G,100"}, "ERROR: Illegal memory range: RW,2000000G,100\n\n"},
        {{"+arm32", "--mem", "RW,0,100000000"}, "ERROR: Illegal memory range: RW,0,100000000\n\n"},
        {{"--chip", kK66, "--bss"}, "ERROR: Option '--bss' can only be specified when an Elf file is present.\n"},
        {{"+arm32"}, "ERROR: No memory regions configured.\n"},
        {{"+arm32", "--mem", "R,0,0"}, "ERROR: No memory regions configured.\n"},
        // A range the memory map cannot hold is ignored like any refused --mem range.
        {{"+arm32", "--mem", "RW,0,FFFFFFFF"}, "ERROR: No memory regions configured.\n"},
        // Code regions have 32-bit bounds: RV64 code above 4 GiB is refused, not truncated.
        {{"+RV64", "--mem", "RWX,100000000,1000"},
         "ERROR: Can't run code @ addr 100000000, size 1000: code must lie below 4 GiB.\n\n"},
        {{"+arm32", "+no-such-feature", "--mem", "RX,0,100"}, "ERROR: Unknown CPU feature 'no-such-feature'\n\n"},
        {{"+arm32", "!no-such-feature", "--mem", "RX,0,100"}, "ERROR: Unknown CPU feature 'no-such-feature'\n\n"},
        {{"--chip", kK66, "--vector", "12G"}, "", "Failed to parse vector table address '12G'.\n"},
        {{"+arm32", "--mem", "RW,20000000,10000", "--vector", "2000FFFD"}, "",
         "Vector table address 0x2000fffd does not point to any memory segment.\n"},
        {{"--standalone", (dir / "missing.elf").string()},
         kDefaultChipWarning + "ERROR: Error reading '" + (dir / "missing.elf").string() + "': Can't open file\n\n"},
        {{"--standalone", (dir / "plain.txt").string()},
         kDefaultChipWarning + "ERROR: Error reading '" + (dir / "plain.txt").string() + "': No valid ELF file\n\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = Sim(c.args);
        std::string joined;
        // The arguments in one string, used only to tell in a failure message which case it was.
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, 1) << joined;
        EXPECT_EQ(r.err, c.err) << joined;
        EXPECT_EQ(r.out, kVersion + c.out) << joined;
    }
}

TEST(KelvoSimCli, ElfMismatches) {
    KELVO_REQUIRE_PEER(StandaloneElf());
    KELVO_REQUIRE_PEER(Rv64Elf());
    const std::string arm = StandaloneElf();
    const std::string rv = Rv64Elf();
    // The number in the architecture messages is the machine field of the ELF header in
    // hexadecimal: f3 is RISC-V, 28 is ARM. The first case names no architecture, so the default
    // Cortex-M7 chip is what the RISC-V file is held against.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--standalone", rv}, kDefaultChipWarning + "ERROR: Elf architecture f3 does not match specified CPU architecture.\n\n"},
        {{"--standalone", "+RV32", rv}, "ERROR: Elf architecture f3 does not match specified CPU architecture.\n\n"},
        {{"--standalone", "+RV64", arm}, "ERROR: Elf architecture 28 does not match specified CPU architecture.\n\n"},
        {{"--standalone", "--endian", "big", arm},
         kDefaultChipWarning + "ERROR: Elf endianness does not match endianness of chip/core or command line argument.\n"},
        {{"--standalone", "--chip", kK66, "--stackpointer", "no_such_symbol", arm},
         "ERROR: Failed to determine entry point, symbol 'no_such_symbol' not found\n\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = Sim(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, kVersion);
    }
}

// A RISC-V halt names RISC-V's own cause: an instruction that is illegal where it
// runs (a CSR it may not reach, an mret outside machine mode) or a recognised form that is
// not simulated (sfence.vma), never an ARM usage fault.
TEST(KelvoSimCli, RiscvHaltsNameTheirOwnCause) {
    // The expected text is searched for within stderr, so it may be a part of the message. The
    // MRET case leaves off the last digit of the address and so accepts a PC from 80000010 to
    // 8000001f; the other two name the exact address, the start of the RAM given below.
    const struct Case {
        std::string elf;
        std::string said;
    } cases[] = {
        {KELVO_ILLEGAL_CSR_RV32_ELF, "ERROR: Simulator ended, exiting with error code 1 because:\n"
                                      "Exception: Illegal instruction: access to CSR 306 (PC @ 80000000)\n"},
        {KELVO_ILLEGAL_MRET_RV32_ELF, "Exception: Illegal instruction: MRET outside machine mode (PC @ 8000001"},
        {KELVO_UNSIMULATED_FORM_RV32_ELF, "Exception: sfence.vma is not simulated: instruction 12000073 (PC @ 80000000)\n"},
    };
    for (const Case& c : cases) {
        KELVO_REQUIRE_PEER(c.elf);
        const ToolResult r = Sim({"--standalone", "+RV32", "+m", "+a", "+c", "--mem", "RWX,80000000,10000", c.elf});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The halt must not also be described in ARM terms, which the search for the expected text
        // alone would not notice.
        EXPECT_EQ(r.err.find("Usage fault"), std::string::npos) << r.err;
    }
}

TEST(KelvoSimCli, ConfigurationWithoutOptions) {
    // The expected print names this property for the default chip. A core without it is reported
    // here by name, ahead of a mismatch in a long text.
    REQUIRE_ARM_PROPERTY("arm-cortex-m7");
    const PortBlocker blocker;
    ASSERT_TRUE(blocker.bound());
    // Only the GDB port is given: the default one may be a user's session.
    const ToolResult r = Sim({"--port", blocker.portText()});
    EXPECT_EQ(r.exitCode, kPortBusyExit);
    // The order on stdout is fixed: version, simulator settings, segments, server settings, then
    // the shutdown line. The server prints its settings before it tries the port, so a taken port
    // still lets the whole configuration be compared.
    EXPECT_EQ(r.out, kVersion + DefaultConfiguration() + kDefaultSegments + GdbBlock("off", "off", blocker.port()) +
                         kShutDown);
    EXPECT_EQ(r.err, kDefaultChipWarning + PortBusy(blocker.port()));
}

TEST(KelvoSimCli, ConfigurationVariants) {
    // One blocker serves both runs below, since it holds the port until the test ends.
    const PortBlocker blocker;
    ASSERT_TRUE(blocker.bound());
    TempDir dir;
    {
        // Features without a chip; a segment above 4 GiB prints 16 digits.
        char hexPort[16];
        // The port goes in as hexadecimal and is expected back in decimal. In the same run the
        // Telnet port "04000" is read as octal: 4 * 512 = 2048, the number in the expected block.
        std::snprintf(hexPort, sizeof hexPort, "0x%x", blocker.port());
        const ToolResult r = Sim({"+arm32", "+dsp", "--mem", "RWX,0,10000", "--mem", "RW,100000000,1000", "--port",
                                  hexPort, "--TelnetPort", "04000", "--no-localhostonly", "-s", "--x",
                                  "init.gdb"});
        EXPECT_EQ(r.exitCode, kPortBusyExit);
        EXPECT_EQ(r.out, kVersion +
                             "------ Simulator related settings -------\n"
                             "Simulator endianness:               little\n"
                             "Chip name:                          -\n"
                             "Features:                           arm32, dsp\n"
                             "Features disabled on command line:  -\n"
                             "Elf file loaded on start-up:        -\n"
                             "Trap division by zero:              no\n"
                             "Halt on endless loops:              no\n"
                             "Semihosting file-IO:                disabled\n"
                             "Semihosting command line:           -\n"
                             "Memory segments:\n"
                             "  00000000 - 00010000 RWX\n"
                             "  0000000100000000 - 0000000100001000 RW\n"
                             "\n\n" +
                             GdbBlock("off", "on", blocker.port(), 2048, "yes", "init.gdb") + kShutDown);
        EXPECT_EQ(r.err, PortBusy(blocker.port()));
    }
    {
        // A chip, switches, disabled features, a file root, big endian, a log file.
        const std::string log = (dir / "x.log").string();
        // "+!mve" and "!dsp" are two spellings of the same request; both end up in the disabled
        // list, in the order given. "--single-run=0" agrees with "--no-single-run", so there is no
        // conflict and the print says off.
        const ToolResult r = Sim({"--chip", kK66, "+!mve", "!dsp", "--trap-div0", "--halt-on-loop", "--endian", "big",
                                  "--file-root", dir.path().string(), "--arg", "one", "--arg", "two", "--log", log,
                                  "--single-run=0", "--no-single-run", "--localhostonly", "--port", blocker.portText()});
        EXPECT_EQ(r.exitCode, kPortBusyExit);
        // The file root is shown in its canonical form, not as it was typed. With no ELF file the
        // semihosting command line starts with the word "simulated"; with one it starts with the
        // file's name, as the standalone run shows.
        EXPECT_EQ(r.out, kVersion +
                             "------ Simulator related settings -------\n"
                             "Simulator endianness:               big\n"
                             "Chip name:                          K66P144M180SF5RMV2\n"
                             "Features:                           arm-cortex-m4, vfp4d16sp\n"
                             "Features disabled on command line:  mve, dsp\n"
                             "Elf file loaded on start-up:        -\n"
                             "Trap division by zero:              yes\n"
                             "Halt on endless loops:              yes\n"
                             "Semihosting file-IO:                " + fs::canonical(dir.path()).string() + "\n"
                             "Semihosting command line:           simulated one two\n"
                             "Memory segments:\n"
                             "  00000000 - 00200000 RX\n"
                             "  14000000 - 14010000 RWX\n"
                             "  20000000 - 20030000 RWX\n"
                             "\n\n" +
                             GdbBlock("on, '" + log + "'", "off", blocker.port()) + kShutDown);
        EXPECT_EQ(r.err, PortBusy(blocker.port()));
    }
}

TEST(KelvoSimCli, OverlappingAndEmptyMemoryRanges) {
    // Overlapping and nearby ranges merge, an empty one adds nothing; a long
    // GDBInit name keeps its first 259 characters.
    const std::string longName(300, 'n');
    const PortBlocker blocker;
    ASSERT_TRUE(blocker.bound());
    const ToolResult r = Sim({"+arm32", "--mem", "RWX,0,10000", "--mem", "RW,8000,10000", "--mem", "R,0,0", "--mem",
                              "RX,30000-3FFFF", "--mem", "r,40000000,1", "--xc", longName, "--port", blocker.portText()});
    EXPECT_EQ(r.exitCode, kPortBusyExit);
    // The first range ends at 10000 and the second runs from 8000 to 18000, so they overlap. The
    // one from 30000 joins them across the gap, and the merged segment has the rights of all: RWX.
    // The single byte at 40000000 becomes a segment of 8 bytes, and the lower-case r counts as R.
    const std::string segments =
        "Memory segments:\n"
        "  00000000 - 00040000 RWX\n"
        "  40000000 - 40000008 R\n"
        "\n\n";
    // Looks for the segments and the server block as one piece, so nothing may stand between them;
    // the text before them is not compared here. Of the 300 letters given, 259 must come back.
    EXPECT_NE(r.out.find(segments + GdbBlock("off", "off", blocker.port(), ServerSettings{}.telnetPort, "localhost only", longName.substr(0, 259))),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, PortBusy(blocker.port()));
}

TEST(KelvoSimCli, ConfigurationOfTheDefaultChip) {
    REQUIRE_ARM_PROPERTY("arm-cortex-m7");
    const PortBlocker blocker;
    ASSERT_TRUE(blocker.bound());
    const ToolResult r = Sim({"--chip", "default", "+!mve", "--verbose=0", "--port", blocker.portText()});
    EXPECT_EQ(r.exitCode, kPortBusyExit);
    // The searched text is 28 characters long, its final "-" included, and the replacement puts
    // "mve" in place of that dash. The position comes from a second call, which works because both
    // calls return the same text.
    EXPECT_EQ(r.out, kVersion + DefaultConfiguration().replace(DefaultConfiguration().find("disabled on command line:  -"),
                                                               28, "disabled on command line:  mve") +
                         kDefaultSegments + GdbBlock("off", "off", blocker.port()) + kShutDown);
    // No default-chip warning here: the chip is the same one, but it was named on the command
    // line.
    EXPECT_EQ(r.err, PortBusy(blocker.port()));
}

TEST(KelvoSimCli, LogFile) {
    TempDir dir;
    const std::string log = (dir / "server.log").string();
    // The unknown chip ends the run early but after the log was opened, so the file holds its two
    // header lines and exactly one message.
    const ToolResult r = Sim({"--log", log, "--chip", "nope"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: Chip 'nope' not found in database.\n\n");
    std::string text = MaskDate(ReadFile(log));
    // Masks the minute at which logging started; the next line masks the eight digits of the
    // message's time stamp and keeps the four hexadecimal digits after it, so those are still
    // compared.
    text = std::regex_replace(text, std::regex("@ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"), "@ NOW");
    text = std::regex_replace(text, std::regex("-[0-9]{8}-([0-9A-F]{4}): "), "-T-$1: ");
    // Log lines end in CR LF, and the message keeps its own line feed in front of that, hence the
    // mixed ending of the last line.
    EXPECT_EQ(text,
              "Tolvan Kelvo-Sim Debug Server V2.10.4 LogFile\r\n"
              "Logging started @ NOW\r\n"
              "03-00000000-00-T-002A: ERROR: Chip 'nope' not found in database.\n\r\n");

    // A log file that cannot be opened does not end the run: the message appears and the set-up
    // goes on to the next error, the unknown chip.
    const ToolResult bad = Sim({"--log", (dir / "no" / "such" / "x.log").string(), "--chip", "nope"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "Could not open logfile '" + (dir / "no" / "such" / "x.log").string() +
                           "'.\nERROR: Chip 'nope' not found in database.\n\n");
}

TEST(KelvoSimCli, StandaloneRun) {
    KELVO_REQUIRE_PEER(StandaloneElf());
    TempDir dir;
    const std::string elf = StandaloneElf();
    // Options may follow the ELF file. The two --arg values reach the program's main after its own
    // name, which the output checked below proves.
    const ToolResult r = Sim({"--standalone", "--chip", kK66, elf, "--arg", "one", "--arg", "two", "--file-root",
                              dir.path().string()});
    const std::string configuration =
        "------ Simulator related settings -------\n"
        "Simulator endianness:               little\n"
        "Chip name:                          K66P144M180SF5RMV2\n"
        "Features:                           arm-cortex-m4, vfp4d16sp\n"
        "Features disabled on command line:  -\n"
        "Elf file loaded on start-up:        " + elf + "\n"
        "Trap division by zero:              no\n"
        "Halt on endless loops:              no\n"
        "Semihosting generic debug halt:     0x00000085\n"
        "Semihosting file-IO:                " + fs::canonical(dir.path()).string() + "\n"
        "Semihosting command line:           standalone_m4.elf one two\n";
    // Only the start of stdout is compared here. The memory segments that come between this part
    // and the standalone settings are not checked.
    ASSERT_EQ(r.out.substr(0, kVersion.size() + configuration.size()), kVersion + configuration);
    EXPECT_NE(r.out.find("----- Standalone mode settings -------\n"
                         "Generate logfile:                   off\n\n\n"),
              std::string::npos);

    // The program runs to its end: exactly its output, then the exit it asked for.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string settings = "----- Standalone mode settings -------\n"
                                 "Generate logfile:                   off\n\n\n";
    // Finds where the program's own output begins. The assertion is needed because the substr
    // below would throw with a position that was not found.
    const size_t after = r.out.find(settings);
    ASSERT_NE(after, std::string::npos) << r.out;
    // The address of the exit depends on how the program was linked, so any eight digits will do.
    // The dots and parentheses are escaped to stand for themselves.
    static const std::regex output(
        "Hello from the target\nstandalone_m4\\.elf one two\n"
        "Target application performed semihosting exit with return code 3 \\(0x03\\) \\(PC @ 0x[0-9a-f]{8}\\)\\.\n\n");
    // regex_match has to cover the whole rest of stdout, so extra output before, between or after
    // these lines fails the test.
    EXPECT_TRUE(std::regex_match(r.out.substr(after + settings.size()), output)) << r.out;
}

// An application's own exit code is cut to its low byte, but a failure must not turn into success:
// 0x1FF gives 255, while 256 and 1 << 32 have a low byte of 0 and give 1. An endless loop gives 2
// and an HLT 3, whatever the value; the other halts listed, HALT_NONE among them, give 1.
TEST(KelvoSimMain, StandaloneExitCodes) {
    struct Case {
        uint32_t code;
        uint64_t value;
        int exit;
    } cases[] = {
        {HALT_APPLICATION_EXIT, 0, 0},     {HALT_APPLICATION_EXIT, 256, 1},   {HALT_APPLICATION_EXIT, 0x1FF, 255},
        {HALT_APPLICATION_EXIT, 3, 3},     {HALT_APPLICATION_EXIT, 0xFFFFFFFF, 255},
        {HALT_APPLICATION_EXIT, 1ull << 32, 1},
        {HALT_LOOP, 0, 2},                 {HALT_HLT, 5, 3},                  {HALT_ILLEGAL_MEMORY, 0x20000000, 1},
        {HALT_ILLEGAL_INSTRUCTION, 0, 1},  {HALT_BREAKPOINT, 0, 1},           {HALT_NONE, 0, 1},
    };
    for (const Case& c : cases) {
        HaltInfo halt;
        halt.code = c.code;
        halt.value = c.value;
        EXPECT_EQ(StandaloneExitCode(halt), c.exit) << c.code << " " << c.value;
    }
}

}  // namespace

// The words that name a RISC-V core are in the help the guide points to, and the
// form it gives for RV32IMAC is one the simulator takes.
TEST(KelvoSimCli, TheRiscvHelpNamesTheArchitectureWords) {
    const ToolResult help = Sim({"--help-riscv"});
    EXPECT_EQ(help.exitCode, 0);
    // The search covers the whole help text; only the failure message is cut to its first 400
    // characters.
    EXPECT_NE(help.out.find("the first '+' value is RV32 or RV64"), std::string::npos) << help.out.substr(0, 400);
    EXPECT_NE(help.out.find("RV32IMAC is + RV32 + m + a + c"), std::string::npos) << help.out.substr(0, 400);
    // The '+' stands as a word of its own here, with the feature as the next argument, the form
    // the help shows. A name that packs the extensions into one word is refused as an unknown
    // architecture.
    const ToolResult wrong = Sim({"+", "rv32gc"});
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.err.find("Unknown architecture 'rv32gc'"), std::string::npos) << wrong.err;
}
