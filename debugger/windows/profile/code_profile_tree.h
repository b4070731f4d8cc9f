#pragma once
/// The code profile tree: files, functions, source lines and instructions of the
/// loaded program (plus the buckets "[NoSource]", "[NoFunction]", "[NoLine]" and
/// "[Unaccounted]"), each with its counts, coverage and load, computed from the
/// code profile analysis (CPA_) twice: without filters (set A) and with the
/// user's load and coverage exclusions (set B). Widget-free; the data model of
/// the code profile window and the export wrap it. GUI thread only.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "addr_range.h"
#include "code_profile_analysis.h"
#include "elfw_src_loc.h"

/// How deep the tree's recursive walks go at the most (the tree's own code and its
/// filters'): a bound that no tree a program file makes reaches.
constexpr uint32_t CP_MAX_WALK_DEPTH = 100000000;

enum CP_NODE_KIND : uint32_t {
    CP_NODE_EMPTY = 0,
    CP_NODE_FUNC = 1,
    CP_NODE_INLINED_FUNC = 2,
    CP_NODE_FILE = 3,
    CP_NODE_LINE = 4,
    CP_NODE_INST = 5,
    CP_NODE_UNACCOUNTED = 6,
    CP_NODE_NO_SOURCE = 7,
    CP_NODE_NO_FUNCTION = 8,
    CP_NODE_NO_LINE = 9,
    CP_NODE_ROOT = 10,
};

enum CP_MODEL_FLAGS : uint32_t {
    CP_SHOW_FILE_PATHS = 0x1,
    CP_GROUP_BY_FILES = 0x80,
    CP_SORT_RESPECTS_FILTERS = 0x100,
    CP_PARENT_RELATIVE_LOAD = 0x200,
};

/// An item's load is not kept here: it follows from its fetch count and its
/// reference's (CCodeProfileTree::LoadPct).
struct CP_STATS {
    uint64_t fetchCount = 0;
    float srcCovPct = 0;
    float srcPartialPct = 0;
    float instCovPct = 0;
    float instPartialPct = 0;
    uint32_t instCount = 0;
    uint32_t lineCount = 0;
    uint64_t execCount = 0;
    uint64_t coveredInsts = 0;
    uint64_t partialInsts = 0;
    uint64_t coveredLines = 0;
    uint64_t partialLines = 0;
    uint64_t runCount = 0;
};

/// What a stats walk found of the maxima at and below an item.
struct CP_WALK_MAXIMA {
    uint64_t fetch = 0;       ///< set B's largest fetch count of an item outside the load set
    float parentLoad = 0;     ///< with parent-relative loads: the largest load of such an item
    float instCovPct = 0, srcCovPct = 0;
    void Merge(const CP_WALK_MAXIMA& o);
};

/// One item of the tree. Copying copies the whole subtree and re-links it; a copy
/// forgets its cached key. The members each statistics walk reads come first
/// (a large program has hundreds of thousands of items, walked on every poll).
struct CP_NODE {
    CP_STATS statsAll;       ///< set A: without filters
    CP_STATS statsFiltered;  ///< set B: with the exclusions
    uint32_t kind = CP_NODE_EMPTY;
    mutable uint32_t key = 0;
    std::vector<CP_NODE> children;
    CP_NODE* parent = nullptr;
    uint64_t start = 0;
    uint64_t size = 0;
    QList<AddrRange> ranges;
    QList<AddrRange> dataPieces;
    CSrcLoc srcLoc;
    uint64_t symbol = 0;
    uint32_t fileId = 0;
    uint32_t row = 0;
    mutable QString text;
    /// For a function: the name state its text was made in (0: not kept).
    mutable uint64_t textNames = 0;
    /// For a function: the stats walk that last computed or kept its figures,
    /// the maxima found below it then and whether the data-piece checks clamped them.
    uint64_t walk = 0;
    CP_WALK_MAXIMA walkMaxima;
    bool walkClamped = false;
    bool showFullPath = false;

    CP_NODE() = default;
    CP_NODE(const CP_NODE& o);
    CP_NODE(CP_NODE&& o) noexcept;
    CP_NODE& operator=(const CP_NODE& o);
    CP_NODE& operator=(CP_NODE&& o) noexcept;

    CP_STATS& Stats(int set) { return set == 1 ? statsAll : statsFiltered; }
    const CP_STATS& Stats(int set) const { return set == 1 ? statsAll : statsFiltered; }
    /// The end of the single range, saturated at all ones.
    uint64_t End() const { return start + size < start ? ~0ull : start + size; }
    /// Children get their rows and this item as parent (recursively).
    void LinkChildren();
};

/// The item that stands in for a missing one (kind 0, never linked into a tree).
const CP_NODE& CP_EmptyNode();
bool CP_IsRealNode(const CP_NODE& n);
bool CP_HasRealFirstChild(const CP_NODE& n);
/// The identity key of an item across rebuilds (cached in the item).
uint32_t CP_GetKey(const CP_NODE& n);
/// The key of an instruction item of the range [addr, end).
uint32_t CP_InstKey(uint64_t addr, uint64_t end);
/// The key of a child without symbol, address or ranges (a placeholder, for one):
/// derived from its parent's key and its kind.
uint32_t CP_ChildKey(uint32_t parentKey, uint32_t kind);
/// The address an item stands for: its start, else the first address of its ranges.
uint64_t CP_GetAddress(const CP_NODE& n);

struct CP_FILTER {
    QString pattern;
    uint64_t address = ~0ull;
    bool include = false;
    /// The pattern read as a 32-bit hexadecimal number (how an instruction row
    /// matches it), set when the entry is applied.
    bool instAddrValid = false;
    uint32_t instAddr = 0;
};

struct CP_FILTER_SET {
    QList<CP_FILTER> filters;
    QSet<uint32_t> excludedKeys;
};

/// The tree with its options, filter sets and key index.
class CCodeProfileTree {
public:
    CCodeProfileTree();
    virtual ~CCodeProfileTree();
    CCodeProfileTree(const CCodeProfileTree&) = delete;
    CCodeProfileTree& operator=(const CCodeProfileTree&) = delete;

    // ---- options and state -----------------------------------------------------
    uint32_t Flags() const { return flags_; }
    void SetFlag(uint32_t flag, bool on) { flags_ = on ? flags_ | flag : flags_ & ~flag; }
    bool Lazy() const { return lazy_; }
    const CP_NODE& Root() const { return root_; }
    CP_NODE& Root() { return root_; }
    float MaxLoadPct() const { return maxLoadPct_; }
    /// The item's share of its reference's fetches in the set (1: A, 2: B): the
    /// root's, or with CP_PARENT_RELATIVE_LOAD the parent's; 0 when that has none.
    float LoadPct(const CP_NODE& n, int set) const;
    float MaxInstCovPct() const { return maxInstCovPct_; }
    float MaxSrcCovPct() const { return maxSrcCovPct_; }
    const QList<AddrRange>& CodeRanges() const { return codeRanges_; }
    /// The code the target's statistics are read for: the program's code ranges
    /// together with the ranges the source windows registered, merged.
    const QList<AddrRange>& ProfiledRanges() const { return profiledRanges_; }
    CP_FILTER_SET& FilterSet(int which) { return which == 1 ? loadSet_ : covSet_; }
    const CP_FILTER_SET& FilterSet(int which) const { return which == 1 ? loadSet_ : covSet_; }

    /// The text of a source line (set by the owner; none gives the location descriptor).
    std::function<QString(const CSrcLoc&)> sourceLine;
    /// Whether the source line texts start with their line numbers.
    bool showLineNumbers = false;

    // ---- building ---------------------------------------------------------------
    /// A complete root item from the program file (placeholders below functions
    /// while `lazy`); sortByName orders every level by display text.
    CP_NODE BuildTree(bool sortByName);
    /// The functions that get rows of their own: those that start inside no
    /// other of the list (a label's symbol is a place in its function).
    static QList<uint64_t> FuncsNotInsideAnother(const QList<uint64_t>& funcs);
    /// Makes the rows of the functions a lazy build will make, with their
    /// display texts, and asks what their counts will ask (the answers are
    /// cached): the next lazy build takes them as they are. Nothing shown changes.
    void PrepareFuncItems(const QList<uint64_t>& funcs);
    /// Forgets the rows made ahead (their program went).
    void DropPreparedItems() { prepared_.clear(); }
    /// BuildTree, then the statistics and the filters: the whole tree anew.
    void RebuildTree(bool lazy, bool sortByName);
    /// Replaces the tree with a copy of the item (statistics recomputed).
    void SetRootTree(const CP_NODE& root);
    /// Empties the tree (the filters stay).
    void ClearTree();
    /// Builds the children a placeholder stands for; false when there was nothing to do.
    bool PopulateNode(CP_NODE& item, bool relink);
    /// Populates the item and everything below it.
    void PopulateAllNodes(CP_NODE& item);
    void BuildCodeRanges();
    /// Registers the code a window shows, replacing what that window registered
    /// before; an empty list drops its entry. UpdateProfiledRanges applies it.
    void SetWindowRanges(const void* window, const QList<AddrRange>& ranges);
    const QHash<const void*, QList<AddrRange>>& WindowRanges() const { return windowRanges_; }
    /// ProfiledRanges anew from the code ranges and every window's entry.
    void UpdateProfiledRanges();
    void RebuildKeyIndex();
    /// The item with the key (null when the tree has none).
    const CP_NODE* FindByKey(uint32_t key) const { return keyIndex_.value(key, nullptr); }

    // ---- statistics --------------------------------------------------------------
    void Recompute();
    /// Instruction and line counts too.
    void RecomputeWithCounts();
    /// Fetches from the data pieces of functions, over the whole tree.
    uint64_t GetDataFetchCount() const;

    // ---- texts ---------------------------------------------------------------------
    QString GetDisplayText(const CP_NODE& n) const;
    QString GetKeyText(const CP_NODE& n) const;
    QString GetFileDisplayName(const CP_NODE& n) const;

    // ---- filters -------------------------------------------------------------------
    void AddFilters(const QStringList& patterns, bool include, int which);
    /// Takes the exclusions of these patterns out of a set (the rebuild that
    /// follows applies the others again).
    void DropExclusions(const QSet<QString>& patterns, int which);
    /// The entries from first on, then the statistics.
    void ApplyFilters(CP_NODE& start, CP_FILTER_SET& set, int first);
    bool IsExcluded(const CP_NODE& n, int which) const;
    bool IsFullyExcluded(const CP_NODE& n, const CP_FILTER_SET& set) const;
    bool IsFullyIncluded(const CP_NODE& n, const CP_FILTER_SET& set) const;
    /// Copies of the topmost excluded items (which: 1 load, 2 coverage), regrouped.
    CP_NODE CollectExcludedItems(int which) const;
    /// Whether the instruction item at addr is in the coverage (load) set.
    bool IsInstExcluded(uint64_t addr, int which) const;

protected:
    /// Population of an item's children, announced to views: the old rows go, then
    /// the new rows come.
    virtual void BeginRemoveChildren(CP_NODE&, int /*oldCount*/) {}
    virtual void EndRemoveChildren() {}
    virtual void BeginInsertChildren(CP_NODE&, int /*newCount*/) {}
    virtual void EndInsertChildren() {}
    /// Pending events between filter entries (the model processes GUI events).
    virtual void FilterProgress(int /*done*/, int /*total*/) {}
    /// Whether FilterProgress lets views read the tree (and its key index).
    virtual bool ViewsReadDuringFilters() const { return false; }

private:
    /// What a function's display text depends on besides its symbol: the name
    /// options and the generation of the program's name caches (0 without tables).
    static uint64_t FuncNameState();
    CP_NODE FuncItems(const QList<uint64_t>& funcs, uint32_t fileId) const;
    CP_NODE FuncItem(uint64_t handle) const;
    /// The row PrepareFuncItems made for the function, else FuncItem's.
    CP_NODE TakeFuncItem(uint64_t handle) const;
    CP_NODE NoFunctionItem(uint32_t fileId) const;
    std::vector<CP_NODE> LineItems(const QList<AddrRange>& ranges, const QList<AddrRange>& dataPieces) const;
    std::vector<CP_NODE> InstItems(const AddrRange& range, const CSrcLoc& loc) const;
    bool ExpandItem(CP_NODE& item) const;
    void SortChildrenByName(CP_NODE& item) const;
    /// The instruction and line counts of both sets, from the item's code or its children's.
    void CountItems(CP_NODE& item, uint32_t depth);
    /// What a stats walk gathers besides the items' figures: the function and
    /// "[NoFunction]" items in tree order for the data-piece checks, which run
    /// after the walk, and what the maxima need.
    struct WalkResult {
        std::vector<CP_NODE*> checked;
        CP_WALK_MAXIMA maxima;
        /// The previous walk's figures hold for a function whose code saw none
        /// of these counter changes (else: none is kept).
        bool keep = false;
        std::vector<std::pair<uint64_t, uint64_t>> changes;
        /// The counts of each position of the populated function being walked,
        /// from positionsFirst on (CPA_GetPositionCounts), which its instruction
        /// items read instead of asking for their own.
        std::vector<CPA_POSITION_COUNTS> positions;
        uint64_t positionsFirst = 0;
        uint32_t positionsStep = 0;  ///< 0: no function's counts read
    };
    /// Whether the item is a function whose figures the walk keeps.
    bool KeepsFigures(const CP_NODE& item, const WalkResult& result) const;
    /// Both sets and the run count of the item and everything below it in one
    /// walk, children first (set B of "[Unaccounted]" after its siblings: it
    /// reads their set A).
    void ComputeStats(CP_NODE& item, uint32_t depth, WalkResult& result, bool filteredSetLater);
    /// The maxima's share of an item whose set B is final.
    void NoteMaxima(const CP_NODE& item, bool loadExcluded, bool covExcluded, WalkResult& result);
    /// What both sets read of an item: its exclusions and, for an instruction,
    /// its counts.
    struct ItemReading {
        bool loadExcluded = false, covExcluded = false;
        CPA_INST_COUNTS inst;
    };
    ItemReading ReadItem(const CP_NODE& item, const WalkResult& result) const;
    void ComputeItemStats(CP_NODE& item, int set, const ItemReading& reading);
    void SumChildStats(CP_NODE& item, int set, bool loadOff, bool covOff);
    /// The function and "[NoFunction]" items of a subtree the walks leave out.
    void ListCheckedItems(CP_NODE& item, std::vector<CP_NODE*>& checked) const;
    void CheckDataPieces(CP_NODE& item);
    /// The run count of an item whose children are computed.
    uint64_t RunCount(const CP_NODE& item) const;
    void IndexKeys(const CP_NODE& item, uint32_t depth);
    /// Drops the index entries that point at the item or below it.
    void ForgetKeys(const CP_NODE& item);
    bool InSet(const CP_NODE& n, int which) const { return FilterSet(which).excludedKeys.contains(CP_GetKey(n)); }
    /// ApplyFilters without the statistics: the exclusions and the key index.
    void MatchFilters(CP_NODE& start, CP_FILTER_SET& set, int first);
    void MatchFilter(CP_NODE& item, const CP_FILTER& entry, CP_FILTER_SET& set, uint32_t depth);
    void MarkExcluded(CP_NODE& item, CP_FILTER_SET& set, uint32_t depth);
    void MarkIncluded(CP_NODE& item, CP_FILTER_SET& set, uint32_t depth);
    bool NameMatches(const CP_NODE& item, const CP_FILTER& entry) const;

    CP_NODE root_;
    uint32_t flags_ = 0;
    bool lazy_ = true;
    /// Function rows of a lazy build made ahead, by handle (taken by the build).
    mutable QHash<uint64_t, CP_NODE> prepared_;
    /// What they were made from: the program's location tables and the
    /// instruction cache (INSTINFO_UpdateCount), whose code and data they read.
    std::pair<uint64_t, uint64_t> preparedFrom_{};
    std::pair<uint64_t, uint64_t> PreparedState() const;
    float maxLoadPct_ = 0, maxInstCovPct_ = 0, maxSrcCovPct_ = 0;
    size_t lastChecked_ = 0;  ///< functions of the last stats walk (the next one reserves as many)
    /// What the figures of the last stats walk depend on besides the counters:
    /// a function none of whose counters changed keeps them in the next walk.
    struct WalkState {
        uint64_t walk = 0;       ///< 0: no walk to build on
        uint64_t structure = 0;  ///< structure_ then
        uint32_t flags = 0;
        bool data = false;
        uint64_t codeGeneration = 0;
        uint64_t locations = 0;  ///< the program's location tables then
        bool core = false;       ///< whether the core-support layer was initialised then
        QSet<uint32_t> loadKeys, covKeys;
        uint64_t changeMark = 0;
    } walkState_;
    uint64_t walks_ = 0;
    /// Counts the changes of the tree's items and their instruction and line
    /// counts, which the stats walk cannot see in the counters.
    uint64_t structure_ = 0;
    CP_FILTER_SET loadSet_, covSet_;
    QHash<uint32_t, const CP_NODE*> keyIndex_;
    qsizetype lastIndexed_ = 0;      ///< entries of the last whole index (the next one reserves as many)
    bool keyIndexDeferred_ = false;  ///< filters being matched: the index is built after them
    QList<AddrRange> codeRanges_;
    QHash<const void*, QList<AddrRange>> windowRanges_;
    QList<AddrRange> profiledRanges_;
};

/// The NOPs that end a function's code (before its end or before data in it),
/// in address order: the coverage statistic leaves them out.
QList<uint64_t> CP_FindTrailingNops();
/// Those of the functions given (by handle), in their order, not sorted.
QList<uint64_t> CP_FindTrailingNops(const QList<uint64_t>& funcs);
