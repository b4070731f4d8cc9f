/*
 * Shows the project's system variables in an editable table and turns the two buttons into closing
 * or saving. The constructor lays out the table, fills it from CProject and sizes the window to
 * the resulting columns. OnButtonClicked first ends any cell edit still open, then either closes
 * or has the project write the variables.
 */
#include "sysvars_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>

#include "gui_widgets.h"
#include "preference_fonts.h"
#include "project.h"
#include "sysvars_editor.h"

// Widgets created without a parent here get one when the grid layout of this dialog takes them, so
// the dialog owns them.
CSysVarsDialog::CSysVarsDialog(QWidget* parent) : CDialog(parent) {
    setObjectName(QStringLiteral("SysVarsDialog"));
    setWindowTitle(QStringLiteral("System Variables"));
    resize(659, 347);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    tableWidget = new CSysVarsEditor(this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tableWidget->setFocusPolicy(Qt::StrongFocus);
    tableWidget->setFrameShape(QFrame::Box);
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setTextElideMode(Qt::ElideNone);
    tableWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableWidget->horizontalHeader()->setDefaultSectionSize(120);
    tableWidget->horizontalHeader()->setMinimumSectionSize(32);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->verticalHeader()->hide();
    grid->addWidget(tableWidget, 0, 0);
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 1, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // Only the label changes; the button keeps its Save identity, which OnButtonClicked relies on.
    buttonBox->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    grid->addWidget(buttonBox, 2, 0);
    GuiUtil::SetTableStyleSheet(this);
    // The rows go in before sorting is turned on, so the table is not re-sorted while it is being
    // filled.
    tableWidget->SetVariables(CProject::GetSysVarIds());
    tableWidget->setSortingEnabled(true);
    // The values are read in full (the widest is the 64-bit hexadecimal text).
    const int valueWidth = tableWidget->fontMetrics().horizontalAdvance(QStringLiteral("0x0000000000000000")) + 40;
    // The column is only ever widened, so a column that is already wide enough keeps its width.
    if (tableWidget->columnWidth(CSysVarsEditor::ColValue) < valueWidth)
        tableWidget->setColumnWidth(CSysVarsEditor::ColValue, valueWidth);
    // Replaces the first size once the columns are final: the sum of all column widths plus the 8
    // pixel margin on both sides.
    resize(tableWidget->horizontalHeader()->length() + 2 * 8, 22 * GuiUtil::GetLineHeight(0));
    GuiUtil::PlaceOverParent(this);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &CSysVarsDialog::OnButtonClicked);
}

void CSysVarsDialog::OnButtonClicked(QAbstractButton* button) {
    // Maps the clicked button back to its standard id, so the test does not depend on the button
    // text.
    const QDialogButtonBox::StandardButton which = buttonBox->standardButton(button);
    if (which == QDialogButtonBox::Close) {
        // The edits took effect as they were made; closing keeps them.
        tableWidget->setCurrentIndex(QModelIndex());  // commits an open cell editor
        reject();
    } else if (which == QDialogButtonBox::Save) {
        tableWidget->setCurrentIndex(QModelIndex());  // commits an open cell editor
        // Has to follow the commit above, or the value still being typed would be left out of the
        // file.
        CProject::Instance()->WriteSysVars();
        accept();
    }
}
