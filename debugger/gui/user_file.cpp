#include "user_file.h"

#include <algorithm>

#include "hfile.h"

CUserFile::CUserFile(const QString& filePath) : path_(filePath) {
    const QString text = HFile::ReadText(filePath);
    if (!text.isEmpty()) lines_ = text.split(u'\n', Qt::KeepEmptyParts);
}

QStringList CUserFile::GetLines(const QString& prefix) const {
    if (prefix.isEmpty()) return lines_;
    QStringList result;
    for (const QString& line : lines_)
        if (line.startsWith(prefix)) result << line;
    return result;
}

QString CUserFile::GetValue(int lineIndex, const QString& name) const {
    const QString line = lineIndex >= 0 && lineIndex < lines_.size() ? lines_.at(lineIndex) : QString();
    for (const QString& part : line.split(u',')) {
        if (part.section(u'=', 0, 0).trimmed() != name) continue;
        const QStringList fields = part.split(u'=');
        return fields.size() > 1 ? fields.at(1) : QString();
    }
    return QString();
}

void CUserFile::SortLines(QStringList& lines) {
    auto key = [](const QString& line) {
        const qsizetype eq = line.indexOf(u'=');
        return eq < 0 ? line : line.left(eq);
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const QString& a, const QString& b) { return key(a) < key(b); });
}
