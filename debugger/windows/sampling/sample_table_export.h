#pragma once
/// CSV export of a sample table model: a header line of the export titles, then
/// one line per row of export texts, every field quoted as needed. Written
/// through QSaveFile, so a failed or interrupted export leaves no partial file.
#include <QString>
#include <functional>

class QAbstractItemModel;

struct SampleExportProgress {
    std::function<void(uint64_t min, uint64_t max, const QString& text)> begin;
    std::function<void(uint64_t value)> step;
    std::function<void()> end;
};

/// Quotes a CSV field when it holds a separator, a quote or a line end, or
/// starts or ends with a blank; embedded quotes are doubled.
QString CsvField(const QString& text);
/// Writes the model to `path`: 0, or -1 with `error` set. A model reset during
/// the export (samples cleared) ends it without writing the file.
int ExportSampleTable(QAbstractItemModel* model, const QString& path, const QString& statusText,
                      const SampleExportProgress& progress, QString* error);
