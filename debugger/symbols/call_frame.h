#pragma once
/// One level of the halted target's call stack: the function running there,
/// its PC, SP, frame base (BP), canonical frame address (CFA: the caller's SP
/// after the return) and return address, each with a state, and per register
/// the rule that says where the caller's value of that register is. The rules
/// live in the frame's cell of the value cache grid (row, index). The unwinder
/// makes frame 0 from the core's registers and every further frame from the
/// one before it. GUI thread only.
///
/// Register numbers are the core register numbers of the core-support layer,
/// which the program file's call-frame information uses as well. Register
/// pieces naming 1035 mean "same value", 1034 "lost".

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "core_plugin.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elfw_src_loc.h"

/// Value states: 0 valid, 1 failed, 3 unknown (still to be found).
enum : uint8_t { FRAME_VALID = 0, FRAME_FAILED = 1, FRAME_UNKNOWN = 3 };

class CDeviceEventListener;

/// Where frames read target data: the device data manager, unless a source is
/// installed (a snapshot of a halted target in the tests).
class CallFrameData {
public:
    virtual ~CallFrameData() = default;
    /// The bytes of a complete location (1 to 8), host order: 0, or -1.
    virtual int ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, uint8_t* data) = 0;
    /// The same bytes handed to the listener's OnReadSymDataDone (or
    /// OnReadSymDataFailed) with the location as given: 2 while the answer is
    /// outstanding, else the read was answered (or refused, listener not
    /// called) before the return. Default: answered at once by ReadSymData.
    virtual int ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n);
};
void CALLFRAME_SetDataSource(CallFrameData* source);
int CALLFRAME_ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, uint8_t* data);
int CALLFRAME_ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n);
/// The location whose bytes are read for a frame value: a one-piece
/// memory-plus-offset or register-plus-offset location without its offset
/// (the reader adds it to the bytes, CALLFRAME_ValueOffset).
ELF_SYM_LOC CALLFRAME_ReadLocation(const ELF_SYM_LOC& loc);
/// The offset added to a location's bytes: that of a single memory-plus-offset,
/// register-plus-offset or indirect piece, else 0.
uint64_t CALLFRAME_ValueOffset(const ELF_SYM_LOC& loc);
/// The value a complete location stands for: its bytes (host order) plus the
/// offset of a single memory-plus-offset, register-plus-offset or indirect piece.
bool CALLFRAME_ReadValue(const ELF_SYM_LOC& loc, uint32_t n, uint64_t* value);

/// The "Unwinding information source" setting: 0 automatic, 1 call-frame
/// information, 2 instruction analysis (the project installs the variable's value).
enum { UNWINDING_SRC_AUTO = 0, UNWINDING_SRC_DWARF = 1, UNWINDING_SRC_INST_ANALYSIS = 2 };
void CALLFRAME_SetUnwindInfoSetting(int value);
/// 1 call-frame information, 2 instruction analysis, -1 neither.
int GetUnwindInfoSource();
/// Whether cores of a family (top byte of the core identifier) can be unwound
/// by instruction analysis: the ARM families.
bool CALLFRAME_FamilyHasInstAnalysis(uint32_t family);

class CCallFrame {
public:
    int32_t row = -1;
    int32_t index = -1;
    uint8_t isInline = 0;
    uint8_t stackUsageBreak = 0;
    uint8_t advanceReturnAddr = 0;
    /// How many inlined expansions at the PC lie inside this frame's function:
    /// the frame that an expansion was inlined into shares its PC.
    uint32_t inlineLevels = 0;
    uint32_t frameSize = 0;
    uint32_t regRuleCount = 0;
    uint64_t RA = 0;
    uint64_t FrameBase = 0;
    uint64_t PC = 0;
    uint64_t SP = 0;
    uint64_t CFA = 0;
    uint8_t raState = FRAME_UNKNOWN, bpState = FRAME_UNKNOWN, pcState = FRAME_UNKNOWN, spState = FRAME_UNKNOWN,
            cfaState = FRAME_UNKNOWN;
    uint32_t pluginUnwound = 0;
    ELF_SYM_LOC frameBaseLoc{};
    ELF_SYM_HANDLE funcHandle = 0;
    /// For the innermost frame at a PC (no expansion inside it): the first of the
    /// expansions there that the program reader left unread, nested past its depth
    /// bound; the frames it and those inside it would be are not shown. 0 when none.
    ELF_SYM_HANDLE unreadExpansion = 0;
    /// The call-frame information's rules (by DWARF register) of the registers
    /// the cell keeps none for, those it mentions only: the floating-point ones.
    std::vector<std::pair<uint32_t, ELF_SYM_LOC>> floatRules;
    /// The source whose rules unwound this frame: 1 call-frame information,
    /// 2 instruction analysis, 0 none (a plug-in's, an expansion's or no rules).
    uint8_t ruleSource = 0;

    /// Row and index -1, states unknown, one rule per unwindable register.
    static CCallFrame Default();
    /// The frame every lookup outside a frame list answers (no rules).
    static const CCallFrame& Empty();

    /// The function or expansion of this frame at its PC: the one that many
    /// levels (inlineLevels) outside the innermost expansion there, 0 past the
    /// outermost function.
    ELF_SYM_HANDLE FunctionAtLevel() const;
    void UpdateFunction();
    /// Where this frame's value of a piece is. keptThroughCall: the compiler
    /// keeps the value in its register past the call this frame waits in (a
    /// register a call may change, which the callee leaves alone), so the
    /// register is the callee's unless a callee's rules say otherwise.
    ELF_LOC_PIECE EvalPiece(const ELF_LOC_PIECE& piece, bool keptThroughCall = false) const;
    ELF_SYM_LOC EvalLocation(const ELF_SYM_LOC& loc) const;
    /// The register's value in this frame: 0, or -1 (failed set).
    int ReadValue(uint32_t reg, uint32_t n, void* dst, uint8_t* failed) const;
    /// An expansion's frame, or the frame an expansion at its PC was inlined
    /// into: its registers are those of the code running there, the
    /// return-address register too (no return address stands in for it).
    bool SharesInlineRegisters() const;
    void EvalFrameBaseLocation();
    void UnwindRegisters();
    CCallFrame MakeCallerFrame();
    CCallFrame MakeInlineCallerFrame();
    CSrcLoc GetSrcLoc() const;
    QString GetReturnAddressText(bool compact) const;
    uint64_t GetFunctionAddr() const;
    QString GetFunctionName() const;
    /// The rule of a register in the frame's cell; no pieces when there is none.
    ELF_SYM_LOC GetRegLocation(uint32_t reg) const;
    /// The rule of a DWARF register the cell keeps no rule for (the
    /// floating-point registers), from the frame's unwinding source: no pieces
    /// when it keeps its value.
    ELF_SYM_LOC GetFloatRegLocation(uint32_t reg) const;

private:
    ELF_LOC_PIECE EvalNonRegister(const ELF_LOC_PIECE& piece) const;
    bool UnwindFromPlugin(UNWIND_RECORD* record);
    /// The debugger's own sources fill `rules` (capacity of the record) and the record's count.
    bool UnwindFromCfi(UNWIND_RECORD* record, ELF_SYM_LOC* rules);
    bool UnwindFromAnalysis(UNWIND_RECORD* record, ELF_SYM_LOC* rules);
    /// The code address whose rules unwind this frame: PC, or, for the frame an
    /// inlined expansion was expanded into, the address the expansion's frames
    /// stand at (the shown PC lies before the expansion, in code that may not
    /// have set up the frame yet).
    uint64_t UnwindPc() const;
};
