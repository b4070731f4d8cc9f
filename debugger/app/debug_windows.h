#pragma once
/// The debug windows of the main window. Windows whose own classes are not
/// written yet are placeholders: an empty `CWindow` with the window's name that
/// says it is not available yet; the creation table names the class each one
/// stands for.

#include <QString>

#include "window.h"

class QAction;
class QMainWindow;
class Ui_MainWindow;

/// An empty debug window standing in for a window class to come.
class CPlaceholderWindow : public CWindow {
    Q_OBJECT
public:
    CPlaceholderWindow(QWidget* parent, const QString& name, const QString& className);
    QString GetClassName() const { return className_; }

private:
    QString className_;
};

/// One single-instance docked window of the main window, in creation order.
struct DebugWindowRow {
    const char* className;   ///< class the window is (or will be)
    const char* dock;        ///< form's dock widget (null: central widget or multi-instance)
    const char* name;        ///< dock object name and window name
    const char* title;       ///< dock title
    const char* showAction;  ///< show-window action of the form, or null
    int multiKind;           ///< -1, or the multi-instance kind whose first window this row creates
};

/// The four kinds of window that exist more than once.
enum MultiWindowKind : int { MW_REGISTERS = 0, MW_MEMORY = 1, MW_WATCH = 2, MW_SMARTVIEW = 3, MW_KINDS = 4 };
/// Instances of one kind at most: a memory window's editor takes one of a hundred
/// slots, and each instance costs a dock and its models, so a session (and a user
/// file that describes one) has no more than this.
constexpr int kMaxWindowInstances = 16;

struct MultiWindowKindInfo {
    const char* className;
    const char* prefix;
    Qt::DockWidgetArea area;
};

extern const DebugWindowRow kDebugWindowRows[];
extern const int kDebugWindowRowCount;
extern const MultiWindowKindInfo kMultiWindowKinds[MW_KINDS];
