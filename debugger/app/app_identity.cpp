#include "app_identity.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>
#include <cstring>

#include "action_invocation.h"
#include "kelvo_version.h"
#include "gui_util.h"
#include "script_host.h"
#include "sysvar.h"

namespace {

const char kProduct[] = "Kelvo";
const char kMaker[] = "Tolvan";
const char kTitleSuffix[] = " - The Holvex Debugger";
constexpr int kVersionMajor = KELVO_VERSION_MAJOR;
constexpr int kVersionMinor = KELVO_VERSION_MINOR;
const char kRevision[] = "";

// Ids of the commands that change a setting as if the user had typed it.

bool MatchesFilter(const QString& name, const char* filter) { return GuiUtil::MatchesFileFilter(name, QLatin1String(filter)); }

}  // namespace

QString GetApplicationTitle(bool withMaker, bool withVersion, bool withSuffix) {
    QString title = QLatin1String(kProduct);
    if (withSuffix) title += QLatin1String(kTitleSuffix);
    if (withMaker) title = QLatin1String(kMaker) + QLatin1Char(' ') + title;
    if (withVersion) title += QLatin1Char(' ') + GetVersionString();
    return title;
}

QString GetVersionString() {
    return QStringLiteral("V%1.%2%3").arg(kVersionMajor).arg(kVersionMinor, 2, 10, QLatin1Char('0')).arg(QLatin1String(kRevision));
}

int GetVersionNumber() {
    // The revision letter counts from 1 ('a'); none is 0.
    const int revision = kRevision[0] ? kRevision[0] - 'a' + 1 : 0;
    return kVersionMajor * 10000 + kVersionMinor * 100 + revision;
}

void ParseBuildDate(const char* dateText, int* year, int* month, int* day) {
    const QStringList parts = QString::fromLatin1(dateText).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int m = 0;
    for (int i = 0; i < 12 && !parts.isEmpty(); ++i)
        if (parts[0] == QLatin1String(kMonths[i])) m = i + 1;
    if (month) *month = m;
    if (day) *day = parts.size() > 1 ? parts[1].toInt() : 0;
    if (year) *year = parts.size() > 2 ? parts[2].toInt() : 0;
}

void GetBuildDate(int* year, int* month, int* day) { ParseBuildDate(__DATE__, year, month, day); }

QString FormatBuildDate(const char* dateText) {
    int y = 0, m = 0, d = 0;
    ParseBuildDate(dateText, &y, &m, &d);
    return QStringLiteral("%1-%2-%3").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
}

QString GetBuildDateText() { return FormatBuildDate(__DATE__); }

QString GetApplicationDir() {
    static QString folder;
    static bool computed = false;
    static bool computing = false;
    if (computed) return folder;
    if (computing) return QString();  // asked again while the value is being found
    computing = true;
    folder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    computing = false;
    computed = !folder.isEmpty();
    return folder;
}

QString GetAppBundleDir() { return GetApplicationDir(); }
QString GetConfigDir() { return GetApplicationDir() + QStringLiteral("/Config/"); }
QString GetCpuConfigDir() { return GetConfigDir() + QStringLiteral("CPU/"); }
QString GetPeripheralsDir() { return GetConfigDir() + QStringLiteral("Peripherals/"); }
QString GetDocDir() { return GetApplicationDir() + QStringLiteral("/Doc/"); }
QString GetPluginsDir() { return GetApplicationDir() + QStringLiteral("/Plugins/"); }

QString GetAppDataDir() {
    QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).absolutePath();
    const QString tail = QLatin1String(kMaker) + QLatin1Char('/') + QLatin1String(kProduct);
    if (!path.contains(tail, Qt::CaseInsensitive)) {
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        path += tail;
    }
    return path;
}

QString GetProjectDir() { return g_ProjectScriptPath.isEmpty() ? QString() : QFileInfo(g_ProjectScriptPath).path(); }

QString GetFileDialogStartDir(const QString& filePath) {
    if (GuiUtil::FileExists(filePath)) return QFileInfo(filePath).canonicalPath();
    const QString name = GuiUtil::GetFileName(filePath);
    if (MatchesFilter(name, "*.svd *.xml")) return GetPeripheralsDir();
    if (MatchesFilter(name, "*.txt *.pdf *.html")) return GetDocDir();
    if (MatchesFilter(name, "*.dll *.so *.dylib")) return GetPluginsDir();
    const QString project = GetProjectDir();
    return project.isEmpty() ? QDir::homePath() : project;
}

QStringList GetCommandLineArguments() { return QCoreApplication::arguments().mid(1); }

QString GetEnvMacroValue(const QString& macro) {
    QString name = macro.trimmed();
    for (const char* lead : {"$(", "%", "$"}) {
        if (name.startsWith(QLatin1String(lead))) {
            name.remove(0, static_cast<int>(std::strlen(lead)));
            break;
        }
    }
    if (name.endsWith(QLatin1Char(')')) || name.endsWith(QLatin1Char('%'))) name.chop(1);
    const char* value = std::getenv(name.toUtf8().constData());
    return value ? QString::fromUtf8(value) : QString();
}

QString FindNextMacro(const QString& text, int& position) {
    int start = text.indexOf(QLatin1String("$("), position);
    int markerLength = 2;
    if (start < 0) {
        start = text.indexOf(QLatin1Char('%'), position);
        markerLength = 1;
    }
    if (start < 0) return QString();
    int end = text.size();
    for (int i = start + markerLength; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') || text[i] == QLatin1Char(')')) {
            end = i + 1;
            break;
        }
    }
    position = end;
    return text.mid(start, end - start);
}

void SelectInExplorer(const QString& path) {
    // No "explorer" here: the desktop services open the folder.
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
