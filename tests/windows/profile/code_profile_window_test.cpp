// The code profile window offscreen on demofirm: the statistics answers of the
// target (one slot per halfword) fill the counters, the Profile.* and Coverage.*
// commands filter through their own actions with their history, a script without
// an argument gets "Invalid parameter" instead of a dialog, the Load check box
// runs the commands, the program load filters the trailing NOPs,
// Export.CodeProfile's exporter writes a file or fails without leaving one, and
// instruction rows are painted as objdump reads the instruction; the rows keep
// the order of their sort column after each poll.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "action_ids.h"
#include "action_invocation.h"
#include "code_profile_analysis.h"
#include "code_profile_window.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_scope_names.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "number_format.h"
#include "objdump_text.h"
#include "preference_colors.h"
#include "sort_filter.h"
#include "source_lexer.h"
#include "sysvar.h"
#include "text_paint_recorder.h"
#include "tree_view.h"
#include "unattended_gate.h"

namespace {

class CodeProfileWindowTest : public ::testing::Test {
protected:
    virtual const char* Elf() const { return KELVO_DEMOFIRM_ELF; }
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        if (!*Elf()) GTEST_SKIP() << "program not built";
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(Elf())), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_NM, "-S", Elf()}).out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string addr, size, kind, name;
            if (f >> addr >> size >> kind >> name && (kind == "T" || kind == "t"))
                funcs[name] = {std::stoull(addr, nullptr, 16) & ~1ull, std::stoull(size, nullptr, 16)};
        }
        window = CCodeProfileWindow::GetInstance(nullptr);
        window->resize(700, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->Init();
    }
    void TearDown() override {
        delete window;
        CPA_ResetCounters();
        INSTINFO_ClearCaches();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    QModelIndex Row(const QString& name, int column) const {
        CCodeProfileDataModel* m = window->Model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (m->GetKeyText(m->Node(i)) == name) return m->index(r, column);
        }
        ADD_FAILURE() << name.toStdString();
        return {};
    }
    std::map<std::string, std::pair<uint64_t, uint64_t>> funcs;
    CCodeProfileWindow* window = nullptr;
};

// A statistics answer: slot k of a range is the halfword start + 2k; the Fetch
// Count column shows the sum over the function; the same first total again
// changes nothing.
TEST_F(CodeProfileWindowTest, StatisticsAnswersFillTheCounters) {
    const auto [start, size] = funcs.at("_CalcPrimes");
    const U64 ranges[2] = {start, start + size};
    std::vector<U64> fetch(size / 2, 0), skip(size / 2, 0);
    fetch[0] = 3;  // entered three times
    fetch[1] = 3;
    fetch[2] = 7;
    window->ApplyInstStats(1, ranges, fetch.size(), 13, fetch.data(), skip.data());
    EXPECT_EQ(CPA_GetTotalFetchCount(), 13u);
    window->Model()->RecomputeAndNotify();
    EXPECT_EQ(Row(QStringLiteral("_CalcPrimes"), 4).data().toString(), QStringLiteral("13"));
    EXPECT_EQ(Row(QStringLiteral("_CalcPrimes"), 3).data().toString(), QStringLiteral("3"));
    // The same total: ignored even when the arrays differ.
    fetch[2] = 100;
    window->ApplyInstStats(1, ranges, fetch.size(), 13, fetch.data(), skip.data());
    EXPECT_EQ(CPA_GetTotalFetchCount(), 13u);
    // Slots past the answer's arrays: the rest is dropped.
    const U64 two[4] = {start, start + size, start, start + size};
    window->ApplyInstStats(2, two, fetch.size(), 14, fetch.data(), skip.data());
    EXPECT_EQ(CPA_GetFetchCount(start + 4), 100u);
}

// The filter commands through the action table, as a script runs them.
TEST_F(CodeProfileWindowTest, FilterCommandsKeepTheirHistory) {
    const int before = int(CCodeProfileWindow::FilterHistory().size());  // the trailing NOPs of Init
    EXPECT_FALSE(IsActionAvailable(ID_PROFILE_INCLUDE) && window->Model()->FilterSet(1).excludedKeys.isEmpty() &&
                 window->Model()->FilterSet(2).excludedKeys.isEmpty())
        << "Profile.Include needs something excluded";
    const ActionOutcome r = ExecuteActionEx(ID_PROFILE_EXCLUDE, {QStringLiteral("_CalcPrimes")});
    EXPECT_TRUE(r.ran);
    ASSERT_EQ(CCodeProfileWindow::FilterHistory().size(), before + 1);
    EXPECT_EQ(CCodeProfileWindow::FilterHistory().last(), QStringLiteral("Profile.Exclude(\"_CalcPrimes\");"));
    EXPECT_EQ(Row(QStringLiteral("_CalcPrimes"), 5).data().toString(), QString()) << "the Load cell is empty";
    EXPECT_EQ(Row(QStringLiteral("_CalcPrimes"), 5).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(IsActionAvailable(ID_PROFILE_INCLUDE));
    // Without an argument a script gets an error, not a dialog.
    const ActionOutcome empty = ExecuteActionEx(ID_COVERAGE_EXCLUDE, {QString()});
    EXPECT_TRUE(ActionFailed(ID_COVERAGE_EXCLUDE));
    EXPECT_EQ(GetActionFailureText(ID_COVERAGE_EXCLUDE), QStringLiteral("Invalid parameter"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The Load check box runs Profile.Include for an excluded function.
    EXPECT_TRUE(window->Model()->setData(Row(QStringLiteral("_CalcPrimes"), 5), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(CCodeProfileWindow::FilterHistory().last(), QStringLiteral("Profile.Include(\"_CalcPrimes\");"));
    EXPECT_NE(Row(QStringLiteral("_CalcPrimes"), 5).data().toString(), QString());
    // Remove All Filters empties the history and both sets.
    window->OnActionRemoveAllFiltersTriggered();
    EXPECT_TRUE(CCodeProfileWindow::FilterHistory().isEmpty());
    EXPECT_TRUE(window->Model()->FilterSet(2).excludedKeys.isEmpty());
    // Profile.Reset zeroes the counters without asking.
    const uint64_t one = 1, zero = 0;
    CPA_StoreInstStats(funcs.at("main").first, 1, &one, &zero);
    EXPECT_TRUE(ExecuteActionEx(ID_PROFILE_RESET).ran);
    EXPECT_EQ(CPA_GetTotalFetchCount(), 0u);
}

// The program load's NOP filters (Init, inside the model's reset): every objdump
// instruction of an nm function is in the coverage set exactly when objdump ends
// that function's code with it as a NOP (before its end or before data), and each
// function row counts objdump's instructions, without those NOPs in the filtered
// set, whether the filters populated it or not.
TEST_F(CodeProfileWindowTest, TheProgramLoadsNopFiltersReachEveryInstructionRow) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    const std::vector<objdump_text::Line> lines =
        objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true);
    std::set<uint64_t> nops, starts;
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> expected;  // function start -> {instructions, NOPs}
    for (const auto& [name, range] : funcs) {
        const auto [start, size] = range;
        if (!starts.insert(start).second) continue;
        std::vector<uint64_t> pending;
        uint32_t insts = 0, trailing = 0;
        for (const objdump_text::Line& l : lines) {
            if (l.addr < start || l.addr >= start + size) continue;
            if (l.data) {
                trailing += uint32_t(pending.size());
                nops.insert(pending.begin(), pending.end());
                pending.clear();
                continue;
            }
            ++insts;
            if (l.mnemonic == "nop" || l.mnemonic == "nop.w") pending.push_back(l.addr);
            else pending.clear();
        }
        trailing += uint32_t(pending.size());
        nops.insert(pending.begin(), pending.end());
        expected[start] = {insts, trailing};
    }
    ASSERT_FALSE(nops.empty()) << "demofirm has trailing NOPs";
    CCodeProfileDataModel* m = window->Model();
    int checked = 0;
    for (const objdump_text::Line& l : lines) {
        if (l.data || !std::any_of(funcs.begin(), funcs.end(), [&](const auto& f) {
                return l.addr >= f.second.first && l.addr < f.second.first + f.second.second;
            }))
            continue;
        EXPECT_EQ(m->IsInstExcluded(l.addr, 2), nops.count(l.addr) != 0) << std::hex << l.addr << " " << l.mnemonic;
        EXPECT_FALSE(m->IsInstExcluded(l.addr, 1)) << std::hex << l.addr;
        ++checked;
    }
    EXPECT_GT(checked, 150);
    int rows = 0;
    for (const CP_NODE& f : m->Root().children) {
        if (f.kind != CP_NODE_FUNC || !expected.count(f.start)) continue;
        const auto [insts, trailing] = expected.at(f.start);
        EXPECT_EQ(f.statsAll.instCount, insts) << m->GetKeyText(f).toStdString();
        EXPECT_EQ(f.statsFiltered.instCount, insts - trailing) << m->GetKeyText(f).toStdString();
        ++rows;
    }
    EXPECT_EQ(rows, int(expected.size())) << "a row for every nm function";
}

// The exporter behind Export.CodeProfile: a CSV of functions, and a folder that
// does not exist gives false with no file.
TEST_F(CodeProfileWindowTest, ExportProfileWritesOrFailsCleanly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.csv"));
    EXPECT_TRUE(window->ExportProfile(path, 0x46, QString()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readLine().startsWith("File,Line,Function,Executable Source Lines"));
    const QString bad = dir.filePath(QStringLiteral("missing/profile.csv"));
    EXPECT_FALSE(window->ExportProfile(bad, 0x46, QString()));
    EXPECT_FALSE(QFile::exists(bad));
}

// An instruction row's Function cell, as the item delegate paints it: the
// address and, when asked, the encoding as objdump prints them, then the
// instruction objdump reads there; in syntax colours (the mnemonic in its own),
// in the row's dimmed colour with highlighting off, and all in the selection's
// text colour on the selected row whatever the highlighting says. Pieces never
// overlap in the tree's proportional font, and no column padding pushes the
// operands out of the cell.
TEST_F(CodeProfileWindowTest, InstructionRowsArePaintedAsObjdumpReadsThem) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    std::map<uint64_t, objdump_text::Line> insts;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true))
        if (!l.data) insts[l.addr] = l;
    CCodeProfileDataModel* m = window->Model();
    CTreeView* view = window->GetView();
    const QModelIndex func = Row(QStringLiteral("_CalcPrimes"), 0);
    view->expand(m->ToViewIndex(func));
    const QModelIndex line = m->index(0, 0, func);
    ASSERT_EQ(m->Node(line).kind, uint32_t(CP_NODE_LINE));
    view->expand(m->ToViewIndex(line));
    ASSERT_GT(m->rowCount(line), 1);
    // A source line row carries the line marker, an instruction row the dimmed text colour.
    EXPECT_EQ(line.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 1, 255));
    const QColor dimmed = GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 80);

    struct Case {
        bool highlight, encodings, selected;
    };
    const Case kCases[] = {{true, false, false}, {false, false, false}, {true, true, false}, {true, false, true}};
    const auto setPref = [](int id, bool on) { SYSVAR_SetValue(SYSVAR_GetById(id), on ? 1 : 0, false); };
    const QColor mnemonicColor = GuiUtil::GetPreferenceColor(COLOR_SYNTAX_MNEMONIC);
    const QColor selectedText = GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT);
    int painted = 0;
    for (int r = 0; r < m->rowCount(line); ++r) {
        const QModelIndex inst = m->index(r, 0, line);
        ASSERT_EQ(m->Node(inst).kind, uint32_t(CP_NODE_INST));
        const uint64_t addr = m->Node(inst).start;
        ASSERT_TRUE(insts.count(addr)) << std::hex << addr;
        const objdump_text::Line& l = insts.at(addr);
        EXPECT_EQ(inst.data(Qt::ForegroundRole).value<QColor>(), dimmed);
        for (const Case& c : kCases) {
            const std::string where = QString::number(addr, 16).toStdString() + " highlight " +
                                      std::to_string(c.highlight) + " encodings " + std::to_string(c.encodings) +
                                      " selected " + std::to_string(c.selected);
            setPref(123, c.highlight);
            setPref(124, c.encodings);
            const QModelIndex vi = m->ToViewIndex(inst);
            if (c.selected) {
                view->setCurrentIndex(vi);
                view->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));
            } else {
                view->setCurrentIndex(m->ToViewIndex(func));
            }
            view->scrollTo(vi);
            QStyleOptionViewItem option;
            option.initFrom(view->viewport());
            option.rect = view->visualRect(vi);
            option.font = vi.data(Qt::FontRole).isValid() ? vi.data(Qt::FontRole).value<QFont>() : view->font();
            option.fontMetrics = QFontMetrics(option.font);
            const QFontMetrics& metrics = option.fontMetrics;
            kelvo::test::TextPaintRecorder recorder(view->viewport()->size());
            {
                QPainter p(&recorder);
                view->itemDelegate(vi)->paint(&p, option, vi);
            }
            const auto pieces = recorder.PiecesIn(option.rect.top(), option.rect.bottom() + 1);
            ASSERT_GE(pieces.size(), 2u) << where;
            // The address first, with or without a block separator.
            QString address = pieces[0].text;
            address.remove(QRegularExpression(QStringLiteral("[^0-9A-F]")));
            EXPECT_EQ(address, QStringLiteral("%1").arg(addr, 8, 16, QLatin1Char('0')).toUpper()) << where;
            QString rest;
            bool mnemonicPainted = false, encodingPainted = false;
            for (size_t i = 1; i < pieces.size(); ++i) {
                const QString t = pieces[i].text;
                if (c.encodings && t.trimmed() == QString::fromStdString(l.encoding).toUpper()) {
                    encodingPainted = true;
                    continue;
                }
                // Operands follow the mnemonic after one blank, as in the row's text.
                EXPECT_FALSE(t.contains(QStringLiteral("  "))) << where << " [" << t.toStdString() << "]";
                rest += (rest.isEmpty() ? QString() : QStringLiteral(" ")) + t;
                mnemonicPainted |= pieces[i].color == mnemonicColor &&
                                   t.trimmed().startsWith(QString::fromStdString(l.mnemonic).section(QLatin1Char('.'), 0, 0),
                                                          Qt::CaseInsensitive);
            }
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (c.selected) EXPECT_EQ(pieces[i].color, selectedText) << where << " " << pieces[i].text.toStdString();
                else if (!c.highlight || i == 0) EXPECT_EQ(pieces[i].color, dimmed) << where << " " << pieces[i].text.toStdString();
                // A pixel of rounding between a measured text and its pieces.
                if (i > 0)
                    EXPECT_GE(pieces[i].pos.x() + 1, pieces[i - 1].pos.x() + metrics.horizontalAdvance(pieces[i - 1].text))
                        << where << ": " << pieces[i].text.toStdString() << " overlaps " << pieces[i - 1].text.toStdString();
            }
            EXPECT_EQ(mnemonicPainted, c.highlight && !c.selected) << where << " " << rest.toStdString();
            EXPECT_EQ(encodingPainted, c.encodings) << where << " objdump " << l.encoding;
            const auto [ours, theirs] = objdump_text::ComparableRowTexts(rest.toStdString(), l, true);
            EXPECT_EQ(ours, theirs) << where;
            ++painted;
        }
    }
    EXPECT_GT(painted, 4);
    setPref(123, true);
    setPref(124, false);

    // The source line above them goes through the syntax painter while
    // highlighting is on, token by token, and is one text otherwise.
    // The whole line fits its column: the program's source is found, so the row
    // holds the line's text, longer than the window's first width.
    view->setColumnWidth(0, view->fontMetrics().horizontalAdvance(line.data().toString()) + 200);
    for (const bool highlight : {true, false}) {
        setPref(122, highlight);
        const QModelIndex vi = m->ToViewIndex(line);
        view->scrollTo(vi);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(vi);
        option.font = view->font();
        option.fontMetrics = QFontMetrics(option.font);
        kelvo::test::TextPaintRecorder recorder(view->viewport()->size());
        {
            QPainter p(&recorder);
            view->itemDelegate(vi)->paint(&p, option, vi);
        }
        const auto pieces = recorder.PiecesIn(option.rect.top(), option.rect.bottom() + 1);
        // The line number is drawn once more over the start of the text in its own
        // colour (the line marker): a piece at the place of an earlier one adds no text.
        QString joined;
        std::vector<std::pair<qreal, QString>> drawn;
        for (const auto& piece : pieces) {
            const bool over = std::any_of(drawn.begin(), drawn.end(), [&](const auto& d) {
                return d.first == piece.pos.x() && d.second.startsWith(piece.text);
            });
            if (!over) joined += piece.text;
            drawn.emplace_back(piece.pos.x(), piece.text);
        }
        EXPECT_EQ(joined, line.data().toString()) << "highlight " << highlight;
        EXPECT_EQ(drawn.size() > 2, highlight) << joined.toStdString();
    }
    setPref(122, true);
}

// A sort proxy that counts its comparisons.
class CountingSort : public CSortFilter {
public:
    using CSortFilter::CSortFilter;
    mutable int compared = 0;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        ++compared;
        return CSortFilter::lessThan(left, right);
    }
};

// Two polls give nm's functions counts in name order and then in reverse (one
// count at each function's first halfword). Sorted by Function, Run Count or
// Fetch Count in either direction, the window's rows show those counts and
// follow them, and the names stay in nm's order. A proxy sorted by name
// compares nothing on a poll; one sorted by a count re-sorts.
TEST_F(CodeProfileWindowTest, RowsFollowEachPollInTheirSortColumn) {
    CCodeProfileDataModel* m = window->Model();
    CTreeView* view = window->GetView();
    std::vector<uint64_t> starts;
    for (const auto& [name, range] : funcs) starts.push_back(range.first);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<U64> ranges;
    for (const AddrRange& r : m->ProfiledRanges()) ranges.push_back(r.start), ranges.push_back(r.start + r.size);
    U64 slotCount = 0;
    for (size_t i = 0; i < ranges.size(); i += 2) slotCount += (ranges[i + 1] - ranges[i]) / 2;
    U64 polls = 0;
    std::map<uint64_t, uint64_t> counts;
    const auto poll = [&](bool reversed) {
        std::vector<U64> fetch(slotCount, 0), skip(slotCount, 0);
        counts.clear();
        U64 sum = 0;
        for (size_t i = 0; i < starts.size(); ++i) {
            const uint64_t v = 10 + (reversed ? starts.size() - i : i);
            for (size_t k = 0, base = 0; k < ranges.size(); base += (ranges[k + 1] - ranges[k]) / 2, k += 2)
                if (starts[i] >= ranges[k] && starts[i] < ranges[k + 1]) {
                    fetch[base + (starts[i] - ranges[k]) / 2] = v;
                    counts[starts[i]] = v;
                    sum += v;
                    break;
                }
        }
        // Every total differs from the one before: "[Unaccounted]" takes the rest.
        window->ApplyInstStats(U32(ranges.size() / 2), ranges.data(), slotCount, sum + ++polls, fetch.data(), skip.data());
        m->RecomputeAndNotify();
    };
    const auto number = [](QString cell) { return cell.remove(QLatin1Char(',')).toULongLong(); };

    struct Case {
        int column;
        bool ascending;
    };
    const Case kCases[] = {{CCodeProfileDataModel::kColFunction, true},   {CCodeProfileDataModel::kColFunction, false},
                           {CCodeProfileDataModel::kColRunCount, true},   {CCodeProfileDataModel::kColRunCount, false},
                           {CCodeProfileDataModel::kColFetchCount, true}, {CCodeProfileDataModel::kColFetchCount, false}};
    for (const Case& c : kCases) {
        view->SortByColumn(c.column, c.ascending ? 1 : 0);
        for (const bool reversed : {false, true}) {
            poll(reversed);
            const std::string where =
                "column " + std::to_string(c.column) + (c.ascending ? " up" : " down") + (reversed ? " reversed" : "");
            const QAbstractItemModel* shown = view->model();
            int checked = 0;
            QString lastName;
            uint64_t lastCount = 0;
            for (int r = 0; r < shown->rowCount(); ++r) {
                const CP_NODE& n = m->Node(m->ToSourceIndex(shown->index(r, 0)));
                if (n.kind != CP_NODE_FUNC || !counts.count(n.start)) continue;
                const QString name = shown->index(r, 0).data().toString();
                const uint64_t count = counts.at(n.start);
                ASSERT_TRUE(funcs.count(name.toStdString())) << where << " " << name.toStdString();
                EXPECT_EQ(funcs.at(name.toStdString()).first, n.start) << where << " " << name.toStdString();
                EXPECT_EQ(number(shown->index(r, CCodeProfileDataModel::kColFetchCount).data().toString()), count) << where;
                EXPECT_EQ(number(shown->index(r, CCodeProfileDataModel::kColRunCount).data().toString()), count) << where;
                if (checked++ == 0) {
                    lastName = name;
                    lastCount = count;
                    continue;
                }
                if (c.column == CCodeProfileDataModel::kColFunction) {
                    const int order = lastName.compare(name, Qt::CaseInsensitive);
                    EXPECT_TRUE(c.ascending ? order <= 0 : order >= 0)
                        << where << ": " << lastName.toStdString() << " then " << name.toStdString();
                } else {
                    EXPECT_TRUE(c.ascending ? lastCount <= count : lastCount >= count)
                        << where << ": " << lastCount << " then " << count << " (" << name.toStdString() << ")";
                }
                lastName = name;
                lastCount = count;
            }
            EXPECT_GE(checked, 5) << where;
        }
    }

    CountingSort byName(view, m), byCount(view, m);
    byName.setSourceModel(m);
    byName.sort(CCodeProfileDataModel::kColFunction);
    byCount.setSourceModel(m);
    byCount.sort(CCodeProfileDataModel::kColFetchCount, Qt::DescendingOrder);
    byName.compared = byCount.compared = 0;
    poll(false);
    EXPECT_EQ(byName.compared, 0);
    EXPECT_GT(byCount.compared, 0);
    uint64_t last = ~0ull;
    for (int r = 0; r < byCount.rowCount(); ++r) {
        const CP_NODE& n = m->Node(byCount.mapToSource(byCount.index(r, 0)));
        if (n.kind != CP_NODE_FUNC || !counts.count(n.start)) continue;
        EXPECT_LE(counts.at(n.start), last) << r;
        last = counts.at(n.start);
    }
}

// The Function column's texts follow the name options whenever they are read:
// with type signatures on, nm's names of the program's C functions gain their
// parameter lists; off again, they are nm's names, also after a poll.
TEST_F(CodeProfileWindowTest, FunctionNamesFollowTheNameOptions) {
    CCodeProfileDataModel* m = window->Model();
    window->GetView()->SortByColumn(CCodeProfileDataModel::kColFunction, 1);
    const auto names = [&]() {
        std::vector<std::pair<std::string, std::string>> out;  // nm's name, the row's text
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (m->Node(i).kind != CP_NODE_FUNC) continue;
            out.emplace_back(m->GetKeyText(m->Node(i)).toStdString(), i.data().toString().toStdString());
        }
        return out;
    };
    const auto before = names();
    ASSERT_GT(before.size(), 5u);
    for (const auto& [name, text] : before) EXPECT_EQ(text, name);
    struct Restore {
        ~Restore() { ELFW_PrefShowFuncTypeSignatures = 0; }
    } restore;
    ELFW_PrefShowFuncTypeSignatures = 1;
    int withList = 0;
    for (const auto& [name, text] : names()) {
        if (text == name) continue;  // no debug information: no parameter list
        EXPECT_EQ(text.rfind(name + "(", 0), 0u) << text;
        EXPECT_EQ(text.back(), ')') << text;
        ++withList;
    }
    EXPECT_GE(withList, 2);  // demofirm's own functions; the library has no debug information
    ELFW_PrefShowFuncTypeSignatures = 0;
    window->Model()->RecomputeAndNotify();
    for (const auto& [name, text] : names()) EXPECT_EQ(text, name);
}

// A C++ program whose member functions change their order by name with the
// class-name prefix: "alpha", "beta", "zulu" without it, "Alpha::zulu", "beta",
// "Zeta::alpha" with it (the Function column compares without case).
class CodeProfileClassNamesTest : public CodeProfileWindowTest {
protected:
    const char* Elf() const override { return KELVO_CLASS_NAMES_ELF; }
    void TearDown() override {
        ELFW_PrefPrefixFuncClassNames = 0;
        CodeProfileWindowTest::TearDown();
    }
    // The three functions' texts in the order the view shows them.
    QStringList ShownOrder() const {
        QStringList out;
        const QAbstractItemModel* shown = window->GetView()->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            const QString t = shown->index(r, 0).data().toString();
            if (t.endsWith(QLatin1String("alpha")) || t == QLatin1String("beta") || t.endsWith(QLatin1String("zulu")))
                out << t;
        }
        return out;
    }
};

// The class-name prefix preference changes the names under the same sort column
// and order: the rows are sorted again at once, and back when it is turned off.
TEST_F(CodeProfileClassNamesTest, TheClassNamePrefixSortsTheFunctionsAgain) {
    constexpr int kPrefPrefixFuncClassNames = 73;
    window->GetView()->SortByColumn(CCodeProfileDataModel::kColFunction, 1);
    const QStringList plain{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("zulu")};
    const QStringList prefixed{QStringLiteral("Alpha::zulu"), QStringLiteral("beta"), QStringLiteral("Zeta::alpha")};
    EXPECT_EQ(ShownOrder(), plain);
    ELFW_PrefPrefixFuncClassNames = 1;  // as the main window sets it before the windows hear of it
    window->SetPreference(kPrefPrefixFuncClassNames, 1);
    EXPECT_EQ(ShownOrder(), prefixed);
    ELFW_PrefPrefixFuncClassNames = 0;
    window->SetPreference(kPrefPrefixFuncClassNames, 0);
    EXPECT_EQ(ShownOrder(), plain);
}

}  // namespace
