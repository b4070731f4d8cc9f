// The window layer's services once registered: the image loaders' progress
// shows on the status bar.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

#include "file_worker.h"
#include "gui_services.h"
#include "kelvo_test_support.h"
#include "status_bar.h"

// Registers the services, loads a file of 1,500,000 bytes through the file worker and reads back
// what the status bar singleton was told.
TEST(GuiServices, LoadProgressShowsOnTheStatusBar) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    GUI_RegisterServices();
    kelvo::test::TempDir dir;
    const std::string path = (dir / "image.bin").string();
    kelvo::test::WriteFile(path, std::string(1500000, 'x'));  // two blocks
    const DataSegmentList s =
        HFile::CFileWorker::GetInstance()->LoadFile(QString::fromStdString(path), HFile::CFileWorker::kNoBase);
    ASSERT_EQ(s.size(), 1);
    CStatusBar* bar = CStatusBar::GetInstance();
    EXPECT_EQ(bar->TempStatusMessage(), QStringLiteral("Reading File...."));
    // Progress counts bytes: the maximum is the file size, and the value has to reach it once the
    // last block is read.
    EXPECT_EQ(bar->ProgressMaximum(), 1500000);
    EXPECT_EQ(bar->ProgressValue(), 1500000);
    EXPECT_TRUE(bar->ProgressFinished());
}
