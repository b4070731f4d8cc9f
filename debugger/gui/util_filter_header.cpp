#include "util_filter_header.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QScrollBar>

#include "popup_menu.h"

UtilFilterHeader::UtilFilterHeader(QAbstractScrollArea* tableView, const Options& options)
    : QHeaderView(Qt::Horizontal, tableView),
      filtersShown_(options.filtersShown),
      filterActionInMenu_(options.filterActionInMenu),
      columnMenu_(options.columnMenu),
      contextMenu_(options.contextMenu),
      liveFiltering_(options.liveFiltering),
      tableView_(tableView) {
    filterAction_ = new QAction(QStringLiteral("Filter"), this);
    filterAction_->setCheckable(true);
    filterAction_->setChecked(filtersShown_);
    connect(filterAction_, &QAction::toggled, this, &UtilFilterHeader::OnToggleFilter);
    connect(this, &QHeaderView::sectionResized, this, &UtilFilterHeader::AdjustPositions);
    connect(this, &QHeaderView::sectionMoved, this, &UtilFilterHeader::OnSectionMoved);
    if (tableView) connect(tableView->horizontalScrollBar(), &QScrollBar::valueChanged, this, &UtilFilterHeader::AdjustPositions);
    if (contextMenu_) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, &UtilFilterHeader::OnContextMenu);
    }
}

UtilFilterHeader::~UtilFilterHeader() = default;

void UtilFilterHeader::CreateLineEditors(int count) {
    if (editorCount_ == count) return;
    const int old = static_cast<int>(editors_.size());
    editors_.resize(static_cast<size_t>(std::max(0, count)));
    for (int i = old; i < count; ++i) {
        auto* edit = new QLineEdit(tableView_);
        edit->setPlaceholderText(QStringLiteral("Filter"));
        connect(edit, &QLineEdit::returnPressed, this, &UtilFilterHeader::OnEditorChanged);
        connect(edit, &QLineEdit::editingFinished, this, &UtilFilterHeader::OnEditorChanged);
        if (liveFiltering_) connect(edit, &QLineEdit::textChanged, this, &UtilFilterHeader::OnEditorChanged);
        edit->setVisible(filtersShown_);
        editors_[static_cast<size_t>(i)].kind = 0;
        editors_[static_cast<size_t>(i)].editor.reset(edit);
    }
    editorCount_ = visibleColumns_ = count;
    lastVisible_ = count - 1;
    AdjustPositions();
}

void UtilFilterHeader::SetComboEditor(int column, const QStringList& items, const QString& current,
                                      const QList<QIcon>& icons, const QVariantList& data) {
    if (column < 0 || column >= editorCount_) return;
    FilterEditorEntry& entry = editors_[static_cast<size_t>(column)];
    auto* combo = entry.kind == 1 ? qobject_cast<QComboBox*>(entry.editor.get()) : nullptr;
    if (combo) {
        combo->clear();
    } else {
        combo = new QComboBox(tableView_);
        combo->setEditable(true);
        combo->setAutoFillBackground(true);
        if (auto* list = qobject_cast<QAbstractItemView*>(combo->view())) list->setTextElideMode(Qt::ElideNone);
        connect(combo, &QComboBox::currentTextChanged, this, &UtilFilterHeader::OnEditorChanged);
        connect(combo, &QComboBox::editTextChanged, this, &UtilFilterHeader::OnEditorChanged);
        entry.kind = 1;
        entry.editor.reset(combo);
        combo->setVisible(filtersShown_);
    }
    const QSignalBlocker blocker(combo);
    if (!items.isEmpty()) {
        combo->addItem(QString());
        for (int i = 0; i < items.size(); ++i) {
            if (icons.isEmpty() && data.isEmpty())
                combo->addItem(items[i]);
            else
                combo->addItem(icons.value(i), items[i], data.value(i));
        }
    }
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + combo->view()->verticalScrollBar()->sizeHint().width() + 4);
    AdjustPositions();
    if (!current.isEmpty()) {
        const int i = combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0) combo->setCurrentIndex(i);
    }
}

QVariant UtilFilterHeader::GetFilterValue(int column) const {
    if (column < 0 || column >= static_cast<int>(editors_.size())) return QVariant();
    const FilterEditorEntry& entry = editors_[static_cast<size_t>(column)];
    if (auto* edit = qobject_cast<QLineEdit*>(entry.editor.get()); edit && entry.kind == 0) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(entry.editor.get()); combo && entry.kind == 1) return combo->currentText();
    return QVariant();
}

QWidget* UtilFilterHeader::Editor(int column) const {
    return column >= 0 && column < static_cast<int>(editors_.size()) ? editors_[static_cast<size_t>(column)].editor.get() : nullptr;
}

int UtilFilterHeader::EditorHeight() const {
    return editors_.empty() || !editors_.front().editor ? 0 : editors_.front().editor->sizeHint().height();
}

void UtilFilterHeader::AdjustPositions() {
    if (editors_.empty()) return;
    int remaining = viewport()->width();
    const int y = QHeaderView::sizeHint().height() + editorMargin_ / 2;
    QWidget* stretched = nullptr;
    int stretchedLogical = -1;
    for (int i = 0; i < static_cast<int>(editors_.size()); ++i) {
        QWidget* editor = editors_[static_cast<size_t>(i)].editor.get();
        if (!editor || visualIndex(i) < 0) continue;
        if (stretchLastSection() && visualIndex(i) == lastVisible_) {
            stretched = editor;
            stretchedLogical = i;
            continue;
        }
        editor->setGeometry(sectionPosition(i) - offset() + 1, y, sectionSize(i), editor->sizeHint().height());
        if (!isSectionHidden(i)) remaining -= sectionSize(i);
        editor->setVisible(filtersShown_ && !isSectionHidden(i));
    }
    if (stretched) {
        stretched->setGeometry(sectionPosition(stretchedLogical) - offset() + 1, y,
                               std::max(sectionSize(stretchedLogical) - 1, remaining), stretched->sizeHint().height());
        stretched->setVisible(filtersShown_ && !isSectionHidden(stretchedLogical));
    }
}

QSize UtilFilterHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    if (filtersShown_ && !editors_.empty()) s.setHeight(s.height() + editorMargin_ + EditorHeight());
    return s;
}

void UtilFilterHeader::updateGeometries() {
    setViewportMargins(0, 0, 0, filtersShown_ && !editors_.empty() ? editorMargin_ + EditorHeight() : 0);
    QHeaderView::updateGeometries();
    AdjustPositions();
}

void UtilFilterHeader::OnSectionMoved(int, int oldVisualIndex, int newVisualIndex) {
    if (newVisualIndex >= lastVisible_) {
        lastVisible_ = newVisualIndex;
    } else if (oldVisualIndex == lastVisible_) {
        lastVisible_ = -1;
        for (int v = oldVisualIndex; v >= 0; --v)
            if (!isSectionHidden(logicalIndex(v))) {
                lastVisible_ = v;
                break;
            }
    }
    AdjustPositions();
}

void UtilFilterHeader::OnContextMenu(const QPoint& pos) {
    QMenu menu(this);
    if (columnMenu_ && model()) {
        for (int i = 0; i < model()->columnCount(); ++i) {
            QAction* a = menu.addAction(model()->headerData(i, Qt::Horizontal).toString());
            a->setCheckable(true);
            a->setChecked(!isSectionHidden(i));
            a->setData(i);
            connect(a, &QAction::toggled, this, &UtilFilterHeader::OnToggleColumn);
        }
    }
    if (filterActionInMenu_) {
        menu.addSeparator();
        menu.addAction(filterAction_);
    }
    if (!menu.actions().isEmpty()) CPopupMenu::Exec(&menu, mapToGlobal(pos));
}

void UtilFilterHeader::OnToggleFilter(bool show) {
    filtersShown_ = show;
    for (auto& entry : editors_)
        if (entry.editor) entry.editor->setVisible(show);
    updateGeometries();
    emit geometriesChanged();
}

void UtilFilterHeader::OnToggleColumn(bool show) {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    const int column = action->data().toInt();
    if (!show && visibleColumns_ <= 1) {
        const QSignalBlocker blocker(action);
        action->setChecked(true);
        return;
    }
    visibleColumns_ += show ? 1 : -1;
    setSectionHidden(column, !show);
    const int v = visualIndex(column);
    if (show && v > lastVisible_) {
        lastVisible_ = v;
    } else if (!show && v == lastVisible_) {
        lastVisible_ = -1;
        for (int p = v - 1; p >= 0; --p)
            if (!isSectionHidden(logicalIndex(p))) {
                lastVisible_ = p;
                break;
            }
    }
    AdjustPositions();
}
