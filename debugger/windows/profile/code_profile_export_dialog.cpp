/*
 * Builds the export form in code, fills it on each show and turns the widgets into values a caller
 * can read: a path, an options word and a list of names. The constructor makes the widgets, then
 * the model, then the connections, and finally runs the scope and format handlers by hand so the
 * form matches its default buttons. Path and options have no copy of their own; they are read from
 * the widgets on each call. Ticks live in the model's selection, which the tree displays. While
 * the dialog is shown, a timer that restarts itself checks the input and switches the OK button.
 */
#include "code_profile_export_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "code_profile_dialog_rules.h"
#include "code_profile_export_model.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "preference_fonts.h"
#include "window.h"

namespace {

// Radio buttons with the same parent exclude one another by Qt's default, so the parent decides
// the group: scope, format and CSV level each pass their own box and stay independent.
QRadioButton* Radio(const char* name, const char* text, QWidget* parent, QLayout* layout) {
    auto* b = new QRadioButton(QLatin1String(text), parent);
    b->setObjectName(QLatin1String(name));
    layout->addWidget(b);
    return b;
}

QGroupBox* CodeProfileExportGroup(const char* name, const char* title, QWidget* parent) {
    auto* g = new QGroupBox(QLatin1String(title), parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

}  // namespace

// BuildForm comes first because the model takes treeView as its view. The connections come last:
// BuildForm already checks default buttons, and a handler running then would use model_ while it
// is still null.
CCodeProfileExportDialog::CCodeProfileExportDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    BuildForm();
    model_ = new CCodeProfileExportDataModel(treeView);
    treeView->setModel(model_);
    treeView->setHeaderHidden(true);
    treeView->setSortingEnabled(false);
    treeView->setAutoScroll(true);
    treeView->setFrameShape(QFrame::StyledPanel);
    treeView->setFrameShadow(QFrame::Sunken);
    treeView->setIndentation(12);
    // Column 0 carries the names and check boxes; the profile model's other columns have no use in
    // a picker.
    for (int c = 1; c < CCodeProfileDataModel::kColumns; ++c) treeView->setColumnHidden(c, true);
    // The view does not take ownership of a delegate, so treeView is also passed as its parent to
    // have it deleted.
    treeView->setItemDelegate(new QStyledItemDelegate(treeView));
    GuiUtil::SetTableStyleSheet(this);

    // Only configured here; showEvent starts it. Being single-shot, it counts the 500 ms from the
    // end of one check, so checks cannot pile up.
    validation_.setInterval(500);
    validation_.setSingleShot(true);
    connect(&validation_, &QTimer::timeout, this, &CCodeProfileExportDialog::ValidateInput);
    // One change of scope toggles both buttons and so runs the handler twice. It reads the buttons
    // instead of the signal's argument, so both runs see the same scope.
    connect(radioButtonSelectedFuncs, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnExportScopeChanged);
    connect(radioButtonApplication, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnExportScopeChanged);
    connect(radioButtonFormatText, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(radioButtonFormatCSV, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CCodeProfileExportDialog::OnButtonSelectFileClicked);
    connect(checkBoxExportFilePaths, &QCheckBox::stateChanged, this, &CCodeProfileExportDialog::OnCheckboxPathsToggled);
    connect(treeView, &QTreeView::collapsed, this, &CCodeProfileExportDialog::OnItemCollapsedOrExpanded);
    connect(treeView, &QTreeView::expanded, this, &CCodeProfileExportDialog::OnItemCollapsedOrExpanded);
    OnExportScopeChanged();
    // The path field is still empty at this point, so this call leaves it alone and only sets the
    // CSV box.
    OnOutputFormatChanged();
    // The width follows the font and replaces the fixed size set in BuildForm.
    resize(60 * GuiUtil::GetTextWidth(0, QStringLiteral("0")), minimumSizeHint().height());
}

CCodeProfileExportDialog::~CCodeProfileExportDialog() = default;

// Every widget is created under a parent that deletes it, so the public pointers are borrowed and
// must not be deleted.
void CCodeProfileExportDialog::BuildForm() {
    setObjectName(QStringLiteral("CodeProfileExportDialog"));
    setWindowTitle(QStringLiteral("Export Code Profile Data"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("document--pencil.png")));
    resize(407, 521);
    auto* layout = new QVBoxLayout(this);

    QGroupBox* scope = CodeProfileExportGroup("groupBoxScope", "Report Scope", this);
    auto* scopeLayout = new QVBoxLayout(scope);
    radioButtonApplication = Radio("radioButtonApplication", "Whole Application", scope, scopeLayout);
    radioButtonApplication->setChecked(true);
    radioButtonSelectedFuncs = Radio("radioButtonSelectedFuncs", "Selected Functions", scope, scopeLayout);
    // The frame lets the scope handler hide the whole tree area at once and gives contextMenuEvent
    // a rectangle to test.
    frameTreeView = new QFrame(scope);
    frameTreeView->setObjectName(QStringLiteral("frameTreeView"));
    auto* treeLayout = new QVBoxLayout(frameTreeView);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeView = new QTreeView(frameTreeView);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setMinimumHeight(150);
    treeLayout->addWidget(treeView);
    scopeLayout->addWidget(frameTreeView);
    layout->addWidget(scope);

    auto* format = new QFrame(this);
    format->setObjectName(QStringLiteral("frameFormat"));
    auto* formatLayout = new QHBoxLayout(format);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    QGroupBox* output = CodeProfileExportGroup("groupBoxOutputFormat", "Output Format", format);
    auto* outputLayout = new QVBoxLayout(output);
    radioButtonFormatText = Radio("radioButtonFormatText", "Report", output, outputLayout);
    radioButtonFormatText->setChecked(true);
    radioButtonFormatCSV = Radio("radioButtonFormatCSV", "CSV", output, outputLayout);
    outputLayout->addStretch();
    formatLayout->addWidget(output);
    groupBoxCSVOptions = CodeProfileExportGroup("groupBoxCSVOptions", "CSV Format", format);
    auto* csvLayout = new QVBoxLayout(groupBoxCSVOptions);
    radioButtonCSVFuncs = Radio("radioButtonCSVFuncs", "Functions", groupBoxCSVOptions, csvLayout);
    radioButtonCSVFuncs->setChecked(true);
    radioButtonCSVLines = Radio("radioButtonCSVLines", "Source Lines", groupBoxCSVOptions, csvLayout);
    radioButtonCSVInsts = Radio("radioButtonCSVInsts", "Instructions", groupBoxCSVOptions, csvLayout);
    // Matches the Report default above; OnOutputFormatChanged enables it for CSV.
    groupBoxCSVOptions->setEnabled(false);
    formatLayout->addWidget(groupBoxCSVOptions);
    layout->addWidget(format);

    QGroupBox* options = CodeProfileExportGroup("groupBoxOptions", "Other Options", this);
    auto* optionsLayout = new QVBoxLayout(options);
    checkBoxExportFilePaths = new QCheckBox(QStringLiteral("Export File Paths"), options);
    checkBoxExportFilePaths->setObjectName(QStringLiteral("checkBoxExportFilePaths"));
    optionsLayout->addWidget(checkBoxExportFilePaths);
    layout->addWidget(options);

    QGroupBox* file = CodeProfileExportGroup("groupBoxFile", "Output File", this);
    auto* fileLayout = new QVBoxLayout(file);
    auto* fileFrame = new QFrame(file);
    fileFrame->setObjectName(QStringLiteral("frameFile"));
    auto* fileRow = new QHBoxLayout(fileFrame);
    fileRow->setContentsMargins(0, 0, 0, 0);
    editBoxFile = new QLineEdit(fileFrame);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    editBoxFile->setFrame(false);
    buttonSelectFile = new QToolButton(fileFrame);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    // A tool button shows its icon alone by default, so the dots appear only if the icon is null.
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setIcon(GuiUtil::GetIcon(QStringLiteral("folder-horizontal-open.png")));
    fileRow->addWidget(editBoxFile);
    fileRow->addWidget(buttonSelectFile);
    fileLayout->addWidget(fileFrame);
    layout->addWidget(file);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // Goes to the override, which may refuse to close; Cancel goes straight to QDialog.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CCodeProfileExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);
}

// An empty field is returned before any expansion and stays empty, which leaves the file name to
// the export. Otherwise the expanded path is tidied: D:/out/../cov.csv becomes D:/cov.csv.
QString CCodeProfileExportDialog::GetFilePath() const {
    const QString text = editBoxFile->text();
    if (text.isEmpty()) return text;
    // A folder macro with no value stays as typed: Export.CodeProfile refuses it, naming it.
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(text, &unset);
    return unset.isEmpty() ? QDir::cleanPath(path) : text;
}

uint32_t CCodeProfileExportDialog::GetFlags() const {
    // The level is worked out for the text format too, and falls back to functions if no level
    // button is checked.
    const int level = radioButtonCSVFuncs->isChecked() ? CP_CSV_FUNCTIONS
                      : radioButtonCSVLines->isChecked() ? CP_CSV_LINES
                      : radioButtonCSVInsts->isChecked() ? CP_CSV_INSTRUCTIONS
                                                         : CP_CSV_FUNCTIONS;
    return CP_ExportDialogFlags(radioButtonSelectedFuncs->isChecked(), !radioButtonFormatText->isChecked(), level,
                                checkBoxExportFilePaths->isChecked());
}

// Reads the ticks whatever the scope buttons say; the scope bit in GetFlags tells whether a
// selection was asked for.
QStringList CCodeProfileExportDialog::GetSelectedNames() const { return model_->Selection().GetSelectedNames(); }

void CCodeProfileExportDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // The default path each time the dialog is shown.
    const QString name = CP_ExportDefaultFileName(GetFlags(), QDate::currentDate());
    // The folder hook may be unset; the home folder then stands in.
    const QString folder = CWindow::s_DefaultFileFolder ? CWindow::s_DefaultFileFolder() : QDir::homePath();
    const QString candidate = folder + QLatin1Char('/') + name;
    // If the full path does not resolve, the bare file name is offered.
    editBoxFile->setText(GuiUtil::ResolvePath(candidate) ? candidate : name);
    // Rows must be rebuilt before the sort and the width fit, which both work on them.
    model_->Rebuild(true, true);
    treeView->sortByColumn(0, Qt::AscendingOrder);
    FitTreeColumn();
    // move() places the top left corner, so half the dialog's size is taken off the main window's
    // centre. With a centre of (800, 500) and a 400 x 520 dialog, rect().center() is (199, 259)
    // and the dialog goes to (601, 241).
    if (QWidget* main = GuiUtil::GetMainWindow(); main && main != this)
        move(main->geometry().center() - rect().center());
    validation_.start();
}

void CCodeProfileExportDialog::hideEvent(QHideEvent* event) {
    // ValidateInput restarts the timer itself, so without this stop it would keep running behind a
    // hidden dialog.
    validation_.stop();
    CDialog::hideEvent(event);
}

void CCodeProfileExportDialog::contextMenuEvent(QContextMenuEvent* event) {
    // The frame is hidden for the whole application, so no menu opens then. The global position is
    // mapped first because rect() is in the frame's own coordinates.
    if (frameTreeView->isVisible() && frameTreeView->rect().contains(frameTreeView->mapFromGlobal(event->globalPos())))
        OnContextMenuRequested();
}

void CCodeProfileExportDialog::accept() {
    const QString path = GetFilePath();
    // Asks only when the path names something that exists; an empty path has nothing to overwrite.
    // An answer other than 1 counts as a refusal.
    if (!path.isEmpty() && QFileInfo::exists(path) && CMessageBox::ConfirmOverwrite(QFileInfo(path).fileName()) != 1)
        return;  // declined: the dialog stays with all choices
    QDialog::accept();
}

void CCodeProfileExportDialog::ExpandAll() {
    treeView->expandAll();
    // expandAll and collapseAll do not emit expanded or collapsed for the items, so both slots fit
    // the column themselves.
    FitTreeColumn();
}

void CCodeProfileExportDialog::CollapseAll() {
    treeView->collapseAll();
    FitTreeColumn();
}

void CCodeProfileExportDialog::SelectAll() {
    // The invalid index stands for the root, so every file and function gets state 2. This sends
    // no dataChanged, hence the repaint by hand.
    model_->SetCheckState(QModelIndex(), 2);
    treeView->viewport()->update();
}

void CCodeProfileExportDialog::UnselectAll() {
    // Drops the stored states instead of writing 0 for each item.
    model_->Selection().Clear();
    treeView->viewport()->update();
}

void CCodeProfileExportDialog::OnExportScopeChanged() {
    frameTreeView->setVisible(!radioButtonApplication->isChecked());
    // Keeps the width and takes the height anew after the frame was shown or hidden, so the dialog
    // can grow for the tree and shrink without it.
    resize(width(), minimumSizeHint().height());
    // Lets pending layout and paint events run for at most 10 ms. User input is held back so that
    // a click cannot re-enter this handler.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    model_->BeginResetModel();
    model_->EndResetModel();
    treeView->sortByColumn(0, Qt::AscendingOrder);
}

void CCodeProfileExportDialog::OnOutputFormatChanged() {
    const bool csv = !radioButtonFormatText->isChecked();
    // The field is rewritten from the expanded path, so a typed macro that has a value is replaced
    // by that value when the format changes.
    if (!GetFilePath().isEmpty()) editBoxFile->setText(CP_ExportPathForFormat(GetFilePath(), csv));
    groupBoxCSVOptions->setEnabled(csv);
}

void CCodeProfileExportDialog::OnButtonSelectFileClicked() {
    const bool csv = !radioButtonFormatText->isChecked();
    const QString filter = (csv ? QStringLiteral("CSV Files (*.csv)") : QStringLiteral("Text Files (*.txt)")) +
                           QStringLiteral(";;All Files (*)");
    const QString chosen = GuiUtil::GetSaveFileName(this, GuiUtil::GetMainWindow(),
                                                    QStringLiteral("Export Code Profile Data"), GetFilePath(), filter,
                                                    true);
    // A null result leaves the field as it was.
    if (!chosen.isNull()) editBoxFile->setText(chosen);
}

void CCodeProfileExportDialog::OnCheckboxPathsToggled() {
    model_->SetFlag(CP_SHOW_FILE_PATHS, checkBoxExportFilePaths->isChecked());
    // Cached texts were made under the old flag, so they are cleared after the flag changes and
    // before the view is told to ask again.
    model_->ClearItemTexts();
    model_->EmitDataChanged(QModelIndex(), QModelIndex());
}

void CCodeProfileExportDialog::OnContextMenuRequested() {
    QMenu menu(QApplication::widgetAt(QCursor::pos()));
    menu.addAction(QStringLiteral("&Select All"), this, &CCodeProfileExportDialog::SelectAll);
    menu.addAction(QStringLiteral("&Unselect All"), this, &CCodeProfileExportDialog::UnselectAll);
    // This slot is public and can run without contextMenuEvent's visibility test, so the tree
    // commands are tied to the scope here.
    if (GetFlags() & CP_EXPORT_SCOPE_SELECTED) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("E&xpand All"), this, &CCodeProfileExportDialog::ExpandAll);
        menu.addAction(QStringLiteral("C&ollapse All"), this, &CCodeProfileExportDialog::CollapseAll);
    }
    // exec blocks until the menu closes, so the menu can live on the stack.
    menu.exec(QCursor::pos());
}

void CCodeProfileExportDialog::OnItemCollapsedOrExpanded() { FitTreeColumn(); }

// Neither the path field nor the ticks are connected to a handler that checks them; this regular
// check picks up their changes, and those on disk, about half a second later.
void CCodeProfileExportDialog::ValidateInput() {
    const QString path = GetFilePath();
    const bool acceptable = path.isEmpty() || GuiUtil::ResolvePath(path);
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(CP_ExportMayAccept(GetFlags(), acceptable, model_->Selection().CountChecked()));
    validation_.start();
}

// Walks only the rows now on view, since indexBelow skips collapsed children. Text plus four zeros
// measuring 148 pixels asks for 198, and the largest such value wins. With no rows, -1 is passed
// on, a size the header ignores.
void CCodeProfileExportDialog::FitTreeColumn() {
    int widest = -1;
    const QFontMetrics metrics(treeView->font());
    for (QModelIndex i = model_->index(0, 0); i.isValid(); i = treeView->indexBelow(i))
        widest = std::max(widest, metrics.horizontalAdvance(i.data().toString() + QStringLiteral("0000")) + 50);
    treeView->setColumnWidth(0, widest);
}
