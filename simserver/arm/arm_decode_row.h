#pragma once
/// The ARM decode rows: the shared row format over the ARM core.

#include "decode_row.h"

class ARM32Simulator;

/// Decode operation of an ARM row: fills the slot and returns > 0, 0 or < 0.
using DecodeOperation = int (*)(ARM32Simulator* sim, DecodedSlot* slot, u32 word);

/// A row of A32DecodeTable or ThumbDecodeTable.
using DecodeRow = DecodeRowOf<ARM32Simulator, DecodedSlot>;
