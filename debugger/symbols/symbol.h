#pragma once
/// The value object of anything that has a type and may have a value on the
/// target: a program symbol, a member, an array element, a register, or a value
/// that the expression evaluator computes. It carries the handle, the name, the
/// type descriptor, the location and the value bytes once read.

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "data_type.h"
#include "elf_location.h"
#include "expr_item.h"

/// Reads target memory for value objects. The device data manager installs
/// itself; returns the bytes read, empty when the target cannot give them (not
/// connected, not halted, address not readable).
using SymbolMemoryReader = QByteArray (*)(uint64_t address, uint64_t size);
void SYM_SetMemoryReader(SymbolMemoryReader reader);

class CSymbol {
public:
    CSymbol();
    /// A typed value with a given name and location (handle 0).
    CSymbol(const QString& name, const DataType& type, const ELF_SYM_LOC& location);
    /// A program symbol: its name, type and location at code address `pc` (-1
    /// for the location that does not depend on one) from the program file.
    CSymbol(ELF_SYM_HANDLE handle, uint64_t pc, int index, CSymbol* parent);
    CSymbol(const CSymbol&) = default;
    CSymbol& operator=(const CSymbol&) = default;

    /// A value object has a name or, failing that, a type text.
    bool IsValid() const;
    static const CSymbol& GetInvalid();

    ELF_SYM_LOC GetLocation() const { return location; }
    void SetLocation(const ELF_SYM_LOC& loc) { location = loc; }
    /// Address of a single memory piece; -1 for any other location.
    uint64_t GetAddress() const;
    /// The bytes of [address, address + size) from the image when it covers
    /// them, else from the target; empty when neither can give them. A
    /// constant-value location gives its own bytes.
    QByteArray ReadValueBytesFromImage(uint64_t address, uint64_t size, const CExprItem& image) const;
    /// Stores new value bytes; true when they differ from the held ones.
    bool CompareValue(const QByteArray& bytes);
    /// The held bytes (value, else constant value) as a 64-bit integer, extended
    /// by the type's signedness; ok false without bytes.
    int64_t ReadRawValue(bool* ok) const;
    /// The held bytes as a double: floats by their format, integers by value.
    double GetValueAsDouble(bool* ok) const;
    /// The text that names this value in an expression (its name).
    QString GetCachedExpressionText() const { return name; }
    QString GetTypeText(int language) const { return type.GetTypeText(language); }

    uint32_t serial = 0;
    ELF_SYM_HANDLE handle = 0;
    QString name;
    uint32_t symTag = 0;
    uint32_t typeTag = 0;
    DataType type;
    uint32_t elfClass = 0;
    uint64_t size = 0;
    uint64_t bitSize = 0;
    uint64_t bitOffset = 0;
    int32_t index = 0;
    QByteArray value;
    QByteArray constValue;
    ELF_SYM_LOC location{};
    CSymbol* parent = nullptr;
};
