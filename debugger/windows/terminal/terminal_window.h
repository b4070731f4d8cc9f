#pragma once
/// `CTerminalWindow`: what the target program prints, and the user's input
/// back to it. Output arrives through `AddText` (ANSI colours understood, an
/// open last line continued by the next piece, output past the data limit
/// dropped), can be mirrored into a log file and exported as CSV; the input
/// line sends a line to the target's DCX channel. One terminal per process.

#include "terminal_text.h"
#include "window.h"

class QAction;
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
    void SetInputBoxFocus();
    void ClearSelection();

    // Semihosting (terminal_semihosting.cpp).
    /// The semihosting service waits for a line: the window comes up and the input line turns pale green.
    void WaitForInput();
    /// Gives up a pending semihosting input (the request completes as cancelled).
    void CancelWaitForInput();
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
    void OnDeviceResetDone(U64 newPc, RESET_MODES resetMode) override;
    void OnDeviceWriteDCXDone(U32 buffer, U32 count, U8* data) override;
    void OnDeviceWriteDCXFailed(U32 buffer, U32 requested, U64 written, U8* data) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceHaltDone(U64 newPc, HALT_REASONS haltReason) override;
    void OnDeviceClearAllBPsDone() override;
    void OnDeviceAboutToDisconnect() override;
    void OnProgramFileAboutToDownload(const QString& filePath) override;
    void OnProgramFileDownloaded(const QString& filePath) override;
    void OnProjectFileAboutToOpen(const QString& fileName) override;
    void OnDebugSnapshotLoaded() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnRunToSymbolDone(quint64 pc) override;
    void OnSysVarChanged(int varId, qint64 value) override;

private slots:
    void OnTextEntered(const QString& text);
    void OnActionEnableSWOCaptureTriggered();
    void OnActionEnableDCXTriggered();
    void OnActionClearOnResetTriggered();
    void OnActionEchoInputTriggered();
    void OnActionZeroTermInputTriggered();
    void OnActionOpenSHSettingsDialogTriggered();
    void OnEndOfLineMenuActionTriggered(QAction* action);

private:
    void InitUi();
    /// Clears, or with clear-on-reset off writes the reset separator.
    void ClearOrSeparate();
    bool OnInputFieldKeyPressed(int key);
    QMenu* AddEndOfLineMenu(QMenu* parent);
    /// The input line and its label in the waiting colour, or back to the base colour.
    void ShowWaiting(bool waiting);

    CTerminalText text_;
    CTextViewer* textViewer_ = nullptr;
    QFrame* frameLineEdit_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    QAction* actionEnableSWOCapture_ = nullptr;
    QAction* actionEnableDCX_ = nullptr;
    QAction* actionClearOnReset_ = nullptr;
    QAction* actionZeroTermInput_ = nullptr;
    QAction* actionEchoInput_ = nullptr;
    QAction* actionOpenSHSettingsDialog_ = nullptr;
    QStringList inputHistory_;
    int inputHistoryIndex_ = 0;
    quint32 resetPc_ = 0;
};
