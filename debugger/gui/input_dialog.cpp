#include "input_dialog.h"
#include "unattended_gate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Unsigned 32-bit number with the C base rules (0x hexadecimal, leading 0 octal).
bool ToUInt(const QString& text, quint32* value) {
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 0);
    if (!ok || v > 0xFFFFFFFFull) return false;
    if (value) *value = static_cast<quint32>(v);
    return true;
}

int LineHeight(const QWidget* w) {
    const QFontMetrics fm(w->font());
    return qMax(fm.height(), fm.lineSpacing());
}

}  // namespace

CInputDialog::CInputDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    setObjectName(QStringLiteral("InputDialog"));
    setWindowTitle(QStringLiteral("Input"));
    setModal(true);
    resize(219, 171);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(4);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frameOuter = new QFrame(this);
    auto* inner = new QVBoxLayout(frameOuter);
    inner->setSpacing(5);
    inner->setContentsMargins(7, 7, 7, 7);
    groupBox_ = new QGroupBox(QStringLiteral("GroupBox"), frameOuter);
    auto* box = new QVBoxLayout(groupBox_);
    box->setSpacing(2);
    label_ = new QLabel(QStringLiteral("TextLabel"), groupBox_);
    box->addWidget(label_);
    auto* frame = new QFrame(groupBox_);
    auto* row = new QHBoxLayout(frame);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    lineEdit_ = new QLineEdit(frame);
    lineEdit_->setObjectName(QStringLiteral("lineEdit"));
    row->addWidget(lineEdit_);
    frameMinMax_ = new QFrame(frame);
    auto* minMax = new QHBoxLayout(frameMinMax_);
    minMax->setContentsMargins(0, 0, 0, 0);
    lineEditMin_ = new QLineEdit(frameMinMax_);
    lineEditMax_ = new QLineEdit(frameMinMax_);
    minMax->addWidget(lineEditMin_);
    minMax->addWidget(new QLabel(QStringLiteral("to"), frameMinMax_));
    minMax->addWidget(lineEditMax_);
    row->addWidget(frameMinMax_);
    comboBox_ = new QComboBox(frame);
    comboBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(comboBox_);
    box->addWidget(frame);
    // Says why the entry cannot be accepted (a number that does not convert).
    labelInvalid_ = new QLabel(groupBox_);
    labelInvalid_->setObjectName(QStringLiteral("labelInvalid"));
    labelInvalid_->setStyleSheet(QStringLiteral("color: #b22222"));
    labelInvalid_->hide();
    box->addWidget(labelInvalid_);
    frameTextEdit_ = new QFrame(groupBox_);
    auto* textLayout = new QVBoxLayout(frameTextEdit_);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textEdit_ = new QPlainTextEdit(frameTextEdit_);
    textEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit_->setFrameShape(QFrame::NoFrame);
    textLayout->addWidget(textEdit_);
    box->addWidget(frameTextEdit_);
    inner->addWidget(groupBox_);
    checkBox_ = new QCheckBox(QStringLiteral("CheckBox"), frameOuter);
    inner->addWidget(checkBox_);
    outer->addWidget(frameOuter);
    outer->addStretch();
    buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox_->setObjectName(QStringLiteral("buttonBox"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(-1, 0, -1, 9);
    buttons->addWidget(buttonBox_);
    outer->addLayout(buttons);

    frameTextEdit_->hide();
    checkBox_->hide();
    QPalette p = textEdit_->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    textEdit_->setPalette(p);
    textEdit_->setTabStopDistance(2 * QFontMetrics(font()).horizontalAdvance(u'0'));
    textEdit_->setTabChangesFocus(true);
    label_->hide();
    comboBox_->hide();
    frameMinMax_->hide();
    LayoutPass();

    connect(textEdit_, &QPlainTextEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    connect(lineEdit_, &QLineEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    connect(lineEdit_, &QLineEdit::textChanged, this, &CInputDialog::TextValueChanged);
    for (QLineEdit* e : {lineEditMin_, lineEditMax_})
        connect(e, &QLineEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    for (QLineEdit* e : {lineEdit_, lineEditMin_, lineEditMax_})
        connect(e, &QLineEdit::returnPressed, this, &CInputDialog::OnAcceptButtonClicked);
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &CInputDialog::OnAcceptButtonClicked);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &CInputDialog::OnRejectButtonClicked);
}

void CInputDialog::SetLabelText(const QString& text) {
    QString title = text;
    title.remove(u'&').remove(QLatin1String("..."));
    setWindowTitle(title);
}
void CInputDialog::SetGroupBoxTitle(const QString& text) {
    groupBox_->setTitle(text);
    groupBox_->setVisible(!text.isEmpty());
}
void CInputDialog::SetTextValue(const QString& text) { lineEdit_->setText(text); }
void CInputDialog::SetHintText(const QString& text) {
    textEdit_->setPlainText(text);
    textEdit_->setReadOnly(true);
    frameTextEdit_->setVisible(!text.isEmpty());
}
void CInputDialog::SetCheckBoxText(const QString& text) {
    checkBox_->setVisible(!text.isEmpty());
    checkBox_->setText(text);
}
void CInputDialog::SetAcceptButtonText(const QString& text) {
    if (QDialogButtonBox* box = FindButtonBox())
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(text);
}
void CInputDialog::SetMaxTextLength(int limit) {
    label_->setText(QStringLiteral("0/%1 characters").arg(limit));
    label_->show();
    limit_ = limit;
}
void CInputDialog::SetItems(const QStringList& items) {
    comboBox_->addItems(items);
    comboBox_->setCurrentIndex(0);
}
bool CInputDialog::IsCheckBoxChecked() const { return checkBox_->isChecked(); }

QDialogButtonBox* CInputDialog::FindButtonBox() const { return findChild<QDialogButtonBox*>(); }

void CInputDialog::UpdateButtons() {
    int width = 0;
    for (QAbstractButton* b : buttonBox_->buttons()) width = qMax(width, b->sizeHint().width());
    for (QAbstractButton* b : buttonBox_->buttons()) b->setMinimumWidth(width);
}

QPoint CInputDialog::GetPopupPos() const {
    QPoint centre;
    if (QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->rect();
        centre = active->mapToGlobal(QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2));
    } else {
        centre = QCursor::pos();
    }
    return QPoint(centre.x() - width() / 2, centre.y() - height() / 2 - style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

QSize CInputDialog::sizeHint() const {
    const QFontMetrics fm(textEdit_->font());
    const QRect box(0, 0, 999, 999);
    const QRect united = fm.boundingRect(box, 0, textEdit_->toPlainText()) |
                         fm.boundingRect(box, 0, windowTitle() + QStringLiteral("BUTTONS"));
    if (united.width() <= 0 || united.height() <= 0) return QDialog::sizeHint();
    return QSize(united.width() + 55, united.height() + 9 * LineHeight(this));
}

void CInputDialog::showEvent(QShowEvent*) { LayoutPass(); }

void CInputDialog::LayoutPass() {
    const int h = LineHeight(this);
    lineEdit_->setMinimumHeight(h + 8);
    comboBox_->setMinimumHeight(h + 12);
    UpdateButtons();
    resize(sizeHint());
    move(GetPopupPos());
}

bool CInputDialog::EntryValid() {
    validationMessage_.clear();
    if (valueKind_ == 1 && !ToUInt(lineEdit_->text(), nullptr))
        validationMessage_ = QStringLiteral("\"%1\" is not a number").arg(lineEdit_->text());
    if (valueKind_ == 2) {
        bool okMin = false, okMax = false;
        lineEditMin_->text().toDouble(&okMin);
        lineEditMax_->text().toDouble(&okMax);
        if (!okMin || !okMax)
            validationMessage_ = QStringLiteral("\"%1\" is not a number").arg(okMin ? lineEditMax_->text() : lineEditMin_->text());
    }
    labelInvalid_->setText(validationMessage_);
    labelInvalid_->setVisible(!validationMessage_.isEmpty());
    return validationMessage_.isEmpty();
}

void CInputDialog::OnTextValueChanged() {
    if (valueKind_ == 1 || valueKind_ == 2) {
        const bool valid = EntryValid();
        if (QDialogButtonBox* box = FindButtonBox())
            if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setEnabled(valid);
        return;
    }
    if (limit_ <= 0) return;
    QString text = lineEdit_->isVisible() ? lineEdit_->text() : textEdit_->toPlainText();
    if (text.size() > limit_) {
        text.truncate(limit_);
        textEdit_->setPlainText(text);
        QTextCursor cursor = textEdit_->textCursor();
        cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
        textEdit_->setTextCursor(cursor);
    }
    label_->setText(QStringLiteral("%1/%2 characters").arg(text.size()).arg(limit_));
}

void CInputDialog::OnAcceptButtonClicked() {
    // Return in an entry accepts even while the Ok button is disabled; an entry
    // that holds no valid number must not pass as 0, so the dialog stays open
    // and says why.
    if (!EntryValid()) return;
    SetOutcome(1);
    close();
}

void CInputDialog::OnRejectButtonClicked() {
    SetOutcome(0);
    close();
}

int CInputDialog::Run() {
    if (Unattended::ModalBlocked())  // nobody to type the value: cancelled
        return Unattended::AnswerWithoutAsking(windowTitle(), QStringLiteral("value input"), QStringLiteral("Cancel"), 0);
    LayoutPass();
    if (lineEdit_->isVisibleTo(this) && !lineEdit_->text().isEmpty()) lineEdit_->selectAll();
    exec();
    return GetResult();
}

QString CInputDialog::GetTextValue() {
    valueKind_ = 0;
    lineEdit_->show();
    comboBox_->hide();
    frameMinMax_->hide();
    return Run() == 1 ? lineEdit_->text() : QString();
}

QChar CInputDialog::GetCharValue() {
    valueKind_ = 0;
    lineEdit_->show();
    comboBox_->hide();
    frameMinMax_->hide();
    LayoutPass();
    lineEdit_->setMaxLength(1);
    const int result = Run();
    lineEdit_->setMaxLength(2147483647);
    return result == 1 && !lineEdit_->text().isEmpty() ? lineEdit_->text().at(0) : QChar();
}

QString CInputDialog::GetMultiLineText() {
    valueKind_ = 0;
    frameTextEdit_->show();
    comboBox_->hide();
    frameMinMax_->hide();
    lineEdit_->hide();
    textEdit_->setStyleSheet(QStringLiteral("background: white"));
    textEdit_->clear();
    textEdit_->setFrameShape(QFrame::StyledPanel);
    textEdit_->setFrameShadow(QFrame::Sunken);
    textEdit_->setReadOnly(false);
    textEdit_->setMinimumHeight(70);
    textEdit_->setFocus();
    return Run() == 1 ? textEdit_->toPlainText() : QString();
}

quint32 CInputDialog::GetUIntValue(bool* ok) {
    valueKind_ = 1;
    lineEdit_->show();
    comboBox_->hide();
    frameMinMax_->hide();
    quint32 value = 0;
    const bool accepted = Run() == 1 && ToUInt(lineEdit_->text(), &value);
    if (ok) *ok = accepted;
    return accepted ? value : 0;
}

bool CInputDialog::GetRangeValue(double& from, double& to) {
    valueKind_ = 2;
    frameMinMax_->show();
    lineEdit_->hide();
    comboBox_->hide();
    lineEditMin_->setText(QString::number(from, 'g', 6));
    lineEditMax_->setText(QString::number(to, 'g', 6));
    bool okMin = false, okMax = false;
    const bool accepted = Run() == 1;
    const double a = lineEditMin_->text().toDouble(&okMin), b = lineEditMax_->text().toDouble(&okMax);
    if (accepted && okMin && okMax) {
        from = a;
        to = b;
        return true;
    }
    from = to = 0;
    return false;
}

QString CInputDialog::GetItemValue() {
    valueKind_ = 0;
    comboBox_->show();
    comboBox_->setFocus();
    lineEdit_->hide();
    frameMinMax_->hide();
    return Run() == 1 ? comboBox_->currentText() : QString();
}
