// Core-support plug-in stand-ins: one library per architecture (ARM for the
// Cortex-M and Cortex-A families, RISC-V), built from this source with
// CORESUPPORT_RISCV set or not. They report the static core information of the
// selected core, map core registers to the host interface's numbering (the GDB
// client's numbering), read registers through the debugger's locked entry points
// and classify the ELF mapping symbols that mark data inside code.
//
// Test builds leave out an export or fail Init (CORESUPPORT_TEST_*), so the
// host's refusal paths run against a real library.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core_plugin.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ReadRegs64 = int (*)(const uint32_t*, uint64_t*, uint8_t*, uint32_t);
using WriteRegs64 = int (*)(const uint32_t*, const uint64_t*, uint8_t*, uint32_t);
using OutputFn = int (*)(const char*, int);

const CorePluginDebuggerOps* g_ops = nullptr;
uint32_t g_coreId = 0;
bool g_initialised = false;

// Positions in the debugger interface as the plug-in sees them (position - 2).
template <typename Fn>
Fn Op(int index) {
    return g_ops ? reinterpret_cast<Fn>(g_ops->fn[index]) : nullptr;
}
constexpr int kOutput = 8, kReadRegs64 = 19, kWriteRegs64 = 24;

bool CortexM() { return (g_coreId >> 24) == 0x0E || (g_coreId >> 24) == 0x06 || (g_coreId >> 24) == 0x03; }

int Init(const CORE_INIT_RECORD* record) {
#ifdef CORESUPPORT_TEST_INIT_FAILS
    (void)record;
    return 5;
#else
    if (!record) return 1;
    g_coreId = record->coreId;
    g_initialised = true;
    if (auto out = Op<OutputFn>(kOutput)) out("core support initialised", 2);
    return 0;
#endif
}

int Deinit() {
    g_initialised = false;
    return 0;
}

int Reconfigure(const CORE_INIT_RECORD* record) { return record ? 0 : -1; }

int GetStaticInfo(CORE_STATIC_INFO* info, uint32_t size) {
    if (!info || size < sizeof *info) return -1;
    std::memset(info, 0, sizeof *info);
    info->defaultPointerSize = 4;
    info->addrSize = 4;
    info->regSize = 4;
    info->pcRegSize = 4;
    info->spRegSize = 4;
    info->maxMnemonicLen = 16;
#ifdef CORESUPPORT_RISCV
    // x0..x31, pc: the GDB numbering of RV32.
    info->regCount = 33;
    info->instAlign = 2;
    info->minInstLen = 2;
    info->maxInstLen = 4;
    info->highestRegIndex = 32;
    info->highestUnwindReg = 32;
    info->spReg = 2;
    info->lrReg = 1;
    info->pcReg = 32;
#else
    // r0..r12, sp, lr, pc and the status register (xPSR or CPSR).
    info->regCount = 17;
    info->instAlign = CortexM() ? 2 : 2;
    info->minInstLen = 2;
    info->maxInstLen = 4;
    info->highestRegIndex = 16;
    info->highestUnwindReg = 15;
    info->spReg = 13;
    info->lrReg = 14;
    info->pcReg = 15;
#endif
#ifdef CORESUPPORT_TEST_BAD_STATIC_INFO
    info->minInstLen = 2;
    info->maxInstLen = 1;
#endif
    return 0;
}

// Core register numbers are the host interface's register numbers.
int GetRegIndex(uint32_t coreReg) {
#ifdef CORESUPPORT_RISCV
    return coreReg < 33 ? int(coreReg) : -1;
#else
    return coreReg < 17 ? int(coreReg) : -1;
#endif
}

int ReadRegs(uint32_t count, const uint32_t* indices, uint32_t bytes, uint64_t* values, uint8_t* status) {
    auto read = Op<ReadRegs64>(kReadRegs64);
    if (!read || bytes < 8 * count) return -1;
    uint8_t local[64] = {};
    uint8_t* st = status ? status : (count <= sizeof local ? local : nullptr);
    return (st && read(indices, values, st, count) >= 0) ? 0 : -1;
}

int WriteRegs(uint32_t count, const uint32_t* indices, uint32_t bytes, const uint64_t* values, uint32_t) {
    auto write = Op<WriteRegs64>(kWriteRegs64);
    if (!write || bytes < 8 * count) return -1;
    uint8_t status[64] = {};
    return (count <= sizeof status && write(indices, values, status, count) >= 0) ? 0 : -1;
}

// ELF mapping symbols: "$d" starts data, "$a", "$t" (ARM) and "$x" (RISC-V) code.
int GetMappingPrefix(char* buffer, uint32_t size) {
    if (!buffer || size < 2) return 0;
    std::snprintf(buffer, size, "$");
    return 1;
}

int ClassifyMappingSymbol(const char* name, uint8_t* cls, char* text, uint32_t length) {
    if (!name || name[0] != '$' || !name[1] || (name[2] && name[2] != '.')) return -1;
    uint8_t c;
    const char* what;
    switch (name[1]) {
    case 'd': c = 1, what = "data"; break;
#ifdef CORESUPPORT_RISCV
    case 'x': c = 0, what = "code"; break;
#else
    case 'a': c = 0, what = "ARM code"; break;
    case 't': c = 0, what = "Thumb code"; break;
#endif
    default: return -1;
    }
    if (cls) *cls = c;
    if (text && length) std::snprintf(text, length, "%s", what);
    return 0;
}

int GetVectorTableDefaults(uint32_t* minimum, uint32_t* defaultSize) {
    // Cortex-M: the initial SP and 15 system vectors at least; others have none.
    if (minimum) *minimum = CortexM() ? 16 * 4 : 0;
    if (defaultSize) *defaultSize = CortexM() ? 0x400 : 0;
    return 0;
}

}  // namespace

EXPORT int CORE_PLUGIN_GetAPI(CorePluginApi* table, uint32_t size, uint32_t coreId) {
    if (!table || size != sizeof(CorePluginApi)) return -1;
    g_coreId = coreId;
    table->Init = &Init;
    table->Deinit = &Deinit;
    table->Reconfigure = &Reconfigure;
    table->ReadRegs = &ReadRegs;
    table->WriteRegs = &WriteRegs;
    table->GetStaticInfo = &GetStaticInfo;
    table->GetRegIndex = &GetRegIndex;
    table->GetMappingPrefix = &GetMappingPrefix;
    table->ClassifyMappingSymbol = &ClassifyMappingSymbol;
    table->GetVectorTableDefaults = &GetVectorTableDefaults;
    return 0;
}

EXPORT int CORE_PLUGIN_SetAPI(const CorePluginDebuggerOps* ops, uint32_t size) {
    if (!ops || size != sizeof(CorePluginDebuggerOps)) return -1;
    g_ops = ops;
    return 0;
}

EXPORT int CORE_PLUGIN_GetVersion(uint32_t* version) {
    if (version) *version = 100;
    return 0;
}

#ifndef CORESUPPORT_TEST_NO_NAME
EXPORT int CORE_PLUGIN_GetName(char* buffer, uint32_t size) {
#ifdef CORESUPPORT_RISCV
    std::snprintf(buffer, size, "RISC-V core support");
#else
    std::snprintf(buffer, size, "ARM core support");
#endif
    return 0;
}
#endif
