#include "task_data_model.h"

#include "preference_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QPixmap Draw(const QColor& fill, bool arrow) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xFF777777u));
    QColor opaque = fill;
    opaque.setAlpha(255);
    p.setBrush(opaque);
    if (arrow) {
        const QPointF points[3] = {{2, 2}, {14, 8}, {2, 14}};
        p.drawPolygon(points, 3);
    } else {
        p.drawRoundedRect(QRectF(2, 2, 10, 10), 1, 1);
    }
    return pixmap;
}
}  // namespace

void TaskStateIcons::Create() {
    const QColor colors[4] = {GuiUtil::GetPreferenceColor(COLOR_PC_INACTIVE), GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE),
                              QColor(0xFFFFAAAAu), GuiUtil::GetPreferenceColor(COLOR_CALL_SITE_ACTIVE)};
    for (int i = 0; i < 4; ++i) {
        square[i] = Draw(colors[i], false);
        arrow[i] = Draw(colors[i], true);
    }
}

CTaskDataModel::CTaskDataModel(QAbstractItemView* view, bool taskList, const TaskStateIcons* icons,
                               const int* selectedRow)
    : CPluginDataModel(view), taskList_(taskList), icons_(icons), selectedRow_(selectedRow) {}

QList<QRegularExpression> CTaskDataModel::DefaultPatterns() {
    QList<QRegularExpression> out;
    for (const char* p : {"State|Status", "Ready*", "Running|Executing", "Waiting*"})
        out.append(QRegularExpression(QString::fromLatin1(p), QRegularExpression::CaseInsensitiveOption));
    return out;
}

void CTaskDataModel::SetStatePatterns(const QList<QRegularExpression>& patterns) {
    patterns_.clear();
    for (QRegularExpression p : patterns) {
        p.setPatternOptions(p.patternOptions() | QRegularExpression::CaseInsensitiveOption);
        patterns_.append(p);
    }
    RefreshAll();
}

int CTaskDataModel::StateColumn() const {
    if (patterns_.isEmpty()) return -1;
    for (int c = 0; c < ColumnNames().size(); ++c)
        if (patterns_[0].match(ColumnNames()[c]).hasMatch()) return c;
    return -1;
}

TaskStateIcons::State CTaskDataModel::StateOf(const QString& text) const {
    // A missing pattern is empty and matches every text.
    for (int state = 0; state < 3; ++state) {
        if (state + 1 >= patterns_.size() || patterns_[state + 1].match(text).hasMatch())
            return TaskStateIcons::State(state);
    }
    return TaskStateIcons::Other;
}

QPixmap CTaskDataModel::GetCellIcon(int row, int column) const {
    if (taskList_ && icons_) {
        if (column == 0 && selectedRow_ && row == *selectedRow_) {
            const int stateColumn = StateColumn();
            if (patterns_.isEmpty() || stateColumn < 0) return icons_->arrow[TaskStateIcons::Other];
            return icons_->arrow[StateOf(GetValue(row, stateColumn))];
        }
        const QString header = ColumnNames().value(column);
        if (column != 0 && !patterns_.isEmpty() && (header == QLatin1String("Status") || header == QLatin1String("State"))) {
            const int stateColumn = StateColumn();
            if (stateColumn >= 0) return icons_->square[StateOf(GetValue(row, stateColumn))];
        }
    }
    return CPluginDataModel::GetCellIcon(row, column);
}
