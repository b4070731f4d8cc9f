#pragma once
/// `CFileFinder`: expands path macros ("$(ProjectDir)", "$(Date)" ... 18 of them) and,
/// in `ExpandPath` only, environment references ("%NAME%", "$(NAME)"); writes paths
/// below a macro's folder back in macro form; and resolves paths that name no
/// existing file through path substitutes, file aliases, root and search paths and
/// the installation folders. A resolved path is shown as it really is: "." and ".."
/// segments are folded, so a path that leaves the project folder shows where it went.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class CFileFinder : public QObject {
    Q_OBJECT

public:
    static CFileFinder* Instance();

    static QString GetMacroValue(const QString& name);
    static QString ExpandMacros(const QString& text);
    static QString ExpandPath(const QString& text);
    /// The error for a path using a folder macro that has no value yet ("$(ProjectDir)"
    /// before a project file is saved, "$(AppDir)" before a program file is set);
    /// empty when there is none. Expanded to empty, such a path would name the root.
    static QString UnsetFolderMacroError(const QString& text);
    /// `ExpandPath` for a path a command writes or creates: empty with `*error` set
    /// when the path uses a folder macro that has no value (`UnsetFolderMacroError`).
    static QString ExpandPathToWrite(const QString& text, QString* error);
    static QString CollapsePath(const QString& path, const QString& macroName);
    static QString TestPathInFolder(const QString& folder, const QString& relativePath);
    /// Folds "." and "..", "/" separators, no doubled or trailing separator.
    static QString CleanPath(const QString& path);
    static QString NormalizePath(const QString& path);
    /// The application folder ("$(InstallDir)"); tests may point it elsewhere.
    static void SetApplicationDir(const QString& folder);
    /// The path the list of the program's source files records for a file id
    /// (empty when none); asked first for a bare source file name. Installed by
    /// the application's start-up.
    using RecordedSourcePathFn = QString (*)(uint32_t fileId);
    static void SetRecordedSourcePathSource(RecordedSourcePathFn source);

    void Clear();
    void ClearCache();
    void AddFileAlias(const QString& alias, const QString& target);
    void AddPathSubstitute(const QString& prefix, const QString& replacement);
    QString ResolveFile(const QString& path, bool report);
    QString ResolveRelativePath(const QString& relativePath, bool noCurrentFolder);
    QString ResolvePluginPath(const QString& path);
    /// Whether an OS plug-in of that name is there to load, looked for as Project.SetOSPlugin
    /// looks (the name, a script, a library), without a report.
    bool OsPluginExists(const QString& name);
    QString ResolveNativePluginPath(const QString& path);
    QString ApplyPathSubstitutes(const QString& path);
    QString ApplyFileAliases(const QString& path) const;
    QString SearchFolders(const QString& fileName, const QStringList& folders, bool listEntries);
    bool RecordResolution(const QString& requested, const QString& resolved, bool report);
    /// The opened program's source paths: taken at once (path substitutes apply to
    /// them); where each one is on disk is looked up later, by the Source Files
    /// window's build or the first question that needs it (`ResolveProgramSourcePaths`).
    void AddProgramSourcePaths(const QStringList& files);
    /// Looks up the program source paths not looked up yet: the file there, or
    /// found elsewhere, or missing (each path once a program).
    void ResolveProgramSourcePaths();
    /// Whether the source file at `path` was found for the program (at its own path or elsewhere).
    bool IsResolvedSourcePath(const QString& path);

    QMap<QString, QString> fileAliases;
    QMap<QString, QString> pathSubstitutes;
    QMap<QString, bool> reportedPaths;
    QStringList searchPaths;
    QStringList rootPaths;
    bool resolvedViaProjectFolder = false;
    bool reportsEnabled = true;
    QSet<QString> unresolvedSourcePaths;
    QSet<QString> resolvedSourcePaths;
    QSet<QString> programSourcePaths;
    int lastUnresolvedCount = 0;
    int lastResolvedCount = 0;

signals:
    void SrcFilePathResolved(QString requested, QString resolved);
    void SrcFileResStatsChanged();

public slots:
    void OnDelayTimerTimeout();

private:
    CFileFinder();
    QString ResolveByKind(const QString& candidate);
    QString ResolveInFolders(const QString& candidate, const QStringList& folders, bool list);
    QTimer m_delayTimer;
    QStringList pendingSourcePaths_;  ///< taken, not yet looked up
};
