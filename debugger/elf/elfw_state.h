#pragma once
/// State of the program-file interface: its lock and the program file it holds
/// open. Every interface operation takes ELFW_Mutex; other code that must see one
/// program file across several parser calls takes it too (it is recursive).

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "elf_file.h"

/// The interface lock.
extern QRecursiveMutex ELFW_Mutex;
/// The program file open through the interface, or null.
extern ELF_FILE* ELFW_File;
/// Path of that file as it was given to the interface's open; empty when none.
extern QString ELFW_ProgramPath;
/// True from the end of a successful open until the next close.
extern bool ELFW_TablesReady;
/// Source language of the program as the parser found it (0 when the file is
/// not valid); kept by the close.
extern ELF_SRC_LANG ELFW_SrcLang;
/// Set once the address-range computation has warned about functions with
/// several ranges in this file; cleared by the open, kept by the close.
extern bool ELFW_MultiPieceWarned;
/// Lowest and highest start address of the kept ELF function symbols (all ones
/// and 0 before any); kept by the close.
extern uint64_t ELFW_CodeAddrMin;
extern uint64_t ELFW_CodeAddrMax;
/// The distinct non-empty producer texts of the compilation units, in unit order.
extern QStringList ELFW_Producers;

/// Start-up: tells the parser below where the interface's program file is
/// (`ELF_SetProgramFileSource`). Called once by the application before any file
/// opens, and by tests of the interface.
void ELFW_RegisterServices();

/// Start-up: registers the location types with Qt's meta-type system as
/// "ELF_SYM_LOC" and "ELF_SYM_LOCS" and their reference forms, so that queued
/// signals and invocations named by text can carry them. Called once by the
/// application's main window.
void ELFW_RegisterMetaTypes();
