#pragma once
/// What the code profile's filter and export dialogs show and decide, without
/// widgets: the filter dialog's texts per mode, its history text and tree
/// indentation; the export dialog's options word, default file name, the path
/// after a format switch and when OK may be pressed. The dialogs only put these
/// into their widgets.

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "code_profile_tree.h"

enum CP_FILTER_DIALOG_MODE : int {
    CP_FILTER_INCLUDE = 0,
    CP_FILTER_EXCLUDE = 1,
    CP_FILTER_SHOW = 2,
};

/// The filter dialog's form in one mode. `known` is false for any other mode
/// (the dialog then changes nothing); empty texts in the show mode mean "leave as is".
struct CP_FILTER_DIALOG_FORM {
    bool known = false;
    QString title;
    QString icon;
    int page = 0;  ///< 0 the filters shown, 1 the pattern asked for
    QString groupTitle;
    QString loadText;
    QString coverageText;
    bool okCancel = false;  ///< OK and Cancel, centred; else Close
};
CP_FILTER_DIALOG_FORM CP_FilterDialogForm(int mode);

/// The show mode's history text: the commands one a line, or a notice that none ran.
QString CP_FilterHistoryText(const QStringList& history);
/// Whether some child of the root has a child that counts (the filter trees
/// are then indented).
bool CP_HasNestedItems(const CP_NODE& root);

/// The export dialog's choices as the export's options word (CP_EXPORT_FLAGS):
/// one scope bit and one level bit always.
enum CP_EXPORT_CSV_LEVEL : int { CP_CSV_FUNCTIONS = 0, CP_CSV_LINES = 1, CP_CSV_INSTRUCTIONS = 2 };
uint32_t CP_ExportDialogFlags(bool selectedFunctions, bool csv, int csvLevel, bool filePaths);
/// "Kelvo_CP_" + YYMMDD + ".csv" or ".txt".
QString CP_ExportDefaultFileName(uint32_t flags, const QDate& date);
/// The path with its extension (from its last "." on, folders included) made
/// ".csv" or ".txt"; an empty path stays empty.
QString CP_ExportPathForFormat(const QString& path, bool csv);
/// OK: an acceptable path, and with the selected-functions scope at least one ticked item.
bool CP_ExportMayAccept(uint32_t flags, bool pathAcceptable, int checkedItems);
