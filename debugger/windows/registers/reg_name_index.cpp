#include "reg_name_index.h"

#include "reg_nodes.h"
#include "string_hash.h"

#include <algorithm>

namespace {

QStringList NodeNames(const CNode* node, const QString& fullPath) {
    QStringList names{node->name, fullPath};
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        for (const QString* n : {&reg->displayName, &reg->aliasName, &reg->csrId})
            if (!n->isEmpty()) names.append(*n);
    }
    return names;
}

void IndexNames(CNode* node, const QString& fullPath, RegNameTable& table) {
    for (const QString& name : NodeNames(node, fullPath)) {
        table.insert(UtilHashString(name), node);
        table.insert(UtilHashString(name.toLower()), node);
    }
}

// The full path of each node from its parent's, not again from the root
// (a large description has hundreds of thousands of registers).
void IndexTreeUnder(CNode* node, const QString& fullPath, RegNameTable& table) {
    for (CNode* child : node->children)
        IndexTreeUnder(child, fullPath + QLatin1Char('.') + child->GetDisplayName(), table);
    IndexNames(node, fullPath, table);
}

}  // namespace

QStringList GetNodeNames(const CNode* node) { return NodeNames(node, node->GetFullPath()); }

void IndexNode(CNode* node, RegNameTable& table) { IndexNames(node, node->GetFullPath(), table); }

void IndexTree(CNode* node, RegNameTable& table) { IndexTreeUnder(node, node->GetFullPath(), table); }

void AddTemplateTree(CNode* node, RegNameTable& table) {
    IndexNode(node, table);
    for (CNode* child : node->children) AddTemplateTree(child, table);
}

QList<CNode*> RegNameCandidates(const QString& text, const RegNameTable& table, bool exact) {
    QList<CNode*> list = table.values(UtilHashString(exact ? text : text.toLower()));
    std::reverse(list.begin(), list.end());  // values() gives the latest first
    return list;
}

CNode* LookupNodeByName(const QString& text, const RegNameTable& table, bool exact) {
    const QList<CNode*> candidates = RegNameCandidates(text, table, exact);
    if (candidates.size() == 1) return candidates.first();
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (CNode* c : candidates) {
        if (c->TopAncestor()->kind == RK_MM_ROOT) {
            if (c->GetFullPath().compare(text, cs) == 0) return c;
        } else if (GetNodeNames(c).contains(text, cs)) {
            return c;
        }
    }
    return nullptr;
}
