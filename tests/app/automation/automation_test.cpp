// The automation port: the line rules as a table, and the server on its own
// thread against real loopback clients (banner, lines split and joined,
// clients that are dropped, one client at a time, a client of another user).
#include <gtest/gtest.h>

#include "../export_csv.h"
#include "automation_client.h"
#include "automation_lines.h"
#include "automation_peer.h"
#include "automation_task.h"
#include "cmdline_options.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "sys_ip.h"

#include <QCoreApplication>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// ---- the line rules ------------------------------------------------------------

struct LineCase {
    const char* name;
    std::vector<std::string> sends;
    std::vector<const char*> lines;
    CAutomationLineReader::Verdict verdict;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class AutomationLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(AutomationLines, Feed) {
    const LineCase& c = GetParam();
    CAutomationLineReader reader;
    QStringList lines;
    CAutomationLineReader::Verdict verdict = CAutomationLineReader::Verdict::Ok;
    for (const std::string& send : c.sends) {
        verdict = reader.Feed(send.data(), qsizetype(send.size()), lines);
        if (verdict != CAutomationLineReader::Verdict::Ok) break;
    }
    EXPECT_EQ(verdict, c.verdict);
    QStringList expected;
    for (const char* line : c.lines) expected << QString::fromUtf8(line);
    EXPECT_EQ(lines, expected);
}

using V = CAutomationLineReader::Verdict;
INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationLines,
    ::testing::Values(
        LineCase{"CrLf", {"Debug.Halt();\r\n"}, {"Debug.Halt();"}, V::Ok},
        LineCase{"TwoInOneSend", {"a();\nb();\n"}, {"a();", "b();"}, V::Ok},
        LineCase{"SplitOverSends", {"Debug.", "Ha", "lt();", "\n"}, {"Debug.Halt();"}, V::Ok},
        LineCase{"EmptyAndCrOnly", {"\n\r\n\r\r\nx\n"}, {"x"}, V::Ok},
        LineCase{"UnfinishedWaits", {"abc"}, {}, V::Ok},
        LineCase{"Utf8", {"Util.Log(\"\xc3\xa4\")\n"}, {"Util.Log(\"\xc3\xa4\")"}, V::Ok},
        LineCase{"HttpRequest", {"GET / HTTP/1.1\r\nHost: x\r\n"}, {}, V::HttpRequest},
        LineCase{"HttpOnlyAsFirstLine", {"a();\nGET / HTTP/1.1\n"}, {"a();", "GET / HTTP/1.1"}, V::Ok},
        // A line with a NUL byte is refused alone: the lines around it run.
        LineCase{"NulByte", {std::string("a();\nb\0c\nd();\n", 14)}, {"a();", "d();"}, V::Ok},
        LineCase{"NulSplitFromItsLine", {"x", std::string("\0", 1), "y\nz();\n"}, {"z();"}, V::Ok},
        // A line past the limit is refused alone, however it arrives: the next one runs.
        LineCase{"TooLong", {std::string(CAutomationLineReader::kMaxLineBytes, 'x'), "y", "z\nnext();\n"}, {"next();"}, V::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused lines come in their place among the commands, named by their
// number and the NUL's column, shown as the client can read them back.
TEST(AutomationLinesRefused, InOrderWithNumberColumnAndText) {
    CAutomationLineReader reader;
    QList<CAutomationLineReader::Line> lines;
    const std::string sent("a();\n\nDebug.\0Halt\x01();\r\nb();\n", 28);
    for (char c : sent) ASSERT_EQ(reader.Feed(&c, 1, lines), CAutomationLineReader::Verdict::Ok);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].text, QStringLiteral("a();"));
    EXPECT_TRUE(lines[0].refusal.isEmpty());
    EXPECT_EQ(lines[1].refusal, QStringLiteral("line 3 holds a NUL byte at column 7"));
    EXPECT_EQ(lines[1].text, QStringLiteral("Debug.\\0Halt\\x01();"));
    EXPECT_EQ(lines[2].text, QStringLiteral("b();"));
    // The first line may hold one too; it is then no HTTP request either.
    reader.Reset();
    lines.clear();
    EXPECT_EQ(reader.Feed("GET / \0HTTP/1.1\n", 16, lines), CAutomationLineReader::Verdict::Ok);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].refusal, QStringLiteral("line 1 holds a NUL byte at column 7"));
}

TEST(AutomationLinesLong, FiveThousandCharactersArriveAsOneCommand) {
    CAutomationLineReader reader;
    QStringList lines;
    const std::string line(5000, 'x');
    for (size_t i = 0; i < line.size(); i += 700) reader.Feed(line.data() + i, qsizetype(std::min<size_t>(700, line.size() - i)), lines);
    reader.Feed("\n", 1, lines);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].size(), 5000);
}

// ---- the server ----------------------------------------------------------------

class AutomationServer : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_CmdLineOptions.automationPort;
        port_ = kelvo::test::FreeTcpPort();
        g_CmdLineOptions.automationPort = QString::number(port_);
        CAutomationTask::StartThread();
        task_ = CAutomationTask::GetInstance();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task_->IsInitialised(); }, 5000));
        ASSERT_TRUE(task_->IsListening());
        QObject::connect(task_, &CAutomationTask::CommandReceivedOnSocket, qApp,
                         [this](const QString& c) { commands_ << c; }, Qt::QueuedConnection);
    }
    void TearDown() override {
        CAutomationTask::StopThread();
        g_CmdLineOptions.automationPort = saved_;
    }
    void ReceiverReady() { QMetaObject::invokeMethod(task_, &CAutomationTask::SetReceiverReady, Qt::QueuedConnection); }
    void Print(const QString& text) {
        QMetaObject::invokeMethod(task_, "SendToSocket", Qt::QueuedConnection, Q_ARG(QString, text));
    }
    bool WaitCommands(int n) { return QTest::qWaitFor([&] { return commands_.size() >= n; }, 20000); }

    quint16 port_ = 0;
    QString saved_;
    CAutomationTask* task_ = nullptr;
    QStringList commands_;
};

const std::string kBannerStart = "Tolvan Kelvo - The Holvex Debugger V";

TEST_F(AutomationServer, BannerCommandsInOrderAndPrintsWithCrLf) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    std::string got = client.ReadUntil("\r\n");
    ASSERT_EQ(got.rfind(kBannerStart, 0), 0u) << got;
    // Sent before the console is there: held, then delivered in order.
    client.Send("first();\r\n");
    client.Send("second();\nthi");
    client.Send("rd();\n\n\r\n");
    QTest::qWait(100);  // the server keeps what it holds to itself: a moment of looking tells
    EXPECT_TRUE(commands_.isEmpty());
    ReceiverReady();
    ASSERT_TRUE(WaitCommands(3));
    EXPECT_EQ(commands_, (QStringList{"first();", "second();", "third();"}));
    Print(QStringLiteral("Debug.Halt();\nTemperatur 21 \u00b0C\n"));
    got = client.ReadUntil("C\r\n");
    EXPECT_NE(got.find("Debug.Halt();\r\nTemperatur 21 \xc2\xb0" "C\r\n"), std::string::npos) << got;
}

TEST_F(AutomationServer, ClientsThatAreDropped) {
    ReceiverReady();
    const struct {
        const char* name;
        std::string send;
    } cases[] = {
        {"http", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        Client client(port_);
        ASSERT_TRUE(client.connected()) << c.name;
        client.ReadUntil("\r\n");
        client.Send(c.send);
        client.ReadUntil("", 3000);
        EXPECT_TRUE(client.closed()) << c.name;
    }
    // A good client is served afterwards; its command, delivered after anything the
    // dropped ones could have sent, is the only one.
    Client good(port_);
    EXPECT_EQ(good.ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
    good.Send("probe();\n");
    ASSERT_TRUE(WaitCommands(1));
    EXPECT_EQ(commands_, QStringList{"probe();"});
}

// A line past the limit is refused with its reason and the client stays: the
// lines around it run.
TEST_F(AutomationServer, ALineTooLongIsRefusedAndTheClientStays) {
    ReceiverReady();
    QStringList refused;
    QObject::connect(task_, &CAutomationTask::LineRefusedOnSocket, qApp, [&](const QString& r) { refused << r; },
                     Qt::QueuedConnection);
    Client client(port_);
    ASSERT_EQ(client.ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
    client.Send("ok();\n" + std::string(2 * 1024 * 1024, 'a') + "\nafter();\n");
    ASSERT_TRUE(WaitCommands(2));
    EXPECT_EQ(commands_, (QStringList{"ok();", "after();"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
    EXPECT_EQ(refused, QStringList{QStringLiteral("Automation port: line 2 is longer than 1 MiB; the line was not run: \"") +
                                   QString(60, QLatin1Char('a')) + QStringLiteral("...\"")});
    client.Send("third();\n");
    ASSERT_TRUE(WaitCommands(3));
    EXPECT_EQ(commands_.last(), QStringLiteral("third();"));
}

TEST_F(AutomationServer, OneClientAtATime) {
    ReceiverReady();
    auto first = std::make_unique<Client>(port_);
    ASSERT_EQ(first->ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
    Client second(port_);
    EXPECT_EQ(second.ReadUntil("\r\n", 500), "");  // waits in the queue
    first.reset();
    EXPECT_EQ(second.ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
    second.Send("after();\n");
    ASSERT_TRUE(WaitCommands(1));
    EXPECT_EQ(commands_, QStringList{"after();"});
}

TEST_F(AutomationServer, AClientThatNeverReadsIsDropped) {
    Client client(port_);
    ASSERT_EQ(client.ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
    const QString chunk(1024 * 1024, QLatin1Char('z'));
    for (int i = 0; i < 40; ++i) Print(chunk);
    // Nothing was read meanwhile: past the limit the server closes the connection
    // and the next client is served.
    Client next(port_);
    EXPECT_EQ(next.ReadUntil("\r\n", 30000).rfind(kBannerStart, 0), 0u);
}

TEST_F(AutomationServer, ListensOnLoopbackOnly) {
    const auto r = kelvo::test::RunTool({"ss", "-ltnH", "sport = :" + std::to_string(port_)});
    if (r.exitCode != 0) KELVO_SKIP_WITHOUT_PEER("ss (iproute2) is not available here");
    const std::vector<std::string> lines = kelvo::test::SplitLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find("127.0.0.1:" + std::to_string(port_)), std::string::npos) << r.out;
}

// The client's user is read from the kernel's TCP table: ours here, and a client
// run as another user is closed before the banner.
TEST_F(AutomationServer, OnlyClientsOfTheSameUser) {
    {
        const int listener = SYS_IP_OpenTCP();
        const quint16 port = kelvo::test::FreeTcpPort();
        ASSERT_EQ(SYS_IP_Listen(listener, 0x7F000001, port, 1), 0);
        Client client(port);
        const int accepted = SYS_IP_AcceptTimeout(listener, 2000);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(AutomationPeerUid(accepted, ReadTcpTable()), long(geteuid()));
        EXPECT_EQ(AutomationPeerUid(accepted, QByteArray("header\n")), -1);
        SYS_IP_Close(accepted);
        SYS_IP_Close(listener);
    }
    if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    // The system's interpreter: a user's own installation may not be readable by another user.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : KELVO_PEER_PYTHON3;
    KELVO_REQUIRE_PEER(python);
    ReceiverReady();
    const std::string script =
        "import socket,sys\n"
        "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
        "s.sendall(b'Util.Log(\"x\");\\n')\n"
        "s.settimeout(5)\n"
        "print(repr(s.recv(100)))\n";
    const auto r = kelvo::test::RunTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                         python, "-c", script, std::to_string(port_)});
    EXPECT_EQ(r.out, "b''\n") << r.err;  // closed at once, no banner
    // The owner's own client is served next: its command, delivered after anything
    // the other user's could have sent, is the only one.
    Client own(port_);
    EXPECT_EQ(own.ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
    own.Send("probe();\n");
    ASSERT_TRUE(WaitCommands(1));
    EXPECT_EQ(commands_, QStringList{"probe();"});
}

TEST(AutomationServerStart, ABadPortIsReportedAndNothingListens) {
    const QString saved = g_CmdLineOptions.automationPort;
    for (const char* text : {"70000", "abc", "0"}) {
        g_CmdLineOptions.automationPort = QString::fromLatin1(text);
        CAutomationTask::StartThread();
        CAutomationTask* task = CAutomationTask::GetInstance();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->IsInitialised(); }, 5000));
        EXPECT_FALSE(task->IsListening()) << text;
        EXPECT_TRUE(task->StartError().contains(QLatin1String("is not a port number"))) << text;
        CAutomationTask::StopThread();
    }
    // A port another program holds.
    const int holder = SYS_IP_OpenTCP();
    const quint16 port = kelvo::test::FreeTcpPort();
    ASSERT_EQ(SYS_IP_Listen(holder, 0x7F000001, port, 1), 0);
    g_CmdLineOptions.automationPort = QString::number(port);
    CAutomationTask::StartThread();
    CAutomationTask* task = CAutomationTask::GetInstance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->IsInitialised(); }, 5000));
    EXPECT_FALSE(task->IsListening());
    EXPECT_TRUE(task->StartError().contains(QLatin1String("cannot listen"))) << task->StartError().toStdString();
    CAutomationTask::StopThread();
    SYS_IP_Close(holder);
    g_CmdLineOptions.automationPort = saved;
}

}  // namespace

// ---- the port of the real program ------------------------------------------------

namespace {

// kelvo on a free port with a client that has read the banner.
struct KelvoOnPort {
    explicit KelvoOnPort(const std::filesystem::path& out, const std::vector<std::string>& options = {},
                         const std::string& program = KELVO_BINARY)
        : port(kelvo::test::FreeTcpPort()), kelvo(Arguments(program, port, options), out) {
        if (!kelvo.started()) return;
        // One connection, made once kelvo has said that its port listens.
        listening = QTest::qWaitFor([&] { return kelvo.err().find(ListeningLine(port)) != std::string::npos; }, 30000);
        if (!listening) return;
        client = std::make_unique<Client>(port);
        ready = client->connected() && client->ReadUntil("\r\n", 30000).rfind(kBannerStart, 0) == 0;
    }
    static std::string ListeningLine(quint16 port) {
        return "Automation port: listening on 127.0.0.1:" + std::to_string(port) + "\n";
    }
    static std::vector<std::string> Arguments(const std::string& program, quint16 port,
                                              const std::vector<std::string>& options) {
        std::vector<std::string> args{program, "-unattended", "-port", std::to_string(port)};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    /// What kelvo printed from the start until `until` (or a minute).
    std::string Ask(const std::string& lines, const std::string& until) {
        client->Send(lines);
        return client->ReadUntil(until, 60000);
    }
    int Exit() {
        client->Send("File.Exit();\n");
        (void)QTest::qWaitFor([&] { return !kelvo.running(); }, 30000);
        return kelvo.stop();
    }
    quint16 port;
    kelvo::test::BackgroundProcess kelvo;
    std::unique_ptr<Client> client;
    bool listening = false;  ///< kelvo said so on its standard error
    bool ready = false;
};

}  // namespace

// kelvo itself, started as a user would: with -port it serves the console
// through the port (banner, echo, errors, a command that ends the program);
// without it nothing of it listens.
class KelvoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) ownFolders_.emplace_back(name, value);
        setenv("HOME", home_.path().c_str(), 1);
    }
    // The program's own again: run as one program, the next case's Kelvo would write
    // its settings into this case's folders once they are gone, and make them again.
    void TearDown() override {
        for (const auto& [name, value] : ownFolders_) setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> ownFolders_;
    std::vector<std::string> ListeningLines(int pid) {
        const auto r = kelvo::test::RunTool({"ss", "-ltnpH"});
        std::vector<std::string> mine;
        for (const std::string& line : kelvo::test::SplitLines(r.out))
            if (line.find("pid=" + std::to_string(pid) + ",") != std::string::npos) mine.push_back(line);
        return mine;
    }
    kelvo::test::TempDir home_;
    kelvo::test::TempDir out_;
};

TEST_F(KelvoProgram, PortDrivesTheConsole) {
    const auto log = out_ / "kelvo.log";
    KelvoOnPort k(out_.path(), {"-logfile", log.string()});
    ASSERT_TRUE(k.listening) << k.kelvo.err();
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    k.client->Send("Nope.Command(1);\n");
    EXPECT_NE(k.client->ReadUntil("commands.\r\n", 30000)
                  .find("Nope.Command(1): unknown command. Type ? or help for a list of available commands.\r\n"),
              std::string::npos);
    k.client->Send("File.Exit();\n");
    EXPECT_NE(k.client->ReadUntil("File.Exit();\r\n", 30000).find("File.Exit();\r\n"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !k.kelvo.running(); }, 30000));
    EXPECT_EQ(k.kelvo.stop(), 0) << k.kelvo.err();
    // The log says it too.
    EXPECT_NE(kelvo::test::ReadFile(log.string()).find(KelvoOnPort::ListeningLine(k.port)), std::string::npos);
}

// A client that sends its statements and then ends its input (a script piped into
// `nc -N`) still gets every statement run and its output before the port closes.
TEST_F(KelvoProgram, AClientThatEndsItsInputGetsTheOutputOfAllItSent) {
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    std::string lines;
    for (int i = 1; i <= 40; ++i) lines += "Util.Log(\"piped " + std::to_string(i) + "\");\n";
    k.client->Send(lines);
    k.client->ShutdownSending();
    const std::string got = k.client->ReadUntil("", 60000);  // until the port closes it
    EXPECT_TRUE(k.client->closed());
    for (int i = 1; i <= 40; ++i)
        EXPECT_NE(got.find("iped " + std::to_string(i) + "\r\n"), std::string::npos) << i << " in:\n" << got;
    // The port serves the next client.
    k.client = std::make_unique<Client>(k.port);
    ASSERT_TRUE(k.client->connected());
    EXPECT_EQ(k.client->ReadUntil("\r\n", 30000).rfind(kBannerStart, 0), 0u);
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// How the port's start went is said on standard error, whichever way it went: a
// program that starts kelvo waits on that line, never on a time.
TEST_F(KelvoProgram, ThePortSaysWhetherItListens) {
    const int holder = SYS_IP_OpenTCP();
    const quint16 held = kelvo::test::FreeTcpPort();
    ASSERT_EQ(SYS_IP_Listen(holder, 0x7F000001, held, 1), 0);
    const quint16 free = kelvo::test::FreeTcpPort();
    struct Case {
        std::string port, said;
    } cases[] = {
        {std::to_string(free), KelvoOnPort::ListeningLine(free)},
        {std::to_string(held), "Automation port: cannot listen on 127.0.0.1:" + std::to_string(held) + " ("},
        {"abc", "Automation port: \"abc\" is not a port number (1 to 65535); the port stays closed\n"},
    };
    for (const Case& c : cases) {
        kelvo::test::TempDir out;
        kelvo::test::BackgroundProcess kelvo({KELVO_BINARY, "-unattended", "-port", c.port}, out.path());
        ASSERT_TRUE(kelvo.started());
        EXPECT_TRUE(QTest::qWaitFor([&] { return kelvo.err().find(c.said) != std::string::npos; }, 30000))
            << c.port << ": " << kelvo.err();
        EXPECT_TRUE(kelvo.running()) << c.port << ": " << kelvo.err();
        if (c.port != std::to_string(free))
            EXPECT_EQ(kelvo.err().find("Automation port: listening"), std::string::npos) << kelvo.err();
        kelvo.stop();
    }
    SYS_IP_Close(holder);
}

// A line with a NUL byte, or one too long, is answered with its report, in its
// place, and the client stays: the next line runs.
TEST_F(KelvoProgram, ALineWithANulByteIsReportedAndTheNextOneRuns) {
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    k.client->Send(std::string("Nope.First(1);\nNope.Second\0(2);\r\nNope.Third(3);\n", 48));
    const std::string unknown = ": unknown command. Type ? or help for a list of available commands.\r\n";
    const std::string got = k.client->ReadUntil("Nope.Third(3)" + unknown, 30000);
    const size_t first = got.find("Nope.First(1)" + unknown);
    const size_t report = got.find("Automation port: line 2 holds a NUL byte at column 12; the line was not run: "
                                   "\"Nope.Second\\0(2);\"\r\n");
    const size_t third = got.find("Nope.Third(3)" + unknown);
    ASSERT_NE(first, std::string::npos) << got;
    ASSERT_NE(report, std::string::npos) << got;
    ASSERT_NE(third, std::string::npos) << got;
    EXPECT_LT(first, report) << got;
    EXPECT_LT(report, third) << got;
    EXPECT_FALSE(k.client->closed());
    // So is a line longer than 1 MiB: its start is shown.
    k.client->Send(std::string(1536 * 1024, 'x') + "\r\nNope.Fourth(4);\n");
    const std::string more = k.client->ReadUntil("Nope.Fourth(4)" + unknown, 30000);
    const size_t tooLong = more.find("Automation port: line 4 is longer than 1 MiB; the line was not run: \"" +
                                     std::string(60, 'x') + "...\"\r\n");
    const size_t fourth = more.find("Nope.Fourth(4)" + unknown);
    ASSERT_NE(tooLong, std::string::npos) << more.substr(more.size() > 400 ? more.size() - 400 : 0);
    ASSERT_NE(fourth, std::string::npos);
    EXPECT_LT(tooLong, fourth);
    k.client->Send("File.Exit();\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !k.kelvo.running(); }, 30000));
    EXPECT_EQ(k.kelvo.stop(), 0) << k.kelvo.err();
}

// Long and deep expressions pasted into Elf.GetExprValue: a long sum has its
// value, a text nested too deeply or too long is refused with the reason, and
// kelvo serves the next command.
TEST_F(KelvoProgram, LongAndDeepExpressionsAnswerWithoutCrashing) {
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const auto sum = [](int terms) {
        std::string text = "1";
        for (int i = 1; i < terms; ++i) text += "+1";
        return text;
    };
    const auto nested = [](int depth) { return std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')'); };
    const auto unaryRun = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "- ";
        return text + "1";
    };
    const std::string deep = "\"): Error parsing expression: expression nested too deeply (more than 256 levels)\r\n";
    const struct {
        std::string expression;
        std::string answer;  // the end of the console's line
    } cases[] = {
        {sum(6000), "\"); // returns 0x1770\r\n"},
        {nested(256), "\"); // returns 0x1\r\n"},
        {nested(257), deep},
        {nested(20000), deep},
        {unaryRun(300), deep},
        {sum(8193), "\"): Error parsing expression: expression too long (more than 16384 tokens)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression.substr(0, 40));
        k.client->Send("Elf.GetExprValue(\"" + c.expression + "\");\n");
        const std::string got = k.client->ReadUntil(c.expression + c.answer, 60000);
        EXPECT_NE(got.find(c.expression + c.answer), std::string::npos) << got.substr(got.size() > 300 ? got.size() - 300 : 0);
        ASSERT_TRUE(k.kelvo.running()) << k.kelvo.err();
    }
    k.client->Send("File.Exit();\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !k.kelvo.running(); }, 30000));
    EXPECT_EQ(k.kelvo.stop(), 0) << k.kelvo.err();
}

// Elf.GetExprValue's log block names a cast's type as it is written: no blank
// trails the type text.
TEST_F(KelvoProgram, ExpressionValueLogNamesACastTypeWithoutATrailingBlank) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const auto log = out_ / "kelvo.log";
    KelvoOnPort k(out_.path(), {"-logfile", log.string(), "-loginterval", "0"});
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string open = std::string("File.Open (\"") + KELVO_DEMOFIRM_ELF + "\");\r\n";
    ASSERT_NE(k.Ask(std::string("File.Open(\"") + KELVO_DEMOFIRM_ELF + "\");\n", open).find(open), std::string::npos);
    const struct {
        std::string expression, type;
    } cases[] = {
        {"(unsigned int)5", "unsigned int"},
        {"(unsigned char)300", "unsigned char"},
        {"(unsigned short)70000", "unsigned short"},
        {"(int)7", "int"},
        {"(unsigned int )5", "unsigned int"},
        {"( unsigned int)6", "unsigned int"},
        // "unsigned" alone is unsigned int, as gdb names it.
        {"(unsigned)9", "unsigned int"},
        {"(short unsigned)70000", "unsigned short"},
        {"(long long)3", "long long"},
        // Without a target a variable has no value to convert: its address has.
        {"(unsigned char)&NumPrimes", "unsigned char"},
        {"(unsigned int *)aIsPrime", "unsigned int *"},
    };
    for (const auto& c : cases) {
        const std::string echo = "Elf.GetExprValue (\"" + c.expression + "\")";
        const std::string got = k.Ask("Elf.GetExprValue(\"" + c.expression + "\");\n", echo);
        ASSERT_NE(got.find(echo), std::string::npos) << got.substr(got.size() > 300 ? got.size() - 300 : 0);
    }
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
    const std::string text = kelvo::test::ReadFile(log.string());
    std::vector<std::string> types;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        const size_t at = line.find("data type: ");
        if (at != std::string::npos) types.push_back(line.substr(at + 11));
    }
    ASSERT_EQ(types.size(), std::size(cases)) << text;
    for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ("[" + types[i] + "]", "[" + cases[i].type + "]") << cases[i].expression;
}

// kelvo in a folder of its own (no install folder named): without the probe
// library the binding's report reaches the console, so the user learns why a
// probe session cannot start instead of reading only that the device is unknown,
// and the program goes on; beside a library file that does not load, the report
// says the file cannot be loaded, with the loader's reason, and the program ends with exit code 1
// (unattended: the "Holvex Error" box's answer is logged).
TEST_F(KelvoProgram, AMissingOrUnloadableProbeLibraryIsReported) {
    const struct {
        const char* name;
        bool fileThere;
        int exitCode;
    } cases[] = {{"missing", false, 0}, {"unloadable", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path bin = out_ / c.name / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(KELVO_BINARY, bin / "kelvo");
        if (c.fileThere) kelvo::test::WriteFile(bin / "libholvex.so", "not a shared library");
        unsetenv("KELVO_HOLVEX_INSTALL_PATH");
        KelvoOnPort k(out_.path(), {}, (bin / "kelvo").string());
        ASSERT_TRUE(k.ready) << k.kelvo.err();
        k.client->Send(c.fileThere ? "Project.SetDevice(\"STM32F401CB\");\n"
                                   : "Project.SetDevice(\"STM32F401CB\");\nDebug.Start();\n");
        const std::string library = std::filesystem::canonical(bin).string() + "/libholvex.so";
        const std::string report = "Holvex Error: Target DLL " + library +
                                   (c.fileThere ? " cannot be loaded: " + library + ": " : std::string(" not found !\r\n"));
        const std::string got = k.client->ReadUntil(c.fileThere ? "(answered OK without asking)" : report, 30000);
        EXPECT_NE(got.find(report), std::string::npos) << got << k.kelvo.err();
        if (!c.fileThere) k.client->Send("File.Exit();\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !k.kelvo.running(); }, 30000)) << got;
        EXPECT_EQ(k.kelvo.stop(), c.exitCode) << k.kelvo.err();
    }
}

// demofirm with its .text section header claiming 0x7FFFFFFF bytes, opened in
// kelvo with its device's core-support plug-in: the open names the section it
// cut, the code analysis covers the program's code only (it ends where
// readelf's segment ends), and the next command is answered.
TEST_F(KelvoProgram, AnOversizedCodeSectionOpensWithItsDiagnostic) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    std::string bytes = kelvo::test::ReadFile(KELVO_DEMOFIRM_ELF);
    ASSERT_GT(bytes.size(), 52u);
    const auto word = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
        return v;
    };
    // .text's index and address (readelf -SW), and where its segment's bytes end (readelf -lW).
    int index = -1;
    uint32_t address = 0;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-SW", KELVO_DEMOFIRM_ELF}).out)) {
        std::istringstream in(line.substr(line.find('[') + 1));
        std::string number, name, type, addr;
        if (line.find(" .text ") == std::string::npos || !(in >> number >> name >> type >> addr)) continue;
        index = std::stoi(number.substr(0, number.find(']')));
        address = uint32_t(std::stoul(addr, nullptr, 16));
    }
    ASSERT_GE(index, 0);
    uint32_t segmentEnd = 0;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-lW", KELVO_DEMOFIRM_ELF}).out)) {
        std::istringstream in(line);
        std::string type, offset, vaddr, paddr, filesz;
        if (!(in >> type >> offset >> vaddr >> paddr >> filesz) || type != "LOAD") continue;
        const uint32_t start = uint32_t(std::stoul(vaddr, nullptr, 16)), size = uint32_t(std::stoul(filesz, nullptr, 16));
        if (address >= start && address < start + size) segmentEnd = start + size;
    }
    ASSERT_NE(segmentEnd, 0u);
    const size_t sizeField = word(32) + 40 * size_t(index) + 20;  // Elf32_Shdr sh_size
    for (int i = 0; i < 4; ++i) bytes[sizeField + size_t(i)] = char(uint8_t(0x7FFFFFFFu >> (8 * i)));
    const std::string elf = (out_ / "oversized.elf").string();
    kelvo::test::WriteFile(elf, bytes);

    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    k.client->Send("Project.SetDevice(\"STM32F401CB\");\nFile.Open(\"" + elf + "\");\nDebug.IsHalted();\n");
    const std::string got = k.client->ReadUntil("Debug.IsHalted(); // returns", 60000);
    EXPECT_NE(got.find("Debug.IsHalted(); // returns"), std::string::npos) << got;
    EXPECT_NE(got.find("Program file: section .text declares 0x7fffffff bytes, of which the file holds 0x"), std::string::npos)
        << got;
    char end[16];
    std::snprintf(end, sizeof end, "-%08X)", segmentEnd);
    const size_t analysed = got.find("Debug.ReadIntoInstCache: updated instruction information within");
    ASSERT_NE(analysed, std::string::npos) << got;
    const std::string line = got.substr(analysed, got.find('\n', analysed) - analysed);
    EXPECT_NE(line.find(end), std::string::npos) << line << " should end at " << end;
    k.client->Send("File.Exit();\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !k.kelvo.running(); }, 30000));
    EXPECT_EQ(k.kelvo.stop(), 0) << k.kelvo.err();
}

namespace {

// A walk over the program that runs away costs Kelvo minutes of its processor;
// three seconds of it tell that apart with room for a sanitizer build. Processor
// time, not the wall clock: a loaded machine stretches the one, not the other.
constexpr qint64 kAnswerMs = 3000;

/// The processor time a process's threads have spent, user and system (/proc/PID/stat),
/// in milliseconds: what a loaded machine does not add to, as it does to wall time.
qint64 CpuMs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i == 11 || i == 12) ticks += std::stoll(field);
    return qint64(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

/// The process's peak resident memory in KiB (VmHWM), 0 when unknown.
long PeakKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

/// The whole line of `text` that holds `part`, "" when none.
std::string LineWith(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return "";
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(begin, text.find("\r\n", at) - begin);
}

// readelf's row of a section by name.
struct SectionRow {
    int index = -1;
    uint32_t address = 0, offset = 0, size = 0;
};
SectionRow ReadelfSection(const std::string& elf, const std::string& name) {
    SectionRow row;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-SW", elf}).out)) {
        if (line.find('[') == std::string::npos) continue;
        std::istringstream in(line.substr(line.find('[') + 1));
        std::string number, section, type, addr, off, size;
        if (!(in >> number >> section >> type >> addr >> off >> size) || section != name) continue;
        row.index = std::stoi(number.substr(0, number.find(']')));
        row.address = uint32_t(std::stoul(addr, nullptr, 16));
        row.offset = uint32_t(std::stoul(off, nullptr, 16));
        row.size = uint32_t(std::stoul(size, nullptr, 16));
    }
    return row;
}

}  // namespace

// Programs whose headers claim far more than they hold (a handler's symbol of
// 2 GiB, an inactive section header claiming 128 MiB of loaded code), opened in
// kelvo with the device's core-support plug-in: the open answers and every
// window shows within seconds of Kelvo's processor time, and the console says
// once what was cut, where readelf says the code ends.
TEST_F(KelvoProgram, ProgramsThatLieAboutTheirSizesOpenAndEveryWindowShows) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string original = kelvo::test::ReadFile(KELVO_DEMOFIRM_ELF);
    const auto word = [](const std::string& b, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
        return v;
    };
    const auto put = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    };
    const uint32_t shoff = word(original, 32);
    const auto header = [&](int index) { return size_t(shoff) + 40 * size_t(index); };
    const SectionRow text = ReadelfSection(KELVO_DEMOFIRM_ELF, ".text"), symtab = ReadelfSection(KELVO_DEMOFIRM_ELF, ".symtab");
    ASSERT_GE(text.index, 0);
    ASSERT_GE(symtab.index, 0);
    // The handler's symbol: its st_size set to 2 GiB.
    std::string handler = original;
    const uint32_t symbols = word(original, header(symtab.index) + 16), strings = word(original, header(int(word(original, header(symtab.index) + 24))) + 16);
    bool found = false;
    for (uint32_t at = symbols; at + 16 <= symbols + symtab.size && !found; at += 16) {
        if (std::string(original.c_str() + strings + word(original, at)) != "DMA1_Stream5_IRQHandler") continue;
        put(handler, at + 8, 0x80000002u);
        found = true;
    }
    ASSERT_TRUE(found);
    // Section header 0: type NULL, flags WAX, address 1, 128 MiB.
    std::string nullSection = original;
    const uint32_t fields[10] = {0, 0, 7, 1, 0, 128u << 20, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) put(nullSection, header(0) + 4 * size_t(i), fields[i]);

    char textEnd[16];
    std::snprintf(textEnd, sizeof textEnd, "0x%x", text.address + text.size);
    const struct {
        const char* name;
        const std::string& bytes;
        std::string readelfShows;  // in readelf's view of the patched file
        std::string cut;           // what the console says, once
    } cases[] = {
        {"handler", handler, "0x80000002 FUNC", "Program file: symbol DMA1_Stream5_IRQHandler declares 0x80000002 bytes, beyond "
                                                "the code its section holds: its calls are read up to " + std::string(textEnd)},
        {"nullsection", nullSection, "NULL            00000001 000000 8000000 00 WAX",
         "Program file: section ? declares 0x8000000 bytes, of which the file holds 0x0: only those are read"},
    };
    const char* const windows[] = {"Call Stack", "Source Files", "Disassembly", "Break & Tracepoints", "Global Data",
                                   "Local Data", "Functions", "Call Graph", "Memory Usage", "Code Profile",
                                   "Instruction Trace", "Terminal", "Data Sampling", "Power Sampling", "Timeline",
                                   "Find Results", "Console", "RTOS"};
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string halted = "Debug.IsHalted(); // returns";
    std::string got = k.Ask("Project.SetDevice(\"STM32F401CB\");\n" + halted.substr(0, 17) + "\n", halted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string elf = (out_ / (std::string(c.name) + ".elf")).string();
        kelvo::test::WriteFile(elf, c.bytes);
        const std::string shown = kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-sSW", elf}).out;
        ASSERT_NE(shown.find(c.readelfShows), std::string::npos) << shown;
        // The answer behind the open comes right after its echo.
        const size_t before = Count(got, halted);
        const std::string echo = "File.Open (\"" + elf + "\");\r\n";
        k.client->Send("File.Open(\"" + elf + "\");\nDebug.IsHalted();\n");
        got = k.client->ReadUntil(echo, 60000);
        ASSERT_NE(got.find(echo), std::string::npos) << "the open did not end\n" << got.substr(got.size() > 3000 ? got.size() - 3000 : 0);
        const qint64 echoed = CpuMs(k.kelvo.pid());
        (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(halted, 10), halted) > before; }, 60000);
        EXPECT_GT(Count(got, halted), before);
        const qint64 answered = CpuMs(k.kelvo.pid()) - echoed;
        EXPECT_LT(answered, kAnswerMs);
        qint64 slowest = 0;
        for (const char* window : windows) {
            const size_t seen = Count(got, halted);
            const qint64 asked = CpuMs(k.kelvo.pid());
            k.client->Send(std::string("Window.Show(\"") + window + "\");\nDebug.IsHalted();\n");
            (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(halted, 10), halted) > seen; }, 60000);
            const qint64 shown = CpuMs(k.kelvo.pid()) - asked;
            slowest = std::max(slowest, shown);
            EXPECT_LT(shown, kAnswerMs) << window;
            EXPECT_EQ(got.find(std::string("Window.Show (\"") + window + "\"): "), std::string::npos) << window;
        }
        std::printf("%s: answered in %lld ms of Kelvo's processor time after the open's echo, slowest window %lld ms\n",
                    c.name, static_cast<long long>(answered), static_cast<long long>(slowest));
        EXPECT_EQ(Count(got, c.cut), 1u) << LineWith(got, c.cut.substr(0, 40)) << "\nshould say: " << c.cut;
        EXPECT_LE(Count(got, "reaches beyond the code its section holds"), 1u);
        ASSERT_TRUE(k.kelvo.running()) << k.kelvo.err();
    }
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// A program in a folder whose names are not ASCII opens through the port: the
// line is read as the UTF-8 it is.
TEST_F(KelvoProgram, APathOfNonAsciiCharactersOpens) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const std::filesystem::path folder = out_ / std::filesystem::u8path("\xc3\xbc dir");
    std::filesystem::create_directories(folder);
    const std::string elf = (folder / std::filesystem::u8path("d\xc3\xa9mo.elf")).string();
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, elf);
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string got = k.Ask("File.Open(\"" + elf + "\");\nDebug.IsHalted();\n", "Debug.IsHalted(); // returns");
    EXPECT_NE(got.find("File.Open (\"" + elf + "\");\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("File.Open (\"" + elf + "\"): "), std::string::npos) << got;
    EXPECT_NE(got.find("File.Open: completed in"), std::string::npos) << got;
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// A client that writes Latin-1 (its line is no UTF-8) is read as Latin-1: its
// letters reach the command, and come back as UTF-8, not as replacement characters.
TEST_F(KelvoProgram, ALatinOneLineIsReadAsLatinOne) {
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string got = k.Ask("Util.Log(\"Gr\xfc\xdf" "e 2\");\n", " 2\r\n");
    EXPECT_NE(got.find("Gr\xc3\xbc\xc3\x9f" "e 2\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("\xef\xbf\xbd"), std::string::npos) << "a replacement character reached the client";
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// What a command prints reaches the client as the UTF-8 of the text it was given:
// letters outside ASCII, a sign outside Latin-1, and a text past the console's
// 2048 bytes cut before the character that does not fit, never inside it.
TEST_F(KelvoProgram, TextOutsideAsciiReachesTheClientWhole) {
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string word = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac 1";  // "Grüße € 1"
    std::string got = k.Ask("Util.Log(\"" + word + "\");\n", " 1\r\n");
    EXPECT_NE(got.find(word + "\r\n"), std::string::npos) << got;
    // 1,500 two-byte letters after one of one byte: the cut falls inside a letter.
    std::string letters = "a";
    for (int i = 0; i < 1500; ++i) letters += "\xc3\xbc";
    got = k.Ask("Util.Log(\"" + letters + "\");\nUtil.Log(\"end\");\n", "End\r\n");
    std::string expected = "A";
    for (int i = 0; i < 1023; ++i) expected += "\xc3\xbc";
    EXPECT_NE(got.find(expected + "\r\n"), std::string::npos) << got.substr(0, 200);
    EXPECT_EQ(got.find("\xef\xbf\xbd"), std::string::npos) << "a replacement character reached the client";
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// A preference the user keeps (the third argument, as the preferences editor gives
// it) is in force at the next start: it is written into the settings store whose
// map rewrites the settings file at exit (a write beside the map was lost then), and
// read back once that store is there (it was read before, from no file at all).
TEST_F(KelvoProgram, APreferenceKeptIsInForceAtTheNextStart) {
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    const std::string kept = "Edit.Preference (PREF_TERMINAL_NO_CONTROL_CHARS, 0);\r\n";
    {
        KelvoOnPort k(out_.path());
        ASSERT_TRUE(k.ready) << k.kelvo.err();
        const std::string said = k.Ask("Edit.Preference(PREF_TERMINAL_NO_CONTROL_CHARS, 0, 1);\n", kept);
        ASSERT_NE(said.find(kept), std::string::npos) << said;
        EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
    }
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string start = k.client->ReadUntil("output of control characters\r\n", 30000);
    EXPECT_NE(start.find("Enabled output of control characters\r\n"), std::string::npos) << start;
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
    EXPECT_NE(kelvo::test::ReadFile((home_ / "config/Tolvan/Kelvo.conf").string())
                  .find("PREF_TERMINAL_NO_CONTROL_CHARS=0"),
              std::string::npos);
}

// The settings file is written when the changes of an event have been made, not
// at each change: a start that opens a program and an exit rewrote the whole
// file (flushed to the disk, renamed over the old one) about a hundred times.
// The writes are counted as the renames onto the file; what the file holds
// afterwards is the session's (the preference set and the program opened).
TEST_F(KelvoProgram, TheSettingsFileIsWrittenOnceAnEventsChangesAreMade) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    const std::filesystem::path folder = home_ / "config" / "Tolvan";
    std::filesystem::create_directories(folder);
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    {
        KelvoOnPort k(out_.path());
        ASSERT_TRUE(k.ready) << k.kelvo.err();
        const std::string open = std::string("File.Open (\"") + KELVO_DEMOFIRM_ELF + "\");\r\n";
        ASSERT_NE(k.Ask(std::string("File.Open(\"") + KELVO_DEMOFIRM_ELF + "\");\n", open).find(open),
                  std::string::npos);
        const std::string kept = "Edit.Preference (PREF_TERMINAL_NO_CONTROL_CHARS, 0);\r\n";
        ASSERT_NE(k.Ask("Edit.Preference(PREF_TERMINAL_NO_CONTROL_CHARS, 0, 1);\n", kept).find(kept), std::string::npos);
        EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
    }
    int writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if ((event->mask & IN_MOVED_TO) && event->len && std::string(event->name) == "Kelvo.conf") ++writes;
            p += sizeof(inotify_event) + event->len;
        }
    close(watch);
    // The start's changes, the open's, the command's and the exit's: a write each at most.
    EXPECT_GT(writes, 0);
    EXPECT_LE(writes, 6) << "writes of the settings file";
    const std::string text = kelvo::test::ReadFile((folder / "Kelvo.conf").string());
    EXPECT_NE(text.find("PREF_TERMINAL_NO_CONTROL_CHARS=0"), std::string::npos) << text;
    EXPECT_NE(text.find("demofirm.elf"), std::string::npos) << text;
}

// Projects whose OnProjectLoad opens a project of the chain that opened them (a
// project itself, two or three that open each other, the same file under
// another name) reloaded about 45 times a second without end. The open that
// comes back is refused with the chain on its line; each project of the chain
// loads once, the port answers within a second of Kelvo's processor time, and
// the memory stays below twice what a plain project's open took.
TEST_F(KelvoProgram, ProjectsThatOpenThemselvesAreRefusedWithTheChain) {
    const auto project = [this](const std::string& name, const std::string& opens) {
        const std::string path = (out_ / name).string();
        kelvo::test::WriteFile(path, "void OnProjectLoad (void) {\n  Util.Log (\"Project " + name + " loads\");\n" +
                                         (opens.empty() ? "" : "  File.Open (\"" + (out_ / opens).string() + "\");\n") +
                                         "}\n");
        return path;
    };
    const std::string plain = project("plain.hdebug", "");
    project("self.hdebug", "self.hdebug");
    project("a.hdebug", "b.hdebug");
    project("b.hdebug", "a.hdebug");
    project("x.hdebug", "y.hdebug");
    project("y.hdebug", "z.hdebug");
    project("z.hdebug", "x.hdebug");
    project("named.hdebug", "link.hdebug");
    std::filesystem::create_symlink(out_ / "named.hdebug", out_ / "link.hdebug");
    const auto at = [this](const std::string& name) { return (out_ / name).string(); };
    const struct {
        const char* open;
        std::vector<std::string> loads;  // each once
        const char* refused;             // what the last project's File.Open names
        std::vector<std::string> chain;  // the refusal's, by the files' own names
    } cases[] = {
        {"self.hdebug", {"self.hdebug"}, "self.hdebug", {"self.hdebug", "self.hdebug"}},
        {"a.hdebug", {"a.hdebug", "b.hdebug"}, "a.hdebug", {"a.hdebug", "b.hdebug", "a.hdebug"}},
        {"x.hdebug", {"x.hdebug", "y.hdebug", "z.hdebug"}, "x.hdebug", {"x.hdebug", "y.hdebug", "z.hdebug", "x.hdebug"}},
        {"named.hdebug", {"named.hdebug"}, "link.hdebug", {"named.hdebug", "named.hdebug"}},
    };
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string halted = "Debug.IsHalted(); // returns";
    std::string got = k.Ask("File.Open(\"" + plain + "\");\n", "Project plain.hdebug loads\r\n");
    ASSERT_NE(got.find("Project plain.hdebug loads"), std::string::npos) << got;
    const long plainPeak = PeakKiB(k.kelvo.pid());
    ASSERT_GT(plainPeak, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        std::string chain;
        for (const std::string& name : c.chain) chain += (chain.empty() ? "" : " -> ") + at(name);
        const std::string refusal = "File.Open (\"" + at(c.refused) + "\"): Project \"" + at(c.chain.front()) +
                                    "\" is not opened again: it is being opened already (" + chain + ")";
        const size_t answers = Count(got, halted);
        k.client->Send("File.Open(\"" + at(c.open) + "\");\n");
        got = k.client->ReadUntil(refusal, 10000);
        ASSERT_NE(got.find(refusal), std::string::npos) << "no refusal: the projects reload\n"
                                                        << got.substr(got.size() > 2000 ? got.size() - 2000 : 0);
        const qint64 refusedAt = CpuMs(k.kelvo.pid());
        k.client->Send("Debug.IsHalted();\n");
        (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(halted, 10), halted) > answers; }, 10000);
        EXPECT_GT(Count(got, halted), answers);
        EXPECT_LT(CpuMs(k.kelvo.pid()) - refusedAt, 1000) << "Kelvo's processor after the refusal";
        // Nothing reloads behind the refusal: every project of the chain loaded once.
        for (const std::string& name : c.loads) EXPECT_EQ(Count(got, "Project " + name + " loads\r\n"), 1u) << name;
        EXPECT_EQ(Count(got, refusal), 1u);
    }
    EXPECT_LT(PeakKiB(k.kelvo.pid()), 2 * plainPeak) << "a plain project's open: " << plainPeak << " KiB";
    // The user's own open of a project of a chain is a new chain: it loads again.
    const size_t refusals = Count(got, "is not opened again");
    k.client->Send("File.Open(\"" + at("self.hdebug") + "\");\n");
    (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil("", 10), "is not opened again") > refusals; }, 10000);
    EXPECT_EQ(Count(got, "Project self.hdebug loads\r\n"), 2u) << got.substr(got.size() > 2000 ? got.size() - 2000 : 0);
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// User files that count far beyond a session: ten thousand memory windows, a
// hundred thousand breakpoints, more watched expressions than a window keeps.
// Each restores what a session holds (16 windows of a kind, the device's 256
// breakpoints, 1,000 expressions of a watch window), says once what it
// refused, the open costs Kelvo's processor within three seconds of its honest
// twin's (the same project with only what a session keeps: restoring 16 memory
// windows alone takes two seconds of it under the address checker), the port
// answers within a second more of it, and the memory stays below twice what a
// plain project's open took.
TEST_F(KelvoProgram, UserFilesThatCountBeyondASessionRestoreItsLimitsAndSayWhatTheyRefused) {
    const auto project = [this](const std::string& name, const std::string& user) {
        const std::string path = (out_ / name).string();
        kelvo::test::WriteFile(path, "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F401CB\");\n  Util.Log (\"Project " +
                                         name + " loads\");\n}\n");
        kelvo::test::WriteFile(path + ".user", user);
        return path;
    };
    const auto lines = [](int count, const std::function<std::string(int)>& line) {
        std::string text;
        for (int i = 0; i < count; ++i) text += line(i) + "\n";
        return text;
    };
    const std::string plain = project("plain.hdebug", "");
    const auto window = [](int i) {
        return "OpenWindow=\"Memory " + std::to_string(i + 1) + "\", DockArea=BOTTOM, x=" + std::to_string(i) +
               ", y=0, w=200, h=200, EditorAddress=0x20000000";
    };
    const auto breakpoint = [](int i) {
        char line[64];
        std::snprintf(line, sizeof line, "Breakpoint=0x%08X, State=BP_STATE_ON", 0x08000000u + 2u * unsigned(i));
        return std::string(line);
    };
    const auto watch = [](int i) {
        return "WatchedExpression=\"" + std::to_string(i) + "+1\", RefreshState=2, Window=Watched Data 1";
    };
    const struct {
        const char* name;
        std::string user;
        std::string kept;  // what a session keeps of it: the honest twin's user file
        std::vector<std::string> refused;  // what the one message lists
    } cases[] = {
        {"windows.hdebug", lines(10000, window), lines(16, window), {"9,984 of 10,000 Memory windows (at most 16)"}},
        {"breakpoints.hdebug",
         lines(100000, breakpoint),
         lines(256, breakpoint),
         {"67,232 of 100,000 lines (at most 32,768)", "32,512 of 32,768 breakpoints (at most 256)"}},
        {"watches.hdebug",
         lines(10000, watch),
         lines(1000, watch),
         {"9,000 of 10,000 watched expressions of Watched Data 1 (at most 1,000)"}},
    };
    // The peak measured is the product's: under AddressSanitizer its quarantine of freed
    // blocks (256 MiB) would count what the large files' parses leave there.
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
    KelvoOnPort k(out_.path());
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const qint64 plainFrom = CpuMs(k.kelvo.pid());
    std::string got = k.Ask("File.Open(\"" + plain + "\");\n", "Project plain.hdebug loads\r\n");
    const qint64 plainMs = CpuMs(k.kelvo.pid()) - plainFrom;
    const std::string halted = "Debug.IsHalted(); // returns";
    got = k.Ask("Debug.IsHalted();\n", halted);
    const long plainPeak = PeakKiB(k.kelvo.pid());
    ASSERT_GT(plainPeak, 0);
    const std::string note = "\": not restored beyond the limits: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The honest twin first: the same project with only what a session keeps.
        const std::string twin = project(std::string("kept_") + c.name, c.kept);
        const std::string twinLoads = std::string("Project kept_") + c.name + " loads\r\n";
        const size_t twinAnswers = Count(got, halted);
        const qint64 twinFrom = CpuMs(k.kelvo.pid());
        k.client->Send("File.Open(\"" + twin + "\");\n");
        (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(twinLoads, 10), twinLoads) > 0; }, 60000);
        k.client->Send("Debug.IsHalted();\n");
        (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(halted, 10), halted) > twinAnswers; }, 60000);
        ASSERT_GT(Count(got, halted), twinAnswers) << "the honest twin's open did not end within a minute";
        const qint64 keptMs = CpuMs(k.kelvo.pid()) - twinFrom;
        const std::string path = project(c.name, c.user);
        const std::string message = "User file \"" + path + ".user" + note;
        const size_t notes = Count(got, note), answers = Count(got, halted);
        const qint64 from = CpuMs(k.kelvo.pid());
        k.client->Send("File.Open(\"" + path + "\");\n");
        (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(message, 10), message) > 0; }, 60000);
        const qint64 restored = CpuMs(k.kelvo.pid()) - from;
        const std::string line = LineWith(got, message);
        ASSERT_FALSE(line.empty()) << "no message within a minute";
        // The open as a whole (the project's script, the device's plug-in, the
        // windows): Kelvo's processor time within three seconds of the honest twin's
        // open; before, half a minute of it.
        EXPECT_LT(restored, keptMs + kAnswerMs) << line;
        for (const std::string& part : c.refused) EXPECT_NE(line.find(part), std::string::npos) << line << "\nlacks: " << part;
        EXPECT_EQ(Count(got, note), notes + 1) << "one message";
        const qint64 notedAt = CpuMs(k.kelvo.pid());
        k.client->Send("Debug.IsHalted();\n");
        (void)QTest::qWaitFor([&] { return Count(got = k.client->ReadUntil(halted, 10), halted) > answers; }, 60000);
        EXPECT_GT(Count(got, halted), answers);
        EXPECT_LT(CpuMs(k.kelvo.pid()) - notedAt, 1000) << "Kelvo's processor after the message";
        std::printf("%s: restored in %lld ms of processor time (the honest twin %lld ms, a plain project %lld ms), "
                    "peak %ld KiB (a plain project's %ld KiB)\n",
                    c.name, static_cast<long long>(restored), static_cast<long long>(keptMs),
                    static_cast<long long>(plainMs), PeakKiB(k.kelvo.pid()), plainPeak);
        EXPECT_LT(PeakKiB(k.kelvo.pid()), 2 * plainPeak);
    }
    // A session holds no more than its file restores: a 17th memory window is refused.
    std::string shows;
    for (int i = 0; i < 17; ++i) shows += "Window.Show(\"Memory\");\n";
    const std::string refused = "Window.Show (\"Memory\"): At most 16 Memory windows are open at once.";
    got = k.Ask(shows, refused);
    EXPECT_EQ(Count(got, refused), 1u) << got.substr(got.size() > 2000 ? got.size() - 2000 : 0);
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// Program files cut short at every part readelf shows (the ELF header, the
// program headers, the sections' bytes, the section headers): the echo names
// why the file does not open instead of saying it is not there.
TEST_F(KelvoProgram, ATruncatedProgramFileSaysWhy) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string bytes = kelvo::test::ReadFile(KELVO_DEMOFIRM_ELF);
    const std::string headers = kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-hW", KELVO_DEMOFIRM_ELF}).out;
    const auto field = [&](const std::string& name) {
        const std::string line = LineWith(headers, name);
        return size_t(std::stoul(line.substr(line.find(':') + 1)));
    };
    const size_t phoff = field("Start of program headers:"), shoff = field("Start of section headers:");
    const SectionRow text = ReadelfSection(KELVO_DEMOFIRM_ELF, ".text");
    ASSERT_GT(shoff, phoff);
    const std::string notExec = "error (1): Not an executable ELF file.", size = "error (8): Unexpected file size.";
    const struct {
        const char* name;
        size_t length;
        const std::string& reason;
    } cases[] = {
        {"InTheIdentification", 10, notExec},
        {"InTheElfHeader", 40, size},
        {"InTheProgramHeaders", phoff + 10, size},
        {"InTheCode", size_t(text.offset) + text.size / 2, size},
        {"BeforeTheSectionHeaders", shoff - 1, size},
        {"InTheSectionHeaders", shoff + 40 * 3 + 7, size},
        {"LastByteMissing", bytes.size() - 1, size},
    };
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    for (const auto& c : cases) {
        const std::string elf = (out_ / (std::string(c.name) + ".elf")).string();
        kelvo::test::WriteFile(elf, bytes.substr(0, c.length));
        const std::string error = "File.Open (\"" + elf + "\"): ";
        const std::string got = k.Ask("File.Open(\"" + elf + "\");\n", error);
        EXPECT_EQ(LineWith(got, error), error + c.reason) << c.name;
    }
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

TEST_F(KelvoProgram, NoListenerWithoutThePortOption) {
    // Without the option the automation thread says nothing of its start: the wait is
    // for the thread and for the start-up's project load, which comes after it.
    const std::string project = (out_ / "quiet.hdebug").string(), log = (out_ / "quiet.log").string();
    kelvo::test::WriteFile(project, "void OnProjectLoad (void) {\n  Util.Log (\"Quiet project loads\");\n}\n");
    kelvo::test::BackgroundProcess kelvo({KELVO_BINARY, "-unattended", "-trustproject", "-project", project, "-logfile", log,
                                          "-loginterval", "0"},
                                         out_.path());
    ASSERT_TRUE(kelvo.started());
    const auto automationThread = [&] {
        const std::filesystem::path tasks = "/proc/" + std::to_string(kelvo.pid()) + "/task";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec))
            if (kelvo::test::ReadFile((task.path() / "comm").string()).rfind("Automation", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !kelvo.running() || (automationThread() && kelvo::test::ReadFile(log).find("Quiet project loads") != std::string::npos); },
        60000))
        << kelvo::test::ReadFile(log);
    ASSERT_TRUE(kelvo.running()) << kelvo.err();
    EXPECT_TRUE(automationThread());
    EXPECT_TRUE(ListeningLines(kelvo.pid()).empty());
    kelvo.stop();
}

// Rows the Source Files window sorts alike keep one order from run to run: the
// program's six files of one name, exported through the port, follow the order
// of their paths as gdb names them, the file on its own before them.
TEST_F(KelvoProgram, SameNamedSourceFilesExportInTheOrderOfTheirPaths) {
    const std::string elf = KELVO_SAME_NAMES_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    // gdb lists the files comma-separated: "/…/same_names/main.c, /…/adc/util.c, …".
    const kelvo::test::ToolResult gdb =
        kelvo::test::RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf, "-ex", "info sources"});
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    std::vector<std::string> utils;
    std::string mainFile;
    for (const std::string& line : kelvo::test::SplitLines(gdb.out)) {
        std::stringstream list(line);
        for (std::string item; std::getline(list, item, ',');) {
            item.erase(0, item.find_first_not_of(' '));
            const std::string name = item.substr(item.find_last_of('/') + 1);
            if (name == "util.c") utils.push_back(item);
            if (name == "main.c") mainFile = item;
        }
    }
    std::sort(utils.begin(), utils.end());
    utils.erase(std::unique(utils.begin(), utils.end()), utils.end());
    ASSERT_EQ(utils.size(), 6u) << gdb.out;
    ASSERT_FALSE(mainFile.empty()) << gdb.out;

    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string csv = (out_ / "sources.csv").string();
    const std::string echo = "Window.Export (\"Source Files\", \"" + csv + "\");\r\n";
    const std::string got = k.Ask("File.Open(\"" + elf + "\");\nWindow.Export(\"Source Files\", \"" + csv + "\");\n", echo);
    ASSERT_NE(got.find(echo), std::string::npos) << got;
    const std::vector<std::string> lines = kelvo::test::SplitLines(kelvo::test::ReadFile(csv));
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> header = kelvo::test::CsvFields(lines[0]);
    const auto column = [&](const char* title) { return size_t(std::find(header.begin(), header.end(), title) - header.begin()); };
    const size_t file = column("File"), path = column("Path");
    ASSERT_LT(path, header.size()) << lines[0];
    std::vector<std::string> paths;
    for (size_t r = 1; r < lines.size(); ++r) {
        const std::vector<std::string> f = kelvo::test::CsvFields(lines[r]);
        ASSERT_GT(f.size(), path) << lines[r];
        EXPECT_TRUE(f[file] == "main.c" || f[file] == "util.c") << lines[r];
        paths.push_back(f[path]);
    }
    std::vector<std::string> want{mainFile};
    want.insert(want.end(), utils.begin(), utils.end());
    EXPECT_EQ(paths, want);
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// A union is a scope of C++ as a class is, and nested types read outermost
// first: a union's static member is named and evaluated as Word::shared, one
// of a structure in a class as Counter::Slot::used, a method of a union in a
// structure is listed as Outer::Inner::Get, as gdb and nm -C name them. The
// addresses come from gdb's print of the same names.
TEST_F(KelvoProgram, MembersOfUnionsAreNamedByTheirScope) {
    const std::string elf = KELVO_UNION_SCOPE_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    const std::vector<std::string> data{"Word::shared", "Counter::hidden", "Counter::visible", "Counter::Slot::used",
                                        "Outer::Inner::deep"};
    std::vector<std::string> gdbArgs{KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf};
    for (const std::string& name : data) gdbArgs.insert(gdbArgs.end(), {"-ex", "print/x (unsigned)&" + name});
    const kelvo::test::ToolResult gdb = kelvo::test::RunTool(gdbArgs);
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    std::vector<std::string> addresses;
    static const std::regex printed(R"(^\$\d+ = (0x[0-9a-f]+)$)");
    for (const std::string& line : kelvo::test::SplitLines(gdb.out))
        if (std::smatch m; std::regex_search(line, m, printed)) addresses.push_back(m[1].str());
    ASSERT_EQ(addresses.size(), data.size()) << gdb.out << gdb.err;
    // The methods as nm -C names them, without their parameter lists.
    std::vector<std::string> methods;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_NM, "-C", elf}).out)) {
        const size_t open = line.find('('), name = line.find(' ', line.find(' ') + 1) + 1;
        if (open != std::string::npos && line.find("::") < open) methods.push_back(line.substr(name, open - name));
    }
    std::sort(methods.begin(), methods.end());
    ASSERT_EQ(methods, (std::vector<std::string>{"Counter::Sum", "Outer::Inner::Get", "Word::Twice"}));

    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string csv = (out_ / "functions.csv").string();
    std::string ask = "File.Open(\"" + elf + "\");\n";
    for (const std::string& name : data) ask += "Elf.GetExprValue(\"&" + name + "\");\n";
    ask += "Window.Export(\"Functions\", \"" + csv + "\");\n";
    const std::string echo = "Window.Export (\"Functions\", \"" + csv + "\");\r\n";
    const std::string got = k.Ask(ask, echo);
    ASSERT_NE(got.find(echo), std::string::npos) << got;
    for (size_t i = 0; i < data.size(); ++i) {
        // Kelvo's value in eight digits, gdb's without leading zeros.
        const std::string digits = addresses[i].substr(2);
        const std::string want = "Elf.GetExprValue (\"&" + data[i] + "\"); // returns 0x" +
                                 std::string(8 - std::min<size_t>(8, digits.size()), '0') + digits;
        std::string upper = want;
        std::transform(upper.begin() + upper.find("0x") + 2, upper.end(), upper.begin() + upper.find("0x") + 2,
                       [](unsigned char c) { return char(std::toupper(c)); });
        EXPECT_TRUE(got.find(want) != std::string::npos || got.find(upper) != std::string::npos) << want << "\n" << got;
    }
    std::vector<std::string> listed;
    const std::vector<std::string> lines = kelvo::test::SplitLines(kelvo::test::ReadFile(csv));
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> header = kelvo::test::CsvFields(lines[0]);
    const size_t column = size_t(std::find(header.begin(), header.end(), "Name") - header.begin());
    ASSERT_LT(column, header.size()) << lines[0];
    for (size_t r = 1; r < lines.size(); ++r) {
        const std::vector<std::string> f = kelvo::test::CsvFields(lines[r]);
        ASSERT_GT(f.size(), column) << lines[r];
        if (f[column].find("::") < f[column].find('(')) listed.push_back(f[column].substr(0, f[column].find('(')));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, methods);
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// The section report, asked through the port, files each allocated section as
// readelf -S describes it: code, read-only and writable data, and as
// zero-initialised data every uninitialised section that holds bss (.bss,
// small data's .sbss, per-thread .tbss), while .noinit, which the start-up
// leaves alone, is writable data.
TEST_F(KelvoProgram, SectionReportFilesEveryBssAsZeroInitialised) {
    const std::string elf = KELVO_BSS_KINDS_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_RISCV_READELF));
    const kelvo::test::ToolResult readelf = kelvo::test::RunTool({KELVO_PEER_RISCV_READELF, "-SW", elf});
    ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
    // "[ 4] .sbss NOBITS 8000104c 00104c 000004 00 WA 0 0 4": name, type, size, flags.
    static const std::regex row(R"(\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Za-z]*)\s)");
    std::map<std::string, std::array<uint64_t, 4>> want;  // Code, RO Data, RW Data, ZI Data
    for (const std::string& line : kelvo::test::SplitLines(readelf.out)) {
        std::smatch m;
        if (!std::regex_search(line, m, row) || m[4].str().find('A') == std::string::npos) continue;
        const std::string name = m[1], type = m[2], flags = m[4];
        std::array<uint64_t, 4> v{};
        const uint64_t size = std::stoull(m[3].str(), nullptr, 16);
        if (flags.find('X') != std::string::npos) v[0] = size;
        else if (type == "PROGBITS") v[flags.find('W') != std::string::npos ? 2 : 1] = size;
        else if (type == "NOBITS") v[name.find("bss") != std::string::npos ? 3 : 2] = size;
        want[name] = v;
    }
    for (const char* name : {".bss", ".sbss", ".tbss", ".noinit", ".text"}) ASSERT_TRUE(want.count(name)) << name << readelf.out;

    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string echo = "Elf.PrintSectionInfo (1); // returns";
    const std::string got = k.Ask("File.Open(\"" + elf + "\");\nElf.PrintSectionInfo(1);\n", echo);
    ASSERT_NE(got.find(echo), std::string::npos) << got;
    std::map<std::string, std::array<uint64_t, 4>> listed;
    bool inReport = false;
    for (const std::string& line : kelvo::test::SplitLines(got)) {
        if (line.rfind("Data sections:", 0) == 0) inReport = true;
        if (!inReport || line.empty() || line[0] != '.') continue;
        // Name, address, then the four sizes (no digit groups in these small numbers).
        std::istringstream fields(line);
        std::string name, address;
        std::array<uint64_t, 4> v{};
        fields >> name >> address >> v[0] >> v[1] >> v[2] >> v[3];
        ASSERT_FALSE(fields.fail()) << line;
        listed[name] = v;
    }
    EXPECT_EQ(listed, want) << got;
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// The warning about functions in several address ranges comes once for each
// open of such a program: not again when the device's core support loads
// later and the ranges are read anew with its merge of near pieces, and once
// more for the next open. (The program's inlined code has pieces further
// apart than llvm-dwarfdump shows any merge to join.)
TEST_F(KelvoProgram, TheWarningOfFunctionsInSeveralPiecesComesOncePerOpen) {
    const std::string elf = KELVO_SPLIT_INLINE_ELF;
    KELVO_REQUIRE_PEER(elf);
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_LLVM_DWARFDUMP));
    // The largest gap between the pieces of one inlined instance.
    uint64_t widest = 0;
    {
        const kelvo::test::ToolResult dump = kelvo::test::RunTool({KELVO_PEER_LLVM_DWARFDUMP, "--debug-info", elf});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        static const std::regex piece(R"(^\s*\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
        bool inlined = false;
        uint64_t lastEnd = 0;
        for (const std::string& line : kelvo::test::SplitLines(dump.out)) {
            std::smatch m;
            if (line.find("DW_TAG_") != std::string::npos) inlined = line.find("DW_TAG_inlined_subroutine") != std::string::npos;
            if (line.find("DW_AT_ranges") != std::string::npos) lastEnd = 0;
            if (!inlined || !std::regex_search(line, m, piece)) continue;
            const uint64_t start = std::stoull(m[1].str(), nullptr, 16), end = std::stoull(m[2].str(), nullptr, 16);
            if (lastEnd && start > lastEnd) widest = std::max(widest, start - lastEnd);
            lastEnd = std::max(lastEnd, end);
        }
    }
    ASSERT_GT(widest, 4u) << "no inlined instance with pieces more than an instruction apart";

    const std::string log = (out_ / "kelvo.log").string();
    KelvoOnPort k(out_.path(), {"-logfile", log, "-loginterval", "0"});
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    const std::string open = "File.Open(\"" + elf + "\");\n";
    const std::string last = "Debug.IsHalted(); // returns";
    const std::string got = k.Ask(open + "Project.SetDevice(\"STM32F401CB\");\n" + open + "Debug.IsHalted();\n", last);
    ASSERT_NE(got.find(last), std::string::npos) << got;
    EXPECT_NE(got.find("Project.SetDevice (\"STM32F401CB\");\r\n"), std::string::npos) << got;
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();

    // Each open's tables start with its producers; the warning lines of each.
    const std::string warning = " contains functions with multi-piece address ranges. These are currently not supported "
                                "and reduced to first piece.";
    std::vector<int> perOpen;
    int beforeAnyOpen = 0;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::ReadFile(log))) {
        if (line.find("Initialized producers:") != std::string::npos) perOpen.push_back(0);
        if (line.find(warning) == std::string::npos) continue;
        ++(perOpen.empty() ? beforeAnyOpen : perOpen.back());
    }
    EXPECT_EQ(beforeAnyOpen, 0);
    EXPECT_EQ(perOpen, (std::vector<int>{1, 1})) << kelvo::test::ReadFile(log);
}

namespace {

// demofirm without its debugging sections, as objcopy's --strip-debug leaves it
// or with every .debug_* section removed by name: its symbol table stays.
std::string WithoutDebugSections(const std::filesystem::path& folder, const std::string& name, bool byName) {
    const std::string out = (folder / name).string();
    std::vector<std::string> args{KELVO_PEER_ARM_OBJCOPY};
    if (byName) {
        const std::string sections = kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-SW", KELVO_DEMOFIRM_ELF}).out;
        static const std::regex debug(R"(\]\s+(\.debug_\w+)\s)");
        for (const std::string& line : kelvo::test::SplitLines(sections))
            if (std::smatch m; std::regex_search(line, m, debug)) args.insert(args.end(), {"--remove-section", m[1].str()});
    } else {
        args.push_back("--strip-debug");
    }
    args.insert(args.end(), {KELVO_DEMOFIRM_ELF, out});
    return kelvo::test::RunTool(args).exitCode == 0 ? out : "";
}

// The log lines of each program open: from the end of the one before to the
// console's "completed" line of this one.
std::vector<std::string> LogPerOpen(const std::string& log) {
    std::vector<std::string> opens(1);
    for (const std::string& line : kelvo::test::SplitLines(log)) {
        opens.back() += line + "\n";
        if (line.find("File.Open: completed in") != std::string::npos) opens.emplace_back();
    }
    opens.pop_back();
    return opens;
}

// Asks k the lines `ask` until `echo`, ends it and gives the log of each open it
// made; none (the failure reported) where no answer came.
std::vector<std::string> OpensAsked(KelvoOnPort& k, const std::string& ask, const std::string& echo, const std::string& log) {
    const std::string got = k.Ask(ask, echo);
    EXPECT_NE(got.find(echo), std::string::npos) << got;
    if (got.find(echo) == std::string::npos) return {};
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
    return LogPerOpen(kelvo::test::ReadFile(log));
}

}  // namespace

// A program without debugging sections (stripped, or every .debug_* section
// removed) opens without a libdwarf context: its load writes the statistics
// block with zero DWARF counts and readelf's number of symbols, says that there
// are no call frames, and no error; its functions come from the symbol table.
// A program whose debugging sections are broken (two of them named .debug_info)
// still reports that the debug information cannot be read.
TEST_F(KelvoProgram, AProgramWithoutDebugSectionsOpensWithZeroCountsAndItsBrokenTwinSaysWhy) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    // Two sections of one name: .debug_line's header takes .debug_info's name.
    std::string twin = kelvo::test::ReadFile(KELVO_DEMOFIRM_ELF);
    {
        const SectionRow info = ReadelfSection(KELVO_DEMOFIRM_ELF, ".debug_info"), line = ReadelfSection(KELVO_DEMOFIRM_ELF, ".debug_line");
        ASSERT_GE(info.index, 0);
        ASSERT_GE(line.index, 0);
        uint32_t shoff = 0;
        uint16_t shentsize = 0;
        std::memcpy(&shoff, twin.data() + 32, 4);
        std::memcpy(&shentsize, twin.data() + 46, 2);
        std::memcpy(twin.data() + shoff + size_t(line.index) * shentsize, twin.data() + shoff + size_t(info.index) * shentsize, 4);
    }
    const std::string twinElf = (out_ / "two_info_sections.elf").string();
    kelvo::test::WriteFile(twinElf, twin);
    const struct {
        const char* name;
        std::string elf;
        bool broken;
    } cases[] = {
        {"StrippedOfDebug", WithoutDebugSections(out_.path(), "stripped.elf", false), false},
        {"EveryDebugSectionRemoved", WithoutDebugSections(out_.path(), "removed.elf", true), false},
        {"TwoInfoSections", twinElf, true},
    };
    for (const auto& c : cases) ASSERT_FALSE(c.elf.empty()) << c.name;
    ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-SW", cases[1].elf}).out.find(".debug_"), std::string::npos);
    // readelf's count of the symbol table's entries; nm's functions.
    const auto elfSymbols = [](const std::string& elf) {
        const std::string symbols = kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-sW", elf}).out;
        static const std::regex entries(R"(Symbol table '\.symtab' contains (\d+) entries)");
        std::smatch m;
        return std::regex_search(symbols, m, entries) ? m[1].str() + " ELF symbols\n" : std::string("no symbol table");
    };
    std::vector<std::string> listed;  // as the Functions window's export names nm's functions
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_NM, cases[0].elf}).out)) {
        std::istringstream in(line);
        std::string address, kind, name;
        if (!(in >> address >> kind >> name) || (name != "main" && name != "_CalcPrimes" && name != "_start")) continue;
        std::transform(address.begin(), address.end(), address.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
        listed.push_back("\"" + name + "\",0x" + address + ",");
    }
    ASSERT_EQ(listed.size(), 3u);

    const std::string log = (out_ / "kelvo.log").string();
    KelvoOnPort k(out_.path(), {"-logfile", log, "-loginterval", "0"});
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    std::string ask;
    for (const auto& c : cases) ask += "File.Open(\"" + c.elf + "\");\nWindow.Export(\"Functions\", \"" + c.elf + ".csv\");\n";
    const std::string last = "Window.Export (\"Functions\", \"" + twinElf + ".csv\");\r\n";
    const std::string got = k.Ask(ask, last);
    ASSERT_NE(got.find(last), std::string::npos) << got;
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();

    const std::vector<std::string> opens = LogPerOpen(kelvo::test::ReadFile(log));
    ASSERT_EQ(opens.size(), std::size(cases)) << kelvo::test::ReadFile(log);
    static const std::regex zero(R"(\s0 (DWARF symbols|Funcs|InlineFuncs|Global variables|Types|Members|Local variables|)"
                                 R"(Compilation units|SrcLines|Namespaces|Namespace extensions|Macros|FDEs|CIEs)$)");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string& open = opens[i];
        size_t zeros = 0;
        for (const std::string& line : kelvo::test::SplitLines(open)) zeros += std::regex_search(line, zero) ? 1 : 0;
        const bool initError = open.find("Failed to initialize DWARF debug information parser") != std::string::npos;
        EXPECT_EQ(initError, c.broken) << c.name << "\n" << open;
        if (c.broken) {
            EXPECT_EQ(open.find("Total init time:"), std::string::npos) << c.name << "\n" << open;
            continue;
        }
        EXPECT_EQ(zeros, 14u) << c.name << "\n" << open;
        EXPECT_NE(open.find(elfSymbols(c.elf)), std::string::npos) << c.name << ": " << elfSymbols(c.elf) << open;
        for (const char* line : {"ebug_info size: 0\n", "ebug_types size: 0\n", "DWARF Version: 0\n", "Total init time:",
                                 "Could not parse call frame information"})
            EXPECT_NE(open.find(line), std::string::npos) << c.name << ": " << line << "\n" << open;
        // The functions of the symbol table are listed.
        const std::string csv = kelvo::test::ReadFile(c.elf + ".csv");
        for (const std::string& function : listed)
            EXPECT_NE(csv.find(function), std::string::npos) << c.name << ": " << function << "\n" << csv;
    }
}

namespace {

// nm's address of each name (the Thumb bit of a function cleared), in the order asked.
std::vector<uint64_t> NmAddresses(const std::string& elf, const std::vector<std::string>& names) {
    std::map<std::string, uint64_t> found;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_NM, elf}).out)) {
        std::istringstream in(line);
        std::string address, kind, name;
        if (!(in >> address >> kind >> name)) continue;
        const uint64_t a = std::stoull(address, nullptr, 16);
        found[name] = std::strchr("TtWw", kind[0]) ? a & ~1ull : a;
    }
    std::vector<uint64_t> out;
    for (const std::string& name : names) out.push_back(found.count(name) ? found[name] : ~0ull);
    return out;
}

// The value Kelvo's console answers for each expression, "-1" for an error.
std::vector<std::string> ExprValues(const std::string& got, const std::vector<std::string>& expressions) {
    std::vector<std::string> out;
    for (const std::string& e : expressions) {
        const std::string line = LineWith(got, "Elf.GetExprValue (\"" + e + "\"); // returns ");
        out.push_back(line.empty() ? "none" : line.substr(line.find("// returns ") + 11));
    }
    return out;
}

std::string HexAnswer(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

// A program without debug information: the value of a function of its symbol
// table is the function's address, as nm gives it (global, file-local and weak
// functions), and a data object's address is its own.
TEST_F(KelvoProgram, SymbolTableFunctionsOfAStrippedProgramEvaluateToTheirAddresses) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string elf = WithoutDebugSections(out_.path(), "stripped.elf", false);
    ASSERT_FALSE(elf.empty());
    const std::vector<std::string> names{"main", "_CalcPrimes", "WWDG_IRQHandler", "NumPrimes"};
    const std::vector<std::string> expressions{"main", "_CalcPrimes", "WWDG_IRQHandler", "&NumPrimes"};
    std::vector<std::string> want;
    for (uint64_t a : NmAddresses(elf, names)) {
        ASSERT_NE(a, ~0ull);
        want.push_back(HexAnswer(a));
    }
    KelvoOnPort k(out_.path());
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    std::string ask = "File.Open(\"" + elf + "\");\n";
    for (const std::string& e : expressions) ask += "Elf.GetExprValue(\"" + e + "\");\n";
    const std::string last = "Debug.IsHalted(); // returns";
    const std::string got = k.Ask(ask + "Debug.IsHalted();\n", last);
    EXPECT_EQ(ExprValues(got, expressions), want) << got;
    EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
}

// Project.RelocateSymbols moves what the program file reports: given before the
// program opens ("*": every address) or while it is open (one section's range),
// the value of a function and the address of a data object are nm's address plus
// the offset where the range holds it, with debug information and without.
TEST_F(KelvoProgram, RelocatedSymbolsEvaluateToNmsAddressPlusTheOffset) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string stripped = WithoutDebugSections(out_.path(), "stripped.elf", false);
    ASSERT_FALSE(stripped.empty());
    const std::vector<std::string> names{"main", "_CalcPrimes", "NumPrimes", "aIsPrime"};
    const std::vector<std::string> expressions{"main", "_CalcPrimes", "&NumPrimes", "&aIsPrime"};
    const std::vector<uint64_t> nm = NmAddresses(KELVO_DEMOFIRM_ELF, names);
    for (uint64_t a : nm) ASSERT_NE(a, ~0ull);
    const SectionRow text = ReadelfSection(KELVO_DEMOFIRM_ELF, ".text");
    ASSERT_GT(text.size, 0u);
    const auto inText = [&](uint64_t a) { return a >= text.address && a < uint64_t(text.address) + text.size; };
    ASSERT_TRUE(inText(nm[1]) && !inText(nm[0])) << "the fixture has a function in .text and one outside it";
    const struct {
        const char* name;
        bool beforeOpen;
        const char* range;
        int64_t offset;
    } cases[] = {
        {"EveryAddressBeforeTheOpen", true, "*", 0x1000},
        {"TextWhileOpen", false, ".text", 0x200},
    };
    for (const std::string& elf : {std::string(KELVO_DEMOFIRM_ELF), stripped}) {
        for (const auto& c : cases) {
            std::vector<std::string> want;
            for (uint64_t a : nm) want.push_back(HexAnswer(std::string(c.range) == "*" || inText(a) ? a + c.offset : a));
            KelvoOnPort k(out_.path());
            ASSERT_TRUE(k.ready) << k.kelvo.err();
            const std::string relocate = "Project.RelocateSymbols(\"" + std::string(c.range) + "\", " + std::to_string(c.offset) + ");\n";
            const std::string open = "File.Open(\"" + elf + "\");\n";
            std::string ask = c.beforeOpen ? relocate + open : open + relocate;
            for (const std::string& e : expressions) ask += "Elf.GetExprValue(\"" + e + "\");\n";
            const std::string last = "Debug.IsHalted(); // returns";
            const std::string got = k.Ask(ask + "Debug.IsHalted();\n", last);
            EXPECT_EQ(ExprValues(got, expressions), want) << c.name << " " << elf << "\n" << got;
            EXPECT_EQ(k.Exit(), 0) << k.kelvo.err();
        }
    }
}

// Programs whose compilation units' first entries name an abbreviation that
// does not exist (the first unit's, the first's and the third's): the open warns
// that it cannot read each such unit (at the unit's offset) and reads every
// other unit, whose functions with code are listed with their source files as
// readelf reads them; the broken units' functions still come from the symbol
// table. A unit whose header claims more than the section holds still ends the
// walk there with the library's error, the units before it read. A last unit
// whose first entry claims children where the section ends is read without them
// (its first child is not asked of the library, whose error return would keep
// the entry it made: the sanitizer's leak report at the exit). Each file is also
// opened with its debugging sections compressed under ".zdebug_" names by
// objcopy: read as its uncompressed twin (and the peer, which reads them too).
TEST_F(KelvoProgram, UnreadableUnitsAreReportedAndTheOtherUnitsAreRead) {
    const std::string fixture = KELVO_SAME_NAMES_ELF;
    KELVO_REQUIRE_PEER(fixture);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    const SectionRow info = ReadelfSection(fixture, ".debug_info");
    ASSERT_GT(info.size, 12u);
    const std::string original = kelvo::test::ReadFile(fixture);

    // readelf's units of the fixture: their offsets and functions with code, and
    // where the last unit's first child starts.
    std::vector<uint64_t> unitOffsets;
    std::vector<std::set<std::string>> unitFunctions;
    uint64_t lastFirstChild = 0;
    {
        static const std::regex unitLine(R"(Compilation Unit @ offset (0x[0-9a-f]+|0):)");
        bool subprogram = false;
        std::string name;
        for (const std::string& line :
             kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "--debug-dump=info", fixture}).out)) {
            if (std::smatch m; std::regex_search(line, m, unitLine)) {
                unitOffsets.push_back(std::stoull(m[1].str(), nullptr, 16));
                unitFunctions.emplace_back();
                lastFirstChild = 0;
            }
            if (const size_t at = line.find("<1><"); at != std::string::npos && !lastFirstChild)
                lastFirstChild = std::stoull(line.substr(at + 4), nullptr, 16);
            if (line.find(": Abbrev Number:") != std::string::npos) {
                subprogram = line.find("<1>") != std::string::npos && line.find("DW_TAG_subprogram") != std::string::npos;
                name.clear();
            }
            if (!subprogram || unitFunctions.empty()) continue;
            if (line.find("DW_AT_name") != std::string::npos) name = line.substr(line.rfind(' ') + 1);
            if (line.find("DW_AT_low_pc") != std::string::npos && !name.empty()) unitFunctions.back().insert(name);
        }
        ASSERT_GE(unitOffsets.size(), 4u) << "the fixture has units after the first";
        for (const auto& functions : unitFunctions) ASSERT_FALSE(functions.empty());
        ASSERT_GT(lastFirstChild, unitOffsets.back());
    }
    // DWARF 5's unit header: length, version, unit type, address size, abbreviation offset.
    for (uint64_t unit : unitOffsets) {
        uint16_t version = 0;
        std::memcpy(&version, original.data() + info.offset + unit + 4, 2);
        ASSERT_EQ(version, 5);
    }
    const auto entryBroken = [&](std::string& bytes, size_t unit) { bytes[info.offset + unitOffsets[unit] + 12] = char(0x7F); };
    // The last unit and the section end where the unit's first child starts (its
    // functions still have their lines).
    const size_t last = unitOffsets.size() - 1;
    const auto lastUnitCut = [&](std::string& bytes) {
        const uint32_t length = uint32_t(lastFirstChild - unitOffsets[last] - 4), size = uint32_t(lastFirstChild);
        std::memcpy(bytes.data() + info.offset + unitOffsets[last], &length, 4);
        uint32_t shoff = 0;
        std::memcpy(&shoff, bytes.data() + 32, 4);
        std::memcpy(bytes.data() + shoff + 40 * info.index + 20, &size, 4);
    };
    const struct {
        const char* name;
        std::vector<size_t> brokenEntries;
        size_t lengthPastTheSection;  // the unit whose length is broken, 0 for none
        std::vector<size_t> unitsRead;
        bool cutLastUnit = false;
        bool compressed = false;
    } cases[] = {
        {"FirstUnitsEntry", {0}, 0, {1, 2, 3, 4, 5, 6}},
        {"FirstAndThirdUnitsEntries", {0, 2}, 0, {1, 3, 4, 5, 6}},
        {"SecondUnitsLength", {}, 1, {0}},
        {"LastUnitCutAtItsFirstChild", {}, 0, {0, 1, 2, 3, 4, 5, 6}, true},
        {"Compressed", {}, 0, {0, 1, 2, 3, 4, 5, 6}, false, true},
        {"CompressedFirstUnitsEntry", {0}, 0, {1, 2, 3, 4, 5, 6}, false, true},
        {"CompressedSecondUnitsLength", {}, 1, {0}, false, true},
        {"CompressedLastUnitCutAtItsFirstChild", {}, 0, {0, 1, 2, 3, 4, 5, 6}, true, true},
    };
    const std::string log = (out_ / "kelvo.log").string();
    KelvoOnPort k(out_.path(), {"-logfile", log, "-loginterval", "0"});
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    std::string ask;
    for (const auto& c : cases) {
        std::string bytes = original;
        for (size_t unit : c.brokenEntries) entryBroken(bytes, unit);
        if (c.lengthPastTheSection) {
            const uint32_t claim = 0x7FFFFF00;
            std::memcpy(bytes.data() + info.offset + unitOffsets[c.lengthPastTheSection], &claim, 4);
        }
        if (c.cutLastUnit) lastUnitCut(bytes);
        const std::string elf = (out_ / (std::string(c.name) + ".elf")).string();
        kelvo::test::WriteFile(elf, bytes);
        if (c.compressed) {
            const kelvo::test::ToolResult z = kelvo::test::RunTool({KELVO_PEER_ARM_OBJCOPY, "--compress-debug-sections=zlib-gnu", elf});
            ASSERT_EQ(z.exitCode, 0) << z.err;
            ASSERT_EQ(ReadelfSection(elf, ".debug_info").index, -1) << c.name;
            ASSERT_EQ(ReadelfSection(elf, ".zdebug_info").index, info.index) << c.name;
        }
        ask += "File.Open(\"" + elf + "\");\nWindow.Export(\"Functions\", \"" + elf + ".csv\");\n";
    }
    const std::string echo = "Window.Export (\"Functions\", \"" + (out_ / cases[std::size(cases) - 1].name).string() + ".elf.csv\");\r\n";
    const std::vector<std::string> opens = OpensAsked(k, ask, echo, log);
    ASSERT_EQ(opens.size(), std::size(cases)) << kelvo::test::ReadFile(log);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string& open = opens[i];
        std::vector<std::string> warned, wantWarned;
        for (const std::string& line : kelvo::test::SplitLines(open))
            if (const size_t at = line.find("debug info for compilation unit "); at != std::string::npos)
                warned.push_back(line.substr(at + 32));
        for (size_t unit : c.brokenEntries) wantWarned.push_back(HexAnswer(unitOffsets[unit]) + ".");
        EXPECT_EQ(warned, wantWarned) << c.name << "\n" << open;
        EXPECT_EQ(open.find("DWARF library error") != std::string::npos, c.lengthPastTheSection != 0 || c.cutLastUnit)
            << c.name << "\n" << open;
        std::set<std::string> want, withSource;
        for (size_t unit : c.unitsRead) want.insert(unitFunctions[unit].begin(), unitFunctions[unit].end());
        const std::vector<std::string> lines =
            kelvo::test::SplitLines(kelvo::test::ReadFile((out_ / c.name).string() + ".elf.csv"));
        ASSERT_FALSE(lines.empty()) << c.name;
        const std::vector<std::string> header = kelvo::test::CsvFields(lines[0]);
        const size_t nameColumn = size_t(std::find(header.begin(), header.end(), "Name") - header.begin());
        const size_t sourceColumn = size_t(std::find(header.begin(), header.end(), "Source") - header.begin());
        ASSERT_LT(std::max(nameColumn, sourceColumn), header.size()) << lines[0];
        for (size_t r = 1; r < lines.size(); ++r) {
            const std::vector<std::string> f = kelvo::test::CsvFields(lines[r]);
            // A function with debug information names its file and line (one of
            // the symbol table only may name the file of the symbol table's last
            // file symbol, without a line).
            if (f.size() > sourceColumn && f[sourceColumn].find(':') != std::string::npos)
                withSource.insert(f[nameColumn].substr(0, f[nameColumn].find('(')));
        }
        EXPECT_EQ(withSource, want) << c.name;
    }
}

// The symbol table is read while the file's DWARF context and its pass over the
// unit headers are made beside it: the log still says what the symbols said
// first (the last function of .text, sized 0 where .text claims 20 MB without
// bytes, is left unsized, at readelf's address), then what the context or the
// pass said (a second ".debug_info": the parser cannot start; a first unit whose
// entry cannot be read: the repair that stops and restarts the readers beside
// the pass, and the walk's warning), each once, and the open completes.
TEST_F(KelvoProgram, TheSymbolTablesMessagesComeBeforeThoseOfTheDebugInformation) {
    const std::string fixture = KELVO_SAME_NAMES_ELF;
    KELVO_REQUIRE_PEER(fixture);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string original = kelvo::test::ReadFile(fixture);
    const SectionRow text = ReadelfSection(fixture, ".text"), info = ReadelfSection(fixture, ".debug_info");
    const SectionRow symtab = ReadelfSection(fixture, ".symtab"), comment = ReadelfSection(fixture, ".comment");
    ASSERT_GE(text.index, 0);
    ASSERT_GE(info.index, 0);
    ASSERT_GE(symtab.index, 0);
    ASSERT_GE(comment.index, 0);
    // readelf's last function of .text: its symbol's number and address.
    uint32_t lastNumber = 0, lastAddress = 0;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-sW", fixture}).out)) {
        std::istringstream in(line);
        std::string number, value, size, type, bind, vis, ndx;
        if (!(in >> number >> value >> size >> type >> bind >> vis >> ndx) || type != "FUNC" || ndx != std::to_string(text.index))
            continue;
        const uint32_t address = uint32_t(std::stoul(value, nullptr, 16));
        if (address >= lastAddress) {
            lastAddress = address;
            lastNumber = uint32_t(std::stoul(number));
        }
    }
    ASSERT_NE(lastAddress, 0u);
    uint32_t shoff = 0;
    std::memcpy(&shoff, original.data() + 32, 4);
    const auto put = [](std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    const auto unsizedLast = [&](std::string& bytes) {
        put(bytes, symtab.offset + 16 * lastNumber + 8, 0);
        put(bytes, shoff + 40 * text.index + 4, 8);  // SHT_NOBITS
        put(bytes, shoff + 40 * text.index + 8, 2);  // SHF_ALLOC
        put(bytes, shoff + 40 * text.index + 20, 20000000);
    };
    char symbolLine[96];
    std::snprintf(symbolLine, sizeof symbolLine, "Symbol at address %X: did not pass allocation size sanity check",
                  lastAddress & ~1u);
    const struct {
        const char* name;
        bool secondInfo;    // .comment takes .debug_info's name
        bool brokenEntry;   // the first unit's first entry names no abbreviation
        const char* after;  // what the log says after the symbols' line
    } cases[] = {
        {"SecondDebugInfo", true, false, "Failed to initialize DWARF debug information parser."},
        {"UnreadableFirstUnit", false, true, "debug info for compilation unit 0x0."},
    };
    const std::string log = (out_ / "kelvo.log").string();
    KelvoOnPort k(out_.path(), {"-logfile", log, "-loginterval", "0"});
    ASSERT_TRUE(k.ready) << k.kelvo.err();
    std::string ask, echo;
    for (const auto& c : cases) {
        std::string bytes = original;
        unsizedLast(bytes);
        if (c.secondInfo) {
            uint32_t name = 0;
            std::memcpy(&name, original.data() + shoff + 40 * info.index, 4);
            put(bytes, shoff + 40 * comment.index, name);
        }
        if (c.brokenEntry) bytes[info.offset + 12] = char(0x7F);
        const std::string elf = (out_ / (std::string(c.name) + ".elf")).string();
        kelvo::test::WriteFile(elf, bytes);
        ask += "File.Open(\"" + elf + "\");\n";
        echo = "File.Open (\"" + elf + "\");\r\n";
    }
    const std::vector<std::string> opens = OpensAsked(k, ask, echo, log);
    ASSERT_EQ(opens.size(), std::size(cases)) << kelvo::test::ReadFile(log);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& open = opens[i];
        const size_t symbols = open.find(symbolLine), after = open.find(cases[i].after);
        ASSERT_NE(symbols, std::string::npos) << cases[i].name << "\n" << open;
        ASSERT_NE(after, std::string::npos) << cases[i].name << "\n" << open;
        EXPECT_LT(symbols, after) << cases[i].name << "\n" << open;
        EXPECT_EQ(open.find(symbolLine, symbols + 1), std::string::npos) << cases[i].name << "\n" << open;
        EXPECT_EQ(open.find(cases[i].after, after + 1), std::string::npos) << cases[i].name << "\n" << open;
    }
}
