#include "item_delegate.h"

#include "preference_colors.h"
#include "source_lexer.h"
#include "sysvar.h"
#include "table_model.h"
#include "table_roles.h"
#include "tree_view.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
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
           static_cast<uint64_t>(index.row()) == SYSVAR_GetValueU64(PREF_MAX_SYMBOL_MEMBERS);
}

void CItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!view_ || !view_->model()) return;
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    opt.decorationPosition =
        index.data(ROLE_HAS_MENU).toInt() == 1 ? QStyleOptionViewItem::Right : QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    // The cell is known while it paints: its parts need not look it up by position.
    const PaintedCell outer =
        std::exchange(painted_, PaintedCell{index, index.data(Qt::BackgroundRole), IsMemberLimitRow(index)});
    if (!PaintCell(painter, opt, index)) QItemDelegate::paint(painter, opt, index);
    DrawGridLines(painter, index);
    painted_ = outer;
}

bool CItemDelegate::PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // QItemDelegate::paint lays every text out to size its box, which only
    // matters where the selection does not cover the whole cell.
    if (!option.showDecorationSelected || option.direction != Qt::LeftToRight) return false;
    // Icons as QItemDelegate::paint draws them; other decorations are left to it.
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.isValid() && decoration.userType() != QMetaType::QIcon) return false;
    const QIcon icon = decoration.isValid() ? qvariant_cast<QIcon>(decoration) : QIcon();
    const QIcon::Mode iconMode = !(option.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : option.state & QStyle::State_Selected ? QIcon::Selected
                                                                         : QIcon::Normal;
    const QIcon::State iconState = option.state & QStyle::State_Open ? QIcon::On : QIcon::Off;
    const QVariant display = index.data(Qt::DisplayRole);
    QString text;
    if (display.isValid() && !display.isNull()) {
        // Other types are formatted by the item delegate (locale, precision).
        if (display.userType() != QMetaType::QString) return false;
        text = display.toString();
        if (text.contains(QLatin1Char('\n'))) return false;
    }
    // The options as QItemDelegate::setOptions makes them.
    QStyleOptionViewItem opt = option;
    QVariant value = index.data(Qt::FontRole);
    if (value.isValid()) {
        const QFont font = qvariant_cast<QFont>(value).resolve(opt.font);
        const bool same = font == opt.font && font.resolveMask() == opt.font.resolveMask();
        opt.font = font;
        if (!same) opt.fontMetrics = QFontMetrics(font);
    }
    value = index.data(Qt::TextAlignmentRole);
    if (value.isValid()) opt.displayAlignment = Qt::Alignment(value.toInt());
    value = index.data(Qt::ForegroundRole);
    if (value.canConvert<QBrush>()) {
        // Setting a palette's brush copies the palette: the few text palettes
        // of a view's cells are kept.
        const QBrush text = qvariant_cast<QBrush>(value);
        const QPalette::ColorGroup group = opt.palette.currentColorGroup();
        auto kept = std::find_if(textPalettes_.begin(), textPalettes_.end(), [&](const TextPalette& t) {
            return t.view.isCopyOf(opt.palette) && t.text == text;
        });
        if (kept == textPalettes_.end()) {
            if (textPalettes_.size() >= 8) textPalettes_.clear();
            textPalettes_.push_back({opt.palette, text, opt.palette});
            kept = textPalettes_.end() - 1;
            kept->cell.setBrush(QPalette::Text, text);
        }
        opt.palette = kept->cell;
        opt.palette.setCurrentColorGroup(group);
    }
    opt.styleObject = nullptr;

    painter->save();
    painter->setClipRect(opt.rect);
    QRect check;
    Qt::CheckState checkState = Qt::Unchecked;
    value = index.data(Qt::CheckStateRole);
    if (value.isValid()) {
        checkState = static_cast<Qt::CheckState>(value.toInt());
        check = doCheck(opt, opt.rect, value);
    }
    // QItemDelegate::doLayout, left to right: the check box centred in its
    // margins at the left, the icon in its margins left or right of the text,
    // the text over the rest of the cell.
    const QSize iconSize = icon.isNull() ? QSize() : icon.actualSize(option.decorationSize, iconMode, iconState);
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect& r = opt.rect;
    int checkWidth = 0;
    if (check.isValid()) {
        checkWidth = check.width() + 2 * margin;
        check = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, check.size(), QRect(r.x(), r.y(), checkWidth, r.height()));
    }
    const int iconWidth = iconSize.isValid() && !iconSize.isEmpty() ? iconSize.width() + 2 * margin : 0;
    const bool iconRight = opt.decorationPosition == QStyleOptionViewItem::Right;
    const QRect textRect(r.x() + checkWidth + (iconRight ? 0 : iconWidth), r.y(), r.width() - iconWidth - checkWidth,
                         r.height());
    const QRect iconRect =
        iconWidth ? QStyle::alignedRect(Qt::LeftToRight, opt.decorationAlignment, iconSize,
                                        QRect(iconRight ? textRect.right() + 1 : r.x() + checkWidth, r.y(), iconWidth, r.height()))
                  : QRect();

    // QItemDelegate::drawBackground, from the background read once.
    QBrush under;
    if (opt.state & QStyle::State_Selected) {
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
        under = opt.palette.brush(group, QPalette::Highlight);
        painter->fillRect(opt.rect, under);
    } else if (painted_.background.canConvert<QBrush>()) {
        under = qvariant_cast<QBrush>(painted_.background);
        const QPointF origin = painter->brushOrigin();
        painter->setBrushOrigin(opt.rect.topLeft());
        painter->fillRect(opt.rect, under);
        painter->setBrushOrigin(origin);
    }
    if (check.isValid()) DrawCheckBox(painter, opt, check, checkState, under);
    if (iconWidth) icon.paint(painter, iconRect, opt.decorationAlignment, iconMode, iconState);
    drawDisplay(painter, opt, textRect, text);
    painter->restore();
    return true;
}

bool CItemDelegate::CheckBoxKey::operator==(const CheckBoxKey& o) const {
    return size == o.size && state == o.state && checkState == o.checkState && colorGroup == o.colorGroup &&
           style == o.style && under == o.under && std::equal(std::begin(colors), std::end(colors), std::begin(o.colors));
}

void CItemDelegate::DrawCheckBox(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                 Qt::CheckState state, const QBrush& under) const {
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const QTransform& transform = painter->deviceTransform();
    // The style's drawing is kept as an image over the cell's own background;
    // where that background or the device is not plain, it draws each time.
    const bool plain = under.style() == Qt::SolidPattern && under.color().alpha() == 255 && painter->device() &&
                       painter->device()->devicePixelRatio() == 1.0 && transform.type() <= QTransform::TxTranslate &&
                       transform.dx() == std::floor(transform.dx()) && transform.dy() == std::floor(transform.dy()) &&
                       painter->opacity() == 1.0 && painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                       !style->inherits("QStyleSheetStyle");
    if (!plain) {
        drawCheck(painter, option, rect, state);
        return;
    }
    CheckBoxKey key{rect.size(), int(option.state), int(state), int(option.palette.currentColorGroup()), style,
                    under.color().rgba(), {}};
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        key.colors[role] = option.palette.color(QPalette::ColorRole(role)).rgba();
    for (const auto& [k, image] : checkBoxes_)
        if (k == key) {
            painter->drawImage(rect.topLeft(), image);
            return;
        }
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(under.color());
    {
        QPainter p(&image);
        p.setRenderHints(painter->renderHints());
        QStyleOptionViewItem opt = option;
        drawCheck(&p, opt, QRect(QPoint(0, 0), rect.size()), state);
    }
    if (checkBoxes_.size() >= 32) checkBoxes_.clear();
    checkBoxes_.emplace_back(key, image);
    painter->drawImage(rect.topLeft(), image);
}

void CItemDelegate::DrawGridLines(QPainter* painter, const QModelIndex& index) const {
    QRect r = view_->visualRect(index);
    r.adjust(0, -1, 0, -1);
    const QColor grid = gridColor_.isValid() ? gridColor_ : GuiUtil::GetPreferenceColor(COLOR_TABLE_GRID_LINES);
    // One-pixel lines as filled spans: the line stroker set every pixel alone.
    const auto line = [painter](QPoint a, QPoint b, const QColor& colour) {
        painter->fillRect(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()))),
                          colour);
    };
    const bool memberLimit = painted_.memberLimit;
    if (verticalGrid_ && !memberLimit) line(r.topRight(), r.bottomRight(), gridColor_.isValid() ? grid.lighter(210) : grid);
    if (horizontalGrid_) {
        line(r.topLeft(), r.topRight(), grid);
        line(r.bottomLeft() + QPoint(0, 1), r.bottomRight() + QPoint(0, 1), grid);
    }
    auto* tree = qobject_cast<CTreeView*>(view_);
    if (tree && !index.parent().isValid() && tree->GetDropRow() == index.row()) {
        line(r.topLeft(), r.topRight(), Qt::green);
        line(r.topLeft() + QPoint(0, 1), r.topRight() + QPoint(0, 1), Qt::green);
    }
    if (memberLimit && r.right() >= view_->viewport()->width() - 10) {
        QRect row = view_->visualRect(index.siblingAtColumn(0));
        row.setRight(row.right() + 9999);
        const bool current = tree && tree->IsInCurrentRow(index);
        painter->save();
        painter->setPen(current ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : GuiUtil::GetTextColor(false));
        painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, kMemberLimitNotice);
        painter->restore();
    }
}

QModelIndex CItemDelegate::CellAt(const QRect& rect) const {
    if (painted_.index.isValid()) return painted_.index;
    return view_ ? view_->indexAt(rect.topLeft()) : QModelIndex();
}

QVariant CItemDelegate::CellBackground(const QModelIndex& index) const {
    return index == painted_.index ? painted_.background : index.data(Qt::BackgroundRole);
}

void CItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                const QString& text) const {
    if (!painter) return;
    painter->save();
    painter->setFont(option.font);
    const QModelIndex viewIndex = CellAt(rect);
    QSortFilterProxyModel* proxy = highlights_.isEmpty() ? nullptr : Proxy();
    const QModelIndex sourceIndex = proxy && viewIndex.model() == proxy ? proxy->mapToSource(viewIndex) : QModelIndex();
    QList<MatchHighlight> highlights;
    if (sourceIndex.isValid())
        highlights = highlights_.values(HighlightKey(sourceIndex.data(ROLE_ITEM_ID).toULongLong(), sourceIndex.column()));
    if (viewIndex == painted_.index ? painted_.memberLimit : IsMemberLimitRow(viewIndex)) {
        painter->restore();
        return;
    }
    const QVariant background = CellBackground(viewIndex);
    const bool onSelection = background.value<QColor>() == GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT);
    int align = Qt::AlignLeft | Qt::AlignVCenter;
    QRect textRect = rect;
    if (option.displayAlignment & Qt::AlignRight) {
        align = Qt::AlignRight | Qt::AlignVCenter;
        textRect.setRight(textRect.right() - textMargin_);
    }
    const int syntax = valueHighlighting_ && !onSelection ? viewIndex.data(ROLE_SYNTAX).toInt() : 0;
    const bool syntaxPath = syntax >= 1 && syntax <= 5;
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
        const QVariant& bg = background;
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

void CItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && edit->isModified()) return;
    QItemDelegate::setEditorData(editor, index);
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
