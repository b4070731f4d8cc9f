#pragma once
/// One line of an output window (console, terminal, find results) as the text
/// viewer shows it: plain text, coloured spans over parts of it and a small map
/// of extra attributes. The viewer's line store owns the lines.
#include <QColor>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <cstdint>

/// One formatting span; invalid colours stand for the viewer's defaults.
struct TextSpan {
    int32_t start = 0;
    int32_t length = 0;  ///< may reach past the end of the text: drawing stops there
    QColor foreground;
    QColor background;
};

/// Attribute ids of a line.
enum FORMATTED_LINE_ATTR : int {
    LINE_ATTR_PREFIX = 0,      ///< text a store with "show prefix" puts in front of the line
    LINE_ATTR_TIME_STAMP = 1,  ///< the console's raw time stamp in microseconds
};

class CFormattedTextLine {
public:
    CFormattedTextLine(const QString& text, const QList<TextSpan>& spans);
    virtual ~CFormattedTextLine() = default;

    /// Each output is written only when given; the spans are a copy the caller may change.
    virtual void GetText(QString* text, QList<TextSpan>* spans) const;
    QVariant GetFormat(int id) const { return attributes_.value(id); }
    void SetFormat(int id, const QVariant& value) { attributes_.insert(id, value); }
    /// Replaces the character at `index` by `replacement` and moves or stretches the spans after it.
    void ReplaceChar(int index, const QString& replacement);
    /// Appends the text and spans of `other`; a span that continues the last one
    /// in the same colours extends it.
    void Append(const CFormattedTextLine& other);

    const QString& Text() const { return text_; }
    const QList<TextSpan>& Spans() const { return spans_; }
    /// For recolouring a stored line (a preference colour changed).
    QList<TextSpan>& Spans() { return spans_; }

private:
    QString text_;
    QList<TextSpan> spans_;
    QMap<int, QVariant> attributes_;
};

/// A console line with the message class that chose its colour.
class CFormattedTextLineConsole : public CFormattedTextLine {
public:
    using CFormattedTextLine::CFormattedTextLine;
    int32_t messageClass = 0;
    /// The line as an export writes it: without control characters, but with
    /// the characters outside ASCII that the shown text drops.
    QString exportText;
};

/// Location of a finding as the find-results window hands it back.
struct FindingLocation {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    bool operator==(const FindingLocation&) const = default;
};

/// One find result.
class CFinding : public CFormattedTextLine {
public:
    CFinding(const QString& text, const QList<TextSpan>& spans, int number, const FindingLocation& location)
        : CFormattedTextLine(text, spans), number(number), location(location) {}
    int32_t number = 0;
    FindingLocation location;
};

/// One find result in the instruction trace: location a, b, c are the line's run,
/// line and match column, number the match's length.
class CFindingTrace : public CFinding {
public:
    using CFinding::CFinding;
};

/// One find result in a source file; the point is the match's (column, line).
class CFindingSrc : public CFinding {
public:
    using CFinding::CFinding;
    QPoint point;
};
