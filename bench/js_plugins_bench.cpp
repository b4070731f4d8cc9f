// Not a Google Benchmark: the plug-in scripts' work at a halt, over a target
// image in memory shaped like rtosfirm's (task table, names, saved frames).
// - the RTOS update of the shipped rtos.js for 4 and 32 tasks (the table
//   operations go to a recording table, so the script and engine are timed);
// - a SmartView refresh of 100 rows (smartview.js's memory page, 100 words);
// - the resident size over 10,000 halts with both plug-ins loaded: each halt
//   an RTOS update, one task's registers, and the 4-row and 100-row pages.
// Prints median, p99 and worst per case, and the resident size every 1,000 halts.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app_log.h"
#include "plugin_host.h"
#include "plugin_rtos.h"
#include "plugin_script_manager.h"
#include "plugin_smartview.h"
#include "recording_task_list.h"

namespace {

// The target's RAM is one 64 KiB block. With 32 tasks the table takes 32 * 24 = 0x300 bytes from
// 0x100, the names 0x200 bytes from 0x2000 and the stacks 0x1000 bytes from 0x4000, so the areas
// don't overlap. A larger task count or record size has to keep it so.
constexpr uint64_t kRam = 0x20000000, kRamSize = 0x10000;
constexpr uint64_t kCurrent = kRam, kTasks = kRam + 0x100, kNames = kRam + 0x2000, kStacks = kRam + 0x4000;
constexpr uint32_t kTaskSize = 24;
std::vector<uint8_t> g_ram(kRamSize);

// Stores a word in host byte order with no range check, so the address must lie in RAM with four
// bytes left.
void Put(uint64_t addr, uint32_t value) { std::memcpy(&g_ram[addr - kRam], &value, 4); }

/// n tasks: names in RAM, priorities, states, saved SPs with a 16-word frame each.
void BuildImage(int n) {
    // Clearing first leaves nothing of an earlier, larger image behind; bytes 16 to 23 of each
    // record stay zero.
    std::fill(g_ram.begin(), g_ram.end(), 0);
    // The current word holds 1, which matches the record given state 1 below; the other records
    // get state 2.
    Put(kCurrent, 1);
    for (int i = 0; i < n; ++i) {
        const uint64_t base = kTasks + uint64_t(i) * kTaskSize, name = kNames + 16 * uint64_t(i), sp = kStacks + 128 * uint64_t(i);
        std::snprintf(reinterpret_cast<char*>(&g_ram[name - kRam]), 16, "Task%d", i);
        Put(base, uint32_t(name));
        Put(base + 4, uint32_t(i % 5));
        Put(base + 8, uint32_t(i == 1 ? 1 : 2));
        Put(base + 12, uint32_t(sp));
        for (int w = 0; w < 16; ++w) Put(sp + 4 * uint64_t(w), uint32_t(0x08000000 + 4 * w));
    }
}

uint32_t ReadRam(uint64_t addr, uint32_t n, uint8_t* out) {
    // A read that starts outside RAM returns 0 bytes. One that runs over the end is cut: 4 bytes
    // asked at 0x2000FFFE give 2.
    if (addr < kRam || addr >= kRam + kRamSize) return 0;
    const uint32_t got = uint32_t(std::min<uint64_t>(n, kRam + kRamSize - addr));
    std::memcpy(out, &g_ram[addr - kRam], got);
    return got;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The shipped script with one text replaced, written to the folder.
QString Variant(const QTemporaryDir& dir, const char* name, const std::string& from, const std::string& to) {
    std::string text = ReadText(std::string(KELVO_RTOSFIRM_SCRIPTS) + "/" + name);
    const size_t at = text.find(from);
    // A text that is no longer in the script ends the run, since the benchmark would otherwise
    // time the wrong task or row count.
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s: \"%s\" not found\n", name, from.c_str());
        std::exit(1);
    }
    text.replace(at, from.size(), to);
    const QString path = dir.filePath(QString::fromLatin1(name));
    // The file keeps the script's own name, so a second variant of the same script overwrites the
    // first in the folder.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::exit(1);
    file.write(text.data(), qint64(text.size()));
    return path;
}

double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Print sorts the samples in place and needs at least one. With 2,000 runs the median is sample
// 1000, p99 is sample 1980 and the worst is sample 1999.
struct Times {
    std::vector<double> ms;
    void Print(const char* name) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-32s median %8.3f ms  p99 %8.3f ms  worst %8.3f ms  (%zu runs)\n", name, ms[ms.size() / 2],
                    ms[ms.size() * 99 / 100], ms.back(), ms.size());
    }
};

template <typename F>
Times Time(int runs, F&& f) {
    Times t;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        f();
        // The clock is read before the vector grows, so its reallocations stay out of the sample.
        t.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return t;
}

int g_recreated = 0;

// Signals a target change, then walks the page until a row comes back empty. The limit of 10,000
// ends the walk if a script never returns an empty row.
int SmartViewRows(CJavaScriptSmartView* view, const QString& page) {
    QStringList row;
    int n = 0;
    view->CallFunction(PF_SV_ONTARGETCHANGED, {}, nullptr);
    for (view->GetFirstRow(page, &row); !row.isEmpty() && n < 10000; view->GetNextRow(page, &row)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LogSetConsoleSink([](const QString& line, int) {
        // Counts this message instead of printing it; other log lines go to stderr.
        if (line.contains(QLatin1String("context recreated"))) ++g_recreated;
        else std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    });
    PluginTargetServices services;
    services.readMemory = ReadRam;
    services.readWord = [](uint64_t addr, int size, uint64_t* value) {
        uint8_t bytes[8] = {};
        // A partial read counts as failure, so a word across the end of RAM is never returned half
        // filled.
        if (ReadRam(addr, uint32_t(size), bytes) != uint32_t(size)) return false;
        *value = 0;
        std::memcpy(value, bytes, size_t(size));
        return true;
    };
    services.evaluate = [](const QString& expression) {
        PluginSymbolValue v;
        v.kind = PluginSymbolValue::Number;
        // Every expression other than "&current" resolves to the task table's address.
        v.number = double(expression == QLatin1String("&current") ? kCurrent : kTasks);
        return v;
    };
    PLUGIN_SetTargetServices(services);
    RecordingTaskList table;
    PLUGIN_SetRtosSink(&table);
    CJavaScriptManager* manager = CJavaScriptManager::Instance();

    for (int tasks : {4, 32}) {
        BuildImage(tasks);
        const QString rtos = Variant(dir, "rtos.js", "var NUM_TASKS = 4;", "var NUM_TASKS = " + std::to_string(tasks) + ";");
        if (manager->CreateScript(PluginScriptRTOS, rtos) != 0) return 1;
        CJavaScript* script = manager->GetRTOSScript();
        // Initialisation stays outside the timed calls.
        script->CallInit();
        Times t = Time(2000, [&] { script->CallFunction(PF_RTOS_UPDATE, {}, nullptr); });
        // The recorded rows prove that the script walked the whole table; otherwise the figures
        // would describe less work.
        if (int(table.rows.size()) != tasks) return std::fprintf(stderr, "%d rows\n", int(table.rows.size())), 1;
        t.Print(tasks == 4 ? "RTOS update, 4 tasks" : "RTOS update, 32 tasks");
        manager->DeleteAll();
    }

    BuildImage(4);
    const QString smart = Variant(dir, "smartview.js", "row < 8 ?", "row < 100 ?");
    if (manager->CreateScript(PluginScriptSmartView, smart) != 0) return 1;
    auto* view = dynamic_cast<CJavaScriptSmartView*>(manager->FindScript(smart));
    // This untimed pass checks that the replaced row limit took effect before the refresh is
    // timed.
    if (SmartViewRows(view, QStringLiteral("Memory")) != 100) return std::fprintf(stderr, "not 100 rows\n"), 1;
    Time(2000, [&] { SmartViewRows(view, QStringLiteral("Memory")); }).Print("SmartView refresh, 100 rows");

    // 10,000 halts with both plug-ins.
    const QString rtos = Variant(dir, "rtos.js", "var NUM_TASKS = 4;", "var NUM_TASKS = 4;");
    // Replacing the text by itself puts the 4-task script back over the 32-task file, in step with
    // the image built for 4.
    if (manager->CreateScript(PluginScriptRTOS, rtos) != 0) return 1;
    CJavaScript* script = manager->GetRTOSScript();
    script->CallInit();
    std::printf("resident size over halts (MiB):");
    // The baseline is taken with both plug-ins loaded and initialised, so the growth leaves out
    // their loading.
    const double start = ResidentMiB();
    QElapsedTimer all;
    all.start();
    // The inclusive bound lets the sample at 10,000 print; each sample precedes its halt's work.
    for (int halt = 0; halt <= 10000; ++halt) {
        if (halt % 1000 == 0) std::printf(" %d: %.1f", halt, ResidentMiB());
        script->CallFunction(PF_RTOS_UPDATE, {}, nullptr);
        // The argument runs 0, 2, 2, 3, so task 1, the current one, is never asked for.
        script->CallFunction(PF_RTOS_SETACTIVETASK, {QString::number(halt % 4 == 1 ? 2 : halt % 4)}, nullptr);
        SmartViewRows(view, QStringLiteral("Tasks"));
        SmartViewRows(view, QStringLiteral("Memory"));
    }
    std::printf("\n10,000 halts in %.1f s, resident size grew by %.1f MiB, %d context(s) made anew\n",
                double(all.elapsed()) / 1000.0, ResidentMiB() - start, g_recreated);
    manager->DeleteAll();
    // Detaches the sink before the local table it points to is destroyed.
    PLUGIN_SetRtosSink(nullptr);
    return 0;
}
