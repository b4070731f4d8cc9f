// Files whose numbers lie, through the real kelvo (offscreen, driven through its
// automation port): a function symbol that claims 32 MiB, nine that claim 960 KiB
// past the code the file holds (with counters loaded from a debug snapshot; and on
// kelvo-sim with the instruction trace on, where every range of the statistics the
// Code Profile asks for starts and ends in the code readelf lists), 64 function
// symbols moved past the code or to 0xFFFFFFxx (a session on kelvo-sim starts and
// completes at `main` where nm lists it, the moved halt function given no
// breakpoint, as the console says once), a line
// program whose last row moves 32 MiB past the code or to 0xFFFFFFF0 (counters loaded too), a
// line table header counting 2^63 directories, an
// executable NOBITS section of 256 MiB or 2 GiB, Intel HEX and S-record images of one byte in each
// of 16,384 pages (and 65,536), DWARF nested 100,000 levels deep and an SVD chain of 50,000
// derivedFrom links, 200,000 function symbols over the 222 halfwords of .text and 60,000
// section headers over 8 pieces of it (Memory Usage), and an FDE over the flash of 100,000
// DW_CFA_remember_state (a session's halt), FDEs whose block length steps the executor's
// pointer back to the program's start (DW_CFA_def_cfa_expression, DW_CFA_expression,
// DW_CFA_val_expression; with and without a remembered state), 200,000 function symbols at
// one address (its disassembly), 5,000 functions each claiming the code to its end (a
// staircase over 400 KB) and a structure of 100,000 members watched and expanded (against
// one array of as many elements), a unit of 10,000 one-byte entries naming an abbreviation of
// 100,000 attributes whose values take no bytes (against one of one), a unit's macro information
// importing 100,000 macro units (against as many imports of one), 1,000 section headers naming one
// ".zdebug_" section that inflates to 4 MiB (a name no reader reads, one libdwarf reads, each header a
// byte longer: against one such section), an Intel HEX and an S-record image whose record's count is
// too short for its address (each reader names itself and the line refused), debug snapshots whose
// items claim 3 GB in all, past their body or past the device's memory (against three of 16 KiB);
// and the memory the scaling cases add at 10*N stays
// within 12 times what they add at N ("scaling_<case>"; for a line table naming 4,000 and
// 40,000 files one row each, the processor time of each statement too), and the last 200 of 2,000
// watches cost their adds within a second (and a quarter) of the first 200's
// ("scaling_watch_adds"); the Code Profile and Call
// Graph shown before a program opens build once each on its open ("builds_once"); a port client
// that sends without reading is stopped and dropped and the next one answered at once
// ("port_unread"); a project's runaway loops end at the script limits within seconds, and one
// that logs a line each time round leaves the memory bounded and the console's export whole
// ("script_loops"); the structure's members, expanded in Watched Data and Global Data and
// collapsed again, give their memory back (the resident size after the watch's removal comes
// back near the figure before it, and ten cycles do not grow it: "members_given_back"). Each is written at test time from demofirm or from text
// (hostile_files.py) beside the honest file of the same content, and opened (or
// loaded into a session on kelvo-sim) with every window that analyses code or
// data shown: the processor time each statement costs Kelvo and its simulator stays
// within a second (and a quarter) of the honest file's (a loaded machine does not move
// it, as it does wall time: bench/hostile_files_bench.py has that), every statement is
// answered within a minute, the peak memory stays below twice the honest file's, and
// the console says once what it left out (hostile_files_client.py).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

class HostileFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileFiles, AnswerAtOnceAndCostNoMoreThanTheHonestFile) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);  // beside the compiler: the client's readelf
    TempDir dir;
    ExpectClientCasePasses({KELVO_PYTHON, KELVO_HOSTILE_FILES_CLIENT, KELVO_BINARY, KELVO_DEMOFIRM_ELF, KELVO_PEER_ARM_GCC,
                            dir.path().string()},
                           GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles,
                         ::testing::Values("func_size_32MiB", "funcs_960KiB", "funcs_960KiB_polled", "funcs_moved_64", "funcs_top",
                                           "line_row_32MiB", "line_row_top", "line_dirs_wrapping",
                                           "nobits_code_256MiB", "nobits_code_2GiB",
                                           "sparse_hex", "sparse_hex_65536", "sparse_srec", "deep_dwarf", "deep_dwarf_siblings",
                                           "deep_dwarf_units",
                                           "svd_chain", "funcs_shared", "funcs_overlapping", "sections_shared",
                                           "cfa_remember", "cfa_wrap", "cfa_wrap_loop", "cfa_wrap_expression",
                                           "cfa_wrap_val_expression", "funcs_same_start", "funcs_staircase", "struct_members",
                                           "long_source_line", "abbrev_byteless", "macro_imports",
                                           "snapshot_past_body", "snapshot_past_map",
                                           "scaling_funcs_shared", "scaling_funcs_overlapping",
                                           "scaling_cfa_remember", "scaling_line_files", "scaling_watch_adds",
                                           "zdebug_shared", "zdebug_shared_read", "zdebug_growing",
                                           "scaling_zdebug_growing", "hex_record_length", "srec_record_length",
                                           "builds_once", "port_unread", "script_loops", "members_given_back"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvo::test
