#include "console_text.h"

#include "text_util.h"
#include "util_numtext.h"

QString ConsoleTimestampText(qint64 microseconds) {
    return QString::fromLatin1(UTIL_FormatTimestamp(static_cast<uint64_t>(qMax<qint64>(0, microseconds)), 0, 0, 1));
}

QString ConsoleClassExportName(int messageClass) {
    switch (messageClass) {
    case CONSOLE_INFO: return QStringLiteral("Info");
    case CONSOLE_WARNING: return QStringLiteral("Warning");
    case CONSOLE_ERROR: return QStringLiteral("Error");
    case CONSOLE_SCRIPT: return QStringLiteral("Script");
    case CONSOLE_PROBE: return QStringLiteral("Holvex");
    case CONSOLE_PROCESS: return QStringLiteral("Process");
    case CONSOLE_PROCESS_ERROR: return QStringLiteral("Process/Error");
    default: return QStringLiteral("Standard");
    }
}

int ConsoleClassColorId(int messageClass) { return messageClass >= 0 && messageClass <= 42 ? messageClass : -1; }

void CConsoleHistory::Load(const QString& stored) {
    entries_ = stored.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    position_ = -1;
}

QString CConsoleHistory::Up() {
    const int n = int(entries_.size());
    if (n == 0) return QString();
    position_ = position_ < 0 || position_ >= n - 1 ? 0 : position_ + 1;
    return entries_[position_];
}

QString CConsoleHistory::Down() {
    const int n = int(entries_.size());
    if (n == 0) return QString();
    position_ = (position_ <= 0 || position_ > n ? n : position_) - 1;
    return entries_[position_];
}

void CConsoleHistory::Enter(const QString& command) {
    position_ = -1;
    entries_.removeAll(command);
    if (entries_.size() > 10) entries_.removeLast();
    entries_.prepend(command);
}

QString ConsoleExportCsv(const QList<CFormattedTextLine*>& lines) {
    QStringList rows{QStringLiteral("LineNo,Class,RawTimeStamp,TimeStamp,Text")};
    int number = 0;
    for (const CFormattedTextLine* line : lines) {
        const auto* consoleLine = dynamic_cast<const CFormattedTextLineConsole*>(line);
        const int messageClass = consoleLine ? consoleLine->messageClass : CONSOLE_STANDARD;
        rows << QStringList{QString::number(++number), UtilQuoteEscaped(ConsoleClassExportName(messageClass)),
                            QString::number(line->GetFormat(LINE_ATTR_TIME_STAMP).toLongLong()),
                            UtilQuoteEscaped(line->GetFormat(LINE_ATTR_PREFIX).toString()),
                            UtilQuoteEscaped(consoleLine ? consoleLine->exportText : line->Text())}
                    .join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('\n'));
}
