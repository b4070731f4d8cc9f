#include "code_profile_tree.h"

#include <QMutexLocker>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app_log.h"
#include "code_profile_analysis.h"
#include "core_layer.h"
#include "core_regs.h"
#include "elf_addr_lookup.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_line_map.h"
#include "elfw_scope_names.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_names.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "instinfo.h"
#include "number_format.h"

namespace {

// Items larger than this are left out; their fetches show in "[Unaccounted]".
constexpr uint64_t kMaxItemSize = 1000000;

// A warning on the debug channel (standard output with the debug option).
constexpr MSG_FLAGS kDebugWarning = MSG_WARNING | MSG_TO_STDOUT | MSG_SRC_GUI;
void DebugWarn(const QString& text) { LogFilteredMessage(text.toUtf8().constData(), kDebugWarning); }

bool UsableRange(uint64_t start, uint64_t size) { return size != 0 && start != ~0ull && size <= kMaxItemSize; }

uint64_t SatEnd(const AddrRange& r) { return r.start + r.size < r.start ? ~0ull : r.start + r.size; }

// The part of a range whose code the program file holds (size 0: none), as its
// instructions are walked: a symbol may claim up to the item limit past its section,
// and the lines and counters beyond are none of its code.
AddrRange HeldCode(const AddrRange& r) {
    const uint64_t end = std::min(SatEnd(r), ELF_CodeSectionEnd(r.start));
    return {r.start, end > r.start ? end - r.start : 0};
}

// The code the program file's sections hold, as ranges sorted by address that
// neither overlap nor touch: sections may alias each other (a file can hold tens
// of thousands of headers over one piece of code), and a range is cut against each
// piece of code once, not once per section that holds it.
struct HeldCodeMap {
    bool sections = false;                        ///< the file has code sections at all
    std::vector<std::pair<uint64_t, uint64_t>> code;  ///< [start, end)
};
HeldCodeMap HeldCodeOfTheFile() {
    HeldCodeMap held;
    held.sections = ELF_CodeSections && ELF_CodeSectionCount != 0;
    for (uint32_t i = 0; held.sections && i < ELF_CodeSectionCount; i++) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        const uint64_t end = SatEnd({s.address, s.size});
        if (end > s.address) held.code.emplace_back(s.address, end);
    }
    std::sort(held.code.begin(), held.code.end());
    size_t n = 0;
    for (const auto& piece : held.code) {
        if (n && piece.first <= held.code[n - 1].second)
            held.code[n - 1].second = std::max(held.code[n - 1].second, piece.second);
        else
            held.code[n++] = piece;
    }
    held.code.resize(n);
    return held;
}

// The parts of a range that the program file's code sections hold: the counters
// the target is asked for, whatever size the symbols and files claim (without a
// file's sections, the range as it is given).
QList<AddrRange> HeldPieces(const AddrRange& r, const HeldCodeMap& held) {
    if (!held.sections) return {r};
    QList<AddrRange> pieces;
    const uint64_t end = SatEnd(r);
    auto it = std::upper_bound(held.code.begin(), held.code.end(), r.start,
                               [](uint64_t a, const std::pair<uint64_t, uint64_t>& p) { return a < p.second; });
    for (; it != held.code.end() && it->first < end; ++it) {
        const uint64_t a = std::max(r.start, it->first), b = std::min(end, it->second);
        if (a < b) pieces.append({a, b - a});
    }
    return pieces;
}

QString SimplifySpaces(QString t) {
    for (const char* run : {"     ", "    ", "   ", "  "}) t.replace(QLatin1String(run), QStringLiteral(" "));
    return t;
}

// The items of [start, end) one after the other: {address, size, is an instruction}.
struct WalkItem {
    uint64_t addr, size;
    bool inst;
    uint32_t flags;  ///< the instruction's class flags (CORE_CLASS_*)
};
std::vector<WalkItem> WalkRange(uint64_t start, uint64_t end) {
    std::vector<WalkItem> items;
    // Only the code the file holds: a symbol may claim megabytes past its section.
    end = std::min(end, ELF_CodeSectionEnd(start));
    if (end <= start || end - start > INSTINFO_MAX_RANGE) return items;
    const uint32_t align = INSTINFO_MinInstSize();
    for (uint64_t a = start - start % align; a < end;) {
        // Sizes only: the texts of the rows shown are made when they are shown.
        const uint64_t next = a + INSTINFO_GetItemSize(a);
        if (next <= a) break;
        CORE_INST_INFO info{};
        const bool inst = INSTINFO_IsInstStart(a, &info);
        items.push_back({a, next - a, inst, inst ? info.flags : 0u});
        a = next;
    }
    return items;
}

bool InsertNew(QSet<QPair<uint64_t, uint64_t>>& set, const QPair<uint64_t, uint64_t>& v) {
    if (set.contains(v)) return false;
    set.insert(v);
    return true;
}

int AddrDigits() { return int(2 * (CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4)); }

}  // namespace

// ---- the item ------------------------------------------------------------------------

CP_NODE::CP_NODE(const CP_NODE& o)
    : statsAll(o.statsAll), statsFiltered(o.statsFiltered), kind(o.kind), key(0), children(o.children),
      parent(o.parent), start(o.start), size(o.size), ranges(o.ranges), dataPieces(o.dataPieces), srcLoc(o.srcLoc),
      symbol(o.symbol), fileId(o.fileId), row(o.row), text(o.text), textNames(o.textNames),
      showFullPath(o.showFullPath) {
    // A copy is no item any walk computed.
    LinkChildren();
}

CP_NODE::CP_NODE(CP_NODE&& o) noexcept
    : statsAll(o.statsAll), statsFiltered(o.statsFiltered), kind(o.kind), key(o.key), children(std::move(o.children)),
      parent(o.parent), start(o.start), size(o.size), ranges(std::move(o.ranges)),
      dataPieces(std::move(o.dataPieces)), srcLoc(o.srcLoc), symbol(o.symbol), fileId(o.fileId), row(o.row),
      text(std::move(o.text)), textNames(o.textNames), walk(o.walk), walkMaxima(o.walkMaxima),
      walkClamped(o.walkClamped), showFullPath(o.showFullPath) {
    LinkChildren();
}

CP_NODE& CP_NODE::operator=(const CP_NODE& o) {
    if (this != &o) {
        CP_NODE copy(o);
        CP_NODE* keepParent = parent;
        const uint32_t keepRow = row;
        *this = std::move(copy);
        key = 0;
        parent = keepParent;
        row = keepRow;
    }
    return *this;
}

CP_NODE& CP_NODE::operator=(CP_NODE&& o) noexcept {
    if (this == &o) return *this;
    statsAll = o.statsAll;
    statsFiltered = o.statsFiltered;
    dataPieces = std::move(o.dataPieces);
    ranges = std::move(o.ranges);
    start = o.start;
    size = o.size;
    srcLoc = o.srcLoc;
    kind = o.kind;
    symbol = o.symbol;
    fileId = o.fileId;
    key = o.key;
    text = std::move(o.text);
    textNames = o.textNames;
    walk = o.walk;
    walkMaxima = o.walkMaxima;
    walkClamped = o.walkClamped;
    children = std::move(o.children);
    showFullPath = o.showFullPath;
    LinkChildren();
    return *this;
}

void CP_WALK_MAXIMA::Merge(const CP_WALK_MAXIMA& o) {
    fetch = std::max(fetch, o.fetch);
    parentLoad = std::max(parentLoad, o.parentLoad);
    instCovPct = std::max(instCovPct, o.instCovPct);
    srcCovPct = std::max(srcCovPct, o.srcCovPct);
}

void CP_NODE::LinkChildren() {
    for (size_t i = 0; i < children.size(); ++i) {
        children[i].row = uint32_t(i);
        children[i].parent = this;
    }
}

const CP_NODE& CP_EmptyNode() {
    static const CP_NODE empty;
    return empty;
}

bool CP_HasRealFirstChild(const CP_NODE& n) {
    if (n.children.empty()) return false;
    const CP_NODE& c = n.children.front();
    if (c.kind == CP_NODE_EMPTY) return false;
    if (c.kind == CP_NODE_NO_FUNCTION || c.kind == CP_NODE_NO_LINE) return CP_HasRealFirstChild(c);
    return true;
}

bool CP_IsRealNode(const CP_NODE& n) {
    if (n.kind == CP_NODE_EMPTY) return false;
    if (n.kind == CP_NODE_NO_FUNCTION || n.kind == CP_NODE_NO_LINE) return CP_HasRealFirstChild(n);
    return true;
}

uint32_t CP_InstKey(uint64_t addr, uint64_t end) { return (uint32_t(addr) + 713u) * 31u + uint32_t(end); }
uint32_t CP_ChildKey(uint32_t parentKey, uint32_t kind) { return (parentKey + 713u) * 31u + kind; }

uint32_t CP_GetKey(const CP_NODE& n) {
    if (n.key) return n.key;
    uint32_t k;
    if (n.symbol) {
        k = uint32_t(n.symbol ^ (n.symbol >> 31));
    } else if (n.size) {
        k = CP_InstKey(n.start, n.End());
    } else if (!n.ranges.isEmpty()) {
        k = 23;
        for (const AddrRange& r : n.ranges) k = (k * 31u + uint32_t(r.start)) * 31u + uint32_t(SatEnd(r));
    } else if (n.parent) {
        k = CP_ChildKey(CP_GetKey(*n.parent), n.kind);
    } else {
        k = n.kind;
    }
    n.key = k;
    return k;
}

uint64_t CP_GetAddress(const CP_NODE& n) {
    if (n.start != ~0ull && !(n.start == 0 && n.size == 0)) return n.start;
    if (!n.ranges.isEmpty()) return n.ranges.front().start;
    return n.start == 0 && n.size == 0 ? ~0ull : n.start;
}

// ---- the tree ------------------------------------------------------------------------

CCodeProfileTree::CCodeProfileTree() = default;

CCodeProfileTree::~CCodeProfileTree() = default;

std::vector<CP_NODE> CCodeProfileTree::InstItems(const AddrRange& range, const CSrcLoc& loc) const {
    std::vector<CP_NODE> items;
    if (!CORE_IsInitialised() || !UsableRange(range.start, range.size)) return items;
    const uint64_t end = SatEnd(range);
    const std::vector<WalkItem> walked = WalkRange(range.start, end);
    items.reserve(walked.size());
    for (const WalkItem& w : walked) {
        if (!w.inst) continue;
        const uint64_t a = w.addr, b = std::min<uint64_t>(end, a + w.size);
        if (!UsableRange(a, b - a)) continue;
        CP_NODE& item = items.emplace_back();
        item.kind = CP_NODE_INST;
        item.start = a;
        item.size = b - a;
        item.srcLoc = loc;
    }
    // In the order of their 32-bit keys: the walk's order, unless the range
    // crosses a 4 GB boundary.
    const auto byKey = [](const CP_NODE& x, const CP_NODE& y) { return uint32_t(x.start) < uint32_t(y.start); };
    if (!std::is_sorted(items.begin(), items.end(), byKey)) std::sort(items.begin(), items.end(), byKey);
    return items;
}

std::vector<CP_NODE> CCodeProfileTree::LineItems(const QList<AddrRange>& r, const QList<AddrRange>& d) const {
    // Lines in order of their number; "[NoLine]" (key 0) first.
    std::map<std::pair<uint32_t, uint32_t>, CP_NODE> byLine;
    QList<AddrRange> lineRanges;
    for (const AddrRange& range : r)
        if (const AddrRange held = HeldCode(range); held.size) lineRanges += ELFW_GetLineRanges(held);
    for (const AddrRange& l : lineRanges) {
        if (!UsableRange(l.start, l.size)) continue;
        CP_NODE item;
        item.kind = CP_NODE_LINE;
        item.srcLoc = ELFW_GetSrcLocByAddr(l.start);
        if (!item.srcLoc.IsValid()) continue;
        // Every piece of the line inside the code the ranges hold.
        for (const AddrRange& range : r)
            if (const AddrRange held = HeldCode(range); held.size)
                item.ranges += ELFW_GetSrcLocLineRanges(item.srcLoc, held);
        if (item.ranges.isEmpty()) item.ranges.append(l);
        for (const AddrRange& piece : item.ranges) {
            std::vector<CP_NODE> insts = InstItems(piece, item.srcLoc);
            if (item.children.empty()) {
                item.children = std::move(insts);
            } else {
                item.children.reserve(item.children.size() + insts.size());
                for (CP_NODE& i : insts) item.children.push_back(std::move(i));
            }
        }
        item.LinkChildren();
        byLine[{item.srcLoc.line, item.srcLoc.file}] = std::move(item);
    }
    QList<AddrRange> covered;
    for (const auto& [k, item] : byLine) covered += item.ranges;
    const QList<AddrRange> rest = lineRanges.isEmpty() ? r : SubtractAddrRanges(SubtractAddrRanges(r, d), covered);
    if (!rest.isEmpty()) {
        CP_NODE noLine;
        noLine.kind = CP_NODE_NO_LINE;
        noLine.ranges = rest;
        noLine.srcLoc = {~0u, 0, 0, 0};
        noLine.text = QStringLiteral("[NoLine]");
        for (const AddrRange& piece : rest)
            for (CP_NODE& i : InstItems(piece, noLine.srcLoc)) noLine.children.push_back(std::move(i));
        noLine.LinkChildren();
        if (CP_IsRealNode(noLine)) byLine[{0, 0}] = std::move(noLine);
    }
    std::vector<CP_NODE> items;
    for (auto& [k, item] : byLine) items.push_back(std::move(item));
    return items;
}

CP_NODE CCodeProfileTree::FuncItem(uint64_t h) const {
    CP_NODE item;
    if (!h) return item;
    const AddrRange range = ELFW_GetSymAddrRange(h);
    item.start = range.start;
    item.size = range.size;
    item.symbol = h;
    item.srcLoc = ELFW_GetFuncSrcLoc(h);
    const bool inlinedOnly = range.start == ~0ull || (range.start == 0 && range.size == 0);
    if (!ELFW_IsFunction(h)) return CP_NODE();
    item.kind = inlinedOnly ? CP_NODE_INLINED_FUNC : CP_NODE_FUNC;
    if (item.kind == CP_NODE_INLINED_FUNC) return item;
    if (!UsableRange(range.start, range.size)) return CP_NODE();
    item.dataPieces = ELFW_GetDataPieces(range);
    if (lazy_) {
        item.children.emplace_back();
    } else {
        item.children = LineItems({range}, item.dataPieces);
    }
    item.LinkChildren();
    return item;
}

void CCodeProfileTree::PrepareFuncItems(const QList<uint64_t>& funcs) {
    // Rows of another program, of this one before a reload or of an instruction
    // analysis since replaced are no use.
    if (preparedFrom_ != PreparedState()) prepared_.clear();
    preparedFrom_ = PreparedState();
    const bool wasLazy = std::exchange(lazy_, true);
    for (uint64_t h : funcs) {
        CP_NODE item = FuncItem(h);
        if (!CP_IsRealNode(item)) continue;
        GetDisplayText(item);  // the sort's key, kept in the row
        // What CountItems asks of the row, in its forms.
        if (item.kind == CP_NODE_FUNC) {
            INSTINFO_CountInsts(item.start, item.End());
            if (const AddrRange held = HeldCode({item.start, item.size}); held.size) ELFW_CountLines(held);
        }
        prepared_.emplace(h, std::move(item));
    }
    lazy_ = wasLazy;
}

std::pair<uint64_t, uint64_t> CCodeProfileTree::PreparedState() const {
    return {ELFW_LocationTablesGeneration(), INSTINFO_UpdateCount()};
}

CP_NODE CCodeProfileTree::TakeFuncItem(uint64_t h) const {
    if (lazy_)
        if (auto it = prepared_.find(h); it != prepared_.end()) {
            CP_NODE item = std::move(*it);
            prepared_.erase(it);
            return item;
        }
    return FuncItem(h);
}

CP_NODE CCodeProfileTree::NoFunctionItem(uint32_t fileId) const {
    CP_NODE item;
    item.kind = CP_NODE_NO_FUNCTION;
    item.text = QStringLiteral("[NoFunction]");
    item.fileId = ~0u;
    item.srcLoc = {fileId, 0, 0, 0};
    item.ranges = ELFW_GetFileCodeOutsideFuncs(fileId);
    if (item.ranges.isEmpty() || fileId == ~0u) return CP_NODE();
    // Built at once even while lazy: the bucket exists only when it holds real lines,
    // which only its lines can tell.
    item.children = LineItems(item.ranges, {});
    item.LinkChildren();
    return CP_IsRealNode(item) ? item : CP_NODE();
}

QList<uint64_t> CCodeProfileTree::FuncsNotInsideAnother(const QList<uint64_t>& funcs) {
    // A label inside a function (a symbol table entry of size 0, which the
    // debug information may give a range up to the next symbol) names a place
    // in it, not a function: a row of its own would count a part of the
    // function's fetches a second time. A function never starts inside another.
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // {start, end}
    for (uint64_t h : funcs) {
        const AddrRange r = ELFW_GetSymAddrRange(h);
        if (UsableRange(r.start, r.size)) spans.emplace_back(r.start, SatEnd(r));
    }
    std::sort(spans.begin(), spans.end());
    // reach[i]: the furthest end of the spans up to i (spans may nest).
    std::vector<uint64_t> reach(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) reach[i] = std::max(spans[i].second, i ? reach[i - 1] : 0);
    const auto startsInsideAnother = [&](uint64_t a) {
        const auto it = std::lower_bound(spans.begin(), spans.end(), std::pair<uint64_t, uint64_t>(a, 0));
        const size_t before = size_t(it - spans.begin());
        return before > 0 && reach[before - 1] > a;
    };
    QList<uint64_t> outside;
    outside.reserve(funcs.size());
    for (uint64_t h : funcs)
        if (!startsInsideAnother(ELFW_GetSymAddrRange(h).start)) outside.push_back(h);
    return outside;
}

CP_NODE CCodeProfileTree::FuncItems(const QList<uint64_t>& funcs, uint32_t fileId) const {
    CP_NODE holder;
    // One item per code range: two names of one function would count its fetches twice.
    QSet<QPair<uint64_t, uint64_t>> ranges;
    for (uint64_t h : FuncsNotInsideAnother(funcs)) {
        CP_NODE f = TakeFuncItem(h);
        if (!CP_IsRealNode(f)) continue;
        if (f.kind == CP_NODE_FUNC && !InsertNew(ranges, {f.start, f.size})) continue;
        holder.children.push_back(std::move(f));
    }
    CP_NODE noFunc = NoFunctionItem(fileId);
    if (CP_IsRealNode(noFunc)) holder.children.push_back(std::move(noFunc));
    return holder;
}

CP_NODE CCodeProfileTree::BuildTree(bool sortByName) {
    CP_NODE root;
    root.kind = CP_NODE_ROOT;
    if (flags_ & CP_GROUP_BY_FILES) {
        QList<uint32_t> ids = ELFW_GetFileIds();
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (uint32_t id : ids) {
            const AddrRange r = ELFW_GetFileAddrRange(id);
            if (r.size == 0 || r.start == ~0ull) continue;
            CP_NODE file = FuncItems(ELFW_GetFileFuncs(id), id);
            file.kind = CP_NODE_FILE;
            file.start = r.start;
            file.size = r.size;
            file.ranges = ELFW_GetFileAddrRanges(id);
            file.srcLoc = {id, 0, 0, 0};
            file.fileId = id;
            file.showFullPath = (flags_ & CP_SHOW_FILE_PATHS) != 0;
            file.LinkChildren();
            root.children.push_back(std::move(file));
        }
        if (!root.children.empty()) {
            CP_NODE noSource = FuncItems(ELFW_GetFuncsWithoutSource(), ~0u);
            noSource.kind = CP_NODE_NO_SOURCE;
            noSource.text = QStringLiteral("[NoSource]");
            noSource.fileId = ~0u;
            noSource.LinkChildren();
            root.children.push_back(std::move(noSource));
        }
    } else {
        root.children = std::move(FuncItems(ELFW_GetFuncList(), ~0u).children);
    }
    if (!root.children.empty()) {
        CP_NODE unaccounted;
        unaccounted.kind = CP_NODE_UNACCOUNTED;
        unaccounted.symbol = 6;
        unaccounted.text = QStringLiteral("[Unaccounted]");
        root.children.push_back(std::move(unaccounted));
    }
    root.LinkChildren();
    if (sortByName) SortChildrenByName(root);
    return root;
}

void CCodeProfileTree::SortChildrenByName(CP_NODE& item) const {
    static const uint32_t sortedKinds[] = {CP_NODE_FUNC, CP_NODE_FILE, CP_NODE_UNACCOUNTED, CP_NODE_NO_SOURCE,
                                           CP_NODE_NO_FUNCTION, CP_NODE_ROOT};
    if (std::find(std::begin(sortedKinds), std::end(sortedKinds), item.kind) != std::end(sortedKinds)) {
        // Equal texts: a later item before the earlier ones.
        std::vector<std::pair<QString, size_t>> order;
        for (size_t i = 0; i < item.children.size(); ++i)
            order.emplace_back(GetDisplayText(item.children[i]).toLower(), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        std::vector<CP_NODE> sorted;
        for (const auto& [t, i] : order) sorted.push_back(std::move(item.children[i]));
        for (uint32_t kind : {uint32_t(CP_NODE_NO_SOURCE), uint32_t(CP_NODE_UNACCOUNTED)}) {
            const auto it = std::find_if(sorted.begin(), sorted.end(), [&](const CP_NODE& c) { return c.kind == kind; });
            if (it != sorted.end()) std::rotate(it, it + 1, sorted.end());
        }
        item.children = std::move(sorted);
        item.LinkChildren();
    }
    for (CP_NODE& c : item.children) SortChildrenByName(c);
}

bool CCodeProfileTree::ExpandItem(CP_NODE& item) const {
    const bool wasLazy = lazy_;
    const_cast<CCodeProfileTree*>(this)->lazy_ = false;
    bool changed = false;
    if (item.kind == CP_NODE_FUNC) {
        CP_NODE rebuilt = FuncItem(item.symbol);
        if (CP_IsRealNode(rebuilt)) {
            item.children = std::move(rebuilt.children);
            changed = true;
        }
    } else if (item.kind == CP_NODE_NO_FUNCTION) {
        CP_NODE rebuilt = NoFunctionItem(item.srcLoc.file);
        if (CP_IsRealNode(rebuilt)) {
            item.children = std::move(rebuilt.children);
            changed = true;
        }
    } else {
        for (CP_NODE& c : item.children) changed |= ExpandItem(c);
    }
    item.LinkChildren();
    const_cast<CCodeProfileTree*>(this)->lazy_ = wasLazy;
    return changed;
}

bool CCodeProfileTree::PopulateNode(CP_NODE& item, bool relink) {
    const bool placeholder = (item.kind == CP_NODE_FUNC || item.kind == CP_NODE_NO_FUNCTION) && !CP_HasRealFirstChild(item);
    const bool fileWithPlaceholders = (item.kind == CP_NODE_FILE || item.kind == CP_NODE_NO_SOURCE) &&
                                      !item.children.empty() && item.children.front().kind == CP_NODE_FUNC &&
                                      !CP_HasRealFirstChild(item.children.front());
    if (!placeholder && !fileWithPlaceholders) return false;
    CP_NODE copy(item);
    copy.parent = item.parent;
    if (!ExpandItem(copy)) return false;
    ++structure_;
    CountItems(copy, 0);
    // Only the rows that change leave and enter the key index: rebuilding all of
    // it for each populated item made the trailing-NOP filters of a large
    // program take minutes. An empty index (a tree set whole) is built whole.
    const bool indexed = !keyIndex_.isEmpty();
    BeginRemoveChildren(item, int(item.children.size()));
    if (!keyIndexDeferred_)
        for (const CP_NODE& c : item.children) ForgetKeys(c);  // they pointed into the removed rows
    item.children.clear();
    EndRemoveChildren();
    BeginInsertChildren(item, int(copy.children.size()));
    item.children = std::move(copy.children);
    item.statsAll.instCount = copy.statsAll.instCount;
    item.statsAll.lineCount = copy.statsAll.lineCount;
    item.statsFiltered.instCount = copy.statsFiltered.instCount;
    item.statsFiltered.lineCount = copy.statsFiltered.lineCount;
    item.LinkChildren();
    if (relink) root_.LinkChildren();
    if (keyIndexDeferred_) {
        // Built whole when the filters are applied.
    } else if (indexed) {
        // An item's depth in the index is the sum of its and its ancestors' rows + 1.
        uint32_t depth = 0;
        for (const CP_NODE* n = &item; n->parent; n = n->parent) depth += n->row + 1;
        if (depth <= CP_MAX_WALK_DEPTH)
            for (size_t i = 0; i < item.children.size(); ++i) IndexKeys(item.children[i], depth + uint32_t(i) + 1);
    } else {
        RebuildKeyIndex();
    }
    EndInsertChildren();
    return true;
}

void CCodeProfileTree::PopulateAllNodes(CP_NODE& item) {
    PopulateNode(item, true);
    for (CP_NODE& c : item.children) PopulateAllNodes(c);
}

void CCodeProfileTree::BuildCodeRanges() {
    codeRanges_.clear();
    const HeldCodeMap held = HeldCodeOfTheFile();
    for (uint32_t id : ELFW_GetFileIds())
        for (const AddrRange& r : ELFW_GetFileAddrRanges(id))
            if (UsableRange(r.start, r.size)) codeRanges_ += HeldPieces(r, held);
    for (uint64_t h : ELFW_GetFuncList()) {
        const AddrRange r = ELFW_GetSymAddrRange(h);
        if (UsableRange(r.start, r.size)) codeRanges_ += HeldPieces(r, held);
    }
    CoalesceAddrRanges(codeRanges_, 512);
    UpdateProfiledRanges();
}

void CCodeProfileTree::SetWindowRanges(const void* window, const QList<AddrRange>& ranges) {
    if (ranges.isEmpty()) windowRanges_.remove(window);
    else windowRanges_.insert(window, ranges);
}

void CCodeProfileTree::UpdateProfiledRanges() {
    // A window's code is read even before the tree was ever built (the code
    // profile window not yet shown), and never twice where the two overlap.
    profiledRanges_ = codeRanges_;
    const HeldCodeMap held = windowRanges_.isEmpty() ? HeldCodeMap{} : HeldCodeOfTheFile();
    for (const QList<AddrRange>& ranges : std::as_const(windowRanges_))
        for (const AddrRange& r : ranges)
            if (UsableRange(r.start, r.size)) profiledRanges_ += HeldPieces(r, held);
    CoalesceAddrRanges(profiledRanges_, 512);
}

void CCodeProfileTree::IndexKeys(const CP_NODE& item, uint32_t depth) {
    keyIndex_.insert(CP_GetKey(item), &item);
    if (depth > CP_MAX_WALK_DEPTH) return;
    for (size_t i = 0; i < item.children.size(); ++i) IndexKeys(item.children[i], depth + uint32_t(i) + 1);
}

void CCodeProfileTree::ForgetKeys(const CP_NODE& item) {
    const auto it = keyIndex_.find(CP_GetKey(item));
    if (it != keyIndex_.end() && it.value() == &item) keyIndex_.erase(it);
    for (const CP_NODE& c : item.children) ForgetKeys(c);
}

void CCodeProfileTree::RebuildKeyIndex() {
    const qsizetype before = keyIndex_.size();
    keyIndex_.clear();
    keyIndex_.reserve(std::max(before, lastIndexed_));
    IndexKeys(root_, 0);
    lastIndexed_ = keyIndex_.size();
}

void CCodeProfileTree::RebuildTree(bool lazy, bool sortByName) {
    ++structure_;
    lazy_ = lazy;
    if (preparedFrom_ != PreparedState()) prepared_.clear();
    root_ = BuildTree(sortByName);
    root_.parent = nullptr;
    lazy_ = false;
    prepared_.clear();  // made for rows this build left out
    CountItems(root_, 0);
    RebuildKeyIndex();
    BuildCodeRanges();
    Recompute();
    // An empty set would only compute the statistics and the index once more.
    if (!loadSet_.filters.isEmpty()) ApplyFilters(root_, loadSet_, 0);
    if (!covSet_.filters.isEmpty()) ApplyFilters(root_, covSet_, 0);
}

void CCodeProfileTree::SetRootTree(const CP_NODE& root) {
    ++structure_;
    root_ = root;
    root_.parent = nullptr;
    keyIndex_.clear();
    Recompute();
}

void CCodeProfileTree::ClearTree() {
    ++structure_;
    keyIndex_.clear();
    root_ = CP_NODE();
    maxLoadPct_ = maxInstCovPct_ = maxSrcCovPct_ = 0;
}

// ---- statistics ------------------------------------------------------------------------

void CCodeProfileTree::CountItems(CP_NODE& item, uint32_t depth) {
    const bool realFirst = CP_HasRealFirstChild(item);
    if (realFirst && depth <= CP_MAX_WALK_DEPTH)
        for (size_t i = 0; i < item.children.size(); ++i) CountItems(item.children[i], depth + uint32_t(i) + 1);
    CP_STATS& all = item.Stats(1);
    CP_STATS& filtered = item.Stats(2);
    all.instCount = all.lineCount = filtered.instCount = filtered.lineCount = 0;
    const bool filteredOut = InSet(item, 2);
    if (realFirst) {
        for (const CP_NODE& c : item.children) {
            all.instCount += c.Stats(1).instCount;
            all.lineCount += c.Stats(1).lineCount;
            if (filteredOut) continue;
            filtered.instCount += c.Stats(2).instCount;
            filtered.lineCount += c.Stats(2).lineCount;
        }
        if (item.kind == CP_NODE_LINE) {
            all.lineCount = 1;
            if (!filteredOut) filtered.lineCount = 1;
        }
        return;
    }
    // An item's own counts are those of its code, the same in both sets: read once.
    CP_STATS& s = all;
    switch (item.kind) {
    case CP_NODE_FUNC:
    case CP_NODE_INLINED_FUNC:
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_NO_FUNCTION:
    case CP_NODE_ROOT:
        if (item.kind == CP_NODE_NO_FUNCTION || (item.kind == CP_NODE_FILE && !item.ranges.isEmpty())) {
            s.instCount = uint32_t(INSTINFO_CountInstsInRanges(item.ranges));
            s.lineCount = uint32_t(ELFW_GetLineRangeCountOfRanges(item.ranges));
        } else if (item.size) {
            s.instCount = uint32_t(INSTINFO_CountInsts(item.start, item.End()));
            const AddrRange held = HeldCode({item.start, item.size});
            s.lineCount = held.size ? uint32_t(ELFW_CountLines(held)) : 0;
        }
        break;
    case CP_NODE_LINE:
        s.instCount = item.ranges.isEmpty() ? 0 : uint32_t(INSTINFO_CountInstsInRanges(item.ranges));
        s.lineCount = 1;
        break;
    case CP_NODE_NO_LINE: s.instCount = item.ranges.isEmpty() ? 0 : uint32_t(INSTINFO_CountInstsInRanges(item.ranges)); break;
    case CP_NODE_INST: s.instCount = 1; break;
    default: break;
    }
    if (!filteredOut) {
        filtered.instCount = all.instCount;
        filtered.lineCount = all.lineCount;
    }
}

void CCodeProfileTree::SumChildStats(CP_NODE& item, int set, bool loadOff, bool covOff) {
    CP_STATS& s = item.Stats(set);
    const bool load = !loadOff, cov = !covOff;
    for (const CP_NODE& c : item.children) {
        const CP_STATS& cs = c.Stats(set);
        if (load) {
            s.fetchCount += cs.fetchCount;
            s.execCount += cs.execCount;
        }
        if (cov) {
            s.coveredInsts += cs.coveredInsts;
            s.partialInsts += cs.partialInsts;
            s.coveredLines += cs.coveredLines;
            s.partialLines += cs.partialLines;
        }
    }
}

void CCodeProfileTree::CheckDataPieces(CP_NODE& item) {
    if (CPA_GetTotalFetchCount() == 0 || item.dataPieces.isEmpty()) return;
    QString text;
    const auto warning = [&]() -> const QString& {
        if (text.isEmpty())
            text = QStringLiteral("Detected fetches from incorrectly determined data address: ") + GetDisplayText(item);
        return text;
    };
    // The two piece queries only decide warnings: with the debug channel off they
    // are left out, unless a piece is so large that the queries warn themselves.
    const bool oversized = std::any_of(item.dataPieces.cbegin(), item.dataPieces.cend(),
                                       [](const AddrRange& r) { return r.size > CPA_MAX_RANGE; });
    if (oversized || LogIsDestinationActive(kDebugWarning)) {
        uint64_t fetched = 0;
        for (const AddrRange& piece : item.dataPieces) fetched += CPA_CountFetchedPositions(piece);
        if (fetched) DebugWarn(warning());
        if (CPA_CountExecutedLines(item.dataPieces)) DebugWarn(warning());
    }
    item.walkClamped = false;
    for (int set : {1, 2}) {
        CP_STATS& s = item.Stats(set);
        if (s.instCount < s.coveredInsts) {
            DebugWarn(warning());
            s.coveredInsts = s.instCount;
            item.walkClamped = true;
        }
        if (s.lineCount < s.coveredLines) {
            DebugWarn(warning());
            s.coveredLines = s.lineCount;
            item.walkClamped = true;
        }
    }
}

void CCodeProfileTree::ComputeStats(CP_NODE& item, uint32_t depth, WalkResult& result, bool filteredSetLater) {
    if (item.kind == CP_NODE_FUNC || item.kind == CP_NODE_NO_FUNCTION) result.checked.push_back(&item);
    const bool walkChildren = depth <= CP_MAX_WALK_DEPTH;
    // A populated function's instructions read their counts from one walk over its code.
    const AddrRange held = item.kind == CP_NODE_FUNC ? HeldCode({item.start, item.size}) : AddrRange{};
    const bool positions = walkChildren && held.size != 0 && CPA_GetTotalFetchCount() != 0 &&
                           CP_HasRealFirstChild(item);
    if (positions) {
        result.positionsStep = INSTINFO_MinInstSize();
        result.positionsFirst = item.start - item.start % result.positionsStep;
        CPA_GetPositionCounts(held.start, SatEnd(held), &result.positions);
    }
    if (walkChildren) {
        for (size_t i = 0; i < item.children.size(); ++i) {
            CP_NODE& c = item.children[i];
            if (c.kind != CP_NODE_FUNC) {
                ComputeStats(c, depth + uint32_t(i) + 1, result, c.kind == CP_NODE_UNACCOUNTED);
                continue;
            }
            if (KeepsFigures(c, result)) {
                result.checked.push_back(&c);  // its checks warn on every walk
            } else {
                // The function's maxima apart, to be kept with its figures.
                const CP_WALK_MAXIMA before = result.maxima;
                result.maxima = CP_WALK_MAXIMA();
                ComputeStats(c, depth + uint32_t(i) + 1, result, false);
                c.walkMaxima = result.maxima;
                result.maxima = before;
            }
            c.walk = walks_;
            result.maxima.Merge(c.walkMaxima);
        }
        if (positions) result.positionsStep = 0;
        for (CP_NODE& c : item.children) {
            if (c.kind != CP_NODE_UNACCOUNTED) continue;
            const ItemReading r = ReadItem(c, result);
            ComputeItemStats(c, 2, r);
            NoteMaxima(c, r.loadExcluded, r.covExcluded, result);
        }
    } else {
        for (CP_NODE& c : item.children) ListCheckedItems(c, result.checked);
    }
    const ItemReading reading = ReadItem(item, result);
    ComputeItemStats(item, 1, reading);
    if (!filteredSetLater) ComputeItemStats(item, 2, reading);
    // "[Unaccounted]" has no run count: its set B, computed later, keeps the 0.
    item.statsAll.runCount = item.statsFiltered.runCount = RunCount(item);
    if (!filteredSetLater) NoteMaxima(item, reading.loadExcluded, reading.covExcluded, result);
    // Relative to the parent, the children's loads are known once this item's
    // set B is.
    if (walkChildren && (flags_ & CP_PARENT_RELATIVE_LOAD) && !filteredSetLater) {
        if (const uint64_t reference = item.statsFiltered.fetchCount) {
            for (const CP_NODE& c : item.children)
                if (!InSet(c, 1))
                    result.maxima.parentLoad =
                        std::max(result.maxima.parentLoad, float(c.statsFiltered.fetchCount) / float(reference) * 100.0f);
        }
    }
}

CCodeProfileTree::ItemReading CCodeProfileTree::ReadItem(const CP_NODE& item, const WalkResult& result) const {
    ItemReading r;
    r.loadExcluded = InSet(item, 1);
    r.covExcluded = InSet(item, 2);
    if (item.kind == CP_NODE_INST && CPA_GetTotalFetchCount() != 0) {
        // From the function's walk where the code still has an instruction there.
        const uint64_t step = result.positionsStep, offset = item.start - result.positionsFirst;
        const CPA_POSITION_COUNTS* p = step && item.start >= result.positionsFirst && offset % step == 0 &&
                                               offset / step < result.positions.size()
                                           ? &result.positions[size_t(offset / step)]
                                           : nullptr;
        r.inst = p && p->instStart ? p->counts : CPA_GetInstCounts(item.start);
    }
    return r;
}

void CCodeProfileTree::ListCheckedItems(CP_NODE& item, std::vector<CP_NODE*>& checked) const {
    if (item.kind == CP_NODE_FUNC || item.kind == CP_NODE_NO_FUNCTION) checked.push_back(&item);
    for (CP_NODE& c : item.children) ListCheckedItems(c, checked);
}

void CCodeProfileTree::ComputeItemStats(CP_NODE& item, int set, const ItemReading& reading) {
    CP_STATS& s = item.Stats(set);
    const uint32_t instCount = s.instCount, lineCount = s.lineCount;
    s = CP_STATS();
    s.instCount = instCount;
    s.lineCount = lineCount;
    const bool data = CPA_GetTotalFetchCount() != 0;
    const bool loadOff = set == 2 && reading.loadExcluded;
    const bool covOff = set == 2 && reading.covExcluded;
    switch (item.kind) {
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_ROOT: SumChildStats(item, set, loadOff, covOff); break;
    case CP_NODE_FUNC:
    case CP_NODE_NO_FUNCTION:
        if (CP_HasRealFirstChild(item)) {
            SumChildStats(item, set, loadOff, covOff);
        } else if (data) {
            // Unpopulated: the analysis over the item's code.
            QList<AddrRange> rs = item.ranges;
            if (rs.isEmpty()) rs.append({item.start, item.size});
            for (const AddrRange& r : rs) {
                if (loadOff && covOff) break;
                const AddrRange held = HeldCode(r);
                if (held.size == 0) continue;
                const CPA_RANGE_RESULTS q = CPA_GetRangeResults(held.start, SatEnd(held));
                if (!loadOff) {
                    s.fetchCount += q.fetch;
                    s.execCount += q.run;
                }
                if (!covOff) {
                    s.coveredInsts += q.covered;
                    s.partialInsts += q.oneWay;
                    s.coveredLines += q.coveredLines;
                    s.partialLines += q.partlyLines;
                }
            }
        }
        break;
    case CP_NODE_LINE:
    case CP_NODE_NO_LINE: {
        SumChildStats(item, set, loadOff, covOff);
        s.coveredLines = s.partialLines = 0;
        if (covOff || s.lineCount == 0 || item.children.empty()) break;
        bool fetched = false, uncovered = false;
        for (const CP_NODE& c : item.children) {
            if (set == 2 && InSet(c, 2)) continue;
            fetched |= c.statsAll.fetchCount > 0;
            uncovered |= c.statsAll.coveredInsts == 0;
            if (fetched && uncovered) break;
        }
        if (fetched && uncovered) {
            s.partialLines = 1;
        } else if (fetched) {
            s.coveredLines = 1;
        }
        break;
    }
    case CP_NODE_INST: {
        if (!data) break;
        const uint64_t f = reading.inst.fetch, n = reading.inst.skip;
        if (!loadOff) {
            s.fetchCount = f;
            s.execCount = f > n ? f - n : 0;
        }
        if (!covOff) {
            s.partialInsts = reading.inst.conditional && f > 0 && (n >= f || n == 0) ? 1 : 0;
            s.coveredInsts = reading.inst.covered ? 1 : 0;
        }
        break;
    }
    case CP_NODE_UNACCOUNTED: {
        if (loadOff) break;
        uint64_t sum = 0;
        if (item.parent)
            for (const CP_NODE& top : item.parent->children)
                if (top.kind != CP_NODE_UNACCOUNTED) sum += top.statsAll.fetchCount;
        const uint64_t total = CPA_GetTotalFetchCount();
        s.fetchCount = sum < total ? total - sum : 0;
        break;
    }
    default: break;
    }
    if (s.instCount) {
        s.instCovPct = float(s.coveredInsts) * 100.0f / float(s.instCount);
        s.instPartialPct = float(s.partialInsts) * 100.0f / float(s.instCount);
    }
    if (s.lineCount) {
        s.srcCovPct = float(s.coveredLines) * 100.0f / float(s.lineCount);
        s.srcPartialPct = float(s.partialLines) * 100.0f / float(s.lineCount);
    }
}

uint64_t CCodeProfileTree::RunCount(const CP_NODE& item) const {
    if (CPA_GetTotalFetchCount() == 0) return 0;
    uint64_t run = 0;
    switch (item.kind) {
    case CP_NODE_FUNC:
    case CP_NODE_INLINED_FUNC:
    case CP_NODE_NO_FUNCTION:
        run = CPA_GetFetchCount(item.kind == CP_NODE_NO_FUNCTION && !item.ranges.isEmpty() ? item.ranges.constFirst().start
                                                                                       : item.start);
        break;
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_ROOT:
        for (const CP_NODE& c : item.children) run += c.statsAll.runCount;
        break;
    case CP_NODE_LINE: run = CPA_GetFetchCount(item.ranges.isEmpty() ? 0 : item.ranges.constFirst().start); break;
    case CP_NODE_INST: run = item.statsAll.execCount; break;  // fetch - skip, 0 when negative
    default: break;
    }
    return run;
}

float CCodeProfileTree::LoadPct(const CP_NODE& n, int set) const {
    const CP_NODE* ref = (flags_ & CP_PARENT_RELATIVE_LOAD) && n.parent ? n.parent : &root_;
    const uint64_t reference = ref->Stats(set).fetchCount;
    return reference ? float(n.Stats(set).fetchCount) / float(reference) * 100.0f : 0.0f;
}

void CCodeProfileTree::NoteMaxima(const CP_NODE& item, bool loadExcluded, bool covExcluded, WalkResult& result) {
    // The maxima are taken over finite values: the order of the items does not matter.
    const CP_STATS& s = item.statsFiltered;
    CP_WALK_MAXIMA& m = result.maxima;
    if (!loadExcluded) m.fetch = std::max(m.fetch, s.fetchCount);
    if (!covExcluded) {
        m.instCovPct = std::max({m.instCovPct, s.instCovPct, s.instPartialPct});
        m.srcCovPct = std::max({m.srcCovPct, s.srcCovPct, s.srcPartialPct});
    }
}

bool CCodeProfileTree::KeepsFigures(const CP_NODE& item, const WalkResult& result) const {
    // Clamped figures are no sums of the children's: the parents' sums read the unclamped ones.
    if (!result.keep || item.kind != CP_NODE_FUNC || item.walk != walkState_.walk || item.walkClamped) return false;
    // An unpopulated function's figures are the analysis' range results, which it
    // keeps (and drops with a logged change) for ranges of more than 4 bytes: the
    // others it works out anew, from the decoding as it is then.
    if (!CP_HasRealFirstChild(item) && item.size <= 4) return false;
    // A change span [first, last] that reaches into the positions the figures read.
    const uint64_t first = item.start - item.start % INSTINFO_MinInstSize(), end = item.End();
    const auto it = std::lower_bound(result.changes.begin(), result.changes.end(), first,
                                     [](const std::pair<uint64_t, uint64_t>& c, uint64_t a) { return c.second < a; });
    return it == result.changes.end() || it->first >= end;
}

void CCodeProfileTree::Recompute() {
    // Both sets, run counts and maxima in one walk, then the data-piece checks
    // of the functions (they need both sets, and their clamps stay out of the
    // parents' sums). Loads are worked out where they are read: walking a large
    // program's items once more for them cost more than the rest of the walk.
    //
    // A poll changes the counters of the code that ran, while a large program's
    // functions hold hundreds of thousands of line and instruction items (and
    // thousands of unpopulated ones ask the analysis for their ranges): a
    // function whose counters did not change since the last walk, with nothing
    // else its figures read changed either, keeps them (and its maxima).
    WalkState state;
    state.walk = ++walks_;
    state.structure = structure_;
    state.flags = flags_;
    state.data = CPA_GetTotalFetchCount() != 0;
    state.codeGeneration = CORE_CodeGeneration();
    state.locations = ELFW_LocationTablesGeneration();
    state.core = CORE_IsInitialised();
    state.loadKeys = loadSet_.excludedKeys;
    state.covKeys = covSet_.excludedKeys;
    state.changeMark = CPA_ChangeMark();
    WalkResult result;
    result.keep = walkState_.walk != 0 && walkState_.structure == state.structure && walkState_.flags == state.flags &&
                  walkState_.data == state.data && walkState_.codeGeneration == state.codeGeneration &&
                  walkState_.locations == state.locations && walkState_.core == state.core &&
                  walkState_.loadKeys == state.loadKeys && walkState_.covKeys == state.covKeys &&
                  CPA_ChangesSince(walkState_.changeMark, &result.changes);
    result.checked.reserve(lastChecked_);
    ComputeStats(root_, 0, result, false);
    walkState_ = std::move(state);
    lastChecked_ = result.checked.size();
    for (CP_NODE* n : result.checked) CheckDataPieces(*n);
    maxLoadPct_ = 0;
    maxInstCovPct_ = result.maxima.instCovPct;
    maxSrcCovPct_ = result.maxima.srcCovPct;
    if (flags_ & CP_PARENT_RELATIVE_LOAD) {
        // The root is its own reference.
        maxLoadPct_ = result.maxima.parentLoad;
        if (!InSet(root_, 1) && root_.statsFiltered.fetchCount) maxLoadPct_ = std::max(maxLoadPct_, 100.0f);
    } else if (const uint64_t reference = root_.statsFiltered.fetchCount) {
        // The load grows with the fetch count (each step rounds monotonically):
        // the largest count gives the largest load.
        maxLoadPct_ = float(result.maxima.fetch) / float(reference) * 100.0f;
    }
}

void CCodeProfileTree::RecomputeWithCounts() {
    ++structure_;
    CountItems(root_, 0);
    Recompute();
}

uint64_t CCodeProfileTree::GetDataFetchCount() const {
    uint64_t n = 0;
    std::function<void(const CP_NODE&)> walk = [&](const CP_NODE& item) {
        for (const AddrRange& piece : item.dataPieces) n += CPA_SumFetchCounts(piece.start, SatEnd(piece));
        for (const CP_NODE& c : item.children) walk(c);
    };
    walk(root_);
    return n;
}

// ---- texts ---------------------------------------------------------------------------

QString CCodeProfileTree::GetFileDisplayName(const CP_NODE& n) const {
    const QString path = ELFW_GetFilePath(n.fileId);
    if (n.showFullPath) return path;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    int same = 0;
    for (const QString& p : ELFW_GetFileList()) {
        const qsizetype c = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
        if (p.mid(c + 1) == name && ++same >= 2) return path;
    }
    return name;
}

QString CCodeProfileTree::GetDisplayText(const CP_NODE& n) const {
    if (n.kind == CP_NODE_FUNC || n.kind == CP_NODE_INLINED_FUNC) {
        // Sorting by name asks for every name many times: a name is kept until
        // the name options or the program's name caches change.
        const uint64_t names = FuncNameState();
        if (names && n.textNames == names && !n.text.isEmpty()) return n.text;
        QString t = n.symbol ? ELFW_GetSymDisplayName(n.symbol) : QString();
        if (n.kind == CP_NODE_INLINED_FUNC) t += QStringLiteral(" (always inlined)");
        n.text = t;
        n.textNames = names;
        return t;
    }
    if (!n.text.isEmpty()) return n.text;
    switch (n.kind) {
    case CP_NODE_FILE: n.text = GetFileDisplayName(n); return n.text;
    case CP_NODE_LINE: {
        if (n.srcLoc.line == 0) return n.text = QStringLiteral("[NoLine]");
        QString t = sourceLine ? sourceLine(n.srcLoc) : QString();
        t.remove(QLatin1Char('\n'));
        t.remove(QLatin1Char('\r'));
        t = t.trimmed();
        if (t.isEmpty()) return n.srcLoc.ToDescriptor();
        if (showLineNumbers) t = UtilFormatDecU32(n.srcLoc.line, true, 0, u',') + QStringLiteral(": ") + t;
        return n.text = t;
    }
    case CP_NODE_INST: {
        QString d = INSTINFO_GetCachedDisasmText(n.start);
        if (d.isEmpty() && !INSTINFO_HasCachedDisasm(n.start)) {
            if (const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(n.start, true); f && INSTINFO_DecodeFuncInsts(f) != 0)
                INSTINFO_GetInstSize(n.start);
            d = INSTINFO_GetCachedDisasmText(n.start);
        }
        if (d.isEmpty()) return UtilFormatHex(n.start, AddrDigits(), true, false, false);
        return n.text = UtilFormatHex(n.start, AddrDigits(), false, false, false) + QStringLiteral("  ") +
                        SimplifySpaces(d);
    }
    case CP_NODE_UNACCOUNTED: return n.text = QStringLiteral("[Unaccounted]");
    case CP_NODE_NO_SOURCE: return n.text = QStringLiteral("[NoSource]");
    case CP_NODE_NO_FUNCTION: return n.text = QStringLiteral("[NoFunction]");
    case CP_NODE_NO_LINE: return n.text = QStringLiteral("[NoLine]");
    default: return QString();
    }
}

uint64_t CCodeProfileTree::FuncNameState() {
    if (!ELFW_TablesReady) return 0;
    return (ELFW_NameCachesGeneration() + 1) << 2 | (ELFW_PrefPrefixFuncClassNames ? 1u : 0u) |
           (ELFW_PrefShowFuncTypeSignatures ? 2u : 0u);
}

QString CCodeProfileTree::GetKeyText(const CP_NODE& n) const {
    switch (n.kind) {
    case CP_NODE_FUNC:
    case CP_NODE_INLINED_FUNC: return n.symbol ? ELFW_GetSymFullName(n.symbol, 0) : QString();
    case CP_NODE_LINE: return n.srcLoc.ToDescriptor();
    case CP_NODE_INST: return UtilFormatHex(n.start, AddrDigits(), false, false, false);
    default: return GetDisplayText(n);
    }
}

QList<uint64_t> CP_FindTrailingNops() {
    QList<uint64_t> result = CP_FindTrailingNops(ELFW_GetFuncList());
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

namespace {

bool IsFiller(const WalkItem& w) { return w.inst && (w.flags & CORE_CLASS_FILLER); }

// The items of a code section walked from its start once, while the code stays the same.
// A walk from any address joins it where it lands on one of its items, and from there on
// is the same walk: nested functions, and functions that share a start, read their part of
// it instead of walking their whole range again.
struct SectionWalk {
    uint64_t generation = ~0ull, start = 0, end = 0;
    std::vector<WalkItem> items;
    std::vector<uint32_t> runStart;  ///< per filler item, the first of the fillers it ends
    std::vector<uint32_t> preData;   ///< data items that fillers come right before, in order
};

// A range longer than this reads the section's walk; a shorter one is walked as it is.
constexpr uint64_t kSharedWalkBytes = 4096;

const SectionWalk* WalkOfSection(uint64_t addr) {
    static std::vector<SectionWalk> walks;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        if (addr < s.address || addr - s.address >= s.size) continue;
        if (walks.size() != ELF_CodeSectionCount) walks.assign(ELF_CodeSectionCount, {});
        SectionWalk& w = walks[i];
        const uint64_t generation = CORE_CodeGeneration();
        if (w.generation != generation || w.start != s.address || w.end != s.address + s.size) {
            w = SectionWalk{generation, s.address, s.address + s.size, WalkRange(s.address, s.address + s.size), {}, {}};
            w.runStart.resize(w.items.size());
            for (uint32_t k = 0; k < w.items.size(); ++k) {
                w.runStart[k] = k > 0 && IsFiller(w.items[k - 1]) ? w.runStart[k - 1] : k;
                if (!w.items[k].inst && k > 0 && IsFiller(w.items[k - 1])) w.preData.push_back(k);
            }
            if (CORE_CodeGeneration() != generation) w.generation = ~0ull;  // changed on the way
        }
        return w.generation == generation && !w.items.empty() ? &w : nullptr;
    }
    return nullptr;
}

// The trailing NOPs of [start, end): the NOPs right before a data item (a literal pool) and
// those that end the range. `told` marks the section walk's runs before data already
// listed, so that each is listed once however many ranges hold it.
void TrailingNops(uint64_t start, uint64_t end, QList<uint64_t>& result, std::map<const SectionWalk*, std::vector<uint32_t>>& told) {
    end = std::min(end, ELF_CodeSectionEnd(start));
    const SectionWalk* walk = end > start && end - start > kSharedWalkBytes ? WalkOfSection(start) : nullptr;
    QList<uint64_t> pending;
    const auto take = [&](const WalkItem& w) {
        if (!w.inst) {
            result += pending;  // data: the NOPs before it end the code
            pending.clear();
        } else if (w.flags & CORE_CLASS_FILLER) {
            pending.append(w.addr);
        } else {
            pending.clear();
        }
    };
    if (!walk) {
        for (const WalkItem& w : WalkRange(start, end)) take(w);
        result += pending;
        return;
    }
    const std::vector<WalkItem>& items = walk->items;
    const auto at = [&](uint64_t a) {
        return uint32_t(std::lower_bound(items.begin(), items.end(), a, [](const WalkItem& w, uint64_t x) { return w.addr < x; }) -
                        items.begin());
    };
    // Up to the section walk, item by item.
    const uint32_t align = INSTINFO_MinInstSize();
    uint64_t a = start - start % align;
    uint32_t first = at(a);
    while (a < end && !(first < items.size() && items[first].addr == a)) {
        const uint64_t next = a + INSTINFO_GetItemSize(a);
        if (next <= a) break;
        CORE_INST_INFO info{};
        const bool inst = INSTINFO_IsInstStart(a, &info);
        take({a, next - a, inst, inst ? info.flags : 0u});
        a = next;
        first = at(a);
    }
    if (a >= end) {
        result += pending;
        return;
    }
    const uint32_t last = at(end);  // the walk's items [first, last) are the range's
    // The fillers the walk met before joining belong to the run the section walk goes on with.
    uint32_t k = first;
    while (k < last && IsFiller(items[k])) ++k;
    if (k == last || !items[k].inst) result += pending;
    // Each run of fillers right before data, once.
    std::vector<uint32_t>& skip = told[walk];
    if (skip.empty()) {
        skip.resize(walk->preData.size() + 1);
        for (uint32_t j = 0; j < skip.size(); ++j) skip[j] = j;
    }
    const auto nextUntold = [&skip](uint32_t j) {
        uint32_t root = j;
        while (skip[root] != root) root = skip[root];
        while (skip[j] != root) j = std::exchange(skip[j], root);
        return root;
    };
    const auto& pre = walk->preData;
    uint32_t j = uint32_t(std::lower_bound(pre.begin(), pre.end(), first) - pre.begin());
    if (j < pre.size() && pre[j] < last && walk->runStart[pre[j] - 1] < first) {
        // A run the range's start cuts: its part in the range, left untold for the others.
        for (uint32_t f = first; f < pre[j]; ++f) result.append(items[f].addr);
        ++j;
    }
    for (j = nextUntold(j); j < pre.size() && pre[j] < last; j = nextUntold(j)) {
        for (uint32_t f = walk->runStart[pre[j] - 1]; f < pre[j]; ++f) result.append(items[f].addr);
        skip[j] = j + 1;
    }
    // The fillers that end the range.
    if (last > first && IsFiller(items[last - 1]))
        for (uint32_t f = std::max(first, walk->runStart[last - 1]); f < last; ++f) result.append(items[f].addr);
}

}  // namespace

QList<uint64_t> CP_FindTrailingNops(const QList<uint64_t>& funcs) {
    QList<uint64_t> result;
    std::map<const SectionWalk*, std::vector<uint32_t>> told;
    for (uint64_t h : funcs) {
        const AddrRange r = ELFW_GetSymAddrRange(h);
        if (r.start == ~0ull || r.size == 0 || SatEnd(r) - r.start > INSTINFO_MAX_RANGE) continue;
        TrailingNops(r.start, SatEnd(r), result, told);
    }
    return result;
}
