/*
 * Holds the tree of CPU and memory-mapped registers behind the register view: it loads the
 * description files, asks the target for values, keeps the answers and turns them into text, tool
 * tips, edits and check states. A row's request marks it as requested and sends a read; the answer
 * comes later through the OnDevice handlers, which look up who waited, store or drop the value and
 * mark the rows as done. Models may share one tree, but values, pending reads and checks belong to
 * the single model and are keyed by pointers to the tree's nodes. A change of tree therefore runs
 * inside a model reset with the values cleared first.
 */
#include "registers_model.h"

#include <QPointer>
#include <QSet>

#include <utility>

#include "beside_gui.h"

#include "core_layer.h"
#include "core_regs.h"
#include "device_data_manager.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "reg_access.h"
#include "tool_tip.h"
#include "typed_value.h"
#include "util_numtext.h"

#include <QIcon>

namespace {

bool DeviceConnected() { return RegAccess_Target()->IsConnected(); }

// Two hexadecimal digits for each unit of the core's address size: a size of 4 gives 8 digits.
int AddressDigits() { return int(2 * CORE_GetInfo().addrSize); }

// Connected, dashes stand for a value that has not come or could not be read; offline the cell
// stays empty. Both texts are static because a reference to them is returned.
const QString& NoValueText(bool connected) {
    static const QString dashes = QStringLiteral("--------"), none;
    return connected ? dashes : none;
}

// Values are stored per register, so a field stands for the register above it. Groups and a null
// node give null.
const CRegister* RegisterOf(const CNode* node) {
    if (node && node->kind == RK_FIELD) node = node->parent;
    return node && node->kind == RK_REGISTER ? static_cast<const CRegister*>(node) : nullptr;
}

// A node that is neither field nor register falls back to the register width of the description,
// which is multiplied by 8 to give bits.
int BitsOf(const CNode* node) {
    if (node->kind == RK_FIELD) return static_cast<const CField*>(node)->bitWidth;
    if (node->kind == RK_REGISTER) return int(static_cast<const CRegister*>(node)->size);
    return 8 * RegDesc_RegisterWidth();
}

}  // namespace

// A pointer instead of a direct call: the model's connection checks go through it, so replacing it
// changes the answer for requests, texts, gray states and edit flags alike.
bool (*CRegistersDataModel::s_connected)() = &DeviceConnected;

CRegistersDataModel::CRegistersDataModel(QAbstractItemView* view)
    : CTableModel(view), tree_(std::make_shared<CRegisterTree>()) {}

// The comma expression calls Tree() first, for its side effect only: it finishes the source's
// load, so that the pointer copied after it is the loaded tree and not the empty one shown
// meanwhile. The tree is shared, not duplicated; the new model starts without values and checks.
CRegistersDataModel::CRegistersDataModel(QAbstractItemView* view, const CRegistersDataModel* source)
    : CTableModel(view), tree_((source->Tree(), source->tree_)) {  // a load under way is waited for
    selectionMode = source->selectionMode;
    readOnly = source->readOnly;
    fieldDisplayFormat = source->fieldDisplayFormat;
}

CRegistersDataModel::~CRegistersDataModel() {
    RegAccess_CancelRequests(this);  // the data manager must not answer a model that is gone
}

namespace {

// The readings under way beside the GUI, by the state of their files: a model
// that asks for the same files meanwhile waits for the same reading. GUI thread.
template <class Reading>
QHash<QString, std::weak_ptr<Reading>>& Readings() {
    // The pointers are weak, so an entry does not keep its reading alive. One whose reading is
    // gone locks to null and counts as no entry.
    static QHash<QString, std::weak_ptr<Reading>> readings;
    return readings;
}

}  // namespace

// Checks are pointers to registers, so they may stay only if the new tree still has the same
// nodes, as when a tree has been read further. Callers clear the values and reset the model around
// this call; neither is done here.
void CRegistersDataModel::UseTree(std::shared_ptr<CRegisterTree> tree, bool keepChecks) {
    tree_ = std::move(tree);
    if (!keepChecks) checked_.clear();
}

// Has to run before the tree is modified. With a use count above 1 somebody else holds the tree,
// so this model moves to an empty one and loses its checks; a sole owner goes on with the tree it
// has, nodes and checks included.
void CRegistersDataModel::OwnTree() {
    if (tree_.use_count() > 1)
        UseTree(std::make_shared<CRegisterTree>(), false);  // the others keep showing theirs
    else
        CRegisterTree::Unshare(tree_.get());  // it is about to change
}

// Loads within the call and returns with the tree filled. The same set of files leaves the tree as
// it is; a tree already shared under the key of these files is taken over; otherwise the files are
// read into this model's own tree, which is then offered for sharing.
void CRegistersDataModel::LoadFiles(const QStringList& files) {
    FinishLoad();
    BeginResetModel();
    ResetValues();
    // Compared as sets, so order and repeated names do not count: {a, b} after {b, a} reads
    // nothing.
    const QSet<QString> wanted(files.begin(), files.end());
    const QSet<QString> had(tree_->loadedFiles.begin(), tree_->loadedFiles.end());
    if (wanted != had) {
        const QString key = CRegisterTree::SharedTreeKey(files);
        if (std::shared_ptr<CRegisterTree> shared = CRegisterTree::Shared(key)) {
            UseTree(shared, false);
        } else {
            OwnTree();
            // With {a} loaded and {a, b} wanted the checks stay. With {a, b} loaded and {a} wanted
            // they have to go before the load, since they would point at nodes that no longer
            // exist.
            if (!wanted.contains(had)) checked_.clear();  // read again from the start: new nodes
            tree_->LoadFiles(files);
            CRegisterTree::Share(key, tree_);
        }
    } else if (tree_.use_count() == 1) {
        // Done by a sole owner only: the list is part of the tree, and changing its order in a
        // shared one would change it for the other models too.
        tree_->loadedFiles = files;  // the list's order, as a load would leave it
    }
    EndResetModel();
}

CRegisterTree& CRegistersDataModel::Tree() const {
    // What runs after a load may start the next one (files added meanwhile).
    while (pending_) const_cast<CRegistersDataModel*>(this)->FinishLoad();
    return *tree_;
}

// Starts the reading and returns; `loaded` runs once the tree is in the model. When nothing has to
// be read it runs before this call returns, so the caller must be ready for it by then. A second
// model asking for the same key joins the reading under way instead of starting another.
void CRegistersDataModel::LoadFilesBesideGui(const QStringList& files, const std::function<void()>& loaded) {
    FinishLoad();
    // The same files again: nothing to read, the tree stays as it is.
    const QSet<QString> wanted(files.begin(), files.end());
    const QSet<QString> had(tree_->loadedFiles.begin(), tree_->loadedFiles.end());
    const QString key = CRegisterTree::SharedTreeKey(files);
    if (wanted == had || CRegisterTree::Shared(key)) {
        LoadFiles(files);  // another window's tree of the same files, when there is one
        loaded();
        return;
    }
    auto load = std::make_shared<PendingLoad>();
    load->loaded = loaded;
    QHash<QString, std::weak_ptr<Reading>>& readings = Readings<Reading>();
    // Null both when the key is unknown and when its reading has ended and been released; a new
    // reading starts in either case.
    std::shared_ptr<Reading> reading = readings.value(key).lock();
    BeginResetModel();
    ResetValues();
    if (reading) {
        // Somebody else is reading these files. This model shows an empty tree until then and
        // takes the finished one in FinishLoad().
        UseTree(std::make_shared<CRegisterTree>(), false);
    } else {
        reading = std::make_shared<Reading>();
        reading->key = key;
        // The reading changes the tree in another thread, so it must not work on one that other
        // models show. After the exchange below this model does not show it either.
        OwnTree();
        // The files of this model's own tree are read on from where they are.
        reading->tree = std::exchange(tree_, std::make_shared<CRegisterTree>());
        // The checks outlast the wait only if the files wanted include those already loaded, as in
        // LoadFiles(). If OwnTree() has just moved to a new tree, they are empty already.
        load->keepChecks = wanted.contains(had);
        // Held by pointer because a promise cannot be copied, while the function object that
        // captures it may have to be. The shared future made from it lets several models wait for
        // the one reading.
        auto read = std::make_shared<std::promise<void>>();
        reading->read = read->get_future().share();
        readings.insert(key, reading);
        // The work and its progress query hold the tree through this pointer, so it lives until
        // the reading ends even if the model is destroyed before.
        const std::shared_ptr<CRegisterTree> working = reading->tree;
        BesideGui::Start(
            [working, files, read](const BesideGui::PostToGui&) {
                working->LoadFiles(files);
                // Set only after LoadFiles() has returned: whoever waits on the future may use the
                // tree as soon as the wait ends.
                read->set_value();
            },
            tr("Loading register descriptions..."), [working] { return working->LoadPermille(); },
            [reading] {
                // The entry goes before the callbacks run, because one of them may ask for files
                // again and must not join a reading that is over. The list is exchanged for an
                // empty one for the same reason: the loop then runs over a copy that nobody
                // appends to.
                Readings<Reading>().remove(reading->key);
                // Each model waiting, unless a query has waited for the tree and shown it already.
                for (const std::function<void()>& done : std::exchange(reading->whenRead, {})) done();
            });
    }
    EndResetModel();
    load->reading = reading;
    pending_ = load;
    QPointer<CRegistersDataModel> self(this);
    // The load owns the reading and the reading owns this callback, so a strong pointer to the
    // load would close a circle and keep both alive for good.
    const std::weak_ptr<PendingLoad> mine = load;  // the reading holds no load: the model does
    reading->whenRead.append([self, mine] {
        // The model may have been destroyed, a query may have finished this load already, or a
        // later load may have taken its place. In these cases there is nothing left to do for this
        // callback.
        if (self && self->pending_ && self->pending_ == mine.lock()) self->FinishLoad();
    });
}

// Puts the finished tree into the model; without a pending load it does nothing. Called when the
// reading is done, the wait returns at once. Called from Tree() or from the start of another load,
// it blocks until the files are read.
void CRegistersDataModel::FinishLoad() {
    if (!pending_) return;
    // Taken out of pending_ before the reset: views react to its signals and may come back through
    // Tree(), which then finds no load to finish instead of entering this one again.
    const std::shared_ptr<PendingLoad> load = std::exchange(pending_, nullptr);
    load->reading->read.wait();
    BeginResetModel();
    ResetValues();
    UseTree(load->reading->tree, load->keepChecks);
    CRegisterTree::Share(load->reading->key, tree_);
    EndResetModel();
    // Comes last, when the reset is over and the tree is in place, since the callback may query
    // the model or start the next load.
    load->loaded();
}

void CRegistersDataModel::Clear() {
    FinishLoad();
    BeginResetModel();
    ResetValues();
    UseTree(std::make_shared<CRegisterTree>(), false);  // other windows may still show the tree
    EndResetModel();
}

// ---- structure ---------------------------------------------------------------------

CNode* CRegistersDataModel::NodeOf(const QModelIndex& index) const {
    // An index carries its node's pointer. One from another model, such as a proxy, gives null,
    // because its internal pointer is something else.
    return index.isValid() && index.model() == this ? static_cast<CNode*>(index.internalPointer()) : nullptr;
}

// Children hang below column 0 only, here as in rowCount(); the two have to agree, or a view would
// ask for rows that do not exist. Positions out of range give an invalid index.
QModelIndex CRegistersDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount) return {};
    if (!parent.isValid()) return row < tree_->topNodes.size() ? createIndex(row, column, tree_->topNodes[row]) : QModelIndex();
    CNode* p = NodeOf(parent);
    if (!p || parent.column() != 0 || row >= p->children.size()) return {};
    return createIndex(row, column, p->children[row]);
}

// Uses the row number stored in the parent node, so that number has to match the node's place
// among its siblings. Top-level nodes have no parent and give an invalid index.
QModelIndex CRegistersDataModel::parent(const QModelIndex& index) const {
    CNode* n = NodeOf(index);
    if (!n || !n->parent) return {};
    return createIndex(n->parent->row, 0, n->parent);
}

int CRegistersDataModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(tree_->topNodes.size());
    if (parent.column() != 0) return 0;
    CNode* p = NodeOf(parent);
    return p ? int(p->children.size()) : 0;
}

// Builds the path up to the top node and walks it down again, looking each node up among its
// siblings. A node that is not part of the current tree therefore gives an invalid index, as does
// a path of more than 100 levels. The node is dereferenced on the way, so it must still exist.
QModelIndex CRegistersDataModel::IndexOfNode(const CNode* node, int column) const {
    if (!node) return {};
    QList<const CNode*> chain;
    for (const CNode* n = node; n; n = n->parent) chain.prepend(n);
    if (chain.size() > 100 || !tree_->topNodes.contains(const_cast<CNode*>(chain.first()))) return {};
    QModelIndex index;
    for (const CNode* n : chain) {
        const QList<CNode*>& siblings = n->parent ? n->parent->children : tree_->topNodes;
        const qsizetype row = siblings.indexOf(const_cast<CNode*>(n));
        if (row < 0) return {};
        index = this->index(int(row), 0, index);
    }
    return index.siblingAtColumn(column);
}

// ---- values ----------------------------------------------------------------------------

void CRegistersDataModel::RequestItemData(const QModelIndex& index) {
    // The read state belongs to the row and is kept in column 0, whichever cell asked. What
    // follows is tried in order: nothing to read, read at once, read with the status register's
    // group, and last the request to the target in RequestRead().
    const QModelIndex row = index.siblingAtColumn(0);
    const CNode* node = NodeOf(row);
    const CRegister* reg = RegisterOf(node);
    const bool modeItem = IsCpuModeItem(node);
    if (modeItem) reg = ModeRegister();  // the mode comes from the status register
    RegisterTargetAccess* t = RegAccess_Target();
    // An outer frame's or a task's CPU registers are not the target's: nothing is read for them.
    const bool otherContext = reg && CRegisterTree::IsIndexedCpuRegister(reg) && (frameActive_ || t->IsTaskSelected());
    const bool connected = s_connected();
    // A running target is asked only for memory-mapped registers, and only with background access.
    const bool mayRead =
        !connected || t->IsHalted() || (reg && CRegisterTree::IsMemoryMappedRegister(reg) && t->BackgroundAccess());
    // A register with a read action is not read just to be shown, because reading it would change
    // the device. READ_STATE_VALID means here that the request is settled, not that there is a
    // value: that is up to GetCachedValue().
    if (!reg || reg->readAction != RA_NONE || otherContext || !mayRead) {
        SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_VALID, false, true);
        return;
    }
    // Without a connection the caches and the snapshot's table answer at once.
    if (!connected || GetSynchronousData()) {
        ReadNow(reg);
        SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_VALID, false, true);
        EmitDataChanged(row, row.siblingAtColumn(kColumnCount - 1));
        return;
    }
    if (modeItem) {
        // Shown from the status register's value once its group is read.
        SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_VALID, false, true);
        // The answer for the group also repaints the mode item, in FinishGroups(). If the status
        // register's parent is not a group that can be read as one, it is read directly.
        if (!RequestGroupRead(reg->parent)) ReadNow(reg);
        return;
    }
    RequestRead(reg, row);
}

// Reads within the call. On failure the former value is removed, so that an outdated number does
// not stay on show.
void CRegistersDataModel::ReadNow(const CRegister* reg) {
    uint64_t v = 0, h = 0;
    if (ReadRegisterValue(reg, &v, &h)) {
        values_.insert(reg, {v, h});
    } else {
        values_.remove(reg);
    }
}

// Collects the register numbers of the group's own registers; those of nested groups are left out,
// as they are read with their group. The order matters: FinishGroups() finds the waiting group by
// comparing this very list with the one in the answer.
bool CRegistersDataModel::CollectGroupIndices(const CNode* group, QList<uint32_t>* indices) {
    indices->clear();
    for (const CNode* c : group->children) {
        if (c->kind != RK_REGISTER || !CRegisterTree::IsIndexedCpuRegister(c)) continue;
        const auto* reg = static_cast<const CRegister*>(c);
        for (uint32_t i = 0; i < reg->indexCount && i < 8; ++i) {
            if (indices->size() >= kMaxGroupIndices) return false;  // the 1000th index fails the whole group
            indices->append(reg->indices[i]);
        }
    }
    return true;
}

// Picks one of three ways by the kind of register: memory by address, CSR by name, indexed CPU
// register by its group. In the first two the row is marked and the register noted as pending
// before the target is asked.
void CRegistersDataModel::RequestRead(const CRegister* reg, const QModelIndex& row) {
    RegisterTargetAccess* t = RegAccess_Target();
    if (CRegisterTree::IsMemoryMappedRegister(reg)) {
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(reg, &valid);
        const uint64_t bytes = reg->size / 8;
        // Only whole values of these sizes are asked for: 32 bits are 4 bytes and pass, 24 bits
        // are 3 bytes and do not.
        if (!valid || (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)) {
            values_.remove(reg);  // never read: the data manager reads values of 1, 2, 4 or 8 bytes
            SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_VALID, true, true);
            return;
        }
        SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_REQUESTED, true, true);
        // Noted before the request, so that an answer arriving during the call finds its register.
        // Several registers may share an address, and the test keeps the same one from being
        // entered twice.
        if (!pendingMem_.contains(address, reg)) pendingMem_.insert(address, reg);
        // Any state but CACHE_PENDING means no answer is still to come. If one came during the
        // call, its handler has removed the entry, remove() gives 0 and the stored value stays.
        // Only an entry that is still there stands for a refusal.
        if (t->RequestMem(this, address, uint32_t(bytes)) != CACHE_PENDING && pendingMem_.remove(address, reg) > 0) {
            // Refused without an answer (memory not accessible now).
            values_.remove(reg);
            MarkDone(reg);
        }
        return;
    }
    if (CRegisterTree::HasCsrId(reg)) {
        const QByteArray csr = reg->csrId.toUtf8();
        SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_REQUESTED, true, true);
        if (!pendingCsr_.contains(csr, reg)) pendingCsr_.insert(csr, reg);
        // The same order and test as for memory, with the name's UTF-8 bytes as the key. The
        // answer has to carry the name in the same bytes to be matched.
        if (t->RequestSysReg(this, csr.constData()) != CACHE_PENDING && pendingCsr_.remove(csr, reg) > 0) {
            values_.remove(reg);
            MarkDone(reg);
        }
        return;
    }
    // An indexed CPU register is read with its group: the group's rows wait for it.
    const CNode* group = reg->parent;
    if (IsReadableGroup(group)) {
        SetItemRoleValue(IndexOfNode(group), ROLE_READ_STATE, READ_STATE_REQUESTED, true, false);
        RequestGroupRead(group);
        return;
    }
    ReadNow(reg);  // not in a group that can be read as one
    SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_VALID, false, true);
}

bool CRegistersDataModel::IsReadableGroup(const CNode* group) {
    return group && (group->kind == RK_CPU_GROUP || group->kind == RK_SUB_GROUP);
}

// False means only that the node is not a CPU group or subgroup, and the caller then has to read
// the register some other way. True covers the rest: asked now, asked before, or settled without a
// read.
bool CRegistersDataModel::RequestGroupRead(const CNode* group) {
    if (!IsReadableGroup(group)) return false;
    QList<uint32_t> indices;
    if (!CollectGroupIndices(group, &indices) || indices.isEmpty()) {
        MarkDone(group);  // too many indices: the group is not read
        return true;
    }
    const bool asked = pendingGroups_.contains(group);
    pendingGroups_.insert(group, indices);
    if (asked) return true;  // its answer is on the way
    const int state = RegAccess_Target()->RequestRegs(this, uint32_t(indices.size()), indices.constData());
    if (state != CACHE_PENDING && pendingGroups_.remove(group) > 0) {
        // Refused without an answer: the values of the group's own registers go, so that its rows
        // do not go on showing old numbers as if they had just been read.
        for (const CNode* c : group->children)
            if (c->kind == RK_REGISTER) values_.remove(static_cast<const CRegister*>(c));
        MarkDone(group);
    }
    return true;
}

// Settles a row whether or not a value came; the text then shows the value or the dashes. A node
// that is no longer in the tree has no row and is passed over.
void CRegistersDataModel::MarkDone(const CNode* node) {
    const QModelIndex row = IndexOfNode(node);
    if (!row.isValid()) return;
    SetItemRoleValue(row, ROLE_READ_STATE, READ_STATE_VALID, true, true);
    EmitDataChanged(row, row.siblingAtColumn(kColumnCount - 1));
}

// Null data reports a failed read and drops the value; a null status counts the bytes as valid,
// while one bad byte spoils the whole value. The lowest address holds the lowest byte: 78 56 34 12
// becomes 0x12345678. An entry of another size stays pending for an answer of its own size.
void CRegistersDataModel::FinishMem(uint64_t address, uint32_t bytes, const uint8_t* data, const uint8_t* status) {
    // A list of its own, because the loop removes entries from pendingMem_ while it runs.
    const QList<const CRegister*> regs = pendingMem_.values(address);
    for (const CRegister* reg : regs) {
        if (reg->size / 8 != bytes) continue;  // another register at the address
        pendingMem_.remove(address, reg);
        bool valid = data != nullptr;
        uint64_t v = 0;
        for (uint32_t i = 0; valid && i < bytes; ++i) {
            valid = !status || status[i] == CACHE_VALID;
            v |= uint64_t(data[i]) << (8 * i);
        }
        if (valid)
            values_.insert(reg, {v, 0});
        else
            values_.remove(reg);
        MarkDone(reg);
    }
}

namespace {
// No zone name, an empty one and "Default" mean the same zone. RequestRead() names no zone, so
// answers for other zones do not belong to its requests.
bool IsDefaultZone(const char* zone) { return !zone || !*zone || QByteArray(zone) == "Default"; }
bool IsValueByteCount(uint32_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }
}  // namespace

void CRegistersDataModel::OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) {
    if (!data || !IsValueByteCount(n) || !IsDefaultZone(zone) || rowCount() == 0) return;
    FinishMem(addr, n, data, status);
}

void CRegistersDataModel::OnDeviceReadMemFailed(U64 addr, U32 n, const char* zone) {
    if (!IsValueByteCount(n) || !IsDefaultZone(zone)) return;
    FinishMem(addr, n, nullptr, nullptr);
}

// Null values report that the read failed; the same path then removes values instead of storing
// them. An answer belongs to a group only if its list equals the one asked for in length and
// order. Groups that asked with equal lists are settled together by one answer.
void CRegistersDataModel::FinishGroups(uint32_t count, const uint32_t* indices, const uint64_t* values, const uint8_t* status) {
    const QList<uint32_t> list(indices, indices + count);
    QList<const CNode*> done;
    for (auto it = pendingGroups_.cbegin(); it != pendingGroups_.cend(); ++it)
        if (it.value() == list) done << it.key();
    if (done.isEmpty()) return;  // nobody waits for this list
    // The groups are collected first and removed afterwards, since removing them during the search
    // would invalidate its iterator.
    for (const CNode* group : done) pendingGroups_.remove(group);
    // Every register whose parts are all in the list takes its value (also in other groups).
    QHash<uint32_t, int> position;
    // Maps a register number to its place in the answer: for the list {4, 7}, 4 is at 0 and 7 at
    // 1.
    for (uint32_t i = 0; i < count; ++i) position.insert(indices[i], int(i));
    auto take = [&](const CRegister* reg) {
        const uint32_t n = std::min<uint32_t>(reg->indexCount, 8);
        uint64_t parts[8] = {};
        uint8_t st[8] = {};
        for (uint32_t i = 0; i < n; ++i) {
            const int p = position.value(reg->indices[i], -1);
            // A part that the answer does not hold: the register is left with the value it had,
            // since half a new value would be wrong.
            if (p < 0) return;
            parts[i] = values ? values[p] : 0;
            // Values without a status array count as valid. Without values, each part is passed on
            // as failed and the register loses its value below.
            st[i] = values ? (status ? status[p] : uint8_t(CACHE_VALID)) : uint8_t(CACHE_FAILED);
        }
        uint64_t v = 0, h = 0;
        if (n > 0 && CombineRegisterParts(reg, parts, st, &v, &h)) {
            values_.insert(reg, {v, h});
        } else {
            values_.remove(reg);
        }
    };
    for (const CRegister* reg : std::as_const(tree_->cpuRegsByKey)) take(reg);
    for (const CNode* group : done) MarkDone(group);
    // The rows of other groups sharing these registers repaint. The CPU-mode item
    // is told on its own: a view repaints only the top-level rows of that range,
    // and the item is a child row, which would keep showing no value.
    EmitDataChanged(QModelIndex(), QModelIndex());
    for (const CNode* top : std::as_const(tree_->topNodes))
        for (const CNode* c : top->children)
            if (IsCpuModeItem(c)) {
                const QModelIndex row = IndexOfNode(c);
                if (row.isValid()) EmitDataChanged(row, row.siblingAtColumn(kColumnCount - 1));
            }
}

void CRegistersDataModel::OnDeviceReadRegsDone(U32 count, U32* indices, U64* values, U8* status) {
    if (!indices || !values || count == 0 || rowCount() == 0) return;  // nothing that could be shown
    FinishGroups(count, indices, values, status);
}

void CRegistersDataModel::OnDeviceReadRegsFailed(U32 count, U32* indices) {
    if (!indices || count == 0) return;
    FinishGroups(count, indices, nullptr, nullptr);
}

void CRegistersDataModel::FinishCsr(const QByteArray& name, const uint64_t* value) {
    // Fetched before the entries are removed, as they alone tell which registers wait for this
    // name. One answer settles them together.
    const QList<const CRegister*> regs = pendingCsr_.values(name);
    pendingCsr_.remove(name);
    if (value) RegAccess_RememberCsr(name.constData(), *value);
    for (const CRegister* reg : regs) {
        if (value)
            values_.insert(reg, {*value, 0});
        else
            values_.remove(reg);
        MarkDone(reg);
    }
}

void CRegistersDataModel::OnDeviceReadSysRegDone(const char* name, U64 value) {
    if (!name) return;
    const QByteArray csr(name);
    // An answer that no register here waits for is ignored, so it is not remembered through
    // FinishCsr() either.
    if (!pendingCsr_.contains(csr)) return;
    // The data manager answers a failed read as done with 0.
    const bool failed = RegAccess_Target()->SysRegFailed(name);
    const uint64_t v = value;
    FinishCsr(csr, failed ? nullptr : &v);
}

void CRegistersDataModel::OnDeviceReadSysRegFailed(const char* name) {
    if (name) FinishCsr(QByteArray(name), nullptr);
}

// Makes a row ask for its value again. A field invalidates its whole register, because its bits
// are cut out of the register's value and cannot be renewed alone.
void CRegistersDataModel::InvalidateItem(const QModelIndex& index) {
    const QModelIndex row = index.siblingAtColumn(0);
    CNode* node = NodeOf(row);
    const CRegister* reg = RegisterOf(node);
    if (reg) {
        values_.remove(reg);
        pendingGroups_.remove(reg->parent);  // a read that never answered is asked for again
        // CPU registers and CSRs are read again from the target, not from the data manager's cache.
        if (s_connected() && !CRegisterTree::IsMemoryMappedRegister(reg)) RegAccess_Target()->InvalidateRegs();
    }
    ClearReadState(row);
    // A field's row and its register's row each have a read state; the register's is cleared too,
    // or it would still count as read while its value is gone.
    if (node && node->kind == RK_FIELD) ClearReadState(row.parent());
}

// The maps are keyed by or hold node pointers, so the load and clear methods call this before they
// let go of the tree. An answer still on its way then finds no pending entry and is dropped.
void CRegistersDataModel::ResetValues() {
    values_.clear();
    pendingMem_.clear();
    pendingCsr_.clear();
    pendingGroups_.clear();
    ClearReadStates();
}

// Indexed CPU registers come from the selected call frame if there is one, else from the selected
// task, else from the values read; other registers come from the values read in any case. A
// field's bits are cut out of the low word. On false there is nothing to show and the outputs are
// left untouched; `high` may be null.
bool CRegistersDataModel::GetCachedValue(const CNode* node, uint64_t* value, uint64_t* high) const {
    const CRegister* reg = RegisterOf(node);
    if (!reg) return false;
    uint64_t v = 0, h = 0;
    if (CRegisterTree::IsIndexedCpuRegister(reg) && frameActive_) {
        if (!FrameValue(reg, &v, &h)) return false;
    } else if (CRegisterTree::IsIndexedCpuRegister(reg) && RegAccess_Target()->IsTaskSelected()) {
        if (!TaskValue(reg, &v, &h)) return false;
    } else {
        const auto it = values_.constFind(reg);
        if (it == values_.constEnd()) return false;
        v = it->low;
        h = it->high;
    }
    *value = node->kind == RK_FIELD ? static_cast<const CField*>(node)->ValueIn(v) : v;
    if (high) *high = node->kind == RK_FIELD ? 0 : h;
    return true;
}

bool CRegistersDataModel::IsCpuModeItem(const CNode* node) {
    return node && node->kind == RK_CPU_GROUP && static_cast<const CGroup*>(node)->isCpuModeItem;
}

// The status register is found by its number, among the registers made of a single part. Null when
// the core names none or the tree does not list it; the CPU-mode item then shows no value.
const CRegister* CRegistersDataModel::ModeRegister() const {
    const int index = CORE_ModeRegIndex();
    if (index < 0) return nullptr;
    for (const CRegister* reg : std::as_const(tree_->cpuRegsByKey))
        if (reg->indexCount == 1 && reg->indices[0] == uint32_t(index)) return reg;
    return nullptr;
}

// The place of a CPU register in the frame's arrays: translated when the core has a register set,
// else the number itself. FrameValue() takes a negative result as unknown.
int CRegistersDataModel::FramePosition(uint32_t cpuIndex) {
    return CORE_GetRegisterSet() ? CORE_CoreRegOfIndex(cpuIndex) : int(cpuIndex);
}

// From here on indexed CPU registers show the frame's values, not the live ones. This also holds
// when an array is null: the frame is then active with nothing known, and the rows show dashes.
// The arrays are copied, so the caller need not keep them.
void CRegistersDataModel::SetFrameValues(quint32 count, const quint64* values, const quint8* status) {
    frameActive_ = true;
    frameValues_.clear();
    frameStatus_.clear();
    for (quint32 i = 0; values && status && i < count; ++i) {
        frameValues_ << values[i];
        frameStatus_ << status[i];
    }
    EmitDataChanged(QModelIndex(), QModelIndex());
}

// The live values were kept in values_ meanwhile and show again from here on. No change is
// signalled; telling the views is left to the caller.
void CRegistersDataModel::ClearFrameValues() {
    frameActive_ = false;
    frameValues_.clear();
    frameStatus_.clear();
}

// Status 0 means known. A part that lies outside the frame's arrays or has another status is
// handed on as unknown with value 0, and CombineRegisterParts() decides what becomes of the
// register.
bool CRegistersDataModel::FrameValue(const CRegister* reg, uint64_t* value, uint64_t* high) const {
    const uint32_t n = std::min<uint32_t>(reg->indexCount, 8);
    uint64_t parts[8] = {};
    uint8_t status[8] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const int pos = FramePosition(reg->indices[i]);
        const bool known = pos >= 0 && pos < frameValues_.size() && frameStatus_[pos] == 0;
        parts[i] = known ? frameValues_[pos] : 0;
        status[i] = known ? 0 : 1;
    }
    return CombineRegisterParts(reg, parts, status, value, high);
}

// The parts are fetched on each call and not stored in values_, so the target's own values are
// still there when the task is left.
bool CRegistersDataModel::TaskValue(const CRegister* reg, uint64_t* value, uint64_t* high) const {
    const uint32_t n = std::min<uint32_t>(reg->indexCount, 8);
    uint64_t parts[8] = {};
    uint8_t status[8] = {};
    for (uint32_t i = 0; i < n; ++i)
        if (!RegAccess_Target()->ReadTaskReg(reg->indices[i], &parts[i], &status[i])) status[i] = 1;
    return CombineRegisterParts(reg, parts, status, value, high);
}

// Text of a register with a high word. Format 10 is decimal, 2 binary, anything else hexadecimal.
// The export form leaves out the grouping, so the digits stand in one piece.
QString CRegistersDataModel::WideValueText(uint64_t low, uint64_t high, int format, int bits, bool exportForm) {
    const unsigned __int128 v = (static_cast<unsigned __int128>(high) << 64) | low;
    const bool grouped = !exportForm && UtilHexBlockSeparator() != 0;
    if (format == 10) {
        QString text;
        unsigned __int128 rest = v;
        // Digits come from the low end and are put in front. The test stands at the end of the
        // loop so that the value 0 still gives one digit.
        do {
            text.prepend(QLatin1Char(char('0' + int(rest % 10))));
            rest /= 10;
        } while (rest);
        return text;
    }
    if (format == 2) {
        QString text;
        for (int i = bits - 1; i >= 0; --i) {
            text += QLatin1Char((v >> i) & 1 ? '1' : '0');
            // Groups of four count from the low end, whatever the width: 6 bits are written as 10
            // 0101.
            if (grouped && i > 0 && i % 4 == 0) text += QLatin1Char(' ');
        }
        return text;
    }
    // Hexadecimal: the high word's digits, then the low word's 16, grouped as a 64-bit value is.
    const int highDigits = std::max(1, (bits - 64 + 3) / 4);
    // The high word is as wide as the register needs: 80 bits give (80 - 64 + 3) / 4 = 4 digits,
    // 128 bits give 16. The two words are formatted apart, so the separator between them has to be
    // added here.
    QString text = UtilFormatHex(high, highDigits, false, grouped, true);
    if (grouped) text += QChar(UtilHexBlockSeparator());
    return text + UtilFormatHex(low, 16, false, grouped, true);
}

// Reads back what WideValueText() writes, in the same format. False for a character that is
// neither ASCII nor a digit and for what the number parser refuses; both words are set to 0 before
// anything else.
bool CRegistersDataModel::ParseWideValue(QString text, int format, uint64_t* low, uint64_t* high) {
    *low = *high = 0;
    // Blanks and U+2008 are removed wherever they stand, so a number entered in groups counts as
    // one.
    text.remove(QLatin1Char(' ')).remove(QChar(0x2008));
    const int base = format == 10 ? 10 : format == 2 ? 2 : 16;
    if (base == 16 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    if (base == 2 && text.startsWith(QLatin1String("0b"), Qt::CaseInsensitive)) text = text.mid(2);
    // Any script's decimal digits count, as in the other value edits.
    QByteArray digits;
    for (const QChar c : std::as_const(text)) {
        if (c.isDigit()) digits += char('0' + c.digitValue());
        else if (c.unicode() < 0x80 && c.unicode() != 0) digits += char(c.unicode());
        else return false;
    }
    return UTIL_ParseNumber128(digits.constData(), base, low, high) == 0;
}

// The first format set wins, and 0 means not set: the row's own, then for a field the field format
// or binary, then decimal for a floating-point register without fields, then the window's format
// or hexadecimal. ParseValue() asks here too, so an edit is read in the base in which the cell is
// shown.
int CRegistersDataModel::DisplayFormatOf(const QModelIndex& index, const CNode* node) const {
    const int own = CTableModel::data(index.siblingAtColumn(0), ROLE_DISPLAY_FORMAT).toInt();
    if (own) return own;
    if (node->kind == RK_FIELD) return fieldDisplayFormat ? fieldDisplayFormat : 2;
    const bool floating = node->typeCode == 11 || node->typeCode == 12;
    if (floating && node->GetChildrenOfKinds({RK_FIELD}).isEmpty()) return 10;
    return GetDisplayFormat() ? GetDisplayFormat() : 16;
}

// One letter for each one-bit field, capital when set and small when clear: N and C set, Z and V
// clear, give NzCv. With more than 16 such fields there is no text at all, not a shortened one.
QString CRegistersDataModel::FlagsText(const CRegister* reg, uint64_t value) const {
    QString text;
    int oneBit = 0;
    for (const CNode* c : reg->children) {
        const auto* f = static_cast<const CField*>(c);
        if (c->kind != RK_FIELD || f->bitWidth != 1 || f->name.isEmpty()) continue;
        if (++oneBit > 16) return QString();
        const QChar ch = f->name.at(0);
        text += (value & f->mask) ? ch.toUpper() : ch.toLower();
    }
    return text;
}

// While the target's description is unknown, the count stored in the node has to do. Once it is
// known, the registers are counted one by one, and a branch that the target lacks adds nothing.
int CRegistersDataModel::ListedRegisterCount(const CNode* node) {
    if (RegAccess_TargetLacks(node)) return 0;
    if (!CORE_TargetDescriptionKnown()) return node->registerCount;
    if (node->kind == RK_REGISTER) return 1;
    int n = 0;
    for (const CNode* child : node->children) n += ListedRegisterCount(child);
    return n;
}

// Groups show how many registers they hold, registers and fields their value, the CPU-mode item
// the name of the mode. A value that is not at hand gives NoValueText().
QString CRegistersDataModel::ValueText(const QModelIndex& index, const CNode* node, bool exportForm) const {
    const bool connected = s_connected();
    if (IsCpuModeItem(node)) {
        uint64_t status = 0;
        const CRegister* mode = ModeRegister();
        if (!mode || !GetCachedValue(mode, &status)) return NoValueText(connected);
        return QString::fromStdString(CORE_CpuModeText(status)).left(63);
    }
    switch (node->kind) {
    case RK_CPU_ROOT:
    case RK_CPU_GROUP:
    case RK_SUB_GROUP:
        // The registers listed: those the target has.
        return QStringLiteral("%1 Registers").arg(ListedRegisterCount(node));
    case RK_MM_ROOT:
    case RK_PERIPH_GROUP:
    case RK_PERIPHERAL:
    case RK_CLUSTER:
        return QStringLiteral("%1 Registers").arg(node->registerCount);
    default:
        break;
    }
    const CRegister* reg = RegisterOf(node);
    if (!reg) return QString();
    const uint32_t readAction =
        node->kind == RK_FIELD ? static_cast<const CField*>(node)->readAction : reg->readAction;
    uint64_t value = 0, high = 0;
    // A read action hides the value even if one is at hand, as it would not tell what the device
    // holds now.
    if (readAction != RA_NONE || !GetCachedValue(node, &value, &high)) return NoValueText(connected);
    const int format = DisplayFormatOf(index, node);
    const int bits = BitsOf(node);
    if (IsWideRegister(node)) return WideValueText(value, high, format, bits, exportForm);
    int digits = 0;
    // Hexadecimal digits are rounded up to cover the width: 5 bits give (5 - 1) / 4 + 1 = 2
    // digits, 32 bits give 8. Binary has a digit for each bit, and other formats set no width.
    if (format == 16) digits = (bits - 1) / 4 + 1;
    if (format == 2) digits = bits;
    const int code = node->kind == RK_FIELD ? 10 : node->typeCode;
    uint8_t bytes[8];
    // Lowest byte first, whatever the byte order of the host: 0x1234 becomes 34 12 followed by
    // zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    QString text = UtilValueToText(bytes, nullptr, code, format, digits, false, !exportForm).trimmed();
    if (node->kind == RK_REGISTER && CRegisterTree::IsIndexedCpuRegister(node)) {
        const QString flags = FlagsText(reg, value);
        if (!flags.isEmpty()) text += QStringLiteral(" (") + flags + QLatin1Char(')');
    }
    if (node->kind == RK_FIELD) {
        const auto* f = static_cast<const CField*>(node);
        const auto it = f->enumValues.constFind(value);
        // A named value keeps its number: 1 with the name ON is shown as ON(1). A value without a
        // name stays a plain number.
        if (it != f->enumValues.constEnd() && !it->first.isEmpty()) text = it->first + QLatin1Char('(') + text + QLatin1Char(')');
    }
    return text;
}

QString CRegistersDataModel::GetItemText(const QModelIndex& index, bool exportForm) const {
    const CNode* node = NodeOf(index);
    if (!node) return QString();
    switch (index.column()) {
    case kColName:
        return node->GetDisplayName();
    case kColValue:
        return ValueText(index, node, exportForm);
    case kColAddress: {
        if (node->kind == RK_FIELD) {
            const auto* f = static_cast<const CField*>(node);
            // A field without bits has no range to show; the formula below would give an upper end
            // under its offset.
            if (f->bitWidth == 0) return QString();
            if (f->bitWidth == 1) return QStringLiteral("[%1]").arg(f->bitOffset);
            // High bit first: offset 4 and width 3 give [6:4].
            return QStringLiteral("[%1:%2]").arg(int(f->bitOffset) + int(f->bitWidth) - 1).arg(f->bitOffset);
        }
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(node, &valid);
        if (!valid) return QString();
        return UtilFormatHex(address, AddressDigits(), exportForm, false, !exportForm);
    }
    case kColDescription:
        return node->description;
    default:
        return QString();
    }
}

// The common source of the plain text tip and the shared tool tip window, so both say the same.
// Labels and texts are added in pairs and have equal lengths, which both users rely on.
CRegistersDataModel::RegisterTip CRegistersDataModel::GetRegisterTip(const CNode* node) const {
    RegisterTip tip;
    if (!node) return tip;
    tip.title = node->GetDisplayName();
    tip.description = node->description;
    static const char* const kActions[] = {"None", "set", "clear", "modify", "modifyExternal"};
    auto line = [&](const QString& label, const QString& text) {
        tip.labels << label;
        tip.texts << text;
    };
    // An action number beyond the table is shown as None instead of reading past its end.
    auto sideEffect = [&](uint32_t action) { line(QStringLiteral("read side effect"), QLatin1String(kActions[action <= 4 ? action : 0])); };
    // The register's value: the one shown, else read now.
    uint64_t value = 0, high = 0;
    bool valid = false;
    if (const CRegister* reg = RegisterOf(node))
        valid = GetCachedValue(reg, &value, &high) || ReadRegisterValue(reg, &value, &high);
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        if (reg->readAction) sideEffect(reg->readAction);
        if (valid && IsWideRegister(reg)) {
            line(QStringLiteral("Dec"), WideValueText(value, high, 10, int(reg->size), false));
            line(QStringLiteral("Hex"), QStringLiteral("0x") + WideValueText(value, high, 16, int(reg->size), false));
        } else if (valid) {
            line(QStringLiteral("Dec"), QString::number(value));
            line(QStringLiteral("Hex"), UtilFormatHex(value, int(reg->size + 3) / 4, false, false, true));
            // Only a value that is a printable character as a whole gets this line: 65 adds an A,
            // 0x4141 adds nothing.
            if (value >= 1 && value <= 254 && QChar(char16_t(value)).isPrint()) line(QStringLiteral("Text"), QChar(char16_t(value)));
        }
    } else if (node->kind == RK_FIELD) {
        const auto* f = static_cast<const CField*>(node);
        if (f->readAction) {
            sideEffect(f->readAction);
        } else if (valid) {
            const uint64_t v = f->ValueIn(value);
            const auto it = f->enumValues.constFind(v);
            if (it != f->enumValues.constEnd()) {
                line(QStringLiteral("value"), QString::number(v) + QLatin1Char(' ') +
                                                  (it->second.isEmpty() ? QString() : QLatin1Char('(') + it->second + QLatin1Char(')')));
            } else if (v > 1) {
                // Several bases only above 1, since 0 and 1 look the same in each. A field of 5
                // bits holding 26 gives 2 hexadecimal digits, 26 and 11010.
                line(QStringLiteral("hex"), UtilFormatHex(v, (f->bitWidth - 1) / 4 + 1, false, false, true));
                line(QStringLiteral("dec"), QString::number(v));
                line(QStringLiteral("bin"), QStringLiteral("%1").arg(v, f->bitWidth, 2, QLatin1Char('0')));
                if (QChar(char16_t(v & 0xFF)).isPrint()) line(QStringLiteral("ascii"), QChar(char16_t(v & 0xFF)));
            } else {
                line(QStringLiteral("value"), QString::number(v));
            }
        }
    }
    bool hasAddress = false;
    const uint64_t address = CRegisterTree::GetNodeAddress(node, &hasAddress);
    if (hasAddress && (node->kind == RK_REGISTER || node->kind == RK_PERIPHERAL))
        line(QStringLiteral("Address"), UtilFormatHex(address, AddressDigits(), false, false, true));
    return tip;
}

QString CRegistersDataModel::GetToolTipText(const CNode* node) const {
    const RegisterTip tip = GetRegisterTip(node);
    QStringList lines;
    if (!tip.title.isEmpty()) lines << tip.title;
    if (!tip.description.isEmpty()) lines << tip.description;
    for (qsizetype i = 0; i < tip.labels.size(); ++i) lines << tip.labels[i] + QStringLiteral(": ") + tip.texts[i];
    return lines.join(QLatin1Char('\n'));
}

// Fills the one tool tip window shared by the program. It is hidden first, so that the old tip is
// not seen changing; showing it is left to the caller.
void CRegistersDataModel::GetRegisterToolTip(const CNode* node) const {
    const RegisterTip tip = GetRegisterTip(node);
    CToolTip* shared = CToolTip::Instance();
    shared->Hide();
    shared->Title = tip.title;
    shared->SetDetails(tip.description);
    shared->SetLines(tip.labels, tip.texts);
}

// ---- grayed rows ---------------------------------------------------------------------------

bool CRegistersDataModel::IsGrayedOffline(const CNode* node) const {
    // A register is gray while it has no value, a field follows its register, and a group is gray
    // only if everything below it is. A group without rows is therefore gray. The walk ends at the
    // first row with a value, but a group without values is walked in full.
    if (RegisterOf(node) && node->kind != RK_FIELD) {
        uint64_t v = 0;
        return !GetCachedValue(node, &v);
    }
    if (node->kind == RK_FIELD) return IsGrayedOffline(node->parent);
    // A group stays black while any row below it has something to show.
    for (const CNode* c : node->children)
        if (!IsGrayedOffline(c)) return false;
    return true;
}

bool CRegistersDataModel::IsInMemoryMappedPart(const CNode* node) {
    for (const CNode* n = node; n; n = n->parent)
        if (n->kind == RK_MM_ROOT || n->kind == RK_PERIPHERAL) return true;
    return false;
}

// ---- check boxes -------------------------------------------------------------------------

bool CRegistersDataModel::HasCheckBox(const CNode* node) const {
    // In selection mode each row but the fields has a box. Otherwise boxes belong to the
    // memory-mapped part, where a field has one if its register has.
    if (!node) return false;
    if (selectionMode) return node->kind != RK_FIELD;
    if (node->kind == RK_MM_ROOT || node->kind == RK_PERIPHERAL) return true;
    if (node->kind == RK_FIELD) return CRegisterTree::IsMemoryMappedRegister(node->parent);
    return CRegisterTree::IsMemoryMappedRegister(node);
}

// Only registers store a check; a field mirrors its register and a group's state is worked out
// from its children. One of three registers checked gives a partial check, and so does a child
// that is itself partial. A group with no child that counts is unchecked.
Qt::CheckState CRegistersDataModel::CheckStateOf(const CNode* node) const {
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        return checked_.contains(reg) ? Qt::Checked : Qt::Unchecked;
    }
    if (node->kind == RK_FIELD) return CheckStateOf(node->parent);
    bool some = false, all = true, any = false;
    for (const CNode* c : node->children) {
        if (!selectionMode && c->kind != RK_REGISTER && c->kind != RK_CLUSTER && c->kind != RK_PERIPHERAL &&
            c->kind != RK_PERIPH_GROUP && c->kind != RK_SUB_GROUP)
            continue;
        any = true;
        const Qt::CheckState s = CheckStateOf(c);
        if (s != Qt::Unchecked) some = true;
        if (s != Qt::Checked) all = false;
    }
    if (!any || !some) return Qt::Unchecked;
    return all ? Qt::Checked : Qt::PartiallyChecked;
}

// Nothing is stored for a group: its check goes down to the registers below, from which
// CheckStateOf() works the group's state out again.
void CRegistersDataModel::SetCheckState(CNode* node, bool checked) {
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        if (checked)
            checked_.insert(reg);
        else
            checked_.remove(reg);
    }
    for (CNode* c : node->children) SetCheckState(c, checked);
}

// ---- item model ----------------------------------------------------------------------------

QVariant CRegistersDataModel::data(const QModelIndex& index, int role) const {
    const CNode* node = NodeOf(index);
    if (!node) return CTableModel::data(index, role);
    switch (role) {
    case Qt::DisplayRole:
        return GetItemText(index, false);
    case Qt::DecorationRole:
        if (index.column() != kColName) return CTableModel::data(index, role);
        switch (node->kind) {
        case RK_CPU_ROOT:
            return GuiUtil::GetIcon(QStringLiteral("cpu2.png"));
        case RK_CPU_GROUP:
            return node->kind == RK_CPU_GROUP && static_cast<const CGroup*>(node)->isCpuModeItem
                       ? QVariant()
                       : QVariant(GuiUtil::GetIcon(QStringLiteral("cpu2.png")));
        case RK_SUB_GROUP:
        case RK_PERIPH_GROUP:
        case RK_CLUSTER:
            return GuiUtil::GetIcon(QStringLiteral("folder-small-horizontal.png"));
        case RK_FIELD:
            return GuiUtil::GetIcon(QStringLiteral("flag-small.png"));
        case RK_MM_ROOT:
        case RK_PERIPHERAL:
            return GuiUtil::GetIcon(QStringLiteral("memory2.png"));
        default:
            return QVariant();
        }
    case Qt::ToolTipRole:
        return index.column() == kColRefresh && HasCheckBox(node) ? QStringLiteral("Check to update SFR while CPU is running")
                                                                    : GetToolTipText(node);
    case Qt::CheckStateRole:
        return index.column() == kColRefresh && HasCheckBox(node) ? QVariant(int(CheckStateOf(node))) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == kColValue) return int(Qt::AlignLeft | Qt::AlignVCenter);
        if (index.column() == kColAddress) return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case ROLE_RAW_VALUE: {
        // A missing value gives 0 as well, so this role alone does not tell whether the register
        // has been read. For a wide register it is the low word.
        uint64_t v = 0;
        return GetCachedValue(node, &v) ? QVariant::fromValue<quint64>(v) : QVariant::fromValue<quint64>(0);
    }
    case ROLE_NODE_KIND:
        return node->kind;
    case ROLE_KEY_TEXT:
        return node->GetFullPath();
    case ROLE_EXPORT_TEXT:
        return GetItemText(index, true);
    case ROLE_ADDRESS: {
        bool valid = false;
        const uint64_t a = CRegisterTree::GetNodeAddress(node, &valid);
        return valid ? QVariant::fromValue<quint64>(a) : QVariant();
    }
    case ROLE_MENU_INDICATOR:
        // Only the value cell of a field with named values returns a list; an invalid variant
        // stands for no drop-down.
        if (index.column() == kColValue && node->kind == RK_FIELD && !static_cast<const CField*>(node)->enumTexts.isEmpty())
            return static_cast<const CField*>(node)->enumTexts;
        return QVariant();
    case ROLE_VALUE_COLUMN:
        return index.column() == kColValue;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    case ROLE_GRAYED: {
        // The order of the tests decides. Nothing is gray in selection mode; offline it depends on
        // the values at hand; a field's box is gray because it only mirrors its register; and
        // memory-mapped rows stay black with background access, as they can be read while the
        // target runs. The base settles the rest.
        if (selectionMode) return false;
        if (!s_connected()) return IsGrayedOffline(node);
        if (index.column() == kColRefresh && HasCheckBox(node)) return node->kind == RK_FIELD;
        if (index.column() != kColRefresh && RegAccess_Target()->BackgroundAccess() && IsInMemoryMappedPart(node)) return false;
        return CTableModel::data(index, role);
    }
    default:
        return CTableModel::data(index, role);
    }
}

// Takes the text in the format the cell is shown in, so 10 typed into a hexadecimal cell is 16. On
// failure the result is false and the value 0.
bool CRegistersDataModel::ParseValue(const QModelIndex& index, const QString& input, uint64_t* value) const {
    const CNode* node = NodeOf(index);
    *value = 0;
    if (!node) return false;
    const int format = DisplayFormatOf(index, node);
    QString text = input;
    // A character literal is left as typed, since a blank or a parenthesis may be the very
    // character meant.
    if (format != 8) {
        text.remove(QLatin1Char(' ')).remove(QChar(0x2008));
        for (const char* s : {"[0.]", "[1.]", "[.]"}) text.remove(QLatin1String(s));
        text = text.section(QLatin1Char('('), 0, 0);  // a value text as shown: "0x12 (NzCv)", "ON(1)"
    }
    bool ok = false;
    if ((node->typeCode == 11 || node->typeCode == 12) && format == 10) {
        const double d = text.toDouble(&ok);
        if (node->typeCode == 11) {
            // The result is the bit pattern, not the rounded number: 1.0 gives 0x3F800000 as a
            // float and 0x3FF0000000000000 as a double.
            const float f = float(d);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            *value = bits;
        } else {
            std::memcpy(value, &d, 8);
        }
        return ok;
    }
    if (format == 8) {
        const int c = UtilParseCharLiteral(text, &ok);
        *value = ok ? uint64_t(c) : 0;
        return ok;
    }
    QString digits = text;
    if (format == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    if (format == 2 && digits.startsWith(QLatin1String("0b"), Qt::CaseInsensitive)) digits = digits.mid(2);
    *value = digits.toULongLong(&ok, format == 16 || format == 2 ? format : 10);
    if (!ok) *value = 0;
    return ok;
}

bool CRegistersDataModel::WriteEditedValue(const QModelIndex& index, uint64_t value) {
    const CNode* node = NodeOf(index.siblingAtColumn(0));
    if (!node || !RegisterOf(node)) return false;
    const bool written = WriteRegisterPart(node, value);
    // A field's register is its parent row. Invalidating that row drops the value which the other
    // fields of the register share.
    const QModelIndex registerRow = node->kind == RK_FIELD ? index.parent().siblingAtColumn(0) : index.siblingAtColumn(0);
    // Done whether or not the write succeeded: the row then shows what is read back from the
    // target, not the number typed.
    InvalidateItem(registerRow);
    return written;
}

bool CRegistersDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    CNode* node = NodeOf(index);
    if (node && role == Qt::EditRole && index.column() == kColValue && IsWideRegister(node)) {
        // A wide register is written whole (it has no fields): both words of the edited number.
        uint64_t low = 0, high = 0;
        // Parsed before anything is written: an input that cannot be read returns false and leaves
        // the target as it is.
        if (!ParseWideValue(value.toString(), DisplayFormatOf(index, node), &low, &high)) return false;
        WriteRegisterValue(node, low, &high);
        InvalidateItem(index.siblingAtColumn(0));
        EmitDataChanged(index.siblingAtColumn(0), index.siblingAtColumn(kColumnCount - 1));
        return true;
    }
    if (node && role == Qt::EditRole && index.column() == kColValue) {
        uint64_t v = 0;
        if (!ParseValue(index, value.toString(), &v)) return false;
        WriteEditedValue(index, v);
        EmitDataChanged(index.siblingAtColumn(0), index.siblingAtColumn(kColumnCount - 1));
        return true;
    }
    if (node && role == Qt::CheckStateRole && index.column() == kColRefresh) {
        SetCheckState(node, value.toInt() == Qt::Checked);
        // The row, its ancestors (their combined state) and its subtree.
        for (QModelIndex p = index; p.isValid(); p = p.parent()) EmitDataChanged(p.siblingAtColumn(0), p.siblingAtColumn(kColumnCount - 1));
        // A std::function because the lambda has to call itself. Each level is signalled as one
        // range, then its rows are entered one by one.
        std::function<void(const QModelIndex&)> down = [&](const QModelIndex& i) {
            const int n = rowCount(i);
            // A row without children ends here, before the line below would ask for row -1.
            if (n == 0) return;
            EmitDataChanged(this->index(0, 0, i), this->index(n - 1, kColumnCount - 1, i));
            for (int r = 0; r < n; ++r) down(this->index(r, 0, i));
        };
        down(index.siblingAtColumn(0));
        return true;
    }
    return CTableModel::setData(index, value, role);
}

Qt::ItemFlags CRegistersDataModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = CTableModel::flags(index);
    const CNode* node = NodeOf(index);
    if (!node) return f;
    // The bit is set or cleared whatever the base returned, so a box can be clicked exactly where
    // HasCheckBox() puts one.
    if (index.column() == kColRefresh && HasCheckBox(node))
        f |= Qt::ItemIsUserCheckable;
    else
        f &= ~Qt::ItemIsUserCheckable;
    const bool writable = (node->kind == RK_REGISTER || node->kind == RK_FIELD) && node->access != REG_READ_ONLY;
    // Grayed rows are not edited (the connected case's grayed state is the base flags' own). Asked
    // last: offline, a group's grayed state walks every register below it.
    const auto grayed = [&] { return s_connected() ? (int(f) & 0x408) != 0 : IsGrayedOffline(node); };
    if (index.column() == kColValue && !readOnly && !selectionMode && writable && !grayed())
        f |= Qt::ItemIsEditable;
    else
        f &= ~Qt::ItemIsEditable;
    return f;
}

QVariant CRegistersDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return CTableModel::headerData(section, orientation, role);
    // Indexed by column number, so the order has to follow the column constants.
    static const char* const kTitles[] = {"Name", "Refresh", "Value", "Address", "Description"};
    if (role == Qt::DisplayRole)
        return section == kColRefresh && selectionMode ? QString() : QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return section == kColValue || section == kColAddress ? 12 : 1;
    return CTableModel::headerData(section, orientation, role);
}
