#pragma once
/// Menus both sampling windows share.
class CTableWidget;
class QAction;
class QComboBox;
class QMenu;
class QWidget;

/// "Sampling Frequency": one checkable entry per item of the window's frequency
/// combo box, the current one checked; choosing an entry selects that item,
/// which sets the frequency variable.
QMenu* BuildSamplingFreqMenu(QComboBox* combo, QWidget* parent);
/// The menu over a sample table: the frequency submenu, the table's actions,
/// Timeline.Reset, a separator and the window's tool-bar switch.
QMenu* BuildSampleTableMenu(QComboBox* combo, CTableWidget* table, QAction* showToolbar, QWidget* parent);
