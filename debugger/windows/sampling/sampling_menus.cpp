#include "sampling_menus.h"
#include "action_ids.h"

#include <QComboBox>
#include <QMenu>
#include <QPointer>

#include "gui_actions.h"
#include "sample_table_widget.h"
#include "window.h"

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

QMenu* BuildSampleTableMenu(QComboBox* combo, CTableWidget* table, QAction* showToolbar, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addMenu(BuildSamplingFreqMenu(combo, menu));
    for (QAction* a : {table->actionGotoTime, table->actionExport})
        if (a) menu->addAction(a);
    if (QAction* reset = GetAction(ID_TIMELINE_RESET)) menu->addAction(reset);
    CWindow::AddMenuSeparator(menu, QString());
    menu->addAction(showToolbar);
    return menu;
}
