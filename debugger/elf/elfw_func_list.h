#pragma once
/// The functions list (ELFW_FuncList, one handle per function start), built on
/// open from the DWARF subprograms, the inline expansions and the ELF function
/// symbols; assembler code labels with line information become functions to
/// the end of their line rows, so the build asks the line queries.

/// Needs ELFW_InlineExpansions. A function with code is keyed by its full 64-bit
/// start; an abstract function seen only through its expansions by its name, so
/// neither kind of key can replace the other.
void ELFW_BuildFuncList();
