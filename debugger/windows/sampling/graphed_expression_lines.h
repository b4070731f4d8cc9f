#pragma once
/// The "GraphedExpression" lines of the user file: one line per sampled
/// expression with its display format, memory zone, curve colour, y scale and
/// visibility.
///   GraphedExpression="counter", DisplayFormat=DISPLAY_FORMAT_HEX, Color=#e56a6f, YScale=2.5, Show=0
/// A quoted value is written as it is unless it holds a double quote, which is
/// doubled; a "," or "=" inside quotes belongs to the value, so every expression
/// text round-trips and plain lines keep their form.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

struct GraphedExpressionEntry {
    int reserved = 0;
    int displayFormat = 0;
    QString expression;
    QString memoryZone;
    double yScale = 1.0;
    bool shown = true;
    QColor colour = QColor(QStringLiteral("#000000"));
};

QString BuildGraphedExpressionLine(const GraphedExpressionEntry& entry);
/// The entries of the lines that start with "GraphedExpression=" (others are skipped).
QList<GraphedExpressionEntry> ParseGraphedExpressionLines(const QStringList& lines);
