#pragma once
/// Preprocessor macros of the program: the table built on first use from the
/// parser's macro definitions, and the definition that applies at a source
/// location.

#include <QMultiHash>
#include <QString>

#include <cstdint>

#include "elfw_src_loc.h"

struct ELFW_MACRO {
    QString name;
    QString value;
    uint32_t fileId = 0;  ///< the compilation unit's source file
    uint32_t line = 0;
    uint32_t reserved[2] = {0, 0};
};

/// Macro name -> its definitions, latest inserted first.
extern QMultiHash<QString, ELFW_MACRO> ELFW_MacroTable;

void ELFW_BuildMacroTable();
/// The definition of name that applies at loc: the only one; else among those
/// of loc's file the last one at or above loc's line; else (loc not valid) the
/// first. found is 1 when one was selected; count is the number of definitions.
ELFW_MACRO ELFW_FindMacro(const QString& name, const CSrcLoc& loc, uint8_t* found = nullptr,
                          uint32_t* count = nullptr);
QString ELFW_GetMacroValue(const QString& name, const CSrcLoc& loc);
/// The name, or "file.c::name" when the program defines it more than once.
QString ELFW_GetMacroQualifiedName(const QString& name, const CSrcLoc& loc);

void ELFW_ClearMacros();
