/*
 * Builds the About window in code and fills its text from values passed in. The constructor runs
 * SetupUi, which lays out a drawn logo, a text view and a button, and loads the template with its
 * placeholders still in it. FillText, called afterwards, reads the HTML back from the text view,
 * has FillTemplate set the font and put in the values, and writes the result back. Between the two
 * steps the text view holds the template, so the raw placeholders show until FillText has run.
 */
#include "about_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui_widgets.h"

namespace {

// The rich-text form of the dialog's text: placeholders in centred paragraphs,
// sizes written for a 9-point font in the family the form was drawn with.
const char kTemplate[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\np, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:7.8pt; font-weight:400; font-style:normal;\">\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:11pt;\">$PRODUCT$</span><span style=\" "
    "font-size:9pt;\"> </span></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt;\">The Holvex Debugger</span></p>\n"
    "<p align=\"center\" style=\"-qt-paragraph-type:empty; margin:0px;\"><span style=\" font-size:9pt;\"><br /></span></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt; font-weight:600;\">$VERSION$</span></p>\n"
    "<p align=\"center\" style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt;\">Compiled on:</span></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt; font-weight:600;\">$DATE$</span></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt;\">$TIME$</span></p>\n"
    "<p align=\"center\" style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt;\">$COPYRIGHT$</span></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt;\">Tolvan</span></p>\n"
    "<p align=\"center\" style=\" margin:0px;\"><span style=\" font-size:9pt;\">kelvo.example.org</span></p></body></html>";

// The maker's logo, drawn: a dark plate with the product's name.
QPixmap DrawLogo() {
    // The plate leaves a border of 10 pixels: 10 + 280 + 10 = 300 wide and 10 + 90 + 10 = 110
    // high.
    QPixmap logo(300, 110);
    // A new QPixmap has undefined content, so it is cleared first; the dialog's background then
    // shows through the border and around the rounded corners.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x23, 0x39, 0x5d));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(10, 10, 280, 90), 14, 14);
    // The plate was filled without a pen to have no outline. Text is drawn with the pen, so one
    // must be set again or the name would not appear.
    painter.setPen(QColor(0xbb, 0xde, 0xfb));
    QFont font = QApplication::font();
    font.setPointSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(10, 10, 280, 90), Qt::AlignCenter, QStringLiteral("Tolvan"));
    return logo;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) { SetupUi(); }

void CAboutDialog::SetupUi() {
    setObjectName(QStringLiteral("AboutDialog"));
    resize(400, 550);
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("magnifier-medium-left.png")));
    setModal(true);
    setWindowTitle(QStringLiteral("About Kelvo"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(7);
    layout->setContentsMargins(6, 6, 6, 7);

    // Each widget gets a parent as it is made, so Qt deletes it with the dialog and the raw member
    // pointers need no clean-up.
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setLineWidth(1);
    frame->setMidLineWidth(0);
    frame->setAutoFillBackground(true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    frameLayout->setSpacing(9);
    frameLayout->setContentsMargins(1, 1, 1, 1);

    auto* logoFrame = new QFrame(frame);
    logoFrame->setObjectName(QStringLiteral("frame_2"));
    logoFrame->setFrameShape(QFrame::NoFrame);
    auto* logoRow = new QHBoxLayout(logoFrame);
    logoRow->setObjectName(QStringLiteral("horizontalLayout"));
    logoRow->setSpacing(0);
    logoRow->setContentsMargins(0, 4, 0, 0);
    // Expanding spacers on both sides take up the spare width and keep the logo centred.
    logoRow->addSpacerItem(new QSpacerItem(14, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    labelTolvan = new QLabel(logoFrame);
    labelTolvan->setObjectName(QStringLiteral("labelTolvan"));
    // The pixmap is 300 wide, but the label is capped at 300 including a margin of 10 on each
    // side, so the scaled logo is drawn at most 280 wide.
    labelTolvan->setMaximumSize(300, 150);
    labelTolvan->setPixmap(DrawLogo());
    labelTolvan->setScaledContents(true);
    labelTolvan->setAlignment(Qt::AlignCenter);
    labelTolvan->setMargin(10);
    logoRow->addWidget(labelTolvan);
    logoRow->addSpacerItem(new QSpacerItem(15, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    frameLayout->addWidget(logoFrame);

    textEdit = new QTextEdit(frame);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    // Without text interaction or focus the view behaves like a label: its text cannot be selected
    // and Tab passes it by. Both scroll bars are off, so a longer template needs a taller dialog
    // to be seen whole.
    textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    textEdit->setFocusPolicy(Qt::NoFocus);
    textEdit->setFrameShape(QFrame::NoFrame);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setMaximumHeight(1000);
    textEdit->setHtml(QString::fromUtf8(kTemplate));
    frameLayout->addWidget(textEdit);
    frameLayout->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Maximum));
    layout->addWidget(frame);

    auto* buttonRow = new QWidget(this);
    buttonRow->setObjectName(QStringLiteral("widget"));
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonClose = new QPushButton(QStringLiteral("  OK  "), buttonRow);
    buttonClose->setObjectName(QStringLiteral("buttonClose"));
    buttons->addWidget(buttonClose);
    layout->addWidget(buttonRow);
}

// The year is padded with zeros to four digits: 2025 ends the line with "2024-2025", and the
// default year 0 with "2024-0000".
QString CAboutDialog::CopyrightLine(int year) {
    return QStringLiteral("Copyright (c) Tolvan 2024-") + QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

QString CAboutDialog::FillTemplate(QString html, int pointSize, const QString& family, const AboutTexts& texts) {
    // In this order: "9pt", then "11pt" (which also meets what the first made),
    // then the family.
    html.replace(QLatin1String("9pt"), QString::number(pointSize) + QLatin1String("pt"));
    // With point size 10 the sizes become 10 and 12. With point size 11, "9pt" turns into "11pt"
    // and this line then raises both to "13pt".
    html.replace(QLatin1String("11pt"), QString::number(pointSize + 2) + QLatin1String("pt"));
    html.replace(QLatin1String("MS Shell Dlg 2"), family);
    // The values go in after the font steps, so a product or version text that happens to contain
    // "9pt" or the old family name is left as it is.
    html.replace(QLatin1String("$PRODUCT$"), texts.product);
    html.replace(QLatin1String("$VERSION$"), texts.version);
    html.replace(QLatin1String("$DATE$"), texts.buildDate);
    html.replace(QLatin1String("$TIME$"), texts.buildTime);
    html.replace(QLatin1String("$COPYRIGHT$"), CopyrightLine(texts.buildYear));
    return html;
}

void CAboutDialog::FillText(const AboutTexts& texts) {
    const QFont font = QApplication::font();
    // pointSize() is -1 for a font sized in pixels. The fallback of 9 leaves the template's own 9
    // and 11 point sizes unchanged.
    const int size = font.pointSize() > 0 ? font.pointSize() : 9;
    // The input is the view's current text, not the constant, so the first call uses up the
    // placeholders and a later call finds none to replace.
    textEdit->setHtml(FillTemplate(textEdit->toHtml(), size, font.family(), texts));
    QPalette palette = textEdit->palette();
    // A text view paints its background with the Base colour; giving it the Window colour makes it
    // blend into the dialog.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    textEdit->setPalette(palette);
}
