/*
 * Turns a table model into CSV text, one line at a time, while the event loop keeps running in
 * between. Because events run, the model can be reset in the middle of the export; a flag set by
 * its signals is checked before each row and again before the commit. The target file is replaced
 * only by that commit, and the progress end callback runs on every way out.
 */
#include "sample_table_export.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QSaveFile>

#include "table_roles.h"

QString CsvField(const QString& text) {
    // The blank check comes last because front() and back() need a non-empty text. As an example,
    // the field a "b", c is written as "a ""b"", c", and an empty text stays unquoted.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote) return text;
    QString doubled = text;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

int ExportSampleTable(QAbstractItemModel* model, const QString& path, const QString& statusText,
                      const SampleExportProgress& progress, QString* error) {
    // Declared before the first return, so `end` runs even when there is no model or the file does
    // not open, and then possibly without a preceding `begin`.
    struct EndGuard {
        const SampleExportProgress& p;
        ~EndGuard() {
            if (p.end) p.end();
        }
    } guard{progress};
    if (!model) {
        if (error) *error = QStringLiteral("no table to export");
        return -1;
    }
    // Rows and columns are taken now; a reset (the samples cleared) ends the export.
    bool reset = false;
    const QMetaObject::Connection c1 = QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&reset] { reset = true; });
    const QMetaObject::Connection c2 = QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, [&reset] { reset = true; });
    // The two lambdas hold a reference to the local `reset`, so the connections must be gone
    // before this function returns.
    struct Disconnect {
        QMetaObject::Connection a, b;
        ~Disconnect() {
            QObject::disconnect(a);
            QObject::disconnect(b);
        }
    } disconnect{c1, c2};
    const int rows = model->rowCount(), cols = model->columnCount();
    // The cell count is multiplied in 64 bits: 600,000,000 rows of 4 columns make 2,400,000,000
    // cells, more than an int holds.
    if (progress.begin) progress.begin(0, static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols), statusText);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = file.errorString();
        return -1;
    }
    // A model that gives no export text for a cell or title falls back to the text it displays.
    auto text = [](const QVariant& exportText, const QVariant& display) {
        const QString t = exportText.toString();
        return t.isEmpty() ? display.toString() : t;
    };
    QByteArray line;
    for (int i = 0; i < cols; ++i) {
        line += CsvField(text(model->headerData(i, Qt::Horizontal, ROLE_EXPORT_TEXT).toString().trimmed(),
                              model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().trimmed()))
                    .toUtf8();
        line += i + 1 < cols ? "," : "\n";
    }
    file.write(line);
    for (int r = 0; r < rows && !reset; ++r) {
        line.clear();
        for (int c = 0; c < cols; ++c) {
            const QModelIndex index = model->index(r, c);
            line += CsvField(text(model->data(index, ROLE_EXPORT_TEXT), model->data(index, Qt::DisplayRole))).toUtf8();
            line += c + 1 < cols ? "," : "\n";
        }
        file.write(line);
        if (progress.step) progress.step(static_cast<uint64_t>(cols) * static_cast<uint64_t>(r + 1));
        // Keep the progress live without letting the user change the table meanwhile.
        if ((r & 255) == 255) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    }
    if (reset) {
        file.cancelWriting();
        if (error) *error = QStringLiteral("the samples were cleared during the export");
        return -1;
    }
    // The results of the single writes are not tested because QSaveFile remembers a write error
    // and makes commit() fail.
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return -1;
    }
    return 0;
}
