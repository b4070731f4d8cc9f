/*
 * Builds the two-page filter dialog: page 0 shows the command history above two trees of excluded
 * items, page 1 asks for a pattern and the statistics it covers. The constructor creates both
 * pages once and leaves page 0 current. ApplyMode then selects the page, texts and buttons for the
 * public field mode, so mode has to be set before ApplyMode and both before the dialog is shown,
 * because showEvent picks the size and focus from mode as well. ShowFilters fills the trees
 * through one CCodeProfileDataModel each, and the context menu slots find their tree from the data
 * of the action that called them.
 */
#include "code_profile_filter_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "code_profile_model.h"
#include "gui_widgets.h"
#include "preference_fonts.h"

namespace {

// Adding the label and the content to the layout reparents both to the new frame, so the frame
// owns them afterwards, whatever parent they had before.
QFrame* LabelledFrame(const char* name, QLabel* label, QWidget* content, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(content);
    return frame;
}

}  // namespace

CCodeProfileFilterDialog::CCodeProfileFilterDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    setObjectName(QStringLiteral("CodeProfileFilterDialog"));
    setWindowTitle(QStringLiteral("Exclude"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("document--pencil.png")));
    resize(320, 361);
    auto* layout = new QVBoxLayout(this);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(stackedWidget);

    // Page 0: the filters shown.
    auto* show = new QWidget(stackedWidget);
    show->setObjectName(QStringLiteral("pageShowFilters"));
    auto* showLayout = new QVBoxLayout(show);
    showLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, show);
    splitter->setObjectName(QStringLiteral("splitter"));
    showLayout->addWidget(splitter);
    textEditFilterHistory = new QPlainTextEdit(splitter);
    textEditFilterHistory->setObjectName(QStringLiteral("textEditFilterHistory"));
    textEditFilterHistory->setReadOnly(true);
    textEditFilterHistory->setLineWrapMode(QPlainTextEdit::NoWrap);
    treeViewCovFilters = new QTreeView(splitter);
    treeViewCovFilters->setObjectName(QStringLiteral("treeViewCovFilters"));
    treeViewCovFilters->setUniformRowHeights(true);
    treeViewLoadFilters = new QTreeView(splitter);
    treeViewLoadFilters->setObjectName(QStringLiteral("treeViewLoadFilters"));
    // The three contents were created with the splitter as parent. LabelledFrame moves each one
    // into its own frame, so the splitter ends up with the frames in the order of this table.
    const struct {
        const char* frame;
        const char* label;
        const char* text;
        QWidget* content;
    } kFrames[] = {{"frameFilterHistory", "label", "Command History", textEditFilterHistory},
                   {"frameExcludedFromCov", "label_2", "Excluded From Code Coverage", treeViewCovFilters},
                   {"frameExcludedFromLoad", "label_3", "Excluded From Load", treeViewLoadFilters}};
    for (const auto& f : kFrames) {
        auto* label = new QLabel(QLatin1String(f.text));
        label->setObjectName(QLatin1String(f.label));
        splitter->addWidget(LabelledFrame(f.frame, label, f.content, splitter));
    }
    stackedWidget->addWidget(show);

    // Page 1: the pattern asked for.
    auto* set = new QWidget(stackedWidget);
    set->setObjectName(QStringLiteral("pageSetFilters"));
    // Inside the constructor this local hides QWidget::setLayout, as show above hides
    // QWidget::show. Calling either member function here would need this-> in front.
    auto* setLayout = new QVBoxLayout(set);
    setLayout->setContentsMargins(0, 0, 0, 0);
    groupBoxFilter = new QGroupBox(QStringLiteral("Exclude functions matching:"), set);
    groupBoxFilter->setObjectName(QStringLiteral("groupBoxFilter"));
    auto* groupLayout = new QVBoxLayout(groupBoxFilter);
    editBoxFilter = new QLineEdit(groupBoxFilter);
    editBoxFilter->setObjectName(QStringLiteral("editBoxFilter"));
    groupLayout->addWidget(editBoxFilter);
    auto* options = new QFrame(groupBoxFilter);
    options->setObjectName(QStringLiteral("frameOptions"));
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    checkBoxLoad = new QCheckBox(QStringLiteral("Exclude from Load"), options);
    checkBoxLoad->setObjectName(QStringLiteral("checkBoxLoad"));
    checkBoxLoad->setChecked(true);
    checkBoxCoverage = new QCheckBox(QStringLiteral("Exclude from Code Coverage"), options);
    checkBoxCoverage->setObjectName(QStringLiteral("checkBoxCoverage"));
    checkBoxCoverage->setChecked(true);
    optionsLayout->addWidget(checkBoxLoad);
    optionsLayout->addWidget(checkBoxCoverage);
    groupLayout->addWidget(options);
    setLayout->addWidget(groupBoxFilter);
    setLayout->addStretch();
    stackedWidget->addWidget(set);
    stackedWidget->setCurrentIndex(0);

    // Close has the reject role, so it arrives through rejected just as Cancel does. The
    // connections are made to the box and not to single buttons, so they still hold after
    // ApplyMode replaces the button set.
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);

    GuiUtil::SetTableStyleSheet(this);
    // Each tree gets a model of its own, so filling one never resets the other. The trees serve as
    // plain lists: no header, no sorting, and a standard delegate, which the view owns as its
    // parent because setItemDelegate takes no ownership.
    for (QTreeView* view : {treeViewLoadFilters, treeViewCovFilters}) {
        auto* model = new CCodeProfileDataModel(view);
        view->setModel(model);
        view->setHeaderHidden(true);
        view->setItemDelegate(new QStyledItemDelegate(view));
        view->setSortingEnabled(false);
        view->setFrameShape(QFrame::StyledPanel);
        view->setFrameShadow(QFrame::Sunken);
        view->setIndentation(20);
        // Only column 0 stays visible. This also hides the load and coverage columns, whose check
        // boxes would otherwise run exclude and include commands through the model's setData.
        for (int c = 1; c < CCodeProfileDataModel::kColumns; ++c) view->setColumnHidden(c, true);
        view->header()->setStretchLastSection(true);
        (view == treeViewLoadFilters ? loadModel_ : covModel_) = model;
    }
}

// An unknown mode leaves the dialog exactly as it was. Known modes can be applied repeatedly to
// the same dialog, since nothing is created here apart from the standard buttons.
void CCodeProfileFilterDialog::ApplyMode() {
    const CP_FILTER_DIALOG_FORM form = CP_FilterDialogForm(mode);
    if (!form.known) return;
    setWindowTitle(form.title);
    setWindowIcon(GuiUtil::GetIcon(form.icon));
    stackedWidget->setCurrentIndex(form.page);
    // The hidden page takes no room: the pattern dialog stays small.
    for (int i = 0; i < stackedWidget->count(); ++i)
        stackedWidget->widget(i)->setSizePolicy(i == form.page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                                i == form.page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // An empty text means the form has nothing to say about that widget, so it keeps the text from
    // the constructor or from an earlier mode.
    if (!form.groupTitle.isEmpty()) groupBoxFilter->setTitle(form.groupTitle);
    if (!form.loadText.isEmpty()) checkBoxLoad->setText(form.loadText);
    if (!form.coverageText.isEmpty()) checkBoxCoverage->setText(form.coverageText);
    buttonBox->setStandardButtons(form.okCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                : QDialogButtonBox::Close);
    buttonBox->setCenterButtons(form.okCancel);
}

// Shows the children of root in the view, or a single notice row when there are none, so an empty
// filter list does not look like a tree that failed to load.
void CCodeProfileFilterDialog::FillTree(QTreeView* view, CCodeProfileDataModel* model, const CP_NODE& root) {
    if (root.children.empty()) {
        // The notice is an ordinary node under a temporary root. Its kind gets no icon from the
        // model. The children are linked after the push_back, because the links have to describe
        // the nodes as they sit in the vector.
        CP_NODE none;
        none.kind = CP_NODE_ROOT;
        CP_NODE notice;
        notice.kind = CP_NODE_UNACCOUNTED;
        notice.text = QStringLiteral("No filters set");
        none.children.push_back(notice);
        none.LinkChildren();
        model->SetRoot(none);
        view->setIndentation(0);
        return;
    }
    model->SetRoot(root);
    // A flat list sits flush with the left edge; indentation is needed only where items are
    // nested, to make room for the expand arrows.
    view->setIndentation(CP_HasNestedItems(root) ? 15 : 0);
}

void CCodeProfileFilterDialog::ShowFilters(const QStringList& history, const CP_NODE& coverage, const CP_NODE& load) {
    textEditFilterHistory->setPlainText(CP_FilterHistoryText(history));
    FillTree(treeViewCovFilters, covModel_, coverage);
    FillTree(treeViewLoadFilters, loadModel_, load);
}

// Runs at every show, so a size the user gave the dialog earlier is replaced. The resize has to
// come before the move, because centring uses the dialog's own rect.
void CCodeProfileFilterDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    if (mode == CP_FILTER_SHOW)
        resize(65 * GuiUtil::GetTextWidth(0, QStringLiteral("0")), 40 * GuiUtil::GetLineHeight(0));
    else
        resize(minimumSizeHint());
    if (QWidget* main = GuiUtil::GetMainWindow(); main && main != this)
        move(main->geometry().center() - rect().center());
    // In the pattern modes the whole text is selected, so that typing replaces a pattern left from
    // the last use.
    if (mode == CP_FILTER_SHOW)
        buttonBox->setFocus();
    else
        editBoxFilter->selectAll();
}

// The position is mapped into each tree in turn. On the pattern page both trees are invisible, so
// no menu opens there.
void CCodeProfileFilterDialog::contextMenuEvent(QContextMenuEvent* event) {
    for (QTreeView* view : {treeViewCovFilters, treeViewLoadFilters}) {
        if (view->isVisible() && view->rect().contains(view->mapFromGlobal(event->globalPos()))) {
            OnContextMenuRequested(view);
            return;
        }
    }
}

// The slots take no argument, so the choice of tree travels as the action's data: true for
// coverage, false for load. The actions belong to the menu on the stack and live until exec has
// returned, by which time the slot has run.
void CCodeProfileFilterDialog::OnContextMenuRequested(QWidget* pParent) {
    QMenu menu(pParent);
    const bool coverage = pParent == treeViewCovFilters;
    QAction* expand = menu.addAction(QStringLiteral("E&xpand All"), this, &CCodeProfileFilterDialog::ExpandAll);
    QAction* collapse = menu.addAction(QStringLiteral("C&ollapse All"), this, &CCodeProfileFilterDialog::CollapseAll);
    expand->setData(coverage);
    collapse->setData(coverage);
    menu.exec(QCursor::pos());
}

// Works only when a menu action triggers it: called directly, sender() is null and nothing
// happens.
void CCodeProfileFilterDialog::ExpandAll() {
    if (auto* action = qobject_cast<QAction*>(sender()))
        (action->data().toBool() ? treeViewCovFilters : treeViewLoadFilters)->expandAll();
}

void CCodeProfileFilterDialog::CollapseAll() {
    if (auto* action = qobject_cast<QAction*>(sender()))
        (action->data().toBool() ? treeViewCovFilters : treeViewLoadFilters)->collapseAll();
}
