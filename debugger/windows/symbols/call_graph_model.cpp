/*
 * Turns the call-graph rows of the program-file layer into tree nodes and answers the view's
 * questions about them. Reset computes each top-level row it lists, copies it into a node through
 * MakeNode and makes one level of children; the Populate methods make deeper levels on request. A
 * node's figures are a copy taken when it was made, so ELF_CalcCallGraphRow has to run for the
 * top-level row before nodes are made below it. Model indexes carry raw node pointers: roots_ and
 * each parent's Children own the nodes, and clearing roots_ destroys them all.
 */
#include "call_graph_model.h"

#include "breakpoint_window.h"
#include "core_layer.h"
#include "core_support.h"
#include "elf_symbols.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "sysvar.h"
#include "unconfirmed_count.h"

#include <QSet>

quint8 g_CallGraphGroupCallees = 1;
quint8 g_CallGraphGroupByRootFuncs = 1;

namespace {
const QString kSuffixSeparator = QStringLiteral(" ");
// Given to recursion leaves as their symbol, so that GraphRowNumber finds no call-graph row for
// them and the tree ends there.
constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;

bool HasCallees(const ELF_CALL_ROW& r) { return !r.callees.empty(); }
// The totals of a flagged row leave something out or stop early, which the texts show with a plus
// sign or "N/A".
bool Flagged(const ELF_CALL_ROW& r) { return r.flags != 0; }
// The end address is exclusive: a function from 0x100 to 0x140 has 64 bytes.
uint64_t CodeLocal(const ELF_CALL_ROW& r) { return r.end - r.start; }

// The values behind the stack and code columns; -1 stands for "N/A".
int64_t StackTotalValue(const ELF_CALL_ROW& r) {
    // With flags set, a total of 0 or less means nothing is known and becomes -1, while a total of
    // 48 stays 48. Without flags a total of 0 is a real result and is kept.
    if (HasCallees(r)) return Flagged(r) && r.totalStack <= 0 ? -1 : r.totalStack;
    // A function that calls nothing needs no more than its own frame, so the total is its local
    // use.
    return r.ownStack < 0 ? -1 : r.ownStack;
}
int64_t CodeTotalValue(const ELF_CALL_ROW& r) {
    // The chain size is unsigned, so 0 on a flagged row is what marks it unknown; the cast to a
    // signed type makes room for the -1.
    if (HasCallees(r)) return Flagged(r) && r.chainCodeSize == 0 ? -1 : int64_t(r.chainCodeSize);
    return int64_t(CodeLocal(r));
}

QString StackText(int32_t value) { return value < 0 ? QStringLiteral("N/A") : UtilFormatDecI32(value, true, true, 0); }

QString StackTotalText(const ELF_CALL_ROW& r) {
    // Takes the same branches as StackTotalValue, so the text reads "N/A" where a flagged or leaf
    // row's number is -1. Change the two together.
    if (!HasCallees(r)) return StackText(r.ownStack);
    if (!Flagged(r)) return UtilFormatDecI32(r.totalStack, true, true, 0);
    // The plus sign says the real use may be higher: a flagged total of 48 is shown as 48 followed
    // by "+".
    return r.totalStack < 1 ? QStringLiteral("N/A") : UtilFormatDecI32(r.totalStack, true, true, 0) + u'+';
}

QString CodeTotalText(const ELF_CALL_ROW& r) {
    // Mirrors CodeTotalValue in the same way, with the function's own size standing in when it has
    // no callees.
    if (!HasCallees(r)) return UtilFormatDecU64(CodeLocal(r), true, 0, 0);
    if (!Flagged(r)) return UtilFormatDecU64(r.chainCodeSize, true, 0, 0);
    return r.chainCodeSize == 0 ? QStringLiteral("N/A") : UtilFormatDecU64(r.chainCodeSize, true, 0, 0) + u'+';
}

QString DepthText(const ELF_CALL_ROW& r) {
    QString text = QString::number(r.depthBelow);
    // Depth 0 stays a bare "0": the marks below qualify a counted depth. A depth of 3 with
    // recursion and a pointer call reads "3 + R + FP".
    if (r.depthBelow == 0) return text;
    if (r.flags & ELF_CALL_RECURSION) text += QStringLiteral(" + R");
    if (r.flags & ELF_CALL_UNRESOLVED) text += QStringLiteral(" + FP");
    if (r.flags & ELF_CALL_DEPTH_LIMIT) text += QStringLiteral(" + ?");
    return text;
}

// Two digits per address byte; a wider address keeps all its digits.
int CallGraphModelAddressDigits(quint64 address) {
    // An address size of 0 counts as 4 bytes, which gives 8 digits. With 4-byte addresses
    // 0x100000000 still gets 16 digits, because it does not fit in 8.
    const int fromCore = int(2 * (CORE_AddrSize ? CORE_AddrSize : 4));
    return address > 0xFFFFFFFFull ? std::max(fromCore, 16) : fromCore;
}

QString CallSitesText(const QList<quint64>& sites, bool copy) {
    // Text made for copying leaves out the digit grouping whatever the preference says.
    const bool grouped = !copy && SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR) != 0;
    QStringList parts;
    for (quint64 a : sites) parts << UtilFormatHex(a, CallGraphModelAddressDigits(a), copy, grouped, !copy);
    return parts.join(QStringLiteral(", "));
}
}  // namespace

// Looked up on each call instead of being stored, so the answer follows the node's symbol;
// MakeChildren changes that symbol to turn a node into a leaf.
int64_t CCallGraphNode::GraphRowNumber() const { return ELF_GetCallRowOfSym(Info.GraphRow.symbol); }

CCallGraphDataModel::CCallGraphDataModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("CallGraphDataModel"));
}

CCallGraphDataModel::~CCallGraphDataModel() = default;

CCallGraphNode* CCallGraphDataModel::NodeOf(const QModelIndex& index) const {
    // An index of another model, such as the view's sorted one, gives null here. Its internal
    // pointer is not a CCallGraphNode, so the cast must not be reached for it.
    return index.isValid() && index.model() == this ? static_cast<CCallGraphNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CCallGraphDataModel::IndexOf(const CCallGraphNode* node, int column) const {
    // Relies on Row being the node's place among its siblings; a wrong Row would give the view an
    // index for a different line.
    return node ? createIndex(int(node->Row), column, const_cast<CCallGraphNode*>(node)) : QModelIndex();
}

QModelIndex CCallGraphDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount) return QModelIndex();
    const std::vector<std::unique_ptr<CCallGraphNode>>* list = &roots_;
    if (parent.isValid()) {
        const CCallGraphNode* p = NodeOf(parent);
        if (!p) return QModelIndex();
        list = &p->Children;
    }
    if (size_t(row) >= list->size()) return QModelIndex();
    return createIndex(row, column, (*list)[size_t(row)].get());
}

QModelIndex CCallGraphDataModel::parent(const QModelIndex& index) const {
    const CCallGraphNode* node = NodeOf(index);
    return node && node->Parent ? IndexOf(node->Parent) : QModelIndex();
}

int CCallGraphDataModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(roots_.size());
    const CCallGraphNode* node = NodeOf(parent);
    // Children hang under column 0, as Qt's tree views expect; other columns report no rows.
    return node && parent.column() == 0 ? int(node->Children.size()) : 0;
}

bool CCallGraphDataModel::hasChildren(const QModelIndex& parent) const {
    // The invisible root claims children even when the list is empty.
    if (!parent.isValid()) return true;
    const CCallGraphNode* node = NodeOf(parent);
    // Counts children already made, so a row shows as expandable only after PopulateChildren ran
    // for it. PopulateGrandchildren sees to that one level ahead.
    return node && !node->Children.empty();
}

void CCallGraphDataModel::Clear() {
    BeginResetModel();
    // Destroys the nodes that existing indexes point to, which is why it happens between the begin
    // and end of a model reset.
    roots_.clear();
    EndResetModel();
    CTableModel::Clear();
}

// MakeNode copies a row field by field: a field added to the row is added there too.
static_assert(sizeof(ELF_CALL_ROW) == 64 + 4 * sizeof(std::vector<int64_t>), "copy the new field in MakeNode");

std::unique_ptr<CCallGraphNode> CCallGraphDataModel::MakeNode(int64_t symbol) const {
    auto node = std::make_unique<CCallGraphNode>();
    // A negative symbol stands for a call through a pointer. It keeps the default node, with no
    // function and no figures copied.
    const int64_t row = symbol < 0 ? -1 : ELF_GetCallRowOfSym(uint32_t(symbol));
    if (row < 0) return node;
    const ELF_CALL_ROW& from = ELF_CallRows()[size_t(row)];
    ELF_CALL_ROW& copy = node->Info.GraphRow;
    // Only the row's own figures and calls are shown; who calls it is not: its
    // callers and roots stay empty (a large program's were copied only to be cleared).
    copy.done = from.done;
    copy.hasUnresolvedCall = from.hasUnresolvedCall;
    copy.recursive = from.recursive;
    copy.root = from.root;
    copy.symbol = from.symbol;
    copy.start = from.start;
    copy.end = from.end;
    copy.depthBelow = from.depthBelow;
    copy.ownStack = from.ownStack;
    copy.totalStack = from.totalStack;
    copy.knownPathStack = from.knownPathStack;
    copy.uncertainPathStack = from.uncertainPathStack;
    copy.chainCodeSize = from.chainCodeSize;
    copy.flags = from.flags;
    copy.callees = from.callees;
    copy.callSites = from.callSites;
    node->Info.ImplLoc = ELFW_GetSrcLocByAddr(copy.start);
    node->Info.Func = ELFW_GetFuncByAddr(copy.start, false);
    return node;
}

void CCallGraphDataModel::Reset() {
    BeginResetModel();
    // Tells PopulateChildren to stay silent: inserting rows must not be announced inside a model
    // reset.
    resetting_ = true;
    roots_.clear();
    // Read from the system variable itself, not from g_CallGraphGroupByRootFuncs, which the window
    // updates separately.
    const bool rootsOnly = SYSVAR_GetValueU64(PREF_CG_GROUP_BY_ROOT_FUNCS) != 0;
    const size_t rows = ELF_CallRows().size();
    for (size_t i = 0; i < rows; ++i) {
        if (rootsOnly && !ELF_CallRows()[i].root) continue;
        // Must come before MakeNode, which copies the totals this computes. The children made in
        // PopulateChildren below copy their figures under the same calculation.
        ELF_CalcCallGraphRow(int64_t(i));
        auto node = MakeNode(ELF_CallRows()[i].symbol);
        // The list size before the push is the new node's index. Filtered rows leave no gap: if
        // rows 0 and 2 are roots, they become positions 0 and 1.
        node->Row = quint32(roots_.size());
        // The node keeps its address when the vector grows, since the vector moves the owning
        // pointers and not the nodes.
        CCallGraphNode* made = node.get();
        roots_.push_back(std::move(node));
        PopulateChildren(made);
    }
    resetting_ = false;
    EndResetModel();
}

std::vector<std::unique_ptr<CCallGraphNode>> CCallGraphDataModel::MakeChildren(const CCallGraphNode* node) const {
    std::vector<std::unique_ptr<CCallGraphNode>> children;
    if (node->GraphRowNumber() < 0) return children;  // a leaf: recursion, pointer call, no row
    const ELF_CALL_ROW& r = node->Info.GraphRow;
    // Finds the child already made for a callee; it is consulted only when callees are grouped.
    QHash<int64_t, CCallGraphNode*> seen;
    for (size_t i = 0; i < r.callees.size(); ++i) {
        const int64_t callee = r.callees[i];
        // Call sites run parallel to callees; a callee without a matching entry gets address 0.
        const quint64 site = i < r.callSites.size() ? r.callSites[i] : 0;
        const CSrcLoc siteLoc = ELFW_GetSrcLocByAddr(site);
        if (g_CallGraphGroupCallees) {
            // With callees 7, 9, 7 the grouped result is two rows, 7 holding two call sites and 9
            // holding one; ungrouped, it is three rows. Pointer calls with the same negative value
            // share a row too.
            if (CCallGraphNode* known = seen.value(callee)) {
                known->Info.CallSiteAddrs << site;
                known->Info.CallSiteLocs << siteLoc;
                continue;
            }
        }
        std::unique_ptr<CCallGraphNode> child = MakeNode(callee);
        child->Info.CallSiteAddrs << site;
        child->Info.CallSiteLocs << siteLoc;
        bool onPath = false;
        // The walk starts at the node itself, so a function calling itself directly is caught as
        // well as a longer cycle. Pointer calls are negative and cannot match.
        for (const CCallGraphNode* a = node; a && !onPath; a = a->Parent) onPath = callee >= 0 && int64_t(a->Info.GraphRow.symbol) == callee;
        if (onPath) {
            ELF_CALL_ROW& g = child->Info.GraphRow;
            // Blanks the figures so a cycle is not counted again. The copied callees remain, so
            // the total texts take the flagged branch and read "N/A"; start and Func also remain,
            // so the row still shows its function's name and can be clicked.
            g.ownStack = -1;
            g.totalStack = -1;
            g.chainCodeSize = 0;
            g.flags = ELF_CALL_RECURSION;
            g.symbol = kNoSymbol;
            child->Info.Suffix = QStringLiteral("<recursion>");
        }
        // Set before the push, while the size still equals the child's future position.
        child->Row = quint32(children.size());
        child->Level = node->Level + 1;
        // The parent outlives the child because it owns it, so a raw back pointer is enough.
        child->Parent = const_cast<CCallGraphNode*>(node);
        seen.insert(callee, child.get());
        children.push_back(std::move(child));
    }
    return children;
}

void CCallGraphDataModel::PopulateChildren(CCallGraphNode* node) {
    if (!node || node->ChildrenMade) return;
    // Set before the work and kept for leaves too, so a node that turned out to have no children
    // is not tried again.
    node->ChildrenMade = true;
    std::vector<std::unique_ptr<CCallGraphNode>> children = MakeChildren(node);
    // An empty list must leave here: the insert announcement below would otherwise cover rows 0 to
    // -1.
    if (children.empty()) return;
    // Rows appear under a node the view may already show: it hears of them.
    if (!resetting_) BeginInsertRows(IndexOf(node), 0, int(children.size()) - 1);
    node->Children = std::move(children);
    if (!resetting_) EndInsertRows();
}

void CCallGraphDataModel::PopulateGrandchildren(CCallGraphNode* node) {
    if (!node) return;
    node->Populated = true;
    PopulateChildren(node);
    for (auto& child : node->Children) PopulateChildren(child.get());
}

CCallGraphNode* CCallGraphDataModel::PopulatePath(CCallGraphNode* node, const QList<int>& path, int start) {
    // With path {4, 9, 2} and start 1, the node for row 4 is filled and 9 is found, then 2 is
    // found under 9. The last round fills row 2 and stops, since entry 3 is past the end.
    for (int k = start; node; ++k) {
        PopulateGrandchildren(node);
        if (k >= path.size()) break;
        CCallGraphNode* next = nullptr;
        for (auto& child : node->Children)
            if (child->GraphRowNumber() == path[k]) {
                next = child.get();
                break;
            }
        // An entry without a matching child ends the walk, and the caller gets the deepest node
        // that did match.
        if (!next) break;
        node = next;
    }
    return node;
}

bool CCallGraphDataModel::CodeMissing(const CCallGraphNode& node) const {
    const uint64_t start = node.Info.GraphRow.start;
    // A row without an address or a function has no code to look up, so it is not reported as
    // missing.
    if (start == ~0ull || node.Info.Func == 0) return false;
    CORE_INST_INFO info{};
    // Anything below 1 means no instruction was obtained at the function's start, and the stack
    // columns then carry the warning icon and tooltip.
    return CORE_LoadCachedInst(start, &info) < 1;
}

QString CCallGraphDataModel::CellText(const QModelIndex& index, bool copy) const {
    const CCallGraphNode* node = NodeOf(index);
    if (!node) return QString();
    const CCallGraphNodeInfo& info = node->Info;
    const ELF_CALL_ROW& r = info.GraphRow;
    switch (index.column()) {
    case kColName: {
        QString name;
        if (info.Func)
            name = ELFW_GetSymDisplayName(info.Func);
        else if (node->GraphRowNumber() >= 0)  // code without debug information (assembly) keeps its symbol's name
            name = QString::fromUtf8(ELF_GetElfSymName(ELFW_File, r.symbol));
        else
            return QStringLiteral("<fp-call>");
        return info.Suffix.isEmpty() ? name : name + kSuffixSeparator + info.Suffix;
    }
    case kColStackTotal: return StackTotalText(r);
    case kColStackLocal: return StackText(r.ownStack);
    case kColCodeTotal: return CodeTotalText(r);
    case kColCodeLocal: return UtilFormatDecU64(CodeLocal(r), true, 0, 0);
    case kColDepth: return DepthText(r);
    case kColCalledFrom: {
        QStringList parts;
        for (const CSrcLoc& loc : info.CallSiteLocs) parts << loc.ToDescriptor();
        return parts.join(QStringLiteral(", "));
    }
    case kColCallSitePc: return CallSitesText(info.CallSiteAddrs, copy);
    default: return QString();
    }
}

QVariant CCallGraphDataModel::data(const QModelIndex& index, int role) const {
    const CCallGraphNode* node = NodeOf(index);
    if (!node) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    const ELF_CALL_ROW& r = node->Info.GraphRow;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index, false);
    case Qt::DecorationRole:
        if (column == kColName) {
            const CBreakpointWindow* breakpoints = CBreakpointWindow::Existing();
            // The breakpoint window may not exist yet; the row then has no icon.
            return breakpoints && node->Info.Func ? breakpoints->GetBreakpointIcon(r.start, true) : QVariant();
        }
        if ((column == kColStackTotal || column == kColStackLocal) && CodeMissing(*node))
            return GuiUtil::GetIcon(QStringLiteral("exclamation-small.png"));
        return QVariant();
    case Qt::ToolTipRole:
        if ((column == kColStackTotal || column == kColStackLocal) && CodeMissing(*node)) return UnconfirmedCountToolTip();
        return CTableModel::data(index, role);
    case ROLE_RAW_VALUE:
        switch (column) {
        // Raw numbers, with -1 where the total is unknown, give numeric values in place of the
        // formatted text.
        case kColStackTotal: return QVariant::fromValue<int>(int(StackTotalValue(r)));
        case kColStackLocal: return r.ownStack;
        case kColCodeTotal: return QVariant::fromValue<qint64>(CodeTotalValue(r));
        case kColCodeLocal: return QVariant::fromValue<quint64>(CodeLocal(r));
        case kColDepth: return QVariant::fromValue<uint>(r.depthBelow);
        case kColCallSitePc:
            // A grouped row stands for several calls; its first call site represents it, and a
            // top-level row, which has none, gives 0.
            return QVariant::fromValue<quint64>(node->Info.CallSiteAddrs.isEmpty() ? 0 : node->Info.CallSiteAddrs.first());
        default: return CTableModel::data(index, role);
        }
    case ROLE_EXPORT_TEXT:
        // The call-site column is exported in its copy form, without digit grouping.
        return CellText(index, column == kColCallSitePc);
    case ROLE_TOTAL_VALUE:
        switch (column) {
        case kColName: return 1;
        case kColStackTotal: return QVariant::fromValue<qint64>(StackTotalValue(r));
        case kColStackLocal: return r.ownStack;
        case kColCodeTotal: return QVariant::fromValue<qint64>(CodeTotalValue(r));
        case kColCodeLocal: return QVariant::fromValue<quint64>(CodeLocal(r));
        case kColDepth: return QVariant::fromValue<uint>(r.depthBelow);
        default: return QVariant();
        }
    case ROLE_TOTAL_PARTIAL:
        // Marks a total as incomplete under the same flag test that adds the plus sign to the cell
        // texts.
        return (column == kColStackTotal || column == kColCodeTotal) ? QVariant(Flagged(r)) : QVariant();
    case ROLE_HAS_MENU:
    case ROLE_TOTAL_ICON:
        return column == kColStackLocal ? QVariant(1) : QVariant();
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CCallGraphDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // One entry per column in the order of the Column enum, as is kTitles below; a new column
    // needs an entry in both.
    static const int kKinds[kColumnCount] = {1, 20, 20, 20, 20, 20, 1, 12};
    // Answered before the orientation check, so the flags are given for either orientation.
    if (role == ROLE_COLUMN_FLAGS && section >= 0 && section < kColumnCount) return kKinds[section];
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return CTableModel::headerData(section, orientation, role);
    static const char* const kTitles[kColumnCount] = {"Name",       "Stack Total", "Stack Local", "Code Total",
                                                      "Code Local", "Depth",       "Called From", "Call Site PC"};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    return CTableModel::headerData(section, orientation, role);
}
