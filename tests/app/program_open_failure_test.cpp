// A program file that fails to open after demofirm was open, on the real main window:
// File.Open of a truncated copy (also with no program open before), and the reload
// (the question answered Yes by a real click) of the open program truncated on disk.
// The program is gone then, so every window that shows it is empty: no Functions,
// Global Data, Source Files, Code Profile or Call Graph row (no row left without its
// name), no memory map, no disassembly, no source document; the status bar no longer
// says the file is opening. demofirm opened again fills them as before.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "disassembly_window.h"
#include "elfw_state.h"
#include "memory_usage_window.h"
#include "model_view_window.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "native_plugin_gate.h"
#include "device.h"
#include "source_window.h"
#include "status_bar.h"
#include "unattended_gate.h"

namespace {

// The windows whose rows are the program's, by name.
const char* const kRowWindows[] = {"Functions", "Global Data", "Source Files", "Code Profile", "Call Graph"};

// The program windows a user looks at after an open.
struct ProgramWindows {
    QList<CModelViewWindow*> rows;  // kRowWindows, in order
    CMemoryUsageWindow* usage = nullptr;
    CDisassemblyWindow* disassembly = nullptr;
    CSourceWindow* source = nullptr;

    static int Rows(const CModelViewWindow* w) { return w->GetView()->model()->rowCount(); }
    // Top-level rows whose name cell is empty.
    static int Nameless(const CModelViewWindow* w) {
        const QAbstractItemModel* model = w->GetView()->model();
        int nameless = 0;
        const int name = std::max(0, w->GetView()->header()->logicalIndexAt(0));
        for (int r = 0; r < model->rowCount(); ++r) nameless += model->index(r, name).data().toString().trimmed().isEmpty();
        return nameless;
    }
    int Rows(std::string_view name) const {
        const auto at = std::find(std::begin(kRowWindows), std::end(kRowWindows), name);
        return Rows(rows[int(at - std::begin(kRowWindows))]);
    }
    bool Empty() const {
        for (const CModelViewWindow* w : rows)
            if (Rows(w)) return false;
        return usage->IsEmpty() && disassembly->IsEmpty() && disassembly->GetRowText(0).isEmpty() &&
               source->TabWidget()->count() == 0;
    }
    int NamelessRows() const {
        int n = 0;
        for (const CModelViewWindow* w : rows) n += Nameless(w);
        return n;
    }
    std::string Describe() const {
        std::string text;
        for (int i = 0; i < rows.size(); ++i)
            text += std::string(kRowWindows[i]) + " " + std::to_string(Rows(rows[i])) + " rows (" +
                    std::to_string(Nameless(rows[i])) + " nameless), ";
        return text + "Memory Usage " + (usage->IsEmpty() ? "empty" : "shown") + ", Disassembly " +
               (disassembly->IsEmpty() ? "empty" : "shown") + " with first row \"" +
               disassembly->GetRowText(0).toStdString() + "\", source documents " +
               std::to_string(source->TabWidget()->count()) + ", status bar \"" +
               CStatusBar::GetInstance()->ShownStatusText().toStdString() + "\"";
    }
};

class ProgramOpenFailure : public MainWindowTest {
protected:
    void TearDown() override {
        window->OpenProgramFile(QString());
        Unattended::SetUnattended(false);
        MainWindowTest::TearDown();
    }

    ProgramWindows ShowProgramWindows() {
        ProgramWindows w;
        const int show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
        for (const char* name : kRowWindows) {
            EXPECT_EQ(RunAction(show, QString::fromLatin1(name)), 0) << name;
            auto* rows = dynamic_cast<CModelViewWindow*>(window->FindWindowByName(QString::fromLatin1(name)));
            EXPECT_NE(rows, nullptr) << name;
            w.rows << rows;
        }
        for (const char* name : {"Memory Usage", "Disassembly"}) EXPECT_EQ(RunAction(show, QString::fromLatin1(name)), 0);
        w.usage = CMemoryUsageWindow::Instance();
        w.disassembly = CDisassemblyWindow::Existing();
        w.source = CSourceWindow::Instance();
        return w;
    }

    // Answers the reload question with a click on Yes, as a person does.
    static void ClickYesOnTheQuestion(bool* asked) {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        if (!box || *asked) return;
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (!buttons || !buttons->button(QDialogButtonBox::Yes)) return;
        *asked = true;
        QTest::mouseClick(buttons->button(QDialogButtonBox::Yes), Qt::LeftButton);
    }
};

// How the failed open comes about.
enum class Road { OpenTruncatedFirst, OpenTruncatedCopy, ReloadTruncatedOnDisk };

struct FailureCase {
    const char* name;
    Road road;
};

const FailureCase kCases[] = {
    {"File.Open of a truncated copy with no program open", Road::OpenTruncatedFirst},
    {"File.Open of a truncated copy", Road::OpenTruncatedCopy},
    {"a reload of the program truncated on disk", Road::ReloadTruncatedOnDisk},
};

TEST_F(ProgramOpenFailure, AFailedOpenEmptiesEveryProgramWindow) {
    KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
    // The device demofirm is built for, whose core decodes its code.
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return CDevice::GetInstance()->CoreId() > 0; }, 5000));
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ProgramWindows w = ShowProgramWindows();
    ASSERT_TRUE(!w.rows.contains(nullptr) && w.usage && w.disassembly && w.source);
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        kelvo::test::TempDir dir;
        const std::filesystem::path good = dir.path() / "demofirm.elf", cut = dir.path() / "truncated.elf";
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, good);
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, cut);
        // Its section headers, at the file's end, cut off.
        std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);

        Unattended::SetUnattended(true);
        int functions = 0;
        if (c.road != Road::OpenTruncatedFirst) {
            ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(good.string())), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.Rows("Functions") > 0 && w.Rows("Source Files") > 0; }, 10000))
                << w.Describe();
            functions = w.Rows("Functions");
            ASSERT_FALSE(w.disassembly->IsEmpty()) << w.Describe();
            ASSERT_GT(w.source->TabWidget()->count(), 0) << w.Describe();
        }

        if (c.road != Road::ReloadTruncatedOnDisk) {
            EXPECT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(cut.string())), -1);
        } else {
            // Cut on disk, later than the open recorded it.
            std::filesystem::resize_file(good, std::filesystem::file_size(good) / 2);
            QFile touched(QString::fromStdString(good.string()));
            ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
            ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
            touched.close();
            Unattended::SetUnattended(false);
            bool asked = false;
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] { ClickYesOnTheQuestion(&asked); });
            answer.start(10);
            EXPECT_EQ(window->CheckProgramFileModified(), 1) << "the reload question was not answered Yes";
            EXPECT_TRUE(asked);
            Unattended::SetUnattended(true);
        }
        EXPECT_TRUE(GetActionFailureText(ID_FILE_OPEN).contains(QStringLiteral("Unexpected file size")))
            << GetActionFailureText(ID_FILE_OPEN).toStdString();
        EXPECT_EQ(ELFW_File, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Empty(); }, 5000)) << w.Describe();
        EXPECT_EQ(w.NamelessRows(), 0) << w.Describe();
        EXPECT_EQ(CStatusBar::GetInstance()->ShownStatusText().toStdString(), "Ready") << w.Describe();

        // The good program again: its windows as before.
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, good, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(good.string())), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Rows("Functions") > 0; }, 10000)) << w.Describe();
        if (functions) EXPECT_EQ(w.Rows("Functions"), functions) << w.Describe();
        EXPECT_EQ(w.NamelessRows(), 0) << w.Describe();
        EXPECT_FALSE(w.disassembly->IsEmpty()) << w.Describe();
        EXPECT_EQ(CStatusBar::GetInstance()->ShownStatusText().toStdString(), "Ready") << w.Describe();
        window->OpenProgramFile(QString());
    }
}

}  // namespace
