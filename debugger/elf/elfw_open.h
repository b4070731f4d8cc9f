#pragma once
/// Opening and closing the program file through the interface. ELFW_Open closes
/// whatever was open, opens the file through the parser with its debugging data
/// and builds the interface's tables in a fixed order, logging the time since
/// the parse ended after each step; ELFW_Close closes the file and empties every
/// table. Both hold ELFW_Mutex for their whole run, so a query from another
/// thread sees the tables complete or empty, never half built.

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "elf_file.h"

/// What the interface needs of the core-support layer, which registers it at
/// start-up: whether its plug-in is ready, the hand-over of a newly opened
/// program file (0 = accepted, anything else refuses the file), the size of the
/// instruction at an address, the gap below which two address ranges of one
/// symbol are joined, the instruction granularity, and whether an address is
/// data inside code. Without registration no plug-in is ready, sizes are 0,
/// the gap is 1, the granularity 2 and no address is data.
struct ELFW_CORE_SERVICES {
    bool (*pluginReady)();
    int (*setProgramFile)(ELF_FILE* file);
    uint32_t (*instSize)(uint64_t addr) = nullptr;
    uint32_t (*rangeMergeGap)() = nullptr;
    uint32_t (*minInstSize)() = nullptr;
    bool (*isInCodeRegion)(uint64_t addr) = nullptr;
};
void ELFW_SetCoreServices(const ELFW_CORE_SERVICES& services);
bool ELFW_CorePluginReady();
uint32_t ELFW_CoreInstSize(uint64_t addr);
uint32_t ELFW_CoreRangeMergeGap();
uint32_t ELFW_CoreMinInstSize();
bool ELFW_CoreIsInCodeRegion(uint64_t addr);

/// Opens the program file at path: 0 when it was opened and every table built,
/// -1 when the parser is busy, refuses the file, or the core-support layer
/// refuses it (the interface is then closed).
int32_t ELFW_Open(const QString& path);
/// How far the running ELFW_Open is, in thousandths: the parser's walk of the
/// debugging data, then the tables one step after the other. Any thread may ask.
uint32_t ELFW_OpenPermille();
/// Closes the program file, if any, and empties every table and cache of the
/// interface; logs how long the parser's close and the whole close took.
void ELFW_Close();

/// "%lld.%03lld ms" of an elapsed time in nanoseconds: whole milliseconds and
/// thousandths of a millisecond (1,234,567 ns is "1.234 ms").
QByteArray ELFW_ElapsedText(int64_t nanoseconds);
