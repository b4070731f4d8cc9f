// The automation port: the line rules as a table, and the server on its own
// thread against real loopback clients (banner, lines split and joined,
// clients that are dropped, one client at a time, a client of another user).
#include <gtest/gtest.h>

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

#include <unistd.h>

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
    for (const char* line : c.lines) expected << QString::fromLatin1(line);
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
        LineCase{"Latin1", {"Util.Log(\"\xe4\")\n"}, {"Util.Log(\"\xe4\")"}, V::Ok},
        LineCase{"HttpRequest", {"GET / HTTP/1.1\r\nHost: x\r\n"}, {}, V::HttpRequest},
        LineCase{"HttpOnlyAsFirstLine", {"a();\nGET / HTTP/1.1\n"}, {"a();", "GET / HTTP/1.1"}, V::Ok},
        LineCase{"NulByte", {std::string("a();\nb\0c\n", 9)}, {"a();"}, V::NulByte},
        LineCase{"TooLong", {std::string(CAutomationLineReader::kMaxLineBytes, 'x'), "y"}, {}, V::LineTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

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
    bool WaitCommands(int n) { return QTest::qWaitFor([&] { return commands_.size() >= n; }, 5000); }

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
    QTest::qWait(100);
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
        {"nul", std::string("ok();\nx\0y\n", 10)},
        {"2MiB line", std::string(2 * 1024 * 1024, 'a') + "\n"},
    };
    for (const auto& c : cases) {
        Client client(port_);
        ASSERT_TRUE(client.connected()) << c.name;
        client.ReadUntil("\r\n");
        client.Send(c.send);
        client.ReadUntil("", 3000);
        EXPECT_TRUE(client.closed()) << c.name;
    }
    // The line before the NUL still ran; nothing of the others.
    QTest::qWait(50);
    EXPECT_EQ(commands_, QStringList{"ok();"});
    // A good client is served afterwards.
    Client good(port_);
    EXPECT_EQ(good.ReadUntil("\r\n").rfind(kBannerStart, 0), 0u);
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
    QTest::qWait(100);
    EXPECT_TRUE(commands_.isEmpty());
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

// kelvo itself, started as a user would: with -port it serves the console
// through the port (banner, echo, errors, a command that ends the program);
// without it nothing of it listens.
class KelvoProgram : public ::testing::Test {
protected:
    void SetUp() override { setenv("HOME", home_.path().c_str(), 1); }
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
    const quint16 port = kelvo::test::FreeTcpPort();
    kelvo::test::BackgroundProcess kelvo({KELVO_BINARY, "-unattended", "-port", std::to_string(port), "-logfile",
                                          (out_ / "kelvo.log").string()},
                                         out_.path());
    ASSERT_TRUE(kelvo.started()) << kelvo.err();
    std::unique_ptr<Client> client;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            client = std::make_unique<Client>(port);
            return client->connected();
        },
        30000))
        << kelvo.err();
    EXPECT_EQ(client->ReadUntil("\r\n", 30000).rfind(kBannerStart, 0), 0u) << kelvo.err();
    client->Send("Nope.Command(1);\n");
    EXPECT_NE(client->ReadUntil("commands.\r\n", 30000)
                  .find("Nope.Command(1): unknown command. Type ? or help for a list of available commands.\r\n"),
              std::string::npos);
    client->Send("File.Exit();\n");
    EXPECT_NE(client->ReadUntil("File.Exit();\r\n", 30000).find("File.Exit();\r\n"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kelvo.running(); }, 30000));
    EXPECT_EQ(kelvo.stop(), 0) << kelvo.err();
}

TEST_F(KelvoProgram, NoListenerWithoutThePortOption) {
    kelvo::test::BackgroundProcess kelvo({KELVO_BINARY, "-unattended"}, out_.path());
    ASSERT_TRUE(kelvo.started());
    // Give the automation thread time to start.
    QTest::qWait(3000);
    ASSERT_TRUE(kelvo.running()) << kelvo.err();
    EXPECT_TRUE(ListeningLines(kelvo.pid()).empty());
    kelvo.stop();
}
