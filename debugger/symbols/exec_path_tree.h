#pragma once
/// The execution path tree of a function: its instructions as reached from its
/// first instruction, each analysed once by the core-support layer, linked so
/// that the path from the root to a node is one way execution reaches that
/// instruction (every node keeps the parent through which it was first
/// reached). The unwinder builds one for the function that contains a PC when
/// it derives register rules by instruction analysis, walks it and frees it.
/// Building, dumping and freeing use work lists, never recursion, so a long
/// function cannot exhaust the thread's stack.

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "core_plugin.h"

struct ExecPathNodeInfo {
    uint8_t analysed = 0;  ///< 1 when `inst` is valid
    uint64_t address = 0;
    CORE_INST_INFO inst{};
};

class CExecutionPathNode {
public:
    explicit CExecutionPathNode(const ExecPathNodeInfo& nodeInfo) : info(nodeInfo) {}
    ExecPathNodeInfo info;
    std::vector<CExecutionPathNode*> parents;   ///< the first way in; none at the root
    std::vector<CExecutionPathNode*> children;
};

class CExecutionPathTree {
public:
    /// How an address is analysed: the core-support layer by default; tests
    /// give a table of records.
    using Analyser = std::function<bool(uint64_t address, CORE_INST_INFO* info)>;
    /// Where the table a table branch names lies: from the start of the data
    /// that covers it to the end of that data; false when it is no data.
    using TableBounds = std::function<bool(uint64_t table, uint64_t* start, uint64_t* end)>;
    /// Reads a byte or halfword of a branch table from the program image.
    using TableReader = std::function<bool(uint64_t address, uint32_t size, uint64_t* value)>;

    CExecutionPathTree() = default;
    explicit CExecutionPathTree(uint64_t start) : startAddress(start) {}
    ~CExecutionPathTree() { Free(); }
    CExecutionPathTree(const CExecutionPathTree&) = delete;
    CExecutionPathTree& operator=(const CExecutionPathTree&) = delete;

    /// Builds the tree of the function that contains the start address and
    /// writes it to the application log.
    void Build();
    /// Builds over an explicit function range with the given services (the
    /// program-file-free form Build uses).
    void BuildRange(uint64_t begin, uint64_t end, const Analyser& analyse, const TableBounds& tableBounds,
                    const TableReader& readTable);
    void Reset();
    void Free();
    /// The successor addresses of a node, and the fall-through address of a
    /// conditional instruction (all ones when none).
    std::vector<uint64_t> GetSuccessors(const ExecPathNodeInfo& node, uint64_t* fallThrough) const;
    /// Writes the subtree as lines ("+-0x<address>: <kind>") through `out`.
    static void Dump(const QString& prefix, const QString& indent, const CExecutionPathNode* node, bool last,
                     const std::function<void(const QString&)>& out);
    /// The kind text of an analysed node ("Function call", "Conditional Branch", ...).
    static QString KindText(const ExecPathNodeInfo& node);

    uint64_t startAddress = ~0ull;
    CExecutionPathNode* root = nullptr;

private:
    ExecPathNodeInfo Analyse(uint64_t address) const;
    std::vector<uint64_t> TableDestinations(uint64_t table, bool halfwords) const;

    Analyser analyse_;
    TableBounds tableBounds_;
    TableReader readTable_;
};
