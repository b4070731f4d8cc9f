#include "reg_tree.h"

#include "core_plugin.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

int PluginRegisterPosition(uint32_t index) {
    const CorePluginApi& api = CORE_PluginApi();
    if (!api.GetRegIndex || !CORE_PluginInitialised()) return -1;
    const uint32_t count = CORE_StaticInfo().regCount;
    for (uint32_t i = 0; i < count; ++i)
        if (api.GetRegIndex(i) == int(index)) return int(i);
    return -1;
}

int (*g_corePosition)(uint32_t) = &PluginRegisterPosition;

// How many trees hold each file in a given state. Windows of the same files
// share one tree, but a window whose files changed reads a tree of its own
// while others keep the old one: the first load prints a broken file's
// complaints, the others stay quiet; a changed file is a new state. Trees load
// beside the GUI, one thread each.
std::mutex g_holdersMutex;
QHash<QString, int>& HoldersByFileState() {
    static QHash<QString, int> holders;
    return holders;
}
int64_t g_nodeLimit = 1000000;

// The trees the models show, by the state of their files: a second window of
// the same files shows the first one's tree. Not owning: a tree goes with the
// last model that holds it. GUI thread.
QHash<QString, std::weak_ptr<CRegisterTree>>& SharedTrees() {
    static QHash<QString, std::weak_ptr<CRegisterTree>> trees;
    return trees;
}

// The nodes in the order a multi-map by name holds them: names sorted, and
// among namesakes the node filed last first. Filed in this order, each at the
// map's end, the map grows without a search per node; only the distinct names
// are sorted (a large description has hundreds of thousands of registers and
// few names).
std::vector<CNode*> InMapOrder(const std::vector<CNode*>& filed) {
    QHash<QString, int> idOfName;
    std::vector<const QString*> names;
    std::vector<int> ids(filed.size());
    for (size_t i = 0; i < filed.size(); ++i) {
        auto it = idOfName.constFind(filed[i]->name);
        if (it == idOfName.cend()) {
            it = idOfName.insert(filed[i]->name, int(names.size()));
            names.push_back(&filed[i]->name);
        }
        ids[i] = *it;
    }
    std::vector<int> sorted(names.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(), [&](int a, int b) { return *names[size_t(a)] < *names[size_t(b)]; });
    std::vector<size_t> count(names.size(), 0), place(names.size());
    for (int id : ids) ++count[size_t(id)];
    size_t at = 0;
    for (int id : sorted) {
        place[size_t(id)] = at;
        at += count[size_t(id)];
    }
    std::vector<CNode*> ordered(filed.size());
    for (size_t i = filed.size(); i-- > 0;) ordered[place[size_t(ids[i])]++] = filed[i];
    return ordered;
}

}  // namespace

void CRegisterTree::SetCoreRegisterPosition(int (*position)(uint32_t index)) {
    g_corePosition = position ? position : &PluginRegisterPosition;
}

int64_t CRegisterTree::NodeLimit() { return g_nodeLimit; }
void CRegisterTree::SetNodeLimit(int64_t nodes) { g_nodeLimit = nodes > 0 ? nodes : 1000000; }

void CRegisterTree::RemoveAll() {
    qDeleteAll(topNodes);
    topNodes.clear();
    delete deviceNode_;
    deviceNode_ = nullptr;
    nodesByKind.clear();
    loadedFiles.clear();
    cpuRegsByKey.clear();
    nameIndex.clear();
    ReleaseFiles();
}

void CRegisterTree::Swap(CRegisterTree& other) {
    std::swap(topNodes, other.topNodes);
    std::swap(nodesByKind, other.nodesByKind);
    std::swap(cpuRegsByKey, other.cpuRegsByKey);
    std::swap(nameIndex, other.nameIndex);
    std::swap(loadedFiles, other.loadedFiles);
    std::swap(deviceNode_, other.deviceNode_);
    std::swap(heldFiles_, other.heldFiles_);
}

void CRegisterTree::NoteProgress(qsizetype done, qsizetype total) {
    const int at = progressBase_ + int(total > 0 ? int64_t(progressSpan_) * done / total : progressSpan_);
    if (at > loadPermille_.load(std::memory_order_relaxed)) loadPermille_.store(at, std::memory_order_relaxed);
}

QString CRegisterTree::FileState(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral("%1\n%2\n%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

QString CRegisterTree::SharedTreeKey(const QStringList& files) {
    QStringList states;
    for (const QString& f : files) states << FileState(f);
    states.sort();
    states.removeDuplicates();
    return states.join(QStringLiteral("\n\n"));
}

std::shared_ptr<CRegisterTree> CRegisterTree::Shared(const QString& key) {
    QHash<QString, std::weak_ptr<CRegisterTree>>& trees = SharedTrees();
    for (auto it = trees.begin(); it != trees.end();) it = it->expired() ? trees.erase(it) : std::next(it);
    return trees.value(key).lock();
}

void CRegisterTree::Share(const QString& key, const std::shared_ptr<CRegisterTree>& tree) {
    Unshare(tree.get());
    SharedTrees().insert(key, tree);
}

void CRegisterTree::Unshare(const CRegisterTree* tree) {
    QHash<QString, std::weak_ptr<CRegisterTree>>& trees = SharedTrees();
    for (auto it = trees.begin(); it != trees.end();) {
        const std::shared_ptr<CRegisterTree> held = it->lock();
        it = !held || held.get() == tree ? trees.erase(it) : std::next(it);
    }
}

int CRegisterTree::TreesHolding(const QString& path) {
    std::lock_guard<std::mutex> lock(g_holdersMutex);
    return HoldersByFileState().value(FileState(path));
}

bool CRegisterTree::HoldFile(const QString& path) {
    const QString state = FileState(path);
    heldFiles_ << state;
    std::lock_guard<std::mutex> lock(g_holdersMutex);
    return HoldersByFileState()[state]++ > 0;
}

void CRegisterTree::ReleaseFiles() {
    std::lock_guard<std::mutex> lock(g_holdersMutex);
    QHash<QString, int>& holders = HoldersByFileState();
    for (const QString& state : std::as_const(heldFiles_))
        if (--holders[state] <= 0) holders.remove(state);
    heldFiles_.clear();
}

void CRegisterTree::FileSubtree(CNode* node, std::vector<CNode*>* registers) {
    if (node->kind == RK_CPU_GROUP) nodesByKind[RK_CPU_GROUP].insert(node->name, node);
    if (node->kind == RK_REGISTER) {
        auto* reg = static_cast<CRegister*>(node);
        registers->push_back(reg);
        const int parentKind = reg->parent ? reg->parent->kind : RK_NONE;
        if ((parentKind == RK_CPU_GROUP || parentKind == RK_SUB_GROUP) && IsIndexedCpuRegister(reg) &&
            reg->indexCount > 0) {
            const int32_t key = GetCpuRegIndex(reg);
            if (!cpuRegsByKey.contains(key, reg)) cpuRegsByKey.insert(key, reg);
        }
    }
    for (CNode* c : std::as_const(node->children)) FileSubtree(c, registers);
}

void CRegisterTree::RebuildTables() {
    nodesByKind.remove(RK_CPU_GROUP);
    nodesByKind.remove(RK_REGISTER);
    cpuRegsByKey.clear();
    std::vector<CNode*> registers;
    for (CNode* top : std::as_const(topNodes)) FileSubtree(top, &registers);
    if (registers.empty()) return;
    QMultiMap<QString, CNode*>& byName = nodesByKind[RK_REGISTER];
    for (CNode* reg : InMapOrder(registers)) byName.insert(byName.cend(), reg->name, reg);
}

CRegister* CRegisterTree::FindRegister(const QString& name, bool exact) const {
    const uint32_t key = RegNameKey(name, exact);
    if (CNode* only = nameIndex.Single(key))
        return only->kind == RK_REGISTER ? static_cast<CRegister*>(only) : nullptr;
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return static_cast<CRegister*>(nameIndex.FindIf(key, [&](const CNode* c) {
        if (c->kind != RK_REGISTER) return false;
        return c->TopAncestor()->kind == RK_MM_ROOT ? c->GetFullPath().compare(name, cs) == 0
                                                    : GetNodeNames(c).contains(name, cs);
    }));
}

int32_t CRegisterTree::GetCpuRegIndex(const CNode* node) {
    if (!node || node->kind != RK_REGISTER) return -1;
    const auto* reg = static_cast<const CRegister*>(node);
    if (IsMemoryMappedRegister(reg)) {
        bool valid = false;
        return int32_t(uint32_t(GetNodeAddress(reg, &valid)));
    }
    if (!reg->csrId.isEmpty()) return int32_t(uint32_t(qHash(reg->csrId, 0)));
    if (reg->indexCount == 1) return CpuRegIdOfIndex(reg->indices[0]);
    int32_t id = -1;
    if (reg->indexCount > 0) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < reg->indexCount && i < 8; ++i) sum += reg->indices[i] + 100000u * (i + 1);
        id = int32_t(sum);
    }
    return id;
}

// A core register goes by its position in the plug-in's register list, any
// other by its index offset past those positions.
int32_t CRegisterTree::CpuRegIdOfIndex(uint32_t index) {
    const int32_t position = g_corePosition(index);
    return position != -1 ? position : int32_t(index + 100000u);
}

uint64_t CRegisterTree::GetNodeAddress(const CNode* node, bool* valid) {
    bool ok = false;
    uint64_t address = 0;
    if (node) {
        switch (node->kind) {
        case RK_PERIPHERAL:
            address = static_cast<const CPeripheral*>(node)->baseAddress;
            ok = true;
            break;
        case RK_CLUSTER:
            address = GetNodeAddress(node->parent, &ok) + static_cast<const CCluster*>(node)->addressOffset;
            break;
        case RK_REGISTER:
            if (IsMemoryMappedRegister(node))
                address = GetNodeAddress(node->parent, &ok) + static_cast<const CRegister*>(node)->addressOffset;
            break;
        case RK_FIELD:
            address = GetNodeAddress(node->parent, &ok);
            break;
        default:
            break;
        }
    }
    if (!ok) address = 0;
    if (valid) *valid = ok;
    return address;
}

bool CRegisterTree::IsMemoryMappedRegister(const CNode* node) {
    if (!node || node->kind != RK_REGISTER || !node->parent) return false;
    if (node->parent->kind == RK_PERIPHERAL) return true;
    if (node->parent->kind != RK_CLUSTER) return false;
    for (const CNode* a = node->parent; a; a = a->parent)
        if (a->kind == RK_PERIPHERAL) return true;
    return false;
}

bool CRegisterTree::HasCsrId(const CNode* node) {
    return node && node->kind == RK_REGISTER && !IsMemoryMappedRegister(node) &&
           !static_cast<const CRegister*>(node)->csrId.isEmpty();
}

bool CRegisterTree::IsIndexedCpuRegister(const CNode* node) {
    if (!node) return true;
    return node->kind == RK_REGISTER && !IsMemoryMappedRegister(node) && !HasCsrId(node);
}

QList<CRegister*> CRegisterTree::CollectRegisters(CNode* node, bool recursive) {
    QList<CRegister*> out;
    if (!node) return out;
    if (node->kind == RK_REGISTER) return {static_cast<CRegister*>(node)};
    if (recursive) {
        for (CNode* c : std::as_const(node->children)) out += CollectRegisters(c, true);
    } else if (node->kind == RK_CPU_GROUP || node->kind == RK_SUB_GROUP) {
        for (CNode* c : std::as_const(node->children))
            if (c->kind == RK_REGISTER) out.append(static_cast<CRegister*>(c));
    }
    return out;
}
