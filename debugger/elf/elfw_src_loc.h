#pragma once
/// A place in the program's sources: file number of the program file's file
/// table, line, column and the column where the place ends. Line 0 and file 0
/// or 0xFFFFFFFF mean unknown.

#include <QMetaType>
#include <cstdint>

struct CSrcLoc {
    uint32_t file = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    uint32_t end = 0;
    bool operator==(const CSrcLoc&) const = default;
};
Q_DECLARE_METATYPE(CSrcLoc)
