#include "project_wizard.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>

#include "app_log.h"
#include "core_plugin.h"
#include "debug_settings_text.h"
#include "device.h"
#include "device_selection.h"
#include "device_selection_dialog.h"
#include "enum_names.h"
#include "file_dialogs.h"
#include "gui_widgets.h"
#include "host_interface_dialog.h"
#include "hostif.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "small_boxes.h"
#include "table_icon_pos_widget.h"
#include "text_util.h"
#include "project.h"
#include "script_host.h"
#include "settings_store.h"
#include "sim_memory_table.h"
#include "speed_text.h"
#include "sysvar.h"

namespace {

const QString kAllFiles = QStringLiteral("All Files (*)");
const QString kSvdFilter = QStringLiteral("Svd Files (*.svd *.xml)");
const QStringList kSpeeds = {"1 kHz", "2 kHz",  "5 kHz",  "10 kHz", "20 kHz", "50 kHz", "100 kHz",
                             "200 kHz", "500 kHz", "1 MHz", "2 MHz", "3 MHz", "4 MHz", "5 MHz",
                             "8 MHz", "10 MHz", "12 MHz", "15 MHz", "20 MHz", "25 MHz", "50 MHz"};

struct PageTitle {
    const char* title;
    const char* subTitle;
};
const PageTitle kPageTitles[] = {
    {"Target Device", "Choose a Target Device"},
    {"Connection Settings", "Choose a Target and Host Interface"},
    {"Program File", "Choose the Program to be debugged"},
    {"Optional Settings", "Set optional project settings, such as the initial PC"},
};

QString NormalizePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Doubled separators become one, except at the start and after a ':'.
    for (int i = p.size() - 1; i > 0; --i) {
        if (p[i] == u'/' && p[i - 1] == u'/' && i - 1 > 0 && p[i - 2] != u':') p.remove(i, 1);
    }
    return p;
}

QToolButton* ChooserButton(const QString& name) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(QStringLiteral("..."));
    b->setToolTip(QStringLiteral("Choose via Dialog"));
    b->setIcon(GuiUtil::GetIcon(QStringLiteral("pencil.png")));
    return b;
}

QLineEdit* Field(const QString& name) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

QRadioButton* Radio(const QString& name, const QString& text) {
    auto* r = new QRadioButton(text);
    r->setObjectName(name);
    return r;
}

QTableWidget* ProbeTable(const QString& name, const QStringList& headers, QTableWidget* t = nullptr) {
    if (!t) t = new QTableWidget;
    t->setColumnCount(int(headers.size()));
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// The name of a register-set file as its list shows it: the file's base name.
QString RegisterSetDisplayName(const QString& path) { return QFileInfo(path).fileName().section(u'.', 0, 0); }

bool IsSvdFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("svd") || suffix == QLatin1String("xml");
}

void AddRegisterSetFile(QComboBox* box, const QString& path) {
    if (!IsSvdFile(path)) return;
    // Added to the list model under the sorting proxy: an item the combo box
    // inserts through the proxy keeps its data but loses its text.
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(box->model());
    auto* list = proxy ? qobject_cast<QStandardItemModel*>(proxy->sourceModel()) : nullptr;
    if (!list) {
        box->addItem(RegisterSetDisplayName(path), path);
        return;
    }
    auto* item = new QStandardItem(RegisterSetDisplayName(path));
    item->setData(path, Qt::UserRole);
    list->appendRow(item);
}

bool SelectRegisterSetFile(QComboBox* box, const QString& path) {
    const QString base = QFileInfo(path).fileName().section(u'.', 0, 0);
    if (base.isEmpty()) return false;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < box->count(); ++i) {
            const QString b = QFileInfo(box->itemData(i).toString()).fileName().section(u'.', 0, 0);
            if (pass == 0 ? b == base : b.startsWith(base)) {
                box->setCurrentIndex(i);
                return true;
            }
        }
    }
    return false;
}

void SortRegisterSets(QComboBox* box) { box->model()->sort(0, Qt::AscendingOrder); }

}  // namespace

CProjectWizard::CProjectWizard(QWidget* parent, const ProjectWizardServices& services)
    : CDialog(parent), services_(services) {
    setObjectName(QStringLiteral("ProjectWizard"));
    Setup();
    ConnectSignals();
    LoadUserSettings();
    OnCoreSelectionChanged(int(GetDeviceCore()));
    ValidatePageTargetSettings();
}

CProjectWizard::~CProjectWizard() { StoreUserSettings(); }

// ---- form ------------------------------------------------------------------------------

void CProjectWizard::Setup() {
    resize(600, 642);
    setWindowTitle(QStringLiteral("New Project Wizard"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("wand.png")));
    auto* layout = new QVBoxLayout(this);
    auto* frameTitle = new QFrame;
    frameTitle->setObjectName(QStringLiteral("frameTitle"));
    frameTitle->setAutoFillBackground(true);
    frameTitle->setBackgroundRole(QPalette::Base);
    auto* titleLayout = new QVBoxLayout(frameTitle);
    labelTitle = new QLabel(QString::fromLatin1(kPageTitles[0].title));
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    QFont bold = labelTitle->font();
    bold.setBold(true);
    labelTitle->setFont(bold);
    labelTitle->setIndent(10);
    labelSubTitle = new QLabel(QString::fromLatin1(kPageTitles[0].subTitle));
    labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
    labelSubTitle->setIndent(30);
    titleLayout->addWidget(labelTitle);
    titleLayout->addWidget(labelSubTitle);
    layout->addWidget(frameTitle);
    stackedWidget = new QStackedWidget;
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->addWidget(BuildTargetPage());
    stackedWidget->addWidget(BuildConnectionPage());
    stackedWidget->addWidget(BuildProgramFilePage());
    stackedWidget->addWidget(BuildAdditionalPage());
    stackedWidget->setCurrentIndex(0);
    layout->addWidget(stackedWidget, 1);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Retry | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    BackButton()->setText(QStringLiteral("< &Back"));
    BackButton()->setEnabled(false);
    NextButton()->setText(QStringLiteral("&Next >"));
    NextButton()->setDefault(true);
    NextButton()->setFocus();
    layout->addWidget(buttonBox);
    GuiUtil::SetTableStyleSheet(this);
    pcGroup_ = new QButtonGroup(this);
    for (QRadioButton* b : {radioButtonDoNotSetPC, radioButtonReadPCFromLocation, radioButtonReadPCFromVectorTable,
                            radioButtonSetPCToElfEntryPoint, radioButtonSetPCToLocation})
        pcGroup_->addButton(b);
    spGroup_ = new QButtonGroup(this);
    for (QRadioButton* b : {radioButtonDoNotSetSP, radioButtonReadSPFromLocation, radioButtonReadSPFromVectorTable,
                            radioButtonSetSPToLocation})
        spGroup_->addButton(b);
}

QWidget* CProjectWizard::BuildTargetPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageTargetSettings"));
    auto* grid = new QGridLayout(page);
    editBoxTargetDevice = Field(QStringLiteral("editBoxTargetDevice"));
    editBoxTargetDevice->setReadOnly(true);
    editBoxTargetDevice->setFrame(false);
    GuiUtil::ApplyBackgroundColor(editBoxTargetDevice, QPalette::Window);
    buttonSelectDevice = ChooserButton(QStringLiteral("buttonSelectDevice"));
    grid->addWidget(new QLabel(QStringLiteral("Device")), 0, 0);
    grid->addWidget(editBoxTargetDevice, 0, 1);
    grid->addWidget(buttonSelectDevice, 0, 2);
    comboBoxCpuSvdFile = new QComboBox;
    comboBoxCpuSvdFile->setObjectName(QStringLiteral("comboBoxCpuSvdFile"));
    comboBoxCpuSvdFile->setFrame(false);
    buttonSelectCpuSvdFile = ChooserButton(QStringLiteral("buttonSelectCpuSvdFile"));
    grid->addWidget(new QLabel(QStringLiteral("Register Set")), 1, 0);
    grid->addWidget(comboBoxCpuSvdFile, 1, 1);
    grid->addWidget(buttonSelectCpuSvdFile, 1, 2);
    frameInstSetExtension = new QFrame;
    frameInstSetExtension->setObjectName(QStringLiteral("frameInstSetExtension"));
    auto* extLayout = new QHBoxLayout(frameInstSetExtension);
    extLayout->setContentsMargins(0, 0, 0, 0);
    comboBoxInstSetExtensions = new QComboBox;
    comboBoxInstSetExtensions->setObjectName(QStringLiteral("comboBoxInstSetExtensions"));
    extLayout->addWidget(new QLabel(QStringLiteral("Instruction Set Extension")));
    extLayout->addWidget(comboBoxInstSetExtensions, 1);
    frameInstSetExtension->setVisible(false);
    grid->addWidget(frameInstSetExtension, 2, 0, 1, 3);
    editBoxTargetPeripherals = Field(QStringLiteral("editBoxTargetPeripherals"));
    editBoxTargetPeripherals->setFrame(false);
    buttonSelectPeripherals = ChooserButton(QStringLiteral("buttonSelectPeripherals"));
    grid->addWidget(new QLabel(QStringLiteral("Peripherals (optional)")), 3, 0);
    grid->addWidget(editBoxTargetPeripherals, 3, 1);
    grid->addWidget(buttonSelectPeripherals, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Flash Banks")), 4, 0, 1, 3);
    // The loader cell's drop-down marker sits at the right end of the cell.
    auto* banks = new CTableIconPosWidget;
    banks->SetIconPosition(QStyleOptionViewItem::Right);
    banks->SetTextElideMode(Qt::ElideRight);
    tableWidgetFlashBanks = ProbeTable(QStringLiteral("tableWidgetFlashBanks"),
                                       {QStringLiteral("Base Address"), QStringLiteral("Name"), QStringLiteral("Loader")}, banks);
    grid->addWidget(tableWidgetFlashBanks, 5, 0, 1, 3);
    tableWidgetFlashBanks->setTabKeyNavigation(false);
    tableWidgetFlashBanks->setFocusPolicy(Qt::WheelFocus);
    tableWidgetFlashBanks->setWordWrap(false);
    tableWidgetFlashBanks->setSortingEnabled(false);
    tableWidgetFlashBanks->horizontalHeader()->setHighlightSections(false);
    {
        const int rowHeight = GuiUtil::GetLineHeight(FONT_APP) + 7;
        tableWidgetFlashBanks->verticalHeader()->setDefaultSectionSize(rowHeight);
        tableWidgetFlashBanks->horizontalHeader()->setMaximumHeight(rowHeight);
        for (int column = 0; column < 3; ++column) tableWidgetFlashBanks->setColumnWidth(column, int((600 - 50) * 0.33));
    }
    loaderDropDown = new CComboBox(tableWidgetFlashBanks);
    loaderDropDown->setObjectName(QStringLiteral("comboBoxFlashLoader"));
    loaderDropDown->hide();
    const int height = editBoxTargetDevice->fontMetrics().height() + 8;
    for (QWidget* w : {static_cast<QWidget*>(editBoxTargetDevice), static_cast<QWidget*>(comboBoxCpuSvdFile),
                       static_cast<QWidget*>(editBoxTargetPeripherals)})
        w->setMaximumHeight(std::max(height, w->minimumSizeHint().height()));
    // The register sets: every description file of the CPU configuration folder, by name.
    auto* proxy = new QSortFilterProxyModel(comboBoxCpuSvdFile);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    QAbstractItemModel* own = comboBoxCpuSvdFile->model();
    own->setParent(proxy);
    proxy->setSourceModel(own);
    comboBoxCpuSvdFile->setModel(proxy);
    if (!services_.cpuConfigDir.isEmpty()) {
        const QDir dir(services_.cpuConfigDir);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
            AddRegisterSetFile(comboBoxCpuSvdFile, services_.cpuConfigDir + QLatin1Char('/') + name);
    }
    SortRegisterSets(comboBoxCpuSvdFile);
    return page;
}

QWidget* CProjectWizard::BuildConnectionPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageConnectionSettings"));
    auto* layout = new QVBoxLayout(page);
    auto* frameHost = new QFrame;
    frameHost->setObjectName(QStringLiteral("frameHostInterface"));
    auto* hostGrid = new QGridLayout(frameHost);
    comboBoxHostInterface = new QComboBox;
    comboBoxHostInterface->setObjectName(QStringLiteral("comboBoxHostInterface"));
    comboBoxHostInterface->addItems({QStringLiteral("USB"), QStringLiteral("IP"), QStringLiteral("GDB Server"),
                                     QStringLiteral("Simulator")});
    labelHostOption = new QLabel(QStringLiteral("Serial No (optional)"));
    labelHostOption->setObjectName(QStringLiteral("labelHostOption"));
    editBoxHostOption = Field(QStringLiteral("editBoxHostOption"));
    hostGrid->addWidget(new QLabel(QStringLiteral("Host Interface")), 0, 0);
    hostGrid->addWidget(comboBoxHostInterface, 0, 1);
    hostGrid->addWidget(labelHostOption, 1, 0);
    hostGrid->addWidget(editBoxHostOption, 1, 1);
    layout->addWidget(frameHost);
    frameTargetInterface = new QFrame;
    frameTargetInterface->setObjectName(QStringLiteral("frameTargetInterface"));
    auto* tifGrid = new QGridLayout(frameTargetInterface);
    comboBoxTargetInterface = new QComboBox;
    comboBoxTargetInterface->setObjectName(QStringLiteral("comboBoxTargetInterface"));
    comboBoxTargetInterface->addItems({QStringLiteral("JTAG"), QStringLiteral("cJTAG"), QStringLiteral("SWD")});
    comboBoxTIFSpeed = new QComboBox;
    comboBoxTIFSpeed->setObjectName(QStringLiteral("comboBoxTIFSpeed"));
    comboBoxTIFSpeed->setEditable(true);
    // A speed typed that is not in the list goes into the project as typed (40 stays
    // 40, not the 400 kHz it begins): no inline completion, no insertion.
    UtilKeepTypedText(comboBoxTIFSpeed);
    comboBoxTIFSpeed->setMaxVisibleItems(21);
    comboBoxTIFSpeed->setMaxCount(21);
    comboBoxTIFSpeed->addItems(kSpeeds);
    tifGrid->addWidget(new QLabel(QStringLiteral("Target Interface")), 0, 0);
    tifGrid->addWidget(comboBoxTargetInterface, 0, 1);
    tifGrid->addWidget(new QLabel(QStringLiteral("Target Interface Speed")), 1, 0);
    tifGrid->addWidget(comboBoxTIFSpeed, 1, 1);
    layout->addWidget(frameTargetInterface);
    auto probeFrame = [&](const QString& name, const QString& label, QTableWidget* table) {
        auto* f = new QFrame;
        f->setObjectName(name);
        auto* l = new QVBoxLayout(f);
        l->addWidget(new QLabel(label));
        l->addWidget(table);
        layout->addWidget(f);
        return f;
    };
    tableWidgetUSB = ProbeTable(QStringLiteral("tableWidgetUSB"),
                                {QStringLiteral("Product"), QStringLiteral("Nickname"), QStringLiteral("Serial No")});
    frameUSB = probeFrame(QStringLiteral("frameUSB"), QStringLiteral("Emulators connected via USB"), tableWidgetUSB);
    tableWidgetIP = ProbeTable(QStringLiteral("tableWidgetIP"), {QStringLiteral("Product"), QStringLiteral("Nickname"),
                                                                 QStringLiteral("Serial No"), QStringLiteral("IP Address")});
    frameIP = probeFrame(QStringLiteral("frameIP"), QStringLiteral("Emulators connected via TCP/IP"), tableWidgetIP);
    frameSimulator = new QFrame;
    frameSimulator->setObjectName(QStringLiteral("frameSimulator"));
    auto* simGrid = new QGridLayout(frameSimulator);
    simGrid->addWidget(new QLabel(QStringLiteral("Simulator Configuration")), 0, 0, 1, 2);
    comboBoxSimulatorCore = new QComboBox;
    comboBoxSimulatorCore->setObjectName(QStringLiteral("comboBoxSimulatorCore"));
    comboBoxSimulatorCore->addItems(SimCoreNames());
    pushButtonResetSimConfig = new QPushButton(QStringLiteral("Reload device information"));
    pushButtonResetSimConfig->setObjectName(QStringLiteral("pushButtonResetSimConfig"));
    simGrid->addWidget(comboBoxSimulatorCore, 1, 0);
    simGrid->addWidget(pushButtonResetSimConfig, 1, 1);
    tableWidgetSimulatorMemory = new CSimMemoryTable;
    const int w = 600 - 50;
    tableWidgetSimulatorMemory->setColumnWidth(0, int(w * 0.18));
    tableWidgetSimulatorMemory->setColumnWidth(1, int(w * 0.4));
    tableWidgetSimulatorMemory->setColumnWidth(2, int(w * 0.4));
    simGrid->addWidget(tableWidgetSimulatorMemory, 2, 0, 1, 2);
    simGrid->addWidget(new QLabel(QStringLiteral("Additional Options")), 3, 0, 1, 2);
    lineEditAddSimOptions = Field(QStringLiteral("lineEditAddSimOptions"));
    simGrid->addWidget(lineEditAddSimOptions, 4, 0, 1, 2);
    layout->addWidget(frameSimulator);
    layout->addStretch(1);
    return page;
}

QWidget* CProjectWizard::BuildProgramFilePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageProgramFile"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("ELF, Motorola S-record, Intel Hex, or Binary file (optional)")), 0, 0, 1, 2);
    editBoxProgramFile = Field(QStringLiteral("editBoxProgramFile"));
    editBoxProgramFile->setFrame(false);
    buttonSelectProgramFile = ChooserButton(QStringLiteral("buttonSelectProgramFile"));
    grid->addWidget(editBoxProgramFile, 1, 0);
    grid->addWidget(buttonSelectProgramFile, 1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* CProjectWizard::BuildAdditionalPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageAdditionalSettings"));
    auto* layout = new QVBoxLayout(page);
    auto* pcBox = new QGroupBox(QStringLiteral("Initial PC (after download and reset)"));
    pcBox->setObjectName(QStringLiteral("groupBoxInitialPC"));
    auto* pc = new QGridLayout(pcBox);
    radioButtonSetPCToElfEntryPoint = Radio(QStringLiteral("radioButtonSetPCToElfEntryPoint"), QStringLiteral("ELF Entry Point"));
    radioButtonSetPCToElfEntryPoint->setChecked(true);
    radioButtonReadPCFromVectorTable = Radio(QStringLiteral("radioButtonReadPCFromVectorTable"),
                                             QStringLiteral("Read from Base Address Vector Table"));
    radioButtonReadPCFromLocation = Radio(QStringLiteral("radioButtonReadPCFromLocation"), QStringLiteral("Read from Location"));
    lineEditReadFromLocationPC = Field(QStringLiteral("lineEditReadFromLocationPC"));
    lineEditReadFromLocationPC->setEnabled(false);
    radioButtonSetPCToLocation = Radio(QStringLiteral("radioButtonSetPCToLocation"), QStringLiteral("Location"));
    lineEditLocationPC = Field(QStringLiteral("lineEditLocationPC"));
    lineEditLocationPC->setEnabled(false);
    radioButtonDoNotSetPC = Radio(QStringLiteral("radioButtonDoNotSetPC"), QStringLiteral("Do not set"));
    pc->addWidget(radioButtonSetPCToElfEntryPoint, 0, 0);
    pc->addWidget(radioButtonReadPCFromVectorTable, 1, 0);
    pc->addWidget(radioButtonReadPCFromLocation, 2, 0);
    pc->addWidget(lineEditReadFromLocationPC, 2, 1);
    pc->addWidget(radioButtonSetPCToLocation, 3, 0);
    pc->addWidget(lineEditLocationPC, 3, 1);
    pc->addWidget(radioButtonDoNotSetPC, 4, 0);
    layout->addWidget(pcBox);
    auto* spBox = new QGroupBox(QStringLiteral("Initial Stack Pointer"));
    spBox->setObjectName(QStringLiteral("groupBoxInitialSP"));
    auto* sp = new QGridLayout(spBox);
    radioButtonDoNotSetSP = Radio(QStringLiteral("radioButtonDoNotSetSP"), QStringLiteral("Do not set"));
    radioButtonReadSPFromLocation = Radio(QStringLiteral("radioButtonReadSPFromLocation"), QStringLiteral("Read from Location"));
    lineEditReadFromLocationSP = Field(QStringLiteral("lineEditReadFromLocationSP"));
    lineEditReadFromLocationSP->setEnabled(false);
    radioButtonReadSPFromVectorTable = Radio(QStringLiteral("radioButtonReadSPFromVectorTable"),
                                             QStringLiteral("Read from Base Address Vector Table"));
    radioButtonReadSPFromVectorTable->setChecked(true);
    radioButtonSetSPToLocation = Radio(QStringLiteral("radioButtonSetSPToLocation"), QStringLiteral("Location"));
    lineEditLocationSP = Field(QStringLiteral("lineEditLocationSP"));
    lineEditLocationSP->setEnabled(false);
    sp->addWidget(radioButtonDoNotSetSP, 0, 0);
    sp->addWidget(radioButtonReadSPFromLocation, 1, 0);
    sp->addWidget(lineEditReadFromLocationSP, 1, 1);
    sp->addWidget(radioButtonReadSPFromVectorTable, 2, 0);
    sp->addWidget(radioButtonSetSPToLocation, 3, 0);
    sp->addWidget(lineEditLocationSP, 3, 1);
    layout->addWidget(spBox);
    auto fileBox = [&](const QString& name, const QString& title, QLineEdit** edit, QToolButton** button,
                       const QString& editName, const QString& buttonName) {
        auto* box = new QGroupBox(title);
        box->setObjectName(name);
        auto* l = new QHBoxLayout(box);
        *edit = Field(editName);
        *button = ChooserButton(buttonName);
        l->addWidget(*edit);
        l->addWidget(*button);
        layout->addWidget(box);
    };
    fileBox(QStringLiteral("groupBoxHolvexScriptFile"), QStringLiteral("Holvex Script File"), &editBoxHolvexScriptFile,
            &buttonSelectHolvexScriptFile, QStringLiteral("editBoxHolvexScriptFile"),
            QStringLiteral("buttonSelectHolvexScriptFile"));
    fileBox(QStringLiteral("groupBoxHolvexLogFile"), QStringLiteral("Holvex Log File"), &editBoxHolvexLogFile,
            &buttonSelectHolvexLogFile, QStringLiteral("editBoxHolvexLogFile"), QStringLiteral("buttonSelectHolvexLogFile"));
    layout->addStretch(1);
    return page;
}

QPushButton* CProjectWizard::NextButton() const { return buttonBox->button(QDialogButtonBox::No); }
QPushButton* CProjectWizard::BackButton() const { return buttonBox->button(QDialogButtonBox::Retry); }

void CProjectWizard::ConnectSignals() {
    connect(buttonSelectDevice, &QToolButton::released, this, &CProjectWizard::OnButtonSelectDevicePressed);
    connect(buttonSelectPeripherals, &QToolButton::released, this, &CProjectWizard::OnButtonSelectPeripheralsPressed);
    connect(buttonSelectCpuSvdFile, &QToolButton::released, this, &CProjectWizard::OnButtonSelectCpuSvdFilePressed);
    connect(buttonSelectProgramFile, &QToolButton::released, this, &CProjectWizard::OnButtonSelectProgramFilePressed);
    connect(buttonSelectHolvexScriptFile, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectHolvexScriptFilePressed);
    connect(buttonSelectHolvexLogFile, &QToolButton::released, this, &CProjectWizard::OnButtonSelectHolvexLogFilePressed);
    connect(BackButton(), &QPushButton::released, this, &CProjectWizard::OnButtonBackPressed);
    connect(NextButton(), &QPushButton::released, this, &CProjectWizard::OnButtonNextPressed);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::released, this,
            &CProjectWizard::OnButtonCancelPressed);
    connect(editBoxTargetDevice, &QLineEdit::textChanged, this, &CProjectWizard::ValidatePageTargetSettings);
    connect(tableWidgetFlashBanks, &QTableWidget::cellClicked, this, &CProjectWizard::OnFlashBanksCellClicked);
    connect(loaderDropDown, &QComboBox::textActivated, this, &CProjectWizard::OnFlashBanksComboBoxItemSelected);
    connect(comboBoxHostInterface, &QComboBox::currentIndexChanged, this,
            &CProjectWizard::OnComboBoxHostInterfaceItemChanged);
    connect(stackedWidget, &QStackedWidget::currentChanged, this, &CProjectWizard::OnCurrentPageChanged);
    connect(tableWidgetIP, &QTableWidget::currentCellChanged, this, [this](int row) {
        const QTableWidgetItem* cell = row >= 0 ? tableWidgetIP->item(row, 3) : nullptr;
        editBoxHostOption->setText(cell ? cell->text() : QString());
    });
    connect(tableWidgetUSB, &QTableWidget::currentCellChanged, this, [this](int row) {
        const QTableWidgetItem* cell = row >= 0 ? tableWidgetUSB->item(row, 2) : nullptr;
        editBoxHostOption->setText(cell ? cell->text() : QString());
    });
    connect(editBoxHostOption, &QLineEdit::textChanged, this, &CProjectWizard::OnEditBoxHostOptionTextChanged);
    connect(pcGroup_, &QButtonGroup::buttonClicked, this, &CProjectWizard::OnRadioButtonPCRegInitStateChanged);
    connect(spGroup_, &QButtonGroup::buttonClicked, this, &CProjectWizard::OnRadioButtonSPRegInitStateChanged);
    connect(pushButtonResetSimConfig, &QPushButton::released, this, &CProjectWizard::OnButtonResetSimConfigPressed);
    tableWidgetSimulatorMemory->viewport()->installEventFilter(this);
    installEventFilter(this);
}

// ---- navigation --------------------------------------------------------------------------

void CProjectWizard::OnCurrentPageChanged(int index) {
    if (index < 0 || index >= int(std::size(kPageTitles))) return;
    labelTitle->setText(QString::fromLatin1(kPageTitles[index].title));
    labelSubTitle->setText(QString::fromLatin1(kPageTitles[index].subTitle));
    if (index == 0) {
        UpdateFlashBanksList();
        ValidatePageTargetSettings();
    } else if (index == 1) {
        UpdateEmulatorList();
    } else if (index == 3) {
        if (!spTouched_) SetDefaultInitialSP();
        SetDefaultInitialPC();
    }
    const bool last = stackedWidget->currentIndex() + 1 == stackedWidget->count();
    NextButton()->setText(last ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
    BackButton()->setEnabled(stackedWidget->currentIndex() > 0);
}

void CProjectWizard::OnButtonNextPressed() {
    const int index = stackedWidget->currentIndex();
    if (index + 1 < stackedWidget->count()) {
        stackedWidget->setCurrentIndex(index + 1);
    } else {
        OnButtonFinishPressed();
    }
}

void CProjectWizard::OnButtonBackPressed() {
    const int index = stackedWidget->currentIndex();
    if (index > 0) stackedWidget->setCurrentIndex(index - 1);
}

void CProjectWizard::OnButtonCancelPressed() { reject(); }

void CProjectWizard::ValidatePageTargetSettings() { NextButton()->setEnabled(!editBoxTargetDevice->text().isEmpty()); }

void CProjectWizard::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    GuiUtil::PlaceOverParent(this);
    ValidatePageTargetSettings();
    OnComboBoxHostInterfaceItemChanged();
}

bool CProjectWizard::eventFilter(QObject* watched, QEvent* event) {
    // Delete removes the current region only while the connection page is shown.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        stackedWidget->currentIndex() == 1)
        tableWidgetSimulatorMemory->RemoveMemoryRow(tableWidgetSimulatorMemory->currentRow());
    return CDialog::eventFilter(watched, event);
}

// ---- remembered choices ------------------------------------------------------------------

void CProjectWizard::LoadUserSettings() {
    CSettingsGroup group({QStringLiteral("AppData"), objectName()});
    const QString configured = QString::fromUtf8(CDevice::GetInstance()->Config().deviceName);
    SetDeviceText(configured.isEmpty() ? group.Value(QStringLiteral("Device")).toString() : configured);
    editBoxTargetPeripherals->setText(group.Value(QStringLiteral("PeripheralFile")).toString());
    comboBoxTargetInterface->setCurrentIndex(
        comboBoxTargetInterface->findText(group.Value(QStringLiteral("TargetInterface"), QStringLiteral("JTAG")).toString()));
    comboBoxTIFSpeed->setCurrentIndex(comboBoxTIFSpeed->findText(SpeedToText(4000000, true)));
    comboBoxHostInterface->setCurrentIndex(
        comboBoxHostInterface->findText(group.Value(QStringLiteral("HostInterface"), QStringLiteral("USB")).toString()));
    editBoxProgramFile->setText(group.Value(QStringLiteral("ProgramFile")).toString());
    const int svd = comboBoxCpuSvdFile->findText(group.Value(QStringLiteral("CpuSvdFile")).toString());
    if (svd >= 0) comboBoxCpuSvdFile->setCurrentIndex(svd);
}

void CProjectWizard::StoreUserSettings() {
    CSettingsGroup group({QStringLiteral("AppData"), objectName()});
    group.SetValue(QStringLiteral("Device"), GetDeviceName());
    group.SetValue(QStringLiteral("CpuSvdFile"), comboBoxCpuSvdFile->currentText());
    group.SetValue(QStringLiteral("PeripheralFile"), editBoxTargetPeripherals->text());
    group.SetValue(QStringLiteral("TargetInterface"), comboBoxTargetInterface->currentText());
    group.SetValue(QStringLiteral("TifSpeed"), comboBoxTIFSpeed->currentText());
    group.SetValue(QStringLiteral("HostInterface"), comboBoxHostInterface->currentText());
    group.SetValue(QStringLiteral("ProgramFile"), editBoxProgramFile->text());
}

// ---- target device page --------------------------------------------------------------------

void CProjectWizard::SetDeviceText(const QString& text) { editBoxTargetDevice->setText(text); }

QString CProjectWizard::GetDeviceName() const {
    const QString text = editBoxTargetDevice->text();
    const int open = text.lastIndexOf(QLatin1Char('('));
    return (open < 0 ? text : text.left(open)).trimmed();
}

uint32_t CProjectWizard::GetDeviceCore() const {
    U32 core = 0;
    const QByteArray name = GetDeviceName().toUtf8();
    if (name.isEmpty()) return 0;
    CDevice::GetInstance()->GetDeviceInfo(name.constData(), &core);
    return core;
}

QString CProjectWizard::GetCpuSvdFile() const {
    return comboBoxCpuSvdFile->count() ? NormalizePath(comboBoxCpuSvdFile->currentData().toString()) : QString();
}
QString CProjectWizard::GetPeripheralFile() const { return NormalizePath(editBoxTargetPeripherals->text()); }
QString CProjectWizard::GetInstSetExtension() const { return comboBoxInstSetExtensions->currentData().toString(); }

void CProjectWizard::OnButtonSelectDevicePressed() {
    const std::vector<DeviceSelectionItem> items = FillDeviceSelectionItems();
    QString settings;
    const DeviceSelectionResult r = CDeviceSelectionDialog::Run(GuiUtil::GetMainWindow(), items.data(),
                                                                uint32_t(items.size()), settings, false, GetDeviceName());
    if (!r.accepted) return;
    QString text = r.deviceName;
    if (!text.isEmpty() && r.bigEndian) text += QStringLiteral(" (Big Endian)");
    SetDeviceText(text);
    OnCoreSelectionChanged(r.core);
}

void CProjectWizard::OnCoreSelectionChanged(int core) {
    if (core <= 0) return;
    pcTouched_ = spTouched_ = false;
    if (services_.initCorePlugin) services_.initCorePlugin(uint32_t(core));
    if (services_.coreRegisterFile) SelectRegisterSetFile(comboBoxCpuSvdFile, services_.coreRegisterFile(uint32_t(core)));
    comboBoxInstSetExtensions->clear();
    const CorePluginApi& api = CORE_PluginApi();
    if (api.GetInstSetExtension) {
        const int n = api.GetInstSetExtension(-1, nullptr);
        for (int i = 0; i < n; ++i) {
            CORE_INST_SET_EXTENSION entry{};
            if (api.GetInstSetExtension(i, &entry) == 0 && entry.available)
                comboBoxInstSetExtensions->addItem(QString::fromUtf8(entry.name ? entry.name : ""),
                                                   QString::fromUtf8(entry.value ? entry.value : ""));
        }
        if (comboBoxInstSetExtensions->count() > 0) {
            comboBoxInstSetExtensions->insertItem(0, QStringLiteral("None"), QString());
            comboBoxInstSetExtensions->setCurrentIndex(0);
        }
    }
    frameInstSetExtension->setVisible(comboBoxInstSetExtensions->count() > 0);
    UpdateFlashBanksList();
    OnButtonResetSimConfigPressed();
}

namespace {

// The loaders the probe library's database names for a bank, in its order; a
// bank without any gets the probe's default loader.
QStringList BankLoaderNames(const QByteArray& device, uint32_t bankAddr) {
    const int index = device.isEmpty() ? -1 : HOSTIF_CALL(HOLVEX_DEVICE_GetIndex, device.constData());
    QStringList names;
    for (int k = 0; index >= 0; ++k) {
        const char* name = HOSTIF_CALL(HOLVEX_DEVICE_GetLoaderName, index, bankAddr, k);
        if (!name) break;
        names << QString::fromUtf8(name);
    }
    if (names.isEmpty()) names << QStringLiteral("Default");
    return names;
}

}  // namespace

void CProjectWizard::UpdateFlashBanksList() {
    HOLVEXARM_DEVICE_INFO info{};
    info.size = sizeof info;
    const QByteArray name = GetDeviceName().toUtf8();
    const int index = name.isEmpty() ? -1 : CDevice::GetInstance()->GetDeviceIndexByName(name.constData());
    if (index >= 0) GetDeviceInfoByIndex(index, &info);
    QVector<WizardFlashBank> banks;
    QStringList names;
    QList<QStringList> loaders;
    for (const HOLVEX_FLASH_BANK* bank = info.flashBanks; bank && bank->name && banks.size() < 16; ++bank) {
        WizardFlashBank b;
        b.address = bank->addr;
        loaders << BankLoaderNames(name, uint32_t(bank->addr));
        b.defaultLoader = b.chosenLoader = loaders.last().first();
        banks.append(b);
        names << QString::fromUtf8(reinterpret_cast<const char*>(uintptr_t(bank->name)));
    }
    if (banks.isEmpty()) return;  // the previous list stays
    // As many banks as before: the user's choices stay.
    if (banks_.size() == banks.size()) {
        for (int i = 0; i < banks.size(); ++i) {
            banks[i].chosenLoader = banks_[i].chosenLoader;
            banks[i].defaultLoader = banks_[i].defaultLoader;
        }
    }
    banks_ = banks;
    tableWidgetFlashBanks->setRowCount(int(banks_.size()));
    const QFontMetrics metrics(tableWidgetFlashBanks->font());
    int widths[3] = {};
    for (int i = 0; i < banks_.size(); ++i) {
        const int digits = banks_[i].address > 0xFFFFFFFFull ? 16 : 8;
        const QString texts[3] = {UtilFormatHex(banks_[i].address, digits, true, true, true), names[i],
                                  banks_[i].chosenLoader};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            const QSize hint = metrics.size(0, texts[column] + QStringLiteral("0000"));
            item->setSizeHint(hint);
            widths[column] = std::max(widths[column], hint.width());
            tableWidgetFlashBanks->setItem(i, column, item);
        }
        QTableWidgetItem* loader = tableWidgetFlashBanks->item(i, 2);
        loader->setData(Qt::UserRole, loaders[i]);
        if (loaders[i].size() > 1) loader->setIcon(GuiUtil::GetIcon(QStringLiteral("menu-indicator-small.png")));
    }
    for (int column = 0; column < 3; ++column) tableWidgetFlashBanks->setColumnWidth(column, widths[column]);
}

void CProjectWizard::OnFlashBanksCellClicked(int row, int column) {
    const QTableWidgetItem* item = column == 2 ? tableWidgetFlashBanks->item(row, column) : nullptr;
    const QStringList loaders = item ? item->data(Qt::UserRole).toStringList() : QStringList();
    // A second click after a drop-down was dismissed without a choice only resets the flag.
    if (!item || loaders.size() < 2 || dropDownOpen_) {
        dropDownOpen_ = false;
        return;
    }
    dropDownOpen_ = true;
    dropDownRow_ = row;
    OnFlashBanksDropDownMenuRequested(tableWidgetFlashBanks->visualItemRect(item), item->text(), loaders);
}

void CProjectWizard::OnFlashBanksDropDownMenuRequested(QRect rect, QString loader, QStringList loaders) {
    loaderDropDown->clear();
    loaderDropDown->setFixedHeight(tableWidgetFlashBanks->rowHeight(std::max(dropDownRow_, 0)));
    loaderDropDown->addItems(loaders);
    loaderDropDown->setCurrentIndex(int(loaders.indexOf(loader)));
    const QFontMetrics metrics(GuiUtil::GetFont(FONT_ITEM_NAME));
    int widest = 0;
    for (const QString& name : loaders) widest = std::max(widest, metrics.horizontalAdvance(name));
    loaderDropDown->setFixedWidth(std::max(rect.width(), widest + 10));
    loaderDropDown->move(rect.left(), rect.bottom() + 3);
    loaderDropDown->showPopup();
}

void CProjectWizard::OnFlashBanksComboBoxItemSelected(const QString& text) {
    if (!text.isEmpty() && dropDownRow_ >= 0) {
        if (QTableWidgetItem* item = tableWidgetFlashBanks->item(dropDownRow_, 2))
            item->setText(UtilUnquote(text.trimmed()));
        if (dropDownRow_ < banks_.size()) banks_[dropDownRow_].chosenLoader = text;
    }
    dropDownOpen_ = false;
}

void CProjectWizard::OnButtonSelectCpuSvdFilePressed() {
    const QString start = comboBoxCpuSvdFile->currentText().isEmpty()
                              ? g_ProjectScriptDir
                              : QFileInfo(comboBoxCpuSvdFile->currentData().toString()).absolutePath();
    const QString path = GuiUtil::GetOpenFileName(this, GuiUtil::GetMainWindow(), QStringLiteral("Open File"), start,
                                                  kSvdFilter + QStringLiteral(";;") + kAllFiles);
    activateWindow();
    if (path.isEmpty() || SelectRegisterSetFile(comboBoxCpuSvdFile, path)) return;
    AddRegisterSetFile(comboBoxCpuSvdFile, path);
    SortRegisterSets(comboBoxCpuSvdFile);
    SelectRegisterSetFile(comboBoxCpuSvdFile, path);
}

void CProjectWizard::OnButtonSelectPeripheralsPressed() {
    const QString current = editBoxTargetPeripherals->text();
    const QString start = current.isEmpty() ? services_.peripheralsDir : QFileInfo(current).absolutePath();
    const QString path = GuiUtil::GetOpenFileName(this, GuiUtil::GetMainWindow(), QStringLiteral("SVD File (Peripherals)"),
                                                  start, kSvdFilter + QStringLiteral(";;") + kAllFiles);
    activateWindow();
    if (!path.isEmpty()) editBoxTargetPeripherals->setText(path);
}

// ---- connection page -------------------------------------------------------------------------

void CProjectWizard::OnComboBoxHostInterfaceItemChanged() {
    const int64_t kind = ParseEnumText(comboBoxHostInterface->currentText());
    struct Look {
        int64_t kind;
        const char* label;
        bool option, usb, ip, sim, tif;
    };
    static const Look kLooks[] = {{1, "Serial No (optional)", true, true, false, false, true},
                                  {2, "IP Address", true, false, true, false, true},
                                  {4, "IP Address:Port Number", true, false, false, false, false},
                                  {8, "", false, false, false, true, false}};
    for (const Look& look : kLooks) {
        if (look.kind != kind) continue;
        labelHostOption->setText(QString::fromLatin1(look.label));
        editBoxHostOption->setVisible(look.option);
        frameUSB->setVisible(look.usb);
        frameIP->setVisible(look.ip);
        frameSimulator->setVisible(look.sim);
        frameTargetInterface->setVisible(look.tif);
    }
    UpdateEmulatorList();
}

void CProjectWizard::UpdateEmulatorList() {
    SYSVAR_ENTRY* e = SYSVAR_GetById(VAR_ALLOW_ENUMERATE_EMUS);
    if (!e || SYSVAR_GetValueU64(VAR_ALLOW_ENUMERATE_EMUS) == 0) return;
    const int index = comboBoxHostInterface->currentIndex();
    if (index != 0 && index != 1) return;
    std::vector<uint8_t> records(kProbeListMaxRecords * kProbeListRecordSize);
    FillProbeTable(index == 0 ? tableWidgetUSB : tableWidgetIP,
                   CDevice::GetInstance()->GetProbeList(index == 0 ? 1 : 2, records.data()), records.data());
}

void CProjectWizard::OnEditBoxHostOptionTextChanged(const QString& text) {
    QTableWidget* table = comboBoxHostInterface->currentIndex() == 0 ? tableWidgetUSB : tableWidgetIP;
    const int column = table == tableWidgetUSB ? 2 : 3;
    const QSignalBlocker block(table);
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, column) && table->item(row, column)->text() == text) {
            table->selectRow(row);
            break;
        }
    }
}

void CProjectWizard::OnButtonResetSimConfigPressed() {
    const int core = comboBoxSimulatorCore->findText(DeviceSimCoreName(GetDeviceName()));
    comboBoxSimulatorCore->setCurrentIndex(core < 0 ? 0 : core);
    tableWidgetSimulatorMemory->SetRegions(DeviceSimMemoryRegions(GetDeviceName()), true);
}

QString CProjectWizard::GetSimMemoryText() const { return tableWidgetSimulatorMemory->GetCellsText(); }

// ---- program file and optional settings ------------------------------------------------------

QString CProjectWizard::GetProgramFile() const { return NormalizePath(editBoxProgramFile->text()); }
QString CProjectWizard::GetHolvexScriptFile() const { return NormalizePath(editBoxHolvexScriptFile->text()); }
QString CProjectWizard::GetHolvexLogFile() const { return NormalizePath(editBoxHolvexLogFile->text()); }

void CProjectWizard::OnButtonSelectProgramFilePressed() {
    const QString current = editBoxProgramFile->text();
    const QString path = GuiUtil::GetOpenFileName(
        this, GuiUtil::GetMainWindow(), QStringLiteral("Open File"), current.isEmpty() ? g_ProjectScriptDir : QFileInfo(current).absolutePath(),
        QStringLiteral("Program Files (*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs);;") + kAllFiles);
    activateWindow();
    if (!path.isEmpty()) editBoxProgramFile->setText(path);
}

void CProjectWizard::OnButtonSelectHolvexScriptFilePressed() {
    const QString path = GuiUtil::GetOpenFileName(this, GuiUtil::GetMainWindow(), QStringLiteral("Holvex Script File"),
                                                  g_ProjectScriptDir, kAllFiles);
    activateWindow();
    if (!path.isEmpty()) editBoxHolvexScriptFile->setText(path);
}

void CProjectWizard::OnButtonSelectHolvexLogFilePressed() {
    const QString path = GuiUtil::GetSaveFileName(this, GuiUtil::GetMainWindow(), QStringLiteral("Holvex Log File"),
                                                  g_ProjectScriptDir, kAllFiles, false);
    activateWindow();
    if (!path.isEmpty()) editBoxHolvexLogFile->setText(path);
}

void CProjectWizard::OnRadioButtonPCRegInitStateChanged() {
    pcTouched_ = true;
    lineEditLocationPC->setEnabled(radioButtonSetPCToLocation->isChecked());
    lineEditReadFromLocationPC->setEnabled(radioButtonReadPCFromLocation->isChecked());
}

void CProjectWizard::OnRadioButtonSPRegInitStateChanged() {
    spTouched_ = true;
    lineEditLocationSP->setEnabled(radioButtonSetSPToLocation->isChecked());
    lineEditReadFromLocationSP->setEnabled(radioButtonReadSPFromLocation->isChecked());
}

void CProjectWizard::ApplyDefaultRegInit(bool pc) {
    const CorePluginApi& api = CORE_PluginApi();
    CORE_SCRIPT_FUNC_PARAS record{};
    const int family = int(int8_t(GetDeviceCore() >> 24));
    const bool known = api.GetDefaultRegInit && api.GetDefaultRegInit(family, &record) == 0;
    const uint32_t mode = known ? (pc ? record.PCMode : record.SPMode) : 0;
    // A mode with a location checks its button and fills and enables its field.
    const auto withLocation = [](QRadioButton* button, QLineEdit* field, const char* location) {
        button->setChecked(true);
        field->setText(QString::fromUtf8(location));
        field->setEnabled(true);
    };
    if (pc) {
        switch (mode) {
        case 0: radioButtonDoNotSetPC->setChecked(true); break;
        case 2: radioButtonReadPCFromVectorTable->setChecked(true); break;
        case 3: withLocation(radioButtonReadPCFromLocation, lineEditReadFromLocationPC, record.PCLocation); break;
        case 4: withLocation(radioButtonSetPCToLocation, lineEditLocationPC, record.PCLocation); break;
        default: radioButtonSetPCToElfEntryPoint->setChecked(true); break;
        }
        return;
    }
    switch (mode) {
    case 2: radioButtonReadSPFromVectorTable->setChecked(true); break;
    case 3: withLocation(radioButtonReadSPFromLocation, lineEditReadFromLocationSP, record.SPLocation); break;
    case 4: withLocation(radioButtonSetSPToLocation, lineEditLocationSP, record.SPLocation); break;
    default: radioButtonDoNotSetSP->setChecked(true); break;
    }
}

void CProjectWizard::SetDefaultInitialPC() {
    if (!pcTouched_) ApplyDefaultRegInit(true);
}
void CProjectWizard::SetDefaultInitialSP() {
    if (!spTouched_) ApplyDefaultRegInit(false);
}

// ---- finishing -------------------------------------------------------------------------------

void CProjectWizard::OnButtonFinishPressed() {
    const QByteArray name = GetDeviceName().toUtf8();
    if (name.isEmpty()) {
        LogWarning(QStringLiteral("Invalid device name supplied to function GetDeviceInfo."));
        return;
    }
    DEVICE_JOB job{};
    job.Type = HT_GET_DEVICE_INFO;
    CDevice* device = CDevice::GetInstance();
    if (device->AllocJobParam(&job, 0, uint32_t(name.size())) == 0 && job.pDyn0)
        std::memcpy(job.pDyn0, name.constData(), size_t(name.size()));
    device->ScheduleJob(&job, 3);
}

void CProjectWizard::OnDeviceGetDeviceInfoDone(const char* name, U64 core) {
    if (!CORE_PluginApi().Init && services_.initCorePlugin) services_.initCorePlugin(uint32_t(core));
    finish(name, U32(core));
}

void CProjectWizard::OnDeviceGetDeviceInfoFailed(const char* name) { finish(name, 0); }

ProjectWizardChoices CProjectWizard::Choices(const QString& deviceName) const {
    ProjectWizardChoices c;
    c.corePluginFile = CProject::Instance()->corePluginFile;
    c.device = deviceName;
    c.hostInterface = comboBoxHostInterface->currentText();
    c.hostOption = editBoxHostOption->text();
    c.targetInterface = comboBoxTargetInterface->currentText();
    c.speed = comboBoxTIFSpeed->currentText();
    c.simCore = comboBoxSimulatorCore->currentText();
    c.simMemory = GetSimMemoryText();
    c.simAddCmd = lineEditAddSimOptions->text();
    c.cpuSvdFile = GetCpuSvdFile();
    c.peripheralFile = GetPeripheralFile();
    c.programFile = GetProgramFile();
    c.probeScriptFile = GetHolvexScriptFile();
    c.probeLogFile = GetHolvexLogFile();
    c.instSetExtension = GetInstSetExtension();
    c.flashBanks = banks_;
    return c;
}

CORE_SCRIPT_FUNC_PARAS CProjectWizard::InitialRegisters() const {
    CORE_SCRIPT_FUNC_PARAS r{};
    if (radioButtonSetPCToElfEntryPoint->isChecked()) {
        r.PCMode = 1;
    } else if (radioButtonReadPCFromVectorTable->isChecked()) {
        r.PCMode = 2;
    } else if (radioButtonReadPCFromLocation->isChecked()) {
        r.PCMode = 3;
        SetCoreScriptLocation(r.PCLocation, lineEditReadFromLocationPC->text());
    } else if (radioButtonSetPCToLocation->isChecked()) {
        r.PCMode = 4;
        SetCoreScriptLocation(r.PCLocation, lineEditLocationPC->text());
    }
    if (radioButtonReadSPFromVectorTable->isChecked()) {
        r.SPMode = 2;
    } else if (radioButtonReadSPFromLocation->isChecked()) {
        r.SPMode = 3;
        SetCoreScriptLocation(r.SPLocation, lineEditReadFromLocationSP->text());
    } else if (radioButtonSetSPToLocation->isChecked()) {
        r.SPMode = 4;
        SetCoreScriptLocation(r.SPLocation, lineEditLocationSP->text());
    }
    return r;
}

void CProjectWizard::finish(const char* deviceName, U32) {
    const QStringList commands = BuildProjectWizardCommands(Choices(QString::fromUtf8(deviceName ? deviceName : "")));
    CORE_SCRIPT_FUNC_PARAS record = InitialRegisters();
    accept();
    emit Finished(&record, commands);
}
