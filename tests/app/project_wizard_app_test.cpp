// The new-project wizard through the application: File > New > New Project
// Wizard opens it from the main window's menu action (and refuses to open
// without a person), a run driven offscreen creates the project of its choices,
// which is saved; the wizard's simulator memory text gives kelvo-sim the memory
// map it prints, and the real kelvo, started with -unattended on the saved
// project, starts demofirm on kelvo-sim and halts at main (found by nm). The
// part's peripherals file is picked with the Peripherals chooser (a click; the
// file dialog opens on the folder the build ships it in) and the saved project
// names it; each of its registers, read by the real kelvo's register window,
// equals gdb-multiarch's read of its address on the same kelvo-sim.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "action_ids.h"
#include "action_invocation.h"
#include "core_plugin.h"
#include "arm_binutils.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "project_wizard.h"
#include "simulator_launch.h"
#include "simulator_memory_map.h"
#include "unattended_gate.h"
#include "screenshot_session.h"

namespace {

using namespace kelvo::test;


// The registers of a peripherals file as Python's XML reader sees them: one
// line "[<group>.]<peripheral>.<register> <address>" per readable register,
// arrays (dim with %s) expanded; peripherals that share a group name sit in
// that group.
constexpr const char* kListSvdRegisters = R"(
import sys, collections, xml.etree.ElementTree as ET
def num(t): return int(t.strip(), 0)
peripherals = list(ET.parse(sys.argv[1]).getroot().iter('peripheral'))
shared = collections.Counter(p.findtext('groupName') or '' for p in peripherals)
for p in peripherals:
    base = num(p.findtext('baseAddress'))
    group = p.findtext('groupName') or ''
    prefix = group + '.' if group and shared[group] > 1 else ''
    for r in p.iter('register'):
        if (r.findtext('access') or 'read-write') == 'write-only': continue
        n, off, dim = r.findtext('name'), num(r.findtext('addressOffset')), r.findtext('dim')
        for i in (range(num(dim)) if dim else [None]):
            name = n.replace('%s', str(i)) if i is not None else n
            step = num(r.findtext('dimIncrement')) * i if i is not None else 0
            print(prefix + p.findtext('name') + '.' + name, hex(base + off + step))
)";

// One statement through the automation port, fenced by Debug.IsHalted(): the
// lines it printed (an empty statement: the fence alone).
std::vector<std::string> PortStatement(int fd, const std::string& statement) {
    const std::string sent = (statement.empty() ? "" : statement + "\n") + "Debug.IsHalted();\n";
    if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size())) return {};
    static std::string pending;
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind("Debug.IsHalted", 0) == 0) return lines;
            lines.push_back(line);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending.append(buf, size_t(n));
    }
    return lines;
}

// Every register of the part's peripherals file, read by the project's register
// window (Target.GetReg with the register's path) on the halted target, against
// gdb-multiarch's x/wx of its address as a second client of the same kelvo-sim:
// the same value, or both without one.
void ComparePeripheralsWithGdb(uint16_t automation, uint16_t simPort, const std::string& elf, const std::string& svd) {
    const auto listed = RunTool({KELVO_PEER_PYTHON3, "-c", kListSvdRegisters, svd});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::pair<std::string, uint64_t>> regs;
    std::istringstream in(listed.out);
    for (std::string path, address; in >> path >> address;) regs.emplace_back(path, std::stoull(address, nullptr, 16));
    ASSERT_GT(regs.size(), 40u) << listed.out;

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(automation);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    PortStatement(fd, "");  // the banner, up to the first fence
    PortStatement(fd, "Window.Show(\"Registers 1\");");
    std::map<std::string, std::string> shown;
    const std::regex returns(" // returns (-1|0x[0-9A-Fa-f]+)");
    for (const auto& [path, address] : regs) {
        std::string value = "no answer";
        for (const std::string& line : PortStatement(fd, "Target.GetReg(\"Peripherals." + path + "\");")) {
            std::smatch m;
            if (line.rfind("Target.GetReg", 0) == 0 && std::regex_search(line, m, returns)) value = m[1].str();
        }
        shown[path] = value;
    }
    ::close(fd);

    std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                     "file " + elf, "-ex", "target remote 127.0.0.1:" + std::to_string(simPort)};
    for (const auto& r : regs) argv.insert(argv.end(), {"-ex", "x/wx " + std::to_string(r.second)});
    argv.insert(argv.end(), {"-ex", "disconnect"});
    const ToolResult gdb = RunTool(argv);
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    std::map<uint64_t, std::string> words;  // "0x..." or "none"
    // "0x<address>:<tab>0x<word>", or the address alone where gdb cannot read it
    // (its error goes to the other stream, so the next address follows on the line).
    const std::regex word("0x([0-9a-f]+)[^:\\n]*:[ \\t]*(0x[0-9a-f]+(?![0-9a-f:]))?");
    for (std::sregex_iterator it(gdb.out.begin(), gdb.out.end(), word), end; it != end; ++it)
        words[std::stoull((*it)[1], nullptr, 16)] = (*it)[2].matched ? (*it)[2].str() : "none";
    int readable = 0;
    for (const auto& [path, address] : regs) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(words.count(address)) << "gdb said nothing of " << std::hex << address << "\n" << gdb.out << gdb.err;
        const std::string& theirs = words.at(address);
        const std::string& ours = shown.at(path);
        if (theirs == "none") {
            EXPECT_EQ(ours, "-1") << "gdb cannot read it";
            continue;
        }
        ++readable;
        ASSERT_EQ(ours.rfind("0x", 0), 0u) << "gdb reads " << theirs << ", the window: " << ours;
        EXPECT_EQ(std::stoull(ours.substr(2), nullptr, 16), std::stoull(theirs.substr(2), nullptr, 16));
    }
    EXPECT_GT(readable, 30) << "the system control space mapped for both clients";
}

class ProjectWizardApp : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        qApp->setProperty("kelvoTestDrivesWizard", true);
        window_ = CMainWindow::GetInstance();
    }
    void TearDown() override {
        Unattended::SetUnattended(false);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        CMainWindow::DeleteInstance();
    }
    QAction* MenuAction() const { return window_->findChild<QAction*>("actionFileNewProjectWizard"); }
    CMainWindow* window_ = nullptr;
    TempDir dir_;
};

TEST_F(ProjectWizardApp, RefusedWithoutAPerson) {
    ASSERT_NE(MenuAction(), nullptr);
    EXPECT_TRUE(IsActionAvailable(ID_FILE_NEW_PROJECT_WIZARD)) << "the command has its slot";
    Unattended::SetUnattended(true);
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            opened = true;
            w->close();
        }
    });
    // Timers of one interval fire in the order they were started: this one's turn
    // comes after the watcher's.
    bool watched = false;
    QTimer::singleShot(0, [&] { watched = true; });
    const ActionOutcome outcome = RunActionEx(ID_FILE_NEW_PROJECT_WIZARD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched; }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a wizard's deferred deletion
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(window_->findChildren<CProjectWizard*>().isEmpty());
}

// A speed typed into the target-interface speed box goes into the project as typed,
// not completed to the listed speed it begins or matches in another letter case.
TEST_F(ProjectWizardApp, TypedSpeedGoesIntoTheProjectAsTyped) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    struct Case {
        const char* typed;
        const char* command;
    };
    const Case cases[] = {
        {"40", "Project.SetTIFSpeed (\"40\");"},         // "400 kHz" begins with it
        {"1", "Project.SetTIFSpeed (\"1\");"},           // "1 kHz", the first of several
        {"4 mhz", "Project.SetTIFSpeed (\"4 mhz\");"},   // "4 MHz" in another case
        {"4 MHz", "Project.SetTIFSpeed (\"4 MHz\");"},   // a listed speed, typed whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QStringList commands;
        QString shown;
        std::function<void(CProjectWizard*)> drive = [&](CProjectWizard* wizard) {
            QObject::connect(wizard, &CProjectWizard::Finished,
                             [&](void*, const QStringList& list) { commands = list; });
            wizard->SetDeviceText("STM32F401CB");
            wizard->OnCoreSelectionChanged(int(wizard->GetDeviceCore()));  // as the device dialog's choice does
            QPushButton* next = wizard->buttonBox->button(QDialogButtonBox::No);
            next->click();
            wizard->comboBoxHostInterface->setCurrentText("Simulator");
            wizard->activateWindow();
            if (!QTest::qWaitForWindowActive(wizard)) return wizard->reject();
            QComboBox* speed = wizard->comboBoxTIFSpeed;
            speed->setFocus();
            QTest::keyClick(speed, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(speed, QString::fromLatin1(c.typed));
            QTest::keyClick(speed, Qt::Key_Tab);
            shown = wizard->comboBoxTIFSpeed->currentText();
            next->click();
            wizard->editBoxProgramFile->setText(QStringLiteral(KELVO_DEMOFIRM_ELF));
            next->click();
            next->click();  // Finish: the device job's answer ends the run
            QTimer::singleShot(30000, wizard, &QDialog::reject);
        };
        // Opening the new project may show the load diagnostics: answered by closing them.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box && !qobject_cast<CProjectWizard*>(box)) box->close();
        });
        closer.start(50);
        const bool driven = DriveModalDialog<CProjectWizard>(MenuAction(), drive);
        closer.stop();
        ASSERT_TRUE(driven);
        EXPECT_EQ(shown.toStdString(), c.typed);
        EXPECT_TRUE(commands.contains(QString::fromLatin1(c.command))) << commands.join('\n').toStdString();
    }
}

TEST_F(ProjectWizardApp, WizardProjectStartsDemofirmOnTheSimulator) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, dir_.path() / "demofirm.elf");
    const std::string elf = (dir_.path() / "demofirm.elf").string();
    const uint16_t simPort = FreeTcpPort(), telnetPort = FreeTcpPort();
    // The system control space mapped as memory: both clients read its words there;
    // the data watchpoint unit, outside it, both read from the core itself.
    const QString addCmd = QStringLiteral("--port %1 --TelnetPort %2 --mem RW,E000E000,1000").arg(simPort).arg(telnetPort);

    // The run a user makes: device, simulator, program file, then Finish.
    CORE_SCRIPT_FUNC_PARAS record{};
    QStringList commands, registerSets;
    QString chosenSet, chooserFolder, peripheralFile;
    std::function<void(CProjectWizard*)> drive = [&](CProjectWizard* wizard) {
        QObject::connect(wizard, &CProjectWizard::Finished, [&](void* r, const QStringList& list) {
            record = *static_cast<CORE_SCRIPT_FUNC_PARAS*>(r);
            commands = list;
        });
        wizard->SetDeviceText("STM32F401CB");
        wizard->OnCoreSelectionChanged(int(wizard->GetDeviceCore()));  // as the device dialog's choice does
        // The register sets are the core register descriptions the build puts
        // beside the core-support plug-ins; the Cortex-M4's is chosen.
        for (int i = 0; i < wizard->comboBoxCpuSvdFile->count(); ++i)
            registerSets << wizard->comboBoxCpuSvdFile->itemText(i);
        chosenSet = wizard->GetCpuSvdFile();
        // The part's peripherals: the chooser opens where the build puts the
        // peripherals files, and the user picks demofirm's part there.
        QTimer::singleShot(0, [&] {
            QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, 10000);
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser) return;
            chooserFolder = chooser->directory().absolutePath();
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return chooser->reject();
            QTest::keyClicks(name, QStringLiteral("STM32F401CB.svd"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::mouseClick(wizard->buttonSelectPeripherals, Qt::LeftButton);
        peripheralFile = wizard->GetPeripheralFile();
        if (const char* shots = std::getenv("KELVO_SHOT_DIR")) {
            wizard->show();
            kelvo::test::WaitForWindowsDrawn();
            wizard->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/wizard_register_set.png"));
        }
        QPushButton* next = wizard->buttonBox->button(QDialogButtonBox::No);
        next->click();
        wizard->comboBoxHostInterface->setCurrentText("Simulator");
        wizard->lineEditAddSimOptions->setText(addCmd);
        next->click();
        wizard->editBoxProgramFile->setText(QString::fromStdString(elf));
        next->click();
        next->click();  // Finish: the device job's answer ends the run
        QTimer::singleShot(30000, wizard, &QDialog::reject);
    };
    // Opening the new project may show the load diagnostics: answered by closing them.
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box && !qobject_cast<CProjectWizard*>(box) && !qobject_cast<QFileDialog*>(box)) {
            boxes << box->windowTitle();
            box->close();
        }
    });
    closer.start(50);
    const bool driven = DriveModalDialog<CProjectWizard>(MenuAction(), drive);
    closer.stop();
    ASSERT_TRUE(driven);
    std::cout << "boxes shown after Finish: " << boxes.join(", ").toStdString() << "\n";
    QStringList files = QDir(QStringLiteral(KELVO_CORE_PLUGIN_DIR)).entryList({"*.xml"}, QDir::Files);
    for (QString& f : files) f = f.section(u'.', 0, 0);
    files.sort();
    EXPECT_EQ(registerSets, files);
    EXPECT_EQ(QFileInfo(chosenSet).fileName(), QStringLiteral("cortex_m_mainline.xml")) << chosenSet.toStdString();
    EXPECT_TRUE(QFileInfo(chosenSet).isFile()) << chosenSet.toStdString();
    EXPECT_EQ(QDir(chooserFolder).canonicalPath(), QDir(qApp->applicationDirPath() + "/Config/Peripherals").canonicalPath());
    EXPECT_EQ(QFileInfo(peripheralFile).fileName(), QStringLiteral("STM32F401CB.svd")) << peripheralFile.toStdString();
    EXPECT_TRUE(QFileInfo(peripheralFile).isFile()) << peripheralFile.toStdString();
    const QString memory = QStringLiteral("RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000");
    ASSERT_EQ(commands, QStringList({"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"Simulator\", \"\");",
                                     "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"4 MHz\");",
                                     "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);",
                                     "Project.SetSimulatorMemory (\"" + memory + "\");",
                                     "Project.SetSimulatorAddCmd (\"" + addCmd + "\");",
                                     "Project.AddSvdFile (\"$(InstallDir)/Plugins/Core/cortex_m_mainline.xml\");",
                                     "Project.AddSvdFile (\"$(InstallDir)/Config/Peripherals/STM32F401CB.svd\");",
                                     "File.Open (\"" + QString::fromStdString(elf) + "\");"}))
        << commands.join('\n').toStdString();
    // The ARM plug-in's default for a Cortex-M core: PC and SP from the vector table.
    EXPECT_EQ(record.PCMode, 2u);
    EXPECT_EQ(record.SPMode, 2u);
    const std::string project = (dir_.path() / "wizard.hdebug").string();
    ASSERT_EQ(CProject::Instance()->SaveAs(QString::fromStdString(project)), 0);
    const std::string text = ReadFile(project);
    // The header names the file the wizard's project was first saved as.
    EXPECT_NE(text.find("\nFile          : " + project + "\n"), std::string::npos) << text.substr(0, 600);
    // The program, in the project's folder, is written through $(ProjectDir).
    ASSERT_EQ(QFileInfo(QString::fromStdString(elf)).absolutePath(), QFileInfo(QString::fromStdString(project)).absolutePath());
    for (QString line : commands) {
        if (line.startsWith(QLatin1String("File.Open")))
            line = QStringLiteral("File.Open (\"$(ProjectDir)/%1\");").arg(QFileInfo(QString::fromStdString(elf)).fileName());
        EXPECT_NE(text.find(line.toStdString()), std::string::npos) << line.toStdString() << "\n" << text;
    }

    // kelvo-sim takes the wizard's memory text as the debugger passes it and prints that
    // map at start-up, before it waits for a GDB client on a port of its own.
    const std::string map = "Memory segments:\n  08000000 - 08020000 RX\n  20000000 - 20010000 RWX\n";
    const std::string simOut = KelvoSimOutputForMemory(memory, map, dir_.path() / "sim");
    EXPECT_NE(simOut.find(map), std::string::npos) << simOut;

    // The real program on the saved project, with no person: it connects, downloads and halts at main.
    const uint16_t automation = FreeTcpPort();
    const std::string log = (dir_.path() / "kelvo.log").string();
    ToolResult run;
    std::thread program([&] {
        run = RunTool({"env", "HOME=" + dir_.path().string(), "timeout", "150", kelvo::test::XvfbRun(), KELVO_BINARY,
                       "-project", project, "-trustproject", "-unattended", "-logfile", log, "-loginterval", "0",
                       "-port", std::to_string(automation)});
    });
    // The log is read while the program runs: each line is written as it is logged
    // ("-loginterval 0"), not once half a kilobyte has collected.
    const auto logged = [&](const std::string& line) {
        for (int i = 0; i < 900; ++i) {
            if (ReadFile(log).find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    // The session starts once the project has opened the program.
    EXPECT_TRUE(logged("File.Open: completed in")) << ReadFile(log);
    EXPECT_TRUE(SendToPort(automation, "Debug.Start();\n", log, 30));
    const std::string main = NmSymbolText(elf, "main");
    ASSERT_FALSE(main.empty());
    const std::string halted = "Startup complete (PC=0x" + main + ")";
    EXPECT_TRUE(logged(halted)) << ReadFile(log);
    ComparePeripheralsWithGdb(automation, simPort, elf, peripheralFile.toStdString());
    EXPECT_TRUE(SendToPort(automation, "Debug.Stop();\nFile.Exit();\n", log, 30));
    program.join();
    const std::string logText = ReadFile(log);
    EXPECT_EQ(run.exitCode, 0) << run.err << logText;
    // The saved project names the part's peripherals file, which the program finds.
    EXPECT_EQ(logText.find("File not found"), std::string::npos) << logText;
    size_t at = 0;
    for (const std::string& step : {std::string("Executing script function: OnProjectLoad"),
                                    std::string("Connected to target device"), std::string("Download Complete."), halted}) {
        const size_t found = logText.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << step << "\n" << logText;
        at = found + step.size();
    }
}

}  // namespace
