#pragma once
/// Long work a file drives (a program's tables, a register description) runs on
/// a thread of Qt's pool while the GUI thread goes on serving its events, so
/// that windows repaint, keys are served and the automation port answers.
/// Work longer than a second shows its progress in the status bar. Either the
/// caller waits for the work in a local event loop (Run) or the work's end is
/// announced on the GUI thread (Start).

#include <QString>

#include <functional>

namespace BesideGui {

/// Runs fn on the GUI thread before the work's end is handled there; posted
/// after that it is dropped.
using PostToGui = std::function<void(std::function<void()> fn)>;
using Work = std::function<void(const PostToGui& post)>;

/// Starts work on Qt's thread pool and returns at once; done runs on the GUI
/// thread once the work has returned and its progress is taken down. permille
/// (0..1000) is read on the GUI thread every 100 ms once the progress shows,
/// progressText beside it. The caller guards against starting the same work
/// again from input served meanwhile.
void Start(const Work& work, const QString& progressText, const std::function<int()>& permille,
           const std::function<void()>& done);

/// Start, and returns when the work has returned; the calling (GUI) thread
/// serves every event meanwhile in a local event loop, a quit of the
/// application included (the work still ends first).
void Run(const Work& work, const QString& progressText, const std::function<int()>& permille);

}  // namespace BesideGui
