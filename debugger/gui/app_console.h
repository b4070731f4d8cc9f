#pragma once
/// `CAppConsole`: with the command-line option "debug" the start-up code routes
/// the process's standard output and error to a console so that diagnostic
/// output shows at once. On this platform the terminal the program was started
/// from is that console: the streams are made unbuffered and every standard
/// stream object is brought back from a failed state.
#include <QObject>

class CAppConsole : public QObject {
public:
    static CAppConsole* Instance();
    void Open();

private:
    CAppConsole() = default;
};
