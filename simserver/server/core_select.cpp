#include "core_select.h"

#include <cstring>

bool SelectArchitecture(const std::string& word, uint32_t& type, bool& isProperty) {
    if (word == "arm32") {
        type = kSimTypeArm32;
        isProperty = false;
        return true;
    }
    if (word.compare(0, 3, "arm") == 0) {
        type = kSimTypeArm32;
        isProperty = true;
        return true;
    }
    if (word == "RV64") {
        type = kSimTypeRv64;
        isProperty = false;
        return true;
    }
    if (word == "RV32") {
        type = kSimTypeRv32;
        isProperty = false;
        return true;
    }
    return false;
}

bool ParseEndianness(const char* text, int& endian) {
    if (!text) return false;
    if (std::strcmp(text, "little") == 0) {
        endian = kEndianLittle;
        return true;
    }
    if (std::strcmp(text, "big") == 0) {
        endian = kEndianBig;
        return true;
    }
    return false;
}

bool ElfMachineFits(uint16_t machine, bool is64, uint32_t type) {
    constexpr uint16_t kMachineArm = 40;
    constexpr uint16_t kMachineRiscV = 243;
    if (machine == kMachineArm) return type == kSimTypeArm32;
    if (machine == kMachineRiscV) return type == (is64 ? kSimTypeRv64 : kSimTypeRv32);
    return false;
}
