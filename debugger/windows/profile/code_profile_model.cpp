/*
 * Presents the code profile tree to Qt views as an item model and routes the user's check marks
 * back as exclude and include commands. An index carries the address of its CP_NODE, so a change
 * to the tree's structure has to be announced, either by a model reset or by the insert and remove
 * notices that populating a node sends. The flags resetting_ and quiet_ hold such notices or event
 * processing back during bulk work. The first model created also connects its coverage exclusions
 * to the profile analysis through g_first. Counter changes go through Recompute and then
 * NotifyStatistics, which repaints without touching the structure.
 */
#include "code_profile_model.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>

#include <algorithm>
#include <cmath>

#include "action_invocation.h"
#include "breakpoint_window.h"
#include "code_profile_analysis.h"
#include "counter_store.h"
#include "elfw_file_queries.h"
#include "elfw_state.h"
#include "model_view_window.h"
#include "core_layer.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "preference_colors.h"
#include "sysvar.h"
#include "text_util.h"
#include "tree_view.h"

namespace {

// The model whose coverage exclusions the analysis consults. It is set by the first constructor to
// find it null and cleared by that model's destructor; later models do not take over while they
// live.
CCodeProfileDataModel* g_first = nullptr;
qint64 g_lastClearNotice = 0;

// Callback for the analysis, a plain function without a context argument, hence the global.
// Without a registered model it rejects nothing.
bool RejectsFromCoverage(uint64_t addr) {
    return g_first && g_first->IsInstExcluded(addr, 2);
}

QString Grouped(uint64_t v) { return UtilFormatDecU64(v, true, 0, u','); }

// Scales a value to 0..10000 of the maximum: 30 of a maximum of 60 gives 5000. A maximum of zero
// or less counts as 100, which avoids a division by zero. NaN is replaced first, because clamp
// would pass it on and converting it to an integer is undefined.
uint32_t Fraction(float value, float maximum) {
    float f = value / (maximum > 0 ? maximum : 100.0f);
    if (std::isnan(f)) f = 0;
    return uint32_t(std::clamp(f, 0.0f, 1.0f) * 10000.0f);
}

}  // namespace

CCodeProfileDataModel::CCodeProfileDataModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("CodeProfileDataModel"));
    // Only the registering model installs the filter and resets the counters. Further models, such
    // as the two in the filter dialog, must not wipe the statistics gathered so far.
    if (!g_first) {
        g_first = this;
        CPA_SetFilter(&RejectsFromCoverage, true);
        // The counters are allocated once and outlive the model, so a later first model finds
        // fetch1 set and reuses them. An address size of 0 falls back to 4.
        if (!CPA_Counters().fetch1) {
            const uint32_t addrSize = CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4;
            CPA_COUNTERS c;
            c.fetch1 = MEMBE_SelectOps(addrSize);
            c.fetch2 = MEMBE_SelectOps(addrSize);
            c.skip1 = MEMBE_SelectOps(addrSize);
            c.skip2 = MEMBE_SelectOps(addrSize);
            CPA_SetCounters(c);
        }
        CPA_ResetCounters();
    }
}

CCodeProfileDataModel::~CCodeProfileDataModel() {
    // The filter is withdrawn together with the pointer it reads, so the analysis cannot reach a
    // destroyed model.
    if (g_first == this) {
        g_first = nullptr;
        CPA_SetFilter(nullptr, true);
    }
}

CCodeProfileDataModel* CCodeProfileDataModel::First() { return g_first; }

QColor CCodeProfileDataModel::InstructionColor() { return GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 80); }

void CCodeProfileDataModel::SetAnalysisRespectsFilters(bool on) { CPA_SetFilter(&RejectsFromCoverage, on); }

// ---- structure -------------------------------------------------------------------------------

const CP_NODE& CCodeProfileDataModel::Node(const QModelIndex& index) const {
    // The model check matters: an index from a sort proxy carries the proxy's own internal
    // pointer, which must not be cast to a node. Callers get the shared empty node and need no
    // null test.
    if (!index.isValid() || index.model() != this || !index.internalPointer()) return CP_EmptyNode();
    return *static_cast<const CP_NODE*>(index.internalPointer());
}

CP_NODE& CCodeProfileDataModel::MutableNode(const QModelIndex& index) {
    // Unlike Node, a bad index yields the root here, so a caller that must not change the root has
    // to test the index first, as PopulateItem does.
    if (!index.isValid() || index.model() != this || !index.internalPointer()) return Root();
    return *static_cast<CP_NODE*>(index.internalPointer());
}

// Relies on the node's parent and row being current, that is, on the children having been linked
// since the last change. The root has no index of its own.
QModelIndex CCodeProfileDataModel::IndexOf(const CP_NODE& node, int column) const {
    if (&node == &Root() || !node.parent) return QModelIndex();
    return createIndex(int(node.row), column, const_cast<CP_NODE*>(&node));
}

QModelIndex CCodeProfileDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0) return QModelIndex();
    const CP_NODE& p = parent.isValid() ? Node(parent) : Root();
    // A placeholder node is never offered as a parent, so no view can descend below it.
    if (parent.isValid() && !CP_IsRealNode(p)) return QModelIndex();
    if (size_t(row) >= p.children.size()) return QModelIndex();
    return createIndex(row, column, const_cast<CP_NODE*>(&p.children[size_t(row)]));
}

QModelIndex CCodeProfileDataModel::parent(const QModelIndex& index) const {
    const CP_NODE& n = Node(index);
    // A top-level row has the root as its parent node, which Qt expects as an invalid index.
    // Parents are reported in column 0, matching rowCount, which gives children to that column
    // only.
    if (!index.isValid() || !n.parent || n.parent == &Root()) return QModelIndex();
    return createIndex(int(n.parent->row), 0, n.parent);
}

int CCodeProfileDataModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() > 0) return 0;
    return int((parent.isValid() ? Node(parent) : Root()).children.size());
}

Qt::ItemFlags CCodeProfileDataModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = CTableModel::flags(index);
    if ((index.column() == kColInstCoverage || index.column() == kColLoad) && CP_IsRealNode(Node(index)))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CCodeProfileDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[kColumns] = {"Function",   "Source Coverage", "Inst. Coverage",
                                                  "Run Count",  "Fetch Count",     "Load"};
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < kColumns)
        return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) {
        if (section == 1 || section == 2 || section == 5) return 68;
        if (section == 3 || section == 4) return 20;
        return 1;
    }
    return CTableModel::headerData(section, orientation, role);
}

// ---- texts --------------------------------------------------------------------------------

QVariant CCodeProfileDataModel::ItemIcon(const QModelIndex& index, const CP_NODE& n) const {
    const bool func = n.kind == CP_NODE_FUNC || n.kind == CP_NODE_INLINED_FUNC;
    // A breakpoint's icon takes precedence over the icon of the item's kind. The lookup is by
    // address, with a flag telling single instructions from functions and lines.
    if (CModelViewWindow::Preference(PREF_CP_SHOW_BP) != 0 && (func || n.kind == CP_NODE_LINE || n.kind == CP_NODE_INST))
        if (const CBreakpointWindow* bp = CBreakpointWindow::Existing()) {
            const QVariant icon = bp->GetBreakpointIcon(CP_GetAddress(n), n.kind != CP_NODE_INST);
            if (icon.isValid()) return icon;
        }
    QString name;
    switch (n.kind) {
    case CP_NODE_FUNC:
    case CP_NODE_INLINED_FUNC:
        // A dark row background, with a lightness below 100 of 255, selects the bright picture.
        // The validity test is needed because a missing background converts to a colour of
        // lightness 0 and would pass for dark.
        name = index.data(Qt::BackgroundRole).value<QColor>().lightness() < 100 && index.data(Qt::BackgroundRole).isValid()
                   ? QStringLiteral("function-single-bright.png")
                   : QStringLiteral("function-single.png");
        break;
    case CP_NODE_FILE: {
        name = ELFW_GetFileAddrRange(n.fileId ? n.fileId : n.srcLoc.file).size ? QStringLiteral("document-binary.png") : QStringLiteral("document-empty.png");
        break;
    }
    case CP_NODE_LINE:
        name = n.srcLoc.line ? QStringLiteral("document-attribute-c.png") : QStringLiteral("document-empty.png");
        break;
    case CP_NODE_INST:
        // An instruction listed under a line or function needs no icon; only one without a real
        // parent gets the block picture.
        if (n.parent && CP_IsRealNode(*n.parent)) return QVariant();
        name = QStringLiteral("document-block.png");
        break;
    case CP_NODE_NO_SOURCE:
    case CP_NODE_NO_LINE: name = QStringLiteral("document-empty.png"); break;
    default: return QVariant();
    }
    // Without the picture the cell keeps its text where it was.
    const QIcon& icon = GuiUtil::GetIcon(name);
    return icon.isNull() ? QVariant() : QVariant(icon);
}

// Uses the filtered statistics whatever the sort flag says. An excluded item yields an empty text,
// while an item without instructions or lines shows N/A instead of a percentage of nothing.
QString CCodeProfileDataModel::CoverageText(const CP_NODE& n, bool instructions) const {
    if (IsExcluded(n, 2)) return QString();
    const CP_STATS& s = n.statsFiltered;
    if (instructions) {
        if (!s.instCount) return QStringLiteral("N/A");
        return UtilFormatPercent(1, s.instCovPct) + QLatin1Char(' ') +
               UtilParenthesize(Grouped(s.coveredInsts) + QLatin1Char('/') + UtilFormatDecU32(s.instCount, true, 0, u','));
    }
    if (!s.lineCount) return QStringLiteral("  N/A");
    return UtilFormatPercent(1, s.srcCovPct) + QLatin1Char(' ') +
           UtilParenthesize(Grouped(s.coveredLines) + QLatin1Char('/') + UtilFormatDecU32(s.lineCount, true, 0, u','));
}

// Tests the unfiltered count, so it reports items for which no instructions are known at all, not
// items whose instructions were filtered out.
bool CCodeProfileDataModel::HasNoCodeWarning(const CP_NODE& n) const {
    if (!CP_IsRealNode(n) || n.kind == CP_NODE_INLINED_FUNC || n.kind == CP_NODE_UNACCOUNTED) return false;
    return n.statsAll.instCount == 0;
}

// Answers every role from the node behind the index. A branch that leaves v invalid hands the
// question to CTableModel at the end; an empty QString is still a valid variant, so excluded cells
// stay blank instead of falling through. Displayed percentages follow the filtered statistics,
// whereas the sort and total values follow the CP_SORT_RESPECTS_FILTERS flag.
QVariant CCodeProfileDataModel::data(const QModelIndex& index, int role) const {
    const CP_NODE& n = Node(index);
    const int c = index.column();
    const bool real = CP_IsRealNode(n);
    const bool respects = Flags() & CP_SORT_RESPECTS_FILTERS;
    const CP_STATS& s = respects ? n.statsFiltered : n.statsAll;
    QVariant v;
    switch (role) {
    case Qt::DisplayRole:
        if (!real) break;
        switch (c) {
        case kColFunction: v = CCodeProfileTree::GetDisplayText(n); break;
        case kColSrcCoverage: v = CoverageText(n, false); break;
        case kColInstCoverage: v = CoverageText(n, true); break;
        case kColRunCount: {
            // Both a start of ~0 and a start and size of 0 mean that the node has no address. It
            // then shows a count only if it has ranges or stands for code without source, and N/A
            // otherwise.
            const bool hasAddr = (n.start != ~0ull && !(n.start == 0 && n.size == 0)) || !n.ranges.isEmpty() ||
                                 n.kind == CP_NODE_NO_SOURCE;
            v = hasAddr ? Grouped(n.statsAll.runCount) : QStringLiteral("N/A");
            break;
        }
        case kColFetchCount: v = Grouped(n.statsAll.fetchCount); break;
        case kColLoad: v = IsExcluded(n, 1) ? QString() : UtilFormatPercent(2, LoadPct(n, 2)); break;
        default: break;
        }
        break;
    case Qt::DecorationRole:
        if (real && c == kColInstCoverage && HasNoCodeWarning(n))
            v = GuiUtil::GetIcon(QStringLiteral("exclamation-small.png"));
        if (real && c == kColFunction) v = ItemIcon(index, n);
        break;
    case Qt::ToolTipRole:
        if (real && c == kColInstCoverage && HasNoCodeWarning(n))
            v = QStringLiteral("Value may be incorrect: runtime code areas (RAM) not yet initialized");
        break;
    case Qt::TextAlignmentRole:
        v = int(c == kColRunCount || c == kColFetchCount ? Qt::AlignRight | Qt::AlignVCenter
                                                          : Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case Qt::ForegroundRole:
        if (c == kColFunction && n.kind == CP_NODE_LINE) v = LineColor();
        if (c == kColFunction && n.kind == CP_NODE_INST) v = InstructionColor();
        break;
    case Qt::FontRole:
        // An instruction row's Function cell in the font of its Load cell.
        if (n.kind == CP_NODE_INST && c != kColLoad) return CTableModel::data(index.siblingAtColumn(kColLoad), role);
        break;
    case Qt::CheckStateRole:
        if (c == kColLoad || c == kColInstCoverage) {
            const int which = c == kColLoad ? 1 : 2;
            const CP_FILTER_SET& set = FilterSet(which);
            if (IsExcluded(n, which)) {
                v = int(Qt::Unchecked);
            } else if (!n.children.empty()) {
                // The node itself is not excluded at this point. If all its leaves are, it still
                // shows the partial state (1), as does a mixture; only a subtree without any
                // excluded leaf shows checked (2).
                v = IsFullyExcluded(n, set) ? 1 : IsFullyIncluded(n, set) ? 2 : 1;
            } else {
                v = int(Qt::Checked);
            }
        }
        break;
    case ROLE_RAW_VALUE:
        if (!real) return 0;
        switch (c) {
        case kColFunction: {
            // Lines and instructions stay in address order whichever way the header sorts.
            const bool descending =
                GetTreeView() && GetTreeView()->header()->sortIndicatorOrder() == Qt::DescendingOrder;
            if (n.kind == CP_NODE_LINE) v = descending ? 0x7FFFFFFFu - n.srcLoc.line : n.srcLoc.line;
            if (n.kind == CP_NODE_INST) v = quint64(descending ? ~n.start : n.start);
            break;
        }
        case kColSrcCoverage: v = double(s.srcCovPct); break;
        case kColInstCoverage: v = double(s.instCovPct); break;
        case kColRunCount: v = double(s.runCount); break;
        case kColFetchCount: v = double(s.fetchCount); break;
        case kColLoad: v = double(LoadPct(n, respects ? 2 : 1)); break;
        default: break;
        }
        break;
    case ROLE_RAW_VALUE_2:
        if (!real) break;
        // These special rows get fixed negative values, which lie below any instruction or line
        // count and also keep a fixed order among themselves.
        if (n.kind == CP_NODE_UNACCOUNTED) v = -4.0;
        else if (n.kind == CP_NODE_NO_SOURCE) v = -3.0;
        else if (n.kind == CP_NODE_NO_LINE) v = -2.0;
        else if (c == kColInstCoverage) v = double(s.instCount);
        else if (c == kColSrcCoverage) v = double(s.lineCount);
        break;
    case ROLE_SORT_FIRST:
        if (!real) return 0;
        // With filters respected, excluded files and functions fall into group 0, apart from the
        // rest. Lines and instructions are exempt, so excluding one does not pull it out of its
        // address order.
        if (respects && n.kind != CP_NODE_LINE && n.kind != CP_NODE_INST &&
            ((c == kColLoad && IsExcluded(n, 1)) ||
             ((c == kColInstCoverage || c == kColSrcCoverage) && IsExcluded(n, 2))))
            return 0;
        return c == kColFunction && (n.kind == CP_NODE_UNACCOUNTED || n.kind == CP_NODE_NO_SOURCE) ? 0 : 1;
    case ROLE_SYNTAX:
        // Source lines in the syntax colours of the program's language.
        if (c == kColFunction && n.kind == CP_NODE_LINE && CModelViewWindow::Preference(PREF_CP_HIGHLIGHT_SRC) != 0)
            v = ELFW_SrcLang == ELF_SRC_LANG_RUST ? 5 : 2;
        break;
    case ROLE_RESIZE_ON_EXPAND:
    case ROLE_RESIZE_ON_COLLAPSE: return false;
    case kRoleStart:
        if (real) v = quint64(n.start);
        break;
    case ROLE_TOTAL_VALUE:
        if (!real) break;
        switch (c) {
        case kColFunction: v = 1; break;
        case kColSrcCoverage:
            if (s.srcCovPct != 0) v = double(s.srcCovPct);
            break;
        case kColInstCoverage:
            if (s.instCovPct != 0) v = double(s.instCovPct);
            break;
        case kColRunCount: v = double(s.runCount); break;
        case kColFetchCount: v = double(s.fetchCount); break;
        case kColLoad: v = double(LoadPct(n, respects ? 2 : 1)); break;
        default: break;
        }
        break;
    case kRoleBarData: {
        if (!real || (c != kColSrcCoverage && c != kColInstCoverage && c != kColLoad)) break;
        // The current row gets no bar. The pointers are compared because every column of a row
        // shares one node, and the view's index is translated first since the view may sit on a
        // proxy.
        if (GetView() && GetView()->currentIndex().isValid() &&
            ToSourceIndex(GetView()->currentIndex()).internalPointer() == index.internalPointer())
            break;
        const CP_STATS& b = n.statsFiltered;
        uint32_t f = 0, p = 0;
        if (c == kColInstCoverage && !IsExcluded(n, 2)) {
            f = Fraction(b.instCovPct, MaxInstCovPct());
            p = Fraction(b.instPartialPct, MaxInstCovPct());
        } else if (c == kColSrcCoverage && !IsExcluded(n, 2)) {
            f = Fraction(b.srcCovPct, MaxSrcCovPct());
            p = Fraction(b.srcPartialPct, MaxSrcCovPct());
        } else if (c == kColLoad && !IsExcluded(n, 1)) {
            f = Fraction(LoadPct(n, 2), MaxLoadPct());
        }
        // Two fractions travel in one value: the full share in the upper 32 bits, the partial
        // share in the lower. With 5000 and 1250 the receiver takes 5000 from value >> 32 and 1250
        // from the low half. Load has no partial share.
        v = (quint64(f) << 32) | p;
        break;
    }
    case ROLE_TOTAL_ICON:
        if (c == kColInstCoverage) v = 1;
        break;
    case ROLE_TOTAL_AVERAGE:
        if (c == kColSrcCoverage || c == kColInstCoverage) v = true;
        break;
    case ROLE_TOOLTIP_TITLE_COLUMN: v = 0; break;
    default: break;
    }
    return v.isValid() ? v : CTableModel::data(index, role);
}

// A click on a check box does not store the passed value. It runs the command that reverses the
// node's present exclusion, so a partly excluded node, not being excluded itself, is excluded by
// the click.
bool CCodeProfileDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!(flags(index) & Qt::ItemIsUserCheckable) || !CP_IsRealNode(Node(index)))
        return CTableModel::setData(index, value, role);
    const CP_NODE& n = Node(index);
    const bool load = index.column() == kColLoad;
    const bool excluded = IsExcluded(n, load ? 1 : 2);
    // Profile.Exclude/Include (277, 278), Coverage.Exclude/Include (280, 281).
    const int id = load ? (excluded ? 278 : 277) : (excluded ? 281 : 280);
    RunAction(id, GetKeyText(n));
    return true;
}

// ---- lifecycle ----------------------------------------------------------------------------

void CCodeProfileDataModel::Clear() {
    BeginResetModel();
    ClearTree();
    EndResetModel();
}

// AddFilters has to run after RebuildTree, since it matches the patterns against the new tree, and
// resetting_ must stay set until it is done.
void CCodeProfileDataModel::Rebuild(bool lazy, bool sortByName, const QStringList& coverageExclusions) {
    BeginResetModel();
    resetting_ = true;
    RebuildTree(lazy, sortByName);
    // Inside the reset the functions the filters populate tell no view of their
    // new rows: thousands of row insertions, each re-laid out by the views.
    if (!coverageExclusions.isEmpty()) AddFilters(coverageExclusions, false, 2);
    resetting_ = false;
    EndResetModel();
}

void CCodeProfileDataModel::SetRoot(const CP_NODE& root) {
    BeginResetModel();
    SetRootTree(root);
    EndResetModel();
}

// Children hang off column 0, so an index from any other column is moved there first.
bool CCodeProfileDataModel::PopulateItem(const QModelIndex& index, bool relink) {
    if (!index.isValid()) return false;
    return PopulateNode(MutableNode(index.sibling(index.row(), 0)), relink);
}

// Each node is populated before its rows are asked for, because its children may not exist until
// then. An invalid index starts at the root's rows.
void CCodeProfileDataModel::PopulateAll(const QModelIndex& index) {
    if (index.isValid()) PopulateItem(index, true);
    for (int r = 0;; ++r) {
        const QModelIndex child = this->index(r, 0, index);
        if (!child.isValid()) break;
        PopulateAll(child);
    }
}

// An empty tree returns early, as it has no last row to build the range from.
void CCodeProfileDataModel::NotifyStatistics() {
    if (Root().children.empty()) return;
    // Only the statistics columns are announced: the Function column's texts and
    // sort keys do not follow the counters, and a sort proxy re-checks the order
    // of every row it is told about in its sort column (tens of milliseconds on a
    // large program sorted by name). Its cells are still repainted with the rows.
    emit dataChanged(index(0, kColSrcCoverage), index(int(Root().children.size()) - 1, kColumns - 1));
    if (GetView()) GetView()->viewport()->update();
}

void CCodeProfileDataModel::RecomputeAndNotify() {
    Recompute();
    NotifyStatistics();
}

void CCodeProfileDataModel::ClearData() {
    CPA_ResetCounters();
    Recompute();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Only the notice is throttled; the counters and statistics are cleared every time. After a
    // notice at 1000 ms, a call at 1150 ms stays silent and one at 1250 ms is announced. The time
    // stamp is shared by all models.
    if (now - g_lastClearNotice > 200 && !Root().children.empty()) {
        NotifyStatistics();
        g_lastClearNotice = now;
    }
}

// The descent stops at nodes whose first child is only a placeholder, so nothing is populated just
// to have its text cleared.
void CCodeProfileDataModel::ClearItemTexts() {
    std::function<void(const CP_NODE&)> walk = [&](const CP_NODE& n) {
        n.text.clear();
        if (CP_HasRealFirstChild(n))
            for (const CP_NODE& c : n.children) walk(c);
    };
    walk(Root());
}

// ---- population notices --------------------------------------------------------------------

void CCodeProfileDataModel::BeginRemoveChildren(CP_NODE& item, int oldCount) {
    // The decision is kept in removing_ so that the matching End call agrees with it; Qt requires
    // begin and end to come in pairs. With no old rows the range would be 0 to -1, which Qt does
    // not accept. Three old children announce rows 0 to 2.
    removing_ = !resetting_ && oldCount > 0;
    if (removing_) beginRemoveRows(IndexOf(item), 0, oldCount - 1);
}
void CCodeProfileDataModel::EndRemoveChildren() {
    if (removing_) endRemoveRows();
    removing_ = false;
}
void CCodeProfileDataModel::BeginInsertChildren(CP_NODE& item, int newCount) {
    // Same pairing as for removal, with its own flag: the rows are announced under the item's
    // index before they appear.
    inserting_ = !resetting_ && newCount > 0;
    if (inserting_) beginInsertRows(IndexOf(item), 0, newCount - 1);
}
void CCodeProfileDataModel::EndInsertChildren() {
    if (inserting_) endInsertRows();
    inserting_ = false;
}

// Silences only the event processing in FilterProgress; rows inserted while matching are still
// announced to the views. The flag is simply cleared at the end, so calls do not nest.
void CCodeProfileDataModel::AddFiltersQuietly(const QStringList& patterns, bool include, int which) {
    quiet_ = true;
    AddFilters(patterns, include, which);
    quiet_ = false;
}

void CCodeProfileDataModel::FilterProgress(int done, int total) {
    // Inside a reset the views must not paint a tree they have not been given yet.
    if (resetting_ || quiet_) return;
    // The GUI stays responsive, but a program's thousands of trailing-NOP
    // filters must not repaint the window once each: events at most every 50 ms.
    static QElapsedTimer lastEvents;
    // The last filter always passes, as done then equals total, so a run ends with the pending
    // events handled. The timer is shared by all models.
    if (done < total && lastEvents.isValid() && lastEvents.elapsed() < 50) return;
    // User input is held back because a click or key handled here could change the tree while the
    // filters are still walking it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lastEvents.start();
}
