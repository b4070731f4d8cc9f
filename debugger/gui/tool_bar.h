#pragma once
/// The main window's tool bars. Each keeps its placement in the project's user
/// file as one line: "OpenToolbar=<quoted title>, Floating=<0|1>, x=<col or x>,
/// y=<row or y>". Closing a floating tool bar runs the Toolbar.Close command.

#include <QList>
#include <QToolBar>

class CToolBar : public QToolBar {
    Q_OBJECT
public:
    enum Kind { kTitle = 0, kFloating = 1, kX = 2, kY = 3 };
    static constexpr int kFloatingArea = 22;
    static constexpr int kDockedArea = 4;

    explicit CToolBar(QWidget* parent = nullptr);

    /// The value of a setting as the line writes it (before the floating flag is turned into 1/0).
    int GetStateValue(int kind) const;
    /// The user-file line of this tool bar.
    QString GetStateLine() const;
    /// Reads a line into the four values when it names this tool bar.
    bool ParseState(const QString& line);
    bool IsEmpty() const { return actions().isEmpty(); }

    /// The distinct y positions of the visible tool bars of the main window, increasing.
    static QList<int> GetRows();
    static int GetRowIndex(int y);
    /// The distinct x positions of the visible tool bars in the row at y (all rows for -1).
    static QList<int> GetRowColumns(int y);

    /// Title hash, floating area (22/4), column or x, row or y; 0 until a line is accepted.
    int values[4] = {0, 0, 0, 0};

protected:
    void closeEvent(QCloseEvent* event) override;
};
