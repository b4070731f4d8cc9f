#include "reg_name_index.h"

#include "reg_nodes.h"
#include "string_hash.h"

#include <QStringView>

// ---- the table ------------------------------------------------------------------------

namespace {
// Fibonacci mixing: djb2 keys of similar names differ mostly in their low bits.
size_t SlotOf(uint32_t key, size_t mask) {
    const uint32_t h = key * 0x9E3779B1u;
    return size_t(h ^ (h >> 15)) & mask;
}
}  // namespace

const RegNameTable::Slot* RegNameTable::Find(uint32_t key) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.latest < 0) return nullptr;
        if (s.key == key) return &s;
    }
}

void RegNameTable::Rehash(qsizetype keys) {
    size_t size = 16;
    while (size < 2 * size_t(keys)) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old(size, Slot{0, -1});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.latest < 0) continue;
        size_t i = SlotOf(s.key, mask);
        while (slots_[i].latest >= 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void RegNameTable::reserve(qsizetype entries, qsizetype keys) {
    entries_.reserve(size_t(entries));
    Rehash(keys);
}

void RegNameTable::insert(uint32_t key, CNode* node) {
    if (2 * (keys_ + 1) > qsizetype(slots_.size())) Rehash(2 * (keys_ + 1));
    const auto index = int32_t(entries_.size());
    const size_t mask = slots_.size() - 1;
    size_t i = SlotOf(key, mask);
    while (slots_[i].latest >= 0 && slots_[i].key != key) i = (i + 1) & mask;
    Slot& s = slots_[i];
    if (s.latest < 0) {
        s.key = key;
        ++keys_;
    }
    entries_.push_back({node, s.latest});
    s.latest = index;
}

CNode* RegNameTable::Single(uint32_t key) const {
    const Slot* s = Find(key);
    return s && entries_[size_t(s->latest)].earlier < 0 ? entries_[size_t(s->latest)].node : nullptr;
}

void RegNameTable::clear() {
    entries_ = {};
    slots_ = {};
    keys_ = 0;
}

// ---- filing ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kHashStart = 5381;  // UtilHashString's start value

// The hashes UtilHashString gives the text and its lower case, carried on from
// `exact` and `lower`. Code units 1-127 are their own UTF-8 bytes and lower
// case only maps A-Z, so no string is made; false for any other text.
bool HashAscii(QStringView text, uint32_t* exact, uint32_t* lower) {
    uint32_t e = *exact, l = *lower;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0 || u > 0x7F) return false;
        e = e * 33u + u;
        l = l * 33u + (u >= u'A' && u <= u'Z' ? u + 32u : u);
    }
    *exact = e;
    *lower = l;
    return true;
}

struct NameKeys {
    uint32_t exact = kHashStart;
    uint32_t lower = kHashStart;
};

NameKeys KeysOf(const QString& text) {
    NameKeys k;
    if (!HashAscii(text, &k.exact, &k.lower)) k = {UtilHashString(text), UtilHashString(text.toLower())};
    return k;
}

void FileUnder(const NameKeys& keys, CNode* node, RegNameTable& table) {
    table.insert(keys.exact, node);
    table.insert(keys.lower, node);
}

// Every name of the node in GetNodeNames' order, the full path's keys given.
void FileNames(CNode* node, const NameKeys& path, RegNameTable& table) {
    FileUnder(KeysOf(node->name), node, table);
    FileUnder(path, node, table);
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        for (const QString* n : {&reg->displayName, &reg->aliasName, &reg->csrId})
            if (!n->isEmpty()) FileUnder(KeysOf(*n), node, table);
    }
}

// Files a subtree, children before their parent. Each full path's keys are
// carried on from the parent's ("." and the display name), never built from
// the root again: a large description has hundreds of thousands of registers.
// A path that is not ASCII is made as text from the top's path down.
class SubtreeFiler {
public:
    SubtreeFiler(const QString& topPath, RegNameTable& table) : topPath_(topPath), table_(table) {}

    void File(CNode* top) {
        Path path;
        path.ascii = HashAscii(topPath_, &path.keys.exact, &path.keys.lower);
        if (!path.ascii) path.keys = KeysOf(topPath_);
        Under(top, path);
    }

private:
    struct Path {
        NameKeys keys;
        bool ascii = true;
    };

    void Under(CNode* node, const Path& path) {
        for (CNode* child : std::as_const(node->children)) {
            chain_.push_back(child);
            Under(child, ChildPath(path));
            chain_.pop_back();
        }
        FileNames(node, path.keys, table_);
    }

    // The path of the last node of the chain, from its parent's.
    Path ChildPath(const Path& parent) const {
        Path p = parent;
        if (parent.ascii) {
            p.keys.exact = p.keys.exact * 33u + '.';
            p.keys.lower = p.keys.lower * 33u + '.';
            if (HashAscii(chain_.back()->GetDisplayName(), &p.keys.exact, &p.keys.lower)) return p;
        }
        p.ascii = false;
        QString text = topPath_;
        for (const CNode* n : chain_) text += QLatin1Char('.') + n->GetDisplayName();
        p.keys = KeysOf(text);
        return p;
    }

    const QString topPath_;
    RegNameTable& table_;
    std::vector<const CNode*> chain_;  ///< the nodes from below the top down to the one filed
};

}  // namespace

QStringList GetNodeNames(const CNode* node) {
    QStringList names{node->name, node->GetFullPath()};
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        for (const QString* n : {&reg->displayName, &reg->aliasName, &reg->csrId})
            if (!n->isEmpty()) names.append(*n);
    }
    return names;
}

void IndexNode(CNode* node, RegNameTable& table) { FileNames(node, KeysOf(node->GetFullPath()), table); }

void IndexTree(CNode* node, RegNameTable& table) { SubtreeFiler(node->GetFullPath(), table).File(node); }

void AddTemplateTree(CNode* node, RegNameTable& table) {
    IndexNode(node, table);
    for (CNode* child : node->children) AddTemplateTree(child, table);
}

// ---- lookup ---------------------------------------------------------------------------

uint32_t RegNameKey(const QString& text, bool exact) { return UtilHashString(exact ? text : text.toLower()); }

CNode* LookupNodeByName(const QString& text, const RegNameTable& table, bool exact) {
    const uint32_t key = RegNameKey(text, exact);
    if (CNode* only = table.Single(key)) return only;
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return table.FindIf(key, [&](const CNode* c) {
        if (c->TopAncestor()->kind == RK_MM_ROOT) return c->GetFullPath().compare(text, cs) == 0;
        return GetNodeNames(c).contains(text, cs);
    });
}
