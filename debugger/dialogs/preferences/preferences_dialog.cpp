#include "preferences_dialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "font_size_widget.h"
#include "gui_widgets.h"
#include "preference_fonts.h"
#include "small_boxes.h"
#include "sysvars_editor.h"

namespace {

// The form's names of each page of the stack, in page-id order, and of the
// editor a "General" page holds or the boxes' suffix of an "Appearance" page.
const struct {
    const char* page;
    const char* editor;
} kPageWidgets[PreferencePages::kPageCount] = {
    {"pageGeneral", nullptr},
    {"pageGeneralApplication", "variableBoxGeneralCallstack"},
    {"pageGeneralCallgraph", "variableBoxCallgraph"},
    {"pageGeneralCallstack", "variableBoxCallstack"},
    {"pageGeneralCodeProfile", "variableBoxCodeProfile"},
    {"pageGeneralConsole", "variableBoxConsole"},
    {"pageGeneralDataGraph", "variableBoxDataGraph"},
    {"pageGeneralDisassembly", "variableBoxDisassembly"},
    {"pageGeneralInstTrace", "variableBoxInstTrace"},
    {"pageGeneralPowerGraphTrace", "variableBoxPowerGraph"},
    {"pageGeneralSourceViewer", "variableBoxSourceViewer"},
    {"pageGeneralTables", "variableBoxTableWindows"},
    {"pageGeneralTerminal", "variableBoxTerminal"},
    {"pageGeneralTimeline", "variableBoxTimeline"},
    {"pageAppearance", nullptr},
    {"pageAppearanceApplication", "Application"},
    {"pageAppearanceDisassembly", "Disassembly"},
    {"pageAppearanceSourceViewer", "SourceViewer"},
    {"pageAppearanceOthers", "Others"},
};

constexpr int kAppearanceGroupPage = 14;

QIcon PageIcon(const QString& name) { return GuiUtil::GetIcon(name); }

}  // namespace

CPreferencesDialog::CPreferencesDialog(QWidget* parent) : CDialog(parent) {
    InitPages();
    Init();
    installEventFilter(this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CPreferencesDialog::OnButtonCloseClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CPreferencesDialog::OnButtonCloseClicked);
    connect(treeWidget, &QTreeWidget::currentItemChanged, this, &CPreferencesDialog::OnCurrentTreeItemChanged);
    treeWidget->expandAll();
    LoadRecentPage();
    // The application page first; showing then moves to the remembered one.
    QTreeWidgetItem* start = nullptr;
    for (QTreeWidgetItemIterator it(treeWidget); *it && !start; ++it)
        if (GetPageID(*it) == PreferencePages::kApplicationAppearancePage) start = *it;
    treeWidget->setCurrentItem(start);
}

CPreferencesDialog::~CPreferencesDialog() { SaveRecentPage(); }

void CPreferencesDialog::InitPages() { pages_ = PreferencePages::Table(); }

void CPreferencesDialog::BuildForm() {
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowIcon(PageIcon(QStringLiteral("user--pencil.png")));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    frameTree = new QFrame(splitter);
    frameTree->setObjectName(QStringLiteral("frameTree"));
    frameTree->setAutoFillBackground(true);
    frameTree->setFrameShape(QFrame::StyledPanel);
    auto* treeLayout = new QVBoxLayout(frameTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeWidget = new QTreeWidget(frameTree);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setColumnCount(1);
    treeWidget->setHeaderLabel(QStringLiteral("Preferences"));
    treeWidget->setHeaderHidden(true);
    treeWidget->setIconSize(QSize(24, 24));
    treeWidget->setFrameShape(QFrame::NoFrame);
    treeLayout->addWidget(treeWidget);
    QTreeWidgetItem* group = nullptr;
    for (const PreferenceTreeItem& entry : PreferencePages::TreeItems()) {
        const bool isGroup = entry.Page.isEmpty();
        auto* item = isGroup ? new QTreeWidgetItem(treeWidget) : new QTreeWidgetItem(group);
        item->setText(0, isGroup ? entry.Group : entry.Page);
        item->setIcon(0, PageIcon(entry.Icon));
        if (isGroup) group = item;
    }

    frameSettings = new QFrame(splitter);
    frameSettings->setObjectName(QStringLiteral("frameSettings"));
    auto* settingsLayout = new QVBoxLayout(frameSettings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    frameTitle = new QFrame(frameSettings);
    frameTitle->setObjectName(QStringLiteral("frameTitle"));
    frameTitle->setAutoFillBackground(true);
    frameTitle->setFrameShape(QFrame::StyledPanel);
    auto* titleLayout = new QHBoxLayout(frameTitle);
    labelPixmap = new QLabel(frameTitle);
    labelPixmap->setObjectName(QStringLiteral("labelPixmap"));
    labelPixmap->setPixmap(PageIcon(QStringLiteral("gear.png")).pixmap(16));
    labelTitle1 = new QLabel(QStringLiteral("General"), frameTitle);
    labelTitle1->setObjectName(QStringLiteral("labelTitle1"));
    labelSeparator = new QLabel(QStringLiteral("->"), frameTitle);
    labelSeparator->setObjectName(QStringLiteral("labelSeparator"));
    labelTitle2 = new QLabel(QStringLiteral("Source Viewer"), frameTitle);
    labelTitle2->setObjectName(QStringLiteral("labelTitle2"));
    for (QLabel* label : {labelPixmap, labelTitle1, labelSeparator, labelTitle2}) titleLayout->addWidget(label);
    titleLayout->addStretch(1);
    settingsLayout->addWidget(frameTitle);

    stackedWidget = new QStackedWidget(frameSettings);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    settingsLayout->addWidget(stackedWidget, 1);
    for (int i = 0; i < PreferencePages::kPageCount; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(kPageWidgets[i].page));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        const char* editor = kPageWidgets[i].editor;
        if (editor && i < kAppearanceGroupPage) {
            auto* box = new CSysVarsEditor(page);
            box->setObjectName(QString::fromLatin1(editor));
            pageLayout->addWidget(box);
        } else if (editor) {
            auto* fonts = new CFontBox(page);
            fonts->setObjectName(QStringLiteral("fontBox") + QLatin1String(editor));
            fonts->setFlat(true);
            fonts->setTitle(QStringLiteral("Fonts"));
            auto* colors = new CColorBox(page);
            colors->setObjectName(QStringLiteral("colorBox") + QLatin1String(editor));
            colors->setFlat(true);
            colors->setTitle(QStringLiteral("Colors"));
            pageLayout->addWidget(fonts);
            pageLayout->addWidget(colors);
            pageLayout->addStretch(1);
        }
        stackedWidget->addWidget(page);
    }
    splitter->addWidget(frameTree);
    splitter->addWidget(frameSettings);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
}

void CPreferencesDialog::Init() {
    BuildForm();
    GuiUtil::SetTableStyleSheet(this);
    labelSeparator->setFont(QFont(QStringLiteral("Courier"), labelSeparator->font().pointSize()));
    QPalette treePalette = frameTree->palette();
    treePalette.setColor(QPalette::Window, treeWidget->palette().color(QPalette::Base));
    frameTree->setPalette(treePalette);
    for (int i = 0; i < stackedWidget->count(); ++i) {
        const PREFERENCES_PAGE page = i < pages_.size() ? pages_[i] : PREFERENCES_PAGE();
        QWidget* widget = stackedWidget->widget(i);
        for (CSysVarsEditor* editor : widget->findChildren<CSysVarsEditor*>()) {
            editor->setColumnHidden(CSysVarsEditor::ColDisplayName, true);
            editor->setColumnHidden(CSysVarsEditor::ColName, true);
            editor->setColumnHidden(CSysVarsEditor::ColDescription, false);
            editor->horizontalHeader()->setSectionResizeMode(CSysVarsEditor::ColValue, QHeaderView::Stretch);
            editor->SetVariables(page.SysVarIDs);
        }
        for (CFontBox* box : widget->findChildren<CFontBox*>()) box->SetFontIds(page.FontIDs);
        for (CColorBox* box : widget->findChildren<CColorBox*>()) box->SetColorIds(page.ColorIDs);
    }
    setFocusProxy(buttonBox);
}

int CPreferencesDialog::GetPageID(QTreeWidgetItem* item) const {
    if (!item) return -1;
    QTreeWidgetItem* parent = item->parent();
    return PreferencePages::PageIdOf(parent ? parent->text(0) : item->text(0), parent ? item->text(0) : QString());
}

void CPreferencesDialog::UpdateTitle(QTreeWidgetItem* item) {
    if (!item) return;
    QTreeWidgetItem* parent = item->parent();
    const PreferencePages::Title title =
        PreferencePages::TitleOf(parent ? parent->text(0) : QString(), item->text(0), parent != nullptr);
    labelTitle1->setText(title.First);
    labelTitle2->setText(title.Second);
    labelSeparator->setVisible(title.SeparatorShown);
    labelPixmap->setPixmap(item->icon(0).pixmap(16));
    labelPixmap->hide();
}

int CPreferencesDialog::GetPageListWidth() const {
    int width = 0;
    for (int i = 0; i < stackedWidget->count(); ++i) {
        const QString name = i < pages_.size() ? pages_[i].Name : QString();
        width = std::max(width, GuiUtil::GetTextWidth(FONT_APP, PreferencePages::WidthSampleOf(name)));
    }
    return width;
}

void CPreferencesDialog::LoadRecentPage() { recentPageId_ = PreferencePages::LoadRecentPage(); }

void CPreferencesDialog::SaveRecentPage() { PreferencePages::SaveRecentPage(stackedWidget->currentIndex()); }

void CPreferencesDialog::OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
    const int page = GetPageID(current);
    if (!current || page < 0) return;
    stackedWidget->setCurrentIndex(page);
    UpdateTitle(current);
}

void CPreferencesDialog::OnButtonCloseClicked() {
    setResult(1);
    close();
}

void CPreferencesDialog::OnApplicationFontChanged() { close(); }

bool CPreferencesDialog::eventFilter(QObject* watched, QEvent* event) {
    // A new application font (page 15's "Text") closes the dialog; the font stays.
    if (event->type() == QEvent::ApplicationFontChange && watched == this) close();
    return false;
}

void CPreferencesDialog::showEvent(QShowEvent*) {
    for (QTreeWidgetItemIterator it(treeWidget); *it; ++it) {
        if (GetPageID(*it) == recentPageId_) {
            treeWidget->setCurrentItem(*it);
            break;
        }
    }
    treeWidget->setFocus();
    const PreferencePages::Geometry geometry =
        PreferencePages::GeometryFor(GetPageListWidth(), GuiUtil::GetLineHeight(FONT_APP));
    resize(geometry.DialogSize);
    splitter->setSizes({geometry.TreeWidth, geometry.SettingsWidth});
    GuiUtil::PlaceOverParent(this);
}
