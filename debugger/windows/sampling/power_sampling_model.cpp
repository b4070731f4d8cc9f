#include "power_sampling_model.h"

#include <QSize>

#include "data_sampling_models.h"
#include "number_format.h"
#include "power_sample_store.h"
#include "preference_fonts.h"
#include "table_roles.h"

CPowerSamplingModel* PowerSamplingModelInstance = nullptr;

namespace {
const char* const kPowerSamplingModelHeaders[4] = {"Index", "Time", "Ch 0", "Ch 0 Avg"};
const char* const kExportHeaders[4] = {"Index", "Time", "Ch 0 [mA]", "Ch 0 Avg [mA]"};
const int kWidthDigits[4] = {12, 17, 18, 18};
}  // namespace

CPowerSamplingModel::CPowerSamplingModel(QObject* parent) : QAbstractTableModel(parent) {
    PowerResizeStore(PowerSampleFifo.size / 8);
    PowerClearStore();
    PowerResetRunState();
    if (!PowerSamplingModelInstance) PowerSamplingModelInstance = this;
}

CPowerSamplingModel::~CPowerSamplingModel() {
    if (PowerSamplingModelInstance == this) PowerSamplingModelInstance = nullptr;
}

QModelIndex CPowerSamplingModel::index(int row, int column, const QModelIndex& parent) const {
    if (column == ROLE_SAMPLE_AT_TIME) return createIndex(0, 0, quintptr(static_cast<uint32_t>(row)));
    return QAbstractTableModel::index(row, column, parent);
}

int CPowerSamplingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::min<uint64_t>(PowerSampleCount(), INT32_MAX));
}

int CPowerSamplingModel::columnCount(const QModelIndex&) const { return PowerAvgFilterLen <= 0 ? 3 : 4; }

QVariant CPowerSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section > 3) return QVariant();
    switch (role) {
        case Qt::DisplayRole: return QString::fromLatin1(kPowerSamplingModelHeaders[section]);
        case ROLE_EXPORT_TEXT: return QString::fromLatin1(kExportHeaders[section]);
        case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::SizeHintRole: return QSize(kWidthDigits[section] * GuiUtil::GetTextWidth(6, QStringLiteral("0")), 0);
        default: return QVariant();
    }
}

QVariant CPowerSamplingModel::data(const QModelIndex& index, int role) const {
    const int r = index.row(), c = index.column();
    const uint64_t row = static_cast<uint64_t>(r);
    switch (role) {
        case Qt::DisplayRole:
            switch (c) {
                case 0: return UtilFormatDecI32(r, true, true, 0);
                case 1: return PowerFormatTime(row);
                case 2: return PowerFormatValue(false, row, true);
                case 3: return PowerFormatValue(true, row, true);
                default: return QVariant();
            }
        case ROLE_RAW_VALUE:
            switch (c) {
                case 1: return QVariant::fromValue<qulonglong>(static_cast<qulonglong>(PowerIndexToTime(row) + PowerTimeOffset));
                case 2: return PowerValueAt(false, row);
                case 3: return PowerValueAt(true, row);
                default: return QVariant();
            }
        case ROLE_SAMPLE_AT_TIME:
            return QVariant::fromValue<qulonglong>(PowerRowAtTime(static_cast<int64_t>(static_cast<uint32_t>(index.internalId()))));
        case ROLE_EXPORT_TEXT:
            switch (c) {
                case 0: return QString::number(r);
                case 1: return FormatExportSeconds(PowerIndexToTime(row) + PowerTimeOffset);
                case 2: return PowerFormatValue(false, row, false);
                case 3: return PowerFormatValue(true, row, false);
                default: return QVariant();
            }
        default: return QVariant();
    }
}

uint64_t CPowerSamplingModel::AddSamples(const uint64_t* samples, uint32_t n) {
    const int before = rowCount();
    const uint64_t bytes = PowerAddSamples(samples, n);
    if (rowCount() != before) NotifyAppended();
    return bytes;
}

void CPowerSamplingModel::SetAvgFilterLen(int n) {
    beginResetModel();
    PowerSetAvgFilterLen(n);
    endResetModel();
}

void CPowerSamplingModel::Reset() {
    beginResetModel();
    endResetModel();
}

void CPowerSamplingModel::NotifyAppended() {
    // The ring may have dropped its oldest rows: every row can have changed.
    Reset();
}
