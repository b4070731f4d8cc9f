/*
 * A draggable pop-up and the document switcher built on it. The pop-up filters the events of the
 * whole application: a press inside it records where a drag starts, moves reposition it through
 * MoveTo, and a release ends the drag, while the events still go on to their targets. The switcher
 * keeps one list entry per inserted path, reordered as documents are opened, closed and activated.
 * Its keys move the current row, the row change refills the three labels, and letting go of Ctrl
 * emits the current path and closes the pop-up.
 */
#include "dockable_popup.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "file_dialogs.h"
#include "gui_util.h"

namespace {

// Within this many pixels of the owner's top-right corner a dropped pop-up snaps into it.
constexpr int kSnapDistance = 14;

// qobject_cast also matches subclasses, so push and tool buttons count through QAbstractButton,
// and sliders and scroll bars through QAbstractSlider. A null widget gives false.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QCheckBox*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QLineEdit*>(w);
}

}  // namespace

// Qt::Popup carries the window flag, so the pop-up is a top-level window even when it has a
// parent.
CDockablePopup::CDockablePopup(QWidget* parent) : QWidget(parent, Qt::Popup) {
    // Presses on any child reach the filter, so the pop-up can be dragged by its labels and frames.
    qApp->installEventFilter(this);
}

CDockablePopup::~CDockablePopup() { qApp->removeEventFilter(this); }

// Null when there is neither a parent nor an Owner; MoveTo then skips the snapping, and the
// switcher is not centred when shown.
QWidget* CDockablePopup::GetOwner() const { return parentWidget() ? parentWidget() : Owner; }

void CDockablePopup::MoveTo(const QPoint& globalPos) {
    QWidget* owner = GetOwner();
    if (!owner) {
        move(globalPos);
        return;
    }
    // The snap test works in the owner's coordinates, where the corner is simply (r.right(), 0).
    QPoint p = owner->mapFromGlobal(globalPos);
    const QRect r = owner->rect();
    const int w = width();
    // Example: the owner is 800 wide (r.right() is 799) and the pop-up 200. Dropped at (590, 10),
    // its right edge is 9 pixels off and its top 10, so it snaps to (595, 2). At x = 613 the
    // distance is exactly 14 and it stays where it was dropped.
    if (std::abs(p.x() + w - r.right()) < kSnapDistance && std::abs(p.y()) < kSnapDistance) {
        p.setY(2);
        p.setX(r.right() - w - 4);
    }
    const QPoint global = owner->mapToGlobal(p);
    // A child pop-up (one with a parent) is placed in its parent's coordinates.
    move(isWindow() ? global : parentWidget()->mapFromGlobal(global));
}

// Runs for the events of all the application's widgets, so it must stay cheap and return false;
// returning true would swallow clicks meant for other widgets.
bool CDockablePopup::eventFilter(QObject* watched, QEvent* event) {
    Q_UNUSED(watched);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint global = me->globalPosition().toPoint();
        // The watched object may be any widget, so the hit test goes through global coordinates
        // instead of the event's local position.
        const QPoint local = mapFromGlobal(global);
        if (rect().contains(local)) {
            pressPos_ = global;
            // Moves add the whole distance from the press to this start, not steps to the current
            // place. Start (100, 100), press (120, 110), mouse now at (150, 115): the pop-up goes
            // to (130, 105). An event seen twice therefore gives the same position.
            startPos_ = mapToGlobal(QPoint(0, 0));
            dragging_ = QRect(startPos_, size()).contains(pressPos_);
            const QWidget* child = childAt(local);
            onControl_ = false;
            // The press may land on a widget inside a control, such as the line edit of an
            // editable combo box, so the parents up to the pop-up are tested too.
            for (const QWidget* w = child; w && w != this; w = w->parentWidget())
                if (IsControl(w)) onControl_ = true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(event);
        if ((me->buttons() & Qt::LeftButton) && dragging_ && !onControl_)
            MoveTo(startPos_ + (me->globalPosition().toPoint() - pressPos_));
    } else if (event->type() == QEvent::MouseButtonRelease) {
        dragging_ = false;
    }
    return false;
}

// ---- document switcher ---------------------------------------------------------

CDocTabWidget::CDocTabWidget(QWidget* parent) : CDockablePopup(parent) {
    setObjectName(QStringLiteral("DocTabWidget"));
    resize(546, 349);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    FrameOuter = new QFrame(this);
    FrameOuter->setObjectName(QStringLiteral("FrameOuter"));
    FrameOuter->setFrameShape(QFrame::Box);
    FrameOuter->setFrameShadow(QFrame::Plain);
    verticalLayout->addWidget(FrameOuter);
    auto* verticalLayout2 = new QVBoxLayout(FrameOuter);
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);
    FrameHeader = new QFrame(FrameOuter);
    FrameHeader->setObjectName(QStringLiteral("FrameHeader"));
    auto* verticalLayout3 = new QVBoxLayout(FrameHeader);
    verticalLayout3->setContentsMargins(9, 9, 9, 9);
    labelFileName = new QLabel(FrameHeader);
    labelFileName->setObjectName(QStringLiteral("labelFileName"));
    verticalLayout3->addWidget(labelFileName);
    verticalLayout2->addWidget(FrameHeader);
    listWidget = new QListWidget(FrameOuter);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setFrameShape(QFrame::NoFrame);
    listWidget->setUniformItemSizes(true);
    verticalLayout2->addWidget(listWidget);
    frameFooter = new QFrame(FrameOuter);
    frameFooter->setObjectName(QStringLiteral("frameFooter"));
    auto* verticalLayout4 = new QVBoxLayout(frameFooter);
    verticalLayout4->setContentsMargins(9, 9, 9, 9);
    labelFileType = new QLabel(frameFooter);
    labelFileType->setObjectName(QStringLiteral("labelFileType"));
    labelDirPath = new QLabel(frameFooter);
    labelDirPath->setObjectName(QStringLiteral("labelDirPath"));
    verticalLayout4->addWidget(labelFileType);
    verticalLayout4->addWidget(labelDirPath);
    verticalLayout2->addWidget(frameFooter);
    setWindowTitle(tr("Find Function"));

    // Replaces the Qt::Popup type given by the base constructor. A dialog window is not closed by
    // Qt on an outside click; eventFilter does that when the window loses activation.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);
    // The keys (Ctrl+Tab steps, the release of Ctrl) come to the pop-up itself.
    setFocusPolicy(Qt::StrongFocus);
    // With focus on the list, the list would take the keys before keyPressEvent here could step
    // the rows.
    listWidget->setFocusPolicy(Qt::NoFocus);
    connect(listWidget, &QListWidget::currentRowChanged, this, &CDocTabWidget::OnCurrentRowChanged);
    installEventFilter(this);
}

QString CDocTabWidget::GetCurrentPath() const {
    const QListWidgetItem* item = listWidget->currentItem();
    return item ? item->data(PathRole).toString() : QString();
}

// The row shows just the file name; the full path travels in PathRole, which the look-ups and the
// emitted selection use.
void CDocTabWidget::InsertEntry(int row, const QString& path) {
    auto* item = new QListWidgetItem(GuiUtil::GetFileTypeIcon(GuiUtil::GetFileExtension(path)),
                                     GuiUtil::GetFileName(path));
    item->setData(PathRole, path);
    listWidget->insertItem(row, item);
}

// Paths are compared without regard to case, and the search ends at the first match. takeItem
// hands the item over to the caller, so it is deleted here. An unknown path changes nothing.
void CDocTabWidget::RemoveEntry(const QString& path) {
    for (int i = 0; i < listWidget->count(); ++i) {
        if (listWidget->item(i)->data(PathRole).toString().compare(path, Qt::CaseInsensitive) == 0) {
            delete listWidget->takeItem(i);
            return;
        }
    }
}

// A newly opened document joins at the end; it gets to the front when it is reported as active.
void CDocTabWidget::OnDocumentOpened(const QString& path) { InsertEntry(listWidget->count(), path); }

void CDocTabWidget::OnDocumentClosed(const QString& path) { RemoveEntry(path); }

// Moves the entry to the front, or adds it if it was not listed: with a, b, c and c becoming
// active the order is c, a, b.
void CDocTabWidget::OnActiveDocumentChanged(const QString& path) {
    RemoveEntry(path);
    InsertEntry(0, path);
}

// Reads the path from the current item rather than from the row, so showEvent can call it as well.
// Eliding on the left keeps the end of a long text readable.
void CDocTabWidget::OnCurrentRowChanged(int row) {
    Q_UNUSED(row);
    const QString path = GetCurrentPath();
    const QFontMetrics metrics(font());
    const int width = listWidget->width() - 20;
    labelDirPath->setText(metrics.elidedText(GuiUtil::GetDirectoryPath(path) + "/", Qt::ElideLeft, width));
    labelFileType->setText(
        metrics.elidedText(GuiUtil::GetFileTypeName(GuiUtil::GetFileExtension(path)), Qt::ElideLeft, width));
    labelFileName->setText(metrics.elidedText(GuiUtil::GetFileName(path), Qt::ElideLeft, width));
}

// Steps wrap at both ends: with three rows, Tab goes from row 2 to 0 and Backtab from 0 to 2. With
// no current row (-1), Tab picks the first and Backtab the last. Qt reports Shift+Tab as
// Key_Backtab, hence the separate branch.
void CDocTabWidget::keyPressEvent(QKeyEvent* event) {
    const int count = listWidget->count();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Escape) {
        close();
    } else if (event->key() == Qt::Key_Tab && ctrl && count > 0) {
        const int row = listWidget->currentRow();
        listWidget->setCurrentRow(row < 0 || row + 1 >= count ? 0 : row + 1);
    } else if (event->key() == Qt::Key_Backtab && ctrl && count > 0) {
        const int row = listWidget->currentRow();
        listWidget->setCurrentRow(row <= 0 ? count - 1 : row - 1);
    }
}

void CDocTabWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        // The path is empty when no row is current, so receivers must be ready for an empty
        // string.
        emit DocumentSelected(GetCurrentPath());
        close();
    }
}

void CDocTabWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The labels are cut to the list's width, known only once the layout has run.
    if (layout()) layout()->activate();
    // Showing the window does not change the current row, so the labels are refreshed explicitly
    // against the width just laid out.
    OnCurrentRowChanged(listWidget->currentRow());
    if (QWidget* owner = GetOwner()) {
        const QRect r = owner->rect();
        // For an 800 x 600 owner and a 546 x 349 pop-up this gives 399 - 273 = 126 and 299 - 174 =
        // 125.
        const QPoint p((r.left() + r.right()) / 2 - width() / 2, (r.top() + r.bottom()) / 2 - height() / 2);
        move(owner->mapToGlobal(p));
    }
}

bool CDocTabWidget::event(QEvent* event) {
    // Ctrl+Tab and Ctrl+Shift+Tab are the source window's shortcuts too: while
    // the pop-up has the focus they step through its list instead.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) {
            // Accepting the override tells Qt to deliver the key as a normal key press, which
            // brings it to keyPressEvent instead of firing a shortcut.
            event->accept();
            return true;
        }
    }
    return CDockablePopup::event(event);
}

// Closes the switcher once its window is deactivated. After the first sighting closes it, the
// visibility test makes the second one do nothing.
bool CDocTabWidget::eventFilter(QObject* watched, QEvent* event) {
    // Seen once through the application filter and once through the pop-up's own.
    if (watched == this && event->type() == QEvent::WindowDeactivate && isVisible()) close();
    return CDockablePopup::eventFilter(watched, event);
}
