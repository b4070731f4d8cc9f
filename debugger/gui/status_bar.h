#pragma once
/// The main window's status bar as the long-running operations see it: a
/// temporary message and a progress range with its value. One instance exists,
/// created without parent on first use. Setters only store values and start the
/// 50 ms refresh timer when it is not running; the refresh shows the stored
/// state, so operations may report progress as often as they like.

#include <QObject>
#include <QString>
#include <QTimer>

class CStatusBar : public QObject {
    Q_OBJECT
public:
    /// The instance, created on first use.
    static CStatusBar* GetInstance();

    /// Stores the temporary message.
    void SetTempStatusMessage(const QString& text);
    /// Range := [minimum, maximum], value := minimum, progress shown and not
    /// finished; applied at the next refresh when deferred, else at once.
    void StartProgress(int minimum, int maximum, bool deferred = false);
    /// Stores the progress value.
    void SetProgressValue(int value);
    /// Marks the progress finished; the next refresh hides it.
    void EndProgress();

    // The state the refresh shows.
    QString TempStatusMessage() const { return tempMessage_; }
    int ProgressMinimum() const { return minimum_; }
    int ProgressMaximum() const { return maximum_; }
    int ProgressValue() const { return value_; }
    bool ProgressVisible() const { return progressVisible_; }
    bool ProgressFinished() const { return finished_; }

private slots:
    void OnTimerTimeout();

private:
    explicit CStatusBar(QObject* parent = nullptr);
    void Rearm();

    QTimer timer_;
    QString tempMessage_;
    int minimum_ = 0, maximum_ = 0, value_ = 0;
    bool progressVisible_ = false;
    bool finished_ = true;
    bool pendingStart_ = false;
};
