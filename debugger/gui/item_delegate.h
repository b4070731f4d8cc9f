#pragma once
/// Paints and edits the cells of every tree view and of the filter bars: grid
/// lines, highlights of the text parts that matched a filter, menu indicators at
/// the right end of a cell, the notice row of aggregates cut off by the member
/// display limit, the marked drop row, and line-edit editors whose context menu
/// carries the owner's actions.

#include <QImage>
#include <QItemDelegate>
#include <QLineEdit>
#include <QMultiMap>
#include <QPalette>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <memory>
#include <utility>
#include <vector>

#include "text_layout_cache.h"

/// A part of a cell text to highlight.
struct MatchHighlight {
    int position = 0;
    int length = 0;
    quint32 rgb = 0;
};

class CItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit CItemDelegate(QAbstractItemView* view);

    /// Key of a cell's highlights: item id x 31 + column + 22103 (64-bit, wrapping).
    static qint64 HighlightKey(quint64 itemId, int column);
    void AddHighlight(qint64 key, const MatchHighlight& highlight) { highlights_.insert(key, highlight); }
    void AddHighlights(const QModelIndex& sourceIndex, const QList<MatchHighlight>& highlights);
    void ClearHighlights() { highlights_.clear(); }
    QList<MatchHighlight> GetHighlights(qint64 key) const { return highlights_.values(key); }
    bool IsMemberLimitRow(const QModelIndex& index) const;

    void SetGridLines(bool horizontal, bool vertical) {
        horizontalGrid_ = horizontal;
        verticalGrid_ = vertical;
    }
    bool HorizontalGrid() const { return horizontalGrid_; }
    void SetValueHighlighting(bool on) { valueHighlighting_ = on; }
    bool ValueHighlighting() const { return valueHighlighting_; }
    void SetGridColor(const QColor& colour) { gridColor_ = colour; }
    bool IsEditorOpen() const { return editorOpen_; }
    QWidget* CurrentEditor() const { return currentEditor_; }
    QList<QAction*>& LeadingEditorActions() { return leadingActions_; }
    QList<QAction*>& TrailingEditorActions() { return trailingActions_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// The row's value into its editor, unless the user has typed into it: a value
    /// read again while the editor is open must not replace what is being typed.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    virtual bool ShowEditorContextMenu(const QPoint& pos);

signals:
    void editorTextChanged(const QString& text);
    void editorContextMenuRequested(QLineEdit* editor, const QPoint& pos);

public slots:
    void OnEditorContextMenuRequested(const QPoint& pos);
    void OnEditorClosed(QWidget* widget);

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;
    void drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                        const QPixmap& pixmap) const override;
    void drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const override {}

    QAbstractItemView* view_;

    /// The laid-out texts and elided forms of the cells painted in a font.
    CTextLayoutCache& TextsOf(const QFont& font) const;
    /// The cell of a display rectangle: the one being painted, else the one there.
    QModelIndex CellAt(const QRect& rect) const;
    /// The cell's background role, read once per paint of the cell.
    QVariant CellBackground(const QModelIndex& index) const;

private:
    QSortFilterProxyModel* Proxy() const;
    /// Paints a cell as QItemDelegate::paint does, without laying its text out
    /// to place it and with the check box drawn once per look; false where that
    /// paint is left to QItemDelegate (icons, right-to-left, texts it reformats).
    bool PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void DrawCheckBox(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, Qt::CheckState state,
                      const QBrush& under) const;
    void DrawGridLines(QPainter* painter, const QModelIndex& index) const;

    /// The cell being painted and its background.
    struct PaintedCell {
        QModelIndex index;
        QVariant background;
        bool memberLimit = false;
    };
    mutable PaintedCell painted_;
    /// A view's palette and a cell's text brush, and the palette with that brush.
    struct TextPalette {
        QPalette view;
        QBrush text;
        QPalette cell;
    };
    mutable std::vector<TextPalette> textPalettes_;
    /// Check boxes as the style drew them, keyed by everything their look depends on.
    struct CheckBoxKey {
        QSize size;
        int state, checkState, colorGroup;
        const QStyle* style;
        QRgb under;
        QRgb colors[QPalette::NColorRoles];
        bool operator==(const CheckBoxKey& o) const;
    };
    mutable std::vector<std::pair<CheckBoxKey, QImage>> checkBoxes_;

    mutable QPointer<QSortFilterProxyModel> proxy_;
    mutable QPointer<QWidget> currentEditor_;
    mutable bool editorOpen_ = false;
    bool verticalGrid_ = true;
    bool horizontalGrid_ = true;
    bool valueHighlighting_ = false;
    int textMargin_ = 4;
    QColor gridColor_;
    QList<QAction*> leadingActions_;
    QList<QAction*> trailingActions_;
    QMultiMap<qint64, MatchHighlight> highlights_;
    /// Keyed by their fonts: a view paints a few (headers, bold values, instructions).
    mutable std::vector<std::pair<QFont, std::unique_ptr<CTextLayoutCache>>> texts_;
};

/// The delegate of the filter and total value bars: editors one pixel inside the
/// cell, no editor context menu of its own (the filter header shows it).
class CFilterHeaderItemDelegate : public CItemDelegate {
    Q_OBJECT
public:
    explicit CFilterHeaderItemDelegate(QAbstractItemView* view);
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool ShowEditorContextMenu(const QPoint&) override { return true; }
};
