#pragma once
// Rules of a small ARM Cortex-M target for the scripted server: what a
// client needs to connect (capabilities, a target description split over two
// annexes, a halted target) plus registers and memory with known contents.

#include <string>
#include <vector>

#include "rsp_script_server.h"

inline const char* kTargetXml =
    "<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM \"gdb-target.dtd\">"
    "<target version=\"1.0\"><architecture>arm</architecture>"
    "<xi:include href=\"arm-m-profile.xml\"/></target>";

inline const char* kMProfileXml =
    "<?xml version=\"1.0\"?><!DOCTYPE feature SYSTEM \"gdb-target.dtd\">"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
    "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
    "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>"
    "<reg name=\"lr\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>"
    "<reg name=\"xpsr\" bitsize=\"32\"/></feature>";

// Register values: r<n> = 0x1000 + n, sp 0x20001000, lr 0x08000101, pc 0x08000124, xpsr 0x01000000;
// in target (little-endian) byte order.
inline std::string LeHex(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

inline uint32_t FixtureReg(int n) {
    if (n < 13) return 0x1000u + uint32_t(n);
    const uint32_t special[] = {0x20001000u, 0x08000101u, 0x08000124u, 0x01000000u};
    return special[n - 13];
}

inline std::vector<RspRule> ConnectRules(const std::string& supported =
                                             "PacketSize=1000;qXfer:features:read+;QStartNoAckMode+") {
    std::string g;
    for (int n = 0; n < 17; ++n) g += LeHex(FixtureReg(n));
    std::vector<RspRule> rules = {
        {"qSupported", {supported}},
        {"vMustReplyEmpty", {""}},
        {"QStartNoAckMode", {"OK"}},
        {"qXfer:features:read:target.xml:", {std::string("l") + kTargetXml}},
        {"qXfer:features:read:arm-m-profile.xml:", {std::string("l") + kMProfileXml}},
        {"?", {"S05"}},
        {"g", {g}},
        {"Hc", {"OK"}},
        {"Hg", {"OK"}},
        {"qAttached", {"1"}},
        {"qfThreadInfo", {"m1"}},
        {"qsThreadInfo", {"l"}},
        {"qC", {"QC1"}},
        {"m20000000,4", {"78563412"}},
    };
    // Longest prefixes first: "p10" must not be answered by the rule of "p1".
    for (int n = 16; n >= 0; --n) {
        char key[8];
        std::snprintf(key, sizeof key, "p%x", n);
        rules.push_back({key, {LeHex(FixtureReg(n))}});
    }
    return rules;
}
