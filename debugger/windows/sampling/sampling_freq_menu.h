#pragma once
/// The "Sampling Frequency" submenu of both sampling windows: one checkable
/// entry per item of the window's frequency combo box, the current one checked;
/// choosing an entry selects that item, which sets the frequency variable.
class QComboBox;
class QMenu;
class QWidget;

QMenu* BuildSamplingFreqMenu(QComboBox* combo, QWidget* parent);
