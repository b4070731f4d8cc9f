#pragma once
/// Text reports of how the program file uses memory, written line by line to
/// the application log (LogInfo): the loadable program segments with their
/// bytes of code, read-only, read-write and zero-initialised data, and the
/// allocated sections with the same four columns (command Elf.PrintSectionInfo).
/// Address columns are 2 x CORE_AddrSize hexadecimal digits wide (8 while the
/// address size is not known); sizes are decimals in groups of three digits.
/// Both print nothing while no program file is open or one is being opened or
/// closed.

/// The segment report of ELF_LastOpenedFile.
void ELFW_PrintSegments();

/// The section report of ELF_LastOpenedFile: sorted by lower-case section name
/// when `sortByName` is set (of equal names the last in section order is
/// listed), else in section order.
void ELFW_PrintSections(bool sortByName);
