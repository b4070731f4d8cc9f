#pragma once
/// Attribute queries on symbol handles: the layer the debugger's symbol,
/// variable and breakpoint code talks to. Each function checks the handle,
/// finds the DIE, asks the DIE function and turns a DIE result back into a
/// handle; an invalid handle or a missing attribute gives the none value.

#include <cstdint>
#include <string>

#include "elf_die_size.h"
#include "elf_file.h"
#include "elf_location.h"

/// Parser options; bit 0 is "Bit Offset Autocorrection".
extern uint32_t ELF_ConfigFlags;
constexpr uint32_t ELF_BIT_OFFSET_CORRECTION = 1;

/// DW_AT_const_value: a constant form as an 8-byte value, a block or DW_FORM_data16
/// as its bytes (in the file's order),
/// a string (a character array's value) as its bytes and the terminating zero
/// (null and warning 45 above 10,000,000 bytes). Valid until the next call.
const void* ELF_GetSymConstValue(ELF_SYM_HANDLE handle, uint64_t* size);
/// Bit offset of a bit-field member, counted from the least significant bit.
uint64_t ELF_GetSymBitOffset(ELF_SYM_HANDLE handle);
/// DW_AT_bit_size of a bit-field member; 0 for any other symbol.
uint64_t ELF_GetSymBitSize(ELF_SYM_HANDLE handle);
const char* ELF_GetSymTypeText(ELF_SYM_HANDLE handle);         ///< null
/// The type as declared (ELF_BuildDeclaredTypeText); "" for a function or none.
std::string ELF_GetSymDeclaredTypeText(ELF_SYM_HANDLE handle);
const char* ELF_GetSymDeclFile(ELF_SYM_HANDLE handle);         ///< "" when none
uint32_t ELF_GetSymDeclLine(ELF_SYM_HANDLE handle);
uint32_t ELF_GetSymCallLine(ELF_SYM_HANDLE handle);
/// DW_AT_artificial: made by the compiler, not declared in the source (a method's this).
bool ELF_IsSymArtificial(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetParentHandle(ELF_SYM_HANDLE handle);
/// Ancestors (parent, declaration link and abstract-origin links, nearest first,
/// at most 63); their handles go to ancestors when given.
uint32_t ELF_GetAncestors(ELF_SYM_HANDLE handle, uint32_t ignored, ELF_SYM_HANDLE* ancestors);
/// The type behind a symbol (ELF_GetSymTypeDie), as a handle.
ELF_SYM_HANDLE ELF_GetDieRef(ELF_SYM_HANDLE handle, bool startAtSelf);
/// DW_AT_encoding of the base type a symbol's type comes to through typedefs,
/// qualifiers, array elements and enumerations (a pointer ends the walk); 0 when none.
uint32_t ELF_GetSymBaseEncoding(ELF_SYM_HANDLE handle);
constexpr uint32_t ELF_ATE_BOOLEAN = 0x02;        ///< DW_ATE_boolean
constexpr uint32_t ELF_ATE_SIGNED = 0x05;         ///< DW_ATE_signed
constexpr uint32_t ELF_ATE_UNSIGNED = 0x07;       ///< DW_ATE_unsigned
constexpr uint32_t ELF_ATE_SIGNED_CHAR = 0x06;    ///< DW_ATE_signed_char
constexpr uint32_t ELF_ATE_UNSIGNED_CHAR = 0x08;  ///< DW_ATE_unsigned_char
/// The DIE that DW_AT_type names, one step.
ELF_SYM_HANDLE ELF_GetTypeRef(ELF_SYM_HANDLE handle);
/// Members: the count falls back to the definition or the declaration it completes; entry n
/// reads the DIE's own vector (pass the defining DIE).
uint32_t ELF_GetNumMembers(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetMember(ELF_SYM_HANDLE handle, uint32_t n);
uint32_t ELF_GetNumBaseClasses(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetBaseClass(ELF_SYM_HANDLE handle, uint32_t n);
/// Locals (parameters and local variables) of a function scope.
uint32_t ELF_GetNumLocals(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetLocal(ELF_SYM_HANDLE handle, uint32_t n);
ELF_ARRAY_INFO ELF_GetSymArrayInfo(ELF_SYM_HANDLE handle);
/// Return-address register of the first CIE of ELF_LastOpenedFile; -1.
int32_t ELF_GetCfiReturnReg();
/// A member by name in a structure, class or union, also inside base classes
/// and unnamed members (depth below 10); path[level] records the index taken at
/// each level (own members first, then bases after them). 0 when not found.
ELF_SYM_HANDLE ELF_FindMember(ELF_SYM_HANDLE type, const char* name, uint32_t capacity, uint32_t* path, uint32_t depth);
/// Member count of a type DIE (own vector, else definition, else the declaration it completes).
uint32_t ELF_GetMemberCount(ELF_FILE* file, DWA_DIE die, int depth = 0);

/// Names ending in "<built-in>" or "<stdin>".
bool ELF_IsBuiltinFileName(const char* name);
/// Names beginning with '.', '$' or '?'.
bool ELF_IsLocalLabelName(const char* name);
