// The texts of a source location that ask the program's tables: reading a
// descriptor or a typed location, and the name, path and descriptor forms.
#include "elfw_src_loc.h"

#include <QStringList>

#include "app_log.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_func_tree.h"
#include "elfw_src_queries.h"
#include "elfw_sym_src_locs.h"

namespace {

CSrcLoc::ExpressionSymbolFn g_ExpressionSymbol = nullptr;

// Unsigned 32-bit number with the C prefix convention (0x hex, leading 0 octal).
bool ReadNumber(const QString& text, uint32_t* value) {
    bool ok = false;
    const uint v = text.toUInt(&ok, 0);
    if (ok) *value = v;
    return ok;
}

}  // namespace

void CSrcLoc::SetExpressionSymbolSource(ExpressionSymbolFn fn) { g_ExpressionSymbol = fn; }

CSrcLoc CSrcLoc::Parse(const QString& descriptor, uint32_t* status, bool warnBadColumn) {
    // "::" is a scope operator inside a file part (ns::name), never a separator.
    QString text = descriptor;
    text.replace(QStringLiteral("::"), QStringLiteral("#"));
    QStringList parts = text.trimmed().split(QLatin1Char(':'), Qt::KeepEmptyParts);
    uint32_t number = 0;  // only whether part 1 reads as one
    QString filePart;
    int linePart = 1;
    if (parts.size() == 2 || (parts.size() > 2 && ReadNumber(parts[1], &number))) {
        // With two parts the second is the line even when it is no number, so
        // that "main.c:abc" is refused as a bad line rather than ignored.
        filePart = parts[0];
    } else {
        // A drive letter stays with its path: C:\dir\file.c:12.
        linePart = 2;
        filePart = parts.size() > 1 ? parts[0] + QLatin1Char(':') + parts[1] : parts[0];
    }
    if (linePart >= parts.size()) return {};
    for (QString& part : parts) part.replace(QLatin1Char('#'), QStringLiteral("::"));
    filePart.replace(QLatin1Char('#'), QStringLiteral("::"));

    CSrcLoc loc;
    if (!ReadNumber(parts[linePart], &loc.line)) {
        if (status) *status = STATUS_BAD_LINE;
        return {};
    }
    if (linePart + 1 < parts.size() && !ReadNumber(parts[linePart + 1], &loc.column)) {
        if (warnBadColumn)
            LogWarning(QStringLiteral("invalid column number in source location descriptor: ") + descriptor);
        loc.column = 0;
    }
    if (!ReadNumber(filePart, &loc.file)) {
        const uint32_t id = ELFW_GetFileIdByPathEx(filePart);
        if (id == 0xFFFFFFFFu) {
            if (status) *status = STATUS_BAD_FILE;
            return {};
        }
        loc.file = id;
    }
    return loc;
}

CSrcLoc CSrcLoc::FromText(const QString& text, bool evaluate) {
    uint32_t status = STATUS_OK;
    const CSrcLoc parsed = Parse(text, &status);
    if (parsed.IsValid()) return parsed;
    if (status != STATUS_OK) {
        CSrcLoc rejected;
        rejected.status = status;
        return rejected;
    }

    CSrcLoc addrLoc;
    uint32_t addrStatus = STATUS_OK;
    bool isNumber = false;
    const QString trimmed = text.trimmed();
    const bool prefixed = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const uint64_t addr = (prefixed ? trimmed.mid(2) : trimmed).toULongLong(&isNumber, 16);
    if (isNumber) {
        addrLoc = ELFW_GetSrcLocByAddr(addr);
        if (!addrLoc.IsValid()) addrLoc = ELFW_GetFuncSrcLoc(ELFW_GetFuncByAddr(addr, true));
        if (!addrLoc.IsValid()) addrStatus = STATUS_ADDR_WITHOUT_LINE;
    }

    CSrcLoc exprLoc;
    uint32_t exprStatus = STATUS_OK;
    if (evaluate) {
        const uint64_t handle = g_ExpressionSymbol ? g_ExpressionSymbol(text) : 0;
        if (handle) exprLoc = ELFW_GetSrcLoc(handle);
        if (!exprLoc.IsValid()) exprStatus = STATUS_SYMBOL_WITHOUT_LINE;
    }

    if (exprLoc.IsValid()) return CSrcLoc{exprLoc.file, exprLoc.line, exprLoc.column, 0};
    if (addrLoc.IsValid()) return CSrcLoc{addrLoc.file, addrLoc.line, addrLoc.column, 0};
    CSrcLoc none;
    none.status = evaluate ? exprStatus : addrStatus;
    return none;
}

QString CSrcLoc::ToNameString() const {
    if (!IsValid()) return {};
    return FormatWithPrefix(ELFW_GetPathFileName(ELFW_GetFilePath(file)));
}

QString CSrcLoc::ToPathString() const {
    if (!IsValid()) return {};
    return FormatWithPrefix(ELFW_GetFilePath(file));
}

QString CSrcLoc::ToDescriptor() const {
    if (!IsValid()) return {};
    const QString path = ELFW_GetFilePath(file);
    const uint32_t sameName = ELFW_CountFilesNamed(ELFW_GetPathFileName(path));
    if (sameName == 0) return {};
    return sameName == 1 ? ToNameString() : ToPathString();
}
