// CSV export of a model-view window: the header line, the filter and total
// lines while their bars are shown, then every row the view shows (expanded,
// filtered, sorted) with its level.
#include "model_view_window.h"

#include "app_log.h"
#include "filter_header_view.h"
#include "hfile.h"
#include "msg_catalogue.h"
#include "sort_filter.h"
#include "table_header.h"
#include "table_model.h"
#include "text_util.h"
#include "tree_view.h"

#include <QApplication>
#include <QProgressDialog>

namespace {
constexpr int kMsgInvalidFilename = 38;
const QChar kPunctuationSpace(0x2008);

/// One CSV field: numbers stay bare; any text with a separator, a quote, a line
/// end or surrounding blanks is quoted with inner quotes doubled. A text that
/// already starts and ends with a quote is quoted too (left bare, its inner
/// quotes would end the field early).
bool IsPlainNumber(const QString& text) {
    if (text.trimmed() != text) return false;
    bool ok = false;
    text.toLongLong(&ok, 0);
    if (!ok) text.toULongLong(&ok, 0);
    if (!ok) text.toDouble(&ok);
    return ok;
}

QString CsvField(const QString& text) {
    if (text.isEmpty() || IsPlainNumber(text)) return text;
    QString t = text;
    t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + t + u'"';
}

QString DropNonAscii(const QString& text) {
    QString out;
    for (QChar c : text)
        if (c.unicode() < 128) out += c;
    return out;
}
}  // namespace

QString CModelViewWindow::GetExportHeaderText(const QList<int>& columns, int i) const {
    QAbstractItemModel* m = proxy_ ? static_cast<QAbstractItemModel*>(proxy_) : model_;
    if (!m || i < 0 || i >= columns.size()) return QString();
    QString text = m->headerData(columns[i], Qt::Horizontal, ROLE_EXPORT_TEXT).toString().trimmed();
    if (text.isEmpty()) text = m->headerData(columns[i], Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
    return text.replace(kPunctuationSpace, u' ');
}

QString CModelViewWindow::GetExportCellText(const QModelIndex& row, const QList<int>& columns, int i) const {
    if (i < 0 || i >= columns.size()) return QString();
    const QModelIndex cell = row.siblingAtColumn(columns[i]);
    QString text = cell.data(ROLE_EXPORT_TEXT).toString();
    if (text.isEmpty()) text = cell.data(Qt::DisplayRole).toString();
    return CsvField(text.replace(kPunctuationSpace, u' '));
}

bool CModelViewWindow::WriteLine(QFile& file, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    return HFile::WriteData(bytes.constData(), bytes.size(), file) == bytes.size();
}

QString CModelViewWindow::GetExportLevelText(const QModelIndex& row) const {
    int level = 0;
    for (QModelIndex p = row.parent(); p.isValid(); p = p.parent()) ++level;
    return QString::number(level).rightJustified(level + 1, u' ');
}

bool CModelViewWindow::ExportRow(const QModelIndex& row, QFile& file, int) {
    const QList<int> columns = GetVisibleColumns();
    QString line = GetExportLevelText(row) + u',';
    for (int i = 0; i < columns.size(); ++i) {
        if (i) line += u',';
        line += GetExportCellText(row, columns, i);
    }
    return WriteLine(file, line + u'\n');
}

bool CModelViewWindow::Export(const QString& filePath, QString& errorMessage) {
    // A window hidden since the program opened builds its rows now: the file
    // lists what the window would show.
    RestoreStateByMode();
    QAbstractItemModel* m = proxy_ ? static_cast<QAbstractItemModel*>(proxy_) : model_;
    const int columnCount = m ? m->columnCount() : 0;
    LoadAllItems();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorGuard {
        ~CursorGuard() { QApplication::restoreOverrideCursor(); }
    } guard;
    if (columnCount == 0 || !view_) {
        // Nothing written is no success: the caller would look for a file.
        errorMessage = QStringLiteral("The window has no columns to export");
        return false;
    }
    const QModelIndexList rows = view_->GetShownRowIndexes();
    QProgressDialog progress(QStringLiteral("Exporting window contents as CSV..."), QString(), 0, int(rows.size()));
    progress.setAutoClose(false);
    progress.setMinimumDuration(0);
    progress.setCancelButton(nullptr);

    QFile file;
    HFile::SetFileName(filePath, file);
    if (!HFile::Open(QIODevice::WriteOnly | QIODevice::Text, file)) {
        char buffer[512];
        LogError(QString::fromUtf8(MSG_GetText(kMsgInvalidFilename, buffer, sizeof buffer)));
        return false;
    }
    const QList<int> columns = GetVisibleColumns();
    bool written = true;
    auto line = [&](const QString& first, const QStringList& fields) {
        // Every line ends with a line end, also when no column is visible.
        written = WriteLine(file, first + u',' + fields.join(u',') + u'\n') && written;
    };
    QStringList headers;
    for (int i = 0; i < columns.size(); ++i) headers << GetExportHeaderText(columns, i);
    line(QStringLiteral("Level"), headers);
    const bool bars = filterHeader_ != nullptr;
    if (bars && filterHeader_->IsFilterBarShown()) {
        QStringList filters;
        QTreeView* fv = filterHeader_->GetView();
        auto* fp = fv ? qobject_cast<CSortFilter*>(fv->model()) : nullptr;
        auto* fh = fv ? qobject_cast<CTableHeader*>(fv->header()) : nullptr;
        for (int i = 0; i < columns.size(); ++i) {
            QString text = !fv ? QString() : (fp ? fp->GetFilterText(fh ? fh->VisibleToLogical(i) : columns[i]) : QStringLiteral("*"));
            filters << DropNonAscii(CsvField(text));
        }
        line(QStringLiteral("0"), filters);
    }
    if (bars && filterHeader_->IsTotalValueBarShown()) {
        filterHeader_->UpdateTotals();
        QStringList totals;
        QTableWidget* bar = filterHeader_->TotalValueBar();
        for (int i = 0; i < columns.size(); ++i) {
            QTableWidgetItem* item = bar->item(0, i);
            totals << DropNonAscii(item ? item->text() : QString());
        }
        line(QStringLiteral("0"), totals);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex source = ToSourceIndex(rows[i]);
        if (!source.siblingAtColumn(0).data(ROLE_FIXED_ROW).toBool()) written = ExportRow(rows[i], file, columnCount) && written;
        progress.setValue(i);
    }
    if (file.objectName() != QLatin1String(HFile::kVirtualObjectName)) {
        written = file.flush() && written;
        HFile::Close(file);
        written = written && file.error() == QFileDevice::NoError;
    }
    if (!written) {
        LogError(QStringLiteral("Exporting \"%1\" failed: not every line could be written").arg(file.fileName()));
        return false;
    }
    emit FileExported(file.fileName());
    return true;
}
