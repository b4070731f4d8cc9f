#pragma once
/// The status bar widget of the main window: status text, a progress bar shown
/// only while an operation reports progress, the active window's status and the
/// connection text. It shows CStatusBar's state at each refresh, writing only
/// what differs; temporary messages given to QStatusBar::showMessage become
/// CStatusBar's temporary message, so the permanent parts never hide.

#include <QStatusBar>

class QFrame;
class QLabel;
class QProgressBar;

class CStatusBarView : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBarView(QWidget* parent = nullptr);

    QLabel* StatusLabel() const { return labelStatus_; }
    QLabel* WindowStatusLabel() const { return labelWindowStatus_; }
    QLabel* ConnectionLabel() const { return labelConnectionInfo_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    /// Number of widget writes so far (each property written only when it differs).
    int WidgetWrites() const { return writes_; }
    int GetProgressValue() const;
    int GetWindowActionTextWidth() const;
    void SetFont(const QFont& font);

private slots:
    void OnRefreshed();
    void OnTempStatusMsgChanged(const QString& text);

private:
    QLabel* labelStatus_ = nullptr;
    QLabel* labelWindowStatus_ = nullptr;
    QLabel* labelConnectionInfo_ = nullptr;
    QFrame* frameConnectionInfo_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    int writes_ = 0;
};
