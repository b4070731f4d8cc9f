#pragma once
// The main window of a test: built fresh for each case, with Qt's test-mode
// settings so that the user's own settings stay untouched.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>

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

/// Runs `open`, which shows a modal dialog, and closes that dialog as soon as
/// it is up (Cancel); the dialog's object name, empty when none came.
inline QString ObjectNameOfModalDialog(const std::function<void()>& open) {
    QString name;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            name = dialog->objectName();
            dialog->reject();
        }
    });
    closer.start(20);
    open();
    return name;
}
