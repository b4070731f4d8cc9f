#pragma once
/// Qt's own diagnostics in the application log.

#include <QString>
#include <QtGlobal>

/// Flag word of a Qt message type: debug and unknown types information,
/// warnings warning, critical and fatal errors (also to the console window).
quint32 QtMessageLogFlags(QtMsgType type);
/// The Qt message handler: logs when a log file is set, with the `debug` option,
/// or for critical and fatal messages; otherwise drops the message.
void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
