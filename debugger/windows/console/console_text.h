#pragma once
/// The console's text rules without widgets: time stamps, message-class names,
/// the command history and its keys, and the CSV export.

#include "formatted_text_line.h"

#include <QList>
#include <QString>
#include <QStringList>

/// Classes of console lines; the number is also the preference colour that paints it.
enum ConsoleMessageClassId : int {
    CONSOLE_STANDARD = -1,
    CONSOLE_INFO = 12,
    CONSOLE_WARNING = 13,
    CONSOLE_ERROR = 14,
    CONSOLE_SCRIPT = 15,
    CONSOLE_PROBE = 16,
    CONSOLE_PROCESS = 17,
    CONSOLE_PROCESS_ERROR = 18,
};

/// "S.mmm uuu", "MM:SS.mmm uuu" or "H:MM:SS.mmm uuu" of a time in microseconds.
QString ConsoleTimestampText(qint64 microseconds);
/// "Info", "Warning", ...; "Standard" for every class other than 12..18.
QString ConsoleClassExportName(int messageClass);
/// The preference colour id of a class, -1 (black) outside 0..42.
int ConsoleClassColorId(int messageClass);

/// The typed commands, newest first, with the Up/Down browsing position.
class CConsoleHistory {
public:
    /// Entries from their stored form ("#"-separated; empty entries dropped).
    void Load(const QString& stored);
    QString Save() const { return entries_.join(QLatin1Char('#')); }
    /// The entry Up (towards older, wrapping to the newest) or Down (towards
    /// newer, wrapping to the oldest) shows; a null text when there is none.
    QString Up();
    QString Down();
    /// A command entered: it moves to the front (once), at most 11 entries stay.
    void Enter(const QString& command);

    const QStringList& Entries() const { return entries_; }
    int Position() const { return position_; }

private:
    QStringList entries_;
    int position_ = -1;
};

/// The CSV text of the console lines: header "LineNo,Class,RawTimeStamp,TimeStamp,Text",
/// one row per line, rows joined by "\n".
QString ConsoleExportCsv(const QList<CFormattedTextLine*>& lines);
