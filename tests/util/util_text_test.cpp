// Decoding of file bytes and line-end conversion.

#include <gtest/gtest.h>

#include <QStringEncoder>

#include "util_text.h"

// Rows pair raw bytes with the text they must decode to. The Latin-1 row works as a fallback
// because E9 opens a multi-byte sequence in UTF-8, and a line feed cannot continue one.
TEST(UtilDecodeText, ByteOrderMarksAndFallbacks) {
    const QString text = QStringLiteral("Grüße, Ωmega\n");
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected;
    };
    // Converting to QByteArray inside the lambda matters: encode() returns a lazy object that
    // still needs the encoder, which dies on return.
    auto encode = [&](QStringConverter::Encoding e, bool mark) {
        QStringEncoder enc(e, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(enc.encode(text));
    };
    const Case cases[] = {
        {"UTF-8", encode(QStringConverter::Utf8, false), text},
        {"UTF-8 with mark", encode(QStringConverter::Utf8, true), text},
        {"UTF-16LE with mark", encode(QStringConverter::Utf16LE, true), text},
        {"UTF-16BE with mark", encode(QStringConverter::Utf16BE, true), text},
        {"UTF-32LE with mark", encode(QStringConverter::Utf32LE, true), text},
        {"Latin-1 without mark", QByteArray("caf\xE9\n"), QStringLiteral("café\n")},
        {"empty", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString codec;
        EXPECT_EQ(UtilDecodeText(c.bytes, &codec), c.expected);
        // A codec name is reported for empty input too.
        EXPECT_FALSE(codec.isEmpty());
    }
}

TEST(UtilConvertLineEnds, Modes) {
    // One lone CR, one lone LF and one CRLF pair, so each mode meets all three forms.
    const QString mixed = QStringLiteral("a\rb\nc\r\nd");
    EXPECT_EQ(UtilConvertLineEnds(mixed, 0), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(UtilConvertLineEnds(mixed, 1), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(UtilConvertLineEnds(mixed, 2), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(UtilConvertLineEnds(mixed, 3), mixed);
    // CR, CRLF, LF: the second CR pairs with the LF after it, giving three line ends, not four.
    EXPECT_EQ(UtilConvertLineEnds(QStringLiteral("\r\r\n\n"), 0), QStringLiteral("\r\n\r\n\r\n"));
    EXPECT_EQ(UtilConvertLineEnds(QStringLiteral("\r\r\n\n"), 1), QStringLiteral("\n\n\n"));
}
