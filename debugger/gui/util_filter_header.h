#pragma once
/// A horizontal header for a plain table view with one filter editor under
/// each column: a line edit ("Filter") or, for columns with a short list of
/// values, an editable combo box. The editors follow the sections when they are
/// resized, moved or scrolled; a context menu hides and shows columns and the
/// editor strip. Every editor change emits SignalFilterChanged().

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QVariant>
#include <memory>
#include <vector>

/// The header's switches; the device selection list sets them all.
struct UtilFilterHeaderOptions {
    bool filtersShown = true;
    bool filterActionInMenu = true;
    bool columnMenu = true;
    bool contextMenu = true;
    bool liveFiltering = true;
};

class UtilFilterHeader : public QHeaderView {
    Q_OBJECT
public:
    using Options = UtilFilterHeaderOptions;

    explicit UtilFilterHeader(QAbstractScrollArea* tableView, const Options& options = Options());
    ~UtilFilterHeader() override;

    void CreateLineEditors(int count);
    void SetComboEditor(int column, const QStringList& items, const QString& current, const QList<QIcon>& icons = {},
                        const QVariantList& data = {});
    QVariant GetFilterValue(int column) const;
    QWidget* Editor(int column) const;
    QAction* FilterAction() const { return filterAction_; }
    int LastVisible() const { return lastVisible_; }
    QSize sizeHint() const override;

signals:
    void SignalFilterChanged();

public slots:
    void updateGeometries() override;
    void OnEditorChanged() { emit SignalFilterChanged(); }
    void OnSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void AdjustPositions();
    void OnContextMenu(const QPoint& pos);
    void OnToggleFilter(bool show);
    void OnToggleColumn(bool show);

private:
    struct FilterEditorEntry {
        int kind = 0;  ///< 0 line edit, 1 combo box
        std::unique_ptr<QWidget> editor;
    };
    int EditorHeight() const;

    bool filtersShown_;
    bool filterActionInMenu_;
    bool columnMenu_;
    bool contextMenu_;
    bool liveFiltering_;
    int editorMargin_ = 4;
    int editorCount_ = 0;
    int visibleColumns_ = 0;
    int lastVisible_ = -1;
    QAbstractScrollArea* tableView_;
    QAction* filterAction_ = nullptr;
    std::vector<FilterEditorEntry> editors_;
};
