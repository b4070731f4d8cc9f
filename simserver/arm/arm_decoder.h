#pragma once
/// ARMDecoder: the ARM decode-on-first-execution driver. This header holds the part the
/// decode tables define: the extension check that gates a row by the core's architecture
/// properties (one table of conditions, DecodeExtension, generated from
/// decode_extensions.tbl). The driver itself (fetch, index lookup, row trial) joins it here.

#include "property_set.h"
#include "sim_types.h"

class ARMDecoder {
public:
    /// True when `properties` satisfies the extension id (feature group) `group` of a decode
    /// row: every property the condition names is present and every "not" property absent.
    /// Group 0 is always satisfied; groups past the table are never satisfied.
    static bool HasFeatureGroup(const PropertySet& properties, u16 group);
};
