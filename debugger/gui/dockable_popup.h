#pragma once
/// `CDockablePopup`: a top-level pop-up that belongs to an owner widget, can be
/// dragged by any spot that is not a control, and snaps into the owner's
/// top-right corner when dropped close to it. `CDocTabWidget`: the source
/// window's document switcher (most recently active first, Ctrl+Tab steps,
/// releasing Ctrl opens the chosen document).
#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;
class QListWidget;

class CDockablePopup : public QWidget {
public:
    explicit CDockablePopup(QWidget* parent = nullptr);
    ~CDockablePopup() override;
    /// The parent widget, else the owner set by the creator.
    QWidget* GetOwner() const;
    /// Moves the top-left corner to a global position; snaps into the owner's top-right corner.
    void MoveTo(const QPoint& globalPos);
    /// Drags the pop-up; every event continues to its target.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* Owner = nullptr;

protected:
    QPoint pressPos_;
    QPoint startPos_;
    bool dragging_ = false;
    bool onControl_ = false;
};

class CDocTabWidget : public CDockablePopup {
    Q_OBJECT
public:
    /// Item role holding the full path of an entry.
    static constexpr int PathRole = Qt::UserRole + 1;

    explicit CDocTabWidget(QWidget* parent = nullptr);
    QString GetCurrentPath() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QFrame* FrameOuter = nullptr;
    QFrame* FrameHeader = nullptr;
    QLabel* labelFileName = nullptr;
    QListWidget* listWidget = nullptr;
    QFrame* frameFooter = nullptr;
    QLabel* labelFileType = nullptr;
    QLabel* labelDirPath = nullptr;

signals:
    void DocumentSelected(const QString& path);

public slots:
    void OnDocumentOpened(const QString& path);
    void OnDocumentClosed(const QString& path);
    void OnActiveDocumentChanged(const QString& path);
    void OnCurrentRowChanged(int row);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void InsertEntry(int row, const QString& path);
    void RemoveEntry(const QString& path);
};
