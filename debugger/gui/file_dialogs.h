#pragma once
/// The widget side of the path rules (debugger/util/gui_util.h): path macros
/// resolved through the project's file finder, file-type icons, and the two
/// file dialogs that give the active window back afterwards.

#include <QIcon>
#include <QString>

class QWidget;

namespace GuiUtil {

/// Expands the path macros; false when nothing is left or its folder cannot be made absolute.
bool ResolvePath(const QString& path);
/// The icon of a file type by its extension.
const QIcon& GetFileTypeIcon(const QString& extension);
QString GetOpenFileName(QWidget* activeWindow, QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
QString GetSaveFileName(QWidget* activeWindow, QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, bool noOverwritePrompt);

}  // namespace GuiUtil
