#pragma once
/// The tool bar of a window whose values refresh live: "Refresh: ", the rate
/// box (" 1 Hz", " 2 Hz", " 5 Hz"; " 2 Hz" chosen) and the window form's
/// refresh-when-running, refresh-when-halted and refresh-now actions.

#include <QString>

class CComboBox;
class CWindow;

/// Adds the bar to the window, hidden (the window's tool-bar switch shows it); its rate box.
CComboBox* AddRefreshToolBar(CWindow* window);
/// The leading number of a rate text: " 2 Hz" is 2, "off" is 0.
int RefreshRateOfText(const QString& text);
/// The rate box's entry for a rate: 1 for 2 Hz, 2 for 5 Hz, 0 for any other.
int RefreshRateEntry(int hz);
