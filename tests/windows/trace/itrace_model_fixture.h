#pragma once
// demofirm opened with the ARM core support: the function addresses from nm.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "itrace_blocks.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "trace_store.h"

class ItraceModel : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        if (!*KELVO_DEMOFIRM_ELF) GTEST_SKIP() << "demofirm not built";
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_NM, "-S", KELVO_DEMOFIRM_ELF}).out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string addr, size, kind, name;
            if (f >> addr >> size >> kind >> name && (kind == "T" || kind == "t"))
                funcs[name] = {std::stoull(addr, nullptr, 16) & ~1ull, std::stoull(size, nullptr, 16)};
        }
        ASSERT_TRUE(funcs.count("main") && funcs.count("_CalcPrimes") && funcs.count("memset"));
        TRC_InitStore();
        ITRACE_ClearBlocks();
        ITRACE_SetMetrics(kH, kL);
        ITRACE_SetCurrentPcSource(nullptr);
    }
    void TearDown() override {
        ITRACE_ClearBlocks();
        ITRACE_SetCurrentPcSource(nullptr);
        TRC_FreeStore();
        INSTINFO_ClearCaches();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
public:
    // The k-th halfword of a function.
    uint64_t In(const char* func, uint64_t k = 0) const { return funcs.at(func).first + 2 * k; }
    static constexpr int kH = 15, kL = 13;
    std::map<std::string, std::pair<uint64_t, uint64_t>> funcs;  ///< name -> start, size
};
