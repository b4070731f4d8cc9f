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
