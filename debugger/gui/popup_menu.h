#pragma once
/// Context menus run through one routine that marks, for the whole process,
/// that a pop-up menu is open and keeps them shut while a scripted command runs;
/// the Copy and Paste entries get their icons (titled sections: menu_separator.h).

#include <QIcon>
#include <QMenu>
#include <QWidget>

class CPopupMenu : public QMenu {
    Q_OBJECT
public:
    /// A menu whose parent is the widget under the screen position (none when there is none).
    explicit CPopupMenu(const QPoint& globalPos);
    explicit CPopupMenu(QWidget* parent);

    /// Runs the menu at the position with the menu-open flag set; the chosen action or null.
    /// A person's click opens it, also under -unattended; while a command of a script or
    /// the port runs the menu stays shut:
    /// "<window>: context menu (answered Cancel without asking)" is logged and null returned.
    static QAction* Exec(QMenu* menu, const QPoint& globalPos);
    /// Loads the check-box icon once.
    static void GetCheckboxIcon();
    static const QIcon& CheckboxIcon();
    /// True while a menu runs through Exec.
    static bool IsMenuOpen();
    /// Callers that run a menu elsewhere set and clear the flag around it.
    static void SetMenuOpen(bool open);
    /// The first action whose text without "&" starts with the prefix (case-sensitive).
    static QAction* FindAction(QWidget* widget, const QString& prefix);
    /// Gives the first "Copy" and the first "Paste" entry their icons.
    static void AddCopyPasteActions(QWidget* menu);
};
