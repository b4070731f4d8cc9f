#include "simulator_launch.h"
#include "action_ids.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <memory>
#include <mutex>

#include "action_invocation.h"
#include "app_identity.h"
#include "device.h"
#include "device_config.h"
#include "hostif.h"
#include "enum_names.h"
#include "external_task.h"
#include "gdb_client.h"
#include "project.h"
#include "sim_memory_text.h"
#include "app_log.h"
#include "elf_addr_lookup.h"
#include "elf_query.h"
#include "elf_riscv_attrs.h"

namespace {

constexpr int kSimulatorLaunchEnumKindSimCore = 15;
// How long a started simulator may take to listen (a loaded machine).
constexpr int kListenWaitMs = 10000;

// The simulator's architecture property for each entry of the simulator-core
// list, by the entry's value.
const char* const kSimCoreArgs[] = {
    "",                   "+arm-cortex-a12",    "+arm-cortex-a15",  "+arm-cortex-a17", "+arm-cortex-a32",
    "+arm-cortex-a35",    "+arm-cortex-a5",     "+arm-cortex-a53",  "+arm-cortex-a55", "+arm-cortex-a57",
    "+arm-cortex-a7",     "+arm-cortex-a710",   "+arm-cortex-a72",  "+arm-cortex-a73", "+arm-cortex-a75",
    "+arm-cortex-a76",    "+arm-cortex-a76ae",  "+arm-cortex-a77",  "+arm-cortex-a78", "+arm-cortex-a78c",
    "+arm-cortex-a8",     "+arm-cortex-a9",     "+arm-cortex-m0",   "+arm-cortex-m0plus", "+arm-cortex-m1",
    "+arm-cortex-m23",    "+arm-cortex-m3",     "+arm-cortex-m33",  "+arm-cortex-m35p", "+arm-cortex-m4",
    "+arm-cortex-m52",    "+arm-cortex-m55",    "+arm-cortex-m7",   "+arm-cortex-m85", "+arm-cortex-r4",
    "+arm-cortex-r4f",    "+arm-cortex-r5",     "+arm-cortex-r52",  "+arm-cortex-r7",  "+arm-cortex-r8",
    "+arm-cortex-x1",     "+arm-cortex-x1c",    "+RV32",            "+RV32",           "+RV64",
};

// True when something accepts TCP connections on the local port.
bool PortTaken(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return taken;
}

// True when a socket listens on the local port: binding it fails then. (A
// connection would use up the one session of a single-run simulator.)
bool PortListening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listening = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return listening;
}

// A port on the loopback interface that nothing listens on now, chosen by the
// system; 0 when none could be had.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The number after the last `option` of the argument text; 0 when there is none
// or it is no port.
int LastPortOption(const QString& additional, const char* option) {
    int port = 0;
    const QStringList args = UtilSplitArguments(additional);
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String(option)) port = args[i + 1].toInt();
    return port > 0 && port < 65536 ? port : 0;
}

// The memory the simulator is started with: its memory setting and the "--mem"
// options of the additional command. Empty (not known) when the additional
// command brings memory from elsewhere (a chip, the program's BSS) or an item
// cannot be read.
std::vector<GdbMemoryRegion> KnownSimulatorMemory(const QString& memory, const QString& additional) {
    QStringList items;
    if (!memory.isEmpty()) items << memory.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList args = UtilSplitArguments(additional);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--chip") || args[i].startsWith(QLatin1String("--chip=")) ||
            args[i] == QLatin1String("--bss"))
            return {};
        if (args[i] == QLatin1String("--mem") && i + 1 < args.size()) items << args[++i];
        else if (args[i].startsWith(QLatin1String("--mem="))) items << args[i].mid(6);
    }
    QVector<SimMemoryRegion> regions;
    if (items.isEmpty() || !ParseSimMemoryText(items.join(QLatin1Char(';')), &regions)) return {};
    std::vector<GdbMemoryRegion> known;
    for (const SimMemoryRegion& r : regions) {
        GdbMemoryRegion g;
        g.start = r.address;
        g.length = r.size;
        known.push_back(g);
    }
    return known;
}

// The system space a Cortex-M core of the simulator serves to a debugger.
constexpr uint64_t kCortexMSystemSpace = 0xE0000000u, kCortexMSystemSpaceSize = 0x10000u;

// How many of the simulator's last output lines a failed start quotes.
constexpr int kQuotedOutputLines = 5;
// What kelvo-sim prints once its GDB port listens.
constexpr char kSimulatorListeningLine[] = "Waiting for GDB connection";

// The simulator the last start launched. Stopping a session leaves a single-run
// simulator ending by itself, which takes a moment after the client has gone (its
// accept loops time out, its task is polled): until then it holds the port. A
// start in that moment waits for it, and ends it when it stays, since no session
// uses it any more (GUI thread only).
QPointer<CExternalTask> g_sessionSimulator;
// How long that simulator may take to end by itself, then once killed.
constexpr int kPreviousEndWaitMs = 3000, kPreviousKillWaitMs = 2000;

bool Ended(const QPointer<CExternalTask>& task) { return !task || task->state == CExternalTask::Done; }

bool WaitUntilEnded(const QPointer<CExternalTask>& task, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!Ended(task) && waited.elapsed() < ms) QThread::msleep(5);
    return Ended(task);
}

// Waits for the previous session's simulator to end; true once it has (or there was none).
bool EndPreviousSimulator() {
    if (WaitUntilEnded(g_sessionSimulator, kPreviousEndWaitMs)) return true;
    g_sessionSimulator->abortRequest = true;
    return WaitUntilEnded(g_sessionSimulator, kPreviousKillWaitMs);
}

// The simulator's output lines during its start, filled from the task's thread.
class SimulatorOutput {
public:
    void Add(const QString& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString trimmed = line.simplified();
            if (trimmed.isEmpty()) continue;
            if (trimmed.contains(QLatin1String(kSimulatorListeningLine))) listening_ = true;
            last_ << trimmed;
            if (last_.size() > kQuotedOutputLines) last_.removeFirst();
        }
    }
    bool SaidListening() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return listening_;
    }
    // ": its last output: <line> | <line>", or nothing when it printed nothing.
    QString LastLinesText() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (last_.isEmpty()) return QString();
        return QStringLiteral("; its last output: ") + last_.join(QStringLiteral(" | "));
    }

private:
    mutable std::mutex mutex_;
    QStringList last_;
    bool listening_ = false;
};

}  // namespace

QString GetSimulatorCoreArg(const QString& core) {
    // A name or display text, or the number a script passes (Project.SetSimulatorCore
    // takes the SIM_CORE_ constant, stored as its hexadecimal text).
    const EnumEntry* e = FindEnumEntryByName(core.toUtf8().constData(), kSimulatorLaunchEnumKindSimCore);
    bool number = false;
    const qlonglong value = core.trimmed().toLongLong(&number, 0);
    if (!e && number) e = GetEnumEntry(int32_t(value), kSimulatorLaunchEnumKindSimCore);
    if (!e || e->value < 0 || e->value >= static_cast<int64_t>(std::size(kSimCoreArgs))) return QString();
    return QString::fromLatin1(kSimCoreArgs[e->value]);
}

namespace {

constexpr uint16_t kEmRiscv = 243;
constexpr uint32_t kEfRiscvRvc = 0x1;
constexpr uint32_t kEfRiscvFloatAbi = 0x6;  // 0 soft, 2 single, 4 double, 6 quad

// The RISC-V extensions kelvo-sim takes as architecture properties of the same
// name (a name it does not know would stop it at start): the standard ones a
// toolchain builds for. Others a program needs go in the additional options.
const char* const kSimulatorRiscvExtensions[] = {
    "m",   "a",   "f",   "d",   "q",   "c",   "b",   "v",      "zicsr", "zifencei", "zmmul", "zaamo", "zalrsc",
    "zba", "zbb", "zbc", "zbs", "zca", "zcb", "zcd", "zcf",    "zfh",   "zfhmin",   "zfa",   "zicond", "zihintpause",
};

bool SimulatorKnowsExtension(const std::string& name) {
    for (const char* known : kSimulatorRiscvExtensions)
        if (name == known) return true;
    return false;
}

}  // namespace

QStringList SimulatorRiscvExtensionNames() {
    QStringList names;
    for (const char* known : kSimulatorRiscvExtensions) names << QString::fromLatin1(known);
    return names;
}

QStringList GetSimulatorExtensionArgs(const QString& coreArg) {
    if (coreArg != QLatin1String("+RV32") && coreArg != QLatin1String("+RV64")) return {};
    // The control and fence registers every start-up code may touch (the base
    // set held them before they were split off).
    std::vector<std::string> names = {"zicsr", "zifencei"};
    const auto add = [&names](const std::string& name) {
        if (SimulatorKnowsExtension(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    if (ELF_GetMachine() == kEmRiscv) {
        const std::vector<std::string> built = ELF_RiscvArchExtensions(ELF_GetProgramRiscvArch());
        if (!built.empty()) {
            for (const std::string& name : built) add(name);
        } else {
            // No build attributes: compressed code and the float ABI from the
            // flags, over the M and A of the G set toolchains default to.
            const uint32_t flags = ELF_GetProgramFlags();
            for (const char* name : {"m", "a"}) add(name);
            const uint32_t abi = flags & kEfRiscvFloatAbi;
            if (abi >= 2) add("f");
            if (abi >= 4) add("d");
            if (abi == 6) add("q");
            if (flags & kEfRiscvRvc) add("c");
        }
    } else {
        // Nothing tells: G and C, what a RISC-V toolchain builds for by default.
        for (const char* name : {"m", "a", "f", "d", "c"}) add(name);
    }
    QStringList args;
    for (const std::string& name : names) args << QStringLiteral("+") + QString::fromStdString(name);
    return args;
}

namespace {

// The kind of core a simulator core argument stands for: what decides the
// register file, the reset and the breakpoint forms the debugger uses.
QString CoreKind(const QString& coreArg) {
    if (coreArg.startsWith(QLatin1String("+arm-cortex-m"))) return QStringLiteral("Cortex-M");
    if (coreArg.startsWith(QLatin1String("+arm-"))) return QStringLiteral("Cortex-A/R");
    if (coreArg == QLatin1String("+RV32") || coreArg == QLatin1String("+RV64")) return coreArg.mid(1);
    return QString();
}

}  // namespace

QString SimulatorCoreMismatch(const QString& core, const QString& deviceName) {
    const QString deviceCore = DeviceSimCoreName(deviceName);
    const QString kind = CoreKind(GetSimulatorCoreArg(core)), deviceKind = CoreKind(GetSimulatorCoreArg(deviceCore));
    if (kind.isEmpty() || deviceKind.isEmpty() || kind == deviceKind) return QString();
    const EnumEntry* e = FindEnumEntryByName(core.toUtf8().constData(), kSimulatorLaunchEnumKindSimCore);
    const QString shown = e ? QString::fromUtf8(e->displayText) : core;
    return QStringLiteral("the simulator core %1 does not match the core of the device %2 (%3): choose a %4 core "
                          "(Project.SetSimulatorCore) or a device whose core is %1 (Project.SetDevice)")
        .arg(shown, deviceName, deviceCore, deviceKind);
}

QStringList GetSimulatorMemoryArgs(const QString& memory) {
    QStringList args;
    if (memory.isEmpty()) return args;
    for (const QString& item : memory.split(QLatin1Char(';'))) args << QStringLiteral("--mem ") + item;
    return args;
}

QString BuildSimulatorCommandLine(const QString& core, const QString& memory, const QString& additional, int gdbPort,
                                  int terminalPort, const QStringList& coreOptions) {
    QStringList items;
    items << GetSimulatorCoreArg(core);
    items << coreOptions;
    items << GetSimulatorMemoryArgs(memory);
    items << QStringLiteral("--single-run");
    // The user's own options stay the only ones of their kind.
    const QStringList given = UtilSplitArguments(additional);
    if (gdbPort > 0 && !given.contains(QLatin1String("--port"))) items << QStringLiteral("--port %1").arg(gdbPort);
    if (terminalPort > 0 && !given.contains(QLatin1String("--TelnetPort")))
        items << QStringLiteral("--TelnetPort %1").arg(terminalPort);
    items << additional;
    return items.join(QLatin1Char(' '));
}

int GetSimulatorPort(const QString& additional, const QString& serverAddress) {
    if (const int port = LastPortOption(additional, "--port")) return port;
    int port = 0;
    const int colon = serverAddress.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) port = serverAddress.mid(colon + 1).toInt();
    return (port > 0 && port < 65536) ? port : 0;
}

int GetSimulatorTerminalPort(const QString& additional) { return LastPortOption(additional, "--TelnetPort"); }

namespace {

QString RangeText(uint64_t start, uint64_t size) {
    const bool wide = start + size - 1 > 0xFFFFFFFFull;
    return SimMemoryHex(start, wide) + QLatin1Char('-') + SimMemoryHex(start + size - 1, wide);
}

// The first part of [start, start + size) no region covers, as [*gapStart, *gapEnd).
bool FirstGap(const std::vector<GdbMemoryRegion>& regions, uint64_t start, uint64_t size, uint64_t* gapStart,
              uint64_t* gapEnd) {
    const uint64_t end = start + size;
    uint64_t at = start;
    while (at < end) {
        bool covered = false;
        for (const GdbMemoryRegion& r : regions) {
            if (r.length && at >= r.start && at - r.start < r.length) {
                at = r.start + r.length;
                covered = true;
                break;
            }
        }
        if (covered) continue;
        // The gap runs to the next region's start or the end of the range.
        uint64_t next = end;
        for (const GdbMemoryRegion& r : regions)
            if (r.start > at && r.start < next) next = r.start;
        *gapStart = at;
        *gapEnd = next;
        return true;
    }
    return false;
}

}  // namespace

QString SimulatorMemoryMissing() {
    const ELF_FILE* file = ELF_GetProgramFile();
    CDevice* device = CDevice::Instance();
    if (!file || !device) return QString();
    const DEV_CONFIG c = device->Config();
    const std::vector<GdbMemoryRegion> known =
        KnownSimulatorMemory(QString::fromUtf8(c.simMemory), QString::fromUtf8(c.simAddCmd));
    if (known.empty()) return QString();
    for (uint32_t i = 0; i < ELF_GetNumProgramHeaders(file); ++i) {
        const Elf64_Phdr* p = ELF_GetProgramHeader(file, i);
        if (!p || p->p_type != PT_LOAD) continue;
        // As the download writes it: from the segment's first section on (the
        // file's headers before it are not loaded).
        const uint64_t skip = ELF_GetSegmentSectionOffset(i);
        if (skip >= p->p_filesz) continue;
        uint64_t gapStart = 0, gapEnd = 0;
        if (!FirstGap(known, p->p_paddr + skip, p->p_filesz - skip, &gapStart, &gapEnd)) continue;
        QStringList there;
        for (const GdbMemoryRegion& r : known) there << RangeText(r.start, r.length);
        return QStringLiteral("the program %1 is loaded at %2, where the simulated device %3 has no memory (it has %4): "
                              "choose the device the program is linked for (Project.SetDevice) or give the simulator "
                              "that memory (Project.SetSimulatorMemory)")
            .arg(QFileInfo(CProject::Instance()->programFile).fileName(), RangeText(gapStart, gapEnd - gapStart),
                 QString::fromUtf8(c.deviceName).trimmed(), there.join(QStringLiteral(", ")));
    }
    return QString();
}

int LaunchSimulator(QString* why) {
    const QString program = GetApplicationDir() + QStringLiteral("/kelvo-sim");
    QString core, memory, additional, address;
    if (CDevice* device = CDevice::Instance()) {
        const DEV_CONFIG c = device->Config();
        core = QString::fromUtf8(c.simCore);
        memory = QString::fromUtf8(c.simMemory);
        additional = QString::fromUtf8(c.simAddCmd);
        address = QString::fromUtf8(c.gdbServerHostName);
        const QString mismatch = SimulatorCoreMismatch(core, QString::fromUtf8(c.deviceName).trimmed());
        if (!mismatch.isEmpty()) {
            LogError(QStringLiteral("Simulator not started: ") + mismatch);
            if (why) *why = mismatch;
            return -1;
        }
    }
    int port = GetSimulatorPort(additional, address);
    if (!port) port = FreeLoopbackPort();
    // The port a server listens on is that server's only when it is not this
    // debugger's own simulator of the session stopped just before.
    if (!EndPreviousSimulator()) {
        const QString reason =
            QStringLiteral("the simulator of the previous session has not ended within %1 s")
                .arg((kPreviousEndWaitMs + kPreviousKillWaitMs) / 1000);
        LogError(QStringLiteral("Simulator not started: ") + reason);
        if (why) *why = reason;
        return -1;
    }
    if (PortTaken(port)) {
        const QString reason = QStringLiteral("a GDB server is already listening on port %1. "
                                              "Stop it, or choose another port with \"--port\".")
                                   .arg(port);
        LogError(QStringLiteral("Simulator not started: ") + reason);
        if (why) *why = reason;
        return -1;
    }
    // The terminal channel of this simulator alone: two sessions never read
    // each other's output.
    int terminalPort = GetSimulatorTerminalPort(additional);
    if (!terminalPort) terminalPort = FreeLoopbackPort();
    HOSTIF_SetDcxTerminalPort(terminalPort);
    // The GDB client goes where the simulator listens: its "--port", else the
    // port of the host-interface address.
    const QString serverAddress = QStringLiteral("localhost:%1").arg(port);
    if (CDevice* device = CDevice::Instance())
        device->ScheduleJobStr(DEV_CONFIG_GDB_SERVER_HOST_NAME, serverAddress.toUtf8().constData());
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        HOSTIF_ConnectGdbServer(serverAddress.toUtf8().constData());
        // Reads of addresses the simulator has no memory at stay on this side. A
        // Cortex-M core answers a debugger's reads of its system space (SCB, NVIC,
        // SysTick, DWT) though no memory segment holds it.
        std::vector<GdbMemoryRegion> known = KnownSimulatorMemory(memory, additional);
        if (!known.empty() && CoreKind(GetSimulatorCoreArg(core)) == QLatin1String("Cortex-M"))
            known.push_back(GdbMemoryRegion{kCortexMSystemSpace, kCortexMSystemSpaceSize});
        GDB_SetKnownServerMemory(known);
    }
    SetActionArguments(ID_PROCESS_EXEC_MONITOR, program,
                       BuildSimulatorCommandLine(core, memory, additional, port, terminalPort,
                                                 GetSimulatorExtensionArgs(GetSimulatorCoreArg(core))),
                       0, 1, QVariant(), QVariant(),
                       QVariant(), QVariant());
    // A port another program holds bound (without listening) passes the check
    // above but makes the simulator's own listen fail: there only the
    // simulator's word that it listens counts.
    const bool boundBefore = PortListening(port);
    const QPointer<CExternalTask> before = CExternalTask::Newest();
    {
        const CProjectTrustOwnProgram own;
        TriggerAction(ID_PROCESS_EXEC_MONITOR);
    }
    const QPointer<CExternalTask> task = CExternalTask::Newest();
    if (task == before) {
        if (why) *why = QStringLiteral("kelvo-sim could not be started");
        return -1;  // Process.ExecMonitor said why
    }
    g_sessionSimulator = task;
    // The simulator's output, as its task thread reads it: the GUI thread waits
    // here and takes the queued copies only afterwards.
    const auto output = std::make_shared<SimulatorOutput>();
    const auto keep = [output](const QString& line) { output->Add(line); };
    const QMetaObject::Connection outConnection = QObject::connect(task, &CExternalTask::StdOutReceived, keep);
    const QMetaObject::Connection errConnection = QObject::connect(task, &CExternalTask::StdErrReceived, keep);
    const auto stopWatching = [&] {
        QObject::disconnect(outConnection);
        QObject::disconnect(errConnection);
    };
    // The connection follows at once and gives a server two seconds to accept:
    // a simulator slow to start finds its client gone. One that ended (an
    // option it refused) is not waited for: its output says why.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (output->SaidListening() || (!boundBefore && PortListening(port))) break;
        if (!task || task->state == CExternalTask::Done) {
            const QString reason = QStringLiteral("kelvo-sim ended with exit code %1").arg(task ? task->exitCode.load() : -1) +
                                   output->LastLinesText();
            stopWatching();
            LogError(QStringLiteral("Simulator not started: ") + reason);
            if (why) *why = reason;
            return -1;
        }
        if (waited.elapsed() >= kListenWaitMs) {
            const QString reason =
                QStringLiteral("kelvo-sim did not listen on port %1 within %2 s").arg(port).arg(kListenWaitMs / 1000) +
                output->LastLinesText();
            stopWatching();
            // A simulator the session will not use does not run on.
            task->abortRequest = true;
            LogError(QStringLiteral("Simulator not started: ") + reason);
            if (why) *why = reason;
            return -1;
        }
        QThread::msleep(5);
    }
    stopWatching();
    return 0;
}
