#pragma once
/// `CAboutDialog`: the product name, version, build date and time and the
/// copyright line, filled into a rich-text template whose font sizes and family
/// follow the application font. Help.About runs it modally.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

/// What the dialog shows; the application supplies it.
struct AboutTexts {
    QString product;    ///< "Kelvo (x64)"
    QString version;    ///< "V<major>.<minor>" and a release letter when there is one
    QString buildDate;  ///< YYYY-MM-DD
    QString buildTime;  ///< HH:MM:SS
    int buildYear = 0;
};

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);

    /// Fills the template: font sizes and family from the application font, then
    /// the placeholders.
    void FillText(const AboutTexts& texts);

    /// The template with the font adjusted to a point size and family and the
    /// placeholders replaced (the steps of FillText on an HTML text).
    static QString FillTemplate(QString html, int pointSize, const QString& family, const AboutTexts& texts);
    /// The copyright line for a build year.
    static QString CopyrightLine(int year);

    QFrame* frame = nullptr;
    QLabel* labelTolvan = nullptr;
    QTextEdit* textEdit = nullptr;
    QPushButton* buttonClose = nullptr;

private:
    void SetupUi();
};
