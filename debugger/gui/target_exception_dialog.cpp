/*
 * Shows one exception record as a window title, a text pane and a register tree, in a single
 * dialog that lives until its parent deletes it. A new record is copied into the dialog, then its
 * register list is split into paths and handed to the installed source. If the source gives a
 * model, the tree shows that. Otherwise it shows a built-in model that holds only names. Values
 * are read only once the dialog is visible, either at the end of filling it or in the show event.
 * Window geometry and column layout are stored on destruction and read back on construction.
 */
#include "target_exception_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstring>

#include "filter_header_view.h"
#include "gui_widgets.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "tree_view.h"

namespace {

// Set by Instance() and cleared by the destructor, so a later Instance() call makes a new dialog
// instead of returning a dangling pointer.
CTargetExceptionDialog* g_dialog = nullptr;
// Both function pointers start null, which leaves the tree with names only. Users check the
// pointer they need before calling it.
ExceptionRegisterModelSource g_registerSource;

// A text field of the record: up to its NUL byte or the end of the field.
QString FieldText(const char* field, size_t size) { return QString::fromLatin1(field, int(strnlen(field, size))); }

CSettingsGroup TargetExceptionSettings(const QString& objectName) {
    return CSettingsGroup(QStringList{QStringLiteral("AppData"), objectName});
}

}  // namespace

CTargetExceptionDialog* CTargetExceptionDialog::Instance() {
    if (!g_dialog) g_dialog = new CTargetExceptionDialog(GuiUtil::GetMainWindow());
    return g_dialog;
}

CTargetExceptionDialog* CTargetExceptionDialog::Existing() { return g_dialog; }

// Only stores the source. A dialog that already exists takes it up at its next show event or next
// record.
void CTargetExceptionDialog::SetRegisterModelSource(const ExceptionRegisterModelSource& source) { g_registerSource = source; }

// InitUi() has to run first, because the connection needs the button box it creates.
CTargetExceptionDialog::CTargetExceptionDialog(QWidget* parent) : QDialog(parent) {
    InitUi();
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CTargetExceptionDialog::OnButtonOkClicked);
}

CTargetExceptionDialog::~CTargetExceptionDialog() {
    // The child widgets still exist here, since QObject deletes them after this body, so the
    // tree's header can still be read.
    SaveGeometry();
    if (g_dialog == this) g_dialog = nullptr;
}

void CTargetExceptionDialog::InitUi() {
    setObjectName(QStringLiteral("TargetExceptionDialog"));
    setWindowTitle(QStringLiteral("Target Exception"));
    resize(800, 600);
    GuiUtil::SetTableStyleSheet(this);

    auto* layout = new QVBoxLayout(this);
    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);

    textEdit = new QPlainTextEdit(splitter);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    textEdit->setUndoRedoEnabled(false);
    textEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textEdit->document()->setDocumentMargin(8);

    frameBottom = new QFrame(splitter);
    frameBottom->setObjectName(QStringLiteral("frameBottom"));
    frameBottom->setFrameShape(QFrame::NoFrame);
    auto* bottomLayout = new QVBoxLayout(frameBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    labelExceptionRegs = new QLabel(QStringLiteral("Exception Registers:"), frameBottom);
    labelExceptionRegs->setObjectName(QStringLiteral("labelExceptionRegs"));
    labelExceptionRegs->setMargin(2);
    bottomLayout->addWidget(labelExceptionRegs);
    frameRegs = new QFrame(frameBottom);
    frameRegs->setObjectName(QStringLiteral("frameRegs"));
    frameRegs->setFrameShape(QFrame::StyledPanel);
    frameRegs->setFrameShadow(QFrame::Sunken);
    auto* regsLayout = new QVBoxLayout(frameRegs);
    regsLayout->setContentsMargins(0, 0, 0, 0);
    filterHeader = new CFilterHeaderView(frameRegs);
    filterHeader->setObjectName(QStringLiteral("filterHeader"));
    regsLayout->addWidget(filterHeader);
    bottomLayout->addWidget(frameRegs, 1);
    splitter->addWidget(textEdit);
    splitter->addWidget(frameBottom);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    checkBoxDoNotShowAgain = new QCheckBox(QStringLiteral("Do not show again for this session"), this);
    checkBoxDoNotShowAgain->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    layout->addWidget(checkBoxDoNotShowAgain);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);

    // The registers the record names, under the groups of their paths. Until a
    // register window's model provides values, the tree lists them by name
    // (the plug-in's text carries their values).
    tree_ = new CTreeView(filterHeader, false);
    // A child of the tree that stays alive while a value model is shown, so the tree can fall back
    // to it at any time.
    model_ = new QStandardItemModel(0, 1, tree_);
    model_->setHorizontalHeaderLabels({QStringLiteral("Name")});
    tree_->setModel(model_);
    tree_->header()->setObjectName(objectName());
    filterHeader->AttachView(tree_);
    if (filterHeader->IsTotalValueBarShown()) {
        filterHeader->ClearFilters();
        filterHeader->SetTotalValueBarShown(false);
    }
    filterHeader->UpdateTotalValueBar();
    filterHeader->setFocusProxy(tree_->viewport());
    // Comes last because it restores the header of the tree made above and finds its settings
    // through the object name set at the start.
    RestoreGeometry();
}

// Builds the name tree only when the source gives no model. Each path is walked part by part from
// the root, reusing a child with the same text: "A.B" and "A.C" give one A with the children B and
// C, and a repeated path adds nothing.
void CTargetExceptionDialog::SetRegisterList(const QStringList& paths) {
    registerPaths_ = paths;
    ShowRegisterModel();
    if (valueModel_) return;
    model_->removeRows(0, model_->rowCount());
    for (const QString& path : paths) {
        // Splitting an empty register field gives a list of one empty string, which would
        // otherwise become a nameless row.
        if (path.trimmed().isEmpty()) continue;
        QStandardItem* parent = model_->invisibleRootItem();
        for (const QString& part : path.split(QLatin1Char('.'))) {
            QStandardItem* child = nullptr;
            for (int row = 0; row < parent->rowCount() && !child; ++row)
                if (parent->child(row)->text() == part.trimmed()) child = parent->child(row);
            if (!child) {
                child = new QStandardItem(part.trimmed());
                child->setEditable(false);
                parent->appendRow(child);
            }
            parent = child;
        }
    }
    // Has to follow the filling, as it expands only items that are already there.
    tree_->expandAll();
}

// A null record leaves the dialog as it was. The record is copied, so the caller's need not
// outlive the call.
void CTargetExceptionDialog::ShowException(const TargetExceptionRecord* record) {
    if (!record) return;
    std::memcpy(&record_, record, sizeof record_);
    const QString title = FieldText(record_.title, sizeof record_.title);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Target Exception") : title);
    const QString text = FieldText(record_.text, sizeof record_.text);
    textEdit->setPlainText(text);
    textEdit->document()->setDocumentMargin(8);
    SetRegisterList(FieldText(record_.registers, sizeof record_.registers).split(QLatin1Char(',')));
    // A hidden dialog skips the reading here, and its show event does it later.
    if (isVisible()) RefreshRegisterValues();

    if (tree_->columnWidth(0) < 27) {
        tree_->setColumnWidth(0, 200);
        for (int c = 1; c < tree_->model()->columnCount(); ++c) tree_->setColumnWidth(c, 100);
    }
    // The text pane as tall as the wrapped text, the registers get the rest.
    const QFontMetrics metrics(GuiUtil::GetFont(FONT_APP));
    // The 40 extra pixels come on top of the wrapped text. With text 100 high in a splitter of
    // 500, the panes ask for 140 and 360; text taller than the splitter leaves the registers 0,
    // not a negative size.
    const int textHeight = metrics.boundingRect(QRect(0, 0, width(), 1000), Qt::TextWordWrap, text).height() + 40;
    // The splitter may have no height before its first layout, so the dialog's height stands in.
    const int total = splitter->height() > 0 ? splitter->height() : height();
    splitter->setSizes({textHeight, qMax(0, total - textHeight)});
}

// A fresh model over the register windows' description each time: their tree may have been loaded again.
void CTargetExceptionDialog::ShowRegisterModel() {
    // The old model is deleted only after the tree has switched to the next one, so the view never
    // holds a deleted model. Its header state is taken before the switch, while the header still
    // describes the old columns.
    QAbstractItemModel* old = valueModel_;
    // The columns keep their widths across the fresh models (the stored ones for the first).
    const QByteArray header = old ? tree_->header()->saveState() : storedHeader_;
    valueModel_ = g_registerSource.create ? g_registerSource.create(tree_, registerPaths_) : nullptr;
    tree_->setModel(valueModel_ ? valueModel_.data() : static_cast<QAbstractItemModel*>(model_));
    delete old;
    // The tree now shows the name model, which SetRegisterList() fills.
    if (!valueModel_) return;
    // A layout of other columns (the names-only list's) leaves the new ones at
    // the header's narrow default: those start at the usual widths.
    bool fits = !header.isEmpty() && tree_->header()->restoreState(header);
    // Hidden columns pass because their width reads as 0, and the last column is not checked.
    // Visible widths of 200, 20 and 100 fail at the second, so the columns become 200, 100 and
    // 100.
    for (int c = 0; fits && c + 1 < valueModel_->columnCount(); ++c)
        fits = tree_->isColumnHidden(c) || tree_->columnWidth(c) >= 27;
    if (!fits) {
        tree_->setColumnWidth(0, 200);
        for (int c = 1; c < valueModel_->columnCount(); ++c) tree_->setColumnWidth(c, 100);
    }
    tree_->setSortingEnabled(false);
    tree_->setColumnHidden(1, true);  // the refresh check boxes belong to the register window
    tree_->expandAll();
    tree_->setCurrentIndex(tree_->indexAt(QPoint(0, 0)));
}

void CTargetExceptionDialog::RefreshRegisterValues() {

    if (!valueModel_ || !g_registerSource.refresh) return;
    // Starts at the topmost row in view and follows the expanded rows to the end of the tree, also
    // past the lower edge of the viewport. An empty tree gives an invalid index and reads nothing.
    for (QModelIndex row = tree_->indexAt(QPoint(0, 0)); row.isValid(); row = tree_->indexBelow(row))
        g_registerSource.refresh(valueModel_, row.siblingAtColumn(0));
    tree_->viewport()->update();
}

void CTargetExceptionDialog::OnButtonOkClicked() { accept(); }

void CTargetExceptionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    GuiUtil::PlaceOverParent(this);
    // Builds the model again, which also picks up a source installed after the record was filled
    // in. Before the first record the path list is empty and the tree is left alone.
    if (g_registerSource.create && !registerPaths_.isEmpty()) ShowRegisterModel();
    RefreshRegisterValues();
}

// Stores the columns of whichever model is shown at that moment, so the next run may get a layout
// that does not match its value model; ShowRegisterModel() checks for that.
void CTargetExceptionDialog::SaveGeometry() {
    CSettingsGroup settings = TargetExceptionSettings(objectName());
    settings.SetValue(QStringLiteral("geometry"), saveGeometry());
    settings.SetValue(QStringLiteral("headerGeometry"), tree_->header()->saveState());
}

void CTargetExceptionDialog::RestoreGeometry() {
    const CSettingsGroup settings = TargetExceptionSettings(objectName());
    if (settings.Contains(QStringLiteral("geometry")))
        restoreGeometry(settings.Value(QStringLiteral("geometry")).toByteArray());
    if (settings.Contains(QStringLiteral("headerGeometry"))) {
        // Kept beyond this call because the header now belongs to the name model; the first value
        // model gets the same state applied again. Without a stored entry it stays empty and the
        // usual widths apply.
        storedHeader_ = settings.Value(QStringLiteral("headerGeometry")).toByteArray();
        tree_->header()->restoreState(storedHeader_);
    }
}
