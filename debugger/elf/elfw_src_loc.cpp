/*
 * Gives the text forms of a location that need no program tables, and its character offset in the
 * document text supplied by an installed callback.
 */
#include "elfw_src_loc.h"

namespace {

CSrcLoc::DocumentTextFn g_DocumentText = nullptr;

// Static because callers get a reference, which must outlive the call.
const QString& EmptyText() {
    static const QString empty;
    return empty;
}

}  // namespace

void CSrcLoc::SetDocumentTextSource(DocumentTextFn fn) { g_DocumentText = fn; }

QString CSrcLoc::ToIdString() const { return QStringLiteral("%1: %2: %3").arg(file).arg(line).arg(column); }

QString CSrcLoc::FormatWithPrefix(const QString& prefix) const {
    QString text = prefix + QLatin1Char(':') + QString::number(line);
    if (column != 0) text += QLatin1Char(':') + QString::number(column);
    return text;
}

const QString& CSrcLoc::GetDocumentText(bool openIfNeeded) const {
    return g_DocumentText ? g_DocumentText(*this, openIfNeeded) : EmptyText();
}

int CSrcLoc::GetTextOffset() const {
    const QString& text = GetDocumentText(false);
    // Line 0 asks for 0xFFFFFFFF line breaks, which no text holds.
    const uint32_t breaks = line - 1u;
    qsizetype after = 0;
    for (uint32_t i = 0; i < breaks; ++i) {
        const qsizetype hit = text.indexOf(QLatin1Char('\n'), after);
        if (hit < 0) return -1;
        after = hit + 1;
    }
    qint64 offset = qint64(after) + qint64(column) - 1;
    if (offset < 0) offset = 0;
    if (offset >= qint64(text.size()) - 1) offset = qint64(text.size()) - 1;
    return int(offset);
}
