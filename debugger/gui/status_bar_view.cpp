#include "status_bar_view.h"

#include "status_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {
QFrame* Panel(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}
}  // namespace

CStatusBarView::CStatusBarView(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("StatusBarContainer"));
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(container);
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    QFrame* frameStatus = Panel(container, "frameStatus");
    frameStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* statusRow = new QHBoxLayout(frameStatus);
    statusRow->setSpacing(6);
    statusRow->setContentsMargins(4, 0, 2, 0);
    labelStatus_ = new QLabel(QStringLiteral("Opening Data File..."), frameStatus);
    labelStatus_->setObjectName(QStringLiteral("labelStatus"));
    statusRow->addWidget(labelStatus_);
    progressBar_ = new QProgressBar(frameStatus);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    progressBar_->setValue(100);
    progressBar_->setTextVisible(false);
    statusRow->addWidget(progressBar_);
    row->addWidget(frameStatus);
    QFrame* frameCursor = Panel(container, "frameCursorInfo");
    auto* cursorRow = new QHBoxLayout(frameCursor);
    cursorRow->setContentsMargins(8, 0, 8, 0);
    labelWindowStatus_ = new QLabel(QStringLiteral("Ln 100  Ch 100"), frameCursor);
    labelWindowStatus_->setObjectName(QStringLiteral("labelWindowStatus"));
    cursorRow->addWidget(labelWindowStatus_);
    row->addWidget(frameCursor);
    frameConnectionInfo_ = Panel(container, "frameConnectionInfo");
    auto* connectionRow = new QHBoxLayout(frameConnectionInfo_);
    connectionRow->setContentsMargins(8, 0, 8, 0);
    labelConnectionInfo_ = new QLabel(QStringLiteral("Connected"), frameConnectionInfo_);
    labelConnectionInfo_->setObjectName(QStringLiteral("labelConnectionInfo"));
    connectionRow->addWidget(labelConnectionInfo_);
    row->addWidget(frameConnectionInfo_);
    setContentsMargins(0, 0, 0, 0);
    container->setMinimumHeight(QFontMetrics(container->font()).height() + 3);
    addWidget(container, 1);
    setSizeGripEnabled(false);

    CStatusBar* state = CStatusBar::GetInstance();
    connect(state, &CStatusBar::Refreshed, this, &CStatusBarView::OnRefreshed);
    connect(this, &QStatusBar::messageChanged, this, &CStatusBarView::OnTempStatusMsgChanged);
    // The first refresh replaces the form's texts.
    state->SetConnectionInfo(state->ConnectionInfo());
}

void CStatusBarView::OnRefreshed() {
    const CStatusBar* s = CStatusBar::GetInstance();
    auto setText = [this](QLabel* label, const QString& text) {
        if (label->text() == text) return false;
        label->setText(text);
        ++writes_;
        return true;
    };
    if (progressBar_->isVisibleTo(this) != s->ProgressVisible()) {
        progressBar_->setVisible(s->ProgressVisible());
        ++writes_;
    }
    setText(labelStatus_, s->ShownStatusText());
    setText(labelConnectionInfo_, s->ConnectionInfo());
    if (setText(labelWindowStatus_, s->ActiveWindowStatus())) labelWindowStatus_->setMinimumWidth(20);
    if (progressBar_->minimum() != s->ProgressMinimum() || progressBar_->maximum() != s->ProgressMaximum()) {
        progressBar_->setRange(s->ProgressMinimum(), s->ProgressMaximum());
        ++writes_;
    }
    if (progressBar_->value() != s->ProgressValue()) {
        progressBar_->setValue(s->ProgressValue());
        ++writes_;
    }
}

void CStatusBarView::OnTempStatusMsgChanged(const QString& text) {
    const QString copy = text;
    clearMessage();  // re-enters with an empty text when QStatusBar held one
    CStatusBar::GetInstance()->SetTempStatusMessage(copy);
}

int CStatusBarView::GetProgressValue() const { return progressBar_->value(); }

int CStatusBarView::GetWindowActionTextWidth() const { return width() - frameConnectionInfo_->width() - 200; }

void CStatusBarView::SetFont(const QFont& font) {
    setFont(font);
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font);
}
