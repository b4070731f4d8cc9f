/*
 * Builds the tracepoint dialog's widgets and turns a button press into the dialog's result. The
 * constructor lays out a type box, a location box with input examples and a row with OK and
 * Cancel. The caller presets and reads the choices through the public widget pointers, which keep
 * their contents after OnButtonClicked has closed the dialog.
 */
#include "tracepoint_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui_widgets.h"

CTracepointDialog::CTracepointDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TracepointDialog"));
    setWindowTitle(QStringLiteral("Set Tracepoint"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("tracepoint-16-plus.png")));
    resize(237, 210);

    auto* upper = new QFrame;
    upper->setObjectName(QStringLiteral("frame_2"));
    auto* typeBox = new QGroupBox(QStringLiteral("Type"));
    typeBox->setObjectName(QStringLiteral("groupBox"));
    radioButtonStart = new QRadioButton(QStringLiteral("Trace Start"));
    radioButtonStart->setObjectName(QStringLiteral("radioButtonStart"));
    // One operation is preset, and a click cannot clear a checked radio button, so the user cannot
    // leave the type open.
    radioButtonStart->setChecked(true);
    radioButtonStop = new QRadioButton(QStringLiteral("Trace Stop"));
    radioButtonStop->setObjectName(QStringLiteral("radioButtonStop"));
    // The layout makes both buttons children of typeBox; as siblings they exclude each other
    // without a QButtonGroup.
    auto* typeLayout = new QHBoxLayout(typeBox);
    typeLayout->addWidget(radioButtonStart);
    typeLayout->addWidget(radioButtonStop);

    auto* locationBox = new QGroupBox(QStringLiteral("Location"));
    locationBox->setObjectName(QStringLiteral("groupBox_2"));
    lineEditLocation = new QLineEdit;
    lineEditLocation->setObjectName(QStringLiteral("lineEditLocation"));
    // The two labels are read side by side, line by line, so a new kind of location needs its
    // example at the same position in the other label.
    auto* kinds = new QLabel(QStringLiteral("Address\nSource Line\nSymbol Name"));
    kinds->setObjectName(QStringLiteral("label"));
    kinds->setWordWrap(false);
    kinds->setMargin(2);
    auto* examples = new QLabel(QStringLiteral("e.g. 0x80000000\ne.g. main.c:20\ne.g. main"));
    examples->setObjectName(QStringLiteral("label_2"));
    auto* helpRow = new QHBoxLayout;
    helpRow->addWidget(kinds);
    helpRow->addWidget(examples, 1);
    auto* locationLayout = new QVBoxLayout(locationBox);
    locationLayout->addWidget(lineEditLocation);
    locationLayout->addLayout(helpRow);

    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->addWidget(typeBox);
    upperLayout->addWidget(locationBox);

    auto* lower = new QFrame;
    lower->setObjectName(QStringLiteral("frame"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    auto* lowerLayout = new QHBoxLayout(lower);
    lowerLayout->addWidget(buttonBox);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(upper);
    // Spare height goes here, which keeps the buttons at the bottom edge.
    layout->addStretch(1);
    layout->addWidget(lower);
}

CTracepointDialog::~CTracepointDialog() = default;

void CTracepointDialog::OnButtonClicked(QAbstractButton* button) {
    // The button is compared by identity with the box's own OK button; a null pointer ends in
    // reject.
    if (button && button == buttonBox->button(QDialogButtonBox::Ok)) accept();
    else reject();
}
