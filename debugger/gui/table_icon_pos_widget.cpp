/*
 * Draws a table's cell icons on the side held in iconPosition_.
 */
#include "table_icon_pos_widget.h"

CTableIconPosWidget::CTableIconPosWidget(QWidget* parent) : QTableWidget(parent) { setTextElideMode(Qt::ElideNone); }

void CTableIconPosWidget::SetIconPosition(QStyleOptionViewItem::Position position) {
    iconPosition_ = position;
    // Without a repaint the cells would keep their old icon side.
    viewport()->update();
}

void CTableIconPosWidget::SetTextElideMode(Qt::TextElideMode mode) { setTextElideMode(mode); }

void CTableIconPosWidget::initViewItemOption(QStyleOptionViewItem* option) const {
    // Runs first, or its defaults would overwrite the position.
    QTableWidget::initViewItemOption(option);
    option->decorationPosition = iconPosition_;
}
