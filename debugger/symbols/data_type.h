#pragma once
/// The descriptor of a C, C++ or Rust type name: storage class, qualifiers,
/// declarators, base name, base-type code, array dimensions, size and
/// signedness. Built from the type text the program file gives for a symbol,
/// from a type name written in an expression, or from a base-type code that an
/// operator picks for its result. Descriptors are cached per program file.

#include <QString>
#include <QStringList>

#include <cstdint>

#include "c_base_types.h"
#include "elf_file.h"

constexpr uint32_t ELF_CLASS_32 = 1;
constexpr uint32_t ELF_CLASS_64 = 2;

class DataType {
public:
    static constexpr int kMaxDims = 10;

    DataType() = default;
    DataType(int elfClass, const QString& text, ELF_SYM_HANDLE typeHandle);
    DataType(int elfClass, int baseTypeCode);

    /// DWARF tag of the described type: 15 pointer, 16 reference, 1 array, 4
    /// enumeration, 19 structure, 23 union, 2 class, 36 base type, 0 otherwise.
    uint32_t GetTag() const;
    /// The text shown for the type; for Rust base types their Rust name.
    QString GetTypeText(int language) const;
    /// The type one step inside a pointer, array or reference; empty otherwise.
    DataType GetTargetType() const;

    bool IsBaseType() const;
    bool IsPointer() const;
    bool IsReference() const;
    bool IsArray() const;
    bool IsSinglePointer() const;
    bool IsScalar() const;
    bool IsInteger() const;
    bool IsEnum() const;

    static QString GetCBaseTypeName(int code);
    static QString GetBaseTypeName(int code, int language);
    /// The base-type code of a C name; only a complete base-type name counts
    /// (a typedef or tag name that merely ends in one is no base type).
    static uint32_t GetCBaseType(const QString& name);
    static QString NormalizeTypeName(const QString& text);
    static QString StripDeclarator(const QString& text);
    /// Empties the descriptor cache (the next constructions parse again).
    static void ClearCache();

    uint32_t baseType = 0;
    uint64_t size = 0;
    uint32_t widenedSize = 0;
    bool isSigned = false;
    uint32_t elfClass = 0;
    uint64_t arraySize = 0;
    uint64_t elementSize = 0;
    uint64_t elementCount = 0;
    uint64_t dimCount = 0;
    uint64_t dims[kMaxDims] = {};
    ELF_SYM_HANDLE typeHandle = 0;
    QString storageClass;
    QStringList qualifiers;
    /// Declarator tokens "*", "&", "[" from the text's last to its first; the
    /// last entry is the outermost declarator.
    QStringList declarators;
    QString baseText;
    QString baseName;
    QString text;
    /// The program file's own declaration of a named value's type as C writes
    /// it (typedef names kept, "char * const"); empty for a type computed from
    /// another, which is spelled from `text`.
    QString declaredText;

private:
    uint32_t GetRustBaseType(const QString& name) const;
    void Parse();
    bool QueryBaseType(uint32_t code);
    uint64_t QuerySize(uint32_t code) const;
    const QString& Outermost() const;
};
