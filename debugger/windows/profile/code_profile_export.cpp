#include "code_profile_export.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include "hfile.h"

#include <algorithm>
#include <map>

#include "app_log.h"
#include "core_layer.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_sym_queries.h"
#include "instinfo.h"
#include "number_format.h"
#include "text_util.h"

namespace {

constexpr int kMaxSelectDepth = 10;

QString FileNameOf(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

bool IsFuncLevel(uint32_t k) { return k == CP_NODE_FUNC || k == CP_NODE_INLINED_FUNC || k == CP_NODE_NO_FUNCTION; }
bool IsLineLevel(uint32_t k) { return k == CP_NODE_LINE || k == CP_NODE_NO_LINE; }

// Whether a node counts for the selection: a bucket only with a real first child.
bool Counts(const CP_NODE& n) {
    if (n.kind == CP_NODE_EMPTY) return false;
    if (n.kind == CP_NODE_NO_FUNCTION || n.kind == CP_NODE_NO_LINE)
        return !n.children.empty() && Counts(n.children.front());
    return true;
}

QString Padded(const QString& t, int n) { return t.size() >= n ? t : t + QString(n - t.size(), QLatin1Char(' ')); }
QString RightAligned(const QString& t, int n) {
    return t.size() >= n ? t : QString(n - t.size(), QLatin1Char(' ')) + t;
}

// The writer of one export: the tree, its selection and the open file.
class Writer {
public:
    Writer(CCodeProfileTree& tree, uint32_t options, const CCodeProfileSelection& sel, const CP_EXPORT_CONTEXT& ctx,
           QIODevice& file)
        : tree_(tree), options_(options), sel_(sel), ctx_(ctx), file_(file) {}

    bool Passes(const CP_NODE& n) const {
        if (options_ & CP_EXPORT_SCOPE_APP) return true;
        if (n.kind == CP_NODE_EMPTY || n.kind > CP_NODE_ROOT) return false;
        if (n.kind == CP_NODE_LINE || n.kind == CP_NODE_INST || n.kind == CP_NODE_NO_LINE || n.kind == CP_NODE_ROOT)
            return true;
        return sel_.GetCheckState(n) != 0;
    }

    void Write(const QString& text) { file_.write(text.toUtf8()); }

    // ---- the text report -------------------------------------------------------------
    void Report() {
        int longest = 0;
        std::function<void(const CP_NODE&)> measure = [&](const CP_NODE& n) {
            if (!Passes(n)) return;
            if (IsFuncLevel(n.kind) || n.kind == CP_NODE_FILE || n.kind == CP_NODE_UNACCOUNTED ||
                n.kind == CP_NODE_NO_SOURCE)
                longest = std::max(longest, int(tree_.GetDisplayText(n).size()));
            for (const CP_NODE& c : n.children) measure(c);
        };
        measure(tree_.Root());
        // The first column holds its title and the "Total" row too, with two blanks after
        // each, however short the names (or none at all).
        const int w0 = std::max(longest + 4, int(QStringLiteral("Module/Function").size()) + 2);
        Write(QStringLiteral("Kelvo Code Profile Report\n\n"));
        Write(Padded(QStringLiteral("Project:"), 15) + ctx_.projectPath + QLatin1Char('\n'));
        Write(Padded(QStringLiteral("Application:"), 15) + ctx_.applicationPath + QLatin1Char('\n'));
        Write(Padded(QStringLiteral("Date:"), 15) + QLocale(QLocale::English).toString(QDate::currentDate(), QStringLiteral("dd MMM yyyy")) +
              QLatin1Char('\n'));
        Table(true, {w0, 45, 45});
        Table(false, {w0, 30, 30});
    }

    void HeaderRow(const QStringList& titles, const int (&w)[3]) {
        QString row;
        for (int i = 0; i < 3; ++i) {
            const QString& t = titles[i];
            if (t.size() > w[i]) {
                row += t;
                break;
            }
            const int p = w[i] - int(t.size());
            row += i == 0 ? Padded(t, w[i]) : QString(p / 2, QLatin1Char(' ')) + t + QString(p - p / 2, QLatin1Char(' '));
            if (i < 2) row += QLatin1Char('|');
        }
        Write(row + QLatin1Char('\n'));
    }

    void Separator(const int (&w)[3]) {
        Write(QString(w[0], QLatin1Char('-')) + QLatin1Char('+') + QString(w[1], QLatin1Char('-')) + QLatin1Char('+') +
              QString(w[2], QLatin1Char('-')) + QLatin1Char('\n'));
    }

    struct Totals {
        uint64_t insts = 0, lines = 0, coveredInsts = 0, coveredLines = 0, runs = 0, fetches = 0, execs = 0;
    };

    void StatsRow(bool coverage, const QString& name, const Totals& t, const int (&w)[3]) {
        QString row = Padded(QStringLiteral("  ") + name, w[0]) + QLatin1Char('|');
        if (coverage) {
            row += CP_ReportCoverageCell(t.coveredLines, t.lines, w[1]) + QStringLiteral("  |");
            row += CP_ReportCoverageCell(t.coveredInsts, t.insts, w[2]);
        } else {
            row += RightAligned(CP_ReportCount(t.runs), w[1] - 2) + QStringLiteral("  |");
            row += RightAligned(CP_ReportCount(t.fetches), w[2] - 2) + QStringLiteral("  ");
        }
        Write(row + QLatin1Char('\n'));
    }

    void Table(bool coverage, std::initializer_list<int> widths) {
        int w[3];
        std::copy(widths.begin(), widths.end(), w);
        const QStringList titles = coverage ? QStringList{QStringLiteral("Module/Function"), QStringLiteral("Source Lines"),
                                                          QStringLiteral("Instructions")}
                                            : QStringList{QStringLiteral("Module/Function"), QStringLiteral("Run Count"),
                                                          QStringLiteral("Fetch Count")};
        Write(coverage ? QStringLiteral("\n\nCode Coverage Summary\n\n") : QStringLiteral("\n\nCode Profile Summary\n\n"));
        HeaderRow(titles, w);
        Separator(w);
        Totals total;
        std::function<void(const CP_NODE&, int)> rows = [&](const CP_NODE& n, int depth) {
            if (!Passes(n)) return;
            if (n.kind == CP_NODE_FILE || n.kind == CP_NODE_UNACCOUNTED || n.kind == CP_NODE_NO_SOURCE)
                HeaderRow({tree_.GetDisplayText(n), QString(), QString()}, w);
            if (IsFuncLevel(n.kind) || n.kind == CP_NODE_UNACCOUNTED) {
                const CP_STATS& s = n.statsFiltered;
                Totals t{s.instCount, s.lineCount, s.coveredInsts, s.coveredLines, s.runCount, s.fetchCount, s.execCount};
                total.insts += t.insts;
                total.lines += t.lines;
                total.coveredInsts += t.coveredInsts;
                total.coveredLines += t.coveredLines;
                total.runs += t.runs;
                total.fetches += t.fetches;
                total.execs += t.execs;
                StatsRow(coverage, tree_.GetDisplayText(n), t, w);
            }
            if (ctx_.progress) ctx_.progress(depth + 1, 100000);
            for (const CP_NODE& c : n.children) rows(c, depth + 1);
        };
        rows(tree_.Root(), 0);
        Separator(w);
        StatsRow(coverage, QStringLiteral("Total"), total, w);
    }

    // ---- the CSV table -------------------------------------------------------------------
    void Csv() {
        std::vector<const CP_NODE*> collected;
        std::function<void(const CP_NODE&)> collect = [&](const CP_NODE& n) {
            if (!Passes(n)) return;
            if (((options_ & CP_EXPORT_CSV_FUNCS) && IsFuncLevel(n.kind)) ||
                ((options_ & CP_EXPORT_CSV_LINES) && IsLineLevel(n.kind)) ||
                ((options_ & CP_EXPORT_CSV_INSTS) && n.kind == CP_NODE_INST))
                collected.push_back(&n);
            for (const CP_NODE& c : n.children) collect(c);
        };
        collect(tree_.Root());
        std::vector<const CP_NODE*> rows;
        if (options_ & CP_EXPORT_CSV_FUNCS) {
            // By lower-cased text; among equal texts the later one first.
            std::multimap<QString, const CP_NODE*> byText;
            for (const CP_NODE* n : collected) byText.emplace_hint(byText.lower_bound(tree_.GetDisplayText(*n).toLower()),
                                                                    tree_.GetDisplayText(*n).toLower(), n);
            for (const auto& [k, n] : byText) rows.push_back(n);
        } else if (options_ & CP_EXPORT_CSV_INSTS) {
            std::map<uint64_t, const CP_NODE*> byAddr;
            for (const CP_NODE* n : collected) byAddr[CP_GetAddress(*n)] = n;
            for (const auto& [k, n] : byAddr) rows.push_back(n);
        } else if (options_ & CP_EXPORT_CSV_LINES) {
            std::map<std::pair<QString, uint32_t>, const CP_NODE*> byLine;
            for (const CP_NODE* n : collected) {
                if (n->srcLoc.line == 0) {
                    rows.push_back(n);
                    continue;
                }
                const QString path = ELFW_GetFilePath(n->srcLoc.file);
                const QString key = (options_ & CP_EXPORT_FILE_PATHS ? path : FileNameOf(path)).toLower();
                byLine[{key, n->srcLoc.line}] = n;
            }
            for (const auto& [k, n] : byLine) rows.push_back(n);
        }
        if (options_ & CP_EXPORT_CSV_INSTS)
            for (const CP_NODE* n : rows) {
                const uint64_t a = CP_GetAddress(*n);
                if (INSTINFO_HasCachedDisasm(a)) continue;
                const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(a, true);
                if (!f || INSTINFO_DecodeFuncInsts(f) <= 0) INSTINFO_GetInstSize(a);
            }
        const int level = options_ & CP_EXPORT_CSV_FUNCS   ? 2
                          : options_ & CP_EXPORT_CSV_LINES ? 3
                          : options_ & CP_EXPORT_CSV_INSTS ? 4
                                                           : 0;
        static const char* const kHeaders[] = {
            "File,Line,Function,Executable Source Lines,Executable Source Lines Covered,Instructions,Instructions "
            "Covered,Run Count,Instructions Executed",
            "File,Line,Function,Content,Instructions,Instructions Covered,Instructions Fetched,Instructions "
            "Executed,Instructions Not Executed",
            "File,Line,Function,Address,AsmCode,Times Fetched,Times Executed,Times Not Executed,Is Conditional"};
        if (level == 0) return;
        Write(QLatin1String(kHeaders[level - 2]) + QLatin1Char('\n'));
        int written = 0;
        for (const CP_NODE* n : rows) {
            Write(CsvRow(*n, level).join(QLatin1Char(',')) + QLatin1Char('\n'));
            if (ctx_.progress) ctx_.progress(++written, int(rows.size()));
        }
    }

    QString FileCell(const CP_NODE& n) const {
        const QString path = ELFW_GetFilePath(n.srcLoc.file);
        return UtilQuoteEscaped(options_ & CP_EXPORT_FILE_PATHS ? path : FileNameOf(path));
    }

    QStringList CsvRow(const CP_NODE& n, int level) const {
        const CP_STATS& s = n.statsFiltered;
        auto num = [](uint64_t v) { return QString::number(v); };
        const QString line = num(n.srcLoc.line);
        if (level == 2)
            return {FileCell(n),          line,
                    UtilQuoteEscaped(tree_.GetDisplayText(n)),
                    num(s.lineCount),     num(s.coveredLines),
                    num(s.instCount),     num(s.coveredInsts),
                    num(s.runCount),      num(s.execCount)};
        const uint64_t a = CP_GetAddress(n);
        const ELF_SYM_HANDLE f = a == ~0ull ? 0 : ELFW_GetFuncByAddr(a, false);
        const QString func = UtilQuoteEscaped(f ? ELFW_GetSymDisplayName(f) : QString());
        if (level == 3) {
            QString text = tree_.sourceLine && n.srcLoc.IsValid() ? tree_.sourceLine(n.srcLoc) : QString();
            text.remove(QLatin1Char('\n'));
            text.remove(QLatin1Char('\r'));
            return {FileCell(n),        line, func, UtilQuoteEscaped(text), num(s.instCount), num(s.coveredInsts),
                    num(s.fetchCount),  num(s.execCount), num(s.fetchCount - s.execCount)};
        }
        bool conditional = false;
        if (a != ~0ull) {
            CORE_INST_INFO info{};
            if (!INSTINFO_IsInstStart(a, &info) || info.size == 0) CORE_AnalyzeInst(CORE_GetRegionAttr(a), a, &info);
            conditional = (info.flags & CORE_CLASS_CONDITIONAL) != 0;
        }
        return {FileCell(n), line, func, tree_.GetKeyText(n),
                UtilQuoteEscaped(INSTINFO_GetCachedDisasmText(a).simplified()), num(s.fetchCount), num(s.execCount),
                num(s.fetchCount - s.execCount), conditional ? QStringLiteral("1") : QStringLiteral("0")};
    }

private:
    CCodeProfileTree& tree_;
    uint32_t options_;
    const CCodeProfileSelection& sel_;
    const CP_EXPORT_CONTEXT& ctx_;
    QIODevice& file_;
};

}  // namespace

// ---- selection ---------------------------------------------------------------------------

int CCodeProfileSelection::GetCheckState(const CP_NODE& node) const {
    if (const int own = states_.value(CP_GetKey(node), 0)) return own;
    if (node.children.empty()) return 0;
    bool all = true, any = false;
    for (const CP_NODE& c : node.children) {
        const int s = states_.value(CP_GetKey(c), 0);
        all &= s == 2;
        any |= s != 0;
    }
    return all ? 2 : any ? 1 : 0;
}

void CCodeProfileSelection::SetNodeCheckState(const CP_NODE& node, int state) {
    if (!Counts(node)) return;
    states_.insert(CP_GetKey(node), state);
    for (const CP_NODE& c : node.children) SetNodeCheckState(c, state);
}

void CCodeProfileSelection::SelectByNames(const QStringList& names, const CP_NODE& node, int depth) {
    if (depth > kMaxSelectDepth) return;
    const QString display = tree_.GetDisplayText(node);
    bool match = node.kind != CP_NODE_ROOT && names.contains(display);
    const QString key = tree_.GetKeyText(node);
    if (!match && node.kind != CP_NODE_ROOT && !key.isEmpty())
        for (const QString& name : names) {
            if (name.isEmpty() || !key.endsWith(name)) continue;
            const QString before = key.left(key.size() - name.size());
            if (before.isEmpty() || before.endsWith(QLatin1String("::"))) {
                match = true;
                break;
            }
        }
    if (!match && (node.kind == CP_NODE_FILE || node.kind == CP_NODE_UNACCOUNTED || node.kind == CP_NODE_NO_SOURCE))
        match = names.contains(FileNameOf(display));
    if (match) {
        SetNodeCheckState(node, 2);
        return;
    }
    for (const CP_NODE& c : node.children) SelectByNames(names, c, depth + 1);
}

void CCodeProfileSelection::CollectNames(const CP_NODE& node, int depth, QStringList& names) const {
    if (depth > kMaxSelectDepth) return;
    if (GetCheckState(node) == 2) {
        names.append(tree_.GetKeyText(node));
        return;
    }
    for (const CP_NODE& c : node.children) CollectNames(c, depth + 1, names);
}

QStringList CCodeProfileSelection::GetSelectedNames() const {
    const CP_NODE& root = tree_.Root();
    if (GetCheckState(root) == 2) return {tree_.GetKeyText(root)};
    QStringList names;
    for (const CP_NODE& c : root.children) CollectNames(c, 1, names);
    return names;
}

int CCodeProfileSelection::CountChecked() const {
    return int(std::count_if(states_.begin(), states_.end(), [](int s) { return s == 1 || s == 2; }));
}

// ---- the export ----------------------------------------------------------------------------

QString CP_ReportCount(uint64_t value) { return UtilFormatDecU64(value, true, 0, u' '); }

QString CP_ReportCoverageCell(uint64_t covered, uint64_t total, int width) {
    const int t = (width - 6) / 3;
    const float pct = total ? float(covered) * 100.0f / float(total) : 0.0f;
    return RightAligned(CP_ReportCount(covered) + QStringLiteral(" /"), t + 2) + RightAligned(CP_ReportCount(total), t) +
           RightAligned(QString::number(double(pct), 'f', 1) + QLatin1Char('%'), width - 2 * t - 4);
}

int CP_Export(CCodeProfileTree& tree, const QString& path, uint32_t options, const QStringList& names,
              const CP_EXPORT_CONTEXT& ctx, QString* error, QString* written) {
    // An empty path exports into an in-memory file under a generated name.
    QFile named;
    HFile::SetFileName(path, named);
    const bool isVirtual = path.isEmpty();
    if (!isVirtual && !HFile::IsSaveFileTarget(path, error)) return -1;
    QSaveFile file(path);
    QBuffer memory;
    QIODevice& out = isVirtual ? static_cast<QIODevice&>(memory) : file;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = out.errorString();
        return -1;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // The whole profile, every level built, files shown as the options say.
    tree.SetFlag(CP_GROUP_BY_FILES, true);
    tree.SetFlag(CP_SHOW_FILE_PATHS, options & CP_EXPORT_FILE_PATHS);
    tree.RebuildTree(false, true);
    CCodeProfileSelection selection(tree);
    uint32_t effective = options;
    if (names.isEmpty() || (options & CP_EXPORT_SCOPE_APP)) {
        effective = (effective & ~uint32_t(CP_EXPORT_SCOPE_SELECTED)) | CP_EXPORT_SCOPE_APP;
    } else {
        effective = (effective & ~uint32_t(CP_EXPORT_SCOPE_APP)) | CP_EXPORT_SCOPE_SELECTED;
        selection.SelectByNames(names, tree.Root(), 0);
    }
    Writer writer(tree, effective, selection, ctx, out);
    if (options & CP_EXPORT_CSV) {
        writer.Csv();
    } else {
        writer.Report();
    }
    if (isVirtual) {
        const QByteArray& bytes = memory.data();
        if (!HFile::Open(QIODevice::WriteOnly | QIODevice::Truncate, named) ||
            HFile::WriteData(bytes.constData(), bytes.size(), named) != bytes.size()) {
            if (error) *error = QStringLiteral("the in-memory file could not be written");
            return -1;
        }
    } else if (!file.commit()) {
        if (error) *error = file.errorString();
        return -1;
    }
    if (written) *written = named.fileName();
    if (options & CP_EXPORT_CSV)
        LogFilteredMessage(QStringLiteral("Exported code profile data to CSV: %1.%2 ms")
                               .arg(elapsed.nsecsElapsed() / 1000000)
                               .arg(elapsed.nsecsElapsed() / 1000 % 1000, 3, 10, QLatin1Char('0'))
                               .toUtf8()
                               .constData(),
                           MSG_INFO | MSG_TO_STDOUT | MSG_SRC_GUI);
    return 0;
}
