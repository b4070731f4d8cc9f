// The documents the Help menu opens: each Help command of the real kelvo (under
// an X server, driven through its automation port) hands the shipped file to
// the desktop's opener, and the file is what poppler and libxml2 take for a
// PDF and an HTML page; and the guides name every command, option and monitor
// command the programs have, so nothing new ships undocumented.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace fs = std::filesystem;
using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::SplitLines;

namespace {

const fs::path kDocDir = fs::path(KELVO_BINARY).parent_path() / "Doc";

/// The automation port's client end: statements out, Kelvo's lines in.
class PortClient {
public:
    /// Connects once Kelvo has said in `said` (its standard error) that the port listens.
    bool Connect(uint16_t port, const std::function<std::string()>& said, int seconds) {
        if (!kelvo::test::WaitForPortListening(port, said, seconds)) return false;
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    ~PortClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    void Send(const std::string& statement) {
        const std::string line = statement + "\n";
        (void)::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    }
    /// What arrived until `needle` did, or until `ms` passed.
    const std::string& ReadUntil(const std::string& needle, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got_.append(buf, size_t(n));
        }
        return got_;
    }

private:
    int fd_ = -1;
    std::string got_;
};

std::string PdfText(const fs::path& pdf) {
    const auto r = RunTool({KELVO_PEER_PDFTOTEXT, pdf.string(), "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

/// The page text as one line, pages and lines joined by blanks.
std::string Unwrapped(const std::string& text) {
    std::string out;
    for (const std::string& line : SplitLines(text)) out += line + " ";
    return out;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'; }

/// `name` stands in `text` as a whole word ("Break.Set" is not found in "Break.SetOnSrc").
bool ContainsWord(const std::string& text, const std::string& name) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        const bool before = at == 0 || !IsNameChar(text[at - 1]);
        // A full stop after a name ends a sentence, not the name.
        const bool after = end == text.size() || !IsNameChar(text[end]) ||
                           (text[end] == '.' && (end + 1 == text.size() || !IsNameChar(text[end + 1])));
        if (before && after) return true;
    }
    return false;
}

}  // namespace

TEST(HelpDocuments, EachHelpCommandOpensItsShippedDocument) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    KELVO_REQUIRE_PEER(KELVO_PEER_PDFINFO);
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    kelvo::test::TempDir dir;
    // The desktop's opener is the boundary: a stand-in on PATH records what Kelvo opens.
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "home");
    const fs::path opened = dir / "opened.txt";
    kelvo::test::WriteFile(dir / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);

    const uint16_t port = kelvo::test::FreeTcpPort();
    kelvo::test::BackgroundProcess kelvo(
        {"env", "PATH=" + (dir / "bin").string() + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
         "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(),
         "QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0", kelvo::test::XvfbRun(),
         KELVO_BINARY, "-unattended", "-port", std::to_string(port)},
        dir.path());
    PortClient client;
    ASSERT_TRUE(client.Connect(port, [&] { return kelvo.err(); }, 60)) << kelvo.err();

    struct Case {
        const char* command;
        const char* file;
    };
    const Case cases[] = {{"Help.UserGuide", "KelvoUserGuide.pdf"},
                          {"Help.SimGuide", "KelvoSimUserGuide.pdf"},
                          {"Help.ReleaseNotes", "ReleaseKelvo.html"},
                          {"Help.SimReleaseNotes", "Release_Kelvo-Sim.html"}};
    for (const Case& c : cases) {
        client.Send(std::string(c.command) + "();");
    }
    // The port runs statements in order: the echo of a later one closes the Help commands' output.
    client.Send("Debug.IsHalted();");
    const std::string console = client.ReadUntil("Debug.IsHalted", 60000);
    EXPECT_EQ(console.find("file not found"), std::string::npos) << console;
    EXPECT_EQ(console.find("no viewer"), std::string::npos) << console;
    // The opener runs beside Kelvo: give its last line a moment.
    for (int i = 0; i < 50 && SplitLines(ReadFile(opened)).size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> urls = SplitLines(ReadFile(opened));
    ASSERT_EQ(urls.size(), std::size(cases)) << ReadFile(opened) << console;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].command);
        const fs::path expected = fs::canonical(kDocDir / cases[i].file);
        EXPECT_EQ(urls[i], "file://" + expected.string());
        if (expected.extension() == ".pdf") {
            const auto info = RunTool({KELVO_PEER_PDFINFO, expected.string()});
            EXPECT_EQ(info.exitCode, 0) << info.err;
            std::smatch pages;
            ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))"))) << info.out;
            EXPECT_GE(std::stoi(pages[1]), 5);
        } else {
            const auto lint = RunTool({KELVO_PEER_XMLLINT, "--html", "--noout", expected.string()});
            EXPECT_EQ(lint.exitCode, 0) << lint.err;
            EXPECT_EQ(lint.err, "");
            EXPECT_NE(ReadFile(expected).find("Known limits"), std::string::npos);
        }
    }
    // Kelvo ends by itself, so that xvfb-run takes its X server down with it.
    client.Send("File.Exit();");
    for (int i = 0; i < 300 && kelvo.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(kelvo.running());
}

// On a machine with no viewer at all (no opener on Kelvo's PATH) each Help
// command says where its document is, the guides also where their HTML twin
// is, so that the user can open them; the twin is a page xmllint reads with
// its pictures beside it.
TEST(HelpDocuments, WithoutAViewerHelpNamesTheDocumentsFullPath) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    kelvo::test::TempDir dir;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "empty");
    const uint16_t port = kelvo::test::FreeTcpPort();
    // xvfb-run keeps the ordinary PATH; Kelvo gets one where no opener lives.
    kelvo::test::BackgroundProcess kelvo(
        {"env", "-u", "BROWSER", "-u", "XDG_CURRENT_DESKTOP", "-u", "DESKTOP_SESSION", "HOME=" + (dir / "home").string(),
         "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(), "QT_QPA_PLATFORM=xcb",
         "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0", kelvo::test::XvfbRun(), "env",
         "PATH=" + (dir / "empty").string(), KELVO_BINARY, "-unattended", "-port", std::to_string(port)},
        dir.path());
    PortClient client;
    ASSERT_TRUE(client.Connect(port, [&] { return kelvo.err(); }, 60)) << kelvo.err();
    const std::string docs = fs::canonical(kDocDir).string() + "/";
    struct Case {
        const char* command;
        std::string said;
    };
    const Case cases[] = {
        {"Help.UserGuide", "no viewer for " + docs + "KelvoUserGuide.pdf (as HTML: " + docs + "KelvoUserGuide.html)"},
        {"Help.SimGuide", "no viewer for " + docs + "KelvoSimUserGuide.pdf (as HTML: " + docs + "KelvoSimUserGuide.html)"},
        {"Help.ReleaseNotes", "no viewer for " + docs + "ReleaseKelvo.html"},
    };
    for (const Case& c : cases) client.Send(std::string(c.command) + "();");
    client.Send("Debug.IsHalted();");
    const std::string console = client.ReadUntil("Debug.IsHalted", 60000);
    for (const Case& c : cases) EXPECT_NE(console.find(c.said), std::string::npos) << c.said << "\n" << console;
    EXPECT_EQ(console.find("(as HTML: " + docs + "ReleaseKelvo"), std::string::npos) << console;
    for (const char* page : {"KelvoUserGuide.html", "KelvoSimUserGuide.html"}) {
        SCOPED_TRACE(page);
        const auto lint = RunTool({KELVO_PEER_XMLLINT, "--html", "--noout", (kDocDir / page).string()});
        EXPECT_EQ(lint.exitCode, 0) << lint.err;
        const std::string html = ReadFile(kDocDir / page);
        int pictures = 0;
        const std::regex picture(R"re(<img src="([^"]+)")re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), picture);
             it != std::sregex_iterator(); ++it, ++pictures)
            EXPECT_TRUE(fs::is_regular_file(kDocDir / (*it)[1].str())) << (*it)[1].str();
        if (std::string(page) == "KelvoUserGuide.html") EXPECT_GE(pictures, 5);
    }
    client.Send("File.Exit();");
    for (int i = 0; i < 300 && kelvo.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(kelvo.running());
}

TEST(HelpDocuments, TheUserGuideNamesEveryCommandOfTheActionTable) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PDFTOTEXT);
    const std::string guide = Unwrapped(PdfText(kDocDir / "KelvoUserGuide.pdf"));
    // The table the commands are generated from: a prototype names each script command,
    // an object name each menu-only action.
    std::ifstream table(KELVO_ACTION_TABLE);
    ASSERT_TRUE(table) << KELVO_ACTION_TABLE;
    const std::regex prototype(R"(__api__\s+int\s+([A-Za-z]+\.[A-Za-z0-9_]+)\s*\()");
    std::string line;
    int commands = 0, actions = 0;
    std::vector<std::string> missing;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream fields(line);
        for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
        if (cols.size() < 7) continue;
        std::smatch m;
        const std::string name = std::regex_search(cols[6], m, prototype) ? m[1].str() : cols[4];
        ++(std::regex_search(cols[6], m, prototype) ? commands : actions);
        if (!ContainsWord(guide, name)) missing.push_back(name);
    }
    EXPECT_GT(commands, 200);
    EXPECT_GT(actions, 100);
    EXPECT_TRUE(missing.empty()) << missing.size() << " not in the guide, the first: " << missing.front();
    // What a command waits for is said in words, not in the script API's C++.
    const size_t code = guide.find("ApiWait");
    EXPECT_EQ(code, std::string::npos) << guide.substr(code == std::string::npos || code < 200 ? 0 : code - 200, 300);
}

TEST(HelpDocuments, TheSimulatorGuideNamesEveryOptionAndMonitorCommand) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PDFTOTEXT);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::string guide = Unwrapped(PdfText(kDocDir / "KelvoSimUserGuide.pdf"));
    std::vector<std::string> missing;

    // Every option kelvo-sim's own help prints.
    const auto help = RunTool({KELVO_SIM_BINARY, "--help"});
    const std::regex option(R"((--?[A-Za-z][A-Za-z0-9-]*))");
    int options = 0;
    for (const std::string& l : SplitLines(help.out + help.err)) {
        const auto open = l.find('[');
        if (open == std::string::npos || l.find("--", open) != open + 1) continue;
        // The option's forms, without the values they take ("<port-number>").
        const std::string form = std::regex_replace(l.substr(open, l.find(']', open) - open), std::regex("<[^>]*>"), "");
        for (auto it = std::sregex_iterator(form.begin(), form.end(), option);
             it != std::sregex_iterator(); ++it) {
            ++options;
            if (!ContainsWord(guide, (*it)[1].str())) missing.push_back((*it)[1].str());
        }
    }
    EXPECT_GT(options, 25);

    // Every monitor command the server lists to gdb's "monitor help".
    kelvo::test::TempDir dir;
    const uint16_t port = kelvo::test::FreeTcpPort();
    kelvo::test::BackgroundProcess sim({KELVO_SIM_BINARY, "--port", std::to_string(port), "--TelnetPort",
                                        std::to_string(kelvo::test::FreeTcpPort()), "+", "arm-cortex-m4", "--mem",
                                        "RX,08000000,40000", "--mem", "RW,20000000,10000", KELVO_DEMOFIRM_ELF},
                                       dir.path());
    std::string listed;
    for (int attempt = 0; attempt < 50 && listed.find("Available remote commands") == std::string::npos; ++attempt) {
        const auto gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                  "target remote localhost:" + std::to_string(port), "-ex", "monitor help"});
        listed = gdb.out + gdb.err;
        if (listed.find("Available remote commands") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto at = listed.find("Available remote commands are:");
    ASSERT_NE(at, std::string::npos) << listed << sim.err();
    // The list: the lines after its heading that start with blanks, four names a line.
    int monitor = 0;
    bool inList = false;
    for (const std::string& l : SplitLines(listed.substr(at))) {
        if (!inList) {
            inList = true;  // the heading
            continue;
        }
        if (l.empty()) continue;
        if (l[0] != ' ') break;
        std::istringstream names(l);
        for (std::string name; names >> name;) {
            ++monitor;
            if (!ContainsWord(guide, name)) missing.push_back("monitor " + name);
        }
    }
    EXPECT_GT(monitor, 20);
    EXPECT_TRUE(missing.empty()) << missing.size() << " not in the guide, the first: " << missing.front();
}

/// The words of a text (letters and digits), a blank before and after each; the
/// ligatures the PDF's fonts set ("ﬁ" in "proﬁle") as their letters.
std::string Words(std::string text) {
    for (const auto& [ligature, letters] : std::vector<std::pair<std::string, std::string>>{
             {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
             {"\xEF\xAC\x84", "ffl"}})
        for (size_t at; (at = text.find(ligature)) != std::string::npos;) text.replace(at, ligature.size(), letters);
    std::string out = " ";
    const std::regex word("[A-Za-z0-9]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        out += it->str() + " ";
    return out;
}

/// The prose paragraphs of a Markdown part: lines between blank lines, without code
/// blocks, tables, headings and pictures.
std::vector<std::string> Paragraphs(const std::string& markdown) {
    std::vector<std::string> out;
    std::string current;
    bool code = false;
    for (const std::string& line : SplitLines(markdown)) {
        if (line.rfind("```", 0) == 0) {
            code = !code;
            current.clear();
            continue;
        }
        if (code) continue;
        const size_t first = line.find_first_not_of(' ');
        const bool breaks = first == std::string::npos || line[first] == '|' || line[0] == '#' || line.rfind("![", 0) == 0;
        if (breaks) {
            if (!current.empty()) out.push_back(current);
            current.clear();
            continue;
        }
        current += line + " ";
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

TEST(HelpDocuments, EveryParagraphOfTheSourcesEndsUpInTheDocument) {
    // A text the writer took for markup ("CSR <number>" read as a tag) swallowed
    // the rest of its document: each paragraph's last words must be there.
    KELVO_REQUIRE_PEER(KELVO_PEER_PDFTOTEXT);
    const struct {
        const char* document;
        std::vector<const char*> parts;
    } documents[] = {
        {"KelvoUserGuide.pdf", {"kelvo_user_guide.md", "command_reference.md"}},
        {"KelvoSimUserGuide.pdf", {"kelvo_sim_user_guide.md", "sim_reference.md"}},
        {"KelvoSimUserGuide.html", {"kelvo_sim_user_guide.md", "sim_reference.md"}},
        {"ReleaseKelvo.html", {"release_kelvo.md", "known_limits.md"}},
        {"Release_Kelvo-Sim.html", {"release_kelvo_sim.md", "known_limits.md"}},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.document);
        const std::string name = d.document;
        std::string text = name.ends_with(".pdf") ? PdfText(kDocDir / name) : ReadFile(kDocDir / name);
        if (name.ends_with(".html")) {
            text = std::regex_replace(text, std::regex("<[^>]*>"), " ");
            for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
                     {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
                for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), c);
        }
        const std::string words = Words(text);
        int paragraphs = 0;
        for (const char* part : d.parts) {
            for (const std::string& paragraph : Paragraphs(ReadFile(fs::path(KELVO_DOC_PARTS_DIR) / part))) {
                const std::string all = Words(paragraph);
                // Its last three words.
                size_t at = all.size() - 1;
                for (int n = 0; n < 3 && at != std::string::npos && at > 0; ++n) at = all.rfind(' ', at - 1);
                if (at == std::string::npos || at == 0) continue;
                ++paragraphs;
                const std::string last = all.substr(at);
                EXPECT_NE(words.find(last), std::string::npos) << part << ": \"" << last << "\" of: " << paragraph;
            }
        }
        EXPECT_GT(paragraphs, 2);
    }
}

TEST(HelpDocuments, TheGuidesCarryTheVersionsTheProgramsPrintAndTheCommandReferenceItsConstants) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PDFTOTEXT);
    const std::string guide = Unwrapped(PdfText(kDocDir / "KelvoUserGuide.pdf"));
    const std::string simGuide = Unwrapped(PdfText(kDocDir / "KelvoSimUserGuide.pdf"));
    // One version each, from one place: what the program says is what its guide says.
    const auto kelvo = RunTool({KELVO_BINARY, "--version"});
    std::smatch m;
    const std::string kelvoOut = kelvo.out;
    ASSERT_TRUE(std::regex_search(kelvoOut, m, std::regex(R"(Kelvo (V\d+\.\d+))"))) << kelvo.out;
    EXPECT_NE(guide.find("Kelvo " + m[1].str() + " is a source-level debugger"), std::string::npos) << m[1];
    EXPECT_NE(simGuide.find("shipped with Kelvo " + m[1].str()), std::string::npos) << m[1];
    const auto sim = RunTool({KELVO_SIM_BINARY, "--version"});
    const std::string simOut = sim.out;
    ASSERT_TRUE(std::regex_search(simOut, m, std::regex(R"(Debug Server (V[\d.]+))"))) << sim.out;
    EXPECT_NE(simGuide.find("kelvo-sim, " + m[1].str() + ", shipped"), std::string::npos) << m[1];
    // Every simulator core Project.SetSimulatorCore takes is listed by name.
    std::ifstream enums(KELVO_ENUM_TABLE);
    ASSERT_TRUE(enums) << KELVO_ENUM_TABLE;
    int cores = 0;
    std::vector<std::string> missing;
    for (std::string line; std::getline(enums, line);) {
        if (line.rfind("SIM_CORE_", 0) != 0) continue;
        ++cores;
        const std::string name = line.substr(0, line.find('\t'));
        if (guide.find(name) == std::string::npos) missing.push_back(name);
    }
    EXPECT_EQ(cores, 45);
    EXPECT_TRUE(missing.empty()) << missing.size() << " not in the guide, the first: " << missing.front();
}
