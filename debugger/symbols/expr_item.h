#pragma once
/// An image of target memory that an expression reads from instead of the
/// target: the ranges it covers and their bytes, one range after another.

#include <QList>
#include <QString>

#include <cstdint>

#include "addr_range.h"

struct CExprItem {
    QList<AddrRange> ranges;
    QString text;
    uint64_t total = 0;
    const uint8_t* bytes = nullptr;
};
