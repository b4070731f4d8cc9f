#pragma once
/// The two tables of the data sampling window: the setup model (one row per
/// sampled expression with type, last value and statistics, plus a row for a new
/// expression) and the sample model (one row per stored sample: index, time and
/// one value per expression). Both read the store on demand.
#include <QColor>
#include <QList>

#include "table_model.h"

class CExpression;

/// Item roles shared by the sample models and the sample table.
enum SAMPLE_ROLES : int {
    ROLE_SAMPLE_AT_TIME = 50,  ///< asked of index(time in microseconds, 50): the row of that time
};

class CDataSamplingSetupModel : public CTableModel {
public:
    explicit CDataSamplingSetupModel(QAbstractItemView* view);
    ~CDataSamplingSetupModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int, int, const QModelIndex& = QModelIndex()) override { return false; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;

    int ExpressionCount() const { return static_cast<int>(expressions.size()); }
    CExpression* GetExpression(int row) const;
    QStringList GetExpressionTexts() const;
    const QList<CExpression*>& Expressions() const { return expressions; }
    int GetDisplayFormat(int row) const;
    QString FormatValue(int row, bool displayForm, bool average, double value) const;
    /// Appends an expression and re-derives the sampling layout (empties the store).
    void AppendExpression(const QString& text);
    void RemoveExpression(int row);
    void RebuildSamplingLayout();

    QList<QColor> CurveColors;
    QList<double> CurveScales;
    QList<bool> CurveShown;

    /// A statistic of a row's curve (the data graph's row of the same index).
    static double (*Statistic)(int row, int kind);

private:
    QList<CExpression*> expressions;
};

class CDataSamplingModel : public CTableModel {
public:
    CDataSamplingModel();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return !parent.isValid(); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

/// The one setup model (set by the data sampling window).
extern CDataSamplingSetupModel* DataSamplingSetupModelInstance;
/// Seconds with six decimals and a leading "-" for a negative time (picoseconds).
QString FormatExportSeconds(int64_t picoseconds);
