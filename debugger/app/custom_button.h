#pragma once
/// A button of the custom tool bar: calls a project-script function with fixed
/// arguments through the `Script.Exec` command.

#include <QPushButton>
#include <QStringList>

class CCustomButton : public QPushButton {
    Q_OBJECT
public:
    CCustomButton(const QString& name, const QStringList& command, QWidget* parent);
    const QStringList& Command() const { return command_; }
    /// "Func(a, b)" -> {"Func", "a", "b"}: spaces removed from the arguments, parts
    /// split at every ',' (empty ones kept); empty unless ")" ends the text.
    static QStringList ParseCommand(const QString& command);

public slots:
    void OnClicked();

private:
    QStringList command_;
};
