// Turns the Markdown sources of a guide into the PDF or HTML file the Help
// menu opens. Qt's own document reader and writers do the work, so the build
// needs nothing beyond Qt:
//
//   kelvo_doc_writer <out.pdf|out.html> <title> <image folder> <part.md>...
//
// The parts are joined in order (a generated reference is simply the last
// part). Images are named relative to the image folder. A missing part, an
// image that cannot be read, or an output that cannot be written ends with an
// error and no output file.

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>

#include <cstdio>

namespace {

int Fail(const QString& text) {
    std::fprintf(stderr, "kelvo_doc_writer: %s\n", qPrintable(text));
    return 1;
}

/// Image names in the Markdown text that the image folder must hold.
QStringList ImageNames(const QString& markdown) {
    QStringList names;
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(([^)\s]+)\))"));
    for (auto it = image.globalMatch(markdown); it.hasNext();) names << it.next().captured(1);
    return names;
}

/// Qt lays tables out at the width of their content, which leaves reference
/// tables as narrow columns of wrapped words: give every table the page width,
/// padding and a thin grid.
void FormatTables(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextTable* table = cursor.currentTable();
        if (!table) continue;
        QTextTableFormat format = table->format();
        if (format.width().type() == QTextLength::PercentageLength) continue;
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setCellPadding(3);
        format.setCellSpacing(0);
        format.setBorder(1);
        format.setBorderBrush(QColor(0xA0, 0xA0, 0xA0));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        table->setFormat(format);
    }
}

/// Screenshots are drawn at the page's text width at most.
void ScaleImages(QTextDocument& doc, qreal textWidth) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) continue;
            QTextImageFormat image = format.toImageFormat();
            const QImage picture = doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            if (picture.isNull()) continue;
            const qreal width = qMin<qreal>(picture.width(), textWidth);
            image.setWidth(width);
            image.setHeight(picture.height() * width / picture.width());
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The writer draws no window: the offscreen platform works without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) return Fail(QStringLiteral("usage: kelvo_doc_writer <out.pdf|out.html> <title> <image folder> <part.md>..."));
    const QString out = args[1];
    const QString title = args[2];
    const QString imageDir = args[3];

    QString markdown;
    for (int i = 4; i < args.size(); ++i) {
        QFile part(args[i]);
        if (!part.open(QIODevice::ReadOnly | QIODevice::Text))
            return Fail(args[i] + QStringLiteral(": ") + part.errorString());
        markdown += QString::fromUtf8(part.readAll()) + QStringLiteral("\n\n");
    }

    QTextDocument doc;
    doc.setMetaInformation(QTextDocument::DocumentTitle, title);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9.5);
    doc.setDefaultFont(font);
    // Names (commands, options) are never broken inside: the tests and the reader search for them whole.
    QTextOption wrapping = doc.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(wrapping);
    // The guides hold no HTML: a "<number>" in their text is text, never a tag that
    // would swallow the rest of the document.
    doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                              QTextDocument::MarkdownNoHTML));
    // After the text: setting Markdown clears the document's resources.
    for (const QString& name : ImageNames(markdown)) {
        const QString path = imageDir + QLatin1Char('/') + name;
        QImage picture(path);
        if (picture.isNull()) return Fail(path + QStringLiteral(": not a readable image"));
        doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
    FormatTables(doc);

    if (QFileInfo(out).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QSaveFile file(out);
        if (!file.open(QIODevice::WriteOnly)) return Fail(out + QStringLiteral(": ") + file.errorString());
        {
            QPdfWriter pdf(&file);
            pdf.setTitle(title);
            pdf.setCreator(QStringLiteral("Kelvo"));
            pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 16),
                                          QPageLayout::Millimeter));
            pdf.setResolution(150);
            const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
            // The document is laid out in points; the page's text width in points limits the pictures.
            ScaleImages(doc, page.width() * 72.0 / pdf.resolution());
            doc.print(&pdf);
        }
        if (!file.commit()) return Fail(out + QStringLiteral(": ") + file.errorString());
        return 0;
    }

    QString html = doc.toHtml();
    // Pictures sit beside the HTML file, as the image folder names them.
    html.replace(QStringLiteral("<head>"), QStringLiteral("<head><title>%1</title>").arg(title.toHtmlEscaped()));
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly)) return Fail(out + QStringLiteral(": ") + file.errorString());
    file.write(html.toUtf8());
    if (!file.commit()) return Fail(out + QStringLiteral(": ") + file.errorString());
    return 0;
}
