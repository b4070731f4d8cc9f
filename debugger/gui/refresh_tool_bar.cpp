/*
 * Builds a window's refresh tool bar and converts rate texts to hertz and hertz to positions in
 * the rate box, the latter tied to the order of kRates.
 */
#include "refresh_tool_bar.h"

#include "small_boxes.h"
#include "window.h"

#include <QLabel>
#include <QToolBar>

namespace {
const char* const kRates[] = {" 1 Hz", " 2 Hz", " 5 Hz"};
}  // namespace

CComboBox* AddRefreshToolBar(CWindow* window) {
    auto* bar = new QToolBar(window);
    bar->setMovable(false);
    auto* spacer = new QLabel(bar);
    // The empty label takes the spare width and so pushes the rate box and the actions to the
    // right end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addWidget(new QLabel(QObject::tr("Refresh: "), bar));
    auto* rates = new CComboBox(bar);
    rates->setFrame(false);
    for (const char* rate : kRates) rates->addItem(QString::fromLatin1(rate));
    rates->setCurrentIndex(1);
    // Done after the items are added, since the size hint follows from their texts.
    rates->setMinimumWidth(int(rates->minimumSizeHint().width() * 1.33));
    bar->addWidget(rates);
    for (QAction* a : {window->ui.actionWinSetRefreshWhenRunning, window->ui.actionWinSetRefreshWhenHalted,
                       window->ui.actionWinRefresh})
        if (a) bar->addAction(a);
    bar->setFixedHeight(window->fontMetrics().height() + 9);
    window->addToolBar(bar);
    bar->hide();
    return rates;
}

int RefreshRateOfText(const QString& text) {
    // Reading the whole text as a number would give 0 for " 2 Hz".
    const QString t = text.trimmed();
    qsizetype end = 0;
    while (end < t.size() && (t[end].isDigit() || t[end] == QLatin1Char('.'))) ++end;
    // The cast drops decimals, so 2.5 gives 2; without leading digits the text is empty and
    // converts to 0.
    return int(t.left(end).toDouble());
}

int RefreshRateEntry(int hz) { return hz == 2 ? 1 : hz == 5 ? 2 : 0; }
