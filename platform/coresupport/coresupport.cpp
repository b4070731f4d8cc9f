// Core-support plug-in stand-ins: one library per architecture (ARM for the
// Cortex-M and Cortex-A families, RISC-V), built from this source with
// CORESUPPORT_RISCV set or not. They report the static core information of the
// selected core, map core registers to the host interface's numbering (the GDB
// client's numbering), read registers through the debugger's locked entry points
// and classify the ELF mapping symbols that mark data inside code.
//
// On Cortex-M cores the ARM build unwinds exception frames (operations 13 and
// 21, m_exception_frame.cpp).
//
// Semihosting traps (operations 38 to 42) are recognised and finished in
// semihost_traps.cpp.
//
// Of the session notices (operations 10 to 12, 18, 19 and 26) the connection,
// the reset, the halt and the download make the code read from the target be
// read again; after the reset and the download a program without a vector table
// starts at its entry point. The disconnection and the resume need nothing.
//
// The host's tests run against stand-ins built from this file with one
// behaviour changed (tests/support/coresupport_variant.cpp): the file itself
// has no test switches.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core_plugin.h"
#ifndef CORESUPPORT_RISCV
#include "cortexm_faults.h"
#endif
#include "debugger_ops.h"
#include "inst_decoder.h"
#include "semihost_traps.h"
#ifndef CORESUPPORT_RISCV
#include "m_exception_frame.h"
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ReadRegs64 = int (*)(const uint32_t*, uint64_t*, uint8_t*, uint32_t);
using WriteRegs64 = int (*)(const uint32_t*, const uint64_t*, uint8_t*, uint32_t);
using OutputFn = int (*)(const char*, int);
using ReadSystemReg = int (*)(const char*, uint64_t*);
using WriteSystemReg = int (*)(const char*, uint64_t);

const CorePluginDebuggerOps* g_ops = nullptr;
// The core's settings: written by the GUI thread's set-up (Init, Reconfigure), read
// by the device thread's decodes and unwinds meanwhile.
std::atomic<uint32_t> g_coreId{0};
std::atomic<bool> g_bigEndian{false};
std::atomic<bool> g_initialised{false};
// The vector-catch index mask in force: the one last asked for. A mask asked
// for before the target is there (the user file is read before connecting) is
// written when the debugger sends it again after the connection. The device thread
// sets it, the GUI thread's windows read it.
std::atomic<uint32_t> g_vectorCatchMask{0};
// Made on Init and again on every reconfiguration, so no decoded code outlives
// the settings and the program it was read under. The GUI thread and the
// device's worker both decode: each use holds its own reference.
std::atomic<std::shared_ptr<InstDecoder>> g_decoder;
// Set when the target's memory may hold other code than the decoder has read
// (a connection with its download, a reset, a halt after the program ran and
// perhaps copied code into RAM): the next use starts from a fresh image.
std::atomic<bool> g_codeStale{false};

// One use of a decoder at a time: its simulator instance and code image grow
// as it reads, which two threads must not do at once. Recursive: reading the
// target on the way may come back into the plug-in on the same thread.
// Lock order: this lock, then the debugger's host-interface lock (a decode reads
// the target holding it). The debugger opens a program holding the
// host-interface lock, so nothing it calls during an open (InspectElfHeader)
// may wait for this lock.
std::recursive_mutex g_decodeMutex;

// The open program's ELF header as the debugger last handed it over: a RISC-V
// program's class chooses the decoder's register width. Its lock is the
// innermost: taken under any other, and nothing is taken under it.
std::mutex g_programMutex;
ProgramHeader g_program;

ProgramHeader Program() {
    const std::lock_guard<std::mutex> lock(g_programMutex);
    return g_program;
}

void RenewDecoder() {
    const std::lock_guard<std::recursive_mutex> lock(g_decodeMutex);
    g_decoder.store(MakeInstDecoder(g_coreId, Program()));
    g_codeStale = false;
}

std::shared_ptr<InstDecoder> Decoder() {
    if (g_codeStale.exchange(false) && g_initialised) g_decoder.store(MakeInstDecoder(g_coreId, Program()));
    return g_decoder.load();
}

class DecoderUse {
public:
    DecoderUse() : lock_(g_decodeMutex), decoder_(Decoder()) {}
    explicit operator bool() const { return decoder_ != nullptr; }
    InstDecoder* operator->() const { return decoder_.get(); }

private:
    std::unique_lock<std::recursive_mutex> lock_;
    std::shared_ptr<InstDecoder> decoder_;
};

// The session notices after which code read from the target may be out of date
// (a download or file load writes new code without a halt of its own).
void ForgetTargetCode(int) { g_codeStale = true; }
// The debugger wrote target memory: a BKPT written over code read before must
// decode as the BKPT (a resume from it steps past it).
void ForgetWrittenCode(uint64_t, uint64_t) { g_codeStale = true; }

// The open program's entry point, as the debugger last told it; all ones: none.
std::atomic<uint64_t> g_programEntry{~uint64_t{0}};
void SetProgramEntry(uint64_t entry) { g_programEntry = entry; }

template <typename Fn>
Fn Op(int index) {
    return DebuggerOp<Fn>(index);
}
constexpr int kOutput = DBGOP_OUTPUT, kReadRegs64 = DBGOP_READ_REGS_64, kWriteRegs64 = DBGOP_WRITE_REGS_64;

bool CortexM() { return (g_coreId >> 24) == 0x0E || (g_coreId >> 24) == 0x06 || (g_coreId >> 24) == 0x03; }

// After a download or a reset, a core whose reset does not lead into the
// program starts it at its entry point, as gdb's load does: RISC-V (its reset
// address is the chip's, not the program's), and the A and R profiles when the
// program does not hold the vectors at address 0. The M profile starts from its
// vector table. A project script with its own handler of the event sets the
// registers itself.
void StartAtProgramEntry(int scriptHandlesEvent) {
    g_codeStale = true;
    const uint64_t entry = g_programEntry;
    if (scriptHandlesEvent || CortexM() || entry == ~uint64_t{0}) return;
#ifdef CORESUPPORT_RISCV
    const uint32_t pc = 32;
#else
    const uint32_t pc = 15;
    uint8_t vectors[4];
    auto readFile = Op<DEBUGGER_ReadProgramFile_Fn>(DBGOP_READ_PROGRAM_FILE);
    if (readFile && readFile(0, sizeof vectors, vectors) == int(sizeof vectors)) return;
#endif
    auto write = Op<WriteRegs64>(kWriteRegs64);
#ifndef CORESUPPORT_RISCV
    // A Thumb entry (bit 0, as newlib's start-up code for the A profile has it)
    // runs in Thumb state: CPSR.T set, as gdb's load sets it.
    if (write) {
        const uint32_t cpsr = 16;
        uint64_t psr = 0;
        uint8_t st[1] = {};
        auto read = Op<ReadRegs64>(kReadRegs64);
        const uint64_t thumb = 1u << 5;
        if (read && read(&cpsr, &psr, st, 1) >= 0 && ((psr & thumb) != 0) != ((entry & 1) != 0)) {
            psr = (entry & 1) ? psr | thumb : psr & ~thumb;
            write(&cpsr, &psr, st, 1);
        }
    }
    const uint64_t start = entry & ~uint64_t{1};
#else
    const uint64_t start = entry;
#endif
    if (write) {
        uint8_t status[1] = {};
        if (write(&pc, &start, status, 1) >= 0) return;
    }
    if (auto out = Op<OutputFn>(kOutput)) out("failed to set the PC to the program's entry point", 1);
}

int Init(const CORE_INIT_RECORD* record) {
    if (!record) return 1;
    g_coreId = record->coreId;
    g_bigEndian = record->bigEndian == 1;
    RenewDecoder();
    g_vectorCatchMask = 0;  // a new start has set no catches yet
    g_initialised = true;
    if (auto out = Op<OutputFn>(kOutput)) out("core support initialised", 2);
    return 0;
}

int Deinit() {
    const std::lock_guard<std::recursive_mutex> lock(g_decodeMutex);
    g_decoder.store(nullptr);
    const std::lock_guard<std::mutex> programLock(g_programMutex);
    g_program = ProgramHeader{};  // told again once the plug-in is set up anew
    g_initialised = false;
    return 0;
}

int Reconfigure(const CORE_INIT_RECORD* record) {
    if (!record) return -1;
    g_coreId = record->coreId;
    g_bigEndian = record->bigEndian == 1;
    RenewDecoder();
    return 0;
}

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
    // An RV64 core's registers, pointers and addresses are 64 bits wide: every
    // road that carries an address (memory, breakpoints, windows) takes its width
    // from here, and a 4 would cut 0x180000000 to 0x80000000.
    if (RiscvCoreIsRv64(g_coreId)) {
        info->defaultPointerSize = 8;
        info->addrSize = 8;
        info->regSize = 8;
        info->pcRegSize = 8;
        info->spRegSize = 8;
    }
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
    // ra, t0-t2, a0-a7, t3-t6
    info->callerSavedRegs = 0xF003FCE2ull;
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
    info->callerSavedRegs = 0x500F;  // r0-r3, r12, lr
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

// System registers by name, through the debugger's locked host-interface entries.
int ReadSysReg(const char* name, uint32_t size, uint64_t* value) {
    auto read = Op<ReadSystemReg>(DBGOP_READ_SYSTEM_REG);
    if (!read || !name || !value || size < 8) return -1;
    return read(name, value) == 0 ? 0 : -1;
}

int WriteSysReg(const char* name, uint32_t size, uint64_t value) {
    if (!name) return -1;
    if (size == 0) return 0;  // the register model's question: nothing is written
    auto write = Op<WriteSystemReg>(DBGOP_WRITE_SYSTEM_REG);
    if (!write || size < 8) return -1;
    return write(name, value) == 0 ? 0 : -1;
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
    if (!name || name[0] != '$' || !name[1]) return -1;
#ifdef CORESUPPORT_RISCV
    // "$x" may carry the ISA string of the code that follows ("$xrv32i2p1_m2p0").
    if (name[2] && name[2] != '.' && name[1] != 'x') return -1;
#else
    if (name[2] && name[2] != '.') return -1;
#endif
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

// The instruction record: first word the encoding, then the size, the destination
// of a direct branch, the stack pointer change, and the flow in the plug-in part.
int AnalyzeWith(InstDecoder* decoder, uint64_t addr, CORE_INST_INFO* info) {
    if (!info) return -1;
    std::memset(info, 0, sizeof *info);
    DecodedInst d;
    if (!decoder || !decoder->Decode(addr, &d, false)) return -1;
    info->firstWord = d.word;
    info->size = d.size;
    const uint32_t b = d.flow.bits;
    info->value64 = (b & CORE_FLOW_HAS_DEST) ? d.flow.dest : d.dataAddr;
    info->value32 = d.flow.spAdjust;
    // The class word: the flow as the debugger's analysis reads it.
    info->flags = ((b & CORE_FLOW_BRANCH) ? uint32_t{CORE_CLASS_FLOW} : 0u) |
                  ((b & CORE_FLOW_HAS_DEST) ? uint32_t{CORE_CLASS_HAS_DEST} : 0u) |
                  ((b & CORE_FLOW_CALL) ? uint32_t{CORE_CLASS_CALL} : 0u) |
                  ((b & CORE_FLOW_RETURN) ? uint32_t{CORE_CLASS_RETURN} : 0u) |
                  ((b & CORE_FLOW_CONDITIONAL) ? uint32_t{CORE_CLASS_CONDITIONAL} : 0u) |
                  (d.raises ? uint32_t{CORE_CLASS_EXCEPTION} : 0u) |
                  (d.dataSize ? uint32_t{CORE_CLASS_LOADS_DATA} : 0u) |
                  (info->value64 != ~uint64_t{0} ? uint32_t{CORE_CLASS_HAS_TARGET} : 0u) |
                  (d.filler ? uint32_t{CORE_CLASS_FILLER} : 0u);
    // A breakpoint the program holds would stop each resume where it stands.
    if (d.breakpoint && !SemihostIsTrapForm(addr, d.word)) info->flags |= CORE_CLASS_STEP_OVER;
    if (d.known) d.flow.regFlags |= CORE_REGS_VALID;  // understood, no register effect
    std::memcpy(info->plugin, &d.flow, sizeof d.flow);
    return d.known ? 0 : 1;
}

int AnalyzeInst(uint32_t, uint64_t addr, CORE_INST_INFO* info) {
    const DecoderUse decoder;
    if (!decoder) {
        if (info) std::memset(info, 0, sizeof *info);
        return -1;
    }
    return AnalyzeWith(decoder.operator->(), addr, info);
}

#ifndef CORESUPPORT_RISCV
// A decoder of one analysing thread's own: made for the set-up and program in
// force, so it reads what the shared one would; nothing but that thread uses it,
// so it needs no lock. The debugger closes it before its analysis returns, and
// sets the plug-in up, reconfigures and removes it on the thread that analyses:
// no such decoder outlives its set-up.
void* OpenAnalysisDecoder() {
    if (!g_initialised) return nullptr;
    return MakeInstDecoder(g_coreId, Program(), true).release();
}

int AnalyzeInstWith(void* decoder, uint32_t, uint64_t addr, CORE_INST_INFO* info) {
    return AnalyzeWith(static_cast<InstDecoder*>(decoder), addr, info);
}

// What the decoder learnt that later decodes read back goes to the shared one,
// as if that one had decoded this decoder's part of the program itself.
void CloseAnalysisDecoder(void* decoder) {
    auto* own = static_cast<InstDecoder*>(decoder);
    if (own) {
        const DecoderUse shared;
        if (shared) shared->TakeKnownFrom(*own);
    }
    delete own;
}
#endif

int ReadRawBytes(uint64_t addr, uint32_t count, uint8_t* buffer, uint32_t capacity) {
    const DecoderUse decoder;
    if (!decoder || !buffer) return -1;
    const uint32_t n = decoder->Read(addr, count < capacity ? count : capacity, buffer);
    return n ? int(n) : -1;
}

int ReadInstBytes(uint32_t, uint64_t addr, uint32_t size, uint8_t* buffer, uint32_t capacity) {
    return ReadRawBytes(addr, size, buffer, capacity);
}

[[maybe_unused]] int Disassemble(uint32_t, uint64_t addr, uint32_t, char* text, uint32_t length) {
    DecodedInst d;
    const DecoderUse decoder;
    if (!decoder || !decoder->Decode(addr, &d, true)) return -1;
    if (text && length) std::snprintf(text, length, "%s", d.text.c_str());
    return int(d.size);
}

// Data inside code, as the assembler would write it back.
int FormatData(uint64_t addr, uint32_t count, char* text, uint32_t length) {
    uint8_t b[8] = {};
    const DecoderUse decoder;
    if (!decoder || count == 0 || count > 8 || decoder->Read(addr, count, b) != count) return -1;
    uint64_t v = 0;
    for (uint32_t i = count; i-- > 0;) v = v << 8 | b[i];
    const char* directive = count == 1 ? ".byte" : count == 2 ? ".short" : count == 4 ? ".word" : ".quad";
    if (count == 3 || (count > 4 && count < 8)) directive = ".bytes";
    if (text && length) std::snprintf(text, length, "%s 0x%0*llx", directive, int(2 * count), (unsigned long long)v);
    return int(count);
}

// The class and machine of the first `size` bytes of an ELF file (the machine in
// the file's byte order); false when they are no ELF header.
bool ReadProgramHeader(const uint8_t* header, uint32_t size, ProgramHeader* out) {
    if (!header || size < 20 || std::memcmp(header, "\x7f" "ELF", 4) != 0) return false;
    out->elfClass = header[4];
    out->machine = header[5] == 2 ? uint32_t(header[18]) << 8 | header[19] : uint32_t(header[19]) << 8 | header[18];
    return true;
}

// The program's byte order from EI_DATA; the result word is the ELF machine.
// The debugger hands over the program it opens this way: the next use gets a
// decoder of its own, whose code image reads the new program's bytes (one of the
// same class and machine has other code at the same addresses). A decode under
// way keeps its decoder: waiting for it here, under the debugger's host-interface
// lock, would wait for a decode that waits for that lock.
int InspectElfHeader(uint32_t size, const uint8_t* header, uint32_t* result, uint32_t* byteOrder) {
    ProgramHeader program;
    if (!ReadProgramHeader(header, size, &program)) return -1;
    if (byteOrder) *byteOrder = header[5] == 2 ? 1 : 0;
    if (result) *result = program.machine;
    const std::lock_guard<std::mutex> lock(g_programMutex);
    g_program = program;
    g_codeStale = true;
    return 0;
}

// C base types of the ABI: plain char is unsigned on ARM and RISC-V alike, and
// RISC-V's long double is a 128-bit quad. Other codes: the debugger's table (a
// 64-bit program's long is the debugger's type descriptor's, by the program's class).
int GetBaseType(uint32_t elfClass, uint32_t code, BASE_TYPE_INFO* record) {
    if (!record) return -1;
    int size, isSigned;
    switch (code) {
    case 1: size = 1, isSigned = 0; break;             // char
    case 5: size = 4, isSigned = 1; break;             // int
    case 6: size = 4, isSigned = 0; break;             // unsigned int
    case 14: size = 1, isSigned = 0; break;            // bool
    case 15: size = elfClass == 2 ? 8 : 4, isSigned = 0; break;  // pointer
    case 16: size = 4, isSigned = 1; break;            // enum
#ifdef CORESUPPORT_RISCV
    case 13: size = 16, isSigned = 1; break;           // long double
#endif
    default: return -1;
    }
    record->size = size;
    record->isSigned = isSigned;
    record->width = size > 4 ? size : 4;
    return 0;
}

#ifndef CORESUPPORT_RISCV
// The fault a halted Cortex-M core is in (offered for the M profile only).
int GetExceptionInfo(TargetExceptionRecord* record, uint32_t size) {
    if (!record || size < sizeof *record) return -1;
    return DescribeCortexMFault(record, size);
}

// Exception frames of the M profile; frames of other cores are the debugger's.
[[maybe_unused]] int UnwindFrame(VALCACHE_CELL* cell, UNWIND_RECORD* record, VALCACHE_CELL* cellOut, UNWIND_RECORD* recordOut) {
    return CortexM() ? MExceptionUnwind(cell, record, cellOut, recordOut, g_bigEndian) : 1;
}

[[maybe_unused]] int GetFrameName(const VALCACHE_CELL* cell, char* buffer, uint32_t size) {
    return CortexM() ? MExceptionFrameName(cell, buffer, size) : 1;
}
#endif

// Cortex-M vector catches, one row each: the DEMCR bits VC_CORERESET (0) and
// VC_MMERR to VC_HARDERR (4 to 10). The debugger's host interface writes DEMCR.
struct VectorCatchRow {
    uint32_t demcrBit;
    const char* name;
    const char* description;
};
constexpr VectorCatchRow kCortexMVectorCatches[] = {
    {0, "CORERESET", "Reset Vector Catch. Halt running system if Core reset occurs."},
    {4, "MMERR", "Debug trap on Memory Management faults."},
    {5, "NOCPERR", "Debug trap on Usage Fault access to a Coprocessor that is not present or marked as not present in CAR register."},
    {6, "CHKERR", "Debug trap on Usage Fault enabled checking errors."},
    {7, "STATERR", "Debug trap on Usage Fault state errors."},
    {8, "BUSERR", "Debug trap on normal Bus error."},
    {9, "INTERR", "Debug trap on interrupt/exception service errors."},
    {10, "HARDERR", "Debug trap on Hard Fault."},
};
constexpr uint32_t kVectorCatchRows = sizeof kCortexMVectorCatches / sizeof kCortexMVectorCatches[0];

int GetVectorCatchInfo(uint32_t row, CORE_VECTOR_CATCH_INFO* info) {
    const uint32_t rows = CortexM() ? kVectorCatchRows : 0;
    if (!info) return int(rows);
    if (info->size < sizeof *info || row >= rows) return -1;
    info->IndexMask = g_vectorCatchMask;
    info->InitialIndexMask = 0;
    info->Name = kCortexMVectorCatches[row].name;
    info->Description = kCortexMVectorCatches[row].description;
    return 0;
}

int SetVectorCatch(uint32_t indexMask) {
    using WriteVectorCatchFn = int (*)(uint32_t);
    auto write = Op<WriteVectorCatchFn>(DBGOP_WRITE_VECTOR_CATCH);
    if (!CortexM() || (indexMask >> kVectorCatchRows)) return -1;
    g_vectorCatchMask = indexMask;
    if (!write) return -1;
    uint32_t demcr = 0;
    for (uint32_t row = 0; row < kVectorCatchRows; ++row)
        if (indexMask & (1u << row)) demcr |= 1u << kCortexMVectorCatches[row].demcrBit;
    return write(demcr) == 0 ? 0 : -1;
}

// The register description of a core, installed beside the plug-in (regfiles/).
int GetRegisterFile(uint32_t coreId, char* buffer, uint32_t size) {
    const uint32_t family = coreId >> 24;
    const char* name = nullptr;
#ifdef CORESUPPORT_RISCV
    if (family == 0x13) name = RiscvCoreIsRv64(coreId) ? "rv64.xml" : "rv32.xml";
#else
    if (family == 0x01 || family == 0x06) name = "cortex_m_baseline.xml";
    if (family == 0x03 || family == 0x0E) name = "cortex_m_mainline.xml";
    if (family == 0x08 || family == 0x0C) name = "cortex_a.xml";
#endif
    if (!name || !buffer || size <= std::strlen(name)) return -1;
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return 0;
}

int GetVectorTableDefaults(uint32_t* minimum, uint32_t* defaultSize) {
    // Cortex-M: the initial SP and 15 system vectors at least; others have none.
    if (minimum) *minimum = CortexM() ? 16 * 4 : 0;
    if (defaultSize) *defaultSize = CortexM() ? 0x400 : 0;
    return 0;
}

// A value of target memory as the debugger reads it (program image, then target).
int ReadValue(uint64_t addr, uint32_t sizeClass, uint64_t* value) {
    auto read = DebuggerOp<DEBUGGER_ReadProgramData_Fn>(DBGOP_READ_PROGRAM_DATA);
    if (!read || !value || (sizeClass != 4 && sizeClass != 8)) return -1;
    uint8_t bytes[8] = {};
    if (read(addr, sizeClass, bytes) != 0) return -1;
    uint64_t v = 0;
    for (uint32_t i = 0; i < sizeClass; ++i) v |= uint64_t(bytes[g_bigEndian ? sizeClass - 1 - i : i]) << (8 * i);
    *value = v;
    return 0;
}

#ifndef CORESUPPORT_RISCV
// Cortex-M: word 0 of the table is the initial stack pointer, every further word
// a handler's address with the Thumb bit set. The architecture's table holds at most
// 512 words (16 system entries and 496 interrupts): a larger size, as a project may
// set, is read no further than that.
constexpr uint64_t kMaxVectorTableBytes = 512 * 4;

int IsVectorEntry(uint64_t addr, uint64_t base, uint64_t size, uint8_t* answer) {
    if (!answer || size < 8) return -1;
    *answer = 0;
    // An entry holds the handler with its Thumb bit set: the address asked
    // for counts with or without it.
    const uint64_t handler = addr & ~uint64_t{1};
    const uint64_t end = base + std::min(size, kMaxVectorTableBytes);
    // The table in one read where the debugger holds all of it: the trace analysis asks
    // for every function, and a read a word cost most of a large program's open.
    auto read = DebuggerOp<DEBUGGER_ReadProgramData_Fn>(DBGOP_READ_PROGRAM_DATA);
    uint8_t table[kMaxVectorTableBytes];
    const uint64_t bytes = end > base + 4 && base <= ~uint64_t{0} - kMaxVectorTableBytes ? (end - base - 4) & ~uint64_t{3} : 0;
    if (read && bytes && read(base + 4, uint32_t(bytes), table) == 0) {
        for (uint64_t at = 0; at < bytes; at += 4) {
            uint64_t word = 0;
            for (uint32_t i = 0; i < 4; ++i) word |= uint64_t(table[at + (g_bigEndian ? 3 - i : i)]) << (8 * i);
            if (word != 0 && word != 0xFFFFFFFFu && (word & ~uint64_t{1}) == handler) {
                *answer = 1;
                break;
            }
        }
        return 0;
    }
    for (uint64_t at = base + 4; at + 4 <= end && at > base; at += 4) {
        uint64_t word = 0;
        if (ReadValue(at, 4, &word) != 0) return at == base + 4 ? -1 : 0;
        if (word != 0 && word != 0xFFFFFFFFu && (word & ~uint64_t{1}) == handler) {
            *answer = 1;
            break;
        }
    }
    return 0;
}
#endif

// A new project's initial PC and SP: a Cortex-M core starts from its vector
// table, every other core at the program's entry point with the SP as it is.
int GetDefaultRegInit(int family, CORE_SCRIPT_FUNC_PARAS* record) {
    if (!record) return -1;
    std::memset(record, 0, sizeof *record);
    const bool cortexM = family == 0x01 || family == 0x03 || family == 0x06 || family == 0x0E;
    record->PCMode = cortexM ? 2 : 1;
    record->SPMode = cortexM ? 2 : 0;
    return 0;
}

// The disassembly offers no switchable instruction-set extensions.
int GetInstSetExtension(int index, CORE_INST_SET_EXTENSION*) { return index == -1 ? 0 : -1; }

}  // namespace

EXPORT int CORE_PLUGIN_GetAPI(CorePluginApi* table, uint32_t size, uint32_t coreId) {
    if (!table || size != sizeof(CorePluginApi)) return -1;
    g_coreId = coreId;
    table->Init = &Init;
    table->Deinit = &Deinit;
    table->Reconfigure = &Reconfigure;
    table->ReadRegs = &ReadRegs;
    table->WriteRegs = &WriteRegs;
    table->ReadSysReg = &ReadSysReg;
    table->WriteSysReg = &WriteSysReg;
    table->GetStaticInfo = &GetStaticInfo;
    table->GetRegIndex = &GetRegIndex;
    table->GetMappingPrefix = &GetMappingPrefix;
    table->ClassifyMappingSymbol = &ClassifyMappingSymbol;
    table->GetVectorTableDefaults = &GetVectorTableDefaults;
    table->GetVectorCatchInfo = &GetVectorCatchInfo;
    table->SetVectorCatch = &SetVectorCatch;
    table->GetRegisterFile = &GetRegisterFile;
    table->AnalyzeInst = &AnalyzeInst;
#ifndef CORESUPPORT_RISCV
    // RISC-V code has no data marks to cut it at (a section is one walk), and its
    // decoder keeps every decoded instruction: no decoders of a thread's own.
    table->OpenAnalysisDecoder = &OpenAnalysisDecoder;
    table->AnalyzeInstWith = &AnalyzeInstWith;
    table->CloseAnalysisDecoder = &CloseAnalysisDecoder;
#endif
    table->ReadInstBytes = &ReadInstBytes;
    table->Disassemble = &Disassemble;
    table->ReadRawBytes = &ReadRawBytes;
    table->FormatData = &FormatData;
    table->InspectElfHeader = &InspectElfHeader;
    table->GetBaseType = &GetBaseType;
    table->ReadValue = &ReadValue;
#ifndef CORESUPPORT_RISCV
    if (CortexM()) table->IsVectorEntry = &IsVectorEntry;
#endif
    table->InitSemihosting = &SemihostInit;
    table->DeinitSemihosting = &SemihostDeinit;
    table->CheckSemihostingHalt = &SemihostCheckHalt;
    table->FinishSemihostingOperation = &SemihostFinish;
    table->GetSemihostingTrapText = &SemihostTrapText;
    table->GetDefaultRegInit = &GetDefaultRegInit;
    table->GetInstSetExtension = &GetInstSetExtension;
    table->AfterTargetConnect = &ForgetTargetCode;
    table->AfterTargetReset = &StartAtProgramEntry;
    table->AfterTargetHalt = &ForgetTargetCode;
    table->TargetMemoryWritten = &ForgetWrittenCode;
    table->AfterTargetDownload = &StartAtProgramEntry;
    table->SetProgramEntry = &SetProgramEntry;
#ifndef CORESUPPORT_RISCV
    if (CortexM()) table->GetExceptionInfo = &GetExceptionInfo;
#endif
#ifndef CORESUPPORT_RISCV
    if (CortexM()) {
        table->UnwindFrame = &UnwindFrame;
        table->GetFrameName = &GetFrameName;
    }
#endif
    return 0;
}

const CorePluginDebuggerOps* DebuggerOps() { return g_ops; }

int CoreReadCode(uint64_t addr, uint32_t count, uint8_t* buffer) { return ReadRawBytes(addr, count, buffer, count); }

EXPORT int CORE_PLUGIN_SetAPI(const CorePluginDebuggerOps* ops, uint32_t size) {
    if (!ops || size != sizeof(CorePluginDebuggerOps)) return -1;
    g_ops = ops;
    return 0;
}

EXPORT int CORE_PLUGIN_GetVersion(uint32_t* version) {
    if (version) *version = 100;
    return 0;
}

EXPORT int CORE_PLUGIN_GetName(char* buffer, uint32_t size) {
#ifdef CORESUPPORT_RISCV
    std::snprintf(buffer, size, "RISC-V core support");
#else
    std::snprintf(buffer, size, "ARM core support");
#endif
    return 0;
}
