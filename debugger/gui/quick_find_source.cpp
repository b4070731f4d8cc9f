// The quick find's candidates from the program-file interface.
#include <QMutexLocker>

#include "elfw_file_queries.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_symbol_lists.h"
#include "gui_util.h"
#include "quick_find.h"

namespace {

// Answers the quick find's questions by forwarding them to the ELFW functions. Reading the shared
// lists, checking for an ELF symbol handle and parsing a location are done under ELFW_Mutex here;
// the other overrides take no lock themselves.
class CProgramQuickFindSource : public CQuickFindSource {
public:
    QList<ELF_SYM_HANDLE> Functions() override {
        // The return value is built before the lock object is destroyed, so the list is taken
        // under the mutex and the caller walks its own list without holding it.
        QMutexLocker lock(&ELFW_Mutex);
        return ELFW_FuncList;
    }
    QList<ELF_SYM_HANDLE> GlobalVariables() override {
        QMutexLocker lock(&ELFW_Mutex);
        return ELFW_GlobalVarList;
    }
    QString SymName(ELF_SYM_HANDLE h) override { return ELFW_GetSymName(h); }
    QString SymDisplayName(ELF_SYM_HANDLE h) override { return ELFW_GetSymDisplayName(h); }
    QString SymFullName(ELF_SYM_HANDLE h) override { return ELFW_GetSymFullName(h, 0); }
    CSrcLoc SrcLoc(ELF_SYM_HANDLE h) override { return ELFW_GetSrcLoc(h); }
    CSrcLoc SrcLocByAddr(uint64_t addr) override { return ELFW_GetSrcLocByAddr(addr); }
    bool SrcLocHasCode(const CSrcLoc& loc) override { return ELFW_SrcLocHasCode(loc); }
    bool IsFunction(ELF_SYM_HANDLE h) override { return ELFW_IsFunction(h); }
    bool IsElfSymbol(ELF_SYM_HANDLE h) override {
        QMutexLocker lock(&ELFW_Mutex);
        return ELFW_IsElfSymHandle(h);
    }
    uint64_t SymAddr(ELF_SYM_HANDLE h) override { return ELFW_GetSymAddr(h, 1); }
    uint64_t SymRangeStart(ELF_SYM_HANDLE h) override { return ELFW_GetSymAddrRange(h).start; }
    bool FileFound(uint32_t fileNo) override { return ELFW_GetFileStatus(fileNo) != 0; }
    bool ResolvesLocation(const QString& name) override {
        QMutexLocker lock(&ELFW_Mutex);
        // Starts as a failure, so a name counts as resolved only with a non-negative status and an
        // address other than all ones.
        int32_t status = -1;
        const ELFW_LOCATION location = ELFW_ParseLocation(name, &status);
        return status >= 0 && location.address != ~0ull;
    }
    QString Descriptor(const CSrcLoc& loc) override {
        const QString path = ELFW_GetFilePath(loc.file);
        const QString name = GuiUtil::GetFileName(path);
        QString text = (ELFW_CountFilesNamed(name) == 1 ? name : path) + u':' + QString::number(loc.line);
        if (loc.column != 0) text += u':' + QString::number(loc.column);
        return text;
    }
    int TargetAddrBytes() override { return 4; }
    // No document here: the application's start-up installs a source that takes
    // these from the source window.
    uint32_t ActiveFile() override { return 0; }
    QString ActiveDocPath() override { return {}; }
    QStringList DocTextLines(const QString&, bool) override { return {}; }
    void ContinueTextSearch(const QString&) override {}
};

}  // namespace

// One object, built on the first call and kept until exit; callers share it and must not delete
// it.
CQuickFindSource* QuickFindProgramSource() {
    static CProgramQuickFindSource source;
    return &source;
}
