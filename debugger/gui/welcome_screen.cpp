#include "welcome_screen.h"

#include "gui_widgets.h"
#include "preference_colors.h"
#include "preference_fonts.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame* MakeLine(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QFrame* WelcomeScreenMakeFrame(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(shape);
    frame->setFrameShadow(shadow);
    frame->setAutoFillBackground(true);
    return frame;
}

QPushButton* WelcomeScreenMakeButton(QFrame* frame, QBoxLayout* layout, const char* name, const QString& text) {
    auto* button = new QPushButton(text, frame);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setFocusPolicy(Qt::WheelFocus);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("text-align:left;"));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFlat(true);
    layout->addWidget(button);
    return button;
}

}  // namespace

CWelcomeScreen::CWelcomeScreen(QWidget* parent, const QStringList& recentProjects) : CDialog(parent) {
    SetupUi();
    setObjectName(QStringLiteral("WelcomeScreen"));
    // The dialog style sets one font everywhere; the title keeps its bold weight.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->font().bold()) boldWidgets_ << child;
    GuiUtil::SetTableStyleSheet(this);
    const int lineHeight = QFontMetrics(buttonCreateNew->font()).height();
    for (QPushButton* b : {buttonStartEmpty, buttonCreateNew, buttonLoadExisting, buttonLoadExample, buttonLoadRecent})
        b->setMinimumHeight(3 * lineHeight);
    QPalette alt = frameButtons->palette();
    alt.setColor(QPalette::Window, GuiUtil::GetAltRowColor());
    frameButtons->setPalette(alt);
    buttonDropDown->setPalette(buttonLoadRecent->palette());
    recentMenu_ = new QMenu(this);
    // Icons indented by a transparent margin so that the left-aligned buttons do not crowd them.
    for (QPushButton* b : {buttonStartEmpty, buttonCreateNew, buttonLoadExisting, buttonLoadExample, buttonLoadRecent}) {
        QImage image = b->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
        GuiUtil::AddImageLeftMargin(image, Qt::transparent);
        b->setIcon(QIcon(QPixmap::fromImage(image)));
        b->setIconSize(image.size());
    }
    adjustSize();
    resize(int(width() * 1.1), 0);
    buttonDropDown->setEnabled(false);
    GuiUtil::ApplyBackgroundColor(buttonDropDown, QPalette::Button);
    setFocusProxy(buttonLoadRecent);
    connect(buttonStartEmpty, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonStartEmptyClicked);
    connect(buttonCreateNew, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonCreateNewClicked);
    connect(buttonLoadExisting, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadExistingClicked);
    connect(buttonLoadExample, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadExampleClicked);
    connect(buttonLoadRecent, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadRecentClicked);
    connect(buttonDropDown, &QToolButton::clicked, this, &CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked);
    for (const QString& path : recentProjects) recentMenu_->addAction(path);
    connect(recentMenu_, &QMenu::triggered, this, &CWelcomeScreen::OnMenuItemRecentProjectClicked);
    buttonDropDown->setEnabled(!recentProjects.isEmpty());
    SetFont();
}

CWelcomeScreen::~CWelcomeScreen() { delete recentMenu_; }

void CWelcomeScreen::SetupUi() {
    resize(277, 272);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setModal(true);
    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setObjectName(QStringLiteral("DialogLayout"));
    dialogLayout->setSpacing(0);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    QFrame* outer = WelcomeScreenMakeFrame(this, "frameOuter", QFrame::NoFrame, QFrame::Raised);
    dialogLayout->addWidget(outer);
    auto* vertical = new QVBoxLayout(outer);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);
    vertical->addWidget(MakeLine(outer, "line"));
    QFrame* title = WelcomeScreenMakeFrame(outer, "frameTitle", QFrame::NoFrame, QFrame::Raised);
    auto* titleLayout = new QGridLayout(title);
    titleLayout->setObjectName(QStringLiteral("frameTitleLayout"));
    titleLayout->setHorizontalSpacing(9);
    titleLayout->setVerticalSpacing(0);
    titleLayout->setContentsMargins(6, 12, 6, 14);
    labelTitle = new QLabel(title);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont bold = labelTitle->font();
    bold.setBold(true);
    labelTitle->setFont(bold);
    labelTitle->setLayoutDirection(Qt::LeftToRight);
    labelTitle->setAlignment(Qt::AlignCenter);
    labelTitle->setIndent(10);
    titleLayout->addWidget(labelTitle, 1, 0);
    labelSubTitle = new QLabel(title);
    labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
    labelSubTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    labelSubTitle->setAlignment(Qt::AlignCenter);
    labelSubTitle->setMargin(1);
    labelSubTitle->setIndent(30);
    titleLayout->addWidget(labelSubTitle, 2, 0);
    vertical->addWidget(title);
    vertical->addWidget(MakeLine(outer, "line_2"));
    frameButtons = WelcomeScreenMakeFrame(outer, "frameButtons", QFrame::NoFrame, QFrame::Raised);
    auto* buttons = new QVBoxLayout(frameButtons);
    buttons->setObjectName(QStringLiteral("verticalLayout_2"));
    vertical->addWidget(frameButtons);
    auto boxFrame = [&](const char* name, const char* layoutName, bool horizontal) {
        QFrame* f = WelcomeScreenMakeFrame(frameButtons, name, QFrame::StyledPanel, QFrame::Plain);
        QBoxLayout* l = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(f)) : new QVBoxLayout(f);
        l->setObjectName(QLatin1String(layoutName));
        l->setSpacing(0);
        l->setContentsMargins(0, 0, 0, 0);
        buttons->addWidget(f);
        return std::pair{f, l};
    };
    auto [fEmpty, lEmpty] = boxFrame("frameStartEmpty", "frameStartEmptyLayout", false);
    buttonStartEmpty = WelcomeScreenMakeButton(fEmpty, lEmpty, "buttonStartEmpty", QStringLiteral("  Start with &Empty Project "));
    buttonStartEmpty->setIconSize(QSize(32, 16));
    auto [fNew, lNew] = boxFrame("frameCreateNew", "frameCreateNewLayout", false);
    buttonCreateNew = WelcomeScreenMakeButton(fNew, lNew, "buttonCreateNew", QStringLiteral("  Create &New Project "));
    auto [fOpen, lOpen] = boxFrame("frameOpenExisting", "frameOpenExistingLayout", false);
    buttonLoadExisting = WelcomeScreenMakeButton(fOpen, lOpen, "buttonLoadExisting", QStringLiteral("  &Open Existing Project "));
    auto [fSample, lSample] = boxFrame("frameOpenSample", "horizontalLayout_2", true);
    fSample->setLineWidth(1);
    buttonLoadExample = WelcomeScreenMakeButton(fSample, lSample, "buttonLoadExample", QStringLiteral("  Open E&xample Project "));
    auto [fRecent, lRecent] = boxFrame("frameOpenRecent", "horizontalLayout", true);
    fRecent->setLineWidth(1);
    buttonLoadRecent = WelcomeScreenMakeButton(fRecent, lRecent, "buttonLoadRecent", QStringLiteral("  Open &Recent Project "));
    buttonDropDown = new QToolButton(fRecent);
    buttonDropDown->setObjectName(QStringLiteral("buttonDropDown"));
    buttonDropDown->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    buttonDropDown->setFocusPolicy(Qt::WheelFocus);
    buttonDropDown->setIcon(GuiUtil::GetIcon(QStringLiteral("menu-indicator-small.png")));
    buttonDropDown->setIconSize(QSize(12, 24));
    buttonDropDown->setAutoRaise(true);
    lRecent->addWidget(buttonDropDown);
    buttonStartEmpty->setIcon(GuiUtil::GetIcon(QStringLiteral("document.png")));
    buttonCreateNew->setIcon(GuiUtil::GetIcon(QStringLiteral("wand.png")));
    buttonLoadExisting->setIcon(GuiUtil::GetIcon(QStringLiteral("folder-open-document-text.png")));
    buttonLoadExample->setIcon(GuiUtil::GetIcon(QStringLiteral("folder-open-table.png")));
    buttonLoadRecent->setIcon(GuiUtil::GetIcon(QStringLiteral("clock-select.png")));
    // Single keys choose, as the underlined letters say; the example button answers "S", not "X".
    buttonStartEmpty->setShortcut(QKeySequence(Qt::Key_E));
    buttonCreateNew->setShortcut(QKeySequence(Qt::Key_N));
    buttonLoadExisting->setShortcut(QKeySequence(Qt::Key_O));
    buttonLoadExample->setShortcut(QKeySequence(Qt::Key_S));
    buttonLoadRecent->setShortcut(QKeySequence(Qt::Key_R));
    setTabOrder(buttonStartEmpty, buttonCreateNew);
    setTabOrder(buttonCreateNew, buttonLoadExisting);
    setTabOrder(buttonLoadExisting, buttonLoadRecent);
    setWindowTitle(QStringLiteral("Kelvo - The Holvex Debugger"));
    labelTitle->setText(QStringLiteral("Welcome to Kelvo - The Holvex Debugger"));
    labelSubTitle->setText(QStringLiteral("What do you want to do?"));
}

void CWelcomeScreen::SetFont() {
    const QFont& base = GuiUtil::GetFont(0);
    for (QWidget* child : findChildren<QWidget*>()) {
        QFont f = base;
        f.setBold(child->font().bold() || boldWidgets_.contains(child));
        child->setFont(f);
    }
}

void CWelcomeScreen::Choose(int code) {
    resultCode_ = code;
    close();
}

void CWelcomeScreen::OnButtonStartEmptyClicked() { Choose(WELCOME_START_EMPTY); }
void CWelcomeScreen::OnButtonCreateNewClicked() { Choose(WELCOME_CREATE_NEW); }
void CWelcomeScreen::OnButtonLoadExistingClicked() { Choose(WELCOME_LOAD_EXISTING); }
void CWelcomeScreen::OnButtonLoadExampleClicked() { Choose(WELCOME_LOAD_EXAMPLE); }

void CWelcomeScreen::OnMenuItemRecentProjectClicked(QAction* action) {
    if (!action) return;
    projectPath_ = action->text();
    Choose(WELCOME_LOAD_RECENT);
}

void CWelcomeScreen::OnButtonLoadRecentClicked() {
    const QList<QAction*> actions = recentMenu_->actions();
    if (actions.isEmpty()) return Choose(WELCOME_START_EMPTY);
    projectPath_ = actions.first()->text();
    Choose(WELCOME_LOAD_RECENT);
}

QPoint CWelcomeScreen::RecentMenuPosition() const {
    const int h = buttonLoadRecent->height();
    return buttonLoadRecent->mapToGlobal(QPoint(50, h - h / 4));
}

void CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked() { recentMenu_->exec(RecentMenuPosition()); }

void CWelcomeScreen::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    GuiUtil::PlaceOverParent(this);
    setFocus();
}

void CWelcomeScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) button->animateClick();
    }
    if (event->key() == Qt::Key_Escape) {
        // Closed without a choice: the result stays "cancelled".
        CDialog::keyPressEvent(event);
        return;
    }
    if (!event->isAccepted()) QDialog::keyPressEvent(event);
}
