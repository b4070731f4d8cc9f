// The quick-find pop-up's searching side: candidates of each mode, the search
// expression, filtering and ordering, the current match, choosing a candidate,
// and the painting of matches in both lists.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "gui_util.h"
#include "list_view.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "quick_find.h"
#include "util_numtext.h"

namespace {

constexpr int kMsgNoDisassembly = 95;
constexpr int kMsgNoSource = 96;
// Largest 32-bit int, so in lessThan a text without a match sorts behind any real match position.
constexpr int kNoMatch = 2147483647;

// Resolves the source on first use, so a test that sets CQuickFindWidget::Source beforehand keeps
// its own; the program-file source is fetched just when the pointer is still null.
CQuickFindSource* Src() {
    if (!CQuickFindWidget::Source) CQuickFindWidget::Source = QuickFindProgramSource();
    return CQuickFindWidget::Source;
}

// A Unix shell pattern as a regular expression (not anchored): "*" any run,
// "?" one character, "[...]" a class ("[!" negates), "\" escapes the next one.
QString WildcardToRegex(const QString& pattern) {
    QString rx;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'*') {
            rx += QLatin1String(".*");
        } else if (c == u'?') {
            rx += u'.';
        } else if (c == u'\\' && i + 1 < pattern.size()) {
            // Takes the escaped character along by advancing i, so "\*" searches for a literal
            // star. A lone backslash at the end of the pattern falls through to the last branch
            // and stands for itself.
            rx += QRegularExpression::escape(QString(pattern[++i]));
        } else if (c == u'[') {
            // The search starts two characters on, so a "]" directly after "[" belongs to the
            // class: "[]a]" matches "]" or "a".
            const int close = pattern.indexOf(u']', i + 2);
            if (close < 0) {
                // An unclosed "[" is an ordinary character: "a[1" becomes "a\[1" instead of an
                // invalid expression.
                rx += QLatin1String("\\[");
                continue;
            }
            QString set = pattern.mid(i + 1, close - i - 1);
            if (set.startsWith(u'!')) set[0] = u'^';
            // Doubled because a backslash inside the brackets is meant literally, whereas the
            // regular expression would read it as an escape.
            set.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            rx += u'[' + set + u']';
            i = close;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return rx;
}

// Returns the offset in the whole text of the first match starting at or after from, or -1 for no
// match, an invalid or empty expression, or from past the end. The length is written only on
// success, so callers preset it to 0. Since the whole text is passed with an offset, "\b" at from
// still sees the character before it.
int MatchAt(const QRegularExpression& expr, const QString& text, int from, int* length = nullptr) {
    if (!expr.isValid() || expr.pattern().isEmpty() || from > text.size()) return -1;
    const QRegularExpressionMatch m = expr.match(text, from);
    if (!m.hasMatch()) return -1;
    if (length) *length = static_cast<int>(m.capturedLength(0));
    return static_cast<int>(m.capturedStart(0));
}

// The program file's order for names equal without regard to case is reversed:
// each new entry goes in front of earlier ones with the same key.
template <class T>
QList<T> SortedByKey(const QList<T>& items, const std::function<QString(const T&)>& key) {
    // QMap iterates in key order, which does the sorting. With a lower-casing key, "Foo", "bar",
    // "foo" come out as "bar", "foo", "Foo".
    QMap<QString, QList<T>> buckets;
    for (const T& item : items) buckets[key(item)].prepend(item);
    QList<T> sorted;
    for (const QList<T>& bucket : buckets) sorted += bucket;
    return sorted;
}

}  // namespace

// ---- candidates ----------------------------------------------------------------

void CQuickFindWidget::SetSrcFiles(const QStringList& paths) {
    QStringList cleaned;
    for (const QString& path : paths) cleaned << QDir::cleanPath(GuiUtil::NormalizePath(path));
    srcFilePaths_ = SortedByKey<QString>(
        cleaned, [](const QString& p) { return GuiUtil::GetFileName(p).toLower(); });
    // Must come before UpdateCandidates, which copies srcFileNames_ in source-file mode.
    UpdateSrcFileNames();
    UpdateCandidates();
}

void CQuickFindWidget::UpdateSrcFileNames() {
    srcFileNames_.clear();
    auto nameAt = [this](int i) {
        // Indexes outside the list yield an empty name, which lets the first and last entries be
        // compared without special cases.
        return i >= 0 && i < srcFilePaths_.size() ? GuiUtil::GetFileName(srcFilePaths_[i]) : QString();
    };
    for (int i = 0; i < srcFilePaths_.size(); ++i) {
        const QString name = nameAt(i);
        if (name != nameAt(i - 1) && name != nameAt(i + 1)) {
            srcFileNames_ << name;
            continue;
        }
        QString display = name + u' ';
        const QString& path = srcFilePaths_[i];
        const QString folder = path.isEmpty() ? QString() : QFileInfo(path).dir().path();
        if (!folder.isEmpty()) display += u'(' + folder + u')';
        srcFileNames_ << display;
    }
}

void CQuickFindWidget::CollectSymbols() {
    symHandles_.clear();
    QList<ELF_SYM_HANDLE> list;
    if (Mode == QUICK_FIND_FUNCTION)
        list = Src()->Functions();
    else if (Mode == QUICK_FIND_GLOBAL_DATA)
        list = Src()->GlobalVariables();
    else
        return;
    CQuickFindSource* source = Src();
    // UpdateCandidates appends one display name per handle in this order, so a candidate's index
    // is also its index in symHandles_; ShowSymbol relies on that.
    symHandles_ = SortedByKey<ELF_SYM_HANDLE>(
        list, [source](const ELF_SYM_HANDLE& h) { return source->SymName(h).toLower(); });
}

// Splits each document row into its trimmed text and the number of characters removed in front. "
// return x;" is kept as "return x;" with indent 4, and GetMatchPos adds the 4 back to get the
// document column.
void CQuickFindWidget::CollectDocRows() {
    const QString path = Src()->ActiveDocPath();
    const QStringList rows = Src()->DocTextLines(path, buttonSearchInlineAsm->isChecked());
    docRows_.clear();
    indents_.clear();
    for (const QString& row : rows) {
        const QString trimmed = row.trimmed();
        docRows_ << trimmed;
        indents_ << (trimmed.isEmpty() ? 0 : static_cast<int>(row.indexOf(trimmed)));
    }
}

// Rebuilds the list behind the proxy model. In text mode a row appears once per match, so each
// match can be selected separately; in the other modes each symbol or file appears once. Text mode
// reads SearchExpr, so the expression has to be current before the call.
void CQuickFindWidget::UpdateCandidates() {
    candidates_.clear();
    if (Mode == QUICK_FIND_SRC_FILE) {
        candidates_ = srcFileNames_;
    } else if (Mode == QUICK_FIND_TEXT) {
        CollectDocRows();
        SearchStarts.clear();
        matchCounts_.clear();
        for (const QString& row : docRows_) {
            int from = 0, count = 0;
            // Stores where to start searching, not where the match lies: "an" in "banana" gives
            // starts 0 and 2 for the matches at 1 and 3. Going on at p + 1 finds overlapping
            // matches too and guarantees progress when a match is empty.
            for (int p; (p = MatchAt(SearchExpr, row, from)) >= 0; from = p + 1) {
                ++count;
                SearchStarts << from;
            }
            // A row without a match still gets one entry, keeping SearchStarts parallel to
            // candidates_. The proxy's filter hides it.
            if (count == 0) SearchStarts << 0;
            matchCounts_ << count;
        }
        // The max(1, ...) has to agree with the loop above and with the sum in GetMatchPos;
        // otherwise candidates would map to the wrong rows.
        for (int r = 0; r < docRows_.size(); ++r)
            for (int k = 0; k < std::max(1, matchCounts_[r]); ++k) candidates_ << docRows_[r];
    } else if (Mode == QUICK_FIND_FUNCTION || Mode == QUICK_FIND_GLOBAL_DATA) {
        CollectSymbols();
        for (ELF_SYM_HANDLE h : symHandles_) candidates_ << Src()->SymDisplayName(h);
    }
    stringModel_->setStringList(candidates_);
    // Sets ItemSize from the new candidates, which the height on the next line needs. Nine rows is
    // the number UpdateCurrentMatchView fills in.
    UpdateItemSize();
    listWidgetContext->setMinimumHeight(9 * ItemSize.height() + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// ---- searching ------------------------------------------------------------------

void CQuickFindWidget::UpdateSearchExpr() {
    const QString text = lineEdit->text();
    QString pattern;
    if (buttonUseWildcards->isChecked()) {
        pattern = WildcardToRegex(text);
    } else if (buttonUseRegexp->isChecked()) {
        pattern = text;
    } else {
        pattern = QRegularExpression::escape(text);
        // Empty text must stay an empty pattern: MatchAt and filterAcceptsRow treat that as
        // "nothing typed", and the added "\b()\b" would hide it from them.
        if (!pattern.isEmpty() && buttonMatchWord->isChecked()) pattern = "\\b(" + pattern + ")\\b";
    }
    // Makes quantifiers take the shortest run, so the wildcard pattern "f*o" marks "fo" in "foo
    // boo", not the whole text.
    QRegularExpression::PatternOptions options = QRegularExpression::InvertedGreedinessOption;
    if (!buttonMatchCase->isChecked()) options |= QRegularExpression::CaseInsensitiveOption;
    SearchExpr = QRegularExpression(pattern, options);
}

// Runs one complete search. The expression comes first because everything after it reads
// SearchExpr, and text mode also rebuilds the candidates, whose number depends on the matches.
void CQuickFindWidget::Search() {
    UpdateSearchExpr();
    if (Mode == QUICK_FIND_TEXT) UpdateCandidates();
    // SearchExpr is a static the proxy model does not observe, so it has to be told to filter and
    // sort again.
    completionModel->invalidate();
    completionModel->sort(0, Qt::AscendingOrder);
    UpdateCurrentMatch();
    // Reads matchPos_, which UpdateCurrentMatch has just set.
    UpdateCurrentMatchView();
    UpdateMatchInfo();
    SelectRowToShow();
}

bool CCompletionModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    Q_UNUSED(sourceParent);
    const QRegularExpression& expr = CQuickFindWidget::SearchExpr;
    // With nothing typed, symbols and files are all listed, while text mode lists no rows.
    if (expr.pattern().isEmpty()) return CQuickFindWidget::Mode != QUICK_FIND_TEXT;
    const QString text = sourceModel()->index(sourceRow, 0).data(Qt::DisplayRole).toString();
    // An invalid expression, such as a half-typed "(", gives -1 here and leaves the list empty.
    return MatchAt(expr, text, 0) >= 0;
}

// Orders symbols and files by how early the match starts. Searching "Map" without match case puts
// "HashMap" before "mapper": the exact-case match at 4 beats none at all, although "mapper"
// matches at 0 when case is ignored.
bool CCompletionModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Source rows are in document order, and SelectRowToShow depends on the proxy keeping it.
    if (CQuickFindWidget::Mode == QUICK_FIND_TEXT) return left.row() < right.row();
    const QRegularExpression& expr = CQuickFindWidget::SearchExpr;
    const QString lt = left.data(Qt::DisplayRole).toString(), rt = right.data(Qt::DisplayRole).toString();
    auto position = [](const QRegularExpression& e, const QString& text) {
        const int p = MatchAt(e, text, 0);
        return p < 0 ? kNoMatch : p;
    };
    if (expr.patternOptions() & QRegularExpression::CaseInsensitiveOption) {
        // A match with the exact case ranks first.
        const QRegularExpression exact(expr.pattern(),
                                       expr.patternOptions() & ~QRegularExpression::CaseInsensitiveOption);
        const int pl = position(exact, lt), pr = position(exact, rt);
        if (pl != pr) return pl < pr;
    }
    return position(expr, lt) < position(expr, rt);
}

void CQuickFindWidget::OnDataLayoutChanged() { SelectRowToShow(); }

// Makes a row current: by default the topmost visible one, or the first if none is there. In text
// mode it is the first match at or after the cursor position stored at opening; with the cursor at
// column 10 of row 5, a match at column 2 of that row is passed over for one at column 12. If no
// match follows, the default stays.
void CQuickFindWidget::SelectRowToShow() {
    QModelIndex index = listView->indexAt(QPoint(0, 0));
    if (!index.isValid() && completionModel->rowCount() > 0) index = completionModel->index(0, 0);
    if (Mode == QUICK_FIND_TEXT) {
        for (int row = 0; row < completionModel->rowCount(); ++row) {
            const QPoint pos = GetMatchPos(row);
            if (pos.y() > CursorTextPosAtOpen.y() ||
                (pos.y() == CursorTextPosAtOpen.y() && pos.x() >= CursorTextPosAtOpen.x())) {
                const QModelIndex candidate = completionModel->index(row, 0);
                if (candidate.isValid()) index = candidate;
                break;
            }
        }
    }
    if (!index.isValid()) return;
    listView->setCurrentIndex(index);
    if (Mode == QUICK_FIND_TEXT) listView->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// Maps the proxy row to its candidate. In text mode it then finds the document row by adding up
// the candidates per row: with match counts 2, 0, 1, candidates 0 and 1 belong to row 0, candidate
// 2 to row 1 and candidate 3 to row 2. In the other modes the row is the candidate's index itself,
// usable in symHandles_ and srcFilePaths_. No valid row gives -1.
QPoint CQuickFindWidget::GetMatchPos(int proxyRow) {
    const QModelIndex index = proxyRow < 0 ? listView->currentIndex() : completionModel->index(proxyRow, 0);
    const int s = index.isValid() ? completionModel->mapToSource(index).row() : -1;
    const QString text = s >= 0 && s < candidates_.size() ? candidates_[s] : QString();
    const int from = s >= 0 && s < SearchStarts.size() ? SearchStarts[s] : 0;
    int column = MatchAt(SearchExpr, text, from);
    int row = s;
    if (Mode == QUICK_FIND_TEXT) {
        if (s < 0) {
            row = -1;
        } else {
            row = docRows_.size() - 1;
            int sum = 0;
            for (int r = 0; r < docRows_.size(); ++r) {
                sum += std::max(1, matchCounts_.value(r));
                if (s < sum) {
                    row = r;
                    break;
                }
            }
            if (row >= 0) column += indents_.value(row);
        }
    }
    return QPoint(column, row);
}

void CQuickFindWidget::UpdateCurrentMatch() {
    matchPos_ = GetMatchPos(-1);
    // The item delegates have no access to the widget's private matchPos_ and read this static
    // copy.
    CurMatchPos = matchPos_;
    if (!isVisible() || Mode != QUICK_FIND_TEXT) return;
    int length = 0;
    const QModelIndex index = listView->currentIndex();
    const int s = index.isValid() ? completionModel->mapToSource(index).row() : -1;
    if (s >= 0 && s < candidates_.size()) MatchAt(SearchExpr, candidates_[s], SearchStarts.value(s), &length);
    if (length > 0)
        emit MatchSelected(Src()->ActiveFile(), matchPos_, length);
    else
        emit MatchSelected(Src()->ActiveFile(), CursorTextPosAtOpen, 0);
}

void CQuickFindWidget::UpdateMatchInfo() {
    const int n = completionModel->rowCount();
    // An invalid current index has row -1, so with no selection the text starts at 0, as in "0 of
    // 17".
    if (n > 0)
        labelMatchInfo->setText(QString::number(listView->currentIndex().row() + 1) + tr(" of ") + QString::number(n));
    else
        labelMatchInfo->setText(tr("No Matches"));
}

void CQuickFindWidget::UpdateCurrentMatchView() {
    if (Mode != QUICK_FIND_TEXT) return;
    listWidgetContext->clear();
    if (matchPos_.y() < 0) return;
    for (int i = 0; i < 9; ++i) {
        // Places the match in the fifth of nine rows. For a match in row 2 the first two entries
        // would be rows -2 and -1; they are added as blanks so that entry 4 remains the match.
        const int r = matchPos_.y() - 4 + i;
        const bool inside = r >= 0 && r < docRows_.size();
        // Putting the indent back makes columns here equal document columns, which drawDisplay
        // needs when it starts searching at CurMatchPos.x().
        listWidgetContext->addItem(inside ? QString::fromLatin1(UTIL_Spaces(indents_.value(r))) + docRows_[r]
                                          : QString());
    }
    const int w0 = GuiUtil::GetTextWidth(FONT_SRC_CODE, QStringLiteral("0"));
    // Centres the match column, counting each character as wide as "0". With 8-pixel characters
    // and a 400-pixel list, column 100 scrolls to 600; the scroll bar clamps negative values to
    // its minimum.
    listWidgetContext->horizontalScrollBar()->setValue(matchPos_.x() * w0 - listWidgetContext->width() / 2);
    listWidgetContext->setCurrentRow(4);
}

// ---- choosing -------------------------------------------------------------------

void CQuickFindWidget::AcceptMatch() {
    switch (Mode) {
        case QUICK_FIND_FUNCTION:
        case QUICK_FIND_GLOBAL_DATA: ShowSymbol(); break;
        case QUICK_FIND_SRC_FILE: OpenSrcFile(); break;
        case QUICK_FIND_TEXT:
            // Passes the built pattern, not the typed text: "set" with whole-word matching goes
            // out as "\b(set)\b".
            Src()->ContinueTextSearch(SearchExpr.pattern());
            close();
            break;
        default: break;
    }
}

QString CQuickFindWidget::AddressText(uint64_t addr) const {
    // Two hexadecimal digits per address byte: 8 for a 4-byte target, 16 for an 8-byte one.
    return UtilFormatHex(addr, 2 * Src()->TargetAddrBytes(), true, false, false);
}

namespace {

bool LocationValid(const CSrcLoc& loc) { return loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu; }

void LogSymbolError(int id, const QString& name) {
    char buffer[512];
    // Held in a named variable so that the pointer given to MSG_GetText stays valid during the
    // call.
    const QByteArray utf8 = name.toUtf8();
    LogError(QString::fromUtf8(MSG_GetText(id, buffer, sizeof buffer, utf8.constData())));
}

}  // namespace

// Shows the chosen symbol's source and, for a function whose source file is not found on disk, its
// disassembly as well. A missing source location is logged but does not end the method, because
// disassembly may still be possible.
void CQuickFindWidget::ShowSymbol() {
    CQuickFindSource* source = Src();
    const int row = matchPos_.y();
    const ELF_SYM_HANDLE handle = row >= 0 && row < symHandles_.size() ? symHandles_[row] : 0;
    if (handle == 0) {
        close();
        return;
    }
    // An ELF symbol whose name differs from its full name is looked up by address instead;
    // ShowElfSymbol closes the pop-up itself.
    if (source->IsElfSymbol(handle) && source->SymName(handle) != source->SymFullName(handle)) {
        ShowElfSymbol();
        return;
    }
    const CSrcLoc loc = source->SrcLoc(handle);
    const QString descriptor = source->Descriptor(loc);
    const QString name = source->SymFullName(handle);
    if (LocationValid(loc))
        RunAction(ID_SHOW_SOURCE, descriptor);
    else
        LogSymbolError(kMsgNoSource, name);
    if (source->IsFunction(handle) && !source->FileFound(loc.file)) {
        QString argument;
        // The disassembly argument is the name if it resolves, else the source location if it has
        // code, else the raw address.
        if (!name.isEmpty() && source->ResolvesLocation(name)) {
            argument = name;
        } else if (LocationValid(loc) && source->SrcLocHasCode(loc)) {
            argument = descriptor;
        } else {
            const uint64_t addr = source->SymAddr(handle);
            // All ones is the source's value for "no address", so there is nothing left to show.
            if (addr == ~0ull) {
                LogSymbolError(kMsgNoDisassembly, name);
                close();
                return;
            }
            argument = AddressText(addr);
        }
        RunAction(ID_SHOW_DISASSEMBLY, argument);
    }
    close();
}

// Finds the source location through the start of the symbol's address range rather than through
// its name. Anything but a function just closes the pop-up.
void CQuickFindWidget::ShowElfSymbol() {
    CQuickFindSource* source = Src();
    const int row = matchPos_.y();
    const ELF_SYM_HANDLE handle = row >= 0 && row < symHandles_.size() ? symHandles_[row] : 0;
    if (handle != 0 && source->IsFunction(handle)) {
        const uint64_t addr = source->SymRangeStart(handle);
        const CSrcLoc loc = source->SrcLocByAddr(addr);
        if (LocationValid(loc))
            RunAction(ID_SHOW_SOURCE, source->Descriptor(loc));
        else
            LogInfo(QStringLiteral("Show.Source (\"") + source->SymFullName(handle) + QStringLiteral("\"): no source info"));
        if (!source->FileFound(loc.file)) RunAction(ID_SHOW_DISASSEMBLY, AddressText(addr));
    }
    close();
}

void CQuickFindWidget::OpenSrcFile() {
    const int row = matchPos_.y();
    const QString path = row >= 0 && row < srcFilePaths_.size() ? srcFilePaths_[row] : QString();
    // Without a valid choice the pop-up stays open, unlike in ShowSymbol, which closes it.
    if (path.isEmpty()) return;
    close();
    RunAction(ID_FILE_OPEN, path);
}

// ---- painting --------------------------------------------------------------------

void CQuickFindWidget::UpdateItemSize() {
    const QFontMetrics metrics(listView->font());
    int longest = -1, width = 0;
    for (const QString& text : candidates_) {
        if (text.size() <= longest) continue;
        longest = static_cast<int>(text.size());
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    ItemSize = QSize(width + 12, metrics.lineSpacing());
}

void CQuickFindWidgetItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    QItemDelegate::paint(painter, option, index);
}

QSize CQuickFindWidgetItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The same precomputed size for each row, so the view does not measure texts; UpdateItemSize
    // must run whenever the candidates change.
    return CQuickFindWidget::ItemSize;
}

void CQuickFindWidgetItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QRect& rect, const QString& text) const {
    QItemDelegate::drawDisplay(painter, option, rect, text);
    // The delegate must be created with its view as parent; with any other parent the text is
    // drawn without match colours.
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view) return;
    const bool current = view->visualRect(view->currentIndex()).intersects(rect);
    const QRegularExpression& expr = CQuickFindWidget::SearchExpr;
    int p = -1, length = 0;
    QColor fill, textColour;
    if (IsMatchList) {
        if (current) return;  // the selection colours mark it
        int from = 0;
        if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model())) {
            const int s = proxy->mapToSource(view->indexAt(rect.center())).row();
            // Rows with several matches are listed repeatedly with the same text; the start offset
            // makes each copy mark its own match, such as the second "an" in the second "banana".
            if (s >= 0 && s < CQuickFindWidget::SearchStarts.size()) from = CQuickFindWidget::SearchStarts[s];
        }
        p = MatchAt(expr, text, from, &length);
        fill = GuiUtil::GetBaseColor();
        textColour = GuiUtil::GetPreferenceColor(COLOR_MATCH_HIGHLIGHT);
    } else {
        // In the context list the current row starts at the current match, so an earlier match in
        // that row is not marked instead. Other rows mark their first match.
        p = MatchAt(expr, text, current ? std::max(0, CQuickFindWidget::CurMatchPos.x()) : 0, &length);
        fill = current ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT) : GuiUtil::GetBaseColor();
        textColour = current ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                             : GuiUtil::GetPreferenceColor(COLOR_MATCH_HIGHLIGHT);
    }
    if (p < 0) return;
    const QFontMetrics metrics = painter->fontMetrics();
    const QString matched = text.mid(p, length);
    QRect box = rect.translated(metrics.horizontalAdvance(text.left(p)) + 3, 0);
    // QRect's right edge is inclusive, hence the -1: a 20-pixel match starting at 100 ends at 119.
    box.setRight(box.left() + metrics.horizontalAdvance(matched) - 1);
    // Covers the glyphs already drawn by the base class before the match is drawn again in its own
    // colour.
    painter->fillRect(box, fill);
    painter->setPen(textColour);
    painter->drawText(QRectF(box), matched);
}
