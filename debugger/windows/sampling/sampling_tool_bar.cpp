#include "sampling_tool_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QToolBar>

SamplingToolBar MakeSamplingToolBar(QWidget* parent, const QString& boxName, const QStringList& options,
                                    const QString& current, Qt::MatchFlags match) {
    SamplingToolBar t;
    t.bar = new QToolBar(parent);
    t.bar->setStyleSheet(QStringLiteral("QToolBar{border: 0px}"));
    auto* label = new QLabel(QStringLiteral("Sampling Freq:  "), t.bar);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    t.bar->addWidget(label);
    t.frequency = new QComboBox(t.bar);
    t.frequency->setObjectName(boxName);
    t.frequency->setFrame(false);
    t.frequency->addItems(options);
    const int at = t.frequency->findText(current, match);
    if (at >= 0) t.frequency->setCurrentIndex(at);
    t.bar->addWidget(t.frequency);
    return t;
}
