#pragma once
/// The "Set Filter" dialog behind a filter cell's menu: a numeric column gets a
/// lower and an upper bound, any other column one substring. The bounds come
/// back as a filter record with its text in the proxy's range syntax.

#include "dialog.h"
#include "sort_filter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

class CFilterHeaderDialog : public CDialog {
    Q_OBJECT
public:
    explicit CFilterHeaderDialog(QWidget* parent);

    void SetFilter(const ColumnFilter& filter);
    ColumnFilter GetFilter() const;
    bool IsInputValid() const;
    /// The number text of a bound as the dialog shows it for the record's column.
    QString FormatBound(double value) const;

    QLineEdit* MinEdit() const { return lineEditMin_; }
    QLineEdit* MaxEdit() const { return lineEditMax_; }
    QLineEdit* TextEdit() const { return lineEditFilterText_; }
    QPushButton* OkButton() const { return okButton_; }
    QLabel* ErrorLabel() const { return errorLabel_; }

public slots:
    void OnEditBoxTextChanged();
    void OnButtonOkClicked() { accept(); }
    void OnButtonCancelClicked() { reject(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ReadBound(const QString& text, bool lowerBound, double& value) const;

    ColumnFilter filter_;
    QStackedWidget* stackedWidget_;
    QLineEdit* lineEditMin_;
    QLineEdit* lineEditMax_;
    QLineEdit* lineEditFilterText_;
    QLabel* errorLabel_;
    QPushButton* okButton_;
};
