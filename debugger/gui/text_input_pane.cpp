/*
 * Builds a window body with a text viewer stacked over a framed one-line input, and returns
 * pointers to its parts. Qt parentage ties the widgets to the window, so the returned struct owns
 * nothing. The store is only pointed to and must stay alive while the viewer uses it.
 */
#include "text_input_pane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QVBoxLayout>

#include "preference_fonts.h"
#include "text_viewer.h"

TextInputPane BuildTextInputPane(QMainWindow* window, CTextViewerStore* store, const QString& arrowName) {
    TextInputPane pane;
    auto* central = new QWidget(window);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pane.viewer = new CTextViewer(central);
    pane.viewer->setObjectName(QStringLiteral("textViewer"));
    pane.viewer->store = store;
    pane.viewer->leftMargin = 2;
    pane.viewer->SetFont(GuiUtil::GetFont(FONT_APP_MONO));
    layout->addWidget(pane.viewer, 1);

    pane.inputFrame = new QFrame(central);
    pane.inputFrame->setObjectName(QStringLiteral("frameLineEdit"));
    pane.inputFrame->setFrameShape(QFrame::StyledPanel);
    pane.inputFrame->setFrameShadow(QFrame::Sunken);
    pane.inputFrame->setBackgroundRole(QPalette::Base);
    // The base colour is painted only with auto fill on; it makes the arrow and the frameless line
    // edit read as one field.
    pane.inputFrame->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(pane.inputFrame);
    row->setContentsMargins(0, 0, 0, 0);
    pane.arrow = new QLabel(pane.inputFrame);
    pane.arrow->setObjectName(arrowName);
    pane.arrow->setMinimumWidth(12);
    pane.arrow->setPixmap(QPixmap(QStringLiteral(":/Resources/Icons/control-000-small.png")));
    pane.input = new QLineEdit(pane.inputFrame);
    pane.input->setObjectName(QStringLiteral("lineEdit"));
    pane.input->setFrame(false);
    row->addWidget(pane.arrow);
    row->addWidget(pane.input, 1);
    // Added without stretch, so extra height goes to the viewer, which has stretch 1.
    layout->addWidget(pane.inputFrame);
    window->setCentralWidget(central);
    window->setFocusProxy(pane.input);
    return pane;
}
