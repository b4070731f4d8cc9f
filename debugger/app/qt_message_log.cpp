/*
 * Passes Qt's messages to the application log: the handler filters them, and the flag function
 * picks severity and destinations.
 */
#include "qt_message_log.h"

#include "app_log.h"
#include "cmdline_options.h"

quint32 QtMessageLogFlags(QtMsgType type) {
    switch (type) {
    case QtWarningMsg:
        return MSG_WARNING | MSG_TO_STDOUT | MSG_TO_LOGFILE | MSG_SRC_FRM;
    case QtCriticalMsg:
    case QtFatalMsg:
        return MSG_ERROR | MSG_TO_CONSOLE | MSG_TO_STDOUT | MSG_TO_LOGFILE | MSG_SRC_FRM;
    default:
        return MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE | MSG_SRC_FRM;
    }
}

void HandleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const bool severe = type == QtCriticalMsg || type == QtFatalMsg;
    // Tested before the text is converted; critical and fatal messages get through even with no
    // log file set.
    if (!GetLogFilePath() && !g_CmdLineOptions.debug && !severe) return;
    LogMessage(text.toUtf8().constData(), QtMessageLogFlags(type));
}
