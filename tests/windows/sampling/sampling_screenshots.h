#pragma once
// Screenshots of the data sampling window's two tabs and of a graph pane with
// its sampled curves, for the sampling tests that run with real samples.
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "graph_painter.h"
#include "plot_test_pane.h"
#include "sample_table_widget.h"

// With KELVO_SHOT_DIR set (a screenshot run under xvfb), the window's two tabs
// and a graph pane with the sampled curves are saved there as PNG files.
inline void SaveScreenshots(CDataSamplingWindow* window) {
    const QString dir = qEnvironmentVariable("KELVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window->resize(760, 420);
    window->show();
    window->SetVisibleTab(1);
    window->FitSetupColumns();  // as the periodic refresh does
    for (int tab = 0; tab < 2; ++tab) {
        window->SetVisibleTab(tab);
        if (tab == 1) window->SampleTable()->ScrollToRow(0);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        window->grab().save(dir + (tab ? QStringLiteral("/data_sampling_samples.png") : QStringLiteral("/data_sampling_setup.png")));
    }
    QWidget pane;
    pane.resize(820, 320);
    TestControls controls(&pane);
    TestPane graph(&pane, controls, 0, 0, 800, 300, true);
    static_cast<CGraphPainter*>(graph.painter)->GraphId = 0;
    const uint64_t n = DataSampleCount();
    const auto [lo, hi] = static_cast<CGraphPainter*>(graph.painter)->GetValueRange(0, INT64_MAX);
    g_testRange = {0, DataSampleTime(n - 1), lo, hi};
    controls.pin->setCurrentIndex(0);
    controls.timeScale->setCurrentIndex(kTimeScaleFitWidth);
    graph.handler->UpdateViewportAndSteps();
    graph.handler->ScrollTo(0, lo);
    graph.handler->SetCursorTime(DataSampleTime(n / 2));
    graph.handler->UpdateViewportAndSteps();
    pane.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    graph.painter->grab().save(dir + QStringLiteral("/data_graph_two_curves.png"));
    window->hide();
}

