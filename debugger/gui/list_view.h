#pragma once
/// `CListView`: a list view whose size hint follows its model's row count (up
/// to a maximum), so that a pop-up list grows and shrinks with its content.
#include <QListView>

class CListView : public QListView {
    Q_OBJECT
public:
    explicit CListView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return sizeHint_; }
    void setModel(QAbstractItemModel* model) override;
    void SetMaximumRows(int rows) { maximumRows_ = rows; }

public slots:
    void UpdateSizeHint();

private slots:
    void OnLayoutChanged();

private:
    int maximumRows_ = 10;
    QSize sizeHint_{0, 0};
};
