// Path macros and the file finder.
#include "file_finder.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <utility>

#include "app_log.h"
#include "elfw_file_queries.h"
#include "gui_util.h"
#include "hfile.h"
#include "project.h"
#include "script_host.h"

namespace {

QString g_applicationDir;

// The folder is worked out at first use and then kept, so a later change of the current folder
// does not move it. A folder without a canonical path is used as it stands.
QString ApplicationDir() {
    if (g_applicationDir.isEmpty()) {
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        g_applicationDir = QFileInfo(dir).canonicalFilePath();
        if (g_applicationDir.isEmpty()) g_applicationDir = dir;
    }
    return g_applicationDir;
}

bool ExistsAsFile(const QString& path) { return !path.isEmpty() && GuiUtil::FileExists(path); }

// Looks for forward slashes only, so the path should be normalized first. "/a/b.c" gives "/a", and
// a bare file name gives an empty text, which TestPathInFolder takes as no folder.
QString FolderOf(const QString& path) {
    if (path.isEmpty()) return {};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString FileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool MatchesSuffix(const QString& path, std::initializer_list<const char*> suffixes) {
    for (const char* s : suffixes) {
        if (path.endsWith(QLatin1String(s), Qt::CaseInsensitive)) return true;
    }
    return false;
}

// ExpandMacros replaces the names in this order, each in the text the earlier ones have already
// changed. The closing parenthesis is part of each name, so "$(Date)" does not match the start of
// "$(DateYYYY)".
const char* const kMacroOrder[] = {"$(DocDir)", "$(PluginDir)", "$(ProjectDir)", "$(InstallDir)", "$(ExecutableDir)",
                                   "$(AppDir)", "$(AppBundleDir)", "$(ConfigDir)", "$(LibraryDir)", "$(Date)",
                                   "$(DateYYYY)", "$(DateYY)", "$(DateMM)", "$(DateDD)", "$(Time)", "$(TimeHH)",
                                   "$(TimeMM)", "$(TimeSS)"};

// Null until a source is set; ResolveByKind then skips this lookup and goes on with the folders.
CFileFinder::RecordedSourcePathFn g_recordedSourcePath = nullptr;

}  // namespace

void CFileFinder::SetRecordedSourcePathSource(RecordedSourcePathFn source) { g_recordedSourcePath = source; }

CFileFinder::CFileFinder() {
    // RecordResolution restarts this timer for each program source file, so a burst of lookups
    // ends in one check 500 ms after the last of them.
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setInterval(500);
    connect(&m_delayTimer, &QTimer::timeout, this, &CFileFinder::OnDelayTimerTimeout);
    Clear();
}

// Created at first use and never deleted, so the pointer stays valid until the program ends.
CFileFinder* CFileFinder::Instance() {
    static CFileFinder* finder = new CFileFinder();
    return finder;
}

// The folder is taken as given, without being made canonical. An empty text makes ApplicationDir
// work the folder out again at its next use.
void CFileFinder::SetApplicationDir(const QString& folder) { g_applicationDir = folder; }

// Turns backslashes into slashes and reduces runs of slashes to one, except for the leading pair
// of a network path. "a\\b//c" gives "a/b/c". For "//srv//a" the search starts at index 1, finds
// the second pair, and the replacement shortens both to "/srv/a"; the lost leading slash is then
// put back, giving "//srv/a".
QString CFileFinder::NormalizePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool unc = p.startsWith(QLatin1String("//"));
    while (p.indexOf(QLatin1String("//"), unc ? 1 : 0) >= 0) p.replace(QLatin1String("//"), QLatin1String("/"));
    if (unc && !p.startsWith(QLatin1String("//"))) p.prepend(QLatin1Char('/'));
    return p;
}

// Works on the text alone: "." and ".." parts are folded without touching the disk, so the file
// need not exist and links are not followed.
QString CFileFinder::CleanPath(const QString& path) {
    if (path.isEmpty()) return {};
    return QDir::cleanPath(NormalizePath(path));
}

// The name must be spelled exactly as here, with its case and parentheses; an unknown name gives
// an empty text. The plug-in, library, config and doc folders end in a slash, while the
// application, program and project folders normally do not. Date and time parts are padded to two
// digits, so 9:05:07 gives 090507 for "$(Time)".
QString CFileFinder::GetMacroValue(const QString& name) {
    const QDate d = QDate::currentDate();
    const QTime t = QTime::currentTime();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (name == QLatin1String("$(ExecutableDir)") || name == QLatin1String("$(InstallDir)") ||
        name == QLatin1String("$(AppBundleDir)")) {
        return ApplicationDir();
    }
    if (name == QLatin1String("$(PluginDir)")) return ApplicationDir() + QStringLiteral("/Plugins/");
    if (name == QLatin1String("$(LibraryDir)")) return ApplicationDir() + QStringLiteral("/Lib/");
    if (name == QLatin1String("$(ConfigDir)")) return ApplicationDir() + QStringLiteral("/Config/");
    if (name == QLatin1String("$(DocDir)")) return ApplicationDir() + QStringLiteral("/Doc/");
    if (name == QLatin1String("$(AppDir)")) return FolderOf(CProject::Instance()->programFile);
    // Empty while no project path is set; UnsetFolderMacroError relies on this to tell that the
    // macro has no value.
    if (name == QLatin1String("$(ProjectDir)")) return g_ProjectScriptPath.isEmpty() ? QString() : QFileInfo(g_ProjectScriptPath).path();
    if (name == QLatin1String("$(Date)")) return two(d.year() % 100) + two(d.month()) + two(d.day());
    if (name == QLatin1String("$(DateYYYY)")) return QString::number(d.year());
    if (name == QLatin1String("$(DateYY)")) return two(d.year() % 100);
    if (name == QLatin1String("$(DateMM)")) return two(d.month());
    if (name == QLatin1String("$(DateDD)")) return two(d.day());
    if (name == QLatin1String("$(Time)")) return two(t.hour()) + two(t.minute()) + two(t.second());
    if (name == QLatin1String("$(TimeHH)")) return two(t.hour());
    if (name == QLatin1String("$(TimeMM)")) return two(t.minute());
    if (name == QLatin1String("$(TimeSS)")) return two(t.second());
    return {};
}

// Macros are found in any case, but the value is looked up under the table's own spelling, because
// GetMacroValue compares exactly. A known macro without a value is replaced by nothing.
QString CFileFinder::ExpandMacros(const QString& text) {
    if (!text.contains(QLatin1Char('$'))) return text;
    QString result = text;
    for (const char* macro : kMacroOrder) {
        const QString name = QLatin1String(macro);
        if (!result.contains(name, Qt::CaseInsensitive)) continue;
        result.replace(name, GetMacroValue(name), Qt::CaseInsensitive);
    }
    return result;
}

// Without this check "$(ProjectDir)/out.txt" would expand to "/out.txt" while no project is saved,
// a path in the root folder. Returns an empty text when each folder macro used has a value.
QString CFileFinder::UnsetFolderMacroError(const QString& text) {
    static const struct {
        const char* macro;
        const char* reason;
    } kFolderMacros[] = {
        {"$(ProjectDir)", "no project file is saved yet"},
        {"$(AppDir)", "no program file is set yet"},
    };
    if (!text.contains(QLatin1Char('$'))) return {};
    for (const auto& m : kFolderMacros) {
        const QString name = QLatin1String(m.macro);
        if (text.contains(name, Qt::CaseInsensitive) && GetMacroValue(name).isEmpty())
            return QStringLiteral("%1 has no value: %2").arg(name, QLatin1String(m.reason));
    }
    return {};
}

QString CFileFinder::ExpandPathToWrite(const QString& text, QString* error) {
    *error = UnsetFolderMacroError(text);
    // The error text decides the result: when it is set, the path comes back empty. The caller
    // must pass a valid error pointer, since it is written in either case.
    return error->isEmpty() ? ExpandPath(text) : QString();
}

// Expands the built-in macros first, then environment variables written as $(NAME) or %NAME%. With
// HOME set to /u, "%HOME%/a" becomes "/u/a". A reference whose variable is unset or empty stays in
// the text as written.
QString CFileFinder::ExpandPath(const QString& text) {
    const QString expanded = ExpandMacros(text);
    // The scan reads the expanded text while replacements go into this copy, so the positions stay
    // valid and a variable's value is not itself scanned for references.
    QString result = expanded;
    qsizetype pos = 0;
    for (;;) {
        qsizetype start = expanded.indexOf(QLatin1String("$("), pos);
        if (start < 0) start = expanded.indexOf(QLatin1Char('%'), pos);
        if (start < 0) break;
        qsizetype stop = start + 1;
        while (stop < expanded.size() && expanded[stop] != u'%' && expanded[stop] != u')') ++stop;
        // A reference without a closing sign runs to the end of the text; otherwise the closing
        // sign is part of it, so the replacement removes it too.
        const QString reference = expanded.mid(start, stop < expanded.size() ? stop - start + 1 : stop - start);
        pos = start + reference.size();
        QString name = reference.trimmed();
        if (name.startsWith(QLatin1String("$("))) name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('%')) || name.startsWith(QLatin1Char('$'))) name.remove(0, 1);
        if (name.endsWith(QLatin1Char(')')) || name.endsWith(QLatin1Char('%'))) name.chop(1);
        // The name is empty for a text such as "%%", which is then left alone instead of being
        // looked up.
        const QString value = name.isEmpty() ? QString() : qEnvironmentVariable(name.toUtf8().constData());
        if (!value.isEmpty()) result.replace(reference, value);
        else ++pos;
    }
    return result;
}

// The reverse of macro expansion for one folder. With the folder /p/app, "/p/app/src/a.c" becomes
// the macro followed by "/src/a.c". The slash in the prefix test keeps "/p/app2/a.c" from
// matching. A path outside the folder comes back as it was given, not cleaned.
QString CFileFinder::CollapsePath(const QString& path, const QString& macroName) {
    const QString folder = CleanPath(GetMacroValue(macroName));
    if (folder.isEmpty()) return path;
    const QString clean = CleanPath(path);
    if (clean == folder) return macroName + QLatin1Char('/');
    if (clean.startsWith(folder + QLatin1Char('/'))) return macroName + QLatin1Char('/') + clean.mid(folder.size() + 1);
    return path;
}

// An existing folder counts as a hit as well as a file, because SearchFolders resolves relative
// search folders through here. A virtual file is accepted without a look at the disk.
QString CFileFinder::TestPathInFolder(const QString& folder, const QString& relativePath) {
    if (folder.isEmpty()) return {};
    const bool joinDirectly = folder.endsWith(QLatin1Char('/')) || relativePath.startsWith(QLatin1Char('/'));
    const QString joined = folder + (joinDirectly ? QString() : QStringLiteral("/")) + relativePath;
    if (!HFile::IsVirtualFile(joined) && !QFileInfo::exists(joined)) return {};
    return QDir::cleanPath(joined);
}

// Resets the rules, the search folders and the record of reported paths, and turns reports on
// again. The application folder and the source of recorded paths live outside the object and stay
// as they are.
void CFileFinder::Clear() {
    rootPaths.clear();
    fileAliases.clear();
    pathSubstitutes.clear();
    searchPaths.clear();
    reportedPaths.clear();
    programSourcePaths.clear();
    pendingSourcePaths_.clear();
    resolvedViaProjectFolder = false;
    reportsEnabled = true;
    ClearCache();
}

// Forgets only the outcomes for program sources, which may no longer hold once a rule has changed.
// The reported paths stay, so messages already given are not repeated.
void CFileFinder::ClearCache() {
    resolvedSourcePaths.clear();
    unresolvedSourcePaths.clear();
}

// The alias is stored expanded but not cleaned; ApplyFileAliases cleans it when comparing. The
// target is cleaned here because it is returned as it is.
void CFileFinder::AddFileAlias(const QString& alias, const QString& target) {
    fileAliases.insert(ExpandPath(alias), CleanPath(ExpandPath(target)));
    ClearCache();
}

void CFileFinder::AddPathSubstitute(const QString& prefix, const QString& replacement) {
    pathSubstitutes.insert(NormalizePath(ExpandPath(prefix)), NormalizePath(ExpandPath(replacement)));
    ClearCache();
}

// The first alias that matches, as written or after cleaning and in any case, gives the result. An
// alias "a.c" therefore also catches "src/../a.c".
QString CFileFinder::ApplyFileAliases(const QString& path) const {
    if (fileAliases.isEmpty()) return path;
    const QString clean = CleanPath(path);
    for (auto it = fileAliases.cbegin(); it != fileAliases.cend(); ++it) {
        if (it.key().compare(path, Qt::CaseInsensitive) == 0 || CleanPath(it.key()).compare(clean, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return path;
}

// Only paths known as program sources are substituted; other paths pass through unchanged. Each
// substitute works on the text left by the ones before it, so several can apply to one path.
QString CFileFinder::ApplyPathSubstitutes(const QString& path) {
    if (pathSubstitutes.isEmpty() || !programSourcePaths.contains(path)) return path;
    QString working = NormalizePath(path);
    bool found = false;
    for (auto it = pathSubstitutes.cbegin(); it != pathSubstitutes.cend(); ++it) {
        if (!working.contains(it.key(), Qt::CaseInsensitive)) continue;
        found = true;
        working.replace(it.key(), it.value(), Qt::CaseSensitive);
    }
    if (!found) return path;
    // The new path is registered too, so that it is also treated as a program source when it is
    // passed in later.
    programSourcePaths.insert(working);
    return working;
}

// The first folder that has the path wins: the root paths in order, then the project script's
// folder, the application's, the program's, and last the current folder unless the caller rules it
// out.
QString CFileFinder::ResolveRelativePath(const QString& relativePath, bool noCurrentFolder) {
    for (const QString& root : rootPaths) {
        const QString hit = TestPathInFolder(root, relativePath);
        if (!hit.isEmpty()) return hit;
    }
    if (!g_ProjectScriptDir.isEmpty()) {
        const QString hit = TestPathInFolder(g_ProjectScriptDir, relativePath);
        if (!hit.isEmpty()) {
            // Tells RecordResolution that the hit came from the project's folder, for which it
            // writes no message. ResolveFile resets the flag after each lookup.
            resolvedViaProjectFolder = true;
            return hit;
        }
    }
    QString hit = TestPathInFolder(ApplicationDir(), relativePath);
    if (!hit.isEmpty()) return hit;
    const QString programDir = FolderOf(CProject::Instance()->programFile);
    hit = TestPathInFolder(programDir, relativePath);
    if (!hit.isEmpty()) return hit;
    if (!noCurrentFolder) return TestPathInFolder(QDir::currentPath(), relativePath);
    return {};
}

// With listEntries the folder is read and names are compared without regard to case, so "myos.js"
// finds "MyOS.js" and the result has the spelling on disk. Without it only the name as given is
// tested. The order of the folders decides between several hits.
QString CFileFinder::SearchFolders(const QString& fileName, const QStringList& folders, bool listEntries) {
    for (QString folder : folders) {
        // A relative folder may also be found below the current folder, and one that is found
        // nowhere is skipped.
        if (QDir::isRelativePath(folder)) folder = ResolveRelativePath(folder, false);
        if (folder.isEmpty()) continue;
        if (listEntries) {
            const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
            for (const QString& entry : entries) {
                if (entry.compare(fileName, Qt::CaseInsensitive) == 0) return CleanPath(folder + QLatin1Char('/') + entry);
            }
        } else {
            const QString candidate = CleanPath(folder + QLatin1Char('/') + fileName);
            if (ExistsAsFile(candidate)) return candidate;
        }
    }
    return {};
}

// The path itself is tried first. Only then is its folder part dropped and the bare file name
// looked for in the given folders, so "x/my.js" can be found as "my.js" in a plug-in folder.
QString CFileFinder::ResolveInFolders(const QString& candidate, const QStringList& folders, bool list) {
    QString path = candidate;
    if (QDir::isRelativePath(candidate)) {
        const QString found = ResolveRelativePath(candidate, true);
        if (!found.isEmpty()) path = found;
    }
    if (ExistsAsFile(path)) return path;
    return SearchFolders(FileNameOf(candidate), folders, list);
}

// The extension chooses the folders to search and whether names are matched in any case; anything
// not listed is handled as a source file. An empty result means not found.
QString CFileFinder::ResolveByKind(const QString& candidate) {
    const QString plugins = GetMacroValue(QStringLiteral("$(PluginDir)"));
    const QString config = GetMacroValue(QStringLiteral("$(ConfigDir)"));
    if (MatchesSuffix(candidate, {".svd", ".xml"})) {
        const qsizetype dot = candidate.lastIndexOf(QLatin1Char('.'));
        const QStringList folders = QStringList{config, config + QStringLiteral("CPU"), config + QStringLiteral("Peripherals")} + searchPaths;
        // The .svd form is tried in all folders before the .xml form, whichever was asked for. A
        // request for "cpu.xml" thus gives "cpu.svd" when both exist.
        const QString svd = ResolveInFolders(candidate.left(dot) + QStringLiteral(".svd"), folders, false);
        return svd.isEmpty() ? ResolveInFolders(candidate.left(dot) + QStringLiteral(".xml"), folders, false) : svd;
    }
    if (MatchesSuffix(candidate, {".dll", ".so"})) {
        return ResolveInFolders(candidate, QStringList{plugins, plugins + QStringLiteral("OS"), plugins + QStringLiteral("Disassembly"),
                                                       plugins + QStringLiteral("Core")} + searchPaths, true);
    }
    if (MatchesSuffix(candidate, {".js"})) {
        return ResolveInFolders(candidate, QStringList{plugins, plugins + QStringLiteral("OS"), plugins + QStringLiteral("Disassembly"),
                                                       plugins + QStringLiteral("SmartView")} + searchPaths, true);
    }
    if (MatchesSuffix(candidate, {".elf", ".axf", ".out", ".hex", ".srec", ".mot", ".bin", ".hdebug"})) {
        return ResolveInFolders(candidate, searchPaths, false);
    }
    if (MatchesSuffix(candidate, {".pdf", ".html", ".htm", ".txt"})) {
        return ResolveInFolders(candidate, searchPaths + QStringList{GetMacroValue(QStringLiteral("$(DocDir)"))}, false);
    }
    // A source file.
    QString result;
    // An absolute path skips this block with an empty result, so it is only looked for by its file
    // name in the search paths below.
    if (QDir::isRelativePath(candidate)) {
        // A bare file name: where the program's list of source files has it.
        if (g_recordedSourcePath && FileNameOf(candidate) == candidate) {
            const uint32_t fileId = ELFW_GetFileIdByPathEx(candidate);
            if (fileId != 0xFFFFFFFFu) result = g_recordedSourcePath(fileId);
        }
        // A path recorded in the program's list goes before the folders, and the debug information
        // is asked only when the folders have no hit.
        if (result.isEmpty()) result = ResolveRelativePath(candidate, true);
        // The path the debug information gives the program's file of that name;
        // a relative one is taken from the same folders (the program's among them,
        // where the compiler usually ran).
        if (result.isEmpty()) {
            const uint32_t fileId = ELFW_GetFileIdByPathEx(candidate);
            if (fileId != 0xFFFFFFFFu) result = ELFW_GetFilePath(fileId);
            if (!result.isEmpty() && QDir::isRelativePath(result)) {
                const QString found = ResolveRelativePath(result, true);
                if (!found.isEmpty()) result = found;
            }
        }
        if (result.isEmpty()) result = candidate;
    }
    // This test covers all the results above, since a path from the debug information may name a
    // file that is not on this machine.
    if (!ExistsAsFile(result)) result = SearchFolders(FileNameOf(candidate), searchPaths, false);
    return result;
}

// An existing path returns at once and nothing is recorded for it. Otherwise substitutes come
// before aliases, so an alias is compared with the substituted path, and macros are expanded last.
// When nothing is found the path comes back unchanged, so the caller has to test whether the file
// exists.
QString CFileFinder::ResolveFile(const QString& path, bool report) {
    if (path.isEmpty() || ExistsAsFile(path)) return path;
    const QString candidate = CleanPath(ExpandPath(ApplyFileAliases(ApplyPathSubstitutes(path))));
    const QString result = ExistsAsFile(candidate) ? candidate : ResolveByKind(candidate);
    RecordResolution(path, result, report);
    // Reset only now, because RecordResolution has just read it; left set, it would silence the
    // message for the next file.
    resolvedViaProjectFolder = false;
    return result.isEmpty() ? path : result;
}

// Program sources go into the resolved or unresolved set and are announced by signal, without a
// log line. Other files are logged, and reportedPaths keeps a repeated request from being logged
// again.
bool CFileFinder::RecordResolution(const QString& requested, const QString& resolved, bool report) {
    const bool found = ExistsAsFile(resolved);
    if (programSourcePaths.contains(requested)) {
        if (found) {
            resolvedSourcePaths.insert(resolved);
            emit SrcFilePathResolved(requested, resolved);
        } else {
            unresolvedSourcePaths.insert(requested);
        }
        m_delayTimer.start();
        return found;
    }
    if (found) {
        if (resolved == requested || resolvedViaProjectFolder) return found;
        if (!reportedPaths.contains(requested) && reportsEnabled) {
            const bool bare = !requested.contains(QLatin1Char('/')) && !requested.contains(QLatin1Char('\\'));
            const QString text = (bare ? QStringLiteral("File name resolved: ") : QStringLiteral("File path resolved: ")) +
                                 QLatin1Char('"') + requested + QStringLiteral("\" was found at \"") + resolved + QLatin1Char('"');
            // A bare name, or a path that its macros alone explain, is only information. A file
            // found at another place than the path names is a warning, since it may not be the one
            // meant.
            if (bare || ExpandMacros(requested).compare(resolved, Qt::CaseInsensitive) == 0) LogInfo(text);
            else LogWarning(text);
        }
        reportedPaths.insert(requested, true);
        return found;
    }
    if (!reportedPaths.contains(requested) && reportsEnabled && report) {
        // The folder looked in, where a macro or the current folder gave it.
        const QString lookedAt = QFileInfo(CleanPath(ExpandPath(requested))).absoluteFilePath();
        LogError(QStringLiteral("File not found: ") + requested +
                 (lookedAt == requested ? QString() : QStringLiteral(" (looked for at ") + lookedAt + QLatin1Char(')')));
    }
    reportedPaths.insert(requested, true);
    return found;
}

// Only queues the new paths, which costs no disk access; the lookup waits until
// IsResolvedSourcePath or ResolveProgramSourcePaths is called. Paths already known are not queued
// again.
void CFileFinder::AddProgramSourcePaths(const QStringList& files) {
    for (const QString& file : files) {
        if (programSourcePaths.contains(file)) continue;
        programSourcePaths.insert(file);
        pendingSourcePaths_ << file;
    }
}

void CFileFinder::ResolveProgramSourcePaths() {
    // Each path is looked at on disk once in this pass.
    const GuiUtil::FileExistenceMemo existence;
    // The queue is emptied before the loop, so a slot that asks IsResolvedSourcePath during the
    // pass does not start it over. ResolveFile records nothing for a path that already exists, so
    // such a path is recorded here.
    for (const QString& file : std::exchange(pendingSourcePaths_, {}))
        if (ResolveFile(file, false) == file && ExistsAsFile(file)) RecordResolution(file, file, false);
}

// The set holds the paths where files were found, so the question has to be put with the resolved
// path and not with the one the program names.
bool CFileFinder::IsResolvedSourcePath(const QString& path) {
    if (!pendingSourcePaths_.isEmpty()) ResolveProgramSourcePaths();
    return resolvedSourcePaths.contains(path);
}

// The first attempt is silent, because a miss only leads to the second one with the extension
// changed: "my.dll" is then looked for as "my.so", and only that failure may be logged.
QString CFileFinder::ResolveNativePluginPath(const QString& path) {
    if (path.isEmpty() || ExistsAsFile(path)) return path;
    const QString first = ResolveFile(path, false);
    if (ExistsAsFile(first)) return first;
    // The file name's own extension gives way: a dot in a folder's name is no extension.
    return ResolveFile(GuiUtil::GetPathWithoutExtension(first) + QStringLiteral(".so"), true);
}

bool CFileFinder::OsPluginExists(const QString& name) {
    for (const QString& candidate : {name, name + QStringLiteral(".js"), name + QStringLiteral(".so")}) {
        const QString path = ResolveFile(candidate, false);
        // A folder with the plug-in's name does not count, which is why isFile is tested and not
        // mere existence.
        if (HFile::IsVirtualFile(path) || QFileInfo(path).isFile()) return true;
    }
    return false;
}

// Works like ResolveNativePluginPath but falls back to a script: "my" or "my.dll" is looked for as
// "my.js" in the second attempt.
QString CFileFinder::ResolvePluginPath(const QString& path) {
    if (path.isEmpty() || ExistsAsFile(path)) return path;
    const QString first = ResolveFile(path, false);
    if (ExistsAsFile(first)) return first;
    return ResolveFile(GuiUtil::GetPathWithoutExtension(first) + QStringLiteral(".js"), true);
}

// The signal is sent only when one of the two counts differs from the last check, so lookups that
// change neither number cause no update.
void CFileFinder::OnDelayTimerTimeout() {
    if (unresolvedSourcePaths.size() != lastUnresolvedCount || resolvedSourcePaths.size() != lastResolvedCount) {
        emit SrcFileResStatsChanged();
    }
    lastUnresolvedCount = static_cast<int>(unresolvedSourcePaths.size());
    lastResolvedCount = static_cast<int>(resolvedSourcePaths.size());
}
