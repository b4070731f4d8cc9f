#pragma once
/// The register description tree: CPU register groups, peripherals, clusters,
/// registers and bit fields with their enumerated values. A node owns its
/// children; copies are deep. Array templates (`dim`) make their instances
/// with MakeDimInstance. Also the write constraint of registers and fields,
/// the check run before a register is written and the composition of the
/// written value from a new part and the current value.

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <initializer_list>

/// Node kinds (stored in `kind` and tested throughout the register code).
enum REG_NODE_KIND : int {
    RK_NONE = 0,
    RK_DEVICE = 1,
    RK_CPU_ROOT = 2,
    RK_CPU_GROUP = 3,
    RK_SUB_GROUP = 4,
    RK_REGISTER = 6,
    RK_FIELD = 7,
    RK_MM_ROOT = 8,
    RK_PERIPH_GROUP = 9,
    RK_PERIPHERAL = 10,
    RK_CLUSTER = 12,
};

/// Access codes and the read side effects.
enum REG_ACCESS : int { REG_READ_ONLY = 0, REG_WRITE_ONLY = 1, REG_READ_WRITE = 2 };
enum REG_READ_ACTION : uint32_t { RA_NONE = 0, RA_SET = 1, RA_CLEAR = 2, RA_MODIFY = 3, RA_MODIFY_EXTERNAL = 4 };
/// What a written bit does (modifiedWriteValues).
enum REG_MODIFIED_WRITE : uint32_t {
    MW_MODIFY = 0, MW_ONE_TO_CLEAR = 1, MW_ONE_TO_SET = 2, MW_ONE_TO_TOGGLE = 3, MW_ZERO_TO_CLEAR = 4,
    MW_ZERO_TO_SET = 5, MW_ZERO_TO_TOGGLE = 6, MW_CLEAR = 7, MW_SET = 8,
};

/// The target's register width in bytes (W): default sizes are 8 × W bits.
int RegDesc_RegisterWidth();
void RegDesc_SetRegisterWidth(int bytes);

/// Values a register or field may be written with.
struct WriteConstraint {
    uint8_t writeAsRead = 0;
    uint8_t useEnumeratedValues = 0;
    uint64_t minimum = 0;
    uint64_t maximum = ~0ull;
    /// The default for a width in bits (0: 8 × W): the maximum narrows only for 8, 16 and 32 bits.
    static WriteConstraint Default(int bits);
};

class CNode {
public:
    CNode() = default;
    CNode(const CNode& other);
    CNode& operator=(const CNode&) = delete;
    virtual ~CNode();

    /// A deep copy of this node and its subtree, with `newParent` as parent.
    virtual CNode* Clone(CNode* newParent) const;
    /// Instance `index` of the array this node describes; null for plain nodes and groups.
    virtual CNode* MakeDimInstance(int index) const;
    virtual QString GetDisplayName() const { return name; }

    /// Display names from the top node down to this node, joined with ".".
    QString GetFullPath() const;
    QList<CNode*> GetChildrenOfKinds(std::initializer_list<int> kinds) const;
    /// The topmost ancestor (the node itself without parent).
    const CNode* TopAncestor() const;

    int32_t kind = RK_NONE;
    QString name;
    QString description;
    int32_t typeCode = 10;
    int32_t access = REG_READ_WRITE;
    int32_t row = 0;
    int32_t registerCount = 0;
    CNode* parent = nullptr;
    QList<CNode*> children;
    uint64_t dim = 0;
    uint64_t dimIncrement = 0;
    QStringList dimIndex;

protected:
    /// The instance text of array entry i: dimIndex[i] when present and not empty, else i.
    QString DimInstanceText(int index) const;
    /// Makes the clone an instance: no array data, "%s" in the name replaced.
    void ApplyDimInstance(CNode* instance, int index) const;
};

class CGroup : public CNode {
public:
    CGroup() : CGroup(RK_NONE, QString()) {}
    CGroup(int kind, const QString& name);
    CGroup(const CGroup& other) = default;
    CNode* Clone(CNode* newParent) const override;

    uint64_t resetValue = 0;
    uint64_t resetMask = 0xFFFFFFFFull;
    uint64_t size = 0;
    bool isCpuModeItem = false;
};

class CCluster : public CGroup {
public:
    CCluster() { kind = RK_CLUSTER; size = 0; }
    CCluster(const CCluster& other) = default;
    /// A cluster made from another group's node and group values (a copy across classes).
    explicit CCluster(const CGroup& group) : CGroup(group) { kind = RK_CLUSTER; }
    CNode* Clone(CNode* newParent) const override;
    CNode* MakeDimInstance(int index) const override;

    uint64_t addressOffset = 0;
};

class CPeripheral : public CGroup {
public:
    CPeripheral() { kind = RK_PERIPHERAL; size = 0; }
    CPeripheral(const CPeripheral& other) = default;
    explicit CPeripheral(const CGroup& group) : CGroup(group) { kind = RK_PERIPHERAL; }
    CNode* Clone(CNode* newParent) const override;
    CNode* MakeDimInstance(int index) const override;

    QString groupName;
    uint64_t baseAddress = 0;
};

class CRegister : public CGroup {
public:
    /// A register that starts with the values of the group it is made under.
    explicit CRegister(const CGroup* parentGroup);
    CRegister(const CRegister& other);
    CNode* Clone(CNode* newParent) const override;
    CNode* MakeDimInstance(int index) const override;
    QString GetDisplayName() const override { return displayName.isEmpty() ? name : displayName; }

    QString displayName;
    QString groupName;
    QString aliasName;
    QString csrId;
    uint64_t addressOffset = 0;
    uint32_t indexCount = 0;
    uint32_t indices[8];
    uint64_t mask = ~0ull;  ///< bits covered by the fields (set by the loader)
    uint8_t width = 0;
    uint8_t lsb = 0;
    WriteConstraint writeConstraint;
    uint32_t modifiedWriteValues = MW_MODIFY;
    uint32_t readAction = RA_NONE;
};

class CField : public CNode {
public:
    CField() { kind = RK_FIELD; }
    CField(const CField& other) = default;
    CNode* Clone(CNode* newParent) const override;
    CNode* MakeDimInstance(int index) const override;

    /// The field's value in a register value.
    uint64_t ValueIn(uint64_t registerValue) const { return (registerValue & mask) >> (bitOffset % 64); }

    uint64_t mask = 0;
    uint8_t bitWidth = 0;
    uint8_t bitOffset = 0;
    QMap<uint64_t, QPair<QString, QString>> enumValues;  ///< value → (name, description)
    QStringList enumTexts;  ///< "value (description)" per enumerated value, in reading order
    WriteConstraint writeConstraint;
    uint32_t modifiedWriteValues = MW_MODIFY;
    uint32_t readAction = RA_NONE;
};

/// Bits [lsb, lsb + width) set; a width of 0 or 64 gives all bits.
uint64_t RegDesc_BitMask(unsigned width, unsigned lsb);

/// Whether value may be written to the node (value and current value aligned
/// to bit 0 of the part written); on false the warning "Cannot write register
/// "NAME": value 0x... does not fulfill write constraint." is logged.
bool CheckWriteConstraint(const CNode* node, uint64_t value, uint64_t current);

/// The register value to write when the part (mask, shift) of a register whose
/// current value is `current` becomes `value`: the register's constraint is
/// checked first (false: nothing to write); the bits outside the part are sent
/// as the register's modifiedWriteValues says.
bool ComposeRegisterWrite(const CNode* node, uint64_t value, uint64_t mask, unsigned shift, uint64_t current,
                          uint64_t* composed);
