#pragma once
/// The start, end and size boxes of the memory range dialogs, kept consistent as
/// the user types into one of them. The dialogs differ only in where a range
/// must end and how they write numbers, which they hand in.

#include <QString>

#include <cstdint>
#include <functional>

class QLineEdit;

/// The hexadecimal value of a box ("0x" allowed, blanks around ignored); 0 when
/// the text is not a number, and `ok` says which.
uint64_t ParseHexBox(const QString& text, bool* ok = nullptr);

class CMemRangeBoxes {
public:
    using FitsFn = std::function<bool(uint64_t start, uint64_t size)>;
    using TextFn = std::function<QString(uint64_t value)>;

    /// `fits` says whether a range of a non-zero size may be shown with its end;
    /// `address` writes the end box, `size` the size box after an end was typed.
    CMemRangeBoxes(QLineEdit* start, QLineEdit* end, QLineEdit* size, FitsFn fits, TextFn address, TextFn sizeText);

    uint64_t Start() const;
    uint64_t Size() const;
    /// True when all three boxes hold hexadecimal numbers (an empty box does not).
    bool AllParse() const;

    /// The end from the start and a non-zero size; cleared when the range does not fit.
    void StartEdited();
    /// As StartEdited; a size that is not a number or 0 puts the start into the end box.
    void SizeEdited();
    /// The size from start and end; cleared when the end lies below the start.
    void EndEdited();

private:
    QLineEdit* start_;
    QLineEdit* end_;
    QLineEdit* size_;
    FitsFn fits_;
    TextFn address_;
    TextFn sizeText_;
};
