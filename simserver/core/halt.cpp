/*
 * Turns a halt record into the text that describes it. FormatHaltText picks the wording by the
 * halt code and fills in the record's numbers, through Padded for addresses and instruction words
 * and through Plain for short values such as exit codes. Where the record carries a text of its
 * own, that text is worked in. Nothing is kept between calls.
 */
#include <cstdio>

#include "halt.h"

namespace {

// Numbers are upper-case hexadecimal without prefix; padded numbers take 8 digits
// below 2^32 and 16 digits otherwise, each by its own value.
std::string Padded(u64 v) {
    char buf[24];
    // 0x2000 gives 00002000 and 0x100000000 gives 0000000100000000; the longest result, 16 digits
    // and the terminator, fits the buffer.
    std::snprintf(buf, sizeof buf, v >> 32 ? "%016llX" : "%08llX", static_cast<unsigned long long>(v));
    return buf;
}

std::string Plain(u64 v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

const char* KindText(u32 kind) {
    switch (kind) {
    case 1: return "instruction fetch";
    case 2: return "read";
    case 3: return "write";
    default: return "access";
    }
}

}  // namespace

std::string FormatHaltText(const HaltInfo& h) {
    std::string t = "Exception: ";
    switch (h.code) {
    case HALT_HLT: t += "Halt @ " + Padded(h.pc); break;
    case HALT_ILLEGAL_MEMORY:
        t += std::string("Illegal memory ") + KindText(h.accessKind) + " at " + Padded(h.value) + " (PC @ " + Padded(h.pc) + ")";
        break;
    case HALT_UNALIGNED_MEMORY:
        t += std::string("Unaligned memory ") + KindText(h.accessKind) + " at " + Padded(h.value) + " (PC @ " + Padded(h.pc) + ")";
        break;
    case HALT_ILLEGAL_INSTRUCTION:
        // An empty first character means that no form was named, and the general wording is used.
        if (h.notSimulatedForm[0])
            t += std::string(h.notSimulatedForm) + " is not simulated: instruction " + Padded(h.value) + " (PC @ " + Padded(h.pc) + ")";
        else
            t += "Illegal instruction " + Padded(h.value) + " (PC @ " + Padded(h.pc) + ")";
        break;
    case HALT_UNDEFINED_INSTRUCTION: t += "Undefined instruction " + Padded(h.value) + " (PC @ " + Padded(h.pc) + ")"; break;
    case HALT_LOOP: t += "Loop @ " + Padded(h.pc); break;
    case HALT_DIVISION_BY_ZERO: t += "Division by zero @ " + Padded(h.pc); break;
    case HALT_BREAKPOINT: t += "Breakpoint @ " + Padded(h.pc); break;
    case HALT_APPLICATION_EXIT: t += "Application exit(" + Plain(h.value) + ") @ " + Padded(h.pc); break;
    case HALT_USAGE_FAULT:
        // A named cause replaces the whole usage-fault wording, so value is not shown with it.
        if (h.illegalCause[0]) {
            t += std::string("Illegal instruction: ") + h.illegalCause + " (PC @ " + Padded(h.pc) + ")";
            break;
        }
        t += "Usage fault";
        if (h.value != 0) t += " " + Plain(h.value);
        t += " @ " + Padded(h.pc);
        break;
    case HALT_SECURITY_FAULT: t += "Security fault @ " + Padded(h.pc); break;
    case HALT_SEMIHOSTING: t += "Semihosting halt @ " + Padded(h.pc); break;
    case HALT_SUPERVISOR_CALL: t += "Supervisor call SVC #" + Plain(h.value) + " (PC @ " + Padded(h.pc) + ")"; break;
    case HALT_LOCKUP:
        t += "Lockup: SVC #" + Plain(h.value) + " escalated to HardFault at priority -1 (PC @ " + Padded(h.pc) + ")";
        break;
    case HALT_NO_HANDLER: {
        // The value packs the vector above the exception number: 0x200000000000000B gives number
        // 11 and vector 20000000, so the text reads "SVCall has no handler: vector 11 holds
        // 20000000". The number is printed in decimal, the vector in hexadecimal.
        const u32 number = static_cast<u32>(h.value & 0xFF);
        const char* name = number == 3 ? "HardFault" : number == 11 ? "SVCall" : "exception";
        t += std::string(name) + " has no handler: vector " + std::to_string(number) + " holds " + Padded(h.value >> 32) +
             " (PC @ " + Padded(h.pc) + ")";
        break;
    }
    // Reached by HALT_NONE and by numbers that are no halt reason, such as 7.
    default: t += "unknown reason"; break;
    }
    return t;
}
