/*
 * Builds the names and titles of a SmartView window and converts its user-file line to text and
 * back, without keeping any state. The window writes the line from its current values, and on
 * reading passes the parsed result to SMARTVIEW_LineAppliesTo to pick its own.
 */
#include "smartview_text.h"

#include "text_util.h"

// Plug-in "Demo" with page "Main" gives "Demo/Main". The drop-down entries have the same form, and
// the window finds its entry by exact text.
QString SMARTVIEW_TableName(const QString& pluginName, const QString& page) {
    if (pluginName.isEmpty()) return QString();
    return page.isEmpty() ? pluginName : pluginName + u'/' + page;
}

QString SMARTVIEW_DefaultName(int number) { return QStringLiteral("SmartView %1").arg(number); }

QString SMARTVIEW_WithTableName(const QString& name, const QString& tableName) {
    return tableName.isEmpty() ? name : name + u' ' + UtilParenthesize(tableName);
}

QString SMARTVIEW_UserLine(const QString& pluginName, const QString& page, bool toolbarVisible, const QString& window) {
    const QStringList pairs = {
        QStringLiteral("SmartViewPlugin=") + UtilQuote(pluginName),
        QStringLiteral("Page=") + UtilQuote(page),
        QStringLiteral("Toolbar=") + UtilQuote(toolbarVisible ? QStringLiteral("Visible") : QStringLiteral("Hidden")),
        QStringLiteral("Window=") + UtilQuote(window),
    };
    return pairs.join(QStringLiteral(", "));
}

SmartViewUserLine SMARTVIEW_ParseUserLine(const QString& line) {
    SmartViewUserLine out;
    // The line is not a quoted list: a "," or "=" inside a value ends it there.
    for (const QString& raw : line.split(u',')) {
        const QString part = raw.trimmed();
        const QStringList sides = part.split(u'=');
        const QString key = UtilUnquote(sides.value(0).trimmed());
        // value(1) is an empty string when the part has no "=", so such a part needs no check of
        // its own.
        const QString value = UtilUnquote(sides.value(1).trimmed());
        if (key == QLatin1String("SmartViewPlugin")) out.pluginName = value;
        else if (key == QLatin1String("Page")) out.page = value;
        else if (key == QLatin1String("Window")) out.window = value;
        else if (key == QLatin1String("Toolbar")) out.toolbarVisible = value == QLatin1String("Visible");
        else out.unknownParts.append(part);
    }
    return out;
}

bool SMARTVIEW_LineAppliesTo(const SmartViewUserLine& line, const QString& windowName) {
    return line.window == windowName || (line.window.isEmpty() && windowName == SMARTVIEW_DefaultName(1));
}
