#include "exec_path_tree.h"

#include <cstring>
#include <deque>
#include <unordered_map>

#include "app_log.h"
#include "core_layer.h"
#include "elfw_func_lookup.h"
#include "elfw_sym_queries.h"

namespace {

constexpr uint64_t kExecPathTreeNone = ~0ull;

bool Has(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

uint32_t PluginWord(const CORE_INST_INFO& inst) {
    uint32_t w;
    std::memcpy(&w, inst.plugin, sizeof w);
    return w;
}

QString ExecPathTreeHex(uint64_t v) { return QString::number(v, 16); }

// Analysed records go into the core-support layer's instruction cache, so later
// trees and instruction sizes over the same code need no analysis again.
bool CoreAnalyse(uint64_t a, CORE_INST_INFO* info) {
    if (CORE_IsInitialised() && CORE_LoadCachedInst(a, info) > 0) return true;
    if (CORE_IsInitialised() && CORE_AnalyzeAdd(a, a + 1) > 0 && CORE_LoadCachedInst(a, info) > 0) return true;
    return CORE_AnalyzeInst(CORE_GetRegionAttr(a), a, info) >= 0;
}

// A table runs from its mapping entry (which must mark data) to the next one.
bool CoreTableBounds(uint64_t table, uint64_t* start, uint64_t* end) {
    const int64_t index = CORE_FindFuncIndexByAddr(table);
    uint8_t cls = 0;
    return index >= 0 && CORE_GetMappingEntry(index, nullptr, nullptr, start, end, &cls) == 0 && cls == 1;
}

bool CoreReadTable(uint64_t a, uint32_t size, uint64_t* value) { return CORE_ReadProgramValue(a, size, value) == 0; }

}  // namespace

ExecPathNodeInfo CExecutionPathTree::Analyse(uint64_t address) const {
    ExecPathNodeInfo n;
    n.address = address;
    n.analysed = analyse_ && analyse_(address, &n.inst) ? 1 : 0;
    return n;
}

QString CExecutionPathTree::KindText(const ExecPathNodeInfo& node) {
    const uint32_t f = node.inst.flags;
    if (!node.analysed || !(f & CORE_CLASS_ANALYSED)) return {};
    QString kind;
    if (Has(f, CORE_CLASS_FLOW | CORE_CLASS_RETURN)) kind = "Function return";
    else if (Has(f, CORE_CLASS_FLOW | CORE_CLASS_CALL)) kind = "Function call";
    else if (!(f & CORE_CLASS_FLOW)) kind = "Normal code";
    else if (Has(f, CORE_CLASS_FLOW | CORE_CLASS_HAS_DEST) && (PluginWord(node.inst) & CORE_FLOW_TABLE))
        kind = "Table branch";
    else if (Has(f, CORE_CLASS_FLOW | CORE_CLASS_HAS_DEST)) kind = "Branch";
    else kind = "Normal code";
    return (f & CORE_CLASS_CONDITIONAL) ? "Conditional " + kind : kind;
}

std::vector<uint64_t> CExecutionPathTree::TableDestinations(uint64_t table, bool halfwords) const {
    std::vector<uint64_t> out;
    if (table == kExecPathTreeNone) return out;
    uint64_t start = 0, end = 0;
    if (!tableBounds_ || !tableBounds_(table, &start, &end)) return out;
    const uint32_t width = halfwords ? 2 : 1;
    for (uint64_t a = start; a + width <= end && a >= start; a += width) {
        uint64_t c = 0;
        if (!readTable_ || !readTable_(a, width, &c)) continue;  // outside the program image
        if (c != 0) out.push_back(start + 2 * c);
    }
    return out;
}

std::vector<uint64_t> CExecutionPathTree::GetSuccessors(const ExecPathNodeInfo& node, uint64_t* fallThrough) const {
    std::vector<uint64_t> list;
    if (fallThrough) *fallThrough = kExecPathTreeNone;
    const uint32_t f = node.inst.flags;
    if (!node.analysed || !(f & CORE_CLASS_ANALYSED)) return list;
    const uint64_t next = node.address + node.inst.size;
    if (Has(f, CORE_CLASS_FLOW | CORE_CLASS_RETURN)) {
        // no successor
    } else if (Has(f, CORE_CLASS_FLOW | CORE_CLASS_CALL) || !(f & CORE_CLASS_FLOW) || !(f & CORE_CLASS_HAS_DEST)) {
        list.push_back(next);
    } else if (PluginWord(node.inst) & CORE_FLOW_TABLE) {
        list = TableDestinations(node.inst.value64, PluginWord(node.inst) & CORE_FLOW_TABLE_HALF);
    } else {
        list.push_back(node.inst.value64);
    }
    if ((f & CORE_CLASS_CONDITIONAL) && fallThrough) *fallThrough = next;
    return list;
}

void CExecutionPathTree::Build() {
    // The machine code's own function: an expansion inlined into it is part of
    // its code, and the stack is set up by the function's prologue.
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(startAddress, true);
    const AddrRange range = ELFW_GetSymAddrRange(f);
    const uint64_t b = range.start, size = range.size;
    const uint64_t end = b + size < b ? kExecPathTreeNone : b + size;
    LogToFile("Execution Path Tree: Creating tree for function incorporating address 0x" + ExecPathTreeHex(startAddress) +
              " (start @ 0x" + ExecPathTreeHex(b) + ", end @ 0x" + (end == kExecPathTreeNone ? QString("fffffffffffffffe") : ExecPathTreeHex(end - 1)) +
              ", name='" + ELFW_GetSymName(f) + "')");
    BuildRange(b, end, &CoreAnalyse, &CoreTableBounds, &CoreReadTable);
    Dump("Execution Path Tree: ", QString(), root, true, [](const QString& line) { LogToFile(line); });
}

void CExecutionPathTree::BuildRange(uint64_t begin, uint64_t end, const Analyser& analyse,
                                    const TableBounds& tableBounds, const TableReader& readTable) {
    Free();
    analyse_ = analyse;
    tableBounds_ = tableBounds;
    readTable_ = readTable;
    root = new CExecutionPathNode(Analyse(begin));
    std::deque<CExecutionPathNode*> work{root};
    std::unordered_map<uint64_t, CExecutionPathNode*> known;  // the root is not in it
    auto link = [&](CExecutionPathNode* parent, uint64_t address) {
        auto* n = new CExecutionPathNode(Analyse(address));
        parent->children.push_back(n);
        n->parents.push_back(parent);
        known.emplace(address, n);
        work.push_back(n);
    };
    while (!work.empty()) {
        CExecutionPathNode* n = work.front();
        work.pop_front();
        uint64_t fall = kExecPathTreeNone;
        const std::vector<uint64_t> next = GetSuccessors(n->info, &fall);
        if (fall != kExecPathTreeNone && !known.count(fall)) {
            // The path that does not take the branch goes on as if it were not
            // there: under the branch's own parent. A conditional first
            // instruction has none; its fall-through hangs under it instead.
            link(n->parents.empty() ? n : n->parents.front(), fall);
        }
        for (uint64_t d : next)
            if (d >= begin && d < end && !known.count(d)) link(n, d);
    }
}

void CExecutionPathTree::Reset() {
    startAddress = kExecPathTreeNone;
    Free();
}

void CExecutionPathTree::Free() {
    std::deque<CExecutionPathNode*> work;
    if (root) work.push_back(root);
    while (!work.empty()) {
        CExecutionPathNode* n = work.front();
        work.pop_front();
        for (CExecutionPathNode* c : n->children) work.push_back(c);
        delete n;
    }
    root = nullptr;
}

void CExecutionPathTree::Dump(const QString& prefix, const QString& indent, const CExecutionPathNode* node, bool last,
                              const std::function<void(const QString&)>& out) {
    struct Item {
        const CExecutionPathNode* node;
        QString indent;
        bool last;
    };
    std::vector<Item> stack;
    if (node) stack.push_back({node, indent, last});
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        out(prefix + it.indent + "+-0x" + ExecPathTreeHex(it.node->info.address) + ": " + KindText(it.node->info));
        const QString childIndent = it.indent + (it.last ? "  " : "| ");
        const auto& kids = it.node->children;
        for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], childIndent, i + 1 == kids.size()});
    }
}
