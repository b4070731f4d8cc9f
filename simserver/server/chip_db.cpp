/*
 * Scans the chips in table order and each chip's aliases in turn; the first exact match is
 * returned.
 */
#include "chip_db.h"

#include <cstring>

const ChipEntry* FindChip(const char* name) {
    if (!name) return nullptr;
    const ChipEntry* chips = ChipDatabase();
    for (size_t i = 0; i < ChipDatabaseCount(); ++i) {
        for (size_t a = 0; a < chips[i].aliasCount; ++a) {
            if (std::strcmp(chips[i].aliases[a], name) == 0) return &chips[i];
        }
    }
    return nullptr;
}
