/*
 * Copies description tree nodes, makes array instances from them and works out the value sent when
 * a register is written. Copying runs through the virtual Clone: the copy constructors start with
 * CNode's, which clones the children in turn, and Clone then sets the new parent. MakeDimInstance
 * builds on Clone and moves the copy by index times dimIncrement. Default sizes are taken from one
 * shared register width when a node is made, so that width has to be set before the tree is built.
 * For a write, ComposeRegisterWrite first asks CheckWriteConstraint and then merges the new part.
 */
#include "reg_nodes.h"

#include "app_log.h"
#include "number_format.h"
#include "text_util.h"

#include <atomic>

namespace {
std::atomic<int> g_registerWidth{4};
}  // namespace

int RegDesc_RegisterWidth() { return g_registerWidth.load(); }
// A width outside 1 to 8 falls back to 4, so a zero or negative width cannot reach the size
// calculations.
void RegDesc_SetRegisterWidth(int bytes) { g_registerWidth = bytes > 0 && bytes <= 8 ? bytes : 4; }

WriteConstraint WriteConstraint::Default(int bits) {
    // With a register width of 4 bytes, 0 becomes 32 and the maximum 0xFFFFFFFF.
    if (bits == 0) bits = 8 * RegDesc_RegisterWidth();
    WriteConstraint c;
    c.maximum = bits == 8 ? 0xFFull : bits == 16 ? 0xFFFFull : bits == 32 ? 0xFFFFFFFFull : ~0ull;
    return c;
}

uint64_t RegDesc_BitMask(unsigned width, unsigned lsb) {
    // Shifting by 64 is undefined in C++, hence the modulo: widths 0 and 64 both shift by 0 and
    // keep all ones. Width 4 at lsb 8 shifts by 60, which leaves 0xF, and the result is 0xF00.
    const uint64_t ones = ~0ull >> ((64 - width) % 64);
    return ones << (lsb % 64);
}

// ---- CNode -----------------------------------------------------------------

CNode::CNode(const CNode& o)
    : kind(o.kind), name(o.name), description(o.description), typeCode(o.typeCode), access(o.access), row(o.row),
      registerCount(o.registerCount), parent(o.parent), dim(o.dim), dimIncrement(o.dimIncrement), dimIndex(o.dimIndex) {
    children.reserve(o.children.size());
    // Clone is virtual, so a child keeps its own class; passing this makes the copied children
    // point at the new node, not at the source.
    for (const CNode* child : o.children) children.append(child->Clone(this));
}

// Frees the whole subtree but does not take the node out of its parent's children. A node still
// listed there must be removed first, or the parent would delete it again.
CNode::~CNode() { qDeleteAll(children); }

// A derived class with fields of its own has to override this, or it would be copied as its base
// and lose them.
CNode* CNode::Clone(CNode* newParent) const {
    auto* copy = new CNode(*this);
    copy->parent = newParent;
    return copy;
}

CNode* CNode::MakeDimInstance(int) const { return nullptr; }

QString CNode::GetFullPath() const {
    return parent ? parent->GetFullPath() + QLatin1Char('.') + GetDisplayName() : GetDisplayName();
}

QList<CNode*> CNode::GetChildrenOfKinds(std::initializer_list<int> kinds) const {
    QList<CNode*> out;
    for (CNode* child : children)
        for (int k : kinds)
            if (child->kind == k) {
                out.append(child);
                // Keeps a kind that is listed twice from adding the same child twice.
                break;
            }
    return out;
}

const CNode* CNode::TopAncestor() const {
    const CNode* n = this;
    while (n->parent) n = n->parent;
    return n;
}

// With dimIndex {"A", ""}, index 0 gives "A", index 1 gives "1" because its entry is empty, and
// index 5 gives "5".
QString CNode::DimInstanceText(int index) const {
    const QString text = index >= 0 && index < dimIndex.size() ? dimIndex[index] : QString();
    return text.isEmpty() ? QString::number(index) : text;
}

// The replacement text comes from this template's dimIndex, so clearing the instance's list
// beforehand does no harm. Callers likewise multiply by the template's dimIncrement, as the
// instance's is already 0.
void CNode::ApplyDimInstance(CNode* instance, int index) const {
    instance->dim = 0;
    instance->dimIncrement = 0;
    instance->dimIndex.clear();
    instance->name.replace(QStringLiteral("%s"), DimInstanceText(index));
}

// ---- groups ------------------------------------------------------------------

CGroup::CGroup(int k, const QString& n) : size(8ull * uint64_t(RegDesc_RegisterWidth())) {
    kind = k;
    name = n;
}

CNode* CGroup::Clone(CNode* newParent) const {
    auto* copy = new CGroup(*this);
    copy->parent = newParent;
    return copy;
}

CNode* CCluster::Clone(CNode* newParent) const {
    auto* copy = new CCluster(*this);
    copy->parent = newParent;
    return copy;
}

// The instance has the template's parent pointer but is not added to that parent's children, so
// the caller owns it until it is placed in a tree. Only the cluster's own offset moves: 0x100 with
// increment 0x20 gives 0x160 for index 3.
CNode* CCluster::MakeDimInstance(int index) const {
    auto* inst = static_cast<CCluster*>(Clone(parent));
    ApplyDimInstance(inst, index);
    inst->addressOffset += uint64_t(index) * dimIncrement;
    return inst;
}

CNode* CPeripheral::Clone(CNode* newParent) const {
    auto* copy = new CPeripheral(*this);
    copy->parent = newParent;
    return copy;
}

CNode* CPeripheral::MakeDimInstance(int index) const {
    auto* inst = static_cast<CPeripheral*>(Clone(parent));
    ApplyDimInstance(inst, index);
    inst->baseAddress += uint64_t(index) * dimIncrement;
    return inst;
}

// ---- registers and fields ------------------------------------------------------

CRegister::CRegister(const CGroup* p) {
    kind = RK_REGISTER;
    for (uint32_t& i : indices) i = 0xFFFFFFFFu;
    if (p) {
        typeCode = p->typeCode;
        access = p->access;
        name = p->name;
        description = p->description;
        resetValue = p->resetValue;
        resetMask = p->resetMask;
        // Clusters and peripherals start with size 0, which counts here as unset.
        size = p->size ? p->size : 8ull * uint64_t(RegDesc_RegisterWidth());
    }
    writeConstraint = WriteConstraint::Default(int(8 * RegDesc_RegisterWidth()));
}

// The members are listed by hand: a field added to the class must be added here too, or clones and
// array instances silently get its default.
CRegister::CRegister(const CRegister& o)
    : CGroup(o), displayName(o.displayName), groupName(o.groupName), aliasName(o.aliasName), csrId(o.csrId),
      addressOffset(o.addressOffset), indexCount(o.indexCount), mask(o.mask), width(o.width), lsb(o.lsb),
      writeConstraint(o.writeConstraint),
      modifiedWriteValues(o.modifiedWriteValues), readAction(o.readAction) {
    for (int i = 0; i < 8; ++i) indices[i] = o.indices[i];
}

CNode* CRegister::Clone(CNode* newParent) const {
    auto* copy = new CRegister(*this);
    copy->parent = newParent;
    return copy;
}

CNode* CRegister::MakeDimInstance(int index) const {
    auto* inst = static_cast<CRegister*>(Clone(parent));
    ApplyDimInstance(inst, index);
    // ApplyDimInstance replaces "%s" in the name only, while GetDisplayName prefers displayName;
    // without this step the instances would share one full path.
    inst->displayName.replace(QStringLiteral("%s"), DimInstanceText(index));
    inst->addressOffset += uint64_t(index) * dimIncrement;
    return inst;
}

CNode* CField::Clone(CNode* newParent) const {
    auto* copy = new CField(*this);
    copy->parent = newParent;
    return copy;
}

CNode* CField::MakeDimInstance(int index) const {
    auto* inst = static_cast<CField*>(Clone(parent));
    ApplyDimInstance(inst, index);
    inst->bitOffset = uint8_t((uint64_t(bitOffset) + uint64_t(index) * dimIncrement) % 256);
    inst->bitWidth = uint8_t(dimIncrement % 256);
    // ValueIn applies the mask and then shifts by bitOffset, so the mask must follow the moved
    // offset: width 2 at offset 10 gives 0xC00.
    inst->mask = RegDesc_BitMask(inst->bitWidth, inst->bitOffset);
    return inst;
}

// ---- writing -------------------------------------------------------------------

bool CheckWriteConstraint(const CNode* node, uint64_t value, uint64_t current) {
    if (!node) return false;
    WriteConstraint c = WriteConstraint::Default(0);
    if (node->kind == RK_REGISTER) c = static_cast<const CRegister*>(node)->writeConstraint;
    if (node->kind == RK_FIELD) c = static_cast<const CField*>(node)->writeConstraint;
    bool ok = true;
    if (node->kind == RK_FIELD && c.useEnumeratedValues)
        ok = static_cast<const CField*>(node)->enumValues.contains(value);
    // With writeAsRead set, only the value already present passes. The tests add up, and one
    // warning covers whichever of them failed.
    if (c.writeAsRead && value != current) ok = false;
    if (value < c.minimum || value > c.maximum) ok = false;
    if (!ok)
        LogWarning(QStringLiteral("Cannot write register ") + UtilQuote(node->name) + QStringLiteral(": value ") +
                   UtilFormatHex(value, 0, true, false, true) + QStringLiteral(" does not fulfill write constraint."));
    return ok;
}

bool ComposeRegisterWrite(const CNode* node, uint64_t value, uint64_t mask, unsigned shift, uint64_t current,
                          uint64_t* composed) {
    if (!node || node->kind != RK_REGISTER) return false;
    const auto* reg = static_cast<const CRegister*>(node);
    // The current part is shifted down to bit 0 so that the writeAsRead test compares it with
    // value on equal terms.
    if (!CheckWriteConstraint(reg, value, (current & mask) >> (shift % 64))) return false;
    const uint64_t n = (value << (shift % 64)) & mask;
    switch (reg->modifiedWriteValues) {
    // In these modes a written 0 leaves a bit alone, so the bits outside the part go out as 0;
    // sending back their current ones would trigger them. With value 0xA, mask 0xF0 and shift 4,
    // 0xA0 is written.
    case MW_ONE_TO_CLEAR:
    case MW_ONE_TO_SET:
    case MW_ONE_TO_TOGGLE:
        *composed = n;
        break;
    // Here a written 1 is the neutral bit, so everything outside the part is sent as 1: the same
    // example ends in 0xAF.
    case MW_ZERO_TO_CLEAR:
    case MW_ZERO_TO_SET:
    case MW_ZERO_TO_TOGGLE:
        *composed = n | ~mask;
        break;
    // The remaining modes keep the current bits around the part: a current value of 0x1234 becomes
    // 0x12A4.
    default:
        *composed = n | (current & ~mask);
        break;
    }
    return true;
}
