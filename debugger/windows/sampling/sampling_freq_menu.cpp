#include "sampling_freq_menu.h"

#include <QComboBox>
#include <QMenu>
#include <QPointer>

QMenu* BuildSamplingFreqMenu(QComboBox* combo, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Sampling Fre&quency"), parent);
    for (int i = 0; i < combo->count(); ++i) {
        QAction* a = menu->addAction(combo->itemText(i));
        a->setCheckable(true);
        a->setChecked(i == combo->currentIndex());
    }
    QPointer<QComboBox> target(combo);
    QObject::connect(menu, &QMenu::triggered, menu, [menu, target](QAction* action) {
        if (target) target->setCurrentIndex(static_cast<int>(menu->actions().indexOf(action)));
    });
    return menu;
}
