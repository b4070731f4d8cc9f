#pragma once
/// Name tables of the register description tree: each name of a node (name,
/// full path, and for a register its display, alias and CSR names) is filed
/// under the hash of its exact and of its lower-case form, so that exact and
/// case-insensitive lookups are one probe followed by a short check.

#include <QStringList>
#include <QVarLengthArray>

#include <cstdint>
#include <vector>

class CNode;

/// A multi-map from a name's hash to the nodes filed under it. The nodes of one
/// key are kept in the order they were filed (lookups try them in that order);
/// equal entries are not merged, and the size counts every entry. A large
/// description files millions of names: entries sit in one array, chained per
/// key, and the keys in an open-addressed table, so filing allocates nothing
/// but the arrays' growth.
class RegNameTable {
public:
    void insert(uint32_t key, CNode* node);
    /// The only node filed under the key, null when none or several are.
    CNode* Single(uint32_t key) const;
    /// The first node of the key, in filing order, for which match(node) holds.
    template <class Match>
    CNode* FindIf(uint32_t key, Match match) const {
        QVarLengthArray<int32_t, 32> chain;  // last filed first
        const Slot* slot = Find(key);
        for (int32_t i = slot ? slot->latest : -1; i >= 0; i = entries_[size_t(i)].earlier) chain.append(i);
        for (auto it = chain.crbegin(); it != chain.crend(); ++it)
            if (match(entries_[size_t(*it)].node)) return entries_[size_t(*it)].node;
        return nullptr;
    }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    void clear();
    /// Room for this many entries and keys at once.
    void reserve(qsizetype entries, qsizetype keys);

private:
    // Each key's entries are chained from the one filed last, so that filing
    // touches one slot and no earlier entry.
    struct Entry {
        CNode* node;
        int32_t earlier;  ///< the entry of the same key filed before, -1 at the first
    };
    struct Slot {
        uint32_t key;
        int32_t latest;  ///< -1: the slot is free
    };
    const Slot* Find(uint32_t key) const;
    /// Room for this many keys at most half the slots used.
    void Rehash(qsizetype keys);

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;  ///< a power of two long, at most half used
    qsizetype keys_ = 0;
};

/// name, full path, then displayName, aliasName, csrId of a register when not empty.
QStringList GetNodeNames(const CNode* node);
void IndexNode(CNode* node, RegNameTable& table);
/// The subtree, children before their parent.
void IndexTree(CNode* node, RegNameTable& table);
/// The subtree, each node before its children.
void AddTemplateTree(CNode* node, RegNameTable& table);
/// The node filed under the name: the only candidate as it is, else the first
/// (in filing order) whose names hold the text; under the memory-mapped root
/// only the full path counts.
CNode* LookupNodeByName(const QString& text, const RegNameTable& table, bool exact);
/// The key a name is looked up under: its hash, or its lower case's when not exact.
uint32_t RegNameKey(const QString& text, bool exact);
