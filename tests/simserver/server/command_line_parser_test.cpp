// The option library: matching, value forms, failure states, error and usage texts.
#include "command_line_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Captures what a FILE* writer produces.
template <typename F>
std::string Capture(F&& write) {
    // The stream allocates and grows this buffer itself. Pointer and length are dependable once
    // the stream has been flushed or closed, so fclose comes before the copy, and the buffer then
    // has to be released with free.
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// Puts a program path in front, as argv[0], so the tests list just the arguments; error texts then
// start with its last part, "tool". The vector is a by-value copy that is gone after the call, but
// the strings it points to belong to the caller.
bool Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "/usr/bin/tool");
    return clopt::Parser::Instance().Parse(static_cast<int>(args.size()), args.data());
}

// Prints the failure of the latest parse, which the one shared parser still holds, so call it
// before parsing again. The flag leaves out the usage text and the error line can be compared
// whole.
std::string ErrorText() {
    return Capture([](FILE* f) { clopt::Parser::Instance().PrintError(f, clopt::UsageNoUsageOnError); });
}

// A small option set like kelvo-sim's; options live as long as the fixture.
class CloptTest : public ::testing::Test {
protected:
    // Constructing an option is enough to make it known to the shared parser, and destroying it
    // takes it out again. GoogleTest builds a new fixture for each test, so the values start fresh
    // each time.
    clopt::Bool version{"--version", {clopt::SkipRequired(), clopt::Help("Print version")}};
    clopt::Bool flag{"--flag", {clopt::Alias("-f"), clopt::Help("A flag")}};
    clopt::Int port{"--port", "<port-number>", {clopt::Min(1), clopt::Max(65535), clopt::Help("Port")}};
    // Hex() makes bare digits hexadecimal, so "ff" is accepted without 0x.
    clopt::Int hexnum{"--hex", "<n>", {clopt::Hex(), clopt::IntDefault(7)}};
    clopt::Str name{"--name", "<text>", {clopt::HiddenAlias("--nom"), clopt::Help("Name")}};
    clopt::StrList plus{"+", "<feature>", {clopt::Help("Enable")}};
    clopt::StrList bang{"!", "<feature>", {clopt::Help("Disable")}};
    // An option with a null name takes the arguments that belong to no named option. Messages call
    // it by its value text, <elf-file>.
    clopt::Str elf{nullptr, "<elf-file>", {clopt::Help("ELF file")}};
};

TEST_F(CloptTest, BoolValueForms) {
    ASSERT_TRUE(Parse({"--flag=0"}));
    // "given" tells that the option was present, apart from its value: --flag=0 sets given to true
    // and value to 0.
    EXPECT_TRUE(flag.given);
    EXPECT_EQ(flag.value, 0);
    ASSERT_TRUE(Parse({"-f"}));
    EXPECT_EQ(flag.value, 1);
    ASSERT_TRUE(Parse({"--flag=true"}));
    EXPECT_EQ(flag.value, 1);
    EXPECT_FALSE(Parse({"--flag=yes"}));
    EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateIllegalValue);
    EXPECT_EQ(ErrorText(), "tool: error: illegal argument value for option --flag: 'yes'\n");
    // An alias counts as the same option, so this is a second use of --flag. The message quotes
    // the spelling that caused the failure, -f.
    EXPECT_FALSE(Parse({"--flag", "-f"}));
    EXPECT_EQ(ErrorText(), "tool: error: ambiguous use of option: -f\n");
}

TEST_F(CloptTest, IntegerBasesAndBounds) {
    // Prefixes choose the base as in C: 2331, 0x91b and 04433 are the same number (4*512 + 4*64 +
    // 3*8 + 3 = 2331), and "08" fails because 8 is no octal digit. 0 and 65536 lie just outside
    // Min(1) and Max(65535). The longest row is 2^64 + 1, which would wrap to a valid 1 if
    // overflow went unnoticed.
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"2331", true, 2331},   {"0x91b", true, 2331}, {"0X91B", true, 2331}, {"04433", true, 2331},
        {"0", false, 0},        {"65536", false, 0},   {"65535", true, 65535}, {"", false, 0},
        {"12a", false, 0},      {"08", false, 0},      {"0x", false, 0},       {"+5", false, 0},
        {" 5", false, 0},       {"-1", false, 0},      {"18446744073709551617", false, 0},
    };
    for (const Case& c : cases) {
        // The "=" form brings even "" and "-1" to the number check as values. As a separate
        // argument, a text starting with "-" would be reported as a missing value instead. The
        // named string keeps the characters alive during the parse.
        const std::string arg = std::string("--port=") + c.text;
        EXPECT_EQ(Parse({arg.c_str()}), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port.value, c.value) << c.text;
        } else {
            EXPECT_EQ(ErrorText(), std::string("tool: error: illegal argument value for option --port: '") + c.text + "'\n");
        }
    }
    ASSERT_TRUE(Parse({"--hex", "ff"}));
    EXPECT_EQ(hexnum.value, 0xFFu);
    ASSERT_TRUE(Parse({}));
    EXPECT_EQ(hexnum.value, 7u);  // back to the default on every parse
}

TEST_F(CloptTest, ValueForms) {
    // Covers the three ways to give a value to a one-character option: attached (+dsp), as the
    // next argument (+ fpu) and after an equals sign (+=mve). The values of each list stay in
    // command-line order, even with the two options mixed.
    ASSERT_TRUE(Parse({"+dsp", "+", "fpu", "+=mve", "!=x", "!", "y", "!z"}));
    EXPECT_EQ(std::vector<std::string>(plus.values.begin(), plus.values.end()),
              (std::vector<std::string>{"dsp", "fpu", "mve"}));
    EXPECT_EQ(std::vector<std::string>(bang.values.begin(), bang.values.end()),
              (std::vector<std::string>{"x", "y", "z"}));
    // A hidden alias is left out of the synopsis but parses like any other name, so --nom fills
    // the --name option.
    ASSERT_TRUE(Parse({"--nom", "abc", "app.elf"}));
    EXPECT_STREQ(name.value, "abc");
    EXPECT_STREQ(elf.value, "app.elf");
}

TEST_F(CloptTest, FailureStatesAndTexts) {
    struct Case {
        std::vector<const char*> args;
        // The states are compared as plain numbers, so renumbering the enum breaks this table: 1
        // is an unknown option, 2 a missing value, 3 an illegal value and 4 a repeated option.
        int state;
        const char* text;
    } cases[] = {
        {{"--nope"}, 1, "tool: error: unrecognized option: --nope\n"},
        {{"--nope=3"}, 1, "tool: error: unrecognized option: --nope\n"},
        {{"--port"}, 2, "tool: error: option --port requires argument\n"},
        {{"--port", "-3"}, 2, "tool: error: option --port requires argument\n"},
        {{"--name", "+x"}, 2, "tool: error: option --name requires argument\n"},
        {{"--name", "!x"}, 2, "tool: error: option --name requires argument\n"},
        {{"--name", "a", "--name", "b"}, 4, "tool: error: ambiguous use of option: --name\n"},
        {{"a.elf", "b.elf"}, 4, "tool: error: ambiguous use of option: <elf-file>\n"},
        {{""}, 3, "tool: error: illegal argument value for option <elf-file>: ''\n"},
        {{"+"}, 2, "tool: error: option + requires argument\n"},
        {{"--name="}, 3, "tool: error: illegal argument value for option --name: ''\n"},
    };
    // An unknown option is reported without its "=3" part. A following argument that begins with
    // "-", "+" or "!" is not consumed as a value, hence state 2 for --port -3. An empty argument
    // goes to the nameless option, which refuses it as illegal.
    for (const Case& c : cases) {
        EXPECT_FALSE(Parse(c.args)) << c.text;
        EXPECT_EQ(clopt::Parser::Instance().state, c.state) << c.text;
        EXPECT_EQ(ErrorText(), c.text);
    }
}

TEST_F(CloptTest, HelpStopsParsingOnlyWhenReached) {
    // Arguments are handled from left to right and the first stop decides: --help hides the bad
    // option after it, but not one before it. Parse returns false for help as well, so a caller
    // has to look at the state to tell help from an error. The fixture declares no --help; the
    // parser knows it by itself.
    EXPECT_FALSE(Parse({"--flag", "--help", "--bogus"}));
    EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateHelp);
    EXPECT_FALSE(Parse({"--bogus", "--help"}));
    EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateNoMatch);
}

TEST(CloptShortForms, OnlyForShortNamesWithoutExactMatch) {
    clopt::StrList x{"+x", "<v>"};
    clopt::StrList plus{"+", "<v>"};
    clopt::Str longName{"--abc", "<v>"};
    // "+x" matches the option named +x exactly, so no short form is tried.
    ASSERT_FALSE(clopt::Parser::Instance().Parse(2, std::vector<const char*>{"t", "+x"}.data()));
    // The lone "+x" is the option without its value, not "+" with the value "x".
    EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateMissingValue);
    const char* argv[] = {"t", "+xyz", "--abcdef"};
    ASSERT_FALSE(clopt::Parser::Instance().Parse(3, argv));
    // +xyz went to "+x" with the value "yz"; a three-letter name never takes a short form.
    EXPECT_EQ(x.values.size(), 1u);
    // The parse as a whole failed at --abcdef, yet the value stored before that point is kept. A
    // false result therefore does not mean that the options are untouched.
    EXPECT_STREQ(x.values[0], "yz");
    EXPECT_EQ(plus.values.size(), 0u);
    EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateNoMatch);
    EXPECT_EQ(clopt::Parser::Instance().optionText, "--abcdef");
}

// Required options are checked against the whole command line. With both absent --must is
// reported, and once it is given the nameless option is reported by its value text.
TEST(CloptRequired, RequiredAndSkipRequired) {
    clopt::Bool ver{"--version", {clopt::SkipRequired()}};
    clopt::Str must{"--must", "<v>", {clopt::Required()}};
    clopt::Str pos{nullptr, "<file>", {clopt::Required()}};
    const char* none[] = {"t"};
    EXPECT_FALSE(clopt::Parser::Instance().Parse(1, none));
    EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateRequired);
    EXPECT_EQ(clopt::Parser::Instance().optionText, "--must");
    const char* onlyMust[] = {"t", "--must", "v"};
    EXPECT_FALSE(clopt::Parser::Instance().Parse(3, onlyMust));
    EXPECT_EQ(clopt::Parser::Instance().optionText, "<file>");
    // With --version present the check for required options is dropped, so the parse succeeds
    // although both are absent.
    const char* version[] = {"t", "--version"};
    EXPECT_TRUE(clopt::Parser::Instance().Parse(2, version));
}

TEST(CloptConfig, BadPrefixAndDestroyedOptions) {
    {
        // The name has no option prefix. That is an error in the declaration, not in the
        // arguments, so even an empty command line fails while this option exists. The enclosing
        // block destroys it before the next parse.
        clopt::Bool bad{"version"};
        const char* argv[] = {"t"};
        EXPECT_FALSE(clopt::Parser::Instance().Parse(1, argv));
        EXPECT_EQ(clopt::Parser::Instance().state, clopt::kStateBadConfig);
        EXPECT_EQ(ErrorText(), "t: error: bad clopt configuration: version\n");
    }
    // The destroyed option left an empty entry that the next parse drops.
    const char* argv[] = {"t"};
    EXPECT_TRUE(clopt::Parser::Instance().Parse(1, argv));
    EXPECT_EQ(clopt::Parser::Instance().programName, "t");
    // With a count of 0 there is no argv[0] to read, so a null array is accepted and the program
    // name falls back to "?".
    EXPECT_TRUE(clopt::Parser::Instance().Parse(0, nullptr));
    EXPECT_EQ(clopt::Parser::Instance().programName, "?");
    // Backslashes separate folders as well as slashes do, and the file extension stays in the
    // name.
    const char* win[] = {"C:\\tools\\sim.exe"};
    EXPECT_TRUE(clopt::Parser::Instance().Parse(1, win));
    EXPECT_EQ(clopt::Parser::Instance().programName, "sim.exe");
}

TEST(CloptSynopsis, Forms) {
    clopt::Int port{"--port", "<port-number>"};
    clopt::Bool single{"--single-run", {clopt::Alias("-s")}};
    clopt::Bool hiddenAlias{"--TelnetPort", {clopt::HiddenAlias("--SEMIPort")}};
    clopt::StrList plus{"+", "<feature>"};
    clopt::Str elf{nullptr, "<elf-file>"};
    clopt::Str must{"--must", "<v>", {clopt::Required()}};
    // One string serves all the calls: each FormatSynopsis replaces the old content instead of
    // appending. Square brackets mark an option that may be left out, so the required one has
    // none, and "..." marks a list option that may be repeated.
    std::string s;
    clopt::Option::FormatSynopsis(port, s);
    EXPECT_EQ(s, "[--port <port-number>]");
    clopt::Option::FormatSynopsis(single, s);
    EXPECT_EQ(s, "[--single-run|-s]");
    clopt::Option::FormatSynopsis(hiddenAlias, s);
    EXPECT_EQ(s, "[--TelnetPort]");
    clopt::Option::FormatSynopsis(plus, s);
    EXPECT_EQ(s, "[+ <feature>]...");
    clopt::Option::FormatSynopsis(elf, s);
    EXPECT_EQ(s, "[<elf-file>]");
    clopt::Option::FormatSynopsis(must, s);
    EXPECT_EQ(s, "--must <v>");
}

TEST(CloptUsage, TableAndFlowingForms) {
    // The newline in the help text must continue in the help column, not at the left edge. The
    // hidden option below has to be absent from both forms.
    clopt::Bool a{"--all", {clopt::Help("Everything\nand more")}};
    clopt::Int n{"--number", "<n>", {clopt::Help("A number")}};
    clopt::Bool h{"--secret", {clopt::Hidden(), clopt::Help("not shown")}};
    clopt::Str elf{nullptr, "<file>", {clopt::Help("Input")}};
    const char* argv[] = {"/bin/prog"};
    ASSERT_TRUE(clopt::Parser::Instance().Parse(1, argv));

    const std::string table = Capture([](FILE* f) {
        clopt::Parser::Instance().PrintUsage(f, clopt::UsageTable | clopt::UsageWidth);
    });
    const std::string b12(12, ' ');
    // The help column is the 12-column indent plus the widest synopsis plus 3: "[--number <n>]"
    // has 14 characters, so help starts at column 29. The gap after "[--all]" is therefore 29 - 12
    // - 7 = 10.
    EXPECT_EQ(table, "Usage: prog [<file>] <OPTIONS>\n"
                     "<OPTIONS>:\n" +
                         b12 + "[--all]" + std::string(10, ' ') + "Everything\n" + std::string(29, ' ') + "and more\n" +
                         b12 + "[--number <n>]" + std::string(3, ' ') + "A number\n" +
                         b12 + "[<file>]" + std::string(9, ' ') + "Input\n");
    const std::string tableNoWidth = Capture([](FILE* f) { clopt::Parser::Instance().PrintUsage(f, clopt::UsageTable); });
    // Without UsageWidth the nameless option comes after <OPTIONS> in the first line, with it
    // before.
    EXPECT_EQ(tableNoWidth.substr(0, tableNoWidth.find('\n')), "Usage: prog <OPTIONS> [<file>]");

    // Flowing form with a 40-column line: synopses wrap at the indent.
    const std::string flowing = Capture([](FILE* f) { clopt::Parser::Instance().PrintUsage(f, clopt::UsageWidth | 40); });
    EXPECT_EQ(flowing, "Usage: prog [--all] [--number <n>]\n" + std::string(11, ' ') + " [<file>]\n\n" +
                           b12 + "--all" + std::string(4, ' ') + "Everything\n" + std::string(21, ' ') + "and more\n" +
                           b12 + "<n>" + std::string(6, ' ') + "A number\n" +
                           b12 + "<file>" + std::string(3, ' ') + "Input\n");
    // Without UsageNoUsageOnError the usage text comes before the error.
    const char* bad[] = {"/bin/prog", "--x"};
    ASSERT_FALSE(clopt::Parser::Instance().Parse(2, bad));
    const std::string err = Capture([](FILE* f) { clopt::Parser::Instance().PrintError(f, clopt::UsageTable); });
    EXPECT_EQ(err.substr(0, 6), "Usage:");
    EXPECT_NE(err.find("prog: error: unrecognized option: --x\n"), std::string::npos);
}

}  // namespace
