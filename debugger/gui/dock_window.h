#pragma once
/// The dock that holds each debug window: a highlighted title while its window
/// has the focus, the window's own title and saved size, the window's shortcuts,
/// closing through the Window.Close command, a floating dock kept reachable on
/// its screen, and the layout queries (area, column, row, tab index, frame
/// position) that window-state persistence records.

#include <QDockWidget>
#include <QList>
#include <QRect>

class QMainWindow;

class CDockWindow : public QDockWidget {
    Q_OBJECT
public:
    /// Area code of a floating dock.
    static constexpr int kFloatingArea = 22;

    explicit CDockWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::SubWindow);

    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return highlighted_; }
    int GetDockArea() const;
    int GetColumn() const;
    int GetRow() const;
    int GetFrameX() const;
    int GetFrameY() const;
    int GetTabIndex() const;
    int GetConfiguredUserSetting(int setting) const;
    QSize GetMinimumTitleSize() const;
    void KeepOnScreen();
    QSize sizeHint() const override;

    static QDockWidget* GetShownTabSibling(const QDockWidget* dock);
    static QList<CDockWindow*> GetVisibleDocks(QMainWindow* main, int area);
    static QList<int> GetColumnPositions(QMainWindow* main, int area);
    static QList<int> GetRowPositions(QMainWindow* main, int area);
    /// Where a floating frame goes: unchanged (as `frame.topLeft()`) when at
    /// least 30 x 30 pixels of it lie on one of the screens' available areas,
    /// else centred on the area of `home` (the screen the dock is on).
    static QPoint KeepOnScreenPosition(const QRect& frame, const QList<QRect>& available, const QRect& home);

    static const char* const kNormalStyle;
    static const char* const kHighlightedStyle;

public slots:
    void OnScreenCountChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QMainWindow* MainWindow() const;
    int FrameLeft() const;
    int FrameTop() const;

    bool highlighted_ = false;
};
