/*
 * Describes a tool bar's place as a line of text and reads such a line back into numbers. A
 * floating bar is described by its pixel position, a docked one by the index of its row and of its
 * column within that row. Those indices come from the distinct positions of all visible tool bars
 * in the main window, so they depend on the layout at the time of the call. Parsing only fills the
 * values array and does not move the bar.
 */
#include "tool_bar.h"
#include "action_ids.h"

#include <QCloseEvent>
#include <QMap>

#include "action_invocation.h"
#include "gui_widgets.h"
#include "string_hash.h"
#include "text_util.h"

namespace {

// The index of a name is the kind that ParseState stores under, so the order must match the kind
// constants.
const char* const kNames[] = {"OpenToolbar", "Floating", "x", "y"};

QList<CToolBar*> VisibleToolBars() {
    QList<CToolBar*> bars;
    if (QWidget* main = GuiUtil::GetMainWindow())
        for (CToolBar* bar : main->findChildren<CToolBar*>())
            if (bar->isVisible()) bars << bar;
    return bars;
}

}  // namespace

CToolBar::CToolBar(QWidget* parent) : QToolBar(parent) {}

// Bars sharing a y form one row, and the map's keys come out sorted: y positions 26, 0 and 0 give
// rows 0 and 26, so y 26 has row index 1.
QList<int> CToolBar::GetRows() {
    QMap<int, bool> rows;
    for (CToolBar* bar : VisibleToolBars()) rows.insert(bar->pos().y(), true);
    return rows.keys();
}

int CToolBar::GetRowIndex(int y) { return static_cast<int>(GetRows().indexOf(y)); }

// A y of -1 collects the columns of all rows.
QList<int> CToolBar::GetRowColumns(int y) {
    QMap<int, bool> columns;
    for (CToolBar* bar : VisibleToolBars())
        if (y == -1 || bar->pos().y() == y) columns.insert(bar->pos().x(), true);
    return columns.keys();
}

// A docked bar that is not visible is missing from the collected positions, so its indices may be
// -1; ParseState reads such a value back as 0.
int CToolBar::GetStateValue(int kind) const {
    switch (kind) {
    case kFloating: return isFloating() ? kFloatingArea : kDockedArea;
    case kX: return isFloating() ? pos().x() : static_cast<int>(GetRowColumns(pos().y()).indexOf(pos().x()));
    case kY: return isFloating() ? pos().y() : GetRowIndex(pos().y());
    default: return 0;
    }
}

QString CToolBar::GetStateLine() const {
    return QStringLiteral("OpenToolbar=%1, Floating=%2, x=%3, y=%4")
        .arg(UtilQuote(windowTitle()))
        .arg(GetStateValue(kFloating) == kFloatingArea ? 1 : 0)
        .arg(GetStateValue(kX))
        .arg(GetStateValue(kY));
}

// Returns false, with the values untouched, unless the first part names a setting whose value
// matches this bar's title. For a bar titled Main, "OpenToolbar=Main, Floating=0, x=1, y=2" gives
// a docked bar at column 1, row 2.
bool CToolBar::ParseState(const QString& line) {
    QString text = line;
    qsizetype cut = text.indexOf(QLatin1String("//"));
    // A "#" is looked for only when the line has no "//".
    if (cut < 0) cut = text.indexOf(u'#');
    if (cut >= 0) text.truncate(cut);
    QStringList parts = text.split(u',', Qt::KeepEmptyParts);
    for (QString& part : parts) part = part.trimmed();

    // The kind of a part and its value text, or -1 when it names no setting.
    auto settingOf = [](const QString& part, QString* value) {
        for (int kind = 0; kind < 4; ++kind) {
            if (!part.startsWith(QLatin1String(kNames[kind]))) continue;
            const qsizetype eq = part.indexOf(u'=');
            *value = UtilUnquote(eq < 0 ? part : part.mid(eq + 1));
            return kind;
        }
        return -1;
    };
    QString value;
    if (parts.isEmpty() || settingOf(parts.first(), &value) < 0) return false;
    if (UtilHashString(value) != UtilHashString(UtilUnquote(windowTitle()))) return false;
    // Settings absent from the line end up as 0 instead of keeping values from an earlier parse.
    for (int& v : values) v = 0;
    for (const QString& part : parts) {
        const int kind = settingOf(part, &value);
        if (kind < 0) continue;
        bool ok = false;
        const int number = value.toInt(&ok);
        switch (kind) {
        case kTitle: values[kind] = static_cast<int>(UtilHashString(value)); break;
        case kFloating: values[kind] = ok && number != 0 ? kFloatingArea : kDockedArea; break;
        // Text that is not a number, and numbers below 1, become 0.
        default: values[kind] = ok && number > 0 ? number : 0; break;
        }
    }
    return true;
}

void CToolBar::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the bar; the request is passed on as an action
    // carrying the bar's title.
    event->ignore();
    RunAction(ID_TOOLBAR_CLOSE, windowTitle());
}
