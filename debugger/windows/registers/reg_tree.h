#pragma once
/// The loaded register description: the top nodes (the CPU root and the
/// memory-mapped root) that own the trees, and the tables kept beside them:
/// nodes by kind, indexed CPU registers by register id and the name index.
/// The loader fills it from an ordered list of description files (root
/// `device` or `cpu`); the queries here are those every user of the tree
/// shares: finding registers, register ids, addresses and categories.
///
/// Loading is bounded for hostile files: derivedFrom naming the node's own
/// parent or an ancestor is refused, the repeated reading of the peripherals
/// stops after (peripherals + 2) rounds, nesting stops at kMaxNesting levels,
/// a dim above kMaxDim makes no instances and one round builds at most
/// NodeLimit() nodes; each of these ends with a logged warning.

#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QMultiMap>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "reg_name_index.h"
#include "reg_nodes.h"

class CRegisterTree {
public:
    static constexpr int kMaxNesting = 32;
    static constexpr uint64_t kMaxDim = 65536;
    /// Nodes one reading round may build (default 1,000,000); tests lower it.
    static int64_t NodeLimit();
    static void SetNodeLimit(int64_t nodes);

    CRegisterTree() = default;
    CRegisterTree(const CRegisterTree&) = delete;
    CRegisterTree& operator=(const CRegisterTree&) = delete;
    ~CRegisterTree() { RemoveAll(); }

    /// Loads the files: when a file of the last load is missing from the list
    /// everything is read again, otherwise only the files not yet loaded.
    void LoadFiles(const QStringList& files);
    /// Destroys every node and empties every table.
    void RemoveAll();
    /// Exchanges the whole description with another tree's (a load beside the
    /// GUI fills a tree of its own and hands the result back).
    void Swap(CRegisterTree& other);
    /// How far the load under way has got, 0..1000; any thread may read it.
    int LoadPermille() const { return loadPermille_.load(std::memory_order_relaxed); }

    /// The files as they are now (each one's path, size and time, in any
    /// order): the key under which a tree read from them is shared.
    static QString SharedTreeKey(const QStringList& files);
    /// The tree read from the files of the key that some model still holds,
    /// null when none; trees are shared on the GUI thread only.
    static std::shared_ptr<CRegisterTree> Shared(const QString& key);
    static void Share(const QString& key, const std::shared_ptr<CRegisterTree>& tree);
    /// The tree is no longer offered (it is about to change or go).
    static void Unshare(const CRegisterTree* tree);
    /// How many trees hold the file as it is now.
    static int TreesHolding(const QString& path);

    QList<CNode*> topNodes;
    QMap<int, QMultiMap<QString, CNode*>> nodesByKind;
    QMultiHash<int32_t, CRegister*> cpuRegsByKey;
    RegNameTable nameIndex;
    QStringList loadedFiles;

    /// A register by name (full path for memory-mapped ones unless the name's
    /// hash has a single node); case ignored unless exact.
    CRegister* FindRegister(const QString& name, bool exact) const;
    /// Any node by name (LookupNodeByName in the name index).
    CNode* FindNode(const QString& name, bool exact) const { return LookupNodeByName(name, nameIndex, exact); }

    /// The register id: the address's low 32 bits for a memory-mapped register,
    /// the string hash of a CSR's text, the core-support position of a single
    /// CPU index, else the sum of (index i + 100000 × (i + 1)); -1 without index.
    static int32_t GetCpuRegIndex(const CNode* node);
    /// The id GetCpuRegIndex gives a CPU register of the one register index.
    static int32_t CpuRegIdOfIndex(uint32_t index);
    /// The absolute address of a peripheral, cluster, memory-mapped register or its field.
    static uint64_t GetNodeAddress(const CNode* node, bool* valid);
    static bool IsMemoryMappedRegister(const CNode* node);
    static bool HasCsrId(const CNode* node);
    static bool IsIndexedCpuRegister(const CNode* node);
    /// The node itself when a register; with `recursive` every register below,
    /// else the register children of a CPU group or sub-group.
    static QList<CRegister*> CollectRegisters(CNode* node, bool recursive);

    /// The position of a CPU register index in the core-support layer's
    /// register list, -1 when it is not there. Installed by the application
    /// (the plug-in's register numbers); tests set their own.
    static void SetCoreRegisterPosition(int (*position)(uint32_t index));

private:
    friend class CRegisterLoader;
    CGroup* deviceNode_ = nullptr;  ///< one for all files; never shown
    /// Refiles the CPU groups, registers and indexed CPU registers of the whole tree.
    void RebuildTables();
    /// Files the CPU groups and indexed CPU registers; collects the registers in tree order.
    void FileSubtree(CNode* node, std::vector<CNode*>* registers);
    /// Takes hold of a file as it is now (path, size, time); whether another
    /// tree already held it so, whose load then printed the file's complaints.
    bool HoldFile(const QString& path);
    static QString FileState(const QString& path);
    void ReleaseFiles();
    QStringList heldFiles_;  ///< the files' states this tree holds
    /// The files' share of the load: the file being read spans [base, base + span).
    void NoteProgress(qsizetype done, qsizetype total);
    int progressBase_ = 0;
    int progressSpan_ = 1000;
    std::atomic<int> loadPermille_{0};
};
