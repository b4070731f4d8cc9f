#pragma once
/// What the call-graph analysis (elf_call_graph.h) asks of the instruction
/// analysis: a function's own stack need and, per code address, whether a call
/// starts there, where it goes and whether its destination is unknown. All of
/// it reads the layer's instruction cache, so only real instruction starts
/// count (a Thumb walk in 2-byte steps never decodes the second half of a
/// 32-bit instruction as one of its own).

#include <cstdint>

#include "elf_call_graph.h"

/// Estimated stack need in bytes of the function with this ELF symbol index in
/// the open program file: its code is walked in address order (branches are not
/// followed) and the deepest stack reached is the answer. Data inside code and
/// addresses without a cached instruction are skipped; a symbol without an
/// address, or a disabled instruction cache, gives 0.
int32_t GetFuncStackUsage(uint32_t symbol);
/// The same, in the form the call-graph analysis takes as its stack-usage callback.
int32_t GetFuncStackUsageCb(uint32_t symbol);

/// 0 with the destination when a branch with a known destination starts at addr.
int CORE_CallBranchTarget(uint64_t addr, uint64_t* target);
/// True when a call instruction starts at addr.
bool CORE_IsCallInst(uint64_t addr);
/// True when a call whose destination comes from a register or memory starts at addr.
bool CORE_IsIndirectCall(uint64_t addr);

/// The instruction and stack-usage callbacks with the given message receiver.
ELF_CALL_GRAPH_CALLBACKS CORE_CallGraphCallbacks(void (*message)(const char* text, int level));

/// Depth limit of the call-graph window.
constexpr uint32_t CORE_CALL_GRAPH_DEPTH_LIMIT = 30;

/// Sets the call graph up for the open program file, as the call-graph window
/// does when it refreshes: analyses the program's code sections into the
/// instruction cache when nothing was analysed yet, then builds the rows, the
/// calls and the roots with the callbacks above and the depth limit 30. 0, or
/// -1 when no program file is open or the layer is not initialised.
int CORE_SetupCallGraph(void (*message)(const char* text, int level));
