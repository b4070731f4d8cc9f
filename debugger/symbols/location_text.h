#pragma once
/// Texts that name a place on the target: the memory, disassembly and source
/// windows and the main window's action states take an address range
/// ("1000,100", "1000-1100"), a number, an expression, a register name or a
/// source location, and want its location, its address, or whether it can
/// serve as an address at all.

#include <QString>

#include <cstdint>

#include "elf_location.h"
#include "elfw_src_loc.h"

class CSymbol;

/// The location of a text, tried in this order: an address range (size out),
/// an expression with a location, a register name, a number, a source
/// location ("file.c:12", where the line has code). value (may be null)
/// receives the expression's value object.
bool ResolveLocationText(const QString& text, ELF_SYM_LOC* location, int32_t* size, CSymbol* value);
/// Whether the text can serve as an address: it resolves to a range, number,
/// register or source location, or to a value of pointer type.
bool IsExpressionValid(const QString& text);
/// The address a text gives: a memory piece's address, a register's contents,
/// a constant; false for anything else.
bool EvalExprToLocation(const QString& text, uint64_t* value, int32_t* size);
/// A sampled value shown as a base type (type 0: the integer type of that byte
/// size and signedness) through UtilValueToText's display arguments.
QString ValueToTextAsType(double value, int baseType, int byteSize, bool isSigned, void* context, int format,
                          int digits, bool prefix, bool group);
