#include "code_profile_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cmath>

#include "code_profile_model.h"
#include "disassembly_window.h"
#include "model_view_window.h"
#include "preference_colors.h"
#include "sysvar.h"

namespace {
// Colour ids of the application colour table.
constexpr int kColorBadInstr = 11;
constexpr int kColorProgress = 22;
}  // namespace

void CCodeProfileItemDelegate::BarSpans(int left, int right, float first, float second, int* x1, int* x2) {
    const float w = float(right - left + 1);
    *x1 = int(w * first + float(left));
    *x2 = int((first + second) * w + float(left));
}

void CCodeProfileItemDelegate::DrawBar(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                       const QModelIndex& index) const {
    const QVariant data = index.data(CCodeProfileDataModel::kRoleBarData);
    if (!data.isValid()) return;
    const quint64 v = data.toULongLong();
    const float first = float((v >> 32) & 0xFFFF) / 10000.0f, second = float(v & 0xFFFF) / 10000.0f;
    QColor one = GuiUtil::GetPreferenceColor(kColorProgress);
    one.setAlpha(255);
    if (std::fabs(first - 1.0f) < 1e-15f)
        one.setHsv(one.hue(), std::min(255, int(2.5 * one.saturation())), one.value(), 255);
    const QColor two = GuiUtil::GetPreferenceColor(kColorBadInstr).lighter(170);
    QRect bar = option.rect.adjusted(1, 0, 1, 0);
    if (rect.left() > bar.left())
        bar.setLeft(bar.left() + QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth));
    painter->fillRect(bar, GuiUtil::GetBaseColor());
    int x1 = 0, x2 = 0;
    BarSpans(bar.left(), bar.right(), first, second, &x1, &x2);
    if (x1 > bar.left()) painter->fillRect(QRect(QPoint(bar.left(), bar.top()), QPoint(x1 - 1, bar.bottom())), one);
    if (x2 > x1) painter->fillRect(QRect(QPoint(x1, bar.top()), QPoint(x2 - 1, bar.bottom())), two);
}

void CCodeProfileItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                           const QString& text) const {
    const QModelIndex index = CellAt(rect);
    const QVariant background = CellBackground(index);
    const bool selected = background.value<QColor>() == GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT);
    const QColor marker = option.palette.color(QPalette::Text);
    DrawBar(painter, option, rect, index);
    if (marker == CCodeProfileDataModel::InstructionColor()) {
        DrawInstruction(painter, option, rect, index, selected);
        return;
    }
    CItemDelegate::drawDisplay(painter, option, rect, text);
    // A source line's number prefix, dimmed.
    if (marker != QColor(0, 0, 1, 255) || selected || CModelViewWindow::Preference(PREF_CP_SHOW_LINE_NUMBERS) == 0)
        return;
    const qsizetype colon = text.left(10).indexOf(QLatin1Char(':'));
    if (colon < 0) return;
    const QString prefix = text.left(colon + 1);
    const int width = option.fontMetrics.horizontalAdvance(prefix);
    painter->fillRect(QRect(rect.left() + 4, rect.top(), width, rect.height()),
                      background.value<QColor>().isValid() ? background.value<QColor>() : GuiUtil::GetBaseColor());
    painter->save();
    painter->setPen(GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 120));
    QApplication::style()->drawItemText(painter, rect.adjusted(4, 0, 0, 0), int(Qt::AlignLeft | Qt::AlignVCenter),
                                        option.palette, true, prefix, QPalette::NoRole);
    painter->restore();
}

void CCodeProfileItemDelegate::DrawInstruction(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QRect& rect, const QModelIndex& index, bool selected) const {
    const quint64 addr = index.data(CCodeProfileDataModel::kRoleStart).toULongLong();
    QRect line = rect;
    line.setRight(rect.left() + 1999);
    painter->save();
    painter->setFont(option.font);
    // Unselected rows keep the model's dimmed instruction colour for the plain parts.
    painter->setPen(selected ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : CCodeProfileDataModel::InstructionColor());
    const bool plain = selected || CModelViewWindow::Preference(PREF_CP_HIGHLIGHT_ASM) == 0;
    // Opaque: a lower alpha would fade the tokens in the plain text colour.
    CDisassemblyWindow::GetInstance()->PaintInstText(painter, line, addr, plain,
                                                     CModelViewWindow::Preference(PREF_CP_SHOW_ENCODINGS) != 0, false, 255);
    painter->restore();
}
