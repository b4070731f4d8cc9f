#pragma once
/// The one rich tool tip of the application: a title, an optional description
/// and a two-column list of name and value lines, shown next to the mouse
/// after a delay, kept on the screen, deaf to small mouse movements and hidden
/// by a watchdog once the mouse has left the application's windows.

#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class CToolTip : public QWidget {
    Q_OBJECT
public:
    static CToolTip* Instance();

    /// Clears the content and marks a pending hide (the window stays until the show timer fires).
    void Hide();
    /// Hides the tip at the next turn of the event loop.
    void HideLater();
    /// The description, wrapped to lines of at most 46 characters.
    void SetDetails(const QString& text);
    /// The table rows; a missing value is empty, values beyond the names are dropped.
    void SetLines(const QStringList& names, const QStringList& values);
    /// Requests a show at the global position after the delay (200 ms while visible).
    void ShowAt(const QPoint& globalPos, int delayMs);
    /// Whether the text fits between the mouse and the farther screen edge with room to spare.
    bool FitsBesideCursor(const QPoint& globalPos, const QString& text);

    QSize sizeHint() const override { return size_; }

    QString Title;

    // Read by tests and by callers that need to know what is pending.
    bool IsShowPending() const { return request_.pending && request_.show; }
    bool IsHidePending() const { return request_.pending && !request_.show; }
    const QString& GetDetails() const { return details_; }
    const QStringList& GetNames() const { return names_; }
    const QStringList& GetValues() const { return values_; }
    /// The header and description texts as the next show lays them out.
    QString HeaderText() const;
    QString BodyText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void OnShowTimerTimeout();
    void OnWatchdogTimerTimeout();

private:
    CToolTip();
    struct Request {
        bool pending = false;
        bool show = false;
        QPoint pos;
    };
    struct Bands {
        QRect header, body, table;
    };
    void UpdateMetrics();
    QRect TextRect(const QString& text) const;
    Bands Layout() const;
    QSize ComputeSize();

    QTimer showTimer_;
    QTimer watchdogTimer_;
    Request request_;
    QSize size_{-1, -1};
    int nameWidth_ = 0;
    int valueWidth_ = 0;
    int lineSpacing_ = 0;
    QPoint shownPos_;
    QStringList names_;
    QStringList values_;
    QString details_;
};
