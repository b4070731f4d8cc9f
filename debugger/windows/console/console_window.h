#pragma once
/// `CConsoleWindow`: the debugger's message log and command line in one window.
/// Every logger message, command echo and result ends up here as a coloured
/// line; the input line takes commands. Each print is mirrored through
/// `PrintedToConsole` (the automation port) and, when set, to the console log
/// file. One console per process, created on first use; `AddText` may be called
/// from any thread.

#include "console_text.h"
#include "text_viewer.h"
#include "window.h"

#include <QElapsedTimer>

#include <atomic>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;

class CConsoleWindow : public CWindow {
    Q_OBJECT
public:
    CConsoleWindow(QWidget* parent, const QString& name);
    ~CConsoleWindow() override;

    /// The console keeps the newest lines within these bounds (the characters of a
    /// line counted as shown and as exported); older ones are dropped, and the
    /// export holds what it keeps. The console log file keeps every line.
    static constexpr int kMaxLines = 100'000;
    static constexpr qint64 kMaxChars = 32'000'000;

    /// The console, or null before it exists and after it is gone.
    static CConsoleWindow* Instance();
    /// The console, created without a parent when none exists yet; a later
    /// owner (the main window's dock) adopts it by reparenting.
    static CConsoleWindow* GetOrCreate(QWidget* parent, const QString& name);
    /// True from the end of the constructor until the destructor starts.
    static std::atomic<bool> ConsoleReady;

    /// Prints `text` in `messageClass`; any thread; nothing before the console exists.
    static void AddText(const QString& text, int messageClass);
    /// Opens (truncated) or, with an empty path, closes the console log file.
    static void SetLogFile(const QString& filePath);

    CTextViewerStore& Store() { return store_; }
    CTextViewer* Viewer() const { return textViewer_; }
    QLineEdit* InputLine() const { return lineEdit_; }
    const CConsoleHistory& History() const { return history_; }
    /// Microseconds since the console was constructed.
    qint64 ElapsedMicroseconds() const { return elapsed_.nsecsElapsed() / 1000; }

signals:
    /// Once per non-empty print: the unchanged text plus "\n".
    void PrintedToConsole(const QString& text);

public slots:
    void AddTextInternal(const QString& text, int messageClass);
    void ScrollToBottomLeft();
    /// 1 command started or help shown, 0 error printed, 2 command disabled.
    int ExecuteCommand(const QString& command);
    void PrintCommandHelp();
    void PrintCommandDisabled(const QString& command);
    void AddCommandListener(CWindow* window);
    void RemoveCommandListener(CWindow* window);
    void OnCommandEntered(const QString& command);
    void RecolorLines(int colorId);

    // Window operations.
    void Clear() override;
    void CancelOperation() override;
    bool Export(const QString& filePath, QString& errorMessage) override;
    void SelectAll() override;
    void SetFont(int fontId, const QFont& font) override;
    void SetColor(int colorId, const QColor& color) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void UnselectAll() override;
    QString GetClearAllPostfix() const override { return QStringLiteral("Console"); }
    QString GetSelectedText() const override;
    QString GetText() const { return store_.GetText(); }
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    bool IsEscapeKeyOpActive() const override;
    void UpdateActions() override;
    void Repaint() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(const QPoint& pos) override;

private slots:
    void OnActionHelpTriggered();
    void OnActionShowTimestampsTriggered();

private:
    void InitUi();
    void LoadHistory();
    void SaveHistory() const;
    /// Returns true when the key was consumed.
    bool OnInputFieldKeyPressed(int key);
    /// Keeps the lines within kMaxLines and kMaxChars.
    void DropOldestLines();

    CTextViewer* textViewer_ = nullptr;
    QFrame* frameLineEdit_ = nullptr;
    QLabel* labelArrow_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    QAction* actionConsoleHelp_ = nullptr;
    QAction* actionConsoleShowTimestamps_ = nullptr;
    CConsoleHistory history_;
    CTextViewerStore store_;
    qint64 storedChars_ = 0;  ///< the characters of store_'s lines, shown and exported
    QElapsedTimer elapsed_;
};
