// A program file that fails to open after demofirm was open, on the real main window:
// File.Open of a truncated copy (also with no program open before), and the reload (the question answered Yes by a real
// click) of the open program truncated on disk. The program is gone then, so every
// window that shows it is empty: no Functions, Global Data or Source Files row (no
// row left without its name), no disassembly, no source document; the status bar
// no longer says the file is opening. demofirm opened again fills them as before.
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
#include <QTreeView>

#include <filesystem>
#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "disassembly_window.h"
#include "elfw_state.h"
#include "functions_window.h"
#include "globals_window.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "native_plugin_gate.h"
#include "device.h"
#include "source_files_window.h"
#include "source_window.h"
#include "status_bar.h"
#include "unattended_gate.h"

namespace {

// The program windows a user looks at after an open.
struct ProgramWindows {
    CFunctionsWindow* functions = nullptr;
    CGlobalsWindow* globals = nullptr;
    CSourceFilesWindow* files = nullptr;
    CDisassemblyWindow* disassembly = nullptr;
    CSourceWindow* source = nullptr;

    int Rows(CModelViewWindow* w) const { return w->GetView()->model()->rowCount(); }
    // Top-level rows whose name cell is empty.
    int Nameless(CModelViewWindow* w) const {
        const QAbstractItemModel* model = w->GetView()->model();
        int nameless = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            nameless += model->index(r, 0).data().toString().trimmed().isEmpty();
        return nameless;
    }
    bool Empty() const {
        return Rows(functions) == 0 && Rows(globals) == 0 && Rows(files) == 0 && disassembly->IsEmpty() &&
               disassembly->GetRowText(0).isEmpty() && source->TabWidget()->count() == 0;
    }
    std::string Describe() const {
        return "Functions " + std::to_string(Rows(functions)) + " rows (" + std::to_string(Nameless(functions)) +
               " nameless), Global Data " + std::to_string(Rows(globals)) + ", Source Files " +
               std::to_string(Rows(files)) + ", Disassembly " + (disassembly->IsEmpty() ? "empty" : "shown") + " with first row \"" +
               disassembly->GetRowText(0).toStdString() + "\"" +
               ", source documents " + std::to_string(source->TabWidget()->count()) + ", status bar \"" +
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
        for (const char* name : {"Functions", "Global Data", "Source Files", "Disassembly"})
            EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QString::fromLatin1(name)), 0);
        w.functions = dynamic_cast<CFunctionsWindow*>(window->FindWindowByName(QStringLiteral("Functions")));
        w.globals = dynamic_cast<CGlobalsWindow*>(window->FindWindowByName(QStringLiteral("Global Data")));
        w.files = dynamic_cast<CSourceFilesWindow*>(window->FindWindowByName(QStringLiteral("Source Files")));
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
    ASSERT_TRUE(w.functions && w.globals && w.files && w.disassembly && w.source);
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
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.Rows(w.functions) > 0 && w.Rows(w.files) > 0; }, 10000))
                << w.Describe();
            functions = w.Rows(w.functions);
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
        EXPECT_EQ(w.Nameless(w.functions), 0) << w.Describe();
        EXPECT_EQ(CStatusBar::GetInstance()->ShownStatusText().toStdString(), "Ready") << w.Describe();

        // The good program again: its windows as before.
        std::filesystem::copy_file(KELVO_DEMOFIRM_ELF, good, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(good.string())), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Rows(w.functions) > 0; }, 10000)) << w.Describe();
        if (functions) EXPECT_EQ(w.Rows(w.functions), functions) << w.Describe();
        EXPECT_EQ(w.Nameless(w.functions), 0) << w.Describe();
        EXPECT_FALSE(w.disassembly->IsEmpty()) << w.Describe();
        EXPECT_EQ(CStatusBar::GetInstance()->ShownStatusText().toStdString(), "Ready") << w.Describe();
        window->OpenProgramFile(QString());
    }
}

}  // namespace
