#pragma once
/// Small services of the interface: the one address range a symbol gets, the
/// selected frame's program counter, the compilers check and the byte order.

#include <QList>
#include <QString>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"

/// The symbol's address range: of its pieces, joined where they touch (gap from
/// the core-support layer, 1 by default), the one that holds its entry (a
/// function's DW_AT_entry_pc, else the first piece as the file lists it: a split
/// function's cold part may lie below its entry); {0, 0} when it has none.
/// Several pieces that stay apart are logged once per program file. With
/// `pieces`, also every piece (ELFW_GetSymAddrPieces's answer); with `exact`,
/// the pieces before the join (ELFW_ReadSymExactAddrPieces's answer).
AddrRange ELFW_CalcSymAddrRange(ELF_SYM_HANDLE handle, QList<AddrRange>* pieces = nullptr,
                                QList<AddrRange>* exact = nullptr);
/// Every address range of the symbol (all pieces, joined where they touch);
/// the function interval tree covers each, so that an address in a later piece
/// of a function or expansion is found too.
QList<AddrRange> ELFW_GetSymAddrPieces(ELF_SYM_HANDLE handle);
/// The address ranges exactly as the program file gives them, none joined
/// across a gap, read from the file (ELFW_GetSymExactAddrPieces keeps them).
QList<AddrRange> ELFW_ReadSymExactAddrPieces(ELF_SYM_HANDLE handle);
/// The selected call-stack frame's program counter; all ones when none.
uint64_t ELFW_GetCurrentFramePC();
/// Registers where the selected frame's program counter comes from (the call
/// stack does; until it does there is none).
void ELFW_SetFramePcSource(uint64_t (*source)());
/// The register name in call-frame rules: "same as caller", "<undefined>", the
/// register window's first name, else "R<n>". A static buffer.
const char* ELFW_GetRegisterName(uint32_t reg);
/// Registers the register windows' name lookup (empty list when unknown).
void ELFW_SetRegisterNameSource(QStringList (*source)(uint32_t reg));
/// The function type a function-pointer symbol points at; 0 otherwise.
ELF_SYM_HANDLE ELFW_GetFuncPtrTarget(ELF_SYM_HANDLE handle);
/// False when a producer names the word "GHS"; they are then listed in out.
bool ELFW_CheckProducers(QString* out = nullptr);
/// 0 little-endian, 1 big-endian, 2 neither or no program file.
int ELFW_GetByteOrder();
