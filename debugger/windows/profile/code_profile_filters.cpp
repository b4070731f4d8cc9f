// The code profile tree's filters: the load and coverage exclusions the user names
// (function, file and address patterns), matched over the tree into its filter sets.
#include <algorithm>

#include "code_profile_tree.h"
#include "elfw_src_queries.h"
#include "elfw_sym_names.h"
#include "instinfo.h"

namespace {

// The rows of a root an address filter can reach: every row that is no
// function (it is searched as a whole), and the functions whose range holds
// the address (a function row outside it is left at once), in row order.
class RowsByAddress {
public:
    explicit RowsByAddress(const CP_NODE& root) {
        for (size_t i = 0; i < root.children.size(); ++i) {
            const CP_NODE& c = root.children[i];
            if (c.kind == CP_NODE_FUNC) funcs_.push_back({c.start, c.End(), 0, i});
            else others_.push_back(i);
        }
        std::sort(funcs_.begin(), funcs_.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        // reach: the furthest end up to each span (spans may overlap).
        for (size_t i = 0; i < funcs_.size(); ++i) funcs_[i].reach = std::max(funcs_[i].end, i ? funcs_[i - 1].reach : 0);
    }
    std::vector<size_t> For(uint64_t address) const {
        std::vector<size_t> rows = others_;
        auto it = std::upper_bound(funcs_.begin(), funcs_.end(), address,
                                   [](uint64_t a, const Span& s) { return a < s.start; });
        while (it != funcs_.begin()) {
            --it;
            if (it->reach <= address) break;
            if (address < it->end) rows.push_back(it->row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    struct Span {
        uint64_t start, end, reach;
        size_t row;
    };
    std::vector<Span> funcs_;
    std::vector<size_t> others_;
};

}  // namespace

bool CCodeProfileTree::IsExcluded(const CP_NODE& n, int which) const { return InSet(n, which == 1 ? 1 : 2); }

bool CCodeProfileTree::IsFullyExcluded(const CP_NODE& n, const CP_FILTER_SET& set) const {
    if (n.children.empty()) return set.excludedKeys.contains(CP_GetKey(n));
    return std::all_of(n.children.begin(), n.children.end(), [&](const CP_NODE& c) { return IsFullyExcluded(c, set); });
}

bool CCodeProfileTree::IsFullyIncluded(const CP_NODE& n, const CP_FILTER_SET& set) const {
    if (n.children.empty()) return !set.excludedKeys.contains(CP_GetKey(n));
    return std::all_of(n.children.begin(), n.children.end(), [&](const CP_NODE& c) { return IsFullyIncluded(c, set); });
}

void CCodeProfileTree::AddFilters(const QStringList& patterns, bool include, int which) {
    CP_FILTER_SET& set = FilterSet(which == 1 ? 1 : 2);
    int first = int(set.filters.size());
    for (const QString& p : patterns) {
        if (p == QLatin1String("*")) {
            set.filters.clear();
            first = 0;
        }
        set.filters.append({p, ~0ull, include});
    }
    MatchFilters(root_, set, first);
    RecomputeWithCounts();
}

void CCodeProfileTree::DropExclusions(const QSet<QString>& patterns, int which) {
    if (patterns.isEmpty()) return;
    CP_FILTER_SET& set = FilterSet(which);
    set.filters.removeIf([&](const CP_FILTER& f) { return !f.include && patterns.contains(f.pattern); });
    set.excludedKeys.clear();
}

void CCodeProfileTree::ApplyFilters(CP_NODE& start, CP_FILTER_SET& set, int first) {
    MatchFilters(start, set, first);
    Recompute();
}

void CCodeProfileTree::MatchFilters(CP_NODE& start, CP_FILTER_SET& set, int first) {
    const int total = int(set.filters.size()) - first;
    // Without a reader between the entries (no events), the functions the
    // filters populate leave the key index alone: it is built once at the end.
    keyIndexDeferred_ = !ViewsReadDuringFilters();
    if (keyIndexDeferred_) keyIndex_.clear();
    std::unique_ptr<RowsByAddress> rows;  // the root's rows do not change while filters are matched
    for (int i = first; i < int(set.filters.size()); ++i) {
        CP_FILTER& entry = set.filters[i];
        entry.address = ~0ull;
        entry.instAddr = entry.pattern.toUInt(&entry.instAddrValid, 16);
        bool ok = false;
        const uint64_t hex = entry.pattern.toULongLong(&ok, 16);
        if (ok) {
            entry.address = hex;
        } else if (entry.pattern != QLatin1String("*") && !entry.pattern.startsWith(QLatin1Char('*')) &&
                   !entry.pattern.endsWith(QLatin1Char('*'))) {
            const CSrcLoc loc = CSrcLoc::FromText(entry.pattern, true);
            if (loc.IsValid()) {
                const uint64_t a = ELFW_GetAddrBySrcLoc(loc);
                if (a != ~0ull) entry.address = a;
            }
        }
        if (entry.address != ~0ull && start.kind == CP_NODE_ROOT) {
            // Each of a program's thousands of trailing-NOP filters names an
            // address: only the rows that can hold it are visited, not every
            // function of the program once per filter.
            if (!rows) rows = std::make_unique<RowsByAddress>(start);
            for (size_t row : rows->For(entry.address)) MatchFilter(start.children[row], entry, set, 1);
        } else {
            MatchFilter(start, entry, set, 0);
        }
        FilterProgress(i - first + 1, total);
    }
    keyIndexDeferred_ = false;
    root_.LinkChildren();
    RebuildKeyIndex();
    ++structure_;
}

bool CCodeProfileTree::NameMatches(const CP_NODE& item, const CP_FILTER& entry) const {
    const QString& p = entry.pattern;
    if (p == QLatin1String("*")) return true;
    const bool leading = p.startsWith(QLatin1Char('*')), trailing = p.endsWith(QLatin1Char('*'));
    if (leading || trailing) {
        // Only a wildcard reads the display text: an instruction's is its
        // disassembly, made for each row an address filter visits otherwise.
        QString name = GetDisplayText(item);
        name.remove(QChar(0x2008));
        if (p.size() >= 2 && leading && trailing) return name.contains(p.mid(1, p.size() - 2));
        if (leading) return name.endsWith(p.mid(1));
        return name.startsWith(p.left(p.size() - 1));
    }
    if (item.kind == CP_NODE_INST && entry.instAddrValid) return CP_GetAddress(item) == entry.instAddr;
    // A line's key is its descriptor, "file:line[:column]" or empty: a pattern
    // without a colon (an address) never names one.
    if (item.kind == CP_NODE_LINE && !p.isEmpty() && !p.contains(QLatin1Char(':'))) return false;
    // A function's key is its name, qualified by its scope when another symbol
    // shares it: a pattern that does not end in the plain name needs no search
    // for namesakes (each trailing-NOP filter visits a function).
    if ((item.kind == CP_NODE_FUNC || item.kind == CP_NODE_INLINED_FUNC) && item.symbol) {
        const QString name = ELFW_GetSymName(item.symbol);
        if (!p.endsWith(name) || (p.size() != name.size() && !p.chopped(name.size()).endsWith(QLatin1String("::"))))
            return false;
    }
    return GetKeyText(item) == p;
}

void CCodeProfileTree::MatchFilter(CP_NODE& item, const CP_FILTER& entry, CP_FILTER_SET& set, uint32_t depth) {
    if (entry.address != ~0ull && item.kind == CP_NODE_FUNC && !(entry.address >= item.start && entry.address < item.End()))
        return;
    // An address names no line (NameMatches), only an instruction: a line whose
    // code does not hold it holds none of them, and its instructions are not made
    // for it (a function of 40,000 lines was walked whole for each filter).
    if (entry.address != ~0ull && (item.kind == CP_NODE_LINE || item.kind == CP_NODE_NO_LINE) && !item.ranges.isEmpty() &&
        std::none_of(item.ranges.begin(), item.ranges.end(),
                     [&](const AddrRange& r) { return entry.address - r.start < r.size; }))
        return;
    if (item.kind != CP_NODE_ROOT && CP_IsRealNode(item) && NameMatches(item, entry)) {
        if (entry.include) {
            MarkIncluded(item, set, 0);
        } else {
            MarkExcluded(item, set, 0);
        }
    }
    if (depth > CP_MAX_WALK_DEPTH) return;
    PopulateNode(item, false);
    for (size_t i = 0; i < item.children.size(); ++i) MatchFilter(item.children[i], entry, set, depth + 1);
}

void CCodeProfileTree::MarkExcluded(CP_NODE& item, CP_FILTER_SET& set, uint32_t depth) {
    set.excludedKeys.insert(CP_GetKey(item));
    if (depth > CP_MAX_WALK_DEPTH) return;
    for (CP_NODE& c : item.children) MarkExcluded(c, set, depth + 1);
}

void CCodeProfileTree::MarkIncluded(CP_NODE& item, CP_FILTER_SET& set, uint32_t depth) {
    set.excludedKeys.remove(CP_GetKey(item));
    // The placeholder an exclusion marked is gone once the item was populated: its
    // key would keep the set non-empty with nothing in it excluded.
    set.excludedKeys.remove(CP_ChildKey(CP_GetKey(item), CP_NODE_EMPTY));
    if (item.parent && depth == 0) set.excludedKeys.remove(CP_GetKey(*item.parent));
    if (depth > CP_MAX_WALK_DEPTH) return;
    for (CP_NODE& c : item.children) MarkIncluded(c, set, depth + 1);
}

CP_NODE CCodeProfileTree::CollectExcludedItems(int which) const {
    std::vector<CP_NODE> found;
    std::function<void(const CP_NODE&)> walk = [&](const CP_NODE& n) {
        if (n.kind != CP_NODE_ROOT && InSet(n, which == 1 ? 1 : 2)) {
            found.push_back(n);
            return;
        }
        if (CP_HasRealFirstChild(n))
            for (const CP_NODE& c : n.children) walk(c);
    };
    walk(root_);
    auto group = [](uint32_t kind) {
        switch (kind) {
        case CP_NODE_FILE:
        case CP_NODE_NO_SOURCE: return 0;
        case CP_NODE_FUNC:
        case CP_NODE_INLINED_FUNC:
        case CP_NODE_NO_FUNCTION: return 1;
        case CP_NODE_LINE:
        case CP_NODE_NO_LINE: return 2;
        case CP_NODE_INST: return 3;
        default: return -1;
        }
    };
    CP_NODE result;
    for (int g = 0; g < 4; ++g) {
        std::vector<std::pair<QString, size_t>> order;
        for (size_t i = 0; i < found.size(); ++i)
            if (group(found[i].kind) == g) order.emplace_back(g < 2 ? GetDisplayText(found[i]).toLower() : QString(), i);
        if (g < 2)
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first : a.second > b.second;
            });
        for (const auto& [t, i] : order) result.children.push_back(found[i]);
    }
    result.LinkChildren();
    return result;
}

bool CCodeProfileTree::IsInstExcluded(uint64_t addr, int which) const {
    if (addr == ~0ull) return false;
    const uint32_t size = INSTINFO_GetInstSize(addr);
    const CP_NODE* n = FindByKey(CP_InstKey(addr, addr + size));
    return n && n->kind == CP_NODE_INST && InSet(*n, which == 1 ? 1 : 2);
}

