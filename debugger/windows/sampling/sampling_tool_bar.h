#pragma once
/// The tool bar the data and power sampling windows share: borderless, the "Sampling
/// Freq:  " label pushed to the right and the sampling frequency's box behind it.

#include <QString>
#include <QStringList>

class QComboBox;
class QToolBar;
class QWidget;

struct SamplingToolBar {
    QToolBar* bar = nullptr;
    QComboBox* frequency = nullptr;
};

/// A new tool bar under `parent` whose frequency box (object name `boxName`) offers
/// `options` and shows the first one that matches `current` as `match` compares them
/// (none when no option does). The caller connects the box.
SamplingToolBar MakeSamplingToolBar(QWidget* parent, const QString& boxName, const QStringList& options,
                                    const QString& current, Qt::MatchFlags match);
