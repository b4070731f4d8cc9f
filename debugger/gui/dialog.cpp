/*
 * Gives dialogs their link to the main window and their Escape handling, and lets callers wait for
 * posted boxes.
 */
#include "dialog.h"

#include "gui_widgets.h"

#include <QApplication>
#include <QKeyEvent>

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    // The main window takes exported files over once it has the slot for it.
    QWidget* main = GuiUtil::GetMainWindow();
    if (main && main->metaObject()->indexOfSlot("OnFileExported(QString)") >= 0)
        connect(this, SIGNAL(FileExported(QString)), main, SLOT(OnFileExported(QString)), Qt::UniqueConnection);
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        // Set after close(), so it overrides an outcome set while closing.
        outcome_ = 2;
        return;
    }
    if (!event->isAccepted()) QDialog::keyPressEvent(event);
}

void WaitForBoxesInFront() {
    // The active window is looked up again after each round, since another posted box may have
    // come to the front; WaitForMoreEvents sleeps instead of spinning.
    for (QWidget* open = QApplication::activeModalWidget(); open && open->property(kPostedBoxProperty).toBool();
         open = QApplication::activeModalWidget())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
