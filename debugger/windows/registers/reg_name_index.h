#pragma once
/// Name tables of the register description tree: each name of a node (name,
/// full path, and for a register its display, alias and CSR names) is filed
/// under the hash of its exact and of its lower-case form, so that exact and
/// case-insensitive lookups are one probe followed by a short check.

#include <QMultiHash>
#include <QStringList>

#include <cstdint>

class CNode;

using RegNameTable = QMultiHash<uint32_t, CNode*>;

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
/// The candidates under the name's key in filing order.
QList<CNode*> RegNameCandidates(const QString& text, const RegNameTable& table, bool exact);
