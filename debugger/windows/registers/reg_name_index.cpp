#include "reg_name_index.h"

#include "reg_nodes.h"
#include "string_hash.h"

#include <algorithm>

QStringList GetNodeNames(const CNode* node) {
    QStringList names{node->name, node->GetFullPath()};
    if (node->kind == RK_REGISTER) {
        const auto* reg = static_cast<const CRegister*>(node);
        for (const QString* n : {&reg->displayName, &reg->aliasName, &reg->csrId})
            if (!n->isEmpty()) names.append(*n);
    }
    return names;
}

void IndexNode(CNode* node, RegNameTable& table) {
    for (const QString& name : GetNodeNames(node)) {
        table.insert(UtilHashString(name), node);
        table.insert(UtilHashString(name.toLower()), node);
    }
}

void IndexTree(CNode* node, RegNameTable& table) {
    for (CNode* child : node->children) IndexTree(child, table);
    IndexNode(node, table);
}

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
