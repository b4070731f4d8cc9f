// The register description file loader: every file is read in two passes,
// the CPU part (root `cpu`, or the `cpu` element of a device file) and the
// memory-mapped part (the `peripherals` of a device file). The peripherals are
// read again and again into a fresh temporary group until the name index stops
// growing, so that derivedFrom may name peripherals and registers further down
// the file; each round resolves against the previous round's tree. When a
// peripheral derives from one further down, or from one that derives from
// another, a first round reads them sources first, so a chain of such links
// does not take one round per link.
#include "reg_tree.h"

#include "app_log.h"
#include "hfile.h"
#include "msg_catalogue.h"
#include "reg_readers.h"
#include "xml_doc.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>
#include <cstring>

class CRegisterLoader {
public:
    /// Quiet: another tree's load of the same file printed its complaints.
    CRegisterLoader(CRegisterTree& tree, const QString& path, bool quiet) : t_(tree), path_(path), quiet_(quiet) {}
    ~CRegisterLoader() { DropTemplates(); }

    /// Parses the file once (a parse error is reported once), then reads its
    /// CPU part and its memory-mapped part.
    void Load();

private:
    void LoadCpuRegisters(RegXmlNode* root, bool isDevice);
    void LoadPeripherals(RegXmlNode* root, bool isDevice);
    RegXmlNode* Admit(CXmlDoc& doc, bool* isDevice);
    /// Whether an element at or below the node has a derivedFrom attribute.
    static bool AnyDerivedFrom(const RegXmlNode* node);
    void Warn(const QString& text);
    bool Spend(int64_t nodes);
    static int64_t CountNodes(const CNode* node);
    CGroup* NewGroup(int kind, const QString& name);

    void ReadNodeElements(CGroup* node, const RegXmlNode* element);
    void ReadCpuGroup(CNode* parent, const RegXmlNode* element);
    void ReadPeripherals(const QList<const RegXmlNode*>& elements, CGroup* group, const CGroup* device);
    static QList<const RegXmlNode*> PeripheralElements(const RegXmlNode* element);
    /// The peripheral elements with each one's derivedFrom source (by name) ahead
    /// of it, or an empty list when no peripheral derives from one further down
    /// nor from one that derives from another.
    static QList<const RegXmlNode*> SourcesFirstOrder(const QList<const RegXmlNode*>& elements);
    void GroupPeripheralsByGroupName(CGroup* group);
    void ReadClusters(CNode* parent, const RegXmlNode* container);
    void ReadRegisters(CNode* parent, const RegXmlNode* container);
    void ReadRegisterElements(CRegister* reg, const RegXmlNode* element);
    void ReadFields(CRegister* reg, const RegXmlNode* element);
    void AddRegister(CRegister* reg, CNode* parent);
    /// The instances of an array template (the template goes to the templates),
    /// or the node itself.
    QList<CNode*> ExpandDim(CNode* node, bool keepTemplate = true);
    void AddTemplate(CNode* node);

    /// The source a derivedFrom text names for an element that goes below
    /// `parent`, null when it names none, another kind, or the parent or one
    /// of its ancestors (a copy of those would contain itself).
    CNode* ResolveDerivedFrom(const QString& text, CNode* scope, CNode* parent, int kind);
    CNode* Lookup(const QString& name) const;
    void NoteUnresolved(const QString& text) {
        if (unresolvedSet_.contains(text)) return;
        unresolvedSet_.insert(text);
        unresolved_.append(text);
    }
    void WarnUnresolved() {
        for (const QString& text : std::as_const(unresolved_))
            Warn(QStringLiteral("derivedFrom \"%1\" names no element of its kind; the element is left out").arg(text));
    }
    void DropTemplates();

    CRegisterTree& t_;
    QString path_;
    const bool quiet_;
    RegNameTable templates_, previousTemplates_;
    QList<CNode*> templateRoots_, previousTemplateRoots_;
    QSet<QString> warned_;
    QStringList unresolved_;  ///< derivedFrom texts of the last round that named nothing
    QSet<QString> unresolvedSet_;  ///< the same, to look them up
    int depth_ = 0;
    int64_t nodesThisRound_ = 0;
    /// While set, each peripheral read is filed among the templates at once, so
    /// that later peripherals of the same round can derive from it.
    bool fileAsRead_ = false;
};

// ---- admission and limits ---------------------------------------------------------

RegXmlNode* CRegisterLoader::Admit(CXmlDoc& doc, bool* isDevice) {
    if (QFileInfo(path_).size() < 10) {
        if (!quiet_) LogToFile(QStringLiteral("not an SVD file: file size too small"));
        return nullptr;
    }
    if (quiet_) {
        const QByteArray text = HFile::ReadAll(path_);
        doc.ParseBuffer(text.constData(), text.size());  // the same document, without the parse error's message
    } else {
        doc.ParseFile(path_);
    }
    RegXmlNode* root = doc.Document()->first_node();
    while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
    if (root && root->name_size() == 6 && std::strncmp(root->name(), "device", 6) == 0) {
        *isDevice = true;
        return root;
    }
    if (RegXml_NameIs(root, "cpu")) {
        *isDevice = false;
        return root;
    }
    if (quiet_) return nullptr;
    char text[512];
    LogWarning(QString::fromUtf8(MSG_GetPlainText(152, text, int(sizeof text), path_.toUtf8().constData())));
    return nullptr;
}

void CRegisterLoader::Warn(const QString& text) {
    if (quiet_ || warned_.contains(text)) return;
    warned_.insert(text);
    LogWarning(QStringLiteral("SVD file %1: %2").arg(path_, text));
}

bool CRegisterLoader::Spend(int64_t nodes) {
    if (nodesThisRound_ + nodes > CRegisterTree::NodeLimit()) {
        Warn(QStringLiteral("more than %1 registers, fields and groups; the rest is left out")
                 .arg(CRegisterTree::NodeLimit()));
        return false;
    }
    nodesThisRound_ += nodes;
    return true;
}

int64_t CRegisterLoader::CountNodes(const CNode* node) {
    int64_t n = 1;
    for (const CNode* c : node->children) n += CountNodes(c);
    return n;
}

CGroup* CRegisterLoader::NewGroup(int kind, const QString& name) {
    auto* g = new CGroup(kind, name);
    g->resetValue = 0;
    g->resetMask = 0xFFFFFFFFull;
    return g;
}

// ---- templates and derivedFrom -----------------------------------------------------

void CRegisterLoader::AddTemplate(CNode* node) {
    AddTemplateTree(node, templates_);
    templateRoots_.append(node);
}

void CRegisterLoader::DropTemplates() {
    qDeleteAll(previousTemplateRoots_);
    qDeleteAll(templateRoots_);
    previousTemplateRoots_.clear();
    templateRoots_.clear();
    previousTemplates_.clear();
    templates_.clear();
}

CNode* CRegisterLoader::Lookup(const QString& name) const {
    for (const RegNameTable* table : {static_cast<const RegNameTable*>(&t_.nameIndex), &templates_, &previousTemplates_})
        if (CNode* n = LookupNodeByName(name, *table, true)) return n;
    return nullptr;
}

CNode* CRegisterLoader::ResolveDerivedFrom(const QString& text, CNode* scope, CNode* parent, int kind) {
    if (text.contains(QLatin1Char('.'))) {
        CNode* first = Lookup(text.section(QLatin1Char('.'), 0, 0));
        if (!first) {
            NoteUnresolved(text);
            return nullptr;
        }
        scope = first->parent;
    }
    const QString full = scope ? scope->GetFullPath() + QLatin1Char('.') + text : text;
    CNode* source = Lookup(full);
    if (!source || source->kind != kind) {
        NoteUnresolved(text);
        return nullptr;
    }
    const QString sourcePath = source->GetFullPath();
    for (CNode* p = parent; p; p = p->parent) {
        if (p == source || p->GetFullPath() == sourcePath) {
            Warn(QStringLiteral("derivedFrom \"%1\" names the element itself or one that contains it; ignored")
                     .arg(text));
            return nullptr;
        }
    }
    return source;
}

QList<CNode*> CRegisterLoader::ExpandDim(CNode* node, bool keepTemplate) {
    if (!node->dim || !node->dimIncrement) return {node};
    if (node->dim > CRegisterTree::kMaxDim) {
        Warn(QStringLiteral("dim %1 of \"%2\" is above %3; no instances made")
                 .arg(node->dim)
                 .arg(node->name)
                 .arg(CRegisterTree::kMaxDim));
        return {node};
    }
    QList<CNode*> instances;
    if (!Spend(int64_t(node->dim) * CountNodes(node))) {
        delete node;
        return instances;
    }
    for (uint64_t i = 0; i < node->dim; ++i) instances.append(node->MakeDimInstance(int(i)));
    if (keepTemplate) AddTemplate(node);
    return instances;
}

// ---- node elements -----------------------------------------------------------------

void CRegisterLoader::ReadNodeElements(CGroup* node, const RegXmlNode* element) {
    ReadCommonElements(node, element);
    ReadNumberElement(element, "size", &node->size);
    ReadNumberElement(element, "resetValue", &node->resetValue);
    ReadBoolElement(element, "iscpumodeitem", &node->isCpuModeItem);
    const RegXmlNode* registers = RegXml_Child(element, "registers");
    const RegXmlNode* groups = RegXml_Child(element, "groups");
    if ((registers || groups) && depth_ >= CRegisterTree::kMaxNesting) {
        Warn(QStringLiteral("elements nested deeper than %1 levels are left out").arg(CRegisterTree::kMaxNesting));
        return;
    }
    ++depth_;
    if (registers) {
        qDeleteAll(node->children);
        node->children.clear();
        ReadRegisters(node, registers);
        ReadClusters(node, registers);
    }
    for (const RegXmlNode* g = RegXml_Child(groups, "group"); g; g = RegXml_NextNamed(g)) ReadCpuGroup(node, g);
    --depth_;
}

void CRegisterLoader::ReadCpuGroup(CNode* parent, const RegXmlNode* element) {
    if (!Spend(1)) return;
    CGroup* group = NewGroup(RK_CPU_GROUP, QString());
    ReadNodeElements(group, element);
    group->parent = parent;
    parent->children.append(group);
    if (group->name.compare(QLatin1String("Peripherals"), Qt::CaseInsensitive) == 0)
        ReadPeripherals(PeripheralElements(RegXml_Child(element, "peripherals")), group, nullptr);
}

// ---- peripherals ----------------------------------------------------------------------

QList<const RegXmlNode*> CRegisterLoader::PeripheralElements(const RegXmlNode* element) {
    QList<const RegXmlNode*> elements;
    for (const RegXmlNode* p = RegXml_Child(element, "peripheral"); p; p = RegXml_NextNamed(p)) elements.append(p);
    return elements;
}

QList<const RegXmlNode*> CRegisterLoader::SourcesFirstOrder(const QList<const RegXmlNode*>& elements) {
    // Every element of each name (a name several elements share resolves to any of
    // them that was read), and the elements deriving from each name.
    QHash<QString, QList<int>> byName, derivers;
    for (int i = 0; i < elements.size(); ++i) {
        const QString name = RegXml_Text(RegXml_Child(elements[i], "name")).trimmed();
        if (!name.isEmpty()) byName[name].append(i);
    }
    QList<QString> from(elements.size());
    bool forward = false, chained = false;
    for (int i = 0; i < elements.size(); ++i) {
        bool derived = false;
        const QString text = RegXml_Attribute(elements[i], "derivedFrom", &derived);
        if (!derived) continue;
        from[i] = text.section(QLatin1Char('.'), 0, 0).trimmed();
        derivers[from[i]].append(i);
        const auto sources = byName.constFind(from[i]);
        if (sources != byName.constEnd() && sources->back() > i) forward = true;
    }
    // A chain of two links or more, in file order too, would take one round per link.
    for (int i = 0; i < elements.size() && !forward && !chained; ++i) {
        const auto sources = byName.constFind(from[i]);
        if (!from[i].isEmpty() && sources != byName.constEnd())
            for (int j : *sources) chained |= !from[j].isEmpty();
    }
    if (!forward && !chained) return {};
    if (!forward) return elements;  // the file's order has every source ahead already
    // The elements that derive from nothing, then each element as soon as an element
    // of the name it derives from is placed; the rest (a loop, a name no element has)
    // last, in the file's order.
    QList<const RegXmlNode*> order;
    order.reserve(elements.size());
    QList<char> placed(elements.size(), 0);
    QList<int> queue;
    queue.reserve(elements.size());
    for (int i = 0; i < elements.size(); ++i)
        if (from[i].isEmpty()) queue.append(i), placed[i] = 1;
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const int e = queue[next];
        order.append(elements[e]);
        const QString name = RegXml_Text(RegXml_Child(elements[e], "name")).trimmed();
        const auto it = derivers.find(name);
        if (it == derivers.end()) continue;
        for (int d : *it)
            if (!placed[d]) queue.append(d), placed[d] = 1;
        derivers.erase(it);  // each name's derivers are queued once
    }
    for (int i = 0; i < elements.size(); ++i)
        if (!placed[i]) order.append(elements[i]);
    return order;
}

void CRegisterLoader::ReadPeripherals(const QList<const RegXmlNode*>& elements, CGroup* group, const CGroup* device) {
    QHash<QString, CGroup*> groupings;
    qsizetype read = 0;
    for (const RegXmlNode* p : elements) {
        t_.NoteProgress(read++, elements.size());
        CPeripheral* per = nullptr;
        bool derived = false;
        const QString from = RegXml_Attribute(p, "derivedFrom", &derived);
        if (derived) {
            CNode* source = ResolveDerivedFrom(from, group, group, RK_PERIPHERAL);
            if (!source || !Spend(CountNodes(source))) continue;
            per = static_cast<CPeripheral*>(source->Clone(group));
        } else if (!Spend(1)) {
            continue;
        } else if (device) {
            per = new CPeripheral(*device);
            per->kind = RK_PERIPHERAL;
            per->name.clear();  // a peripheral without a name stays nameless (and is left out), not the device's
            if (!per->size) per->size = 8ull * uint64_t(RegDesc_RegisterWidth());
        } else {
            per = new CPeripheral();
        }
        per->parent = group;
        ReadNodeElements(per, p);
        ReadTextElement(p, "groupName", &per->groupName);
        ReadNumberElement(p, "baseAddress", &per->baseAddress);
        for (CNode* inst : ExpandDim(per)) {
            auto* peripheral = static_cast<CPeripheral*>(inst);
            if (fileAsRead_) AddTemplate(peripheral->Clone(group));
            CGroup*& grouping = groupings[peripheral->groupName];
            if (!grouping) {
                grouping = NewGroup(RK_PERIPH_GROUP, peripheral->groupName);
                grouping->parent = group;
                group->children.append(grouping);
            }
            peripheral->parent = grouping;
            grouping->children.append(peripheral);
        }
    }
    GroupPeripheralsByGroupName(group);
}

namespace {
// By name (UTF-16 code units); nameless nodes and all but the last of equal names dropped.
QList<CNode*> SortNodesByName(const QList<CNode*>& nodes) {
    QMap<QString, CNode*> byName;
    for (CNode* n : nodes) {
        if (n->name.isEmpty()) {
            delete n;
            continue;
        }
        if (CNode* earlier = byName.value(n->name)) delete earlier;
        byName.insert(n->name, n);
    }
    return byName.values();
}
}  // namespace

void CRegisterLoader::GroupPeripheralsByGroupName(CGroup* group) {
    QList<CNode*> groups, singles;
    for (CNode* child : std::as_const(group->children)) {
        if (child->kind != RK_PERIPH_GROUP) {
            delete child;
            continue;
        }
        if (child->children.size() == 1 || child->name.isEmpty()) {
            for (CNode* p : std::as_const(child->children)) {
                p->parent = group;
                singles.append(p);
            }
            child->children.clear();
            delete child;
            continue;
        }
        groups.append(child);
        for (CNode* p : std::as_const(child->children)) AddTemplate(p->Clone(group));
    }
    group->children = SortNodesByName(groups) + SortNodesByName(singles);
}

// ---- clusters, registers, fields ----------------------------------------------------------

void CRegisterLoader::ReadClusters(CNode* parent, const RegXmlNode* container) {
    for (const RegXmlNode* c = RegXml_Child(container, "cluster"); c; c = RegXml_NextNamed(c)) {
        CCluster* cluster = nullptr;
        bool derived = false;
        const QString from = RegXml_Attribute(c, "derivedFrom", &derived);
        if (derived) {
            CNode* source = ResolveDerivedFrom(from, parent, parent, RK_CLUSTER);
            if (!source || !Spend(CountNodes(source))) continue;
            cluster = static_cast<CCluster*>(source->Clone(parent));
        } else {
            if (!Spend(1)) continue;
            cluster = new CCluster();
        }
        cluster->parent = parent;
        ReadNodeElements(cluster, c);
        ReadNumberElement(c, "addressOffset", &cluster->addressOffset);
        if (depth_ >= CRegisterTree::kMaxNesting) {
            Warn(QStringLiteral("elements nested deeper than %1 levels are left out").arg(CRegisterTree::kMaxNesting));
            delete cluster;
            continue;
        }
        ++depth_;
        const bool isArray = cluster->dim && cluster->dimIncrement && cluster->dim <= CRegisterTree::kMaxDim;
        const QList<CNode*> instances = ExpandDim(cluster, false);
        if (isArray && !instances.isEmpty()) {  // the template reads its children too, for derivedFrom
            ReadRegisters(cluster, c);
            ReadClusters(cluster, c);
            AddTemplate(cluster);
        }
        for (CNode* inst : instances) {
            ReadRegisters(inst, c);
            ReadClusters(inst, c);
            parent->children.append(inst);
        }
        --depth_;
    }
}

void CRegisterLoader::ReadRegisters(CNode* parent, const RegXmlNode* container) {
    for (const RegXmlNode* r = RegXml_Child(container, "register"); r; r = RegXml_NextNamed(r)) {
        CRegister* reg = nullptr;
        bool derived = false;
        const QString from = RegXml_Attribute(r, "derivedFrom", &derived);
        if (derived) {
            CNode* source = ResolveDerivedFrom(from, parent, parent, RK_REGISTER);
            if (!source || !Spend(CountNodes(source))) continue;
            reg = static_cast<CRegister*>(source->Clone(parent));
        } else {
            if (!Spend(1)) continue;
            reg = new CRegister(static_cast<const CGroup*>(parent));
        }
        reg->parent = parent;
        ReadRegisterElements(reg, r);
        for (CNode* inst : ExpandDim(reg)) AddRegister(static_cast<CRegister*>(inst), parent);
    }
}

void CRegisterLoader::ReadRegisterElements(CRegister* reg, const RegXmlNode* element) {
    ReadNodeElements(reg, element);
    ReadWriteConstraint(&reg->writeConstraint, element, int(reg->size));
    ReadReadAction(element, &reg->readAction);
    ReadModifiedWriteValues(element, &reg->modifiedWriteValues);
    ReadTextElement(element, "displayName", &reg->displayName);
    ReadTextElement(element, "groupName", &reg->groupName);
    ReadFields(reg, element);
    ReadNumberElement(element, "addressOffset", &reg->addressOffset);
    ReadTextElement(element, "aliasName", &reg->aliasName);

    reg->indexCount = 0;
    if (const RegXmlNode* index = RegXml_Child(element, "index")) {
        uint64_t v = 0;
        if (RegDesc_ParseUnsigned(RegXml_Text(index), &v) && v <= 0xFFFFFFFFull) {
            reg->indices[0] = uint32_t(v);
            ++reg->indexCount;
        } else {
            reg->indices[0] = 0;
        }
    }
    static const char* const kIndexNames[] = {"index1", "index2", "index3", "index4", "index5", "index6", "index7"};
    for (int n = 1; n <= 7; ++n) {
        const char* name = kIndexNames[n - 1];
        if (!RegXml_Child(element, name)) continue;
        if (ReadUInt32Element(element, name, &reg->indices[n - 1])) ++reg->indexCount;
    }
    if (!ReadTextElement(element, "id", &reg->csrId)) ReadTextElement(element, "csrno", &reg->csrId);

    const auto fields = reg->GetChildrenOfKinds({RK_FIELD});
    int lo = 8 * RegDesc_RegisterWidth() - 1, hi = 0;
    for (const CNode* n : fields) {
        const auto* f = static_cast<const CField*>(n);
        lo = std::min(lo, int(f->bitOffset));
        hi = std::max(hi, int(f->bitOffset) + int(f->bitWidth) - 1);
    }
    if (fields.isEmpty() || hi < lo) {
        reg->width = uint8_t(reg->size);
        reg->lsb = 0;
    } else {
        reg->lsb = uint8_t(lo);
        reg->width = uint8_t(hi - lo + 1);
    }
    reg->mask = RegDesc_BitMask(reg->width, reg->lsb);
}

void CRegisterLoader::ReadFields(CRegister* reg, const RegXmlNode* element) {
    const RegXmlNode* fields = RegXml_Child(element, "fields");
    for (const RegXmlNode* e = RegXml_Child(fields, "field"); e; e = RegXml_NextNamed(e)) {
        CField* field = nullptr;
        bool derived = false;
        const QString from = RegXml_Attribute(e, "derivedFrom", &derived);
        if (derived) {
            CNode* source = ResolveDerivedFrom(from, reg, reg, RK_FIELD);
            if (!source || !Spend(CountNodes(source))) continue;
            field = static_cast<CField*>(source->Clone(reg));
        } else {
            if (!Spend(1)) continue;
            field = new CField();
            field->access = reg->access;
            field->readAction = reg->readAction;
            field->modifiedWriteValues = reg->modifiedWriteValues;
            field->writeConstraint = reg->writeConstraint;
        }
        field->parent = reg;
        ReadCommonElements(field, e);
        ReadBitRange(field, e);
        ReadEnumeratedValues(field, e);
        ReadWriteConstraint(&field->writeConstraint, e, field->bitWidth);
        ReadReadAction(e, &field->readAction);
        ReadModifiedWriteValues(e, &field->modifiedWriteValues);
        if (reg->modifiedWriteValues == MW_MODIFY && field->modifiedWriteValues != MW_MODIFY)
            reg->modifiedWriteValues = field->modifiedWriteValues;
        for (CNode* inst : ExpandDim(field)) {
            inst->parent = reg;
            reg->children.append(inst);
        }
    }
}

void CRegisterLoader::AddRegister(CRegister* reg, CNode* parent) {
    CNode* target = parent;
    if (!reg->groupName.isEmpty()) {
        CNode* sub = nullptr;
        for (CNode* c : std::as_const(parent->children))
            if (c->kind == RK_SUB_GROUP && c->name.compare(reg->groupName, Qt::CaseInsensitive) == 0) {
                sub = c;
                break;
            }
        if (!sub) {
            QList<CNode*> stack(parent->children.rbegin(), parent->children.rend());
            while (!stack.isEmpty() && !sub) {
                CNode* n = stack.takeLast();
                if (n->kind == RK_SUB_GROUP && n->name.compare(reg->groupName, Qt::CaseInsensitive) == 0) sub = n;
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.append(*it);
            }
        }
        if (!sub) {
            sub = NewGroup(RK_SUB_GROUP, reg->groupName);
            sub->parent = parent;
            parent->children.append(sub);
        }
        target = sub;
    }
    reg->parent = target;
    target->children.append(reg);
}

// ---- the two passes ---------------------------------------------------------------------

void CRegisterLoader::Load() {
    CXmlDoc doc;
    bool isDevice = false;
    RegXmlNode* root = Admit(doc, &isDevice);
    if (!root) return;
    LoadCpuRegisters(root, isDevice);
    LoadPeripherals(root, isDevice);
}

bool CRegisterLoader::AnyDerivedFrom(const RegXmlNode* node) {
    // The document's nesting is bounded (CXmlDoc::kMaxDepth), so is this walk's.
    for (const RegXmlNode* n = node; n; n = n->next_sibling()) {
        if (n->type() != rapidxml::node_element) continue;
        bool derived = false;
        RegXml_Attribute(n, "derivedFrom", &derived);
        if (derived) return true;
        if (AnyDerivedFrom(n->first_node())) return true;
    }
    return false;
}

void CRegisterLoader::LoadCpuRegisters(RegXmlNode* root, bool isDevice) {
    const RegXmlNode* cpu = isDevice ? RegXml_Child(root, "cpu") : root;
    if (!cpu) return;
    CNode* cpuRoot = t_.nodesByKind[RK_CPU_ROOT].value(QStringLiteral("CPU"));
    if (!cpuRoot) {
        CGroup* g = NewGroup(RK_CPU_ROOT, QStringLiteral("CPU"));
        g->description = QStringLiteral("CPU Registers");
        g->row = int(t_.topNodes.size());
        t_.nodesByKind[RK_CPU_ROOT].insert(g->name, g);
        t_.topNodes.append(g);
        cpuRoot = g;
    }
    const RegXmlNode* groups = RegXml_Child(cpu, "groups");
    for (const RegXmlNode* g = RegXml_Child(groups, "group"); g; g = RegXml_NextNamed(g)) {
        bool named = false;
        RegXml_Attribute(g, "name", &named);
        if (!named) ReadCpuGroup(cpuRoot, g);
    }
    WarnUnresolved();
    DropTemplates();
}

void CRegisterLoader::LoadPeripherals(RegXmlNode* root, bool isDevice) {
    if (!isDevice) return;
    if (!t_.deviceNode_) {
        t_.deviceNode_ = NewGroup(RK_DEVICE, QStringLiteral("device"));
        ReadNodeElements(t_.deviceNode_, root);
        t_.nodesByKind[RK_DEVICE].insert(QStringLiteral("device"), t_.deviceNode_);
    }
    const RegXmlNode* peripherals = RegXml_Child(root, "peripherals");
    if (!peripherals) return;
    CNode* mmRoot = t_.nodesByKind[RK_MM_ROOT].value(QStringLiteral("Peripherals"));
    if (!mmRoot) {
        CGroup* g = NewGroup(RK_MM_ROOT, QStringLiteral("Peripherals"));
        g->description = QStringLiteral("Memory-Mapped Registers");
        g->row = int(t_.topNodes.size());
        t_.nodesByKind[RK_MM_ROOT].insert(g->name, g);
        t_.topNodes.append(g);
        mmRoot = g;
    }
    const QList<const RegXmlNode*> elements = PeripheralElements(peripherals);
    const int maxRounds = int(elements.size()) + 2;
    // Peripherals deriving from ones further down would take one round per link
    // of such a chain. A first round in sources-first order, each peripheral
    // visible as soon as it is read, settles those chains at once; the rounds
    // in file order that follow (at least two, as without it) build the tree.
    QList<const RegXmlNode*> seedOrder = SourcesFirstOrder(elements);
    // In the file's order the first round builds the tree as the rounds after it would.
    int settlingRounds = seedOrder.isEmpty() || seedOrder == elements ? 0 : 2;
    // Without a derivedFrom no element reads the tree of a round before: the
    // first round's tree is the last one (a large file is read once, not twice).
    const bool oneRound = !AnyDerivedFrom(peripherals);

    CGroup* current = nullptr;
    qsizetype previousSize = -1;
    int rounds = 0;
    while (settlingRounds > 0 || t_.nameIndex.size() > previousSize || previousTemplates_.size() < templates_.size()) {
        if (++rounds > maxRounds) {
            Warn(QStringLiteral("derivedFrom references still changed after %1 rounds; reading stopped")
                     .arg(maxRounds));
            break;
        }
        previousSize = t_.nameIndex.size();
        unresolved_.clear();
        unresolvedSet_.clear();
        qDeleteAll(previousTemplateRoots_);
        previousTemplateRoots_ = templateRoots_;
        previousTemplates_ = templates_;
        templateRoots_.clear();
        templates_.clear();
        nodesThisRound_ = 0;
        CGroup* fresh = NewGroup(RK_MM_ROOT, QStringLiteral("Peripherals"));
        fileAsRead_ = !seedOrder.isEmpty();
        if (fileAsRead_) {
            ReadPeripherals(seedOrder, fresh, t_.deviceNode_);
            seedOrder.clear();
        } else {
            if (settlingRounds > 0) --settlingRounds;
            ReadPeripherals(elements, fresh, t_.deviceNode_);
        }
        fileAsRead_ = false;
        delete current;
        current = fresh;
        if (oneRound) break;  // nothing looks its names up: the tree indexes them once, at the end
        t_.nameIndex.clear();
        IndexTree(fresh, t_.nameIndex);
    }
    WarnUnresolved();
    t_.nameIndex.clear();
    DropTemplates();
    for (CNode* child : std::as_const(current->children)) {
        child->parent = mmRoot;
        mmRoot->children.append(child);
    }
    current->children.clear();
    delete current;
}

// ---- the tree --------------------------------------------------------------------------

void CRegisterTree::LoadFiles(const QStringList& files) {
    const QSet<QString> wanted(files.begin(), files.end());
    QStringList toLoad;
    bool dropped = false;
    for (const QString& f : std::as_const(loadedFiles))
        if (!wanted.contains(f)) dropped = true;
    if (dropped) {
        RemoveAll();
        toLoad = files;
    } else {
        for (const QString& f : files)
            if (!loadedFiles.contains(f)) toLoad.append(f);
    }
    // The same files again (a window shown, a second window): the tree, its
    // numbering and its tables are as they were.
    if (!dropped && toLoad.isEmpty()) {
        loadedFiles = files;
        return;
    }
    loadPermille_.store(0, std::memory_order_relaxed);
    for (qsizetype i = 0; i < toLoad.size(); ++i) {
        progressBase_ = int(1000 * i / toLoad.size());
        progressSpan_ = int(1000 * (i + 1) / toLoad.size()) - progressBase_;
        const bool quiet = HoldFile(toLoad[i]);
        CRegisterLoader(*this, toLoad[i], quiet).Load();
        NoteProgress(1, 1);
    }
    // Numbering, the tables and the name index over everything.
    qsizetype nodes = 0;
    std::function<void(CNode*)> number = [&](CNode* n) {
        ++nodes;
        n->registerCount = n->kind == RK_REGISTER ? 1 : 0;
        for (int i = 0; i < n->children.size(); ++i) {
            CNode* c = n->children[i];
            c->row = i;
            c->parent = n;
            number(c);
            if (n->kind != RK_REGISTER) n->registerCount += c->registerCount;
        }
    };
    for (int i = 0; i < topNodes.size(); ++i) {
        topNodes[i]->row = i;
        topNodes[i]->parent = nullptr;
        number(topNodes[i]);
    }
    RebuildTables();
    nameIndex.clear();
    // Each node is filed under its name and its full path, each as it is and in
    // lower case; the paths are the nodes' own: room for them at once rather
    // than growing while a large file is indexed.
    nameIndex.reserve(4 * nodes, 2 * nodes);
    for (CNode* top : std::as_const(topNodes)) {
        for (CNode* child : std::as_const(top->children)) IndexTree(child, nameIndex);
        IndexNode(top, nameIndex);
    }
    loadedFiles = files;
}
