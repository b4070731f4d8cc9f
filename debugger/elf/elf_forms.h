#pragma once
/// DWARF attribute forms by the reader an attribute value takes: the address
/// forms are read as target addresses, the constant forms as unsigned data.
/// Below the libdwarf adapter, so that both it and the parser ask here.

#include <cstdint>

/// `DW_FORM_addr`, `DW_FORM_addrx`, `DW_FORM_addrx1`..`4` (and the GNU
/// pre-standard `DW_FORM_GNU_addr_index`, the same thing).
bool ELF_IsAddressForm(uint16_t form);
/// `DW_FORM_data1/2/4/8`, `DW_FORM_udata`, `DW_FORM_sec_offset`, the indexed
/// address, list and supplementary-reference forms. An address form in this
/// list is read as an address first (`ELF_IsAddressForm` is asked first).
bool ELF_IsConstantForm(uint16_t form);
