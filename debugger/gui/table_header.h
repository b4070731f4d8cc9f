#pragma once
/// The horizontal header of every tree and table view. Besides Qt's header
/// behaviour it saves which columns are shown, their order, widths and the sort
/// column as one line of the project user file, and restores that layout; the
/// column names of the last save live in the application settings so that
/// columns added since then are shown too.

#include <QHeaderView>
#include <QMap>

struct HeaderColumnState {
    quint32 nameHash = 0;
    qint32 sortColumn = 0;
    qint32 sortOrder = 0;
    qint32 visibleCount = 0;
    qint32 visibleColumns[32] = {};
    qint32 columnWidths[32] = {};
};

class CTableHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kMaxColumns = 32;

    explicit CTableHeader(QWidget* parent);

    void SetName(const QString& name);
    void SetFont();
    QString GetStateName() const;
    QString GetColumnName(int logical) const;
    int FindColumn(const QString& name) const;
    int VisibleToLogical(int position) const;
    int LogicalToVisible(int logical) const;
    int GetVisibleSections(int out[kMaxColumns]) const;
    void SaveState(QString& line) const;
    bool RestoreState(const QString& line);
    /// What RestoreState reads first in a line: -1 when the line is no header's state
    /// (no header takes it); 0 when it begins with the header's name, whose hash is
    /// then in `nameHash` (only the header of that name can take it); otherwise the
    /// line begins with another setting and each header reads it.
    static int FirstStateKey(const QString& line, quint32* nameHash);
    /// The hash of the header's name that its state lines begin with.
    quint32 StateNameHash() const;
    bool HasValidState() const;
    void ApplyState();
    QList<int> GetNewColumns() const;
    const HeaderColumnState& GetState() const { return state_; }

    /// Columns the header menu does not offer and a restore never lists as visible.
    QMap<int, bool>& FixedColumns() { return fixedColumns_; }
    void SetColumnConfiguration(bool on) { columnConfiguration_ = on; }

signals:
    void SectionVisibilityChanged(int section, bool visible);

private:
    bool ParseValue(int position, const QString& valueText, QList<int>& values) const;

    QMap<int, bool> fixedColumns_;
    HeaderColumnState state_;
    bool columnConfiguration_ = true;
    bool ownName_ = false;
};
