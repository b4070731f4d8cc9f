#pragma once
/// The main window's status bar as everyone else sees it: state only. Setters
/// store values and start a 50 ms single-shot refresh unless one is pending;
/// the refresh (Refreshed) lets the view (CStatusBarView) write what changed,
/// so a burst of progress updates costs one widget update per 50 ms. Lower
/// layers report through this object without any widget existing.

#include <QObject>
#include <QString>
#include <QTimer>

class CStatusBar : public QObject {
    Q_OBJECT
public:
    /// The instance, created on first use.
    static CStatusBar* GetInstance();

    /// Stores the temporary message (the last QStatusBar::showMessage text).
    void SetTempStatusMessage(const QString& text);
    /// Stores the status message ("Ready", "CPU halted") and drops the temporary
    /// one, which the new state replaces; an equal text with no temporary one does not re-arm.
    void SetStatusMessage(const QString& text);
    void SetProgressMessage(const QString& text);
    void SetConnectionInfo(const QString& text);
    void SetActiveWindowStatus(const QString& text);
    /// Range := [minimum, maximum], value := minimum, progress shown and not
    /// finished; applied at the next refresh when deferred, else at once.
    void StartProgress(int minimum, int maximum, bool deferred = false);
    /// Stores the progress value.
    void SetProgressValue(int value);
    /// Marks the progress finished; the next refresh hides it.
    void EndProgress();
    void OnButtonCancelClicked() { canceled_ = true; }
    bool WasCanceled() const { return canceled_; }

    // The state the refresh shows.
    QString TempStatusMessage() const { return tempMessage_; }
    QString StatusMessage() const { return statusMessage_; }
    QString ProgressMessage() const { return progressMessage_; }
    QString ConnectionInfo() const { return connectionInfo_; }
    QString ActiveWindowStatus() const { return windowStatus_; }
    /// The text the status label shows: the progress message while progress is
    /// shown and it is not empty, else the temporary message, else the status message.
    QString ShownStatusText() const;
    int ProgressMinimum() const { return minimum_; }
    int ProgressMaximum() const { return maximum_; }
    int ProgressValue() const { return value_; }
    bool ProgressVisible() const { return progressVisible_; }
    bool ProgressFinished() const { return finished_; }
    bool RefreshPending() const { return timer_.isActive(); }

    // Progress callbacks for tables that take them as a triple.
    static void StartProgressCallback(int minimum, int maximum, const QString& message);
    static void SetProgressValueCallback(int value);
    static void EndProgressCallback();

signals:
    /// The refresh: views write the state into their widgets.
    void Refreshed();

private slots:
    void OnTimerTimeout();

private:
    explicit CStatusBar(QObject* parent = nullptr);
    void Rearm();

    QTimer timer_;
    QString tempMessage_;
    QString statusMessage_ = QStringLiteral("Ready");
    QString progressMessage_;
    QString connectionInfo_ = QStringLiteral("Disconnected");
    QString windowStatus_ = QStringLiteral("Ln 0  Ch 0");
    int minimum_ = 0, maximum_ = 0, value_ = 0;
    bool progressVisible_ = false;
    bool finished_ = true;
    bool pendingStart_ = false;
    bool canceled_ = false;
};
