// Status bar: setters only store, one refresh per 50 ms writes what changed.
#include <gtest/gtest.h>

#include "status_bar.h"
#include "status_bar_view.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

TEST(StatusBar, RefreshesAreThrottledAndWriteOnlyChanges) {
    CStatusBarView view;
    CStatusBar* s = CStatusBar::GetInstance();
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("Opening Data File..."));  // the form's text until the refresh
    QSignalSpy refreshes(s, &CStatusBar::Refreshed);
    ASSERT_TRUE(refreshes.wait(1000));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("Ready"));
    EXPECT_EQ(view.WindowStatusLabel()->text(), QStringLiteral("Ln 0  Ch 0"));
    EXPECT_EQ(view.ConnectionLabel()->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(view.ProgressBar()->isHidden());

    refreshes.clear();
    s->StartProgress(0, 100);
    for (int i = 1; i <= 10; ++i) s->SetProgressValue(i * 7);
    EXPECT_EQ(view.GetProgressValue(), 0);  // the bar still shows the value of the last refresh
    const int writesBefore = view.WidgetWrites();
    ASSERT_TRUE(refreshes.wait(1000));
    // No refresh pending after it: none more can come.
    QCoreApplication::processEvents();
    EXPECT_FALSE(s->RefreshPending());
    EXPECT_EQ(refreshes.size(), 1);
    EXPECT_EQ(view.GetProgressValue(), 70);
    EXPECT_FALSE(view.ProgressBar()->isHidden());
    EXPECT_EQ(view.WidgetWrites() - writesBefore, 3);  // visibility, range, value

    // An unchanged status message does not start a refresh.
    s->SetStatusMessage(QStringLiteral("Ready"));
    EXPECT_FALSE(s->RefreshPending());

    // EndProgress followed by a new start before the refresh keeps the bar.
    s->EndProgress();
    s->StartProgress(0, 10);
    ASSERT_TRUE(refreshes.wait(1000));
    EXPECT_FALSE(view.ProgressBar()->isHidden());
    EXPECT_EQ(view.ProgressBar()->maximum(), 10);

    // A temporary message shows while progress has no message of its own and
    // stays even when showMessage asked for a time-out.
    view.showMessage(QStringLiteral("Loading symbols"), 10);
    ASSERT_TRUE(refreshes.wait(1000));
    // The toolkit's bar holds no message of its own, so its time-out has nothing to clear.
    EXPECT_TRUE(view.currentMessage().isEmpty()) << view.currentMessage().toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(s->RefreshPending());
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("Loading symbols"));
    s->SetProgressMessage(QStringLiteral("Saving debug snapshot..."));
    ASSERT_TRUE(refreshes.wait(1000));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("Saving debug snapshot..."));
    s->EndProgress();
    ASSERT_TRUE(refreshes.wait(1000));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("Loading symbols"));
    EXPECT_TRUE(view.ProgressBar()->isHidden());

    s->OnButtonCancelClicked();
    EXPECT_TRUE(s->WasCanceled());
    s->StartProgress(0, 1);
    EXPECT_FALSE(s->WasCanceled());
}
