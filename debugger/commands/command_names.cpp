#include "command_names.h"

#include "gui_actions.h"
#include "text_util.h"

namespace {

const CommandAlias kCommandAliases[] = {
    {"Watch", "Watch.Add"},
    {"Window.SetNumberBase", "Window.SetDisplayFormat"},
    {"Edit.Break", "Break.Edit"},
    {"Project.SetPeripheralFile", "Project.AddSvdFile"},
    {"Project.SetRootPath", "Project.AddRootPath"},
    {"Project.SetTIFScanChain", "Project.SetJTAGConfig"},
    {"Profile.Export", "Export.CodeProfile"},
    {"Debug.SetNextStmnt", "Debug.SetNextStatement"},
    {"Debug.ReadIntoTraceCache", "Debug.ReadIntoInstCache"},
    {"Tools.HolvexSettings", "Tools.DebugSettings"},
    {"Edit.HolvexSettings", "Tools.DebugSettings"},
    {"Edit.Preferences", "Tools.Preferences"},
    {"Edit.TraceSettings", "Tools.TraceSettings"},
    {"Edit.SysVars", "Tools.SysVars"},
    {"Edit.Find", "Find.Text"},
    {"File.Find", "Find.TextInFiles"},
    {"File.ExportDisassembly", "Export.Disassembly"},
    {"File.ExportPowerGraphs", "Export.PowerGraphs"},
    {"File.ExportDataGraphs", "Export.DataGraphs"},
    {"Trace.ExportCSV", "Export.Trace"},
    {"Trace", "Trace.Add"},  // names no action: the retired name gives "unknown command"
    {"Help.Manual", "Help.UserGuide"},
    {"View.InstrTrace", "Show.InstTrace"},
    {"View.InstTrace", "Show.InstTrace"},
    {"View.Source", "Show.Source"},
    {"View.MemoryMap", "Show.MemoryMap"},
    {"View.Data", "Show.Data"},
    {"View.Disassembly", "Show.Disassembly"},
    {"View.CallGraph", "Show.CallGraph"},
    {"View.Memory", "Show.Memory"},
    {"View.Line", "Show.Line"},
    {"View.PC", "Show.PC"},
    {"View.PCLine", "Show.PCLine"},
    {"View.NextResult", "Show.NextResult"},
    {"View.PrevResult", "Show.PrevResult"},
};

}  // namespace

const CommandAlias* CommandAliasTable(int* count) {
    if (count) *count = static_cast<int>(std::size(kCommandAliases));
    return kCommandAliases;
}

QString ResolveCommandAlias(const QString& name) {
    for (const CommandAlias& alias : kCommandAliases)
        if (name.compare(QLatin1String(alias.retiredName), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(alias.currentName);
    return name;
}

QString ParseApiFunctionName(const QString& text, bool* ok) {
    if (ok) *ok = false;
    if (text.isEmpty()) return QString();
    const int paren = text.indexOf(u'(');
    if (paren < 0) {
        if (ok) *ok = true;
        return UtilFirstWord(text);
    }
    int end = paren;
    while (end > 0 && text[end - 1].isSpace()) --end;
    if (end == 0) return QString();
    int start = text.lastIndexOf(u' ', end - 1) + 1;
    if (ok) *ok = true;
    return text.mid(start, end - start);
}

QStringList ParseApiParameterList(const QString& text, bool escaped, QList<bool>* quoted, bool* ok) {
    if (ok) *ok = true;
    QString list;
    QChar separator;
    const int open = text.indexOf(u'(');
    if (open >= 0) {
        const int close = text.lastIndexOf(u')');
        if (close <= open + 1) return {};
        list = text.mid(open + 1, close - open - 1);
        separator = u',';
    } else {
        const int blank = text.indexOf(u' ');
        if (blank < 0) return {};
        list = text.mid(blank + 1).trimmed();
        if (list.isEmpty()) return {};  // trailing blanks after a bare name are no argument
        separator = u' ';
    }

    QStringList parts;
    QString current;
    bool inQuotes = false, inEscapedQuotes = false;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (escaped && c == u'\\' && i + 1 < list.size() && (list[i + 1] == u'"' || list[i + 1] == u'\\')) {
            if (list[i + 1] == u'"') inEscapedQuotes = !inEscapedQuotes;
            current += c;
            current += list[++i];  // the backslashes stay in the text
            continue;
        }
        if (c == u'"') inQuotes = !inQuotes;
        if (c == separator && !inQuotes && !(escaped && inEscapedQuotes)) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    parts << current;

    QStringList args;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        const bool isQuoted = trimmed.startsWith(u'"');
        if (quoted) quoted->append(isQuoted);
        args << UtilUnquote(trimmed);
    }
    if (args.size() == 1 && !(quoted ? quoted->last() : parts[0].trimmed().startsWith(u'"')) &&
        args[0].compare(QLatin1String("void"), Qt::CaseInsensitive) == 0)
        return {};
    return args;
}

namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The word a script line calls, by its position before "(", or its first word.
QString CalledName(const QString& line) {
    const qsizetype paren = line.indexOf(QLatin1Char('('));
    if (paren < 0) return UtilFirstWord(line);
    if (paren <= 1) return {};
    qsizetype end = paren - 1;
    while (end >= 0 && IsBlank(line[end])) --end;
    if (end < 0) return {};
    qsizetype start = end;
    while (start > 0 && !IsBlank(line[start - 1])) --start;
    if (start == end && start > 0) return {};  // one character after a blank
    return line.mid(start, end - start + 1);
}

}  // namespace

QStringList ExtractCommandNames(const QStringList& lines) {
    QStringList names;
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        const QString name = CalledName(line);
        if (!name.isEmpty() && FindActionIdByCommandName(name) != -1) names.append(name);
    }
    return names;
}
