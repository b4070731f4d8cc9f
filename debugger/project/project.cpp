// The project object: open, create, save, and the settings writer.
#include "project.h"

#include <cerrno>
#include <functional>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "app_log.h"
#include "file_finder.h"
#include "gui_util.h"
#include "hfile.h"
#include "msg_catalogue.h"
#include "script_events.h"
#include "script_host.h"
#include "speed_text.h"
#include "sysvar.h"

namespace {

// InsertSectionLines looks for these headers as exact text, spaces and line ends included. A
// change here means that headers in existing project files are no longer found.
const QString kDialogHeader = QStringLiteral("  //\n  // Dialog-generated settings\n  //\n");
const QString kUserHeader = QStringLiteral("  //\n  // User settings\n  //\n");

QString Catalogue(int id) {
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(MSG_GetPlainText(id, buffer, sizeof buffer));
}

// A folder does not count as a file here, and neither does an empty path.
bool FileOrVirtualExists(const QString& path) {
    return !path.isEmpty() && (HFile::IsVirtualFile(path) || QFileInfo(path).isFile());
}

// Walks a script text the way the language reads it: comments and string constants
// (with the two backslash escapes) are passed over, so braces and names inside them
// do not count.
class ScriptScanner {
public:
    // Keeps a reference, not a copy: the text must outlive the scanner, and edits made to it
    // during a scan are seen.
    explicit ScriptScanner(const QString& text) : t_(text) {}
    // Moves past a comment or string at pos; true when one was there.
    bool SkipNonCode(qsizetype& pos) const {
        // The caller must pass a pos inside the text, since the string test below reads t_[pos]
        // directly. The line end after a "//" comment is left for the caller.
        if (t_.mid(pos, 2) == QLatin1String("//")) {
            while (pos < t_.size() && t_[pos] != u'\n' && t_[pos] != u'\r') ++pos;
            return true;
        }
        if (t_.mid(pos, 2) == QLatin1String("/*")) {
            const qsizetype e = t_.indexOf(QLatin1String("*/"), pos + 2);
            // A block comment that is not closed runs to the end of the text.
            pos = e < 0 ? t_.size() : e + 2;
            return true;
        }
        if (t_[pos] == u'"') {
            ++pos;
            // A string also stops at a line end, so an unclosed quote hides the rest of its own
            // line and no more. In "a\"b" the backslash and the quote after it are passed
            // together, and the string ends at the last quote.
            while (pos < t_.size() && t_[pos] != u'"' && t_[pos] != u'\n') {
                if (t_[pos] == u'\\' && pos + 1 < t_.size() && (t_[pos + 1] == u'"' || t_[pos + 1] == u'\\')) ++pos;
                ++pos;
            }
            if (pos < t_.size() && t_[pos] == u'"') ++pos;
            return true;
        }
        return false;
    }

private:
    const QString& t_;
};

// The dot belongs to a name, so Project.SetDevice is read as one word, and a function name that
// follows a dot is not taken for the function itself.
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }

// The bound command of a system variable (its setting command), or "".
QString BoundCommand(int id) {
    // These settings are written through a command of their own; the others go through Edit.SysVar
    // with the variable's name. GetSysVarPatterns and GetSysVarLines both rely on this table, so
    // removal and writing stay in step.
    switch (id) {
    case VAR_ACCESS_WIDTH: return QStringLiteral("Target.SetAccessWidth");
    case VAR_MEM_ZONE_RUNNING: return QStringLiteral("Project.SetMemZoneRunning");
    case VAR_BREAKPOINT_TYPE: return QStringLiteral("Project.SetBPType");
    case VAR_CONNECT_MODE: return QStringLiteral("Debug.SetConnectMode");
    case VAR_RESET_MODE: return QStringLiteral("Debug.SetResetMode");
    case VAR_DCX_ENABLED: return QStringLiteral("Project.SetDCX");
    case VAR_SWO_CAPTURE_ENABLED: return QStringLiteral("Project.SetSWO");
    case VAR_DASM_FLAGS: return QStringLiteral("Project.ConfigDisassembly");
    default: return {};
    }
}

QList<int> ProjectSysVars() {
    // Built on the first call and kept, so a later change of an entry's IsProjectSetting is not
    // noticed.
    static const QList<int> ids = [] {
        QList<int> list;
        for (int id = 0; id < SYSVAR_COUNT; ++id) {
            if (SYSVAR_Table[id].IsProjectSetting) list.append(id);
        }
        return list;
    }();
    return ids;
}

// A value as a command argument the project's own interpreter reads back: a
// string quoted; a number as its text ("0x00002000", "5"); an option, speed or
// named value ("Instruction Count", "yes", "4 MHz", "Automatic") as its number,
// since the commands' value parameter is numeric.
QString ValueArgument(SYSVAR_ENTRY* e, uint64_t value) {
    // A string setting ignores the value passed in and takes the text stored in the entry.
    if (SYSVAR_IsString(e)) return QuoteCommandArgument(SYSVAR_GetString(e));
    const QString text = SYSVAR_GetValueText(e, value);
    static const QRegularExpression number(QStringLiteral("^-?(0[xX][0-9A-Fa-f]+|[0-9]+)$"));
    if (number.match(text).hasMatch()) return text;
    // All bits set stands for "the current value", which is read from the variable here. A value
    // above 32 bits is written in hexadecimal: 4294967295 stays decimal, the next one becomes
    // 0x100000000.
    const uint64_t v = value == ~0ull ? SYSVAR_GetValueU64(e->Id) : value;
    return v > 0xFFFFFFFFull ? QStringLiteral("0x") + QString::number(v, 16).toUpper() : QString::number(v);
}

// The File.Open statements of a text written for a project in oldDir, naming
// the same files for the project's folder now: a program under that folder
// through $(ProjectDir), any other by its full path.
QString RebaseProgramPaths(const QString& text, const QString& oldDir) {
    static const QRegularExpression open(QStringLiteral(R"re(File\.Open\s*\(\s*"((?:[^"\\\n]|\\.)*)")re"));
    static const QString projectDir = QStringLiteral("$(ProjectDir)");
    QString result;
    qsizetype last = 0;
    for (auto it = open.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString path = m.captured(1);
        path.replace(QLatin1String("\\\""), QLatin1String("\"")).replace(QLatin1String("\\\\"), QLatin1String("\\"));
        // With oldDir C:/a, both "$(ProjectDir)/app.elf" and "app.elf" become C:/a/app.elf. A full
        // path or one that starts with another macro takes the last branch; last does not move, so
        // the statement is copied unchanged with the text around it.
        if (path.startsWith(projectDir, Qt::CaseInsensitive))
            path = oldDir + path.mid(projectDir.size());
        else if (!path.isEmpty() && !path.startsWith(QLatin1String("$(")) && QFileInfo(path).isRelative())
            path = oldDir + QLatin1Char('/') + path;
        else
            continue;
        // The copy stops before the opening quote, and last is set past the closing one, because
        // QuoteCommandArgument brings its own pair of quotes.
        result += text.mid(last, m.capturedStart(1) - 1 - last);
        result += QuoteCommandArgument(CFileFinder::CollapsePath(CFileFinder::CleanPath(path), projectDir));
        last = m.capturedEnd(1) + 1;
    }
    // last is still 0 when no path was rewritten, and the text is returned as it came.
    return last == 0 ? text : result + text.mid(last);
}

}  // namespace

// Returns 0 on success. For a disk file the text goes to a temporary file that replaces the old
// one at commit, so a failed write leaves the old project file whole.
int WriteProjectFileAtomically(const QString& path, const QString& text, QString* reason) {
    if (HFile::IsVirtualFile(path)) return HFile::WriteText(path, text, "UTF-8", false);
    // Cleared so that the reason given below does not come from an earlier, unrelated failure.
    errno = 0;
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        const QByteArray bytes = text.toUtf8();
        // A short write counts as a failure: the bytes written must match the size of the UTF-8
        // text, not the number of characters.
        written = file.write(bytes) == bytes.size();
        if (written) written = file.commit();
        else file.cancelWriting();
    }
    if (written) return 0;
    if (reason) *reason = HFile::WriteFailureReason(path, errno);
    return -1;
}

// Writes "Command (a, b);" with a space before the parenthesis. GetCommandNames and CallsCommand
// both allow for that space when they read a line back.
QString MakeCommandLine(const QString& command, const QStringList& arguments) {
    return command + QStringLiteral(" (") + arguments.join(QStringLiteral(", ")) + QStringLiteral(");");
}

QString QuoteCommandArgument(const QString& text) {
    QString escaped = text;
    // Backslashes are doubled before the quotes are escaped; the other way round, the backslash
    // added for a quote would be doubled too. Thus a"b becomes "a\"b". Line ends turn into spaces
    // because a string constant cannot run over a line.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1Char(' '));
    escaped.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Gives one entry for each line, empty when no command name is found, so the positions match those
// of the lines. Callers that build patterns from the result have to skip the empty ones.
QStringList GetCommandNames(const QStringList& lines) {
    QStringList names;
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            names.append(QString());
            continue;
        }
        const qsizetype paren = line.indexOf(QLatin1Char('('));
        if (paren < 0) {
            names.append(line.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
            continue;
        }
        // Walks back from the parenthesis over the spaces to the end of the name. In "  File.Open
        // (" the parenthesis is at 12 and p stops at 10; the space before the name is at 1, so
        // nine characters from 2 on are taken.
        qsizetype p = paren - 1;
        while (p > 0 && line[p].isSpace()) --p;
        if (p <= 0) {
            names.append(QString());
            continue;
        }
        const qsizetype b = line.lastIndexOf(QLatin1Char(' '), p);
        if (b < 0) names.append(line.left(p + 1));
        else if (b + 1 < p) names.append(line.mid(b + 1, p - b));
        else names.append(QString());
    }
    return names;
}

CProject::CProject() {
    openTimer = new QTimer(this);
    openTimer->setSingleShot(true);
    openTimer->setInterval(10);
    connect(openTimer, &QTimer::timeout, this, &CProject::OnOpenTimeout);
}

// Created on first use and not deleted by this code, so the pointer stays valid until the program
// ends.
CProject* CProject::Instance() {
    static CProject* project = new CProject();
    return project;
}

void CProject::SetModified(bool modified) {
    // With signals blocked the flag stays as it is too, not just the signal, so code that blocks
    // them can change settings without marking the project modified.
    if (signalsBlocked()) return;
    isModified = modified;
    emit ModifiedChanged(modified);
}

// Resets the project's state in a fixed order: listeners hear AboutToClose while the script and
// files are still in place, and Closed once they are gone.
void CProject::Clear() {
    diagMessageIds.clear();
    diagMessageArgs.clear();
    reportedDiags.clear();
    // Copied because SetProjectScriptPath empties the global below, and Closed still has to name
    // the project.
    const QString path = g_ProjectScriptPath;
    if (!path.isEmpty()) emit AboutToClose(path);
    StopProjectScript();
    SetProjectScriptPath(QString());
    CFileFinder::Instance()->Clear();
    SetProgramFile(QString());
    corePluginFile.clear();
    ClearSvdFiles();
    sessionSettingLines.clear();
    SetModified(false);
    isOpen = true;
    if (!path.isEmpty()) emit Closed(path);
}

bool CProject::HasFile(const QString& path) { return FileOrVirtualExists(path); }

QString CProject::GetUserFilePath(const QString& projectPath) {
    // Named from the project file's own name, beside it: a project without an extension
    // keeps a user file too, and one in a folder with a dot in its name does not share
    // its neighbours'. demo.hdebug keeps demo.hdebug.user.
    if (projectPath.isEmpty()) return {};
    return GuiUtil::GetPathWithoutExtension(projectPath) + QStringLiteral(".hdebug.user");
}

QString CProject::GetProbeScriptPath() const {
    // Only the extension: "hdebug" elsewhere in the path (a folder's name) stays.
    if (g_ProjectScriptPath.isEmpty()) return QString();
    const QString path = GuiUtil::GetPathWithoutExtension(g_ProjectScriptPath) + QStringLiteral(".holvex");
    return FileOrVirtualExists(path) ? path : QString();
}

void CProject::SetProgramFile(const QString& path) {
    programFile = path;
    // The time is a null QDateTime when no such file exists.
    programFileTime = FileOrVirtualExists(path) ? QFileInfo(path).lastModified() : QDateTime();
}

void CProject::AddSvdFile(const QString& path) {
    if (path.isEmpty()) return;
    svdFiles.append(path);
    // The flag tells listeners what happened: false when a file was added, true when the list was
    // emptied.
    emit SvdFilesChanged(false);
}

void CProject::ClearSvdFiles() {
    svdFiles.clear();
    emit SvdFilesChanged(true);
}

// A project made without settings lines counts as unmodified; with some, it has content worth
// saving.
int CProject::CreateFromScript(const char* coreParameters, const QStringList& settingsLines) {
    const QString text = BuildProjectScriptText(coreParameters, settingsLines, QString());
    const int rc = LoadProjectScript(text);
    SetModified(!settingsLines.isEmpty());
    return rc;
}

// The open is put off to the timer, so the caller returns first. Another request within the 10 ms
// restarts the wait, and the newest path is the one taken.
void CProject::QueueOpen(const QString& path) {
    pendingOpens.append(path);
    openTimer->start();
}

void CProject::OnOpenTimeout() {
    // Clear stops the project script, so nothing is opened while a script call is under way.
    if (pendingOpens.isEmpty() || g_ScriptCallId != -1 || g_ScriptCallDepth != 0) return;
    openTimer->stop();
    const QString path = pendingOpens.takeLast();
    bool opened = false;
    // The current project is cleared only once the new path is known to exist; for a missing file
    // its script and file lists stay in place. Clear also empties the reported diagnostics, so an
    // error in the new script is logged afresh.
    if (FileOrVirtualExists(path)) {
        Clear();
        opened = OpenProjectScript(path) >= 0;
        if (!opened) ReportScriptError();
    } else {
        char buffer[MSG_TEXT_SIZE];
        LogError(QString::fromUtf8(MSG_GetText(42, buffer, sizeof buffer)));
    }
    isOpen = opened;
    SetModified(false);
    emit AboutToOpen(path);
    emit Opened(path);
}

// Composes the commands that would recreate the present set-up. With programFileOnly the
// connection and SVD lines are left out, and just the program and its path substitutes are given.
QStringList CProject::GetCurrentSettingsLines(bool programFileOnly) const {
    QStringList lines;
    if (!programFileOnly) {
        // An interface number that is not in these tables yields an empty name, which is written
        // as "".
        static const QHash<int, QString> hostKinds = {{1, QStringLiteral("USB")}, {2, QStringLiteral("IP")},
                                                      {4, QStringLiteral("GDB_Server")}, {8, QStringLiteral("Simulator")}};
        static const QHash<int, QString> targetKinds = {{0, QStringLiteral("JTAG")}, {1, QStringLiteral("SWD")},
                                                        {3, QStringLiteral("FINE")}, {7, QStringLiteral("cJTAG")}};
        lines << MakeCommandLine(QStringLiteral("Project.SetDevice"), {QuoteCommandArgument(connection.device)});
        lines << MakeCommandLine(QStringLiteral("Project.SetHostIF"),
                                 {QuoteCommandArgument(hostKinds.value(connection.hostInterface)), QStringLiteral("\"\"")});
        lines << MakeCommandLine(QStringLiteral("Project.SetTargetIF"),
                                 {QuoteCommandArgument(targetKinds.value(connection.targetInterface))});
        const QString speed = QString::fromUtf8(SpeedToText(static_cast<int32_t>(connection.speed), true));
        lines << MakeCommandLine(QStringLiteral("Project.SetTIFSpeed"), {QuoteCommandArgument(speed)});
        for (const QString& svd : svdFiles) {
            lines << MakeCommandLine(QStringLiteral("Project.AddSvdFile"),
                                     {QuoteCommandArgument(CFileFinder::CollapsePath(svd, QStringLiteral("$(InstallDir)")))});
        }
    }
    if (!programFile.isEmpty()) {
        const QString shown = CFileFinder::CollapsePath(programFile, QStringLiteral("$(ProjectDir)"));
        lines << MakeCommandLine(QStringLiteral("File.Open"), {QuoteCommandArgument(shown)});
        // The folder as it is and, where it differs, in lower case (debug
        // information written on a file system without case); never twice.
        for (const QString& folder : QStringList{g_ProjectScriptDir, g_ProjectScriptDir.toLower()}) {
            const QString line = MakeCommandLine(QStringLiteral("Project.AddPathSubstitute"),
                                                 {QuoteCommandArgument(folder), QStringLiteral("\"$(ProjectDir)\"")});
            if (!lines.contains(line)) lines << line;
        }
    }
    return lines;
}

void CProject::NoteSessionSetting(const QString& command, const QString& line) {
    // Keyed by command, so a later setting replaces the earlier line of the same command and one
    // line for each reaches SaveAs.
    sessionSettingLines.insert(command, line);
    SetModified(true);
}

// Saves in this order: switch the project path, compose the text, write it, then hand it to the
// script host. Up to the write each change can be undone, and a failure returns -1 with the old
// path and session lines restored.
int CProject::SaveAs(const QString& path) {
    const QString oldPath = g_ProjectScriptPath;
    const QString oldDir = g_ProjectScriptDir;
    const bool oldExists = FileOrVirtualExists(oldPath);
    const bool samePath = oldPath == path;
    // What a failed write puts back: the project stays as it was.
    const QMap<QString, QString> oldSessionLines = sessionSettingLines;
    // The path must change before the text is composed, because paths are collapsed against
    // $(ProjectDir), which has to mean the new folder by then.
    SetProjectScriptPath(path);
    // A copy in another folder keeps its program: the paths the old folder
    // gave are written for the new one.
    const bool moved = !oldDir.isEmpty() && oldDir != g_ProjectScriptDir;
    if (moved) {
        for (QString& line : sessionSettingLines) line = RebaseProgramPaths(line, oldDir);
    }
    // The text is composed here and written once below: the message that the
    // settings were written follows the write, and the script that runs (a
    // project function may have asked for the save) is not replaced under it.
    const auto merge = [this](const QString& text, const QStringList& lines) {
        // Old calls of the commands about to be written are removed first, so the new lines
        // replace them and do not add to them.
        QStringList patterns;
        for (const QString& name : GetCommandNames(lines)) {
            if (!name.isEmpty()) patterns << name;
        }
        return MergedText(text, true, lines, [&](QString& t) { RemoveMatchingLines(t, patterns, true); });
    };
    QString text = QString::fromUtf8(g_ScriptText);
    bool merged = false;
    if (!text.isEmpty()) {
        // Saving to the project's own existing file starts from the loaded script. Under a new
        // name the old file is read from disk, and when there is no old file the loaded script is
        // used with the present program settings merged in.
        if (!samePath || !oldExists) {
            if (oldExists) {
                const QString oldText = HFile::ReadText(oldPath);
                text = moved ? RebaseProgramPaths(oldText, oldDir) : oldText;
            } else {
                merged = true;
                text = merge(text, GetCurrentSettingsLines(true));
            }
        }
    } else {
        // No script is loaded at all, so a complete project text is built, connection settings
        // included.
        text = BuildProjectScriptText(nullptr, GetCurrentSettingsLines(false), path);
    }
    // The settings the session changed go in place of the project's own calls.
    if (!sessionSettingLines.isEmpty()) {
        // Merged after the base text is chosen, so that the session's values win over those in the
        // old file.
        merged = true;
        text = merge(text, sessionSettingLines.values());
    }
    text = NameProjectFileInHeader(text, path);
    QString reason;
    // An empty text is refused before SaveProjectScript is called, so the file is not overwritten
    // with nothing; the failure text then comes from message 27 in place of a write reason.
    if (text.isEmpty() || SaveProjectScript(path, text, &reason) != 0) {
        lastWriteFailure = path + QStringLiteral(": ") + (text.isEmpty() ? Catalogue(27) : reason);
        sessionSettingLines = oldSessionLines;
        SetProjectScriptPath(oldPath);
        return -1;
    }
    ReplaceProjectScriptWhenIdle(text);
    // A plain copy merged no settings, so it neither logs the message nor emits Saved.
    if (merged) {
        LogInfo(Catalogue(243));
        emit Saved(g_ProjectScriptPath);
    }
    // Dropped only now that the write succeeded; before that they are the sole record of the
    // session's changes.
    sessionSettingLines.clear();
    SetModified(false);
    return 0;
}

// Looks in the file on disk, not in the loaded script, so changes not yet saved are not seen. The
// text is compared literally.
bool CProject::IsCommandInProjectLoad(const QString& text) const {
    if (!FileOrVirtualExists(g_ProjectScriptPath)) return false;
    const QString file = HFile::ReadText(g_ProjectScriptPath);
    int start = 0, end = 0;
    if (file.isEmpty() || FindScriptFunctionBody(file, 0, &start, &end) != 0) return false;
    // The first occurrence from the body's start decides: if that one lies past the end, the body
    // holds none.
    const qsizetype at = file.indexOf(text, start);
    return at >= 0 && at <= end;
}

namespace {

CProject::CommandInfoSource g_commandInfo = nullptr;

// The body lines of a handler with comments blanked out, as command names of the table.
QStringList HandlerCommandNames(const QString& text, int eventId) {
    int start = 0, end = 0;
    // The region stops one character before the closing brace, which normally leaves out the line
    // end in front of it.
    if (CProject::FindScriptFunctionBody(text, eventId, &start, &end) != 0 || end - 1 <= start) return {};
    QString body = text.mid(start, end - 1 - start);
    const ScriptScanner scanner(body);
    for (qsizetype pos = 0; pos < body.size();) {
        const qsizetype from = pos;
        // Noted before the skip, since SkipNonCode returns true for strings as well and these must
        // stay readable.
        const bool comment = body.mid(pos, 2) == QLatin1String("//") || body.mid(pos, 2) == QLatin1String("/*");
        if (!scanner.SkipNonCode(pos)) {
            ++pos;
            continue;
        }
        if (comment) {
            for (qsizetype i = from; i < pos; ++i) {
                // Blanking keeps the length and the line ends, so pos stays valid, the scanner can
                // go on over the same text, and the split below sees the same lines.
                if (body[i] != u'\n') body[i] = u' ';
            }
        }
    }
    QStringList names;
    for (const QString& name : GetCommandNames(body.split(QLatin1Char('\n')))) {
        // Without an installed source no name gets through. The two callers can therefore call
        // g_commandInfo for each name they receive without testing it for null.
        if (!name.isEmpty() && g_commandInfo && g_commandInfo(name).known) names << name;
    }
    return names;
}

}  // namespace

void CProject::SetCommandInfoSource(CommandInfoSource source) { g_commandInfo = source; }

void CProject::GetRepeatedCommands(QStringList* out) const {
    QHash<QString, int> counts;
    for (const QString& name : HandlerCommandNames(QString::fromUtf8(g_ScriptText), 0)) {
        // Adds a name at its second appearance: the first finds a count of 0, the second 1, the
        // third 2, so it is listed once. Repeatable commands are not counted and do not get here.
        if (counts.value(name) == 1) out->append(name);
        if (!g_commandInfo(name).repeatable) counts[name] += 1;
    }
}

void CProject::GetStartupExecCommands(QStringList* out) const {
    // Asked first because FindScriptFunctionBody logs message 248 when a function is not there,
    // and a missing handler is no error here.
    if (!IsScriptEventDefined(1)) return;
    for (const QString& name : HandlerCommandNames(QString::fromUtf8(g_ScriptText), 1)) {
        if (g_commandInfo(name).execution && !out->contains(name)) out->append(name);
    }
}

// ---- settings writer ---------------------------------------------------------------

int CProject::FindScriptFunctionBody(const QString& text, int eventId, int* start, int* end) {
    const QString name = GetScriptEventFunctionName(eventId);
    if (name.isEmpty() || text.isEmpty()) return -1;
    const ScriptScanner scanner(text);
    // The function's definition: its name in code (not in a comment or a string),
    // then '(' and, before any ';', the opening brace.
    qsizetype brace = -1;
    for (qsizetype pos = 0; pos < text.size() && brace < 0;) {
        if (scanner.SkipNonCode(pos)) continue;
        // A name is compared only from its first character, so a longer word that ends in the
        // function's name does not match.
        if (!IsIdentChar(text[pos]) || (pos > 0 && IsIdentChar(text[pos - 1]))) {
            ++pos;
            continue;
        }
        qsizetype e = pos;
        while (e < text.size() && IsIdentChar(text[e])) ++e;
        if (QStringView(text).mid(pos, e - pos) == name) {
            qsizetype q = e;
            while (q < text.size() && text[q].isSpace()) ++q;
            if (q < text.size() && text[q] == u'(') {
                for (qsizetype r = q; r < text.size();) {
                    if (scanner.SkipNonCode(r)) continue;
                    // A semicolon before any brace marks a call or a declaration, so the search
                    // goes on behind the name.
                    if (text[r] == u';') break;
                    if (text[r] == u'{') {
                        brace = r;
                        break;
                    }
                    ++r;
                }
            }
        }
        pos = e;
    }
    if (brace >= 0) {
        int depth = 1;
        for (qsizetype pos = brace + 1; pos < text.size();) {
            if (scanner.SkipNonCode(pos)) continue;
            if (text[pos] == u'{') ++depth;
            // Nested blocks raise the depth, so the brace that brings it back to 0 is the
            // function's own.
            if (text[pos] == u'}' && --depth == 0) {
                // The body begins on the line after the brace. When the closing brace comes before
                // any line end, as in a function on one line, it begins right behind the opening
                // one.
                const qsizetype lf = text.indexOf(QLatin1Char('\n'), brace);
                *start = static_cast<int>(lf >= 0 && lf < pos ? lf + 1 : brace + 1);
                *end = static_cast<int>(pos);
                return 0;
            }
            ++pos;
        }
    }
    LogToFile(Catalogue(248) + QLatin1Char(' ') + name);
    return -1;
}

namespace {

// The lines of a region [start, end): up to the character before end.
QStringList RegionLines(const QString& text, int start, int end) {
    // Gives no lines for an empty region; splitting an empty string would give one empty line.
    if (end - 1 <= start) return {};
    return text.mid(start, end - 1 - start).split(QLatin1Char('\n'));
}

void ReplaceRegion(QString& text, int start, int end, const QStringList& lines) {
    const QString joined = lines.join(QLatin1Char('\n'));
    if (end - 1 <= start) {
        // An empty region: the new lines go in with a line end of their own.
        if (!joined.isEmpty()) text.insert(start, joined + QLatin1Char('\n'));
        return;
    }
    // The character before end stays, so the closing brace keeps the line end in front of it.
    text.replace(start, end - 1 - start, joined);
}

bool Matches(const QString& line, const QStringList& patterns, bool regularExpressions) {
    const QString trimmed = line.trimmed();
    for (const QString& p : patterns) {
        // An empty pattern would match each line and so clear the whole body. GetSysVarPattern
        // returns one for an unknown id.
        if (p.isEmpty()) continue;
        const QRegularExpression re(regularExpressions ? p : QString());
        // A pattern that is no valid expression is taken as plain text.
        if (regularExpressions && re.isValid() ? re.match(trimmed).hasMatch() : trimmed.contains(p)) return true;
    }
    return false;
}

}  // namespace

namespace {

// For each line, whether it begins inside a comment: a "//" line, or a line that
// starts in or with a "/* ... */" block. Such lines belong to the user and are never
// taken for statements to replace.
QList<bool> CommentedLines(const QStringList& lines) {
    QList<bool> commented;
    bool inBlock = false;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        commented.append(inBlock || t.startsWith(QLatin1String("//")) || t.startsWith(QLatin1String("/*")));
        // Carry an open block comment into the next line (strings hold no "/*" in settings lines).
        for (qsizetype i = 0; i + 1 < line.size(); ++i) {
            if (!inBlock && line[i] == u'/' && line[i + 1] == u'/') break;
            if (!inBlock && line[i] == u'/' && line[i + 1] == u'*') {
                inBlock = true;
                ++i;
            } else if (inBlock && line[i] == u'*' && line[i + 1] == u'/') {
                inBlock = false;
                ++i;
            }
        }
    }
    return commented;
}

// Whether a statement calls `command` (compared literally, not as a pattern) and,
// when `firstArgument` is given, passes it as its first argument.
bool CallsCommand(const QString& line, const QString& command, const QString& firstArgument) {
    const QString t = line.trimmed();
    // Matching the start alone would accept a longer command name; the parenthesis test below
    // rules that out by requiring '(' right after the name and any spaces.
    if (command.isEmpty() || !t.startsWith(command)) return false;
    qsizetype p = command.size();
    while (p < t.size() && t[p].isSpace()) ++p;
    if (p >= t.size() || t[p] != u'(') return false;
    if (firstArgument.isEmpty()) return true;
    // The first argument ends at the first comma or, without one, at the first ')'. In
    // "Edit.SysVar (NAME, 5);" it is NAME. Quotes around it are removed, so callers pass the bare
    // text.
    qsizetype end = t.indexOf(QLatin1Char(','), p + 1);
    if (end < 0) end = t.indexOf(QLatin1Char(')'), p + 1);
    if (end < 0) return false;
    QString arg = t.mid(p + 1, end - p - 1).trimmed();
    if (arg.size() >= 2 && arg.startsWith(u'"') && arg.endsWith(u'"')) arg = arg.mid(1, arg.size() - 2);
    return arg == firstArgument;
}

// Keeps the lines of OnProjectLoad's body that `remove` does not claim; commented lines always stay.
template <typename Pred>
bool RemoveBodyLines(QString& text, Pred remove) {
    int start = 0, end = 0;
    // Returns true when the body was found, even if no line was removed, and false with the text
    // unchanged when it was not.
    if (CProject::FindScriptFunctionBody(text, 0, &start, &end) != 0) return false;
    const QStringList lines = RegionLines(text, start, end);
    const QList<bool> commented = CommentedLines(lines);
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (commented[i] || !remove(lines[i])) kept.append(lines[i]);
    }
    if (end - 1 > start) ReplaceRegion(text, start, end, kept);
    return true;
}

}  // namespace

// Patterns are tested anywhere in a trimmed line. RemoveCommandStatements below is the stricter
// way: the line must begin with the command, and a given first argument must be equal.
bool CProject::RemoveMatchingLines(QString& text, const QStringList& patterns, bool regularExpressions) {
    return RemoveBodyLines(text, [&](const QString& line) { return Matches(line, patterns, regularExpressions); });
}

bool CProject::RemoveCommandStatements(QString& text, const QStringList& commands, const QString& firstArgument) {
    return RemoveBodyLines(text, [&](const QString& line) {
        for (const QString& c : commands)
            if (CallsCommand(line, c, firstArgument)) return true;
        return false;
    });
}

QStringList CProject::GetDebugSettingsPatterns() {
    return {QStringLiteral("Project.SetCorePlugin"), QStringLiteral("Project.SetDevice"), QStringLiteral("Project.SetHostIF"),
            QStringLiteral("Project.SetTargetIF"), QStringLiteral("Project.SetTIFSpeed"), QStringLiteral("Project.SetJTAGConfig"),
            QStringLiteral("Target.SetEndianess"), QStringLiteral("Project.SetHolvexScript"),
            QStringLiteral("Project.SetSimulatorCore"), QStringLiteral("Project.SetSimulatorMemory"),
            QStringLiteral("Project.SetSimulatorAddCmd")};
}

QStringList CProject::GetTraceSettingsPatterns() {
    return {QStringLiteral("Project.SetTraceSource"), QStringLiteral("Project.SetTraceTiming"),
            QStringLiteral("Project.SetTracePortWidth"), QStringLiteral("Project.ConfigSWO"), QStringLiteral("Project.SetSWO"),
            GetSysVarPattern(VAR_TRACE_MAX_INST_CNT), GetSysVarPattern(VAR_TRACE_TIMESTAMPS_ENABLED),
            GetSysVarPattern(VAR_TRACE_CORE_CLOCK), GetSysVarPattern(VAR_SWO_PORTMASK)};
}

QString CProject::GetSysVarPattern(int id) {
    const SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e) return {};
    // The ".*" covers the space and parenthesis between the command and the variable's name, as in
    // "Edit.SysVar (NAME, 5);".
    return QStringLiteral("Edit.SysVar.*") + QLatin1String(e->Name);
}

QList<int> CProject::GetSysVarIds() { return ProjectSysVars(); }

QStringList CProject::GetSysVarPatterns() {
    QStringList patterns;
    for (int id : ProjectSysVars()) {
        patterns << GetSysVarPattern(id);
        const QString bound = BoundCommand(id);
        // Both spellings are listed, so a setting written through Edit.SysVar is removed too when
        // its own command replaces it.
        if (!bound.isEmpty()) patterns << bound;
    }
    return patterns;
}

QStringList CProject::GetSysVarLines() {
    QStringList lines;
    for (int id : ProjectSysVars()) {
        SYSVAR_ENTRY* e = SYSVAR_GetById(id);
        // An unmodified variable gets no line. As WriteSysVars removes the old lines of all
        // project variables first, such a setting falls back to its default at the next load.
        if (!SYSVAR_IsModified(e)) continue;
        const QString bound = BoundCommand(id);
        const QString value = ValueArgument(e, ~0ull);
        if (!bound.isEmpty()) lines << MakeCommandLine(bound, {value});
        else lines << MakeCommandLine(QStringLiteral("Edit.SysVar"), {QLatin1String(e->Name), value});
    }
    return lines;
}

// Sorts lines by how they begin: those with a known settings prefix go to the dialog section, the
// rest to the user section. The order within each list is kept, and both lists are emptied first.
void CProject::SplitSettingsLines(const QStringList& lines, QStringList* generated, QStringList* user) {
    generated->clear();
    user->clear();
    QStringList prefixes = GetDebugSettingsPatterns() + GetTraceSettingsPatterns() + GetSysVarPatterns();
    prefixes << QStringLiteral("Target.AddMemorySegment") << QStringLiteral("Project.AddSvdFile")
             << QStringLiteral("Project.AddPathSubstitute") << QStringLiteral("Project.ConfigSemihosting");
    for (const QString& line : lines) {
        bool isGenerated = false;
        for (const QString& p : prefixes) isGenerated = isGenerated || line.startsWith(p);
        (isGenerated ? generated : user)->append(line);
    }
}

// Puts lines into one section of OnProjectLoad: section 0 is the user settings, 1 the
// dialog-generated ones. The body is searched anew on each call, because an earlier insertion
// moves the positions.
bool CProject::InsertSectionLines(QString& text, bool prepend, int section, const QStringList& lines) {
    int bodyStart = 0, bodyEnd = 0;
    const bool hasBody = FindScriptFunctionBody(text, 0, &bodyStart, &bodyEnd) == 0;
    int regionStart = bodyStart, regionEnd = bodyEnd;
    bool found = false;
    if (hasBody) {
        const QString& header = section == 0 ? kUserHeader : kDialogHeader;
        const qsizetype h = text.indexOf(header, bodyStart);
        // The whole header must lie inside the body; one found in a later function is not used.
        if (h >= 0 && h + header.size() <= bodyEnd) {
            found = true;
            regionStart = static_cast<int>(h + header.size());
            regionEnd = bodyEnd;
            if (section == 1) {
                const qsizetype u = text.indexOf(kUserHeader, bodyStart);
                // The dialog section ends where the user header begins, if that follows it.
                // Otherwise it runs to the end of the body, as the user section does.
                if (u >= regionStart && u < bodyEnd) regionEnd = static_cast<int>(u);
            }
        }
    }
    if (!found) {
        LogToFile(Catalogue(section == 0 ? 247 : 246));
        if (!hasBody) {
            ShowSaveWarning(QStringLiteral(
                "could not determine text insertion position.\nVerify that script function 'OnProjectLoad' is present."));
            return false;
        }
        // Without its header the section is taken to be the whole body, so the lines go to its
        // very start or end.
        regionStart = bodyStart;
        regionEnd = bodyEnd;
    }
    // Tested after the search, so a missing function is reported even when there is nothing to
    // insert.
    if (lines.isEmpty()) return true;
    QStringList existing = RegionLines(text, regionStart, regionEnd);
    QStringList result = prepend ? lines + existing : existing + lines;
    for (QString& line : result) {
        // Lines already in the section are trimmed and indented by two spaces as well, so deeper
        // indentation there is not kept. Blank lines are left alone.
        if (!line.trimmed().isEmpty()) line = QStringLiteral("  ") + line.trimmed();
    }
    ReplaceRegion(text, regionStart, regionEnd, result);
    return true;
}

int CProject::MergeSettingsLines(const QString& path, bool prepend, const QStringList& lines, const QStringList& patterns,
                                 bool regularExpressions) {
    return MergeLines(path, prepend, lines, [&](QString& text) { RemoveMatchingLines(text, patterns, regularExpressions); });
}

QString CProject::MergedText(const QString& oldText, bool prepend, const QStringList& lines,
                            const std::function<void(QString&)>& removeOld) {
    QString text = oldText;
    // Old statements go first, from the whole body and not just one section; done after the
    // insertion, this would take the new lines out again.
    removeOld(text);
    QStringList generated, user;
    SplitSettingsLines(lines, &generated, &user);
    InsertSectionLines(text, prepend, 0, user);
    InsertSectionLines(text, prepend, 1, generated);
    return text;
}

// Returns 0 when the text was merged or needed no change, -1 when no script is loaded and -2 when
// the file could not be written. The loaded script and the file are both brought to the new text.
int CProject::MergeLines(const QString& path, bool prepend, const QStringList& lines,
                         const std::function<void(QString&)>& removeOld) {
    const QString oldText = QString::fromUtf8(g_ScriptText);
    if (oldText.isEmpty()) {
        ShowSaveWarning(Catalogue(27));
        return -1;
    }
    const QString text = MergedText(oldText, prepend, lines, removeOld);
    if (text == oldText) return 0;
    bool reloaded = false;
    // A running script is not replaced under itself: during a call only the file gets the new
    // text.
    if (g_ScriptCallDepth == 0) {
        LoadProjectScript(text);
        reloaded = true;
    }
    if (FileOrVirtualExists(path)) {
        QString reason;
        if (WriteProjectFileAtomically(path, text, &reason) != 0) {
            // Puts the old script back, so that the loaded project does not run ahead of the file
            // that could not be written.
            if (reloaded) LoadProjectScript(oldText);
            lastWriteFailure = path + QStringLiteral(": ") + reason;
            ShowSaveWarning(lastWriteFailure);
            return -2;
        }
        // The hash follows the text just written, and only for the project's own file; a write to
        // another path says nothing about it.
        if (path == g_ProjectScriptPath) g_ScriptTextHash = static_cast<uint32_t>(qHash(text.toUtf8()));
    }
    return 0;
}

int CProject::WriteSettingsLines(const QStringList& lines, const QStringList& patterns, bool regularExpressions,
                                 const QString& path) {
    const int rc = MergeSettingsLines(path, true, lines, patterns, regularExpressions);
    if (rc != 0) return rc;
    // A project without a file keeps the settings for the session only.
    if (!FileOrVirtualExists(path)) return 0;
    LogInfo(Catalogue(243));
    emit Saved(g_ProjectScriptPath);
    return 0;
}

// Removes the calls of each command named in the lines, whatever their arguments, before writing
// the lines. For a command used several times the caller has to pass the complete set.
int CProject::ReplaceCommandLines(const QStringList& lines, const QString& path) {
    QStringList patterns;
    for (const QString& name : GetCommandNames(lines)) {
        if (!name.isEmpty()) patterns << name;
    }
    return WriteSettingsLines(lines, patterns, true, path);
}

int CProject::WriteCommands(const QStringList& statements, const QStringList& names, bool prepend, const QString& path,
                            int messageId) {
    // No first argument is given, so all statements of the named commands go, not just those for
    // one setting.
    const int rc = MergeLines(path, prepend, statements, [&](QString& text) { RemoveCommandStatements(text, names); });
    if (rc != 0) return rc;
    if (!FileOrVirtualExists(path)) return 0;
    LogInfo(Catalogue(messageId));
    emit Saved(g_ProjectScriptPath);
    return 0;
}

int CProject::WriteSysVarSetting(int id, uint64_t value) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e) return 0;
    // Ids below 51 are written as system variables, the others as preferences: 50 gives
    // Edit.SysVar, 51 gives Edit.Preference.
    const QString command = id < 51 ? QStringLiteral("Edit.SysVar") : QStringLiteral("Edit.Preference");
    const QString name = QLatin1String(e->Name);
    QStringList lines;
    // The default value leaves the list empty, so the old statement is removed and no new one is
    // written.
    if (value != SYSVAR_GetDefaultU64(e)) lines << MakeCommandLine(command, {name, ValueArgument(e, value)});
    const int rc = MergeLines(g_ProjectScriptPath, true, lines,
                              [&](QString& text) { RemoveCommandStatements(text, {command}, name); });
    if (rc == 0) emit Saved(g_ProjectScriptPath);
    return rc;
}

int CProject::WriteSysVars() {
    // Passes the lines of the modified variables but the patterns of all project variables, so
    // lines for values set back to default disappear.
    const int rc = MergeSettingsLines(g_ProjectScriptPath, true, GetSysVarLines(), GetSysVarPatterns(), true);
    if (rc != 0) return rc;
    if (!FileOrVirtualExists(g_ProjectScriptPath)) return 0;
    LogInfo(Catalogue(242));
    emit Saved(g_ProjectScriptPath);
    return 0;
}

// Works on the path it is given and emits nothing; SaveSysVar adds the Saved signal for the
// project's own file.
int CProject::WriteSysVar(const QString& path, int id, uint64_t value) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e) return 0;
    const QString command = id < 51 ? QStringLiteral("Edit.SysVar") : QStringLiteral("Edit.Preference");
    const QString pattern = command + QStringLiteral(".*") + QLatin1String(e->Name);
    QStringList lines;
    if (value != SYSVAR_GetDefaultU64(e)) {
        lines << MakeCommandLine(command, {QLatin1String(e->Name), ValueArgument(e, value)});
    }
    return MergeSettingsLines(path, true, lines, {pattern}, true);
}

int CProject::SaveSysVar(int id, uint64_t value) {
    const int rc = WriteSysVar(g_ProjectScriptPath, id, value);
    if (rc == 0) emit Saved(g_ProjectScriptPath);
    return rc;
}

// Keeps the reason in lastSaveWarning for later reading and logs it at once behind message 83.
void CProject::ShowSaveWarning(const QString& reason) {
    lastSaveWarning = QStringLiteral("Project settings could not be saved: ") + reason;
    LogError(Catalogue(83) + QStringLiteral(" :") + reason);
}
