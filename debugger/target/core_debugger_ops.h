#pragma once
/// The debugger's program-file operations handed to the core-support plug-in
/// (positions 2 to 11 of its debugger interface, the output operation aside).
/// Names and symbol texts they hand out stay valid while the program file is open.

#include <cstdint>

int DEBUGGER_GetFuncRange(uint64_t addr, const char** name, uint64_t* start, uint64_t* end);
int DEBUGGER_GetSymbolAddr(uint64_t addr, const char** name, uint64_t* offset);
int DEBUGGER_GetSymbolInfo(uint64_t addr, const char** name, uint64_t* symbolAddr);
int DEBUGGER_ReadProgramData(uint64_t addr, uint32_t length, void* buffer);
int DEBUGGER_ReadProgramFile(uint64_t addr, uint32_t length, void* buffer);
int DEBUGGER_GetVectorTableInfo(void** cells);
int DEBUGGER_ReadFrameReg(const int* frame, uint32_t reg, uint32_t length, void* buffer);
int DEBUGGER_ReadCachedReg(uint32_t reg, uint32_t length, void* buffer);
int DEBUGGER_GetNextCodeRange(uint64_t addr, uint64_t* start, uint64_t* end);

/// The register views of the call-frame and register windows, which live above
/// this layer: the frame's value of a register (0, -1) and the value the
/// register window shows (0 valid, 1 none). Without them frames and cached
/// values are unknown.
struct CORE_REGISTER_VIEWS {
    int (*readFrameReg)(int frame, uint32_t reg, uint32_t length, void* buffer) = nullptr;
    int (*readShownReg)(uint32_t reg, uint64_t* value) = nullptr;
};
void CORE_SetRegisterViews(const CORE_REGISTER_VIEWS& views);
