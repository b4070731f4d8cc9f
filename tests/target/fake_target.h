#pragma once
// An in-process target behind a host-interface table, for the controller's
// own behaviour (queue, halt detection, lists). Real targets (QEMU, kelvo-sim)
// are reached through the GDB client in the peer tests.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "hostif.h"

struct FakeTarget {
    std::mutex mutex;
    std::atomic<int> halted{1};      // answer of IsHalted (negative: invalid status)
    std::atomic<int> stepResult{0};
    std::atomic<int> setBpResult{1};  // SetBPEx_64: non-zero handle = success
    std::atomic<uint32_t> pc{0x08000100}, sp{0x20001000};
    std::map<uint64_t, uint32_t> bps;  // address -> handle
    uint32_t nextHandle = 1;
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);  // at 0x20000000
    std::atomic<int> steps{0}, goes{0}, halts{0}, resets{0};
    std::vector<std::string> commands;
};

inline FakeTarget& Fake() {
    static FakeTarget* t = new FakeTarget;
    return *t;
}

inline int FakeUnitRead(uint32_t addr, void* data, uint8_t* status, uint32_t n) {
    std::lock_guard<std::mutex> g(Fake().mutex);
    if (addr < 0x20000000u || addr - 0x20000000u + n > Fake().ram.size()) return 0;
    std::memcpy(data, &Fake().ram[addr - 0x20000000u], n);
    if (status) *status = 0;
    return 1;
}

inline int FakeUnitWrite(uint32_t addr, const void* data, uint32_t n) {
    std::lock_guard<std::mutex> g(Fake().mutex);
    if (addr < 0x20000000u || addr - 0x20000000u + n > Fake().ram.size()) return -1;
    std::memcpy(&Fake().ram[addr - 0x20000000u], data, n);
    return 0;
}

inline HostInterfaceApi MakeFakeTable() {
    HostInterfaceApi t = HostInterfaceApiProbe;
    t.HOLVEX_Open = []() -> const char* { return nullptr; };
    t.HOLVEX_Connect = [] { return 0; };
    t.HOLVEX_IsConnected = [] { return 1; };
    t.HOLVEX_IsOpen = [] { return 1; };
    t.HOLVEX_GetCurrentEndian = [] { return 0; };
    t.HOLVEX_ExecCommand = [](const char* cmd, char* answer, int size) {
        std::lock_guard<std::mutex> g(Fake().mutex);
        Fake().commands.emplace_back(cmd);
        if (answer && size) answer[0] = 0;
        return 0;
    };
    t.HOLVEX_IsHalted = [] { return Fake().halted.load(); };
    t.HOLVEX_Halt = [] {
        ++Fake().halts;
        Fake().halted = 1;
        return 0;
    };
    t.HOLVEX_GoEx = [](uint32_t, uint32_t) {
        ++Fake().goes;
        Fake().halted = 0;
    };
    t.HOLVEX_Reset = [] {
        ++Fake().resets;
        Fake().pc = 0x08000100;
        Fake().halted = 1;
        return 0;
    };
    t.HOLVEX_Step = [] {
        ++Fake().steps;
        Fake().pc += 2;
        return Fake().stepResult.load();
    };
    t.HOLVEX_ReadRegs_64 = [](const uint32_t* idx, uint64_t* v, uint8_t* st, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            v[i] = idx[i] == 15 ? Fake().pc.load() : idx[i] == 13 ? Fake().sp.load() : idx[i];
            if (st) st[i] = 0;
        }
        return int(n);
    };
    t.HOLVEX_WriteRegs_64 = [](const uint32_t* idx, const uint64_t* v, uint8_t*, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            if (idx[i] == 15) Fake().pc = uint32_t(v[i]);
        return 0;
    };
    t.HOLVEX_FindBP = [](uint32_t addr) {
        std::lock_guard<std::mutex> g(Fake().mutex);
        auto it = Fake().bps.find(addr);
        return it == Fake().bps.end() ? 0 : int(it->second);
    };
    t.HOLVEX_SetBPEx_64 = [](uint64_t addr, uint32_t) {
        if (!Fake().setBpResult.load()) return 0;
        std::lock_guard<std::mutex> g(Fake().mutex);
        const uint32_t h = Fake().nextHandle++;
        Fake().bps[addr] = h;
        return int(h);
    };
    t.HOLVEX_ClrBPEx = [](uint32_t handle) {
        std::lock_guard<std::mutex> g(Fake().mutex);
        if (handle == 0xFFFFFFFFu) Fake().bps.clear();
        for (auto it = Fake().bps.begin(); it != Fake().bps.end(); ++it)
            if (it->second == handle) {
                Fake().bps.erase(it);
                break;
            }
        return 0;
    };
    t.HOLVEX_ReadMemEx = [](uint32_t addr, uint32_t n, void* data, uint32_t) {
        std::lock_guard<std::mutex> g(Fake().mutex);
        if (addr < 0x20000000u || addr - 0x20000000u + n > Fake().ram.size()) return -1;
        std::memcpy(data, &Fake().ram[addr - 0x20000000u], n);
        return int(n);
    };
    t.HOLVEX_WriteMemEx = [](uint32_t addr, uint32_t n, const void* data, uint32_t) {
        std::lock_guard<std::mutex> g(Fake().mutex);
        if (addr < 0x20000000u || addr - 0x20000000u + n > Fake().ram.size()) return -1;
        std::memcpy(&Fake().ram[addr - 0x20000000u], data, n);
        return int(n);
    };
    // Unit accesses go through the same RAM.
    t.HOLVEX_ReadMemU8 = [](uint32_t a, uint32_t, uint8_t* d, uint8_t* s) { return FakeUnitRead(a, d, s, 1); };
    t.HOLVEX_ReadMemU16 = [](uint32_t a, uint32_t, uint16_t* d, uint8_t* s) { return FakeUnitRead(a, d, s, 2); };
    t.HOLVEX_ReadMemU32 = [](uint32_t a, uint32_t, uint32_t* d, uint8_t* s) { return FakeUnitRead(a, d, s, 4); };
    t.HOLVEX_ReadMemU64 = [](uint32_t a, uint32_t, uint64_t* d, uint8_t* s) { return FakeUnitRead(a, d, s, 8); };
    t.HOLVEX_WriteU8 = [](uint32_t a, uint8_t v) { return FakeUnitWrite(a, &v, 1); };
    t.HOLVEX_WriteU16 = [](uint32_t a, uint16_t v) { return FakeUnitWrite(a, &v, 2); };
    t.HOLVEX_WriteU32 = [](uint32_t a, uint32_t v) { return FakeUnitWrite(a, &v, 4); };
    t.HOLVEX_WriteU64 = [](uint32_t a, uint64_t v) { return FakeUnitWrite(a, &v, 8); };
    return t;
}

inline const HostInterfaceApi& FakeTable() {
    static const HostInterfaceApi t = MakeFakeTable();
    return t;
}
