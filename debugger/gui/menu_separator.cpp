/*
 * Paints a section title in a rounded bar and hands the widget to a menu through a widget action;
 * Title is read at paint time, so it can be set after construction.
 */
#include "menu_separator.h"

#include <QBoxLayout>
#include <QPainter>
#include <QWidgetAction>

#include "preference_fonts.h"

CMenuSeparator::CMenuSeparator(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setLayout(new QBoxLayout(QBoxLayout::LeftToRight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(GuiUtil::GetLineHeight(FONT_APP) + 4);
}

QWidgetAction* CMenuSeparator::CreateAction(QObject* parent) {
    auto* action = new QWidgetAction(parent);
    // The action takes ownership of this separator, so deleting the action deletes the separator
    // too.
    action->setDefaultWidget(this);
    return action;
}

void CMenuSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().color(QPalette::Mid));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRoundedRect(r, 4, 4, Qt::AbsoluteSize);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Title);
}
