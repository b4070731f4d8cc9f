#pragma once
// The programs of the call-graph tests (tests/target/fixtures/calls.c built for
// the Cortex-M4 and RV32IMAC with gcc's -fstack-usage and -fcallgraph-info
// files beside the objects) and the look-ups both tests make on the graph.
// The including test defines CALLS_ARM_ELF, CALLS_ARM_OBJS, CALLS_RV32_ELF and
// CALLS_RV32_OBJS ("" for a program not built).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "elf_call_graph.h"
#include "elf_names.h"
#include "elf_symbols.h"
#include "elfw_state.h"
#include "gcc_call_graph.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"

struct CallGraphProgram {
    const char* name;
    const char* elf;
    const char* objs;  // folder of the objects with gcc's .su and .ci files
    bool arm;
    uint32_t coreId;   // the stand-in core-support plug-in's core
};

// Named in test lists by its name (not its bytes, which hold addresses of this build).
inline void PrintTo(const CallGraphProgram& p, std::ostream* out) { *out << p.name; }

inline ::testing::internal::ParamGenerator<CallGraphProgram> CallGraphPrograms() {
    return ::testing::Values(CallGraphProgram{"arm", CALLS_ARM_ELF, CALLS_ARM_OBJS, true, 0x0E0000FF},
                             CallGraphProgram{"rv32", CALLS_RV32_ELF, CALLS_RV32_OBJS, false, 0x13FFFFFF});
}

inline std::string CallGraphProgramName(const ::testing::TestParamInfo<CallGraphProgram>& info) {
    return info.param.name;
}

inline GccGraph ReadGcc(const CallGraphProgram& p) { return ReadGccGraph(p.objs); }

// The row of the function symbol at the address of the symbol of that name; -1 for none.
inline int64_t CallRowOf(const std::string& name) {
    const int64_t sym = ELF_FindSymByDemangledName(name.c_str());
    if (sym < 0) return -1;
    const int64_t at = ELF_FindElfSymByAddr(ELFW_File, ELF_SymAddress(&ELFW_File->symbols[sym]), 1);
    return at < 0 ? -1 : ELF_GetCallRowOfSym(uint32_t(at));
}

inline const ELF_CALL_ROW& CallRow(int64_t row) { return ELF_CallRows().at(size_t(row)); }

// The program's compiler is the peer; a program it did not build is a failure.
#define REQUIRE_CALL_GRAPH_PROGRAM(p)                                                  \
    do {                                                                               \
        KELVO_REQUIRE_PEER((p).arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);       \
        ASSERT_TRUE(*(p).elf) << "fixture not built";                                  \
    } while (0)
