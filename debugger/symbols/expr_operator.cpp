/*
 * Turns an operator's text into a working record: the constructor finds the text's table row
 * through a locked cache and copies it into the fields that Apply later switches on. Copies carry
 * that row, not the ranges read or the image of an earlier application.
 */
#include "expr_operator.h"

#include <QHash>
#include <QMutex>

const ExprOperatorRow ExprOperatorTable[40] = {
#include "expr_operators.inc"
};

namespace {

// Text -> row of the first equal row; texts that are no operator are not kept.
// Expressions are also parsed for type texts off the GUI thread, hence the lock.
int FindRow(const QString& text) {
    static QHash<QString, int> rows;
    static QMutex lock;
    QMutexLocker locker(&lock);
    auto it = rows.constFind(text);
    if (it != rows.cend()) return *it;
    // Table order decides between rows of equal text. A text without a row scans the whole table
    // at each call.
    for (int i = 0; i < int(std::size(ExprOperatorTable)); ++i) {
        if (text == QLatin1String(ExprOperatorTable[i].text)) {
            rows.insert(text, i);
            return i;
        }
    }
    return -1;
}

}  // namespace

CExprOperator::CExprOperator(const QString& t) {
    int row = FindRow(t);
    // The members keep their defaults, so id stays 0 and Apply returns EXPR_OP_ERR_NO_OPERATION.
    if (row < 0) return;
    const ExprOperatorRow& r = ExprOperatorTable[row];
    id = r.id;
    binary = r.binary;
    leftToRight = r.leftToRight;
    precedence = r.precedence;
    text = QString::fromLatin1(r.text);
}

CExprOperator::CExprOperator(const CExprOperator& o)
    : id(o.id), binary(o.binary), leftToRight(o.leftToRight), precedence(o.precedence), text(o.text) {}

CExprOperator& CExprOperator::operator=(const CExprOperator& o) {
    id = o.id;
    binary = o.binary;
    leftToRight = o.leftToRight;
    precedence = o.precedence;
    text = o.text;
    rangesRead.clear();
    image = CExprItem();
    constantOffsets = true;
    failedOperand = 0;
    return *this;
}

// ApplySign, ApplyNot and ApplyIncrement name their results with this: "'" applied to x gives
// "-x".
QString CExprOperator::WrittenText() const {
    if (text == QLatin1String("@")) return QStringLiteral("&");
    if (text == QLatin1String("`")) return QStringLiteral("*");
    if (text == QLatin1String("#")) return QStringLiteral("+");
    if (text == QLatin1String("'")) return QStringLiteral("-");
    return text;
}
