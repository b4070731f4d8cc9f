#include "target_interface_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "debug_settings_text.h"
#include "gui_widgets.h"
#include "host_interface_dialog.h"
#include "speed_text.h"
#include "sysvar.h"

namespace {

// "0x" hexadecimal, a leading 0 octal, else decimal; 0 when it does not read.
uint32_t ReadPrefixedNumber(const QString& text) {
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 0);
    return ok ? uint32_t(v) : 0;
}

// A decimal number that fits 32 bits unsigned.
bool ReadDecimal(const QString& text, uint32_t* value) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

}  // namespace

QList<uint32_t> TargetInterfaceSpeeds() {
    QList<uint32_t> speeds;
    const QList<uint64_t> values = SYSVAR_GetOptionValuesU64(SYSVAR_GetById(VAR_TIF_SPEED));
    for (int i = 2; i < values.size(); ++i) speeds << uint32_t(values[i]);
    return speeds;
}

CTargetInterfaceDialog::CTargetInterfaceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TargetInterfaceDialog"));
    setWindowTitle(QStringLiteral("Target Interface Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(368, 245);

    groupBoxTargetIF = new QGroupBox(QStringLiteral("Target Interface"));
    groupBoxTargetIF->setObjectName(QStringLiteral("groupBoxTargetIF"));
    comboBoxTargetIF = new QComboBox;
    comboBoxTargetIF->setObjectName(QStringLiteral("comboBoxTargetIF"));
    comboBoxTargetIF->addItems({QStringLiteral("JTAG"), QStringLiteral("cJTAG"), QStringLiteral("SWD")});
    (new QVBoxLayout(groupBoxTargetIF))->addWidget(comboBoxTargetIF);

    groupBoxSpeed = new QGroupBox(QStringLiteral("Speed"));
    groupBoxSpeed->setObjectName(QStringLiteral("groupBoxSpeed"));
    radioButtonSpeedAuto = new QRadioButton(QStringLiteral("auto"));
    radioButtonSpeedAuto->setObjectName(QStringLiteral("radioButtonSpeedAuto"));
    radioButtonSpeedAdaptive = new QRadioButton(QStringLiteral("adaptive"));
    radioButtonSpeedAdaptive->setObjectName(QStringLiteral("radioButtonSpeedAdaptive"));
    radioButtonSpeedManual = new QRadioButton;
    radioButtonSpeedManual->setObjectName(QStringLiteral("radioButtonSpeedManual"));
    radioButtonSpeedAuto->setChecked(true);
    auto* speedGroup = new QButtonGroup(this);
    for (QRadioButton* r : {radioButtonSpeedAuto, radioButtonSpeedAdaptive, radioButtonSpeedManual})
        speedGroup->addButton(r);
    comboBoxSpeed = new QComboBox;
    comboBoxSpeed->setObjectName(QStringLiteral("comboBoxSpeed"));
    for (uint32_t hz : TargetInterfaceSpeeds()) comboBoxSpeed->addItem(QString::fromLatin1(SpeedToText(int32_t(hz), true)));
    auto* speedGrid = new QGridLayout(groupBoxSpeed);
    speedGrid->addWidget(radioButtonSpeedAuto, 0, 0, 1, 2);
    speedGrid->addWidget(radioButtonSpeedAdaptive, 1, 0, 1, 2);
    speedGrid->addWidget(radioButtonSpeedManual, 2, 0);
    speedGrid->addWidget(comboBoxSpeed, 2, 1);

    groupBoxMultipleTargets = new QGroupBox(QStringLiteral("Scan Chain with Multiple Devices"));
    groupBoxMultipleTargets->setObjectName(QStringLiteral("groupBoxMultipleTargets"));
    groupBoxMultipleTargets->setCheckable(true);
    groupBoxMultipleTargets->setChecked(true);
    auto* labelDRPre = new QLabel(QStringLiteral("Position:"));
    labelDRPre->setObjectName(QStringLiteral("labelDRPre"));
    comboBoxDRPre = new QComboBox;
    comboBoxDRPre->setObjectName(QStringLiteral("comboBoxDRPre"));
    for (int i = 0; i < 32; ++i) comboBoxDRPre->addItem(QString::number(i));
    auto* labelDescription1 = new QLabel(QStringLiteral("0 is closest to TDO."));
    labelDescription1->setObjectName(QStringLiteral("labelDescription1"));
    auto* labelIRPre = new QLabel(QStringLiteral("IRPre:"));
    labelIRPre->setObjectName(QStringLiteral("labelIRPre"));
    lineEditIRPre = new QLineEdit(QStringLiteral("0"));
    lineEditIRPre->setObjectName(QStringLiteral("lineEditIRPre"));
    auto* labelDescription2 =
        new QLabel(QStringLiteral("Sum of IRLens of devices closer to TDO. IRLen of ARM devices is 4."));
    labelDescription2->setObjectName(QStringLiteral("labelDescription2"));
    labelDescription2->setWordWrap(true);
    const QFontMetrics metrics(labelDRPre->font());
    const int labelWidth =
        qMax(metrics.horizontalAdvance(labelDRPre->text()), metrics.horizontalAdvance(labelIRPre->text())) + 10;
    labelDRPre->setFixedWidth(labelWidth);
    labelIRPre->setFixedWidth(labelWidth);
    auto* chainGrid = new QGridLayout(groupBoxMultipleTargets);
    chainGrid->addWidget(labelDRPre, 0, 0);
    chainGrid->addWidget(comboBoxDRPre, 0, 1);
    chainGrid->addWidget(labelDescription1, 1, 0, 1, 2);
    chainGrid->addWidget(labelIRPre, 2, 0);
    chainGrid->addWidget(lineEditIRPre, 2, 1);
    chainGrid->addWidget(labelDescription2, 3, 0, 1, 2);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(groupBoxTargetIF, 0, 0);
    grid->addWidget(groupBoxSpeed, 1, 0);
    grid->addWidget(groupBoxMultipleTargets, 0, 1, 2, 1);
    grid->addWidget(buttonBox, 2, 0, 1, 2);
    GuiUtil::SetTableStyleSheet(this);
}

void CTargetInterfaceDialog::ConnectSignals() {
    connect(comboBoxDRPre, &QComboBox::currentIndexChanged, this, &CTargetInterfaceDialog::OnComboBoxDRPreItemChanged);
    connect(lineEditIRPre, &QLineEdit::textChanged, this, &CTargetInterfaceDialog::OnTextBoxIRPreEdited);
    for (QRadioButton* r : {radioButtonSpeedAuto, radioButtonSpeedAdaptive, radioButtonSpeedManual})
        connect(r, &QRadioButton::clicked, this, &CTargetInterfaceDialog::OnRadioButtonSpeedClicked);
    // Before the form's own accept and reject, so the flag is set when the modal run ends.
    disconnect(buttonBox, nullptr, this, nullptr);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CTargetInterfaceDialog::OnAcceptButtonClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CTargetInterfaceDialog::OnRejectButtonClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CTargetInterfaceDialog::UpdateControls() {
    uint32_t irPre = 0;
    const bool ok = !groupBoxMultipleTargets->isChecked() || ReadDecimal(lineEditIRPre->text(), &irPre);
    if (QPushButton* okButton = GetDialogOkButton(this)) okButton->setEnabled(ok);
    groupBoxMultipleTargets->setEnabled(!connected);
    groupBoxTargetIF->setEnabled(!connected);
}

void CTargetInterfaceDialog::SetSettingsText(const QString& text) {
    using namespace DebugSettings;
    const uint32_t targetIF = ReadNumber(text, "TargetIF", 1);
    const uint32_t speed = ReadNumber(text, "Speed", 0);
    const bool hasSpeed = !ReadText(text, "Speed").isEmpty() && speed != 0;
    const uint32_t multiple = ReadNumber(text, "MultipleTargets", 0);
    const uint32_t adaptive = ReadNumber(text, "UseAdaptive", 0);
    const uint32_t maxSpeed = ReadNumber(text, "UseMaxSpeed", 0);
    const uint32_t irPre = ReadNumber(text, "IRPre", 0);
    const uint32_t drPre = ReadNumber(text, "DRPre", 0);
    const int tif = comboBoxTargetIF->findText(TargetIFName(int(targetIF)), Qt::MatchExactly | Qt::MatchCaseSensitive);
    comboBoxTargetIF->setCurrentIndex(tif < 0 ? 0 : tif);
    (adaptive ? radioButtonSpeedAdaptive : maxSpeed ? radioButtonSpeedAuto : radioButtonSpeedManual)->setChecked(true);
    int item = hasSpeed ? comboBoxSpeed->findText(QString::fromLatin1(SpeedToText(int32_t(speed * 1000u), true)), Qt::MatchExactly) : -1;
    if (item < 0) item = comboBoxSpeed->findText(QString::fromLatin1(SpeedToText(1000000, true)), Qt::MatchExactly);
    comboBoxSpeed->setCurrentIndex(item < 0 ? 0 : item);
    groupBoxMultipleTargets->setChecked(multiple != 0 || drPre != 0 || irPre != 0);
    comboBoxDRPre->setEditable(true);
    const int position = comboBoxDRPre->findText(QString::number(drPre), Qt::MatchExactly);
    if (position >= 0)
        comboBoxDRPre->setCurrentIndex(position);
    else
        comboBoxDRPre->setEditText(QString::number(drPre));
    lineEditIRPre->setText(QString::number(irPre));
    UpdateControls();
}

QString CTargetInterfaceDialog::GetSettingsText() const {
    DebugSettings::TargetInterfaceValues v;
    const QString tif = comboBoxTargetIF->currentText();
    v.targetIF = tif == QLatin1String("cJTAG") ? 7 : tif == QLatin1String("SWD") ? 1 : 0;
    if (!ReadDecimal(comboBoxDRPre->currentText(), &v.drPre)) v.drPre = 0;
    if (!ReadDecimal(lineEditIRPre->text(), &v.irPre)) v.irPre = 0;
    v.multipleTargets = groupBoxMultipleTargets->isChecked();
    const int32_t hz = SpeedFromText(comboBoxSpeed->currentText().toUtf8().constData());
    v.speedKHz = hz < 0 ? 0 : uint32_t(hz) / 1000;
    v.useAdaptive = radioButtonSpeedAdaptive->isChecked();
    v.useMaxSpeed = radioButtonSpeedAuto->isChecked();
    return DebugSettings::WriteTargetInterfaceSection(v);
}

void CTargetInterfaceDialog::OnComboBoxDRPreItemChanged() {
    lineEditIRPre->setText(QString::number(4u * ReadPrefixedNumber(comboBoxDRPre->currentText())));
    UpdateControls();
}

void CTargetInterfaceDialog::OnTextBoxIRPreEdited() { UpdateControls(); }
void CTargetInterfaceDialog::OnRadioButtonSpeedClicked() { UpdateControls(); }

void CTargetInterfaceDialog::OnAcceptButtonClicked() {
    if (!groupBoxMultipleTargets->isChecked()) {
        comboBoxDRPre->setEditText(QStringLiteral("0"));
        lineEditIRPre->setText(QStringLiteral("0"));
    }
    UpdateControls();
    accepted = true;
}

void CTargetInterfaceDialog::OnRejectButtonClicked() { accepted = false; }

void CTargetInterfaceDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QWidget* active = QApplication::activeWindow();
    const QPoint centre = active && active != this ? active->geometry().center() : QCursor::pos();
    move(centre - rect().center() - QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight)));
}
