#include "mem_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "hex_view_state.h"
#include "mem_range_boxes.h"
#include "message_box.h"
#include "unattended_gate.h"

namespace {
const char* const kKeys[] = {"DefaultDirSave", "DefaultDirOpen", "Base Address", "Size"};
const char* const kMemFileFilter = "Binary Data Files (*.bin);;All Files (*)";
}  // namespace

CMemDialog::CMemDialog(QWidget* parent, Qt::WindowFlags flags, const HexEditorApi* api) : QDialog(parent, flags) {
    if (api) api_ = *api;
    setObjectName((parent ? parent->objectName() : QString()) + QStringLiteral("_MemDialog"));
    SetupUi();
    range_ = std::make_unique<CMemRangeBoxes>(
        startBox_, endBox_, sizeBox_, [this](uint64_t s, uint64_t n) { return RangeFits(s, n); },
        [this](uint64_t v) { return AddressText(v); },
        [](uint64_t n) {
            return QString::number(qulonglong(n), 16).toUpper().rightJustified(int(2 * HexAddressSpace::Size()),
                                                                                QLatin1Char('0'));
        });
    setModal(true);
    connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &CMemDialog::OnButtonAcceptClicked);
    connect(buttons_->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, [this] {
        setResult(0);
        reject();
    });
    connect(selectFile_, &QToolButton::clicked, this, &CMemDialog::OnButtonSelectFileClicked);
    connect(valueBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
        valueText_ = text;
        UpdateControls();
    });
    connect(widthBox_, &QComboBox::editTextChanged, this, [this] { UpdateControls(); });
    connect(startBox_, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxStartAddrTextChanged);
    connect(endBox_, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxEndAddrTextChanged);
    connect(sizeBox_, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxNumBytesTextChanged);
    // Settings of the last use.
    QList<QVariant> values;
    QStringList keys;
    for (const char* k : kKeys) keys << QLatin1String(k);
    if (api_.LoadSettings) {
        api_.LoadSettings(objectName(), keys, &values);
    } else {
        QSettings settings;
        settings.beginGroup(QStringLiteral("AppData"));
        settings.beginGroup(objectName());
        const QString fallback = QDir::homePath() + QStringLiteral("/data.bin");
        values << settings.value(keys[0], fallback) << settings.value(keys[1], fallback) << settings.value(keys[2])
               << settings.value(keys[3]);
    }
    savePath_ = values.value(0).toString();
    loadPath_ = values.value(1).toString();
    SetStartAddress(values.value(2).toULongLong());
    SetSize(values.value(3).toULongLong());
    resize(width(), 0);
}

CMemDialog::~CMemDialog() {
    QStringList keys;
    for (const char* k : kKeys) keys << QLatin1String(k);
    const QList<QVariant> values = {savePath_, loadPath_, QVariant::fromValue<qulonglong>(GetStartAddress()),
                                    QVariant::fromValue<qulonglong>(GetSize())};
    if (api_.SaveSettings) {
        api_.SaveSettings(objectName(), keys, values);
        return;
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    for (int i = 0; i < keys.size(); ++i) settings.setValue(keys[i], values[i]);
}

void CMemDialog::SetupUi() {
    setObjectName(objectName());
    auto* layout = new QVBoxLayout(this);
    QList<QLabel*> labels;
    QList<QFrame*> rows;
    auto row = [&](const QString& label, const QString& tip, QLabel** labelOut) {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setAutoFillBackground(true);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* h = new QHBoxLayout(frame);
        h->setSpacing(0);
        h->setContentsMargins(0, 0, 0, 0);
        auto* l = new QLabel(label, frame);
        l->setToolTip(tip);
        l->setIndent(4);
        l->setAutoFillBackground(true);
        h->addWidget(l);
        auto* line = new QFrame(frame);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        h->addWidget(line);
        layout->addWidget(frame);
        labels << l;
        rows << frame;
        if (labelOut) *labelOut = l;
        return h;
    };
    auto edit = [this](QHBoxLayout* h) {
        auto* e = new QLineEdit(this);
        e->setFrame(false);
        e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        e->setMinimumHeight(17);
        h->addWidget(e);
        return e;
    };
    QHBoxLayout* h = row(tr("File:  "), tr("Start Address"), &valueLabel_);
    valueBox_ = edit(h);
    valueBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    selectFile_ = new QToolButton(this);
    selectFile_->setText(QStringLiteral("..."));
    selectFile_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    h->addWidget(selectFile_);
    h = row(tr("Width: "), tr("Width"), nullptr);
    widthRow_ = rows.last();
    widthBox_ = new QComboBox(this);
    widthBox_->setEditable(true);
    widthBox_->setInsertPolicy(QComboBox::NoInsert);
    for (int w : {1, 2, 3, 4, 8}) widthBox_->addItem(QString::number(w), w);
    widthBox_->setMinimumHeight(17);
    h->addWidget(widthBox_);
    startBox_ = edit(row(tr("Start Address: "), tr("Start Address"), nullptr));
    endBox_ = edit(row(tr("End Address: "), tr("Start Address"), nullptr));
    sizeBox_ = edit(row(tr("Size:  "), tr("Start Address"), nullptr));
    layout->addStretch();
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    resize(55 * fontMetrics().horizontalAdvance(QLatin1Char('0')), 0);
    int widest = 0;
    for (QLabel* l : std::as_const(labels)) widest = std::max(widest, l->fontMetrics().horizontalAdvance(l->text()));
    for (QLabel* l : std::as_const(labels)) l->setMinimumWidth(widest + 10);
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    valueBox_->setFocus();
}

QString CMemDialog::AddressText(uint64_t value) const {
    const int digits = int(2 * HexAddressSpace::Size());
    if (digits < 16) value &= (1ull << (4 * digits)) - 1;
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// The end must lie strictly below the last address.
bool CMemDialog::RangeFits(uint64_t start, uint64_t size) const {
    const uint64_t max = HexAddressSpace::Max();
    return size != 0 && size - 1 <= max && start < max - size + 1;
}

void CMemDialog::SetMode(int mode) {
    if (mode < ModeLoad || mode > ModeFill) return;
    mode_ = mode;
    static const char* const titles[] = {"Load Memory Data", "Save Memory Data", "Fill Memory"};
    static const char* const icons[] = {":/Resources/Icons/drive-upload.png", ":/Resources/Icons/drive-download.png",
                                        ":/Resources/Icons/document--pencil.png"};
    setWindowIcon(QIcon(QLatin1String(icons[mode])));
    setWindowTitle(tr(titles[mode]));
    SetValueText(mode == ModeFill ? QStringLiteral("0") : mode == ModeSave ? savePath_ : loadPath_);
}

void CMemDialog::SetValueText(const QString& text) {
    valueText_ = text;
    valueBox_->setText(text);
    if (mode_ == ModeLoad && !text.isEmpty()) SetSize(uint64_t(QFileInfo(text).size()));
    UpdateControls();
}

void CMemDialog::SetStartAddress(uint64_t address) {
    startBox_->setText(AddressText(address));
    OnEditboxStartAddrTextChanged();
}

void CMemDialog::SetSize(uint64_t size) {
    sizeBox_->setText(QString::number(qulonglong(size), 16));
    OnEditboxNumBytesTextChanged();
}

uint64_t CMemDialog::GetStartAddress() const { return range_->Start(); }
uint64_t CMemDialog::GetSize() const { return range_->Size(); }

int CMemDialog::GetWidth() const {
    const QString text = widthBox_->currentText();
    if (widthBox_->findText(text, Qt::MatchFixedString) < 0) return -1;
    bool ok = false;
    const int w = text.toInt(&ok, 10);
    return ok ? w : -1;
}

void CMemDialog::UpdateControls() {
    valueLabel_->setText(mode_ == ModeFill ? tr("Fill Value:") : tr("File:"));
    static const char* const okTexts[] = {"Load", "Save", "Fill"};
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    ok->setText(tr(okTexts[mode_]));
    ok->setEnabled(mode_ != ModeLoad || QFileInfo(valueText_).isFile());
    selectFile_->setVisible(mode_ != ModeFill);
    widthRow_->setVisible(mode_ == ModeFill);
    endBox_->setEnabled(mode_ != ModeLoad);
    sizeBox_->setEnabled(mode_ != ModeLoad);
    if (!valueBox_->hasFocus()) valueBox_->setText(valueText_);
    valueBox_->setToolTip(valueText_);
}

void CMemDialog::OnEditboxStartAddrTextChanged() {
    range_->StartEdited();
    UpdateControls();
}

void CMemDialog::OnEditboxNumBytesTextChanged() {
    range_->SizeEdited();
    UpdateControls();
}

void CMemDialog::OnEditboxEndAddrTextChanged() {
    range_->EndEdited();
    UpdateControls();
}

void CMemDialog::OnButtonAcceptClicked() {
    if (mode_ == ModeSave) {
        if (valueText_.isEmpty()) return;
        savePath_ = valueText_;
        accept();
    } else if (mode_ == ModeLoad) {
        if (!QFileInfo(valueText_).isFile()) return;
        loadPath_ = valueText_;
        accept();
    } else {
        const int w = GetWidth();
        if (w < 1) {
            CMessageBox::Question(tr("Fill Memory"), tr("Invalid width specified."), 0, QString(),
                                  QDialogButtonBox::Ok, false);
            return;
        }
        const uint64_t v = ParseHexBox(valueText_);
        const bool tooWide = (w == 1 && v > 0xFF) || (w == 2 && v > 0xFFFF) || (w == 3 && v > 0xFFFFFF) ||
                             (w == 4 && v > 0xFFFFFFFF);
        if (tooWide) {
            CMessageBox::Question(tr("Fill Memory"), tr("Width not suitable for fill value:\nFill value is wider than width."),
                                  0, QString(), QDialogButtonBox::Ok, false);
            return;
        }
        accept();
    }
}

void CMemDialog::OnButtonSelectFileClicked() {
    if (mode_ == ModeFill || Unattended::ModalBlocked()) return;
    const QString filter = tr(kMemFileFilter);
    if (mode_ == ModeLoad) {
        const QString name = QFileDialog::getOpenFileName(this, tr("Load Memory Data from..."), valueText_, filter);
        valueBox_->setFocus();
        if (name.isNull()) return;
        SetValueText(name);
        SetSize(QFileInfo(name).isFile() ? uint64_t(QFileInfo(name).size()) : 0);
    } else {
        const QString name = QFileDialog::getSaveFileName(this, tr("Save Memory Data to..."), valueText_, filter);
        valueBox_->setFocus();
        if (!name.isNull()) SetValueText(name);
    }
}

void CMemDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* active = QApplication::activeWindow(); active && active != this) {
        const QRect f = active->frameGeometry();
        move((f.left() + f.right()) / 2 - width() / 2, (f.top() + f.bottom()) / 2 - height() / 2);
    }
    valueBox_->selectAll();
}
