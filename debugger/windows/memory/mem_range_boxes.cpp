/*
 * Parses the three hexadecimal boxes of a memory range and recomputes one from the other two. Each
 * handler writes a box other than the one that was edited, so typed text is not replaced: edits of
 * start or size set the end, and edits of the end set the size.
 */
#include "mem_range_boxes.h"

#include <QLineEdit>

uint64_t ParseHexBox(const QString& text, bool* ok) {
    bool parsed = false;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    const uint64_t v = t.toULongLong(&parsed, 16);
    if (ok) *ok = parsed;
    return parsed ? v : 0;
}

CMemRangeBoxes::CMemRangeBoxes(QLineEdit* start, QLineEdit* end, QLineEdit* size, FitsFn fits, TextFn address,
                               TextFn sizeText)
    : start_(start), end_(end), size_(size), fits_(std::move(fits)), address_(std::move(address)),
      sizeText_(std::move(sizeText)) {}

uint64_t CMemRangeBoxes::Start() const { return ParseHexBox(start_->text()); }
uint64_t CMemRangeBoxes::Size() const { return ParseHexBox(size_->text()); }

// The 17-digit size that EndEdited writes for the whole space exceeds 64 bits, so it does not
// parse and the answer is false.
bool CMemRangeBoxes::AllParse() const {
    bool a = false, e = false, s = false;
    ParseHexBox(start_->text(), &a);
    ParseHexBox(end_->text(), &e);
    ParseHexBox(size_->text(), &s);
    return a && e && s;
}

void CMemRangeBoxes::StartEdited() {
    const uint64_t s = Start(), n = Size();
    // The end is the last address inside the range: start 0x1000 with size 0x100 gives 0x10FF.
    if (n != 0 && fits_(s, n)) end_->setText(address_(s + n - 1));
    else end_->clear();
}

void CMemRangeBoxes::SizeEdited() {
    bool ok = false;
    const uint64_t n = ParseHexBox(size_->text(), &ok);
    const uint64_t s = Start();
    if (!ok || n == 0) end_->setText(address_(s));
    else if (fits_(s, n)) end_->setText(address_(s + n - 1));
    else end_->clear();
}

void CMemRangeBoxes::EndEdited() {
    const uint64_t s = Start(), e = ParseHexBox(end_->text());
    if (e < s) {
        size_->clear();
        return;
    }
    const uint64_t size = e - s + 1;
    // The whole 64-bit space has a size that does not fit 64 bits: say it as such a count.
    size_->setText(size == 0 ? QStringLiteral("10000000000000000") : sizeText_(size));
}
