#pragma once

#include <string>
#include <vector>
/// The least of the core-support layer that the device controller needs until
/// core-support plug-ins exist: register indices of PC and SP, the instruction
/// alignment and address size, and the register read and write operations.
/// Registers are reached through the locked host-interface entry points, so
/// the register index is the host interface's register numbering (for ARM
/// Cortex-M: r0-r12 0-12, SP 13, LR 14, PC 15, xPSR 16).

#include <cstdint>

enum CORE_ARCH : int { CORE_ARCH_ARM_M = 0, CORE_ARCH_RISCV = 1 };

struct CORE_INFO {
    CORE_ARCH arch = CORE_ARCH_ARM_M;
    int pcRegIndex = 15;
    int spRegIndex = 13;
    int lrRegIndex = 14;
    uint32_t instAlign = 2;  ///< bytes; the PC is rounded down to it
    uint32_t minInstLen = 2;  ///< bytes of the shortest instruction
    uint32_t addrSize = 4;   ///< bytes of a target address
};

/// The current core information (Cortex-M defaults until changed).
CORE_INFO CORE_GetInfo();
void CORE_SetInfo(const CORE_INFO& info);

/// True when the address is one of the core's: below 4 GiB on a 32-bit core,
/// any address on a 64-bit one. An address beyond is refused, never cut: cut, it
/// names other memory (0x180000000 would be 0x80000000).
bool CORE_AddressFits(uint64_t addr);
/// Why an address does not fit: "address 0x108000194 does not fit the core's
/// 32-bit addresses".
std::string CORE_AddressTooWideText(uint64_t addr);

/// The loaded core-support plug-in's register operations (its positions 3
/// and 4: count, indices, byte count of the values, values, status or flags);
/// the plug-in host installs them while a plug-in is loaded and clears them
/// when it unloads. Without them registers are read through the host
/// interface directly, in the same numbering.
using CORE_READ_REGS_OP = int (*)(uint32_t count, const uint32_t* indices, uint32_t bytes, uint64_t* values,
                                  uint8_t* status);
using CORE_WRITE_REGS_OP = int (*)(uint32_t count, const uint32_t* indices, uint32_t bytes, const uint64_t* values,
                                   uint32_t flags);
void CORE_SetRegisterOps(CORE_READ_REGS_OP read, CORE_WRITE_REGS_OP write);
/// True while a plug-in's register operations are installed.
bool CORE_HasRegisterOps();
/// The plug-in's set-vector-catch operation (position 8), installed while a
/// plug-in that also describes its vector catches (position 7) is loaded.
using CORE_SET_VECTOR_CATCH_OP = int (*)(uint32_t mask);
void CORE_SetVectorCatchOp(CORE_SET_VECTOR_CATCH_OP op);
/// The operation's answer; -1 without one.
int CORE_SetVectorCatch(uint32_t mask);

/// The plug-in's system-register operations (positions 5 and 6), installed
/// while a plug-in is loaded (either may be null: the plug-in lacks it).
using CORE_READ_SYS_REG_OP = int (*)(const char* name, uint32_t size, uint64_t* value);
using CORE_WRITE_SYS_REG_OP = int (*)(const char* name, uint32_t size, uint64_t value);
void CORE_SetSysRegOps(bool loaded, CORE_READ_SYS_REG_OP read, CORE_WRITE_SYS_REG_OP write);
/// A system register by name through the plug-in while one is loaded (one
/// without the operation reads 0 and writes nothing, both successfully), the
/// host interface directly otherwise; 0 or -1.
int CORE_ReadSysReg(const char* name, uint64_t* value);
int CORE_WriteSysReg(const char* name, uint64_t value);

/// Reads `count` registers (8 bytes each) with status bytes (0 read); 0 or -1.
int CORE_ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status);
/// Writes `count` registers; 0 or -1.
int CORE_WriteRegs(uint32_t count, const uint32_t* indices, const uint64_t* values);

/// The register index of a register name (case ignored) in the current
/// architecture's register description, -1 when it has none. ARM: r0-r15 0-15,
/// the status register 16, msp .. control 17-22, the banked sp_usr .. spsr_svc
/// 23-30, fpscr 31, fpexc 32, s0-s31 64-95 and d0-d31 256-287 (their DWARF numbers);
/// RISC-V as gdb numbers them: x0-x31 0-31, pc 32, f0-f31 33-64, a CSR 65 +
/// its number. The shipped register descriptions (platform/coresupport/regfiles)
/// give their rows these indices.
int CORE_FindRegisterByName(const char* name);
/// The first name of a register index in that description ("r5", "sp"); empty when it has none.
const char* CORE_RegisterNameOfIndex(int index);

/// The registers the connected target describes (a GDB server's target description):
/// their register indices and names. Set when a description is read, cleared when the
/// connection ends; a target without a description (a probe) leaves nothing known.
void CORE_SetDescribedRegisters(const std::vector<int>& indices, const std::vector<std::string>& names);
void CORE_ClearDescribedRegisters();
/// True while a description of the connected target's registers is known.
bool CORE_TargetDescriptionKnown();
/// 1 when the target describes the register index (or a register of that name, case
/// ignored), 0 when it describes others only, -1 while no description is known.
int CORE_TargetDescribesIndex(int index);
int CORE_TargetDescribesName(const char* name);

/// The target's current data byte order (0 little-endian, 1 big-endian).
int CORE_DataEndian();

/// A count that changes whenever the code the instruction analysis reads may
/// have changed: target memory written, erased or downloaded, the target run,
/// stepped, reset, connected or disconnected, the core-support plug-in told of
/// such an event, and the core-support layer's own instruction cache, mapping
/// table, program regions or plug-in changed. Results derived from the code may
/// be kept while it stays the same. Any thread.
uint64_t CORE_CodeGeneration();
/// Bumps CORE_CodeGeneration.
void CORE_NoteCodeChanged();
