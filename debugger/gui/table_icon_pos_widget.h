#pragma once
/// `CTableIconPosWidget`: a table widget whose items draw their icons where the
/// table says (left by default; the right end of the cell for a drop-down
/// marker) and elide their texts as the table says (not at all by default).
#include <QStyleOptionViewItem>
#include <QTableWidget>

class CTableIconPosWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit CTableIconPosWidget(QWidget* parent = nullptr);

    void SetIconPosition(QStyleOptionViewItem::Position position);
    QStyleOptionViewItem::Position IconPosition() const { return iconPosition_; }
    void SetTextElideMode(Qt::TextElideMode mode);

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;

private:
    QStyleOptionViewItem::Position iconPosition_ = QStyleOptionViewItem::Left;
};
