#include "popup_menu.h"

#include <QApplication>

#include "gui_widgets.h"
#include "preference_fonts.h"
#include "unattended_gate.h"
#include "window.h"

namespace {
bool g_MenuOpen = false;
}

CPopupMenu::CPopupMenu(const QPoint& globalPos) : QMenu(QApplication::widgetAt(globalPos)) {}

CPopupMenu::CPopupMenu(QWidget* parent) : QMenu(parent) {}

const QIcon& CPopupMenu::CheckboxIcon() {
    static const QIcon icon = GuiUtil::GetIcon(QStringLiteral("checkbox-hollow.png"));
    return icon;
}

void CPopupMenu::GetCheckboxIcon() { (void)CheckboxIcon(); }

bool CPopupMenu::IsMenuOpen() { return g_MenuOpen; }
void CPopupMenu::SetMenuOpen(bool open) { g_MenuOpen = open; }

QAction* CPopupMenu::Exec(QMenu* menu, const QPoint& globalPos) {
    // A menu opens from a person's click, so it opens under -unattended too; only
    // a command of a script or the port, which nobody watches, leaves it shut.
    if (Unattended::IsScriptedCommand()) {
        // Nobody to choose an entry: the menu is closed unopened, and the log says so.
        const CWindow* window = CWindow::FindEnclosingWindow(menu->parentWidget());
        const QString title = window ? window->GetName() : menu->title().remove(u'&');
        Unattended::AnswerWithoutAsking(title, QStringLiteral("context menu"), QStringLiteral("Cancel"), 0);
        return nullptr;
    }
    GetCheckboxIcon();
    g_MenuOpen = true;
    QAction* chosen = menu->exec(globalPos);
    g_MenuOpen = false;
    return chosen;
}

QAction* CPopupMenu::FindAction(QWidget* widget, const QString& prefix) {
    if (!widget) return nullptr;
    for (QAction* action : widget->actions()) {
        if (!action) continue;
        QString text = action->text();
        if (text.remove(u'&').startsWith(prefix)) return action;
    }
    return nullptr;
}

void CPopupMenu::AddCopyPasteActions(QWidget* menu) {
    if (QAction* copy = FindAction(menu, QStringLiteral("Copy")))
        copy->setIcon(GuiUtil::GetIcon(QStringLiteral("document-copy.png")));
    if (QAction* paste = FindAction(menu, QStringLiteral("Paste")))
        paste->setIcon(GuiUtil::GetIcon(QStringLiteral("clipboard-paste-document-text.png")));
}
