#include "example_catalogue.h"

#include <QDir>
#include <QFileInfo>

#include "gui_util.h"
#include "xml_doc.h"

namespace {

QString ChildText(CXmlDoc::Node* parent, const char* name) {
    CXmlDoc::Node* child = parent->first_node(name);
    return child ? QString::fromUtf8(child->value(), int(child->value_size())) : QString();
}

// Whether `path` (canonical) is `folder` (canonical) or lies below it.
bool IsInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

QList<ExampleEntry> ParseExampleCatalogue(const QByteArray& xml) {
    QList<ExampleEntry> entries;
    if (xml.isEmpty()) return entries;
    CXmlDoc doc;
    if (!doc.ParseBuffer(xml.constData(), xml.size())) return entries;
    CXmlDoc::Node* root = doc.Document()->first_node();
    if (!root) return entries;
    for (CXmlDoc::Node* example = root->first_node("Example"); example; example = example->next_sibling("Example"))
        entries.append({ChildText(example, "File"), ChildText(example, "DisplayName"), ChildText(example, "Description"),
                        ChildText(example, "Link")});
    return entries;
}

QString ExampleDescriptionHtml(const ExampleEntry& entry) {
    QString html = entry.description;
    if (!entry.link.isEmpty())
        html += QStringLiteral("<br><br>More Information:<br><a href='") + entry.link + QStringLiteral("'>") +
                entry.link + QStringLiteral("</a>");
    return html;
}

QString ReplaceLastFolder(const QString& destination, const QString& folderName) {
    return GuiUtil::GetDirectoryPath(destination) + QLatin1Char('/') + folderName;
}

QString ResolveExampleFolder(const QString& examplesDir, const QString& folderName) {
    const QString root = QFileInfo(examplesDir).canonicalFilePath();
    if (root.isEmpty() || QDir::isAbsolutePath(folderName) || folderName.startsWith(QLatin1Char('\\'))) return QString();
    const QString folder = QFileInfo(root + QLatin1Char('/') + folderName).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !IsInside(folder, root)) return QString();
    return folder;
}

int CopyExampleFiles(const QString& sourceFolder, const QString& destination, QString* projectFile) {
    const QString source = QFileInfo(sourceFolder).canonicalFilePath();
    QString project;
    if (!source.isEmpty()) {
        for (const QString& file : GuiUtil::ListDirFiles(source, {}, true)) {
            const QString real = QFileInfo(file).canonicalFilePath();
            if (real.isEmpty() || !IsInside(real, source)) continue;  // a link out of the example
            const QString target = destination + file.mid(source.size());
            if (QFileInfo(target).suffix() == QLatin1String("hdebug")) project = target;
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFileInfo::exists(target)) QFile::copy(real, target);  // never over a file
        }
    }
    if (projectFile) *projectFile = project;
    return project.isEmpty() ? -1 : 0;
}
