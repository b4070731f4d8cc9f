#pragma once
/// Readers of the element texts of register description files: element and
/// attribute names are matched without regard to ASCII letter case; numbers
/// take "+", K/M/G/T decimal multipliers, "#" binary and the 0x / leading 0
/// prefixes; keywords become codes; the elements every node shares, a field's
/// bit range and enumerated values, and dimIndex lists.

#include <QString>
#include <QStringList>

#include <rapidxml/rapidxml.hpp>

#include <cstdint>

#include "reg_nodes.h"

using RegXmlNode = rapidxml::xml_node<char>;

/// The element's name equals `name` ignoring ASCII case.
bool RegXml_NameIs(const RegXmlNode* node, const char* name);
/// The first child element called `name` (any case), null when none.
RegXmlNode* RegXml_Child(const RegXmlNode* parent, const char* name);
/// The next sibling element with the same name (any case), null when none.
RegXmlNode* RegXml_NextNamed(const RegXmlNode* node);
/// An attribute's value (any case of its name); `found` tells whether it exists.
QString RegXml_Attribute(const RegXmlNode* node, const char* name, bool* found = nullptr);
/// The element's text as UTF-8.
QString RegXml_Text(const RegXmlNode* node);

/// An unsigned number with the 0x (hexadecimal) and leading 0 (octal) prefixes, else decimal.
bool RegDesc_ParseUnsigned(const QString& text, uint64_t* value);
/// A number text as the description files write it (see the file comment).
/// 1 read, 0 empty text (value unchanged), -1 not a number (value 0).
int RegDesc_ParseNumber(const QString& text, uint64_t* value);

bool ReadTextElement(const RegXmlNode* parent, const char* name, QString* out);
bool ReadNumberElement(const RegXmlNode* parent, const char* name, uint64_t* out);
bool ReadBoolElement(const RegXmlNode* parent, const char* name, bool* out);
bool ReadUInt32Element(const RegXmlNode* parent, const char* name, uint32_t* out);
bool ReadAccess(const RegXmlNode* parent, int32_t* out);
bool ReadReadAction(const RegXmlNode* parent, uint32_t* out);
bool ReadModifiedWriteValues(const RegXmlNode* parent, uint32_t* out);
/// The write constraint of a register or field element; the record starts at
/// the default for `bits`. True only when all four values were read.
bool ReadWriteConstraint(WriteConstraint* record, const RegXmlNode* element, int bits);

/// name, description, access, type, dim/dimIncrement and dimIndex of any node element.
void ReadCommonElements(CNode* node, const RegXmlNode* element);
void ReadBitRange(CField* field, const RegXmlNode* element);
void ReadEnumeratedValues(CField* field, const RegXmlNode* element);
/// "first-last" as the decimal numbers between, else the text split at ",".
QStringList ParseDimIndex(const QString& text);
/// Replaces runs of two spaces by one, repeatedly.
QString RegDesc_CollapseSpaces(QString text);
