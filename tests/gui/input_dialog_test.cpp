// The input dialog answered by a timer: numbers that do not convert are
// refused with a message instead of passing as 0; the other getters.
#include <gtest/gtest.h>

#include "input_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
// Runs `steps` inside the dialog's modal loop.
void WhileShown(std::function<void(CInputDialog*)> steps) {
    // The zero timer fires only when an event loop runs, so WhileShown has to be called before the
    // getter that opens the dialog and blocks. The steps are copied into the lambda because this
    // function has returned by then.
    QTimer::singleShot(0, [=] {
        auto* d = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        steps(d);
    });
}
QPushButton* Ok(CInputDialog* d) { return d->FindButtonBox()->button(QDialogButtonBox::Ok); }
}  // namespace

TEST(InputDialog, UnsignedNumbers) {
    struct Case {
        const char* typed;
        bool valid;
        // The prefix picks the base: 017 is octal, 1*8+7 = 15, and 0x1F is 31. 4294967296 is one
        // more than a quint32 can hold and is refused. A typed "0" gives the same value as a
        // failure, so only the flag tells them apart.
        quint32 value;
    } cases[] = {{"42", true, 42}, {"017", true, 15}, {"0x1F", true, 31}, {"", false, 0}, {"abc", false, 0},
                 {"0", true, 0}, {"4294967296", false, 0}};
    for (const Case& c : cases) {
        CInputDialog dialog;
        bool okEnabled = false;
        QString message;
        WhileShown([&](CInputDialog* d) {
            d->LineEdit()->setText(QStringLiteral("1"));  // the check runs when the text changes
            d->LineEdit()->setText(QString::fromLatin1(c.typed));
            okEnabled = Ok(d)->isEnabled();
            QTest::keyClick(d->LineEdit(), Qt::Key_Return);  // Return accepts even with Ok disabled
            message = d->ValidationMessage();
            // Refused input leaves the dialog open, and without this click its modal loop would
            // not end. Accepted input has already closed it.
            if (d->isVisible()) d->FindButtonBox()->button(QDialogButtonBox::Cancel)->click();
        });
        // Starts as true, so the false expected for refused input has to be written by the getter.
        bool ok = true;
        const quint32 value = dialog.GetUIntValue(&ok);
        EXPECT_EQ(okEnabled, c.valid) << c.typed;
        EXPECT_EQ(ok, c.valid) << c.typed;
        EXPECT_EQ(value, c.value) << c.typed;
        if (!c.valid) {
            EXPECT_EQ(message, QStringLiteral("\"%1\" is not a number").arg(QLatin1String(c.typed)));
        }
        EXPECT_EQ(dialog.GetResult(), c.valid ? 1 : 0) << c.typed;
    }
}

TEST(InputDialog, TextCharacterListAndLimit) {
    {
        CInputDialog d;
        d.SetLabelText("&Find Text...");
        // The title is made from the label without the "&" mnemonic and the trailing dots.
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Find Text"));
        d.SetTextValue("main");
        WhileShown([](CInputDialog* dlg) { Ok(dlg)->click(); });
        EXPECT_EQ(d.GetTextValue(), QStringLiteral("main"));
    }
    {
        CInputDialog d;
        d.SetTextValue("xyz");
        WhileShown([](CInputDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
        // Leaving with Escape gives an empty text, not the preset "xyz".
        EXPECT_EQ(d.GetTextValue(), QString());
        // Escape is told apart from the Cancel button, which gives 0 in the number test.
        EXPECT_EQ(d.GetResult(), 2);
    }
    {
        CInputDialog d;
        d.SetTextValue("abc");
        WhileShown([](CInputDialog* dlg) { Ok(dlg)->click(); });
        EXPECT_EQ(d.GetCharValue(), QChar(u'a'));
    }
    {
        CInputDialog d;
        d.SetItems({"one", "two"});
        WhileShown([](CInputDialog* dlg) {
            dlg->ComboBox()->setCurrentIndex(1);
            Ok(dlg)->click();
        });
        EXPECT_EQ(d.GetItemValue(), QStringLiteral("two"));
    }
    {
        CInputDialog d;
        d.SetMaxTextLength(80);
        EXPECT_EQ(d.CounterLabel()->text(), QStringLiteral("0/80 characters"));
        WhileShown([](CInputDialog* dlg) {
            dlg->TextEdit()->setPlainText(QString(100, u'x'));
            Ok(dlg)->click();
        });
        // Of the 100 characters put in, the first 80 are kept, and the counter shows the shortened
        // length.
        EXPECT_EQ(d.GetMultiLineText(), QString(80, u'x'));
        EXPECT_EQ(d.CounterLabel()->text(), QStringLiteral("80/80 characters"));
    }
    {
        CInputDialog d;
        double from = 1234567, to = 0.5;
        WhileShown([](CInputDialog* dlg) {
            EXPECT_EQ(dlg->LineEditMin()->text(), QStringLiteral("1.23457e+06"));
            EXPECT_EQ(dlg->LineEditMax()->text(), QStringLiteral("0.5"));
            dlg->LineEditMax()->setText("lots");
            QTest::keyClick(dlg->LineEditMax(), Qt::Key_Return);
            EXPECT_TRUE(dlg->isVisible());  // refused
            dlg->LineEditMax()->setText("7");
            QTest::keyClick(dlg->LineEditMax(), Qt::Key_Return);
        });
        EXPECT_TRUE(d.GetRangeValue(from, to));
        // The field shows six significant digits, and the result is read back from that text. So
        // 1234567 returns as 1234570 although nobody edited it.
        EXPECT_EQ(from, 1234570.0);
        EXPECT_EQ(to, 7.0);
    }
}
