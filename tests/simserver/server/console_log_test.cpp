// Console lines and the server log: prefixes, streams, open target lines,
// log entry layout, binary entries, the size cap.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console.h"
#include "kelvo_test_support.h"
#include "server_log.h"
#include "server_settings.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::TempDir;

// Opens a log in a fresh folder and closes it when the test ends.
class LogFile {
public:
    // The banner is built before it is passed on as the log's first header line. A constructor
    // cannot use ASSERT, so a failed open is recorded with EXPECT and the test goes on.
    LogFile() : path_(dir_ / "server.log") {
        CONSOLE_InitBanner();
        EXPECT_EQ(SLOG_Open(path_.c_str(), CONSOLE_GetBanner()), 0);
    }
    // The body runs before the members are destroyed, so the log is closed while the folder object
    // still exists. Entries() and Whole() may have closed it already, and a second close does
    // nothing.
    ~LogFile() { SLOG_Close(); }
    /// The entries after the two header lines, with time stamps replaced by T.
    std::string Entries() {
        // Closing first writes out a pending line. Whatever is written after this call no longer
        // reaches the log, so call it once the test has logged everything.
        SLOG_Close();
        const std::string text = ReadFile(path_);
        const size_t first = text.find("\r\n");
        const size_t second = text.find("\r\n", first + 2);
        // The pattern needs eight digits followed by a four-digit length and a colon. That picks
        // out the time stamp and leaves the other eight-digit field alone, since "00-" or "01-"
        // follows it. A five-digit length would not match, and the stamp would stay.
        return std::regex_replace(text.substr(second + 2), std::regex("-[0-9]{8}-([0-9A-F]{4}): "), "-T-$1: ");
    }
    std::string Whole() {
        SLOG_Close();
        return ReadFile(path_);
    }

private:
    // Must stay declared before path_: members are initialised in declaration order, and path_ is
    // built from this folder.
    TempDir dir_;
    std::filesystem::path path_;
};

TEST(ServerLog, HeaderLines) {
    LogFile log;
    const std::string text = log.Whole();
    EXPECT_TRUE(std::regex_match(text, std::regex("Tolvan Kelvo-Sim Debug Server V2\\.10\\.4 LogFile\r\n"
                                                  "Logging started @ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\r\n")))
        << text;
}

TEST(ServerLog, EntryKindsAndPendingLines) {
    // An entry reads kind, an eight-digit hexadecimal number (0x1234 becomes 00001234), 01 for
    // binary or 00 for text, time stamp, hexadecimal length, then the content and CR LF. Console
    // text without a line end waits for its rest: "abc" and "def\n" become one entry of 3 + 4 = 7
    // characters, with its own newline kept before the CR LF.
    LogFile log;
    SLOG_WriteText("abc", 0, kSlogConsole);  // length 0: nothing
    SLOG_WriteText("abc", 3, kSlogOpenLine);
    SLOG_WriteText("def\n", 4, kSlogLine);
    SLOG_WriteData("$g#67", 5, kSlogReceived, 7);
    // A single unprintable byte switches the entry to the binary form, with hex digits first and
    // then the text with a dot in that place.
    SLOG_WriteData("\x03", 1, kSlogReceived, 7);
    SLOG_WriteText("xy", 2, kSlogOpenLine);
    SLOG_WriteData("+", 1, kSlogSent, 0x1234);  // ends the pending line first
    SLOG_WriteText("tail", 4, kSlogOpenLine);
    EXPECT_EQ(log.Entries(),
              "04-00000000-00-T-0003: abcdef\n\r\n"
              "00-00000007-00-T-0005: $g#67\r\n"
              "00-00000007-01-T-0001: Binary: 03 ASCII: .\r\n"
              "04-00000000-00-T-0002: xy\r\n"
              "01-00001234-00-T-0001: +\r\n"
              "04-00000000-00-T-0004: tail\r\n");  // the pending line is ended on close
}

TEST(ServerLog, BinaryAndLargeEntries) {
    LogFile log;
    std::string big(3000, 'a');
    // One byte outside the printable range turns all 3000 bytes (0BB8 in the header) into a binary
    // entry.
    big[1500] = '\x7f';
    SLOG_WriteText(big.data(), static_cast<uint32_t>(big.size()), kSlogServer);
    const std::string entries = log.Entries();
    const std::string head = "02-00000000-01-T-0BB8: Binary: ";
    ASSERT_EQ(entries.substr(0, head.size()), head);
    // Two hex digits per byte make 6000 characters, " ASCII: " adds 8, the text view 3000 and CR
    // LF 2. Byte 1500 is thus found at hex offset 3000 and, in the text view, at 6000 + 8 + 1500.
    EXPECT_EQ(entries.size(), head.size() + 6000 + 8 + 3000 + 2);
    EXPECT_EQ(entries.substr(head.size() + 3000, 2), "7f");
    EXPECT_EQ(entries.substr(head.size() + 6000 + 8 + 1500, 1), ".");
}

TEST(ServerLog, WritesWithoutLogDoNothing) {
    // Brings the module to the closed state whatever ran before, because the log is shared by the
    // whole process.
    SLOG_Close();
    SLOG_WriteText("x", 1, kSlogConsole);
    SLOG_EndLine();
    SLOG_Close();  // closing a closed log is harmless
    EXPECT_EQ(SLOG_Open("/nonexistent-folder/x/log.txt", CONSOLE_GetBanner()), -1);
}

TEST(ServerLog, SizeCapStopsTheFile) {
    TempDir dir;
    const auto path = dir / "big.log";
    CONSOLE_InitBanner();
    ASSERT_EQ(SLOG_Open(path.c_str(), CONSOLE_GetBanner()), 0);
    const std::string chunk(1 << 20, 'z');
    // The cap is 0x8000000 bytes, or 128 MiB. 127 entries of 1 MiB plus their headers leave a
    // little less than 1 MiB for the entry that fills the file exactly.
    for (int i = 0; i < 127; ++i) SLOG_WriteText(chunk.data(), static_cast<uint32_t>(chunk.size()), kSlogServer);
    // One entry that fills the file up to the cap: a 31-byte header (its
    // length field has five digits here), the text and CR LF.
    const uint64_t size = std::filesystem::file_size(path);
    // 33 is the 31-byte header plus CR LF.
    const std::string fill(0x8000000u - size - 33, 'f');
    // The bounds check the assumption behind the 31: a length from 0x10000 to 0xFFFFF has five hex
    // digits. A different chunk size or count could break it, and the sum would then miss the cap.
    ASSERT_GE(fill.size(), 0x10000u);
    ASSERT_LT(fill.size(), 0x100000u);
    SLOG_WriteText(fill.data(), static_cast<uint32_t>(fill.size()), kSlogServer);
    EXPECT_EQ(std::filesystem::file_size(path), 0x8000000u);
    SLOG_WriteText("late", 4, kSlogOpenLine);
    SLOG_WriteText("x", 1, kSlogConsole);
    SLOG_Close();  // the pending line end does not fit either
    // An entry that does not fit is dropped whole, so the file stays at the cap and still ends in
    // a complete line.
    EXPECT_EQ(std::filesystem::file_size(path), 0x8000000u);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(text.size() - 3), "f\r\n");
    EXPECT_EQ(text.find("late"), std::string::npos);
}

TEST(Console, LinesPrefixesAndLog) {
    LogFile log;
    // The setting is global, so it is set here rather than assumed. At 0 the verbose line goes to
    // the log but not to the screen.
    g_ServerSettings.verbose = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The console adds a line end of its own even if the text has one, hence the blank line on
    // stderr. The logged length counts the prefix and the text's newline: 7 + 31 + 1 = 39, or
    // 0x27.
    CONSOLE_Error("Chip '%s' not found in database.\n", "X");
    CONSOLE_Warning("careful");
    CONSOLE_Info("info %d", 5);
    CONSOLE_Verbose("quiet");
    CONSOLE_InfoEx(kConsoleLogOnly, "log only");
    CONSOLE_InfoEx(kConsoleToStderr, "to stderr");
    CONSOLE_ErrorEx(kConsoleNoPrefix, "bare");
    CONSOLE_PrintText("abc");
    // The open "abc" is on stdout and the warning goes to stderr, yet the stdout line is ended
    // first so the two do not run together on a terminal.
    CONSOLE_Warning("after open line");
    CONSOLE_PrintText("ab");
    // The text is split at its newlines, and each line becomes a log entry, the empty one
    // included. "ab" from the call before joins the first, giving "abcd". The last piece stays
    // open until CONSOLE_Info ends it; the empty text in between changes nothing.
    CONSOLE_PrintText("cd\n\nlast\nopen");
    CONSOLE_PrintText("");
    CONSOLE_Info("end");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "info 5\nabc\nabcd\n\nlast\nopen\nend\n");
    EXPECT_EQ(err,
              "ERROR: Chip 'X' not found in database.\n\n"
              "WARNING: careful\n"
              "to stderr\n"
              "bare\n"
              "WARNING: after open line\n");
    EXPECT_EQ(log.Entries(),
              "03-00000000-00-T-0027: ERROR: Chip 'X' not found in database.\n\r\n"
              "03-00000000-00-T-0010: WARNING: careful\r\n"
              "03-00000000-00-T-0006: info 5\r\n"
              "03-00000000-00-T-0005: quiet\r\n"
              "03-00000000-00-T-0008: log only\r\n"
              "03-00000000-00-T-0009: to stderr\r\n"
              "03-00000000-00-T-0004: bare\r\n"
              "04-00000000-00-T-0003: abc\r\n"
              "03-00000000-00-T-0018: WARNING: after open line\r\n"
              "04-00000000-00-T-0002: abcd\n\r\n"
              "04-00000000-00-T-0001: \n\r\n"
              "04-00000000-00-T-0005: last\n\r\n"
              "04-00000000-00-T-0004: open\r\n"
              "03-00000000-00-T-0003: end\r\n");
}

TEST(Console, VerboseAndOversizedFormats) {
    LogFile log;
    testing::internal::CaptureStdout();
    g_ServerSettings.verbose = 1;
    CONSOLE_Verbose("shown");
    // Flag 1 keeps the line off the screen even with verbose on: the expected stdout does not have
    // it, while the log does.
    CONSOLE_VerboseEx(1, "log only");
    // Put back to 0 because later tests in the process share this setting.
    g_ServerSettings.verbose = 0;
    // The limit is on the format string, not on the result: 2046 + 2 = 2048 characters are refused
    // and 2047 pass, while a 2048-character value passed through "%s" is printed in full.
    const std::string format2048 = std::string(2046, 'f') + "%d";  // 2048 characters
    const std::string format2047 = std::string(2045, 'g') + "%d";
    CONSOLE_Info("%s", std::string(2048, 'f').c_str());  // a long value is fine
    CONSOLE_Info(format2048.c_str(), 0);      // a long format is dropped
    CONSOLE_Info(format2047.c_str(), 0);
    const char* noFormat = nullptr;
    // A null format is dropped like an oversized one and leaves no trace on stdout.
    CONSOLE_Info(noFormat, 0);
    const std::string longValue(5000, 'v');
    CONSOLE_Info("%s", longValue.c_str());  // cut at the 4096-byte buffer
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string longValueShown = std::string(2048, 'f');
    // Of the 5000 characters 4095 remain, as the 4096th byte holds the terminator. The line end is
    // still added after the cut.
    EXPECT_EQ(out, "shown\n" + longValueShown + "\n" + std::string(2045, 'g') + "0\n" + std::string(4095, 'v') + "\n");
    const std::string entries = log.Entries();
    EXPECT_NE(entries.find("log only"), std::string::npos);
    const std::string f2048(2048, 'f');
    const size_t first = entries.find(f2048);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(entries.find(f2048, first + 1), std::string::npos);  // logged once: the dropped one is not
}

TEST(Console, BannerAndVersionLine) {
    CONSOLE_InitBanner();
    EXPECT_STREQ(CONSOLE_GetBanner(), "Tolvan Kelvo-Sim Debug Server V2.10.4");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CONSOLE_PrintVersion(0);
    CONSOLE_PrintVersion(kConsoleToStderr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The day may start with a blank because the compiler's __DATE__ pads one-digit days that way.
    const std::regex line("Tolvan Kelvo-Sim Debug Server V2\\.10\\.4, compiled [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} "
                          "[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
    EXPECT_TRUE(std::regex_match(err, line)) << err;  // no "ERROR: " prefix
}

}  // namespace
