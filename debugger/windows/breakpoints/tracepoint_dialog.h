#pragma once
/// "Set Tracepoint": the operation (trace start or stop) and the location of a
/// tracepoint. The breakpoint window presets it and builds the entry from it;
/// the dialog itself checks nothing about the location text.

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

class CTracepointDialog : public QDialog {
    Q_OBJECT
public:
    explicit CTracepointDialog(QWidget* parent);
    ~CTracepointDialog() override;

    QRadioButton* radioButtonStart = nullptr;
    QRadioButton* radioButtonStop = nullptr;
    QLineEdit* lineEditLocation = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    /// OK accepts, any other button rejects.
    void OnButtonClicked(QAbstractButton* button);
};
