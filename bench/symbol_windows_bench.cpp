// The symbol windows' set-up on a program of 10,000 generated functions that
// call each other as a binary tree (bench/gen_call_tree.py): the Functions,
// Source Files and Call Graph windows' Init (the graph analysed from the
// instruction cache, the top-level rows with their totals), and the call
// graph's look-up of the path to the deepest function.
//   kelvo_symbol_windows_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_qt_app.h"
#include "call_graph_window.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "functions_window.h"
#include "native_plugin_gate.h"
#include "source_files_window.h"
#include "sysvar.h"

namespace {

void Open() {
    static bool opened = false;
    if (opened) return;
    opened = true;
    BenchApp();
    NativePlugin_AddTrustedFolder(KELVO_BENCH_PLUGIN_DIR);
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    std::strncpy(record.pluginPath, KELVO_BENCH_PLUGIN_DIR "/libcoresupport_arm.so", sizeof record.pluginPath - 1);
    if (CORE_InitPlugin(&record) != 0) std::abort();
    CORE_RegisterWithProgramFile();
    ELFW_RegisterServices();
    if (ELFW_Open(QStringLiteral(KELVO_BENCH_TREE_ELF)) != 0) std::abort();
}

void BM_FunctionsInit(benchmark::State& state) {
    Open();
    CFunctionsWindow* window = CFunctionsWindow::GetInstance();
    for (auto _ : state) window->Init();
    state.counters["rows"] = double(window->Model()->rowCount());
}
BENCHMARK(BM_FunctionsInit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SourceFilesInit(benchmark::State& state) {
    Open();
    CSourceFilesWindow* window = CSourceFilesWindow::GetInstance();
    for (auto _ : state) window->Init();
}
BENCHMARK(BM_SourceFilesInit)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every function at the top level (each row's totals computed), and only the roots.
void BM_CallGraphInit(benchmark::State& state) {
    Open();
    CCallGraphWindow* window = CCallGraphWindow::GetInstance();
    SYSVAR_SetValue(SYSVAR_GetById(PREF_CG_GROUP_BY_ROOT_FUNCS), uint64_t(state.range(0)), false);
    window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, state.range(0));
    for (auto _ : state) window->Init();
    state.counters["top rows"] = double(window->Model()->rowCount());
}
BENCHMARK(BM_CallGraphInit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CallGraphPathToDeepestFunction(benchmark::State& state) {
    Open();
    CCallGraphWindow* window = CCallGraphWindow::GetInstance();
    window->Init();
    size_t length = 0;
    for (auto _ : state) length = size_t(CCallGraphWindow::GetPathToFunc(QStringLiteral("f9999")).size());
    state.counters["path rows"] = double(length);
}
BENCHMARK(BM_CallGraphPathToDeepestFunction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
