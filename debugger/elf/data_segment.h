#pragma once
/// One contiguous run of a program image: where its bytes go in target memory
/// and how much memory it occupies there. Made by the image loaders
/// (file_worker.h); used by the program data segment table, the download of a
/// program and the GDB client. Lists are ordered by address.

#include <QByteArray>
#include <QList>

#include <cstdint>

struct DataSegment {
    uint64_t address = 0;         ///< target (load) address; ELF: p_paddr
    uint64_t size = 0;            ///< bytes held in data
    uint64_t virtualAddress = 0;  ///< run-time address; ELF: p_vaddr; records: = address; binary: 0
    uint64_t memorySize = 0;      ///< bytes occupied in target memory; ELF: p_memsz; else = size
    QByteArray data;              ///< the bytes
    QByteArray extra;             ///< empty in every segment the loaders make

    bool operator<(const DataSegment& other) const { return address < other.address; }
};

using DataSegmentList = QList<DataSegment>;

/// One memory item of the snapshot layer's program-data store (snap_memitems.h).
/// Declared here, beside the segments the loaders convert to and from it, so that
/// the loaders need nothing of the layer above.
struct SNAP_MEM_ITEM {
    uint64_t address;        ///< load address
    uint64_t virtualAddress; ///< run-time address
    uint64_t size;           ///< bytes of the item
    uint64_t memorySize;     ///< bytes it occupies in target memory
    uint64_t dataLength;     ///< bytes held at data; 0 means size
    uint32_t machine;
    uint32_t itemClass;
    uint8_t* data;           ///< the bytes, or null
};
