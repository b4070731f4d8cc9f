#include "item_delegate.h"

#include "preference_colors.h"
#include "source_lexer.h"
#include "sysvar.h"
#include "table_model.h"
#include "table_roles.h"
#include "tree_view.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

namespace {
constexpr int kPrefMaxSymbolMembers = 69;
const QString kMemberLimitNotice = QStringLiteral(" <member display limited by user preference>");
}  // namespace

CItemDelegate::CItemDelegate(QAbstractItemView* view) : QItemDelegate(view), view_(view) {
    proxy_ = view ? qobject_cast<QSortFilterProxyModel*>(view->model()) : nullptr;
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* w) { OnEditorClosed(w); });
}

QSortFilterProxyModel* CItemDelegate::Proxy() const {
    if (!proxy_ && view_) proxy_ = qobject_cast<QSortFilterProxyModel*>(view_->model());
    return proxy_;
}

qint64 CItemDelegate::HighlightKey(quint64 itemId, int column) {
    return static_cast<qint64>(itemId * 31u + static_cast<quint64>(column) + 22103u);
}

void CItemDelegate::AddHighlights(const QModelIndex& sourceIndex, const QList<MatchHighlight>& highlights) {
    if (!sourceIndex.isValid()) return;
    const qint64 key = HighlightKey(sourceIndex.data(ROLE_ITEM_ID).toULongLong(), sourceIndex.column());
    for (const MatchHighlight& h : highlights) highlights_.insert(key, h);
}

bool CItemDelegate::IsMemberLimitRow(const QModelIndex& index) const {
    QSortFilterProxyModel* proxy = Proxy();
    if (!proxy || !index.isValid() || !index.parent().isValid()) return false;
    auto* model = dynamic_cast<CTableModel*>(proxy->sourceModel());
    return model && model->SupportsMemberLimit() &&
           static_cast<uint64_t>(index.row()) == SYSVAR_GetValueU64(kPrefMaxSymbolMembers);
}

void CItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!view_ || !view_->model()) return;
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    opt.decorationPosition =
        index.data(ROLE_HAS_MENU).toInt() == 1 ? QStyleOptionViewItem::Right : QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    QItemDelegate::paint(painter, opt, index);

    QRect r = view_->visualRect(index);
    r.adjust(0, -1, 0, -1);
    const QColor grid = gridColor_.isValid() ? gridColor_ : GuiUtil::GetPreferenceColor(COLOR_TABLE_GRID_LINES);
    painter->save();
    painter->setBrush(Qt::NoBrush);
    const bool memberLimit = IsMemberLimitRow(index);
    if (verticalGrid_ && !memberLimit) {
        painter->setPen(gridColor_.isValid() ? grid.lighter(210) : grid);
        painter->drawLine(r.topRight(), r.bottomRight());
    }
    if (horizontalGrid_) {
        painter->setPen(grid);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft() + QPoint(0, 1), r.bottomRight() + QPoint(0, 1));
    }
    auto* tree = qobject_cast<CTreeView*>(view_);
    if (tree && !index.parent().isValid() && tree->GetDropRow() == index.row()) {
        painter->setPen(Qt::green);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.topLeft() + QPoint(0, 1), r.topRight() + QPoint(0, 1));
    }
    if (memberLimit && r.right() >= view_->viewport()->width() - 10) {
        QRect row = view_->visualRect(index.siblingAtColumn(0));
        row.setRight(row.right() + 9999);
        const bool current = tree && tree->IsInCurrentRow(index);
        painter->setPen(current ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : GuiUtil::GetTextColor(false));
        painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, kMemberLimitNotice);
    }
    painter->restore();
}

void CItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                const QString& text) const {
    if (!painter) return;
    painter->save();
    painter->setFont(option.font);
    const QModelIndex viewIndex = view_ ? view_->indexAt(rect.topLeft()) : QModelIndex();
    QSortFilterProxyModel* proxy = Proxy();
    const QModelIndex sourceIndex = proxy && viewIndex.model() == proxy ? proxy->mapToSource(viewIndex) : QModelIndex();
    QList<MatchHighlight> highlights;
    if (sourceIndex.isValid())
        highlights = highlights_.values(HighlightKey(sourceIndex.data(ROLE_ITEM_ID).toULongLong(), sourceIndex.column()));
    if (IsMemberLimitRow(viewIndex)) {
        painter->restore();
        return;
    }
    const bool onSelection =
        viewIndex.data(Qt::BackgroundRole).value<QColor>() == GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT);
    int align = Qt::AlignLeft | Qt::AlignVCenter;
    QRect textRect = rect;
    if (option.displayAlignment & Qt::AlignRight) {
        align = Qt::AlignRight | Qt::AlignVCenter;
        textRect.setRight(textRect.right() - textMargin_);
    }
    const int syntax = viewIndex.data(ROLE_SYNTAX).toInt();
    const bool syntaxPath = valueHighlighting_ && !onSelection && syntax >= 1 && syntax <= 5;
    if (syntaxPath) {
        // Each token is drawn on its own in its colour; the pen decides, not the palette.
        QList<TokenSpan> spans;
        QList<int> kinds;
        SourceLexer::TokenizeBySyntax(syntax, text, spans, kinds);
        QStyle* style = view_ ? view_->style() : QApplication::style();
        for (qsizetype i = 0; i < spans.size(); ++i) {
            const QString part = text.mid(spans[i].start, spans[i].length);
            if (part.isEmpty()) continue;
            const int x = textRect.left() + option.fontMetrics.horizontalAdvance(text.left(spans[i].start)) + 4;
            const QRect partRect(x, textRect.top(), textRect.right() - x + 1, textRect.height());
            if (partRect.width() <= 0) break;
            painter->setPen(GetTokenColor(kinds[i]));
            style->drawItemText(painter, partRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, true, part,
                                QPalette::NoRole);
        }
    }
    const int left = textRect.left() + textMargin_;
    textRect.setLeft(left);
    if (!syntaxPath) {
        painter->setPen(onSelection ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                                    : option.palette.color(QPalette::Text));
        // Shaping every cell's text at every paint took most of a large
        // table's paint: the texts and their elided forms are kept.
        CTextLayoutCache& texts = TextsOf(painter->font());
        texts.DrawText(*painter, textRect, texts.ElidedText(option.fontMetrics, text, option.textElideMode, textRect.width()),
                       align);
    }
    if (!onSelection && !highlights.isEmpty() && (align & Qt::AlignLeft)) {
        const QVariant bg = viewIndex.data(Qt::BackgroundRole);
        for (const MatchHighlight& h : highlights) {
            if (h.position < 0 || h.position + h.length > text.size()) continue;
            const int w1 = option.fontMetrics.horizontalAdvance(text.left(h.position));
            const int w2 = option.fontMetrics.horizontalAdvance(text.mid(h.position, h.length));
            const QRect fill(left + w1 - 1, rect.top(), w2, rect.height());
            if (bg.canConvert<QColor>() && bg.value<QColor>().isValid()) painter->fillRect(fill, bg.value<QColor>());
            painter->setPen(QColor::fromRgb(h.rgb));
            painter->drawText(QRect(left + w1, rect.top(), w2 + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              text.mid(h.position, h.length));
        }
    }
    painter->restore();
}

CTextLayoutCache& CItemDelegate::TextsOf(const QFont& font) const {
    for (auto& [f, cache] : texts_)
        if (f == font && f.resolveMask() == font.resolveMask()) return *cache;
    if (texts_.size() >= 8) texts_.clear();
    texts_.emplace_back(font, std::make_unique<CTextLayoutCache>());
    texts_.back().second->SetFont(font);
    return *texts_.back().second;
}

void CItemDelegate::drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                   const QPixmap& pixmap) const {
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_Selected;  // icons are never tinted by the selection
    QItemDelegate::drawDecoration(painter, opt, rect, pixmap);
}

QWidget* CItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QWidget* editor = QItemDelegate::createEditor(parent, option, index);
    currentEditor_ = editor;
    editorOpen_ = true;
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, &CItemDelegate::OnEditorContextMenuRequested);
        connect(edit, &QLineEdit::textChanged, this, &CItemDelegate::editorTextChanged);
    }
    return editor;
}

void CItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (editor && view_) editor->setGeometry(view_->visualRect(index));
}

void CItemDelegate::OnEditorClosed(QWidget*) {
    currentEditor_ = nullptr;
    editorOpen_ = false;
}

void CItemDelegate::OnEditorContextMenuRequested(const QPoint& pos) {
    if (!ShowEditorContextMenu(pos)) emit editorContextMenuRequested(qobject_cast<QLineEdit*>(currentEditor_.data()), pos);
}

bool CItemDelegate::ShowEditorContextMenu(const QPoint& pos) {
    auto* edit = qobject_cast<QLineEdit*>(currentEditor_.data());
    if (!edit) return false;
    QMenu* menu = edit->createStandardContextMenu();
    if (!menu->actions().isEmpty()) {
        QAction* first = menu->actions().first();
        for (QAction* a : leadingActions_) menu->insertAction(first, a);
        for (QAction* a : trailingActions_) menu->addAction(a);
        menu->exec(edit->mapToGlobal(pos));
    }
    delete menu;
    return true;
}

CFilterHeaderItemDelegate::CFilterHeaderItemDelegate(QAbstractItemView* view) : CItemDelegate(view) {
    SetGridColor(QColor(60, 60, 60));
}

void CFilterHeaderItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
    CItemDelegate::updateEditorGeometry(editor, option, index);
    if (editor) editor->setMaximumSize(editor->width() - 1, editor->height() - 1);
}
