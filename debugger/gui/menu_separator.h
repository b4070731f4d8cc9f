#pragma once
/// The titled section of a menu: its title in a rounded bar, shown through a
/// widget action (GuiUtil::AddSeparator adds one, or a plain separator).

#include <QString>
#include <QWidget>

class QWidgetAction;

/// A menu entry that shows a section title in a rounded bar.
class CMenuSeparator : public QWidget {
    Q_OBJECT
public:
    explicit CMenuSeparator(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    QString Title;

    /// A widget action owned by `parent` that shows this separator in a menu.
    QWidgetAction* CreateAction(QObject* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
