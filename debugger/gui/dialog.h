#pragma once
/// Base of every dialog: an outcome that tells a close by Escape (2) from
/// accept (1) and reject (0), and the signal with which export dialogs report
/// a written file to the main window.

#include <QDialog>

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    /// The outcome when one was set, else QDialog::result().
    virtual int GetResult() const { return outcome_ != -1 ? outcome_ : result(); }

signals:
    void FileExported(const QString& filePath);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void SetOutcome(int outcome) { outcome_ = outcome; }
    int Outcome() const { return outcome_; }

private:
    int outcome_ = -1;
};

/// Returns once no box is open in front of a dialog about to open on `parent`. A
/// dialog raised by work that ran inside an open box's loop (a queued report, a
/// step of the start-up) would cover that box and take its keys: it waits until a
/// person has answered it. A box the open one raised itself (`parent` inside it)
/// opens at once.
void WaitForBoxesInFront(const QWidget* parent);
