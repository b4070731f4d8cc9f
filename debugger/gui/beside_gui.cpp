/*
 * Runs work on a pool thread while its progress, posted calls and end are handled on the GUI
 * thread. Start shares one Job between the worker and the queued calls; Run builds on Start and
 * waits in a local event loop. Calls posted to qApp are served in order, so what the work posts
 * before returning comes ahead of End.
 */
#include "beside_gui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <future>
#include <memory>

#include "status_bar.h"

namespace BesideGui {
namespace {

constexpr int kProgressDelayMs = 1000;  // work shorter than this shows no progress
constexpr int kProgressPeriodMs = 100;

// One piece of work: its progress display and its end, on the GUI thread.
struct Job {
    QString progressText;
    std::function<int()> permille;
    std::function<void()> done;
    QTimer progress;
    QElapsedTimer elapsed;
    bool progressShown = false;
    bool ended = false;

    void Tick() {
        CStatusBar* status = CStatusBar::GetInstance();
        if (!progressShown) {
            // Work of 250 ms gets two ticks and shows nothing; for work of 3 s the first tick at
            // or after 1000 ms opens the display.
            if (elapsed.elapsed() < kProgressDelayMs) return;
            status->SetProgressMessage(progressText);
            status->StartProgress(0, 1000);
            progressShown = true;
        }
        status->SetProgressValue(permille ? permille() : 0);
    }
    void End() {
        ended = true;
        progress.stop();
        if (progressShown) {
            CStatusBar::GetInstance()->SetProgressMessage(QString());
            CStatusBar::GetInstance()->EndProgress();
        }
        // Called last, so that done finds the status bar free and can start further work.
        if (done) done();
    }
};

}  // namespace

void Start(const Work& work, const QString& progressText, const std::function<int()>& permille,
           const std::function<void()>& done) {
    auto job = std::make_shared<Job>();
    job->progressText = progressText;
    job->permille = permille;
    job->done = done;
    job->progress.setInterval(kProgressPeriodMs);
    // The raw pointer avoids a cycle: a shared pointer held by the job's own timer would keep the
    // job alive for good.
    QObject::connect(&job->progress, &QTimer::timeout, [j = job.get()] { j->Tick(); });
    job->elapsed.start();
    job->progress.start();
    QThreadPool::globalInstance()->start([job, work] {
        const PostToGui post = [job](std::function<void()> fn) {
            QMetaObject::invokeMethod(qApp, [job, fn = std::move(fn)] { if (!job->ended) fn(); }, Qt::QueuedConnection);
        };
        work(post);
        QMetaObject::invokeMethod(qApp, [job] { job->End(); }, Qt::QueuedConnection);
    });
}

void Run(const Work& work, const QString& progressText, const std::function<int()>& permille) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> result = finished->get_future();
    // The queued calls share this pointer rather than the loop's address, because they can be
    // served after Run has returned and its loop is gone; null tells them so.
    auto loop = std::make_shared<QEventLoop*>(nullptr);
    QEventLoop local;
    *loop = &local;
    Start([work, finished, loop](const PostToGui& post) {
              // What the work posts runs while the caller waits, not after.
              work([&post, loop](std::function<void()> fn) { post([loop, fn = std::move(fn)] { if (*loop) fn(); }); });
              finished->set_value();
          },
          progressText, permille, [loop] { if (*loop) (*loop)->quit(); });
    // If the work ends between this check and exec, the quit is not lost: End is queued to this
    // thread and is served inside the loop.
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) local.exec();
    *loop = nullptr;
    // A quit of the application ends every event loop: the work still ends first.
    result.get();
}

}  // namespace BesideGui
