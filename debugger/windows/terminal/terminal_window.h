#pragma once
/// `CTerminalWindow`: what the target program prints, and the user's input
/// back to it. Output arrives through `AddText` (ANSI colours understood, an
/// open last line continued by the next piece, output past the data limit
/// dropped), can be mirrored into a log file and exported as CSV; the input
/// line sends a line to the target's DCX channel. It polls the target's SWO
/// and DCX streams (terminal_capture.cpp). One terminal per process.

#include "capture_polling.h"
#include "terminal_text.h"
#include "window.h"

class QAction;
class QTimer;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;

class CTerminalWindow : public CWindow {
    Q_OBJECT
public:
    CTerminalWindow(QWidget* parent, const QString& name);
    ~CTerminalWindow() override;

    /// The terminal, or null before it exists.
    static CTerminalWindow* Instance();
    /// The terminal, created without a parent when none exists yet; the main
    /// window's dock adopts it by reparenting.
    static CTerminalWindow* GetOrCreate(QWidget* parent, const QString& name);

    CTerminalText& Text() { return text_; }
    QLineEdit* InputLine() const { return lineEdit_; }
    bool WaitingForInput() const { return waitingForInput_; }
    QAction* ActionClearOnReset() const { return actionClearOnReset_; }

signals:
    void TextEntered(const QString& text);

public slots:
    void AddText(const QString& text, const QColor& foreground, const QColor& background);
    void AddText(const QString& text, const QColor& foreground) { AddText(text, foreground, QColor()); }
    void AddText(const QString& text) { AddText(text, QColor(), QColor()); }
    void AddErrorText(const QString& text);
    /// Opens (truncated) or, with an empty path, closes the terminal log file.
    void SetLogFile(const QString& filePath);
    /// Sends a line to the target's DCX channel with the chosen line end.
    void SendDCX(const QString& text);
    void SetSuppressControlCharacters(bool suppress);
    /// Whether the window reads the SWO stream, and DCX capture on or off;
    /// restarting follows changed settings, a later download or a snapshot.
    void SetCaptureSWO(bool on);
    void SetCaptureDCX(bool on);
    void RestartSWO();
    void RestartDCX();
    bool IsCapturingDCX() const;
    void SetInputBoxFocus();
    void ClearSelection();

    // Semihosting (terminal_semihosting.cpp).
    /// The semihosting service waits for a line: the window comes up and the input line turns pale green.
    void WaitForInput();
    /// Gives up a pending semihosting input (the request completes as cancelled).
    /// Ends a wait for input. With `answerTarget` false (a reset ends the request)
    /// the target gets no answer: it would resume past its read.
    void CancelWaitForInput(bool answerTarget = true);
    /// Stops the service and starts it again when the target is connected.
    void RestartSemihosting();
    /// Starts the service when it is not running yet and the target is connected.
    void InitSemihostingIfNeeded();
    /// Parses and checks the settings text, then restarts the service.
    void ConfigSemihosting(const QString& settings);

    // Window operations.
    void Clear() override;
    void CancelOperation() override;
    bool Export(const QString& filePath, QString& errorMessage) override;
    void SelectAll() override;
    void SetFont(int fontId, const QFont& font) override;
    void SetPreference(int sysVarId, qint64 value) override;
    QString GetClearAllPostfix() const override { return QStringLiteral("Terminal"); }
    QString GetSelectedText() const override;
    QString GetText() const { return text_.Store().GetText(); }
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    bool IsEmpty() const override { return text_.Store().Count() == 0; }
    bool IsEscapeKeyOpActive() const override;
    bool IsBackgrMemAccRequired() const override;
    void UpdateActions() override;

    // Target events.
    void OnDeviceConnectDone(CONNECT_MODES connectMode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResetDone(U64 newPc, RESET_MODES resetMode) override;
    void OnDeviceResumeDone(RESUME_MODES resumeMode) override;
    void OnDeviceHaltDone(U64 newPc, HALT_REASONS haltReason) override;
    void OnDeviceStepped(U64 newPc) override;
    void OnDeviceStartSWOFailed(U32 cpuSpeed, U32 swoSpeed, U32 portMask) override;
    void OnDeviceReadSWODone(U32 port, U32 requested, U64 received, U8* data) override;
    void OnDeviceMeasureCoreSpeedDone(U64 hz) override;
    void OnDeviceMeasureCoreSpeedFailed() override;
    void OnDeviceStartDCXFailed() override;
    void OnDeviceReadDCXDone(U32 buffer, U32 requested, U64 received, U8* data) override;
    void OnDeviceWriteDCXDone(U32 buffer, U32 count, U8* data) override;
    void OnDeviceWriteDCXFailed(U32 buffer, U32 requested, U64 written, U8* data) override;
    void OnDeviceClearAllBPsDone() override;
    void OnDeviceAboutToDisconnect() override;
    void OnProjectFileAboutToOpen(const QString& fileName) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnRunToSymbolDone(quint64 pc) override;
    void OnSysVarChanged(int varId, qint64 value) override;
    void OnStartupComplete(quint64 pc) override;
    void OnProgramFileOpened(const QString& filePath) override;
    void OnProgramFileAboutToDownload(const QString& filePath) override;
    void OnProgramFileDownloaded(const QString& filePath) override;
    void OnDebugSnapshotLoaded() override;

private slots:
    void OnTextEntered(const QString& text);
    void OnActionEnableSWOCaptureTriggered();
    void OnActionEnableDCXTriggered();
    void OnActionClearOnResetTriggered();
    void OnActionEchoInputTriggered();
    void OnActionZeroTermInputTriggered();
    void OnActionOpenSHSettingsDialogTriggered();
    void OnEndOfLineMenuActionTriggered(QAction* action);
    void OnUpdateTimerTimeout();

private:
    void InitUi();
    /// Clears, or with clear-on-reset off writes the reset separator.
    void ClearOrSeparate();
    bool OnInputFieldKeyPressed(int key);
    QMenu* AddEndOfLineMenu(QMenu* parent);
    /// The input line and its label in the waiting colour, or back to the base colour.
    void ShowWaiting(bool waiting);
    /// Attached to a target (connect modes 1 and 2): the service starts at the first halt.
    void StartSemihostingOnAttach();
    void StopSemihosting();
    /// A download after the start-up stops the service; the end of it starts it again.
    void StopSemihostingBeforeDownload();
    void RestartSemihostingAfterDownload();
    // SWO and DCX capture.
    void InitCapture();
    void UpdateSWOCapture();
    void ScheduleStartSWO();
    void ScheduleStopSWO();
    void UpdateDCXCapture();
    void StartDCXCapture();
    void ScheduleStopDCX();
    /// The address of the program's DCX control block; all ones without one.
    static U64 FindDCXControlBlock();
    void StartPolling();
    /// Data read while the target sits halted at the PC of the reset that cleared the window.
    bool IsStaleAfterReset() const;

    CTerminalText text_;
    CTextViewer* textViewer_ = nullptr;
    QFrame* frameLineEdit_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    bool waitingForInput_ = false;  ///< the input line shows the waiting colour
    QAction* actionEnableSWOCapture_ = nullptr;
    QAction* actionEnableDCX_ = nullptr;
    QAction* actionClearOnReset_ = nullptr;
    QAction* actionZeroTermInput_ = nullptr;
    QAction* actionEchoInput_ = nullptr;
    QAction* actionOpenSHSettingsDialog_ = nullptr;
    QStringList inputHistory_;
    int inputHistoryIndex_ = 0;
    quint32 resetPc_ = 0;
    QTimer* updateTimer_ = nullptr;
    CCapturePolling polling_;
    int swoBytesSeen_ = 0;
    int dcxBytesSeen_ = 0;
};
