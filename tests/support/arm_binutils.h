#pragma once
/// What the ARM peers say about a program, for tests that compare the debugger
/// with them: nm's symbol addresses, objdump's decoded line table, and
/// gdb-multiarch in batch mode on a GDB server.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvo::test {

/// nm's address of a symbol (a Thumb function without its mode bit), all ones
/// when absent; its size too when asked (nm -S).
uint64_t NmSymbolAddress(const std::string& elf, const std::string& symbol, uint64_t* size = nullptr);
/// nm's value of a symbol as the symbol table holds it (a Thumb function with
/// its mode bit), all ones when absent; its size too when asked.
uint64_t NmSymbolValue(const std::string& elf, const std::string& symbol, uint64_t* size = nullptr);
/// That value as nm prints it (eight hex digits), "" when absent.
std::string NmSymbolText(const std::string& elf, const std::string& symbol);

/// The rows of objdump's decoded line table for one source file (its base
/// name, "demofirm.c"): address -> line.
std::map<uint64_t, int> DecodedLineRows(const std::string& elf, const std::string& file);

/// The first address after `pc` at which another line of the rows begins; all ones when none.
uint64_t NextLineStart(const std::map<uint64_t, int>& rows, uint64_t pc);

/// A LOAD row of readelf -lW: file offset, virtual and physical address, file size.
struct LoadRow {
    unsigned long long offset, vaddr, paddr, filesz;
};

/// The LOAD rows of `readelf -lW elf` (the ARM or the RISC-V readelf).
std::vector<LoadRow> LoadRows(const std::string& readelf, const std::string& elf);

/// The bytes a program puts into memory by those rows: each row's file contents
/// at its physical address, address -> byte.
std::map<uint64_t, uint8_t> LoadedBytes(const std::string& readelf, const std::string& elf);

/// gdb-multiarch in batch mode on the program, connected to a server at
/// 127.0.0.1:port, running the commands; its output and errors. Tried again
/// (a few seconds in all) until the output holds `done`, while the server starts.
std::string GdbBatch(const std::string& elf, uint16_t port, const std::vector<std::string>& commands,
                     const std::string& done);

/// A function's name as the debugger's windows show it by default, with the parameter
/// types gdb-multiarch gives (`whatis`): "_CalcPrimes(unsigned int)", "main()" for
/// `int (void)`; the bare name for a symbol without debug information.
std::string GdbFunctionDisplayName(const std::string& elf, const std::string& function);

/// The source file gdb-multiarch opens for a function's lines (`list`), found
/// from the current folder: its "Located in" path, "" when gdb finds none.
std::string GdbSourceFileOf(const std::string& elf, const std::string& function);

/// The values of gdb's "$N = value" lines, in order.
std::vector<std::string> GdbValues(const std::string& out);

/// The values of gdb's x/ lines ("<address> <symbol>:<tab>v1<tab>v2 …") between
/// "<<x name>>" and "<<end>>", by name.
std::map<std::string, std::vector<std::string>> GdbExaminedBlocks(const std::string& out);

}  // namespace kelvo::test
