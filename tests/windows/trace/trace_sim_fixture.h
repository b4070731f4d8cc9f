#pragma once
// demofirm served by kelvo-sim through the application's start-up, with the
// trace source "Trace Buffer" chosen before the connection (only the connection
// starts the trace), the core-support plug-in and the program loaded, and the
// program's functions as nm lists them.

#include <QAction>
#include <QDir>
#include <QTest>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "native_plugin_gate.h"
#include "qemu_exec_log.h"
#include "sim_session.h"
#include "sysvar.h"

namespace {

using kelvo::test::SimSession;

class TraceWindowOnSim : public SimSession {
protected:
    // The trace source before the connection: only the connection can start the trace.
    void BeforeConnect() override { SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 2, false); }
    void SetUp() override {
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromStdString(kelvo::test::kElf)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        // Functions: the code symbols nm gives a size.
        std::istringstream in(kelvo::test::RunTool({KELVO_PEER_ARM_NM, "-S", kelvo::test::kElf}).out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string addr, size, kind, name;
            if (f >> addr >> size >> kind >> name && (kind == "T" || kind == "t"))
                funcs_[uint32_t(std::stoul(addr, nullptr, 16)) & ~1u].push_back(
                    {name, uint32_t(std::stoul(size, nullptr, 16))});
        }
    }
    void TearDown() override {
        ELFW_Close();
        INSTINFO_ClearCaches();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
        SimSession::TearDown();
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 0, false);
    }
    // The main window shown and one of its View-menu actions triggered.
    void ShowFromViewMenu(const char* actionName) {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        QAction* show = window_->findChild<QAction*>(QLatin1String(actionName));
        ASSERT_NE(show, nullptr) << actionName;
        show->trigger();
    }
    // A run from the reset state to a breakpoint at stop, and QEMU's execution
    // log of the same run (empty after a failure).
    std::vector<uint32_t> RunToBreakpoint(uint32_t stop) {
        const size_t halts = rec_.halts.size();
        if (Run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY)) != 0 || Run(Job(HT_CONTINUE)) != 0) {
            ADD_FAILURE() << "no run to " << std::hex << stop;
            return {};
        }
        if (!QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000) || dev_->PC() != stop) {
            ADD_FAILURE() << "no halt at " << std::hex << stop;
            return {};
        }
        return kelvo::test::QemuExecLog(KELVO_PEER_QEMU_ARM, kelvo::test::kElf, dir_ / "qemu", stop, 1);
    }
    uint32_t Func(const std::string& name) const {
        for (const auto& [a, syms] : funcs_)
            for (const auto& s : syms)
                if (s.first == name) return a;
        ADD_FAILURE() << name;
        return 0;
    }
    // The start of the function holding a (0 when none).
    uint32_t Holding(uint32_t a) const {
        for (const auto& [start, syms] : funcs_)
            for (const auto& s : syms)
                if (a >= start && a < start + s.second) return start;
        return 0;
    }
    // A label carries the function's type signature, "_CalcPrimes(unsigned int)", while
    // that preference is on (its default): nm's name is the part before it.
    bool Names(uint32_t start, const std::string& label) const {
        const auto it = funcs_.find(start);
        if (it == funcs_.end()) return false;
        const std::string name = label.substr(0, label.find('('));
        for (const auto& s : it->second)
            if (s.first == name) return true;
        return false;
    }
    std::map<uint32_t, std::vector<std::pair<std::string, uint32_t>>> funcs_;  ///< start -> {name, size}
};

}  // namespace
