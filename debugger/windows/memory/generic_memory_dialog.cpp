/*
 * Builds a modal dialog with four rows (a text, a start address, an end address and a size) and
 * keeps its look in step with `Mode`. Typing in a range box goes to `range_`, which works on all
 * three boxes, and then to UpdateControls, which decides whether OK can be pressed. Values set by
 * code take the same path, because SetSize and SetValueText run these steps themselves. A caller
 * sets `Mode` first, then the texts, since both SetValueText and UpdateControls read it. The last
 * load and save names are read in the constructor and written back in the destructor.
 */
#include "generic_memory_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "file_dialogs.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "hfile.h"
#include "mem_range_boxes.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "unattended_gate.h"

namespace {
const char* const kGroup = "GenericMemoryDialog";
const char* const kFileFilter = "Binary Data Files (*.bin);;All Files (*)";

// A range may end no higher than two below the top of the 64-bit space.
bool RangeFits(uint64_t start, uint64_t size) {
    // The first test keeps the subtraction from wrapping: with a size of at most ...FFFD the
    // difference is at least 1. For a size of 0x10 the start must be below 0xFFFFFFFFFFFFFFEE, and
    // for the largest size only start 0 is left.
    return size <= 0xFFFFFFFFFFFFFFFDull && start < 0xFFFFFFFFFFFFFFFEull - size;
}

QString MinimalHex(uint64_t value) { return UtilFormatHex(value, 0, false, false, false); }

CSettingsGroup SettingsGroup() { return CSettingsGroup({QStringLiteral("AppData"), QLatin1String(kGroup)}); }
}  // namespace

// The order matters. SetupUi makes the boxes that `range_` is bound to and the button box whose
// buttons are connected below, and InitLayout measures labels that must exist by then. The title,
// the OK text and the enabled states of a mode are not set here; they come with the first
// UpdateControls call, directly or through SetValueText or SetSize.
CGenericMemoryDialog::CGenericMemoryDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    SetupUi();
    setObjectName(QLatin1String(kGroup));
    range_ = std::make_unique<CMemRangeBoxes>(editBoxAddress, editBoxEndAddr, editBoxSize, RangeFits, MinimalHex,
                                              MinimalHex);
    InitLayout();
    if (QPushButton* cancel = buttonBox->button(QDialogButtonBox::Cancel))
        connect(cancel, &QPushButton::clicked, this, &CGenericMemoryDialog::OnButtonCancelClicked);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CGenericMemoryDialog::OnButtonAcceptClicked);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CGenericMemoryDialog::OnButtonSelectFileClicked);
    // textEdited is emitted for typing only, not for setText(). The slots can therefore write to
    // the boxes without calling themselves again, and code that sets a box has to call the
    // matching slot by hand, as SetSize does.
    connect(editBoxGenVal, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxGenericValTextChanged);
    connect(editBoxAddress, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxStartAddrTextChanged);
    connect(editBoxEndAddr, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxEndAddrTextChanged);
    connect(editBoxSize, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxNumBytesTextChanged);
    LoadSettings();
    // A height of 0 is raised by Qt to the smallest height the layout allows, so the dialog closes
    // up around its rows while the width stays as InitLayout set it.
    resize(width(), 0);
}

// Runs however the dialog was closed. After a cancel it writes back the paths as they were loaded,
// unless a caller changed the fields, because only OnButtonAcceptClicked updates them in this
// code.
CGenericMemoryDialog::~CGenericMemoryDialog() { SaveSettings(); }

void CGenericMemoryDialog::SetupUi() {
    setObjectName(QStringLiteral("GenericMemoryDialog"));
    resize(394, 169);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/inbox-upload.png")));
    setWindowTitle(tr("Load Memory Data"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Makes one framed row with a label and a vertical line, adds it to the dialog's layout and
    // returns the frame and its inner layout, so that the caller can append the edit box. The
    // label comes back through the pointer. All widgets have a Qt parent, which deletes them.
    auto row = [this](const char* frameName, const char* layoutName, QLabel** label, const char* labelName,
                      const QString& text, const char* lineName) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QLatin1String(frameName));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setAutoFillBackground(true);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* h = new QHBoxLayout(frame);
        h->setObjectName(QLatin1String(layoutName));
        h->setSpacing(0);
        h->setContentsMargins(0, 0, 0, 0);
        *label = new QLabel(text, frame);
        (*label)->setObjectName(QLatin1String(labelName));
        (*label)->setToolTip(tr("Start Address"));
        (*label)->setIndent(4);
        (*label)->setAutoFillBackground(true);
        (*label)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        h->addWidget(*label);
        auto* line = new QFrame(frame);
        line->setObjectName(QLatin1String(lineName));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        h->addWidget(line);
        verticalLayout->addWidget(frame);
        return std::make_pair(frame, h);
    };
    // Appends a frameless line edit to a row made by `row`. Only the three range boxes get the
    // minimum height; the value row is sized in InitLayout.
    auto edit = [](QFrame* frame, QHBoxLayout* h, const char* name, bool rangeBox) {
        auto* e = new QLineEdit(frame);
        e->setObjectName(QLatin1String(name));
        e->setFrame(false);
        e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        if (rangeBox) e->setMinimumHeight(17);
        h->addWidget(e);
        return e;
    };
    auto [valueFrame, valueRow] = row("frameGenericValue", "horizontalLayout", &labelFile, "labelFile", tr("File:  "), "line");
    frameGenericValue = valueFrame;
    editBoxGenVal = edit(valueFrame, valueRow, "editBoxGenVal", false);
    buttonSelectFile = new QToolButton(valueFrame);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
    buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttonSelectFile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    valueRow->addWidget(buttonSelectFile);
    auto [addressFrame, addressRow] =
        row("frameAddress", "horizontalLayout_3", &labelAddress, "labelAddress", tr("Address:  "), "line_2");
    frameAddress = addressFrame;
    editBoxAddress = edit(addressFrame, addressRow, "editBoxAddress", true);
    auto [endFrame, endRow] =
        row("frameEndAddr", "horizontalLayout_4", &labelEndAddr, "labelEndAddr", tr("End Address: "), "lineEndAddr");
    frameEndAddr = endFrame;
    editBoxEndAddr = edit(endFrame, endRow, "editBoxEndAddr", true);
    auto [sizeFrame, sizeRow] = row("frameSize", "horizontalLayout_2", &labelSize, "labelSize", tr("Size:  "), "line_3");
    frameSize = sizeFrame;
    editBoxSize = edit(sizeFrame, sizeRow, "editBoxSize", true);
    verticalLayout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
}

void CGenericMemoryDialog::InitLayout() {
    GuiUtil::SetTableStyleSheet(this);
    setModal(true);
    resize(55 * GuiUtil::GetTextWidth(FONT_APP, QStringLiteral("0")), 0);
    // The label column is as wide as the longest text that any mode can show, including "Fill
    // Value:" and "Name:", because UpdateControls changes the first label later without laying out
    // the rows again. The extra 10 pixels leave room for the indent.
    const QFontMetrics metrics(labelFile->font());
    int widest = 0;
    for (const QString& text : {tr("File:  "), tr("Fill Value:"), tr("Name:"), labelAddress->text(),
                                labelEndAddr->text(), labelSize->text()})
        widest = std::max(widest, metrics.horizontalAdvance(text));
    for (QLabel* label : {labelFile, labelAddress, labelEndAddr, labelSize}) label->setMinimumWidth(widest + 10);
    // All rows take the height of the tallest one, and the value row gets one pixel more. Fixed
    // heights keep the rows from stretching, so spare height goes to the expanding spacer above
    // the buttons.
    int height = 0;
    for (QFrame* frame : {frameGenericValue, frameAddress, frameEndAddr, frameSize})
        height = std::max(height, frame->sizeHint().height());
    frameGenericValue->setFixedHeight(height + 1);
    for (QFrame* frame : {frameAddress, frameEndAddr, frameSize}) frame->setFixedHeight(height);
    buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);
    editBoxGenVal->setFocus();
}

void CGenericMemoryDialog::LoadSettings() {
    const CSettingsGroup group = SettingsGroup();
    // Both settings hold a full file name, not a directory, whatever their keys say. With nothing
    // stored, both start as data.bin in the home directory.
    const QString fallback = QDir::homePath() + QStringLiteral("/data.bin");
    SavePath = group.Value(QStringLiteral("DefaultDirSave"), fallback).toString();
    LoadPath = group.Value(QStringLiteral("DefaultDirOpen"), fallback).toString();
}

void CGenericMemoryDialog::SaveSettings() const {
    CSettingsGroup group = SettingsGroup();
    group.SetValue(QStringLiteral("DefaultDirSave"), SavePath);
    group.SetValue(QStringLiteral("DefaultDirOpen"), LoadPath);
}

// `ValueText` is set before SetSize, because SetSize ends in UpdateControls, which tests that file
// and copies the text to the box. The box is also written here directly, since UpdateControls
// leaves it alone while it has the focus. A negative file size counts as 0; cast as it is, -1
// would become the largest 64-bit size.
void CGenericMemoryDialog::SetValueText(const QString& text) {
    ValueText = text;
    editBoxGenVal->setText(text);
    if (Mode == ModeLoad) SetSize(uint64_t(std::max<qint64>(0, GuiUtil::GetFileSize(text))));
    UpdateControls();
}

// Writes the size in hex without a prefix, so 4096 appears as "1000". setText() does not emit
// textEdited, so the slot is called by hand; without it the end address and the OK button would
// keep their old state.
void CGenericMemoryDialog::SetSize(uint64_t size) {
    editBoxSize->setText(QString::number(qulonglong(size), 16));
    OnEditboxNumBytesTextChanged(editBoxSize->text());
}

uint64_t CGenericMemoryDialog::GetStartAddress() const { return range_->Start(); }

bool CGenericMemoryDialog::IsRangeValid() const { return range_->AllParse(); }

void CGenericMemoryDialog::UpdateControls() {
    struct ModeLook {
        const char* title;
        const char* icon;
        const char* label;
        const char* ok;
    };
    // Indexed by `Mode`, so the entries must stay in the order of the enum: load, save, fill, add
    // region. The check below keeps an unknown mode from reading past the table, and a new mode
    // needs both a row here and a new upper bound there.
    static const ModeLook looks[] = {
        {"Load Memory Data", "drive-upload.png", "File:", "Load"},
        {"Save Memory Data", "drive-download.png", "File:", "Save"},
        {"Fill Memory", "document--pencil.png", "Fill Value:", "Fill"},
        {"Add Memory Region", "table-insert-row.png", "Name:", "OK"},
    };
    if (Mode < ModeLoad || Mode > ModeAddRegion) return;
    const ModeLook& look = looks[Mode];
    setWindowTitle(tr(look.title));
    setWindowIcon(GuiUtil::GetIcon(QLatin1String(look.icon)));
    labelFile->setText(tr(look.label));
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    ok->setText(tr(look.ok));
    // Every mode needs three readable range boxes; loading also needs an existing file. Saving,
    // filling and adding a region put no condition on the text, so callers have to expect an empty
    // one.
    ok->setEnabled(IsRangeValid() && (Mode != ModeLoad || GuiUtil::FileExists(ValueText)));
    buttonSelectFile->setVisible(Mode == ModeLoad || Mode == ModeSave);
    // When loading, the length is not the user's to choose, so only the start address can be
    // edited.
    editBoxEndAddr->setEnabled(Mode != ModeLoad);
    editBoxSize->setEnabled(Mode != ModeLoad);
    // setText() moves the cursor to the end of the box. Rewriting it on each key press would make
    // typing in the middle of a text impossible, so the box is left alone while it has the focus.
    if (!editBoxGenVal->hasFocus()) editBoxGenVal->setText(ValueText);
    editBoxGenVal->setToolTip(ValueText);
}

void CGenericMemoryDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    GuiUtil::PlaceOverParent(this);
}

// Only an accepted name is remembered, and only for its own mode: a save name if it is not empty,
// a load name if the file exists. The fill value and region name are never stored, although they
// use the same field.
void CGenericMemoryDialog::OnButtonAcceptClicked() {
    if (Mode == ModeSave && !ValueText.isEmpty()) SavePath = ValueText;
    if (Mode == ModeLoad && GuiUtil::FileExists(ValueText)) LoadPath = ValueText;
    accept();
}

void CGenericMemoryDialog::OnButtonCancelClicked() {
    setResult(0);
    reject();
}

void CGenericMemoryDialog::OnButtonSelectFileClicked() {
    // Filling and adding a region have no file to choose. When modal windows are blocked, the
    // command ends here without opening a file dialog.
    if ((Mode != ModeLoad && Mode != ModeSave) || Unattended::ModalBlocked()) return;
    const QString filter = tr(kFileFilter);
    if (Mode == ModeLoad) {
        const QString name = GuiUtil::GetOpenFileName(this, GuiUtil::GetMainWindow(), tr("Load Memory Data from..."),
                                                      ValueText, filter);
        editBoxGenVal->setFocus();
        if (name.isEmpty()) return;
        SetValueText(name);
        // SetValueText has already put a size in the box; this call replaces it. A virtual file is
        // measured by the data held for it, any other by its size on disk, where a negative result
        // counts as 0.
        SetSize(HFile::IsVirtualFile(name) ? uint64_t(HFile::GetVirtualFileData(name).size())
                                           : uint64_t(std::max<qint64>(0, QFileInfo(name).size())));
    } else {
        const QString name = GuiUtil::GetSaveFileName(this, GuiUtil::GetMainWindow(), tr("Save Memory Data to..."),
                                                      ValueText, filter, true);
        editBoxGenVal->setFocus();
        if (!name.isEmpty()) SetValueText(name);
    }
}

void CGenericMemoryDialog::OnEditboxGenericValTextChanged(const QString& text) {
    ValueText = text;
    UpdateControls();
}

// The range object must take in the edit before UpdateControls runs, since that asks it whether
// all boxes parse. The end and size slots below follow the same order.
void CGenericMemoryDialog::OnEditboxStartAddrTextChanged(const QString&) {
    range_->StartEdited();
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxEndAddrTextChanged(const QString&) {
    range_->EndEdited();
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxNumBytesTextChanged(const QString&) {
    range_->SizeEdited();
    UpdateControls();
}
