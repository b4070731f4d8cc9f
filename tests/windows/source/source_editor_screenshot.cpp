// Draws the source editor over demofirm.c into a PNG: line numbers, a line of
// _CalcPrimes expanded into its instructions, the execution point on one of
// them (its source line in the inactive shade), and a block selection. Run by
// hand under xvfb-run (see tests/README.md):
//
//   xvfb-run -a kelvo_source_editor_screenshot out.png
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QScrollBar>

#include <cstdio>

#include "core_layer.h"
#include "core_plugin.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "native_plugin_gate.h"
#include "preference_colors.h"
#include "source_editor.h"

// Starts the ARM core support, opens the demo ELF and grabs a picture of the editor in a small
// host widget. The plugin folder has to be known before the core is registered and initialised,
// and the editor needs its scroll bars and expansion slot before a document is loaded. A source
// line found in the text is matched to the line table, and that one location then drives the
// expansion, the execution point and the scroll position. The exit code is 0 when the image was
// saved, otherwise 1.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("source_editor.png");
    CORE_SetOutputSink([](const char*, int) {});
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    CORE_RegisterWithProgramFile();
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s", KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so");
    // The ELF is opened only if the plugin initialised, because || stops at the first failure.
    if (CORE_InitPlugin(&record) != 0 || ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)) != 0) {
        std::fprintf(stderr, "cannot open demofirm with the core support\n");
        return 1;
    }
    // Each range ends at address plus size: a section at 0x08000000 of 0x400 bytes gives
    // 0x08000400.
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    QFile file(QStringLiteral(KELVO_DEMOFIRM_SOURCE));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QString text = QString::fromUtf8(file.readAll());

    QWidget host;
    auto* grid = new QGridLayout(&host);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* editor = new CSourceEditor(&host);
    auto* v = new QScrollBar(Qt::Vertical, &host);
    auto* h = new QScrollBar(Qt::Horizontal, &host);
    grid->addWidget(editor, 0, 0);
    grid->addWidget(v, 0, 1);
    grid->addWidget(h, 1, 0);
    editor->SetScrollBars(v, h);
    QObject::connect(editor, &CSourceEditor::LineExpansionRequested, editor, [editor] {
        editor->PerformExpansion();
        editor->ClearPendingExpansions();
    });
    host.resize(760, 620);
    host.show();
    host.activateWindow();
    editor->Canvas()->setFocus();

    // The loop line of _CalcPrimes that holds a multiplication: expanded, with the PC inside.
    int loopLine = 0;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QStringLiteral("j * j")) || lines[i].contains(QStringLiteral("i * i"))) {
            loopLine = i + 1;
            break;
        }
    CSrcLoc probe{0, uint32_t(loopLine), 0, 0};
    // The file number as the line table has it.
    uint32_t fileNo = 0;
    // Steps of two bytes reach every Thumb instruction start, at most 2048 lookups in the first 4
    // KiB.
    for (uint64_t a = 0x08000000; a < 0x08001000 && !fileNo; a += 2) {
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(a);
        if (loc.line == uint32_t(loopLine)) fileNo = loc.file;
    }
    probe.file = fileNo;
    const QString path = ELFW_GetFilePath(fileNo);
    editor->LoadDocument(text, path);
    editor->RequestLineExpansion(probe);
    const QList<uint64_t> addrs = ELFW_GetInstAddrsBySrcLoc(probe);
    // The third instruction serves as the PC, so shorter expansions are drawn without one.
    if (addrs.size() >= 3) {
        const uint64_t pc = addrs[2];
        const QRgb active = GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).rgba();
        editor->SetPcLoc(probe, pc);
        editor->SetLineHighlight(loopLine, active);
        editor->SetAddrHighlight(pc, active);
    }
    const int row = editor->DocPosToViewPos(probe).y();
    // The row is a view row, so it is read after the expansion was requested. Row 40 scrolls to
    // 28, and rows below 12 stop at 0.
    v->setValue(std::max(row - 12, 0));
    // The block covers columns 2 to 14 on four rows, and the cursor sits on its end corner.
    editor->SetSelection(SRC_SELECTION{true, 2, row - 6, 14, row - 3});
    editor->SetCursor(QPoint(14, row - 3));
    QApplication::processEvents();
    const bool ok = host.grab().save(out);
    std::printf("%s: line %d expanded into %lld instructions\n", qPrintable(out), loopLine, (long long)addrs.size());
    ELFW_Close();
    CORE_DeinitPlugin();
    return ok ? 0 : 1;
}
