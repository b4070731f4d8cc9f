#pragma once
// The main window of a test: built fresh for each case, with Qt's test-mode
// settings so that the user's own settings stay untouched.

#include <gtest/gtest.h>

#include <QAction>
#include <QStandardPaths>

#include "main_window.h"

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        window = CMainWindow::GetInstance();
    }
    void TearDown() override { CMainWindow::DeleteInstance(); }
    /// The actions of the main window's form (not those every window base carries).
    QList<QAction*> FormActions() const {
        QList<QAction*> list;
        const QList<QAction*> base = window->ui.Actions();
        for (QAction* a : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            if (a->objectName().startsWith("action") && !base.contains(a)) list << a;
        return list;
    }
    CMainWindow* window = nullptr;
};
