#pragma once
/// The function interval tree: a centered interval tree over the address ranges
/// of every function and inline expansion, for "which functions hold this
/// address" and "the function at this address". Intervals include both ends; an interval ends at its function's
/// last byte (start + size - 1).

#include <QList>
#include <QMultiHash>

#include <cstdint>
#include <memory>
#include <vector>

#include "elf_file.h"

struct ELFW_FUNC_INTERVAL {
    uint64_t start;
    uint64_t last;  ///< last byte, included
    ELF_SYM_HANDLE handle;
    uint32_t nesting = 0;  ///< scopes around the handle's, set where a lookup orders what it finds
};

struct ELFW_FUNC_TREE_NODE {
    std::vector<ELFW_FUNC_INTERVAL> intervals;  ///< those holding center (all, in a leaf), by start
    std::unique_ptr<ELFW_FUNC_TREE_NODE> left, right;
    uint64_t center = 0;
};

extern std::vector<ELFW_FUNC_INTERVAL> ELFW_FuncIntervals;
extern ELFW_FUNC_TREE_NODE ELFW_FuncTree;
/// Address -> functions holding it in visiting order; the single value 0 when none.
extern QMultiHash<uint64_t, ELF_SYM_HANDLE> ELFW_FuncsAtAddrCache;

/// The interval of a range; false for an all-ones start or a size of 0.
bool ELFW_MakeFuncInterval(uint64_t start, uint64_t size, ELF_SYM_HANDLE handle, ELFW_FUNC_INTERVAL* out);
void ELFW_BuildFuncTree();
/// Bounds (0, 0): the list is not sorted yet.
std::unique_ptr<ELFW_FUNC_TREE_NODE> ELFW_FuncTreeBuildNode(std::vector<ELFW_FUNC_INTERVAL> list, uint32_t depth,
                                                            uint64_t lo, uint64_t hi);
void ELFW_FuncTreeQuery(const ELFW_FUNC_TREE_NODE& node, uint64_t lo, uint64_t hi,
                        std::vector<ELFW_FUNC_INTERVAL>& out);
void ELFW_FuncTreeAssign(ELFW_FUNC_TREE_NODE& root, const ELFW_FUNC_TREE_NODE& other);
std::unique_ptr<ELFW_FUNC_TREE_NODE> ELFW_FuncTreeCopyNode(const ELFW_FUNC_TREE_NODE& node);
void ELFW_FuncTreeDestroy(ELFW_FUNC_TREE_NODE& node);
/// Handles of the functions and expansions holding the address, outer ones
/// before inner ones; [0] when none.
QList<ELF_SYM_HANDLE> ELFW_GetFuncsAtAddr(uint64_t addr);
/// True when no function or expansion starts in (lo, hi] nor ends in [lo, hi):
/// every interval then holds all of [lo, hi] or none of it, and
/// ELFW_GetFuncsAtAddr gives one answer for each address there.
bool ELFW_SameFuncsOver(uint64_t lo, uint64_t hi);
/// The first address above lo where a function or expansion starts or ends
/// (ELFW_SameFuncsOver(lo, hi) holds for every hi below it); false when none.
bool ELFW_NextFuncChangePoint(uint64_t lo, uint64_t* next);
/// The innermost inlined expansion holding the address, else the function;
/// with outermost the function itself. 0 when none.
ELF_SYM_HANDLE ELFW_GetFuncByAddr(uint64_t addr, bool outermost);
/// The outermost expansion holding the address that the program reader left
/// unread (it nests below an entry as deep as the reader goes): the innermost
/// function above is then not the address's innermost frame. 0 when none.
ELF_SYM_HANDLE ELFW_GetUnreadExpansion(uint64_t addr);

void ELFW_ClearFuncTree();
