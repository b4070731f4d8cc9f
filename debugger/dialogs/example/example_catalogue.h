#pragma once
/// The example projects installed with the debugger, as their description file
/// ("Examples/Description.xml") lists them, and the copy of one example into a
/// folder of the user's: no widgets, so that it is tested on its own.
///
/// The description names each example's folder; that name comes from a file on
/// disk, so it is resolved and must stay inside the examples folder (no "..", no
/// absolute path, no symbolic link out). A copy never overwrites a file.
#include <QList>
#include <QString>

/// One example: its folder below "Examples", its name in the list, its rich-text
/// description and an optional web address.
struct ExampleEntry {
    QString file;
    QString displayName;
    QString description;
    QString link;
};

/// The "Example" elements of the root, in document order; empty for an empty or
/// malformed text.
QList<ExampleEntry> ParseExampleCatalogue(const QByteArray& xml);
/// The description, with the "More Information" link when the entry has one.
QString ExampleDescriptionHtml(const ExampleEntry& entry);
/// The destination with its last folder replaced by the example's folder name.
QString ReplaceLastFolder(const QString& destination, const QString& folderName);
/// The canonical folder of an example inside the examples folder, or empty when
/// the name leads outside it or to nothing.
QString ResolveExampleFolder(const QString& examplesDir, const QString& folderName);
/// Copies every file below `sourceFolder` (sub-folders kept) into `destination`,
/// never over an existing file and never a file that resolves outside the
/// source folder. 0 and the copied project file's path when a ".hdebug" file
/// was among them, else -1.
int CopyExampleFiles(const QString& sourceFolder, const QString& destination, QString* projectFile);
