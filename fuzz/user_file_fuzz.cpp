// The project's user file (.hdebug.user): read as a project's open reads it,
// its lines split into their name=value pairs and sorted as the main window
// writes them, each window's line read back into the window's configured
// placement and bars and written out again, and the snapshot selections read
// by the snapshot dialog.
#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "snapshot_dialog.h"
#include "user_file.h"
#include "window.h"

namespace {

// Bounds the work per input: a file of many lines is still one input.
constexpr int kMaxLines = 500;

volatile qsizetype g_Sink;

std::vector<std::unique_ptr<CWindow>>& Windows() {
    static std::vector<std::unique_ptr<CWindow>> windows;
    return windows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelvo::fuzz::Init();
    new QApplication(*argc, *argv);
    for (const char* name : {"Functions", "Call Stack", "Source Files", "Console", "Timeline", "Watched Data 1"})
        Windows().push_back(std::make_unique<CWindow>(nullptr, QString::fromLatin1(name)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kelvo::fuzz::WriteScratchQFile("project.hdebug.user", data, size);
    const CUserFile file(path);
    QStringList lines = file.GetLines();
    if (lines.size() > kMaxLines) return -1;
    qsizetype sink = file.GetLines(QStringLiteral("OpenWindow")).size();
    for (int i = 0; i < lines.size(); ++i) {
        for (const auto& pair : CUserFile::SplitPairs(lines.at(i))) sink += pair.first.size() + pair.second.size();
        sink += file.GetValue(i, QStringLiteral("OpenWindow")).size();
    }
    CUserFile::SortLines(lines);
    for (const auto& window : Windows()) {
        window->ResetUserConfig();
        window->ConfigureUser(file);
        sink += window->GetUserConfigStr(file).size();
    }
    CSnapshotDialog::GetInstance()->ConfigureUser(file.GetLines());
    sink += CSnapshotDialog::GetInstance()->GetUserConfigStr().size();
    g_Sink = sink;
    return 0;
}
