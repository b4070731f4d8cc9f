#pragma once
/// Text utilities (`Util` functions) on Qt strings: decoding of file bytes and
/// line-end conversion.

#include <QByteArray>
#include <QString>

/// The bytes decoded with the locale's codec; when that meets invalid characters,
/// decoded again with the codec a byte-order mark names (UTF-8, UTF-16, UTF-32), or
/// Latin-1 without one. The name of the codec used goes to codecName when given.
QString UtilDecodeText(const QByteArray& bytes, QString* codecName = nullptr);

/// Line-end conversion. Mode 0: every line end (CR LF, LF, lone CR) becomes CR LF;
/// modes 1 and 2: CR LF and then lone CR become LF; any other mode: unchanged.
QString UtilConvertLineEnds(const QString& text, int mode);
