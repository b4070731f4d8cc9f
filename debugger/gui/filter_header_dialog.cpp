/*
 * A dialog that edits one column filter, on a page with two bounds or on a page with a substring.
 * SetFilter keeps the incoming record, picks the page and fills it; the record's flags and format
 * then decide how bounds are written and parsed. Edits of a bound run the validation, which
 * enables OK and names an unreadable bound. After acceptance, GetFilter builds a new record from
 * the visible page.
 */
#include "filter_header_dialog.h"

#include "table_roles.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cfloat>

CFilterHeaderDialog::CFilterHeaderDialog(QWidget* parent) : CDialog(parent) {
    setObjectName(QStringLiteral("FilterHeaderDialog"));
    setWindowTitle(QStringLiteral("Set Filter"));
    resize(197, 102);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    stackedWidget_ = new QStackedWidget(this);
    stackedWidget_->setObjectName(QStringLiteral("stackedWidget"));

    auto* pageMinMax = new QWidget;
    pageMinMax->setObjectName(QStringLiteral("pageMinMax"));
    auto* minMax = new QGridLayout(pageMinMax);
    minMax->setContentsMargins(0, 0, 0, 0);
    minMax->addWidget(new QLabel(QStringLiteral("Min:")), 0, 0);
    minMax->addWidget(new QLabel(QStringLiteral("Max:")), 0, 1);
    lineEditMin_ = new QLineEdit;
    lineEditMin_->setObjectName(QStringLiteral("lineEditMin"));
    lineEditMax_ = new QLineEdit;
    lineEditMax_->setObjectName(QStringLiteral("lineEditMax"));
    minMax->addWidget(lineEditMin_, 1, 0);
    minMax->addWidget(lineEditMax_, 1, 1);
    // Says which bound cannot be read while OK is disabled.
    errorLabel_ = new QLabel;
    errorLabel_->setObjectName(QStringLiteral("labelError"));
    errorLabel_->setStyleSheet(QStringLiteral("color: #c00000"));
    minMax->addWidget(errorLabel_, 2, 0, 1, 2);
    // The page order is relied on elsewhere: index 0 is the bounds page and index 1 the text page.
    stackedWidget_->addWidget(pageMinMax);

    auto* pageText = new QWidget;
    pageText->setObjectName(QStringLiteral("pageFilterText"));
    auto* textLayout = new QVBoxLayout(pageText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(new QLabel(QStringLiteral("Filter substring (case-insensitive):")));
    lineEditFilterText_ = new QLineEdit;
    lineEditFilterText_->setObjectName(QStringLiteral("lineEditFilterText"));
    textLayout->addWidget(lineEditFilterText_);
    stackedWidget_->addWidget(pageText);
    stackedWidget_->setCurrentIndex(0);

    grid->addWidget(stackedWidget_, 0, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setCenterButtons(true);
    grid->addWidget(buttons, 3, 0);
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    // textChanged also fires when SetFilter fills the fields, so validation runs then as well as
    // on typing.
    connect(lineEditMin_, &QLineEdit::textChanged, this, &CFilterHeaderDialog::OnEditBoxTextChanged);
    connect(lineEditMax_, &QLineEdit::textChanged, this, &CFilterHeaderDialog::OnEditBoxTextChanged);
    connect(okButton_, &QPushButton::clicked, this, &CFilterHeaderDialog::OnButtonOkClicked);
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CFilterHeaderDialog::OnButtonCancelClicked);
}

// Float columns show six significant digits, so 1234567 becomes "1.23457e+06". Base 16 columns
// show bare digits, 255 as "ff", and other columns drop the fraction.
QString CFilterHeaderDialog::FormatBound(double value) const {
    if (filter_.flags & COL_FLOAT) return QString::number(value, 'g', 6);
    if (filter_.format == 16) return QString::number(static_cast<quint64>(value), 16);
    return QString::number(static_cast<qint64>(value));
}

// An empty text is an open bound and reads as the largest double of the matching sign. A base 16
// column reads "10" as 16, while other integer columns take the base from the prefix: "10" is 10,
// "0x10" is 16 and "010" is 8. The result is a double, so integers beyond 2^53 may be rounded.
bool CFilterHeaderDialog::ReadBound(const QString& text, bool lowerBound, double& value) const {
    if (text.isEmpty()) {
        value = lowerBound ? -DBL_MAX : DBL_MAX;
        return true;
    }
    bool ok = false;
    if (filter_.flags & COL_FLOAT)
        value = text.toDouble(&ok);
    else if (filter_.format == 16)
        value = static_cast<double>(text.toULongLong(&ok, 16));
    else
        value = static_cast<double>(text.toLongLong(&ok, 0));
    return ok;
}

void CFilterHeaderDialog::SetFilter(const ColumnFilter& filter) {
    // Stored first, because setText below triggers the validation, and that parses with this
    // record's flags and format.
    filter_ = filter;
    if (filter.numeric != 1) {
        lineEditFilterText_->setText(filter.text);
        stackedWidget_->setCurrentIndex(1);
        return;
    }
    // A bound at or beyond the signed 64-bit limits counts as open and is shown empty. ReadBound
    // gives plus or minus DBL_MAX for an empty field, so an open bound comes back as an empty
    // field the next time.
    lineEditMin_->setText(filter.active && filter.lower > -9223372036854775808.0 ? FormatBound(filter.lower) : QString());
    lineEditMax_->setText(filter.active && filter.upper < 9223372036854775808.0 ? FormatBound(filter.upper) : QString());
    stackedWidget_->setCurrentIndex(0);
}

// The text page accepts any input; on the bounds page both fields must parse, and an empty one
// does.
bool CFilterHeaderDialog::IsInputValid() const {
    if (stackedWidget_->currentIndex() == 1) return true;
    double v;
    return ReadBound(lineEditMin_->text(), true, v) && ReadBound(lineEditMax_->text(), false, v);
}

// The column's numeric, format and flags values are carried over unchanged, so the result can take
// the place of the old record.
ColumnFilter CFilterHeaderDialog::GetFilter() const {
    ColumnFilter f;
    f.numeric = filter_.numeric;
    f.format = filter_.format;
    f.flags = filter_.flags;
    if (stackedWidget_->currentIndex() == 1) {
        f.text = lineEditFilterText_->text();
        // A text filter comes back active even when the substring is empty.
        f.active = true;
        return f;
    }
    // The parse results are not checked here: the bounds are meaningful only while IsInputValid()
    // holds, which is also the condition for OK being enabled.
    ReadBound(lineEditMin_->text(), true, f.lower);
    ReadBound(lineEditMax_->text(), false, f.upper);
    const QString min = lineEditMin_->text(), max = lineEditMax_->text();
    const bool lowerOpen = min.isEmpty(), upperOpen = max.isEmpty();
    // Two open bounds mean no filter at all, which the inactive record tells the caller.
    if (lowerOpen && upperOpen) {
        f.active = false;
        return f;
    }
    // Bounds 10 and 20 give "10-20", 10 alone gives ">=10" and 20 alone "<=20". The text uses what
    // was typed, not the parsed number.
    f.text = !lowerOpen && !upperOpen ? min + u'-' + max : (!lowerOpen ? QStringLiteral(">=") + min : QStringLiteral("<=") + max);
    f.active = true;
    return f;
}

// One message is shown at a time, and the lower bound is tested first: if both are unreadable, the
// label names the lower one until it is corrected.
void CFilterHeaderDialog::OnEditBoxTextChanged() {
    const bool valid = IsInputValid();
    okButton_->setEnabled(valid);
    double v;
    QString error;
    if (!ReadBound(lineEditMin_->text(), true, v))
        error = QStringLiteral("\"%1\" is not a number").arg(lineEditMin_->text());
    else if (!ReadBound(lineEditMax_->text(), false, v))
        error = QStringLiteral("\"%1\" is not a number").arg(lineEditMax_->text());
    errorLabel_->setText(error);
}

void CFilterHeaderDialog::showEvent(QShowEvent* event) {
    // Asks for the smallest size the layout allows, so that the centring below uses the final
    // size.
    resize(0, 0);
    QPoint centre = QCursor::pos();
    // The dialog is centred on the active window; the mouse position serves when there is none or
    // when it is this dialog.
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        centre = active->mapToGlobal(active->rect().center());
    QRect frame = rect();
    frame.moveCenter(centre);
    // rect() does not include the title bar but move() places the whole frame, so the title bar's
    // height is taken off the top.
    move(frame.topLeft() - QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight)));
    // Setting a field to the text it already has emits no signal, so the OK button and the error
    // label are brought up to date here.
    OnEditBoxTextChanged();
    QLineEdit* first = stackedWidget_->currentIndex() == 1 ? lineEditFilterText_ : lineEditMin_;
    first->setFocus();
    first->selectAll();
    CDialog::showEvent(event);
}
