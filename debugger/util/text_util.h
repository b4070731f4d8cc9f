#pragma once
/// Small stateless operations on Qt strings shared by windows, script commands
/// and exports: quoting, escaping of command parameters, temporary UTF-8 strings
/// for the plain-function layers, decoding of file bytes, words and include names
/// under a cursor, tabs and columns, line ends, word wrapping and list helpers.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/// Without one leading and one trailing double quote (each only when present).
QString UtilUnquote(const QString& text);
/// UtilUnquote of the text, wrapped in double quotes.
QString UtilQuote(const QString& text);
/// Quoted when it holds a space and is not already quoted; "" stays "".
QString UtilQuoteIfBlanks(const QString& text);
/// True when the first and the last character are double quotes.
bool UtilIsQuoted(const QString& text);
/// CSV-like field: numbers, quoted and empty texts unchanged; otherwise inner
/// quotes doubled and the whole text quoted.
QString UtilQuoteEscaped(const QString& text);
/// "(" + text + ")", or "" for an empty text.
QString UtilParenthesize(const QString& text);
/// Command-parameter escaping: a backslash before each double quote, backslashes
/// doubled outside quotes.
QString UtilEscapeQuotes(const QString& text);
/// The inverse of UtilEscapeQuotes. The first error sets `errorPos` (else -1) and
/// `errorText` (the offending backslash sequence); either may be null.
QString UtilUnescapeQuotes(const QString& text, int* errorPos, QString* errorText);

/// NUL-terminated UTF-8 form in the next of 16 ring slots: valid until 16 further
/// conversions. "" for an empty text, or null with `nullForEmpty`. GUI thread only;
/// other threads convert into buffers of their own.
const char* UtilToUtf8(const QString& text, bool nullForEmpty = false);
/// Bytes decoded with the locale's codec; with invalid characters, again with the
/// codec named by a byte-order mark (UTF-8/16/32; Latin-1 without one). The codec
/// used is returned through `codecName` when given.
QString UtilDecodeText(const QByteArray& bytes, QString* codecName = nullptr);
/// 8-bit form keeping only 0x20-0x7E, tab, LF and CR.
QByteArray UtilToPrintableText(const QString& text);
/// The text without control characters (C0, DEL, C1) except tab, LF and CR; every
/// other character, outside ASCII too, stays.
QString UtilWithoutControlChars(const QString& text);

/// The first space-separated word after leading white space.
QString UtilFirstWord(const QString& text);
/// The run of word characters (letters, digits, '_', '#') around `pos`.
QString UtilGetWordAt(const QString& text, int pos, int* start, int* length);
/// The name between "" or <> on the line that holds `pos` (include-style).
QString UtilGetQuotedNameAt(const QString& text, int pos, int* start, int* length);
/// Tabs replaced by spaces to the next multiple of `tabWidth`, counting columns
/// from `startColumn`; a tab width of 0 removes tabs.
QString UtilExpandTabs(const QString& text, int tabWidth, int startColumn);
/// Display column after the first min(index, length) characters of the line.
int UtilTextColumnWidth(const QString& line, int index, int tabWidth);
/// -1, then the index of every line feed.
QList<int> UtilLineEndOffsets(const QString& text);
/// Mode 0: every line end becomes CR LF; modes 1 and 2: LF; other modes: unchanged.
QString UtilConvertLineEnds(const QString& text, int mode);
/// Lines of at most 46 characters, filled greedily; a longer word stands alone.
QStringList UtilWrapText(const QString& text);

/// Tokens between spaces; spaces inside double quotes do not split; quotes stay.
QStringList UtilSplitArgs(const QString& text);
/// Ordered by lower-case form; of entries equal when lower-cased the last stays.
void UtilSortCaseInsensitive(QStringList& list);
/// Keeps the entries whose trimmed text contains none of the patterns
/// (case-sensitive substrings, or regular expressions with the flag).
void UtilRemoveMatching(QStringList& list, const QStringList& patterns, bool regex);
/// `other` followed by `list`.
void UtilPrependList(QStringList& list, const QStringList& other);
/// Share of each lower-case ASCII letter in English text, in percent.
const QHash<QChar, float>& UtilGetLetterFrequencies();
