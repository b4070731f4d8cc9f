#pragma once
/// The process-wide memory map: three lists of regions (memory segments the
/// user configures or imports, the loaded program's sections, its sized
/// symbols), each region's nesting depth among its type, and a display address
/// with the empty stretches between top-level regions squeezed out, so that one
/// picture can show kilobytes and gigabytes apart. Lookups by index and by
/// address. GUI thread only; no widgets.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "elf_file.h"

struct XML_NODE;

enum REGION_TYPES : int { REGION_SEGMENT = 0, REGION_SECTION = 1, REGION_SYMBOL = 2, REGION_ALL = 4 };

/// The deepest nesting the map tells apart: a region nested deeper counts as that deep.
constexpr uint8_t kMaxRegionDepth = 255;

struct MemMapRegion {
    uint64_t Start = 0;
    uint64_t Size = 0;
    uint64_t DisplayStart = 0;  ///< Start minus the gaps squeezed out below it
    uint32_t NameIndex = 0;     ///< segment: position of its name; section: section index; symbol: symbol index
    int32_t AliasIndex = 0;     ///< NameIndex of an identical region removed as a duplicate; 0 none
    uint32_t ListIndex = 0;     ///< position in its list after the last FinishMemoryMap
    uint32_t Access = 0;        ///< imported segment: 1 ReadOnly, 2 Read/Write, 4 WriteOnly
    uint8_t Type = 0;
    uint8_t Depth = 0;          ///< nesting depth among its type; 0 top level, at most kMaxRegionDepth
    uint8_t SubtreeDepth = 0;   ///< deepest region nested inside, relative to this one
    uint8_t FollowsGap = 0;     ///< first region of its type after a squeezed gap
};

/// Where the map's messages go (text, flag word); none: dropped.
using MapMessageFn = int (*)(const char* text, uint32_t flags);

namespace MemoryMap {

uint32_t GetRegionCount(int type);
/// Type 4 counts symbols first, then sections, then segments. 0, or -1.
int GetRegion(int type, uint32_t index, MemMapRegion** out);
/// kind 0 by start, 1 by end, 2 by display start: the last region at or below the address; -1 for an empty list.
int FindRegionIndex(int type, int kind, uint64_t address);
/// Regions at a nesting depth around a base region (inside it, or enclosing it).
uint32_t FindRegionsAtDepth(int type, uint32_t index, uint8_t depth, uint32_t capacity, uint32_t* out);
/// Appends a copy (refused: size 0, unknown type). The lists stay in insertion order.
int AddRegion(const MemMapRegion* region, const char* name);
/// AddRegion, then sorts the region's list and finishes the map.
int AddRegionSorted(const MemMapRegion* region, const char* name);
/// Sorts a list by start (a containing region before those it contains).
void SortRegions(int type);
/// Of a run of identical regions (sorted list) the last stays, carrying the name of the one before.
int RemoveDuplicateRegions(int type);
/// Depths, display starts, list indexes and extents.
int FinishMemoryMap();
int AddSectionRegions();
int AddSymbolRegions();
const char* GetSectionRegionName(uint32_t section);
/// Demangled when mangled (in a shared buffer the next call overwrites); null without a name.
const char* GetSymbolRegionName(uint32_t symbol);
/// A segment's name by its NameIndex; null for none.
const char* GetSegmentName(uint32_t nameIndex);
/// The region's name whatever its type.
QString RegionName(const MemMapRegion& region);
/// A "MemorySegment" element: start, size (64-bit), access and name. 0, or -1 with a message.
int ParseMemorySegment(const XML_NODE* element, MemMapRegion* out, const char** outName);
int ClearRegions(int type);
int ResetMemoryMap();
void SetMapProgram(const ELF_FILE* program);
void SetMapMessageCallback(MapMessageFn callback);
uint8_t MaxDepth(int type);
uint64_t MapMinStart();
uint64_t MapMaxStart();
uint64_t MapDisplayEnd();
/// The highest address any region holds (its last byte, not a display address).
uint64_t MapLastAddress();
uint32_t MapRegionCount();

/// Replaces the segments by those of a memory-map file: 0, or -1 with the reason.
int LoadMemoryMapFile(const QString& path, QString* error);
/// An element of an imported memory-map file: "start" and "size" hexadecimal (also
/// without "0x"), "name"; other attributes ignored. 0, or -1 (a missing attribute
/// with a message; the name lives in a buffer the next call overwrites).
int ParseImportedSegment(const XML_NODE* element, uint64_t* start, uint64_t* size, const char** name);
/// Hands every segment of an imported memory-map file to `add`, in document order:
/// their number; 0 for a file that cannot be read or parsed; -1 at the first bad
/// element (those before it were handed over).
int ImportMemoryMapFile(const QString& path, const std::function<void(uint64_t, uint64_t, const QString&)>& add);
/// Adds one segment as the script command does (no duplicate removal); 0, or -1.
int AddMemorySegment(const QString& name, uint64_t start, uint64_t size);
/// The segments as "Target.AddMemorySegment" script lines, which give the same map when run.
QStringList SegmentCommandLines();
/// Sections and symbols of the program file (the program's part of the map), at
/// their target addresses when the project relocates the program's symbols.
void LoadProgramRegions(const ELF_FILE* program);
/// A program-file address mapped to the target through the symbol relocation, if any.
uint64_t ProgramToTarget(uint64_t address);

}  // namespace MemoryMap
