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

/// The property that marks a box posted to the GUI thread (a report from another
/// thread or a queued call): it opens wherever the event loop is, and the work that
/// goes on inside its loop must not cover it.
inline constexpr char kPostedBoxProperty[] = "kelvoPostedBox";

/// Returns once no posted box (kPostedBoxProperty) is the open modal window. A dialog
/// that work running inside such a box's loop is about to open (a step of the
/// start-up) would cover the box and take its keys: it waits until a person has
/// answered the box.
void WaitForBoxesInFront();
