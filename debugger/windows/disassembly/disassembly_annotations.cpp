#include "disassembly_annotations.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include "core_layer.h"
#include "elf_die.h"
#include "elfw_file_queries.h"
#include "elfw_labels.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_syms_at_addr.h"

namespace {

QHash<QString, QStringList>& FileLines() {
    static QHash<QString, QStringList> files;
    return files;
}

// The ELF mapping symbols ("$t", "$d", ...) that mark code and data.
bool IsMappingSymbol(ELF_SYM_HANDLE h) {
    if (ELF_GetSymKind(h) != 0) return false;
    const QString name = ELFW_GetSymName(h);
    return name.startsWith(QLatin1Char('$')) && name.size() >= 2;
}

}  // namespace

QString DisassemblyFileLineReader(const QString& path, uint32_t line) {
    auto& files = FileLines();
    auto it = files.find(path);
    if (it == files.end()) {
        if (files.size() > 64) files.clear();
        QStringList lines;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            for (QString& l : lines)
                if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        }
        it = files.insert(path, lines);
    }
    return line >= 1 && line <= uint32_t(it->size()) ? it->at(int(line - 1)) : QString();
}

void DisassemblyClearFileLines() { FileLines().clear(); }

QVector<DisassemblyLine> DisassemblyAnnotationLines(uint64_t addr, const DisassemblyAnnotationStyle& style,
                                                    const DisassemblySourceLineFn& sourceLine) {
    QVector<DisassemblyLine> rows;
    if (style.showLabels) {
        QSet<QString> used;
        for (const ELF_SYM_HANDLE h : ELFW_GetSymsAtAddr(addr)) {
            if (used.size() == kMaxLabelsAtAddr) {
                // The rest of a crowd of names at one address says nothing more.
                DisassemblyLine row;
                row.text = QStringLiteral("\u2026");
                row.foreground = style.labelForeground;
                row.background = style.labelBackground;
                row.address = addr;
                rows.append(row);
                break;
            }
            QString text;
            if (IsMappingSymbol(h)) {
                if (style.hideMappingLabels) continue;
                text = ELFW_GetLabelAtAddr(addr, true);
            } else {
                text = ELFW_GetSymDisplayName(h);
            }
            if (text.isEmpty() || text.startsWith(QLatin1Char('.')) || used.contains(text)) continue;
            used.insert(text);
            DisassemblyLine row;
            row.text = text;
            row.foreground = style.labelForeground;
            row.background = style.labelBackground;
            row.address = addr;
            rows.append(row);
        }
    }
    if (style.showSource && CORE_IsInCodeRegion(addr) != 1 && ELFW_IsLineStartAddr(addr)) {
        const QList<CSrcLoc> entries = ELFW_GetLineEntriesByAddr(addr);
        if (!entries.isEmpty() && entries.first().line != 0 && entries.first().file >= 1 &&
            entries.first().file <= 0xFFFFFFFEu) {
            for (const CSrcLoc& loc : entries) {
                if (loc.line == 0) continue;
                const QString path = ELFW_GetFilePath(loc.file);
                QString text;
                if (ELFW_GetFileStatus(loc.file) && sourceLine) text = sourceLine(path, loc.line).trimmed();
                if (text.isEmpty())
                    text = QFileInfo(path).fileName() + QStringLiteral(" , ") + QStringLiteral("Line ") +
                           QString::number(loc.line);
                DisassemblyLine row;
                row.text = text;
                row.foreground = style.sourceForeground;
                row.background = style.sourceBackground;
                row.address = addr;
                row.srcLoc = loc;
                rows.append(row);
            }
        }
    }
    return rows;
}
