// The command line against the cases a user types: option spellings, values that
// are missing or taken by the next option, quoted and messy paths, presets.
#include <gtest/gtest.h>

#include "cmdline_options.h"

namespace {

// Each row of the table goes through Parse, and ExpectEqual compares the resulting record field by
// field with the row's expected one. Rows are independent, since Parse starts a new record for
// each. The last test instead passes in a record already filled, to see that parsing clears it.
struct Case {
    const char* name;
    QStringList arguments;  // without the program path
    // Holds the full outcome, not only the fields of interest: a field the row leaves alone must
    // come out at its default, so an option that spills into another field fails the row.
    CCmdLineOptions expected;
};

// Puts a program path in front, as argv has it, so the rows list only what a user types after it.
CCmdLineOptions Parse(const QStringList& arguments) {
    CCmdLineOptions options;
    return ParseCommandLine(options, QStringList{QStringLiteral("/opt/kelvo/kelvo")} + arguments);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything; each starts
// from a default record and sets just what differs.
CCmdLineOptions With(void (*fill)(CCmdLineOptions&)) {
    CCmdLineOptions o;
    fill(o);
    return o;
}

// Uses EXPECT throughout, so one run reports every differing field, with the row's name beside it.
// A field missing from this list is not compared, and a difference in it would go unnoticed.
void ExpectEqual(const CCmdLineOptions& a, const CCmdLineOptions& b, const char* name) {
    EXPECT_EQ(a.device, b.device) << name;
    EXPECT_EQ(a.hostInterfaceKind, b.hostInterfaceKind) << name;
    EXPECT_EQ(a.hostInterfaceValue, b.hostInterfaceValue) << name;
    EXPECT_EQ(a.targetInterface, b.targetInterface) << name;
    EXPECT_EQ(a.speed, b.speed) << name;
    EXPECT_EQ(a.programFile, b.programFile) << name;
    EXPECT_EQ(a.projectFile, b.projectFile) << name;
    EXPECT_EQ(a.logFile, b.logFile) << name;
    EXPECT_EQ(a.logInterval, b.logInterval) << name;
    EXPECT_EQ(a.probeScriptFile, b.probeScriptFile) << name;
    EXPECT_EQ(a.jtagConfig, b.jtagConfig) << name;
    EXPECT_EQ(a.timestampLogFile, b.timestampLogFile) << name;
    EXPECT_EQ(a.debug, b.debug) << name;
    EXPECT_EQ(a.automationPort, b.automationPort) << name;
    EXPECT_EQ(a.trustProject, b.trustProject) << name;
}

TEST(CommandLine, OptionsAsTyped) {
    const Case cases[] = {
        {"dashes and case", {"-device", "MK66FN2M0XXX18", "--IF", "swd", "-Speed", "4000"},
         With([](CCmdLineOptions& o) {
             // The option's name matches in any case, but its value stays as typed: "swd" is not
             // raised to "SWD".
             o.device = "MK66FN2M0XXX18";
             o.targetInterface = "swd";
             o.speed = "4000";
         })},
        {"three dashes", {"---device", "STM32F401RC"}, With([](CCmdLineOptions& o) { o.device = "STM32F401RC"; })},
        {"select ip", {"-select", "ip=192.168.1.5"}, With([](CCmdLineOptions& o) {
             // The kind is stored in its own fixed spelling, whatever the user typed: "ip" becomes
             // "IP".
             o.hostInterfaceKind = "IP";
             o.hostInterfaceValue = "192.168.1.5";
         })},
        {"select gdb server", {"-select", "gdb_server=127.0.0.1:2331"}, With([](CCmdLineOptions& o) {
             o.hostInterfaceKind = "GDB_Server";
             o.hostInterfaceValue = "127.0.0.1:2331";
         })},
        {"select unknown kind keeps the value", {"-select", "Serial=123"},
         With([](CCmdLineOptions& o) { o.hostInterfaceValue = "123"; })},
        {"select drops a second '='", {"-select", "usb=1=2"}, With([](CCmdLineOptions& o) {
             // The text is cut at each '=': "usb=1=2" gives the kind, then "1", and the "2" is
             // lost.
             o.hostInterfaceKind = "USB";
             o.hostInterfaceValue = "1";
         })},
        {"select without value", {"-select", "-debug"}, With([](CCmdLineOptions& o) { o.debug = true; })},
        {"usb alone", {"-usb"}, With([](CCmdLineOptions& o) { o.hostInterfaceKind = "USB"; })},
        {"usb with serial", {"-usb", "123456"}, With([](CCmdLineOptions& o) {
             o.hostInterfaceKind = "USB";
             o.hostInterfaceValue = "123456";
         })},
        {"simulator", {"-simulator", "localhost:2331"}, With([](CCmdLineOptions& o) {
             o.hostInterfaceKind = "Simulator";
             o.hostInterfaceValue = "localhost:2331";
         })},
        {"quoted windows path", {"-programfile", "\"C:\\work\\app.elf\""},
         With([](CCmdLineOptions& o) { o.programFile = "C:/work/app.elf"; })},
        {"project path cleaned", {"-project", "C:\\a\\..\\b\\\\demo.hdebug"},
         With([](CCmdLineOptions& o) { o.projectFile = "C:/b/demo.hdebug"; })},
        {"datafile is the program file", {"-datafile", "  /tmp/x/./fw.elf  "},
         With([](CCmdLineOptions& o) { o.programFile = "/tmp/x/fw.elf"; })},
        {"logfile takes no option as its value", {"-logfile", "-debug"}, With([](CCmdLineOptions& o) { o.debug = true; })},
        {"preset then a later option wins", {"-tessar", "-speed", "1000"}, With([](CCmdLineOptions& o) {
             // The preset fills three fields; the later -speed replaces one and leaves the other
             // two.
             o.device = "MK66FN2M0XXX18";
             o.targetInterface = "SWD";
             o.speed = "1000";
         })},
        {"port as the last argument", {"-port"}, CCmdLineOptions{}},
        {"trusted project for an unattended run", {"-project", "/p/demo.hdebug", "--TrustProject", "-debug"},
         With([](CCmdLineOptions& o) {
             o.projectFile = "/p/demo.hdebug";
             o.trustProject = true;
             o.debug = true;
         })},
        {"bare argument ignored", {"app.elf"}, CCmdLineOptions{}},
        {"unknown option and its value ignored", {"-colour", "blue", "-port", "19300"},
         With([](CCmdLineOptions& o) { o.automationPort = "19300"; })},
        {"last timestamp file wins", {"-logtimestamps", "a.txt", "-logtimestamps", "b/../c.txt"},
         With([](CCmdLineOptions& o) { o.timestampLogFile = "c.txt"; })},
        {"script path is not cleaned", {"-holvexscriptfile", "C:\\s\\..\\x.jlinkscript", "-jtagconfig", "1,2",
                                        "-loginterval", "0"},
         With([](CCmdLineOptions& o) {
             // Backslashes and ".." survive here, while the same kind of path after -project is
             // rewritten with slashes and resolved.
             o.probeScriptFile = "C:\\s\\..\\x.jlinkscript";
             o.jtagConfig = "1,2";
             o.logInterval = "0";
         })},
    };
    for (const Case& c : cases) ExpectEqual(Parse(c.arguments), c.expected, c.name);
}

TEST(CommandLine, ParsingStartsFromTheDefaults) {
    CCmdLineOptions options;
    options.device = "left over";
    options.debug = true;
    // The return value is dropped on purpose: the record passed in must itself be reset. With only
    // the program path given, no option could overwrite "left over" or debug.
    ParseCommandLine(options, {"kelvo"});
    // Rows that expect CCmdLineOptions{} rely on these defaults equalling a newly constructed
    // record.
    ExpectEqual(options, g_DefaultCmdLineOptions, "reused record");
}

}  // namespace
