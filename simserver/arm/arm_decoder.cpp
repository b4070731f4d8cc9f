#include "arm_decoder.h"

#include "arm_decode_tables.h"

bool ARMDecoder::HasFeatureGroup(const PropertySet& properties, u16 group) {
    if (group >= kDecodeExtensionIds)
        return false;
    const DecodeExtensionCondition& c = DecodeExtension[group];
    // Every property a condition tests lies in words 0-2 (checked when the table is built).
    for (int i = 0; i < 3; ++i) {
        const u64 w = properties.words[i];
        if ((w & c.required[i]) != c.required[i] || (w & c.forbidden[i]) != 0)
            return false;
    }
    return true;
}
