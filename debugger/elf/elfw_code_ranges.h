#pragma once
/// How the code of an address range divides into source lines and where data
/// sits between instructions: address classes, a symbol's code pieces around
/// embedded data, the line blocks of a range, the blocks of one line. Ranges
/// of more than 10,000,000 bytes are not analysed (a warning is logged).

#include <QHash>
#include <QList>

#include <cstdint>

#include "addr_range.h"
#include "elfw_line_map.h"
#include "elfw_src_loc.h"

constexpr uint64_t ELFW_RANGE_ANALYSIS_LIMIT = 10000000;

/// True where a data item sits in code: the core marks the address so, or an
/// object symbol starts there.
bool ELFW_IsDataAddr(uint64_t addr);
/// The code pieces of a symbol's range, split where data symbols start.
QList<AddrRange> ELFW_SplitCodeRanges(const AddrRange& range);
/// One block (first address, extent) per distinct source line met in the range.
QList<AddrRange> ELFW_GetRangeLineBlocks(const AddrRange& range);
/// The number of those blocks (of distinct source lines met), from the same walk.
uint64_t ELFW_CountRangeLines(const AddrRange& range);
/// The blocks of the filter's line inside the range; with a filter that is not
/// valid a zero-size block at every line change.
QList<AddrRange> ELFW_GetRangeLineStarts(const CSrcLoc& filter, const AddrRange& range);
/// ELFW_GetRangeLineStarts of every line met in the range (with a valid
/// filter), from one pass: a line's blocks by its key.
QHash<ELFW_LineKey, QList<AddrRange>> ELFW_GetRangeLinePieces(const AddrRange& range);
uint64_t ELFW_SumFileRangeSizes(uint32_t fileId);
