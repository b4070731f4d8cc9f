#pragma once
/// What the device controller asks of the open program file while stepping
/// and while keeping the execution state: functions and source lines by
/// address. The program-file layer installs the queries when a program is
/// open; without them every address has no function and no line.

#include <cstdint>
#include <vector>

struct DEVICE_FUNC {
    uint64_t handle = 0;  ///< 0 = none
    uint64_t start = 0;
    uint64_t size = 0;
    uint32_t symKind = 0;
};

struct DEVICE_SRCLOC {
    int32_t file = -1;
    uint32_t line = 0;
    bool operator==(const DEVICE_SRCLOC&) const = default;
};

struct DEVICE_PROGRAM_QUERIES {
    DEVICE_FUNC (*GetFuncByAddr)(uint64_t addr) = nullptr;
    bool (*HasLineInfo)(uint64_t addr) = nullptr;
    DEVICE_SRCLOC (*GetSrcLocByAddr)(uint64_t addr) = nullptr;
    /// Address of the next line-table row after addr; ~0 when none.
    uint64_t (*GetNextLineAddr)(uint64_t addr) = nullptr;
    /// All line entries at addr.
    std::vector<DEVICE_SRCLOC> (*GetLineEntriesByAddr)(uint64_t addr) = nullptr;
    uint64_t codeEndAddr = ~0ull;
};

/// Installs (or with null removes) the queries; not while a job runs.
void DEVICE_SetProgramQueries(const DEVICE_PROGRAM_QUERIES* queries);

// Query helpers answering "nothing" when no program is open.
DEVICE_FUNC DEVICE_GetFuncByAddr(uint64_t addr);
bool DEVICE_HasLineInfo(uint64_t addr);
DEVICE_SRCLOC DEVICE_GetSrcLocByAddr(uint64_t addr);
uint64_t DEVICE_GetNextLineAddr(uint64_t addr);
std::vector<DEVICE_SRCLOC> DEVICE_GetLineEntriesByAddr(uint64_t addr);
uint64_t DEVICE_GetCodeEndAddr();
