/*
 * Writes a header's column layout as one text line and brings it back in two steps: RestoreState
 * parses a line into state_, and ApplyState then carries state_ over to the sections. Columns
 * travel by name, and saving and parsing both go through GetColumnName, so they agree on the
 * aliases. VisibleToLogical turns a position among the shown columns into a logical index, for
 * saving as well as for reordering. SaveState also stores the full list of column names in the
 * settings, and GetNewColumns compares the present columns with that list.
 */
#include "table_header.h"

#include "model_view_window.h"
#include "settings_store.h"
#include "string_hash.h"
#include "table_fonts.h"
#include "text_util.h"
#include "tree_view.h"

#include <QTreeView>

#include <algorithm>

namespace {
// Lower bound for a width read from a line; it also keeps a parsed width from being 0, which
// ApplyState reads as "none given".
constexpr int kMinRestoredWidth = 27;
// Width of a listed column for which the line held no width.
constexpr int kDefaultRestoredWidth = 100;

/// The state line's keys by position; position 3 has none and is skipped both ways.
const char* const kStateKeys[6] = {"TableHeader", "SortCol", "SortOrder", "", "VisibleCols", "ColWidths"};

/// Columns whose persisted name differs from their title.
struct ColumnAlias {
    const char* window;
    const char* title;
    const char* persisted;
};
const ColumnAlias kColumnAliases[] = {{"Code Profile", "Function", "File / Function"}};

// Matches by prefix, so the part may go on with "=" and its value. The empty key is left out
// first, since any text starts with an empty string and position 3 would match everything. Returns
// -1 for an unknown part.
int FindKey(const QString& part) {
    for (int p = 0; p < 6; ++p)
        if (*kStateKeys[p] && part.startsWith(QLatin1String(kStateKeys[p]))) return p;
    return -1;
}

// A state line's parts: up to a comment, split at the commas, each trimmed.
QStringList StateParts(const QString& input) {
    QString line = input;
    // A "$$" is looked for only when the line holds no "//".
    int cut = static_cast<int>(line.indexOf(QLatin1String("//")));
    if (cut < 0) cut = static_cast<int>(line.indexOf(QLatin1String("$$")));
    if (cut >= 0) line.truncate(cut);
    QStringList parts = line.split(u',', Qt::SkipEmptyParts);
    for (QString& p : parts) p = p.trimmed();
    return parts;
}

// Starts at the parent and climbs, so the nearest enclosing window wins; null when the header sits
// in none.
CModelViewWindow* OwningWindow(const QWidget* widget) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* window = qobject_cast<CModelViewWindow*>(w)) return window;
    return nullptr;
}
}  // namespace

CTableHeader::CTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsMovable(true);
    SetFont();
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setDefaultSectionSize(26);
    setSortIndicatorShown(true);
    setSortIndicator(0, Qt::AscendingOrder);
    setStretchLastSection(true);
}

// A name given here takes precedence over the window's name in GetStateName; an empty one hands
// that back to the window.
void CTableHeader::SetName(const QString& name) {
    setObjectName(name);
    ownName_ = !name.isEmpty();
}

void CTableHeader::SetFont() {
    setFont(TableFonts::GetFont(FONT_TABLE_HEADER));
    setFixedHeight(TableFonts::GetLineHeight(FONT_TABLE_HEADER) + 7);
}

QString CTableHeader::GetStateName() const {
    if (ownName_) return objectName();
    if (CModelViewWindow* window = OwningWindow(this)) return window->GetName();
    return objectName();
}

// The name used in state lines and settings, not always the title: in the window "Code Profile"
// the column titled "Function" is known as "File / Function". Null without a model.
QString CTableHeader::GetColumnName(int logical) const {
    if (!model()) return QString();
    const QString text = model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    const QString state = GetStateName();
    for (const ColumnAlias& alias : kColumnAliases)
        if (state == QLatin1String(alias.window) && text == QLatin1String(alias.title)) return QLatin1String(alias.persisted);
    return text;
}

// Compares persisted names, so an aliased column is not found by its title. With duplicate names
// the lowest logical index wins; -1 means no such column.
int CTableHeader::FindColumn(const QString& name) const {
    if (!model()) return -1;
    for (int c = 0; c < count(); ++c)
        if (GetColumnName(c) == name) return c;
    return -1;
}

// Walks the sections in visual order and counts the hidden ones ahead of the wanted shown one,
// then adds them to the position. With A, hidden B, C and position 1, it counts A, then B as
// hidden, stops at C, and answers the logical index at visual place 1 + 1 = 2, which is C.
int CTableHeader::VisibleToLogical(int position) const {
    const int limit = position == -1 ? count() : position;
    int hidden = 0, visible = 0;
    for (int v = 0; v < count(); ++v) {
        if (isSectionHidden(logicalIndex(v)))
            ++hidden;
        else if (++visible > limit)
            break;
    }
    return logicalIndex(position + hidden);
}

// The way back for a shown section: its visual place less the hidden sections up to there. With A,
// hidden B, C, section C is at visual place 2 and gives 1.
int CTableHeader::LogicalToVisible(int logical) const {
    const int v = visualIndex(logical);
    const int limit = v == -1 ? count() : v;
    int hidden = 0;
    for (int p = 0; p < count() && p <= limit; ++p)
        if (isSectionHidden(logicalIndex(p))) ++hidden;
    return v - hidden;
}

// The caller's array must hold kMaxColumns entries; the return value says how many were filled.
// Without column configuration the list is simply the logical indexes from 0 on, whatever is
// hidden or moved.
int CTableHeader::GetVisibleSections(int out[kMaxColumns]) const {
    if (columnConfiguration_) {
        const int n = std::min(count() - hiddenSectionCount(), kMaxColumns);
        for (int i = 0; i < n; ++i) out[i] = VisibleToLogical(i);
        return n;
    }
    const int n = std::min(count(), kMaxColumns);
    for (int i = 0; i < n; ++i) out[i] = i;
    return n;
}

void CTableHeader::SaveState(QString& line) const {
    // A header without a name (of no window, none given) could never be restored.
    line.clear();
    if (GetStateName().isEmpty()) return;
    int visible[kMaxColumns];
    const int n = GetVisibleSections(visible);
    QStringList names, widths;
    for (int i = 0; i < n; ++i) names << UtilQuote(GetColumnName(visible[i]));
    const int shown = std::min(count() - hiddenSectionCount(), kMaxColumns);
    for (int i = 0; i < shown; ++i) widths << QString::number(sectionSize(VisibleToLogical(i)));
    // No sort section is written as "None", which ParseValue turns back into -1.
    const int sortSection = sortIndicatorSection();
    const QString sortName = sortSection < 0 || GetColumnName(sortSection).isNull() ? QStringLiteral("None")
                                                                                     : GetColumnName(sortSection);
    line = QStringLiteral("TableHeader=%1, SortCol=%2, SortOrder=%3, VisibleCols=[%4], ColWidths=[%5]")
               .arg(UtilQuote(GetStateName()), UtilQuote(sortName),
                    UtilQuote(sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("ASCENDING")
                                                                         : QStringLiteral("DESCENDING")),
                    names.join(u';'), widths.join(u';'));
    // Hidden columns are listed too, so that GetNewColumns does not later mistake a column the
    // user hid for one that was added.
    QStringList all;
    for (int c = 0; c < count(); ++c) all << GetColumnName(c);
    CSettingsGroup({QStringLiteral("AppData"), GetStateName()}).SetValue(QStringLiteral("ColNames"), all);
}

// Appends what it reads to `values`. Names are resolved against the columns the model has now, so
// one that no longer exists is dropped, and a list with nothing left makes the part fail.
bool CTableHeader::ParseValue(int position, const QString& valueText, QList<int>& values) const {
    const QString text = UtilUnquote(valueText);
    switch (position) {
    case 0:
        values << static_cast<int>(UtilHashString(text));
        return true;
    case 1: {
        const int c = FindColumn(text);
        if (c >= 0) values << c;
        else if (text == QLatin1String("None")) values << -1;
        return !values.isEmpty();
    }
    case 2:
        // "DESCENDING" does not contain "ASCENDING", as an E precedes its "SCENDING", so the
        // substring test tells them apart. Text with neither word counts as descending. The
        // numbers are those of Qt::SortOrder.
        values << (text.contains(QLatin1String("ASCENDING"), Qt::CaseInsensitive) ? 0 : 1);
        return true;
    case 4: {
        QString list = valueText;
        list.remove(u'[').remove(u']');
        const QStringList parts = list.split(u';', Qt::SkipEmptyParts);
        // The cap matters to RestoreState, which copies the values into arrays of 32 without a
        // check of its own.
        for (int i = 0; i < parts.size() && i < kMaxColumns; ++i) {
            const int c = FindColumn(UtilUnquote(parts[i].trimmed()));
            // A column the header menu does not offer is the window's to show: one it
            // shows keeps its saved place and width (the Watched Data window's Refresh),
            // one it hides stays hidden.
            if (c >= 0 && (!fixedColumns_.value(c, false) || !isSectionHidden(c))) values << c;
        }
        return !values.isEmpty();
    }
    case 5: {
        QString list = valueText;
        list.remove(u'[').remove(u']');
        const QStringList parts = list.split(u';', Qt::SkipEmptyParts);
        for (int i = 0; i < parts.size() && i < kMaxColumns; ++i) {
            bool ok = false;
            const int w = UtilUnquote(parts[i].trimmed()).toInt(&ok);
            // A saved width of 10 comes back as 27.
            if (ok) values << std::max(w, kMinRestoredWidth);
        }
        return !values.isEmpty();
    }
    default:
        return false;
    }
}

// Needs no header, so a line can be sorted out before any header parses it. `nameHash` is written
// only when the result is 0.
int CTableHeader::FirstStateKey(const QString& line, quint32* nameHash) {
    const QStringList parts = StateParts(line);
    const int key = parts.isEmpty() ? -1 : FindKey(parts.first());
    // The name's value reads as in ParseValue: the hash of the unquoted text.
    if (key == 0) *nameHash = UtilHashString(UtilUnquote(parts.first().mid(parts.first().indexOf(u'=') + 1)));
    return key;
}

quint32 CTableHeader::StateNameHash() const { return UtilHashString(UtilUnquote(GetStateName())); }

// The value of the first part must match this header's name hash, or the line belongs to another
// header and state_ stays as it was.
bool CTableHeader::RestoreState(const QString& input) {
    const QStringList parts = StateParts(input);
    if (parts.isEmpty()) return false;
    const int firstKey = FindKey(parts.first());
    if (firstKey < 0) return false;
    QList<int> scratch;
    // Without an equals sign indexOf gives -1, so mid(0) takes the whole part as the value.
    const QString firstValue = parts.first().mid(parts.first().indexOf(u'=') + 1);
    if (!ParseValue(firstKey, firstValue, scratch) || static_cast<quint32>(scratch.first()) != StateNameHash())
        return false;
    // From here on the previous state is gone, even if the rest of the line turns out to be
    // unusable.
    state_ = HeaderColumnState();
    for (const QString& part : parts) {
        const int key = FindKey(part);
        if (key < 0) continue;
        QList<int> values;
        // A part that cannot be read is passed over and leaves its field at the default; it does
        // not reject the line.
        if (!ParseValue(key, part.mid(part.indexOf(u'=') + 1), values) || values.isEmpty()) continue;
        switch (key) {
        case 0: state_.nameHash = static_cast<quint32>(values.first()); break;
        case 1: state_.sortColumn = values.first(); break;
        case 2: state_.sortOrder = values.first(); break;
        case 4:
            if (columnConfiguration_) {
                state_.visibleCount = static_cast<qint32>(values.size());
                for (int i = 0; i < values.size(); ++i) state_.visibleColumns[i] = values[i];
            } else {
                // Without column configuration the saved list is ignored and the columns count in
                // logical order.
                state_.visibleCount = std::min(count(), kMaxColumns);
                for (int i = 0; i < state_.visibleCount; ++i) state_.visibleColumns[i] = i;
            }
            break;
        case 5:
            for (int i = 0; i < values.size(); ++i) state_.columnWidths[i] = values[i];
            break;
        default: break;
        }
    }
    // A line without a usable column list leaves visibleCount at 0 and fails here.
    if (!HasValidState()) {
        state_ = HeaderColumnState();
        return false;
    }
    return true;
}

// Tests against the present column count, which is why ApplyState asks again: the model may have
// changed since the line was parsed.
bool CTableHeader::HasValidState() const {
    if (state_.visibleCount <= 0) return false;
    for (int i = 0; i < state_.visibleCount; ++i)
        if (state_.visibleColumns[i] < 0 || state_.visibleColumns[i] >= count()) return false;
    return true;
}

QList<int> CTableHeader::GetNewColumns() const {
    const QStringList stored =
        CSettingsGroup({QStringLiteral("AppData"), GetStateName()}).Value(QStringLiteral("ColNames")).toStringList();
    QList<int> out;
    for (int c = 0; c < count(); ++c) {
        const QString name = GetColumnName(c);
        // With names stored as A and B and columns A, B, C, only C is new. With nothing stored,
        // just a column named "Auto" counts as new.
        if (stored.isEmpty() ? name == QLatin1String("Auto") : !stored.contains(name)) out << c;
    }
    return out;
}

void CTableHeader::ApplyState() {
    if (!HasValidState()) return;
    const QList<int> added = GetNewColumns();
    // Everything is hidden first, so that a column neither listed nor new stays hidden. Listeners
    // of SectionVisibilityChanged see false and then true for a column that ends up shown.
    for (int c = 0; c < count(); ++c) {
        hideSection(c);
        emit SectionVisibilityChanged(c, false);
    }
    QList<int> listed;
    for (int i = 0; i < state_.visibleCount; ++i) {
        listed << state_.visibleColumns[i];
        showSection(state_.visibleColumns[i]);
        emit SectionVisibilityChanged(state_.visibleColumns[i], true);
    }
    for (int c : added) {
        showSection(c);
        emit SectionVisibilityChanged(c, true);
    }
    setSectionsMovable(true);
    for (int i = 0; i < state_.visibleCount; ++i)
        resizeSection(state_.visibleColumns[i], state_.columnWidths[i] ? state_.columnWidths[i] : kDefaultRestoredWidth);
    if (state_.visibleCount >= 2) {
        int swaps = 0;
        bool swapped = true;
        while (swapped && swaps <= state_.visibleCount) {
            swapped = false;
            const int shown = count() - hiddenSectionCount();
            for (int j = 0; j + 1 < shown; ++j) {
                const int a = VisibleToLogical(j), b = VisibleToLogical(j + 1);
                // With the list [2, 0] and columns shown as 0, 2, the places are 1 and 0, so the
                // pair is swapped. A newly added column is not in the list and gives -1, which
                // ranks it before the listed ones.
                if (listed.indexOf(a) > listed.indexOf(b)) {
                    swapSections(visualIndex(a), visualIndex(b));
                    ++swaps;
                    swapped = true;
                    // A swap changes which columns are neighbours, so the scan starts over from
                    // the left.
                    break;
                }
            }
        }
    }
    if (CModelViewWindow* window = OwningWindow(this)) {
        window->KeepColumnLayout();
        // The view's own sorting switch decides whether the indicator shows, and the saved sort
        // column is applied only if it does; hence this comes before the test below.
        if (window->GetView()) setSortIndicatorShown(window->GetView()->isSortingEnabled());
    }
    if (isSortIndicatorShown()) setSortIndicator(state_.sortColumn, Qt::SortOrder(state_.sortOrder));
}
