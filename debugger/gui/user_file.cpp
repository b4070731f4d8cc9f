#include "user_file.h"

#include <algorithm>

#include <QFileInfo>
#include <QLocale>

#include "hfile.h"
#include "text_util.h"

CUserFile::CUserFile(const QString& filePath) : path_(filePath) {
    const QFileInfo info(filePath);
    QString text;
    if (!HFile::IsVirtualFile(filePath) && info.isFile() && info.size() > kMaxBytes) {
        // Only the whole lines of the first kMaxBytes: the file is read no further.
        QByteArray bytes = HFile::ReadAll(filePath, kMaxBytes);
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
        text = UtilConvertLineEnds(QString::fromUtf8(bytes), 1);
        NoteRefused(QStringLiteral("bytes"), info.size(), kMaxBytes);
    } else {
        text = HFile::ReadUtf8Text(filePath);
    }
    if (text.isEmpty()) return;
    lines_ = text.split(u'\n', Qt::KeepEmptyParts);
    const qsizetype count = lines_.size() - (text.endsWith(u'\n') ? 1 : 0);  // the part after the last line end
    if (count > kMaxLines) {
        NoteRefused(QStringLiteral("lines"), count, kMaxLines);
        lines_.resize(kMaxLines);
    }
}

void CUserFile::NoteRefused(const QString& what, qsizetype count, qsizetype limit) const {
    if (count <= limit) return;
    const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    refused_ << QStringLiteral("%1 of %2 %3 (at most %4)")
                    .arg(grouped.toString(count - limit), grouped.toString(count), what, grouped.toString(limit));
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
    for (const auto& [key, value] : SplitPairs(line))
        if (key == name) return value;
    return QString();
}

QList<QPair<QString, QString>> CUserFile::SplitPairs(const QString& line) {
    QList<QPair<QString, QString>> pairs;
    const auto add = [&](const QString& part) {
        const qsizetype eq = part.indexOf(u'=');
        pairs.append({part.left(eq < 0 ? part.size() : eq).trimmed(), eq < 0 ? QString() : part.mid(eq + 1).trimmed()});
    };
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        else if (line[i] == u',' && !quoted) {
            add(line.mid(start, i - start));
            start = i + 1;
        }
    }
    if (!line.isEmpty()) add(line.mid(start));
    return pairs;
}

void CUserFile::SortLines(QStringList& lines) {
    auto key = [](const QString& line) {
        const qsizetype eq = line.indexOf(u'=');
        return eq < 0 ? line : line.left(eq);
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const QString& a, const QString& b) { return key(a) < key(b); });
}
