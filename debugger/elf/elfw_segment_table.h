#pragma once
/// The program data segment table: the loadable segments of the open program
/// file, with their bytes, and the program path, kept in the snapshot layer's
/// program-data store. That store sits in a layer above this one, so it
/// registers its operations here at start-up; without registration the table
/// is not built and the lowest segment address is -1.

#include <QString>

#include <cstdint>

#include "data_segment.h"

/// The store's side. `setItems` empties the store and then keeps copies of
/// the items and their bytes (a count of 0 or no array leaves it empty);
/// `setText` writes its text field (the program path, UTF-8); `items` gives the
/// stored items and their count.
struct ELFW_SEGMENT_STORE {
    int (*setItems)(uint32_t count, const SNAP_MEM_ITEM* items) = nullptr;
    void (*setText)(const char* utf8) = nullptr;
    const SNAP_MEM_ITEM* (*items)(uint32_t* count) = nullptr;
};
void ELFW_SetSegmentStore(const ELFW_SEGMENT_STORE& store);

/// Replaces the table with the loadable segments of the file at `path` (no
/// relocation), each stamped with the open file's machine and class, and
/// writes the path into the text field. No segments: the table stays empty and
/// no path is written. Called by ELFW_Open; the table outlives ELFW_Close.
void ELFW_BuildSegmentTable(const QString& path);

/// The lowest load address among the table's items of non-zero size; -1 when
/// there is none.
uint64_t ELFW_GetLowestSegmentAddr();
