/*
 * Classifies a DWARF form code with two stateless switches over fixed lists; a code in neither
 * list gets false from both.
 */
#include "elf_forms.h"

#include <dwarf.h>

bool ELF_IsAddressForm(uint16_t form) {
    switch (form) {
        case DW_FORM_addr:
        case DW_FORM_addrx:
        case DW_FORM_addrx1:
        case DW_FORM_addrx2:
        case DW_FORM_addrx3:
        case DW_FORM_addrx4:
        case DW_FORM_GNU_addr_index:
            return true;
        default:
            return false;
    }
}

bool ELF_IsConstantForm(uint16_t form) {
    switch (form) {
        case DW_FORM_data1:
        case DW_FORM_data2:
        case DW_FORM_data4:
        case DW_FORM_data8:
        case DW_FORM_udata:
        case DW_FORM_sec_offset:
        // Only the addrx forms pass both tests; DW_FORM_addr and DW_FORM_GNU_addr_index are not
        // listed here.
        case DW_FORM_addrx:
        case DW_FORM_ref_sup4:
        case DW_FORM_loclistx:
        case DW_FORM_rnglistx:
        case DW_FORM_ref_sup8:
        case DW_FORM_addrx1:
        case DW_FORM_addrx2:
        case DW_FORM_addrx3:
        case DW_FORM_addrx4:
            return true;
        // DW_FORM_sdata, DW_FORM_implicit_const and DW_FORM_data16 end here, so signed and 16-byte
        // constants give false.
        default:
            return false;
    }
}
