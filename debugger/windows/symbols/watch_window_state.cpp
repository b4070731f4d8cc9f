// The watch window's lines of the project's user file: one line per watched
// expression with its refresh state, display format, memory zone and window.

#include "watch_window.h"

#include "enum_names.h"
#include "sysvar.h"
#include "text_util.h"
#include "user_file.h"

#include <QToolBar>

namespace {
// Expressions a window restores from the user file: every one is evaluated at
// each halt, so a file brings no more than a session watches in practice.
constexpr int kMaxExpressions = 1000;
constexpr int kMaxTextBytes = 2047;
constexpr uint64_t kKeepStoredExpressions = 0x10;  // PREF_SESSION_SAVE_FLAGS: watched expressions not saved
const char* const kWatchWindowStateKeys[] = {"WatchedExpression", "RefreshState", "DisplayFormat", "MemoryZone", "Window"};

QString Truncated(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kMaxTextBytes) return text;
    bytes.truncate(kMaxTextBytes);
    return QString::fromUtf8(bytes);  // a cut character decodes as a replacement
}

QString WatchWindowStateFormatName(int format) {
    switch (format) {
    case 2: return QStringLiteral("DISPLAY_FORMAT_BINARY");
    case 8: return QStringLiteral("DISPLAY_FORMAT_CHAR");
    case 10: return QStringLiteral("DISPLAY_FORMAT_DEC");
    case 16: return QStringLiteral("DISPLAY_FORMAT_HEX");
    default: return QString();
    }
}
}  // namespace

QStringList CWatchWindow::GetUserConfigLines() const {
    QStringList lines;
    for (int row = 0;; ++row) {
        const QModelIndex index = watch_->index(row, 0);
        if (!index.isValid()) break;
        const QString text = index.data().toString();
        if (text.isEmpty()) continue;
        QString line = QStringLiteral("WatchedExpression=\"%1\", RefreshState=%2")
                           .arg(Truncated(text))
                           .arg(watch_->index(row, CSymbolsDataModel::kColRefresh).data(Qt::CheckStateRole).toInt());
        const int format = index.data(ROLE_DISPLAY_FORMAT).toInt();
        if (format != 0) line += QStringLiteral(", DisplayFormat=") + WatchWindowStateFormatName(format);
        const QString zone = index.data(ROLE_ITEM_TEXT).toString();
        if (!zone.isEmpty()) line += QStringLiteral(", MemoryZone=\"%1\"").arg(Truncated(zone));
        lines << line + QStringLiteral(", Window=") + GetName();
    }
    return lines;
}

QList<QPair<QString, QString>> CWatchWindow::SplitUserLine(const QString& line) {
    // Where each pair starts: the line's start, and every ", <Key>=" of a known key.
    QList<int> starts{0};
    for (int at = line.indexOf(QLatin1String(", ")); at >= 0; at = line.indexOf(QLatin1String(", "), at + 1)) {
        for (const char* key : kWatchWindowStateKeys)
            if (line.mid(at + 2).startsWith(QLatin1String(key) + u'=')) starts << at + 2;
    }
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts[i + 1] - 2 : int(line.size());
        const QString part = line.mid(starts[i], end - starts[i]);
        const int eq = part.indexOf(u'=');
        const QString key = UtilUnquote(part.left(eq < 0 ? part.size() : eq).trimmed());
        const QString value = eq < 0 ? QString() : UtilUnquote(part.mid(eq + 1).trimmed());
        pairs.append({key, value});
    }
    return pairs;
}

QList<WatchUserExpression> CWatchWindow::ParseUserFileExpressions(const CUserFile& file, int max) const {
    QList<WatchUserExpression> records;
    for (const QString& line : file.GetLines()) {
        if (records.size() >= max) break;
        if (!line.startsWith(QLatin1String("WatchedExpression="))) continue;
        WatchUserExpression record;
        QString window = QStringLiteral("Watched Data 1");  // lines without a window belong to the first
        for (const auto& [key, value] : SplitUserLine(line)) {
            if (key == QLatin1String("WatchedExpression")) {
                record.expression = Truncated(value);
            } else if (key == QLatin1String("RefreshState")) {
                record.refreshState = value.toInt();
            } else if (key == QLatin1String("DisplayFormat")) {
                record.displayFormat = ParseEnumText(value);
            } else if (key == QLatin1String("MemoryZone")) {
                record.memoryZone = Truncated(value);
            } else if (key == QLatin1String("Window")) {
                window = value;
            }
        }
        if (window == GetName()) records << record;
    }
    return records;
}

void CWatchWindow::ConfigureUser(const CUserFile& file) {
    // The file holds at most kMaxLines lines: all are read to count what is refused.
    QList<WatchUserExpression> records = ParseUserFileExpressions(file, int(CUserFile::kMaxLines));
    file.NoteRefused(QStringLiteral("watched expressions of ") + GetName(), records.size(), kMaxExpressions);
    if (records.size() > kMaxExpressions) records.resize(kMaxExpressions);
    QStringList texts;
    for (const WatchUserExpression& record : records) texts << record.expression;
    const QList<int> rows = AppendItems(texts);
    for (int i = 0; i < records.size(); ++i) {
        const WatchUserExpression& record = records[i];
        const int row = rows[i];
        if (row < 0) continue;
        const QModelIndex index = watch_->index(row, 0);
        watch_->setData(watch_->index(row, CSymbolsDataModel::kColRefresh), record.refreshState, Qt::CheckStateRole);
        if (record.displayFormat > 0 && index.data(ROLE_DISPLAY_FORMAT).toInt() == 0)
            watch_->setData(index, int(record.displayFormat), ROLE_DISPLAY_FORMAT);
        if (!record.memoryZone.isEmpty() && index.data(ROLE_ITEM_TEXT).toString().isEmpty())
            watch_->setData(index, record.memoryZone, ROLE_ITEM_TEXT);
    }
    CSymbolsWindow::ConfigureUser(file);
}

QString CWatchWindow::GetUserConfigStr(const CUserFile& file) const {
    SYSVAR_ENTRY* flags = SYSVAR_FindById(QStringLiteral("PREF_SESSION_SAVE_FLAGS"));
    const bool keepStored = !flags || (SYSVAR_GetValueU64(PREF_SESSION_SAVE_FLAGS) & kKeepStoredExpressions) != 0;
    QStringList lines = keepStored ? file.GetLines(QStringLiteral("WatchedExpression")) : GetUserConfigLines();
    const QString windowLine = CSymbolsWindow::GetUserConfigStr(file);
    if (!windowLine.isEmpty()) lines << windowLine;
    return lines.join(u'\n');
}

// ---- window-state line ----------------------------------------------------------------------

namespace {
constexpr int kWatchWindowStateSettingRefreshRate = 13;
constexpr int kSettingToolBarShown = 18;
}  // namespace

QList<int> CWatchWindow::GetUserSettings() const { return CSymbolsWindow::GetUserSettings() << kWatchWindowStateSettingRefreshRate; }

int CWatchWindow::GetUserSetting(const QString& name) const {
    return name == QLatin1String("RefreshRate") ? kWatchWindowStateSettingRefreshRate : CSymbolsWindow::GetUserSetting(name);
}

QString CWatchWindow::GetUserSettingName(int setting) const {
    return setting == kWatchWindowStateSettingRefreshRate ? QStringLiteral("RefreshRate") : CSymbolsWindow::GetUserSettingName(setting);
}

QString CWatchWindow::GetUserSettingValueStr(int setting) const {
    if (setting == kWatchWindowStateSettingRefreshRate) return QString::number(GetRefreshRate());
    if (setting == kSettingToolBarShown) {
        const QToolBar* bar = GetToolBar();
        return bar && !bar->isHidden() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return CSymbolsWindow::GetUserSettingValueStr(setting);
}

bool CWatchWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    const int id = GetUserSetting(name);
    if (id == kWatchWindowStateSettingRefreshRate) {
        SetRefreshRate(UtilUnquote(valueStr).toInt());
        return true;
    }
    if (!CSymbolsWindow::SetUserSetting(name, valueStr)) return false;
    if (id == kSettingToolBarShown)
        if (QToolBar* bar = GetToolBar()) bar->setVisible(TestFlag(WF_TOOL_BAR_SHOWN));
    return true;
}
