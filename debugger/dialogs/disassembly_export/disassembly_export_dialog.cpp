#include "disassembly_export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core_layer.h"
#include "device.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "unattended_gate.h"
#include "window.h"
#include "small_boxes.h"

namespace {

constexpr int kFuncRole = Qt::UserRole + 1;

QString HexText(uint64_t v, int digits) {
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

CSettingsGroup Settings(const QString& objectName) { return CSettingsGroup({QStringLiteral("AppData"), objectName}); }

}  // namespace

bool DasmCoreIsCortexM() {
    const CDevice* d = CDevice::GetInstance();
    const uint32_t family = d ? d->CoreId() >> 24 : 0;
    return family == 1 || family == 3 || family == 6 || family == 14;
}

CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    BuildForm();
    GuiUtil::SetTableStyleSheet(this);
    FillFunctions();
    const int h = std::min({frameEditBoxes_->sizeHint().height(), frameComboBox_->sizeHint().height(),
                            frameFile_->sizeHint().height()}) +
                  2;
    for (QFrame* f : {frameEditBoxes_, frameComboBox_, frameFile_}) f->setFixedHeight(h);
    validateTimer_.setInterval(100);
    validateTimer_.setSingleShot(true);
    connect(&validateTimer_, &QTimer::timeout, this, &CDisassemblyExportDialog::OnValidateTimerTimeout);
    for (QRadioButton* b : {radioButtonAllFunctions_, radioButtonFunction_, radioButtonAddrRange_})
        connect(b, &QRadioButton::toggled, this, &CDisassemblyExportDialog::OnExportEntityChanged);
    connect(buttonSelectFile_, &QToolButton::clicked, this, &CDisassemblyExportDialog::OnButtonSelectFileClicked);
    for (QRadioButton* b : {radioButtonCSV_, radioButtonText_})
        connect(b, &QRadioButton::clicked, this, &CDisassemblyExportDialog::OnRadioButtonFormatChanged);
    // The remembered format (the assembly button is offered again on Cortex-M cores only).
    const QString stored = Settings(objectName()).Value(QStringLiteral("OutputFormat")).toString();
    if (stored == radioButtonText_->text()) radioButtonText_->setChecked(true);
    else radioButtonCSV_->setChecked(true);
    OnExportEntityChanged();
    OnRadioButtonFormatChanged();
}

CDisassemblyExportDialog::~CDisassemblyExportDialog() {
    if (GetResult() == QDialog::Accepted)
        Settings(objectName())
            .SetValue(QStringLiteral("OutputFormat"),
                      radioButtonCSV_->isChecked() ? radioButtonCSV_->text() : radioButtonText_->text());
}

void CDisassemblyExportDialog::BuildForm() {
    setObjectName(QStringLiteral("DisassemblyExportDialog"));
    resize(384, 445);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
    setWindowTitle(tr("Export Disassembly Data"));
    auto* top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout_3"));
    top->setContentsMargins(8, 8, 8, 10);

    auto* format = new QGroupBox(tr("Format"), this);
    format->setObjectName(QStringLiteral("groupBox_2"));
    auto* formatRow = new QHBoxLayout(format);
    radioButtonCSV_ = new QRadioButton(tr("CSV"), format);
    radioButtonCSV_->setObjectName(QStringLiteral("radioButtonCSV"));
    radioButtonCSV_->setChecked(true);
    radioButtonText_ = new QRadioButton(tr("Assembly Code"), format);
    radioButtonText_->setObjectName(QStringLiteral("radioButtonText"));
    formatRow->addWidget(radioButtonCSV_);
    formatRow->addWidget(radioButtonText_);
    top->addWidget(format);

    groupBoxEntity_ = new QGroupBox(tr("Entity"), this);
    groupBoxEntity_->setObjectName(QStringLiteral("groupBoxEntity"));
    auto* entity = new QVBoxLayout(groupBoxEntity_);
    entity->setContentsMargins(9, 7, 9, 7);
    radioButtonAllFunctions_ = new QRadioButton(tr("Whole Program"), groupBoxEntity_);
    radioButtonAllFunctions_->setObjectName(QStringLiteral("radioButtonAllFunctions"));
    radioButtonFunction_ = new QRadioButton(tr("Particular Function"), groupBoxEntity_);
    radioButtonFunction_->setObjectName(QStringLiteral("radioButtonFunction"));
    radioButtonFunction_->setChecked(true);
    radioButtonAddrRange_ = new QRadioButton(tr("Address Range"), groupBoxEntity_);
    radioButtonAddrRange_->setObjectName(QStringLiteral("radioButtonAddrRange"));
    for (QRadioButton* b : {radioButtonAllFunctions_, radioButtonFunction_, radioButtonAddrRange_}) entity->addWidget(b);
    top->addWidget(groupBoxEntity_);

    groupBoxSetting_ = new QGroupBox(tr("Function"), this);
    groupBoxSetting_->setObjectName(QStringLiteral("groupBoxSetting"));
    auto* setting = new QVBoxLayout(groupBoxSetting_);
    frameComboBox_ = new QFrame(groupBoxSetting_);
    frameComboBox_->setObjectName(QStringLiteral("frameComboBox"));
    auto* comboRow = new QHBoxLayout(frameComboBox_);
    comboRow->setSpacing(0);
    comboRow->setContentsMargins(0, 0, 0, 0);
    comboBoxFunction_ = new QComboBox(frameComboBox_);
    comboBoxFunction_->setObjectName(QStringLiteral("comboBoxFunction"));
    comboBoxFunction_->setEditable(true);
    comboRow->addWidget(comboBoxFunction_);
    frameEditBoxes_ = new QFrame(groupBoxSetting_);
    frameEditBoxes_->setObjectName(QStringLiteral("frameEditBoxes"));
    auto* editRow = new QHBoxLayout(frameEditBoxes_);
    editRow->setSpacing(8);
    editRow->setContentsMargins(0, 0, 0, 0);
    editBoxStartAddr_ = new QLineEdit(frameEditBoxes_);
    editBoxStartAddr_->setObjectName(QStringLiteral("editBoxStartAddr"));
    auto* to = new QLabel(tr("to"), frameEditBoxes_);
    to->setObjectName(QStringLiteral("label"));
    editBoxEndAddr_ = new QLineEdit(frameEditBoxes_);
    editBoxEndAddr_->setObjectName(QStringLiteral("editBoxEndAddr"));
    editRow->addWidget(editBoxStartAddr_);
    editRow->addWidget(to);
    editRow->addWidget(editBoxEndAddr_);
    setting->addWidget(frameComboBox_);
    setting->addWidget(frameEditBoxes_);
    top->addWidget(groupBoxSetting_);

    auto* other = new QGroupBox(tr("Other Options"), this);
    other->setObjectName(QStringLiteral("groupBox_3"));
    auto* otherCol = new QVBoxLayout(other);
    checkBoxFilterTrailingNOPs_ = new QCheckBox(tr("Remove trailing NOPs at the end of functions"), other);
    checkBoxFilterTrailingNOPs_->setObjectName(QStringLiteral("checkBoxFilterTrailingNOPs"));
    otherCol->addWidget(checkBoxFilterTrailingNOPs_);
    top->addWidget(other);

    auto* output = new QGroupBox(tr("Output File"), this);
    output->setObjectName(QStringLiteral("groupBox"));
    auto* outputCol = new QVBoxLayout(output);
    outputCol->setContentsMargins(9, 10, 9, 9);
    frameFile_ = new QFrame(output);
    frameFile_->setObjectName(QStringLiteral("frameFile"));
    frameFile_->setFrameShape(QFrame::StyledPanel);
    frameFile_->setFrameShadow(QFrame::Sunken);
    frameFile_->setAutoFillBackground(true);
    auto* fileRow = new QHBoxLayout(frameFile_);
    fileRow->setSpacing(0);
    fileRow->setContentsMargins(0, 0, 0, 0);
    editBoxFile_ = new QLineEdit(frameFile_);
    editBoxFile_->setObjectName(QStringLiteral("editBoxFile"));
    editBoxFile_->setFrame(false);
    editBoxFile_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    buttonSelectFile_ = new QToolButton(frameFile_);
    buttonSelectFile_->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile_->setText(QStringLiteral("..."));
    buttonSelectFile_->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
    buttonSelectFile_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    fileRow->addWidget(editBoxFile_);
    fileRow->addWidget(buttonSelectFile_);
    outputCol->addWidget(frameFile_);
    top->addWidget(output);

    top->addSpacerItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));
    buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox_->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttonBox_);
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &CDisassemblyExportDialog::accept);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &CDisassemblyExportDialog::reject);
}

// One item per function, sorted by name without regard to case; its handle as item data.
void CDisassemblyExportDialog::FillFunctions() {
    comboBoxFunction_->clear();
    comboBoxFunction_->setMinimumWidth(30);
    QList<ELF_SYM_HANDLE> funcs;
    {
        QMutexLocker lock(&ELFW_Mutex);
        funcs = ELFW_GetFuncList();
    }
    QList<QPair<QString, ELF_SYM_HANDLE>> items;
    for (ELF_SYM_HANDLE h : funcs) {
        const QString name = ELFW_GetSymDisplayName(h);
        if (!name.isEmpty()) items.append({name, h});
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    QStringList names;
    for (const auto& [name, handle] : items) {
        comboBoxFunction_->addItem(name, QVariant::fromValue(quint64(handle)));
        comboBoxFunction_->setItemData(comboBoxFunction_->count() - 1, QVariant::fromValue(quint64(handle)), kFuncRole);
        names << name;
    }
    comboBoxFunction_->setCompleter(new QCompleter(names, comboBoxFunction_));
    UtilKeepTypedText(comboBoxFunction_);
    comboBoxFunction_->setCurrentIndex(-1);
}

bool CDisassemblyExportDialog::ParseAddr(const QLineEdit* box, uint64_t* value) const {
    QString text = box->text().trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    bool ok = false;
    *value = text.toULongLong(&ok, 16);
    return ok && !text.isEmpty();
}

AddrRange CDisassemblyExportDialog::GetAddrRange() const {
    uint64_t start = 0, end = 0;
    if (!ParseAddr(editBoxStartAddr_, &start) || !ParseAddr(editBoxEndAddr_, &end)) return AddrRange{0, 0};
    return AddrRange{start, end > start ? end - start : 0};
}

QString CDisassemblyExportDialog::GetFilePath() const {
    // A folder macro with no value stays as typed: Export.Disassembly refuses it, naming it.
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(editBoxFile_->text(), &unset);
    return unset.isEmpty() ? GuiUtil::CleanPath(path) : editBoxFile_->text();
}

DASM_EXPORT_SETTINGS CDisassemblyExportDialog::GetSettings() const {
    DASM_EXPORT_SETTINGS s;
    s.Entity = radioButtonFunction_->isChecked()    ? DASM_ENTITY_FUNCTION
               : radioButtonAddrRange_->isChecked() ? DASM_ENTITY_RANGE
                                                    : DASM_ENTITY_PROGRAM;
    s.FilePath = GetFilePath();
    // The function is the one the box names: a name typed over the function the
    // dialog opened with leaves that item current, and it must not be exported.
    int current = comboBoxFunction_->currentIndex();
    if (current < 0 || comboBoxFunction_->itemText(current) != comboBoxFunction_->currentText())
        current = comboBoxFunction_->findText(comboBoxFunction_->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The items may carry type signatures ("main()"): a function's own name, typed, names it too.
    for (int i = 0; current < 0 && i < comboBoxFunction_->count(); ++i)
        if (ELFW_GetSymFullName(ELF_SYM_HANDLE(comboBoxFunction_->itemData(i, kFuncRole).toULongLong()), 0) ==
            comboBoxFunction_->currentText().trimmed())
            current = i;
    s.hFunc = current < 0 ? 0 : ELF_SYM_HANDLE(comboBoxFunction_->itemData(current, kFuncRole).toULongLong());
    uint64_t start = 0, end = 0;
    if (ParseAddr(editBoxStartAddr_, &start) && ParseAddr(editBoxEndAddr_, &end)) {
        s.StartAddr = start;
        s.EndAddr = std::max(start, end);
    }
    s.Flags = (checkBoxFilterTrailingNOPs_->isChecked() ? uint32_t(DASM_EXPORT_REMOVE_TRAILING_NOPS) : 0u) |
              (radioButtonCSV_->isChecked() ? uint32_t(DASM_EXPORT_CSV) : 0u);
    const int digits = 2 * int(CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4);
    switch (s.Entity) {
    case DASM_ENTITY_PROGRAM: s.EntityText = QStringLiteral("whole program"); break;
    case DASM_ENTITY_FUNCTION: s.EntityText = s.hFunc ? ELFW_GetSymFullName(s.hFunc, 0) : QString(); break;
    default: s.EntityText = HexText(s.StartAddr, digits) + QLatin1Char('-') + HexText(s.EndAddr, digits); break;
    }
    return s;
}

void CDisassemblyExportDialog::SetSettings(const DASM_EXPORT_SETTINGS& given) {
    DASM_EXPORT_SETTINGS s = given;
    DasmApplyEntityText(&s);
    editBoxFile_->setText(s.FilePath);
    int item = -1;
    for (int i = 0; s.hFunc && i < comboBoxFunction_->count(); ++i)
        if (ELF_SYM_HANDLE(comboBoxFunction_->itemData(i, kFuncRole).toULongLong()) == s.hFunc) item = i;
    comboBoxFunction_->setCurrentIndex(item);
    if (item < 0) comboBoxFunction_->setEditText(QString());
    editBoxStartAddr_->setText(QStringLiteral("0x") + QString::number(s.StartAddr, 16).toUpper());
    editBoxEndAddr_->setText(QStringLiteral("0x") + QString::number(s.EndAddr, 16).toUpper());
    checkBoxFilterTrailingNOPs_->setChecked(s.Flags & DASM_EXPORT_REMOVE_TRAILING_NOPS);
    (s.Flags & DASM_EXPORT_CSV ? radioButtonCSV_ : radioButtonText_)->setChecked(true);
    (s.Entity == DASM_ENTITY_FUNCTION ? radioButtonFunction_
     : s.Entity == DASM_ENTITY_RANGE  ? radioButtonAddrRange_
                                      : radioButtonAllFunctions_)
        ->setChecked(true);
}

bool CDisassemblyExportDialog::Validate() {
    const QString path = GetFilePath();
    bool ok = path.isEmpty() || GuiUtil::ResolvePath(path);
    if (radioButtonAddrRange_->isChecked()) {
        const DASM_EXPORT_SETTINGS s = GetSettings();
        ok = ok && s.StartAddr < s.EndAddr;
    }
    buttonBox_->button(QDialogButtonBox::Ok)->setEnabled(ok);
    return ok;
}

QString CDisassemblyExportDialog::GetDefaultFileName() const {
    return QStringLiteral("Kelvo_Disassembly_") + UtilFormatDate(QDate::currentDate()) +
           (radioButtonCSV_->isChecked() ? QStringLiteral(".csv") : QStringLiteral(".asm"));
}

void CDisassemblyExportDialog::KeepWidthAdaptHeight() {
    const int w = width();
    setFixedWidth(w);
    adjustSize();
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
}

void CDisassemblyExportDialog::OnExportEntityChanged() {
    const bool range = radioButtonAddrRange_->isChecked();
    frameComboBox_->setVisible(!range);
    frameEditBoxes_->setVisible(range);
    groupBoxSetting_->setVisible(radioButtonFunction_->isChecked() || range);
    groupBoxSetting_->setTitle(range ? tr("Address Range") : tr("Function"));
    KeepWidthAdaptHeight();
    Validate();
}

void CDisassemblyExportDialog::OnRadioButtonFormatChanged() {
    QString file = editBoxFile_->text();
    if (radioButtonText_->isChecked()) {
        radioButtonAllFunctions_->setChecked(true);
        groupBoxEntity_->setEnabled(false);
        groupBoxSetting_->setVisible(false);
        editBoxFile_->setText(file.replace(QLatin1String("csv"), QLatin1String("asm")));
    } else {
        editBoxFile_->setText(file.replace(QLatin1String("asm"), QLatin1String("csv")));
        groupBoxEntity_->setEnabled(true);
        groupBoxSetting_->setVisible(!radioButtonAllFunctions_->isChecked());
    }
    KeepWidthAdaptHeight();
}

void CDisassemblyExportDialog::OnButtonSelectFileClicked() {
    if (Unattended::ModalBlocked()) return;
    const QString filter = (radioButtonCSV_->isChecked() ? GuiUtil::GetCsvFileFilter()
                                                         : QStringLiteral("Assembly Code Files (*.s *.asm *.arm)")) +
                           QStringLiteral(";;") + GuiUtil::GetAllFilesFilter();
    QWidget* main = GuiUtil::GetMainWindow();
    const QString chosen = QFileDialog::getSaveFileName(main, tr("Export Disassembly Data"), GetFilePath(), filter,
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (main != this) activateWindow();
    if (!chosen.isNull()) editBoxFile_->setText(chosen);
    Validate();
}

void CDisassemblyExportDialog::OnValidateTimerTimeout() {
    Validate();
    validateTimer_.start();
}

void CDisassemblyExportDialog::accept() {
    const QString path = GetFilePath();
    if (GuiUtil::FileExists(path) && CMessageBox::ConfirmOverwrite(GuiUtil::GetFileName(path)) != 1) {
        reject();
        return;
    }
    QDialog::accept();
}

void CDisassemblyExportDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    radioButtonText_->setEnabled(DasmCoreIsCortexM());
    const QString folder = CWindow::s_DefaultFileFolder ? CWindow::s_DefaultFileFolder() : QDir::homePath();
    const QString full = folder + QLatin1Char('/') + GetDefaultFileName();
    editBoxFile_->setText(GuiUtil::ResolvePath(full) ? full : GetDefaultFileName());
    Validate();
    resize(55 * GuiUtil::GetTextWidth(0, QStringLiteral("0")), minimumSizeHint().height());
    GuiUtil::PlaceOverParent(this);
    validateTimer_.start();
}

void CDisassemblyExportDialog::hideEvent(QHideEvent* event) {
    validateTimer_.stop();
    CDialog::hideEvent(event);
}
