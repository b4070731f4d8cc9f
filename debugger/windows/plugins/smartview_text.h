#pragma once
/// The texts of a SmartView window without widgets: its table name and
/// default name, and the window's line of the project's user file.

#include <QString>
#include <QStringList>

/// "<plug-in name>/<page>", the plug-in name alone for an empty page, empty without a plug-in.
QString SMARTVIEW_TableName(const QString& pluginName, const QString& page);
/// "SmartView <n>".
QString SMARTVIEW_DefaultName(int number);
/// The name followed by " (<table name>)" when the table name is not empty.
QString SMARTVIEW_WithTableName(const QString& name, const QString& tableName);

/// One "SmartViewPlugin=..." line of the user file, read back.
struct SmartViewUserLine {
    QString pluginName;
    QString page;
    QString window;
    bool toolbarVisible = true;
    /// The parts whose key is none of the four (each gives a warning).
    QStringList unknownParts;
};

/// SmartViewPlugin="…", Page="…", Toolbar="Visible|Hidden", Window="…".
QString SMARTVIEW_UserLine(const QString& pluginName, const QString& page, bool toolbarVisible, const QString& window);
SmartViewUserLine SMARTVIEW_ParseUserLine(const QString& line);
/// Whether a read line applies to the window of that name: its own name, or no
/// name and the window is "SmartView 1".
bool SMARTVIEW_LineAppliesTo(const SmartViewUserLine& line, const QString& windowName);
/// The prefix of the window's lines in the user file.
inline QString SMARTVIEW_UserLinePrefix() { return QStringLiteral("SmartViewPlugin="); }
