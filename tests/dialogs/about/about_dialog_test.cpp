// The about dialog: the template's sizes follow the application font (the
// "11pt" step meets what the "9pt" step wrote), the placeholders are filled, and
// the dialog built offscreen shows the texts it was given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

#include "about_dialog.h"

namespace {

const AboutTexts kTexts{QStringLiteral("Kelvo (x64)"), QStringLiteral("V1.02a"), QStringLiteral("2026-02-03"),
                        QStringLiteral("04:05:06"), 2026};

// The font sizes the HTML names, in order of first appearance.
QStringList Sizes(const QString& html) {
    QStringList sizes;
    for (const auto& m : QRegularExpression(QStringLiteral("font-size:(\\d+)pt")).globalMatch(html))
        if (!sizes.contains(m.captured(1))) sizes << m.captured(1);
    sizes.sort();
    return sizes;
}

TEST(AboutDialog, FontSizesFollowTheApplicationFont) {
    const QString html = QStringLiteral("<span style=\"font-size:11pt;\">a</span><span style=\"font-size:9pt;\">b</span>"
                                        "<body style=\"font-family:'MS Shell Dlg 2';\">");
    const struct {
        int pointSize;
        QStringList sizes;
    } cases[] = {
        {9, {"11", "9"}},
        {10, {"10", "12"}},
        {11, {"13"}},  // the 9-point spans became 11 first, then 13 with the rest
        {8, {"10", "8"}},
    };
    for (const auto& c : cases) {
        const QString out = CAboutDialog::FillTemplate(html, c.pointSize, QStringLiteral("DejaVu Sans"), kTexts);
        EXPECT_EQ(Sizes(out), c.sizes) << c.pointSize;
        EXPECT_TRUE(out.contains(QLatin1String("'DejaVu Sans'"))) << c.pointSize;
    }
}

TEST(AboutDialog, ShowsTheProductVersionBuildAndCopyright) {
    CAboutDialog dialog;
    dialog.FillText(kTexts);
    const QString text = dialog.textEdit->toPlainText();
    for (const char* expected : {"Kelvo (x64)", "V1.02a", "Compiled on:", "2026-02-03", "04:05:06", "2024-2026"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << " in " << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('$'))) << "every placeholder is filled";
    EXPECT_EQ(dialog.windowTitle(), "About Kelvo");
    EXPECT_EQ(dialog.buttonClose->text(), "  OK  ");
    EXPECT_EQ(dialog.objectName(), "AboutDialog");
    EXPECT_EQ(CAboutDialog::CopyrightLine(987), "Copyright (c) Tolvan 2024-0987") << "four digits, leading zeros";
}

}  // namespace
