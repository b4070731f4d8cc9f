#pragma once
/// Starting kelvo-sim when the debugger connects through the simulator host
/// interface. The simulator is a GDB server: its command line comes from the three
/// simulator settings of the device configuration, and it is started as a
/// monitored external task through the command `Process.ExecMonitor`, which runs
/// it from an argument vector (never through a shell) and returns at once.

#include <QString>
#include <QStringList>

/// The core argument for a simulator-core name (symbolic name or display text,
/// any case, with or without surrounding double quotes); empty for "None" and
/// for names that are no simulator core.
QString GetSimulatorCoreArg(const QString& core);
/// One "--mem <item>" argument per ";"-separated item, empty items kept.
QStringList GetSimulatorMemoryArgs(const QString& memory);
/// The architecture properties ("+m", "+c", ...) a RISC-V core argument ("+RV32",
/// "+RV64") gets for the open program: "+zicsr +zifencei" and the extensions its
/// build attributes name; without them the M and A extensions and what its ELF
/// flags tell (compressed code, the float ABI); without a RISC-V program the G
/// and C extensions. Only extensions kelvo-sim knows by name; none for other cores.
QStringList GetSimulatorExtensionArgs(const QString& coreArg);
/// The extension names GetSimulatorExtensionArgs may pass on.
QStringList SimulatorRiscvExtensionNames();
/// The command line: core argument, `coreOptions`, memory arguments,
/// "--single-run", "--port" with `gdbPort` and "--TelnetPort" with `terminalPort`
/// (each only when above 0 and the additional text does not give it), the
/// additional command text (the user's options last, so that "! c" there
/// switches an extension off), joined by single blanks (empty items kept).
QString BuildSimulatorCommandLine(const QString& core, const QString& memory, const QString& additional, int gdbPort,
                                  int terminalPort, const QStringList& coreOptions = {});

/// The port the simulator will listen on: the last "--port" of the additional
/// command text, else the port of the configured GDB server address, else 0: none
/// given, and the launch takes a free one (two debuggers on one machine each start
/// their own simulator).
int GetSimulatorPort(const QString& additional, const QString& serverAddress);
/// The simulator's terminal port the additional command text gives ("--TelnetPort"); 0 for none.
int GetSimulatorTerminalPort(const QString& additional);

/// Empty when the simulator core is of the device's kind (Cortex-M, Cortex-A or R,
/// RV32, RV64), or either is unknown; otherwise why the two cannot be debugged
/// together, naming both: the debugger takes registers, reset and breakpoints from
/// the device's core, the simulator would run the other.
QString SimulatorCoreMismatch(const QString& core, const QString& deviceName);

/// Empty when every byte the open program loads (its PT_LOAD segments' file
/// contents from their first section on, at their load addresses, as the
/// download writes them) lies in the memory the simulator is
/// configured with, or that memory is not known (an additional option brings
/// memory from elsewhere); otherwise the first range of the program the memory
/// lacks, and the memory there is, both as address ranges.
QString SimulatorMemoryMissing();

/// Starts `<application folder>/kelvo-sim` with the command line above through
/// `Process.ExecMonitor` and waits (at most 10 s) until it listens: it says so on
/// its output, or its port can no longer be bound (not when another program held
/// it bound before the start). The simulator the previous start launched is waited
/// for first (a stopped session's single-run simulator ends a moment after the
/// stop), at most 3 s, then killed (2 s more); one still running then fails the
/// start (-1), named as the previous session's. A server that
/// already listens on a port the settings name would take the debugger's connection
/// in place of the new simulator, which could not listen there: it is reported
/// and nothing is started (-1), as is a simulator core the device's core is not
/// of the kind of (SimulatorCoreMismatch). A simulator that ends before it listens (an
/// option it refused, a port it could not listen on) is reported at once (-1), one
/// that does not listen within the 10 s is stopped and reported (-1); both with its
/// last output lines. `why` (when given) gets the reason of a -1. 0 otherwise.
/// The simulator's terminal channel goes to a free port unless the additional
/// text names one; the GDB client's terminal reads that port.
int LaunchSimulator(QString* why = nullptr);
