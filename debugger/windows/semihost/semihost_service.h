#pragma once
/// `CSemiHost`: the semihosting service for a target behind a GDB server or a
/// probe. The core-support plug-in recognises a request and the device
/// controller posts it to the GUI thread, where this service reads the
/// parameter block, does the work on the host (files, terminal, clock, command
/// line, exit) and hands the 64-bit result back; the controller lets the
/// plug-in finish the trap and resumes the target. What the service needs of
/// the target and of the windows goes through two small interfaces, so the
/// operations run against fakes in tests.

#include <QMap>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "device_events.h"
#include "target_printf.h"

class CSemihostSettingsDialog;

/// The target side: memory, the word size, the plug-in and the controller.
class SemihostTarget {
public:
    virtual ~SemihostTarget() = default;
    /// Reads n bytes: false when any of them cannot be read.
    virtual bool Read(uint64_t addr, uint8_t* data, uint32_t n) = 0;
    virtual bool Write(uint64_t addr, const uint8_t* data, uint32_t n) = 0;
    /// 4 or 8: every word of a parameter block.
    virtual uint32_t WordSize() = 0;
    virtual bool BigEndian() = 0;
    virtual bool RiscV() = 0;
    /// Hands the result to the controller (its result slot).
    virtual void Complete(uint64_t result) = 0;
    /// The plug-in's start (0 active) and stop.
    virtual int StartPlugin(const QString& settings) = 0;
    virtual void StopPlugin() = 0;
    /// The semihosting stop point (all ones: none).
    virtual void SetStopPoint(uint64_t addr) = 0;
    /// Where supervisor calls enter, caught by a breakpoint (all ones: not caught).
    virtual void SetSvcVector(uint64_t addr) = 0;
    /// Where supervisor calls enter when the settings name no "Vector": the A and
    /// R profiles' SVC vector at 0x8 (newlib's rdimon calls there) where the
    /// target has memory; all ones otherwise, for the M profile (which takes no
    /// semihosting SVC) and RISC-V.
    virtual uint64_t DefaultSvcVector() { return ~uint64_t{0}; }
    /// The address of a program symbol, all ones when there is none.
    virtual uint64_t SymbolAddress(const QString& name) = 0;
    /// Whether the program file's code sections hold addr (true when the file
    /// names no code sections: nothing to tell it by).
    virtual bool HoldsCode(uint64_t) { return true; }
    /// What the plug-in says of a trap that is no request; empty when nothing.
    virtual QString TrapText() = 0;
    /// Resumes the target after a trap that is no request.
    virtual void Resume() = 0;
    /// Runs Debug.Halt (true) or Debug.Stop after the program exited.
    virtual void EndAfterExit(bool halt) = 0;
};

/// The window side: terminal output and input, console messages, questions.
class SemihostSink {
public:
    virtual ~SemihostSink() = default;
    /// Target output; `error` for the error stream (handle 2).
    virtual void Output(const QString& text, bool error) = 0;
    /// A console line: message class 14 (error) or -1 (note).
    virtual void Message(const QString& text, int messageClass) = 0;
    /// The terminal waits for a line (SYS_READ, SYS_READC).
    virtual void WaitForInput() = 0;
    virtual void StatusMessage(const QString& text) = 0;
    /// Input by a pop-up: a line (up to `limit` characters), false when cancelled.
    virtual bool AskLine(int limit, QString* text) = 0;
    /// A character by a pop-up, false when cancelled.
    virtual bool AskChar(QChar* c) = 0;
    /// May an existing file be overwritten by a rename?
    virtual bool ConfirmOverwrite(const QString& name) = 0;
    /// May the target touch a file outside the folder it is confined to? Never remembered.
    virtual bool ConfirmOutsideRoot(const QString& operation, const QString& name, const QString& root) = 0;
    /// The foreign-trap question: true for "Disable Semihosting".
    virtual bool AskDisableOnTrap(const QString& text) = 0;
};

class CSemiHost : public CDeviceEventListener {
public:
    /// The process's service: created on first use with the device controller
    /// and the terminal and console windows.
    static CSemiHost* GetInstance();
    /// The service if it exists.
    static CSemiHost* Instance();
    /// A service on other sides (tests); it does not become the instance.
    CSemiHost(std::unique_ptr<SemihostTarget> target, std::unique_ptr<SemihostSink> sink);
    ~CSemiHost() override;

    void Start();
    void Stop();
    bool Active() const { return active_; }
    /// The project's switch (Project.SetSemihosting): while it is off, device
    /// and program events do not start the service. A project opens with it on.
    void SetSwitchedOn(bool on) { switchedOn_ = on; }
    bool SwitchedOn() const { return switchedOn_; }
    /// 0 served, 1 waiting for terminal input, 2 left unanswered (operation 23).
    int Dispatch(int op, uint64_t parameter);
    void Complete(int op, uint64_t result);
    /// Writes input into a target buffer: the bytes left unfilled, -1 for no text or no room.
    /// What does not fit is kept for the next read.
    int64_t WriteInputText(const QByteArray& text, uint64_t addr, uint64_t limit);
    /// A line entered in the terminal for a pending SYS_READ or SYS_READC; false
    /// when none waits. SYS_READ takes the line and its line end (the rest for
    /// the next reads, until a connection or reset); SYS_READC its first character.
    bool AnswerInput(const QString& line);
    /// Gives up a pending terminal input; false when none waits. The target gets the
    /// answer of an empty input unless `answerTarget` is false (a reset ends the request).
    bool CancelInput(bool answerTarget = true);
    int PendingOperation() const { return pendingOp_; }
    bool WaitingForInput() const { return waitingForInput_; }
    /// Runs the settings dialog modally.
    int ShowSettingsDialog();
    CSemihostSettingsDialog* SettingsDialog();
    /// The folder target file names are confined to: the project's, else the program file's.
    void SetFileRoot(const std::filesystem::path& root) { fileRoot_ = root; }
    std::filesystem::path FileRoot() const;
    int OpenFileCount() const { return int(files_.size()); }
    bool Aborted() const { return aborted_; }

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES) override;
    void OnDeviceResetDone(U64, RESET_MODES) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceSemihostingRequest(U64 op, U64 parameter) override;

private:
    struct Status {
        uint64_t result;
        int status;
    };
    Status Run(int op, uint64_t p);
    /// TOLVAN_SEMIHOST_DebugHalt's address where the file's code holds it; all ones otherwise.
    uint64_t HaltSymbolStopPoint();
    bool ReadWords(uint64_t addr, int count, uint64_t* words);
    bool WriteWord(uint64_t addr, uint64_t value);
    bool ReadName(uint64_t addr, uint64_t length, QByteArray* name);
    void Error(const QString& text);
    void Note(const QString& text);
    /// The host path of a target name, asking when it lies outside the root; false: refused.
    bool HostPath(int op, const QByteArray& name, const QString& phrase, std::filesystem::path* path);
    Status SysOpen(uint64_t p);
    Status SysClose(uint64_t p);
    Status SysWriteC(uint64_t p);
    Status SysWrite0(uint64_t p);
    Status SysWrite(uint64_t p);
    Status SysRead(uint64_t p);
    Status SysReadC();
    Status SysIsTty(uint64_t p);
    Status SysSeek(uint64_t p);
    Status SysFlen(uint64_t p);
    Status SysRemove(uint64_t p);
    Status SysRename(uint64_t p);
    Status SysGetCmdLine(uint64_t p);
    Status SysExit(uint64_t p);
    Status SysExitExtended(uint64_t p);
    Status SysWriteF(uint64_t p);
    void CloseAllFiles();
    /// Input left from the last line: into a buffer (the bytes left unfilled), or one byte (-1: none).
    uint64_t TakeInput(uint64_t addr, uint64_t limit);
    uint64_t TakeInputChar();
    /// The answer of SYS_READC to a line typed for it.
    static uint64_t LineCharacter(const QString& line);
    void OnTrap();

    std::unique_ptr<SemihostTarget> target_;
    std::unique_ptr<SemihostSink> sink_;
    /// A child of the main window, which may go first.
    QPointer<CSemihostSettingsDialog> dialog_;
    QMap<int32_t, int> files_;  ///< handle -> host file descriptor (the same number)
    int pendingOp_ = -1;
    uint64_t pendingAddr_ = ~uint64_t{0};
    uint64_t pendingLength_ = 0;
    bool waitingForInput_ = false;
    /// What is left of the last line entered, served to the next reads first.
    QByteArray inputRest_;
    bool active_ = false;
    bool switchedOn_ = true;
    bool aborted_ = false;
    uint32_t featuresPos_ = 0;
    int errno_ = 0;
    int64_t startMs_ = 0;
    TargetArgLayout layout_;
    bool layoutReady_ = false;
    std::filesystem::path fileRoot_;
};
