// Disassembly text of a decoded RISC-V slot: the format string interned by the
// decode callback, expanded from the slot's operand fields.
//
// Format language: characters other than % are copied; the first space is widened
// so that the operands start in column 8. "%" takes an optional operand position
// 0-5 and a conversion: r integer register, f floating-point register, A target
// address (8 hex digits), I signed immediate, u upper immediate, C CSR name,
// m rounding mode, q aq/rl suffix.

#include <cstdio>
#include <string>

#include "riscv_simulator.h"

namespace {

const char* const kRoundingNames[5] = {"rne", "rtz", "rdn", "rup", "rmm"};

}  // namespace

template <class X>
const char* RVSimulatorOf<X>::Disassemble(const DecodedSlot* slot) {
    static const char kError[] = "disassembly error";
    const char* format = slot->formatId < formatTable.size() ? formatTable[slot->formatId] : formatTable[0];
    const RegisterDescription* registers = Rv32RegisterNames();
    std::string out;
    bool padded = false;  // the mnemonic (with any aq/rl suffix) is padded to 7 once
    char buf[32];
    auto registerName = [&](u32 id) {
        const RegisterDescription& d = registers[id - 11];
        return abiRegisterNames && d.aliasOffset ? d.name + d.aliasOffset : d.name;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            if (*p == ' ' && !padded) {
                if (out.size() < 7) out.append(7 - out.size(), ' ');
                padded = true;
            }
            out += *p;
            continue;
        }
        u32 position = 0;
        while (p[1] >= '0' && p[1] <= '5') position = static_cast<u32>(*++p - '0');
        const char conversion = *++p;
        switch (conversion) {
        case 'r':
        case 'f':
            if (position > 3) return kError;
            out += registerName((conversion == 'r' ? RVREG_X0 : RVREG_F0) + (slot->op[position] & 31));
            break;
        case 'A':
            std::snprintf(buf, sizeof buf, "%08X", slot->imm);
            out += buf;
            break;
        case 'I':
            out += std::to_string(static_cast<s32>(slot->imm));
            break;
        case 'u':
            std::snprintf(buf, sizeof buf, "0x%X", slot->imm >> 12);
            out += buf;
            break;
        case 'C': {
            const u32 csr = slot->link.w[0];
            const char* name = nullptr;
            for (const RiscvCsrId* e = RISCVCsrIdTable; e->id; ++e)
                if (e->csr == csr) name = registers[e->id - 11].name;
            if (name) {
                out += name;
            } else {
                std::snprintf(buf, sizeof buf, "CR#%03X", csr);
                out += buf;
            }
            break;
        }
        case 'm':
            if (slot->link.w[0] <= 4) {
                out += ", ";
                out += kRoundingNames[slot->link.w[0]];
            }
            break;
        case 'q':
            if (slot->link.w[0] & 2) out += ".aq";
            if (slot->link.w[0] & 1) out += ".rl";
            break;
        default: return kError;
        }
    }
    disassemblyText = out;
    return disassemblyText.c_str();
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
