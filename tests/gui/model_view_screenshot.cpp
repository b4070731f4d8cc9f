// Shows a docked tree window of the test model with its filter bar and total
// value bar: a typed filter, a range filter, an expanded item, sorting by value
// and fresh change marks. Saves the screen to the PNG named on the command
// line; run under xvfb-run to look at the table machinery.
#include "dock_window.h"
#include "filter_header_view.h"
#include "model_view_window.h"
#include "sort_filter.h"
#include "table_header.h"
#include "target_state.h"
#include "test_tree_model.h"
#include "tree_view.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include "screenshot_waits.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    CTableModel::g_IsTargetConnected = [] { return true; };
    CTableModel::g_StepJobsPending = [] { return false; };
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Kelvo"));
    main.resize(1000, 680);
    auto* dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Watch"));
    dock->setWindowTitle(QStringLiteral("Watch"));
    auto* window = new CModelViewWindow(dock, QStringLiteral("Watch"));
    auto* view = new CTreeView(window, true);
    auto* model = new TestTreeModel(view);
    model->Reset([](TestNode& root) {
        const char* names[] = {"adc_samples", "sensor_temp", "sensor_rh", "tick_count", "uart_rx_len", "sensor_vbat",
                               "motor_rpm", "sensor_lux", "error_flags", "sensor_pressure"};
        int i = 0;
        for (const char* n : names) {
            TestNode* t = root.Add(QString::fromLatin1(n), 37 * i * i + 5, i * 1.25, QStringLiteral("uint32_t @ 0x2000%1").arg(0x100 + 4 * i, 4, 16, QLatin1Char('0')));
            for (int j = 0; j < 4; ++j) t->Add(QStringLiteral("[%1]").arg(j), i * 100 + j * 7, j * 0.5, QStringLiteral("uint16_t"));
            ++i;
        }
        root.Add(QStringLiteral("<click to add>"), 0)->fixed = true;
    });
    window->SetView(view, true);
    window->SetModel(model);
    dock->setWidget(window);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    main.setCentralWidget(new QWidget);
    main.show();

    // Each step once what the one before showed is on the screen.
    kelvo::test::WhenShown({&main}, [&] {
        window->SetFilterBarShown(true);
        window->SetTotalValueBarShown(true);
        for (int c = 0; c < kColumnCount; ++c) window->ResizeColumnToContents(c);
        window->GetHeader()->resizeSection(kColName, 150);
        window->GetHeader()->resizeSection(kColNote, 170);
        kelvo::test::WhenShown({window->GetFilterHeader()}, [&] {
        CFilterHeaderView* fh = window->GetFilterHeader();
        fh->ApplyFilterText(kColName, QStringLiteral("sensor"));
        fh->ApplyFilterText(kColValue, QStringLiteral(">=100"));
        window->GetProxy()->InvalidateFilter();
        view->sortByColumn(kColValue, Qt::DescendingOrder);
        // First read: every value seen once; then two values change and a halt marks them.
        SetTargetPC(0x100);
        window->OnDeviceHaltDone(0x100, HALT_REASONS{});
        window->OnUpdateTimerTimeout();
        model->Deliver();
        model->SetValue(model->root.children[2].get(), 999);
        model->SetValue(model->root.children[6].get(), 4321);
        SetTargetPC(0x104);
        window->OnDeviceHaltDone(0x104, HALT_REASONS{});
        window->OnUpdateTimerTimeout();
        model->Deliver();
        window->ExpandItem(window->ToViewIndex(model->index(9, 0)));
        window->OnUpdateTimerTimeout();
        model->Deliver();
        fh->RefreshFilterTexts();
        fh->UpdateTotals();
        window->SelectItem(window->ToViewIndex(model->index(1, 0)));
        // The model's deliveries repainted: the events they queued handled, then the picture.
        kelvo::test::WhenShown({&main}, [&] {
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
            QApplication::exit(shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1);
        });
        });
    });
    return app.exec();
}
