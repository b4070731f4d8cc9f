// The Window menu (open debug windows and source documents, with the commands
// that close them) and the View menu (titled sections, and a sub-menu per
// window kind of which several can be open).
#include <QMenu>
#include <QWidgetAction>

#include "action_ids.h"
#include "action_invocation.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "main_window.h"
#include "menu_separator.h"
#include "popup_menu.h"
#include "source_file.h"
#include "source_window.h"

namespace {

// Used on both sides of a name comparison, so an escaped "&&" vanishes too: the display name "R&D"
// and the menu text "R&&D" both become "RD" and match.
QString WithoutAmpersands(QString text) { return text.remove(QLatin1Char('&')); }

void AddActions(QMenu* menu, std::initializer_list<int> ids) {
    // An id for which GetAction has no action is left out, so the menu gets no empty entry.
    for (int id : ids)
        if (QAction* action = GetAction(id)) menu->addAction(action);
}

}  // namespace

// ---- Window menu ----------------------------------------------------------------------

void CMainWindow::UpdateWindowMenu() {
    QMenu* menu = ui_.menuWindow;
    UpdateActionStates();
    menu->clear();
    AddLayoutGroupToWindowMenu(menu);
    CWindow::AddMenuSeparator(menu, QString());
    AddWindowGroupToWindowMenu(menu);
    CWindow::AddMenuSeparator(menu, QString());
    AddDocLayoutGroupToWindowMenu(menu);
    CWindow::AddMenuSeparator(menu, QString());
    AddDocGroupToWindowMenu(menu);
}

void CMainWindow::AddLayoutGroupToWindowMenu(QMenu* menu) {
    if (menu) AddActions(menu, {ID_WINDOW_CLOSE, ID_WINDOW_CLOSE_ALL, ID_WINDOW_UNDOCK});
}

void CMainWindow::AddDocLayoutGroupToWindowMenu(QMenu* menu) {
    if (menu) AddActions(menu, {ID_FILE_CLOSE, ID_FILE_CLOSE_ALL, ID_FILE_CLOSE_ALL_UNEDITED});
}

// The map is keyed by display name, so the menu lists the windows in name order, not in the order
// of windows_. Two open windows with the same display name share one key, and the later one in
// windows_ takes it.
void CMainWindow::GetOpenWindows(QMap<QString, CWindow*>& windows) const {
    for (CWindow* window : windows_) {
        // The source window is left out here because its documents have a group of their own,
        // filled by AddDocGroupToWindowMenu.
        if (!window || window == this || window == sourceWindow_ || !window->IsOpen()) continue;
        windows[window->GetDisplayName()] = window;
    }
}

void CMainWindow::AddWindowGroupToWindowMenu(QMenu* menu) {
    if (!menu) return;
    QMap<QString, CWindow*> open;
    GetOpenWindows(open);
    for (CWindow* window : std::as_const(open)) menu->addAction(CreateWindowMenuAction(window, FindViewMenuMnemonic(window)));
}

// Finds the View menu entry whose text equals the window's name once ampersands are ignored and
// returns the letter it marks, so that both menus use the same one: "Call &Graph" gives 'G'. The
// first matching entry decides, and 0 means no mnemonic.
char CMainWindow::FindViewMenuMnemonic(const CWindow* window) const {
    const QString name = WithoutAmpersands(window->GetDisplayName());
    for (QAction* action : ui_.menuView->actions()) {
        if (!action || WithoutAmpersands(action->text()) != name) continue;
        const QString text = action->text();
        // The first "&" that marks a letter; "&&" is an ampersand shown as such.
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) continue;
            // In "R&&D &Log" the pair at index 1 is stepped over as a whole, so its second "&"
            // cannot pass for a marker of "D"; the result is 'L'. The loop bound keeps text[i + 1]
            // valid for an "&" at the very end.
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text[i + 1].toLatin1();
        }
        return 0;
    }
    return 0;
}

// Ampersands in the name are doubled before the marker goes in; the other way round the marker
// would be doubled as well and shown as text. "R&D Log" with 'L' becomes "R&&D &Log".
QString WindowMenuEntryText(const QString& displayName, char mnemonic) {
    QString text = displayName;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (mnemonic > 0) {
        // The search is case-sensitive and takes the first hit: 'm' in "Memory" gives "Me&mory". A
        // letter the name does not hold leaves the text unmarked.
        const int at = text.indexOf(QLatin1Char(mnemonic));
        if (at >= 0) text.insert(at, QLatin1Char('&'));
    }
    return text;
}

QAction* CMainWindow::CreateWindowMenuAction(CWindow* window, char mnemonic) {
    auto* action = new QAction(WindowMenuEntryText(window->GetDisplayName(), mnemonic), this);
    action->setCheckable(true);
    action->setChecked(window->HasFocus());
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Stored as QObject*, the type OnWindowMenuActionTriggered reads back before it casts to
    // CWindow. Another pointer type here would need the same change there.
    action->setData(QVariant::fromValue(static_cast<QObject*>(window)));
    return action;
}

// Number 3 with an unsaved main.c gives "&3 main.c*". Name and star go in through one two-argument
// arg() call, so a "%3" inside a file name is not taken for a placeholder. From 10 on the marked
// digit is the first one, so entry 10 shares the mnemonic of entry 1.
QString DocumentMenuEntryText(int number, const QString& path, bool unsaved) {
    return QStringLiteral("&%1 %2%3").arg(number).arg(GuiUtil::GetFileName(path), unsaved ? QStringLiteral("*") : QString());
}

void CMainWindow::AddDocGroupToWindowMenu(QMenu* menu) {
    auto* source = qobject_cast<CSourceWindow*>(sourceWindow_);
    if (!menu || !source) return;
    const QString current = source->GetActiveFile().FilePath;
    int number = 0;
    for (const QString& path : source->GetFilePaths()) {
        const CSourceFile& file = source->GetFile(path);
        // A file without a tab gets no entry and uses up no number, so the numbers shown run on
        // without gaps.
        if (file.TabIndex < 0) continue;
        QAction* entry = menu->addAction(DocumentMenuEntryText(++number, path, file.Unsaved != 0));
        // The path as a string is what tells the trigger handler that this is a document and not a
        // window.
        entry->setData(path);
        if (path == current) {
            entry->setCheckable(true);
            entry->setChecked(true);
        }
    }
}

void CMainWindow::OnWindowMenuActionTriggered(QAction* action) {
    if (!action) return;
    const QVariant data = action->data();
    // For a document entry the variant holds a string, so value<QObject*>() is null and control
    // falls through to the string test. Entries with neither kind of data do nothing here.
    if (auto* window = qobject_cast<CWindow*>(data.value<QObject*>())) {
        ShowDebugWindow(window, true);
        return;
    }
    if (data.typeId() == QMetaType::QString)
        if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow_)) source->Open(data.toString());
}

// ---- View menu ----------------------------------------------------------------------

namespace {
// Matched to the View menu's separators by position: the first separator becomes "General", the
// second "Advanced". Moving a separator in the menu therefore moves the titles.
const char* const kViewSectionTitles[] = {"General", "Advanced", "Static", "Information"};
}  // namespace

void CMainWindow::SetupViewMenu() {
    QMenu* view = ui_.menuView;
    int rank = 0;
    // A copy of the action list, so inserting and removing actions in the loop does not disturb
    // the iteration.
    const QList<QAction*> entries = view->actions();
    for (QAction* entry : entries) {
        if (!entry->isSeparator()) continue;
        if (rank < int(std::size(kViewSectionTitles))) {
            auto* bar = new CMenuSeparator(view);
            bar->Title = QLatin1String(kViewSectionTitles[rank]);
            // The titled bar goes in before the old separator, which marks the place and is
            // removed only afterwards.
            view->insertAction(entry, bar->CreateAction(view));
        } else {
            view->addSeparator();
        }
        ++rank;
        view->removeAction(entry);
    }
    SetupMenuViewMemory();
    SetupMenuViewRegisters();
    SetupMenuViewWatchedData();
    SetupMenuViewSmartView();
}

// Null for a kind without an entry. SetupMenuViewKind relies on this to return before it indexes
// its table with such a kind.
QAction* CMainWindow::ViewMenuEntryOfKind(int kind) const {
    switch (kind) {
    case MW_MEMORY: return ui_.actionWindowShowMemory;
    case MW_REGISTERS: return ui_.actionWindowShowRegisters;
    case MW_WATCH: return ui_.actionWindowShowWatchedData;
    case MW_SMARTVIEW: return ui_.actionWindowShowSmartView;
    default: return nullptr;
    }
}

void CMainWindow::SetupMenuViewKind(int kind) {
    QAction* entry = ViewMenuEntryOfKind(kind);
    if (!entry) return;
    auto* menu = new QMenu(this);
    // Must precede the first fill, since UpdateMenuViewKind finds the sub-menu through the entry.
    entry->setMenu(menu);
    // Each kind's sub-menu is refilled by its own slot as it opens.
    using Refill = void (CMainWindow::*)();
    // Indexed by the MW_ kind, so the order must follow those constants, as must kNewWindowIds in
    // UpdateMenuViewKind.
    static const Refill kRefills[MW_KINDS] = {&CMainWindow::UpdateMenuViewRegisters, &CMainWindow::UpdateMenuViewMemory,
                                              &CMainWindow::UpdateMenuViewWatchedData, &CMainWindow::UpdateMenuViewSmartView};
    connect(menu, &QMenu::aboutToShow, this, kRefills[kind]);
    UpdateMenuViewKind(kind);
}

void CMainWindow::UpdateMenuViewKind(int kind) {
    // The kind's new-window command: registers, memory, watched data, SmartView.
    static const int kNewWindowIds[MW_KINDS] = {ID_WINDOW_NEW_REGISTERS_WINDOW, ID_WINDOW_NEW_MEMORY_WINDOW,
                                                ID_WINDOW_NEW_WATCH_WINDOW, ID_WINDOW_NEW_SMART_VIEW_WINDOW};
    QAction* entry = ViewMenuEntryOfKind(kind);
    QMenu* menu = entry ? entry->menu() : nullptr;
    if (!menu) return;
    // Clearing deletes the old entries: forget them first.
    for (auto it = viewWindowActions_.begin(); it != viewWindowActions_.end();)
        it = it.key()->parent() == menu ? viewWindowActions_.erase(it) : std::next(it);
    menu->clear();
    if (QAction* newWindow = GetAction(kNewWindowIds[kind])) menu->addAction(newWindow);
    CWindow::AddMenuSeparator(menu, QString());
    for (CWindow* window : multiWindows_[kind]) {
        if (!window->IsOpen()) continue;
        // The sub-menu is the parent on purpose: clear() then deletes the item, and the parent
        // test above finds its record in viewWindowActions_ at the next refill.
        auto* item = new QAction(window->GetDisplayName(), menu);
        viewWindowActions_.insert(item, window);
        connect(item, &QAction::triggered, this, &CMainWindow::OnActionViewWindowTriggered);
        menu->addAction(item);
    }
}

void CMainWindow::SetupMenuViewMemory() { SetupMenuViewKind(MW_MEMORY); }
void CMainWindow::SetupMenuViewRegisters() { SetupMenuViewKind(MW_REGISTERS); }
void CMainWindow::SetupMenuViewWatchedData() { SetupMenuViewKind(MW_WATCH); }
void CMainWindow::SetupMenuViewSmartView() { SetupMenuViewKind(MW_SMARTVIEW); }
// These take no argument because aboutToShow passes none; each one supplies the kind for its own
// sub-menu.
void CMainWindow::UpdateMenuViewMemory() { UpdateMenuViewKind(MW_MEMORY); }
void CMainWindow::UpdateMenuViewRegisters() { UpdateMenuViewKind(MW_REGISTERS); }
void CMainWindow::UpdateMenuViewWatchedData() { UpdateMenuViewKind(MW_WATCH); }
void CMainWindow::UpdateMenuViewSmartView() { UpdateMenuViewKind(MW_SMARTVIEW); }
