/*
 * Gives the OS plug-in host four callbacks that look up symbols, locate members, read target
 * memory and evaluate C expressions. Each reports success as 0 and failure as a negative number,
 * with results going through the caller's pointers. The install function at the end hands them
 * over as one set.
 */
#include "os_plugin_services.h"

#include "core_plugin.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "os_plugin_host.h"
#include "script_target_access.h"
#include "symbol.h"

#include <algorithm>
#include <cstring>

namespace {

int FindSymbol(const char* name, bool exact, uint64_t* address, bool* hasAddress, uint64_t* size) {
    // Exact: global symbols of the program; otherwise local ones and the ELF symbol table too.
    const QList<ELF_SYM_HANDLE> found =
        ELFW_FindSymsByName(QString::fromUtf8(name), 1, exact ? 0 : 1, 0, exact ? 0 : 1, 0);
    if (found.isEmpty()) return -1;
    // An all-ones address means the symbol has none; the lookup still succeeds, with address 0 and
    // hasAddress false.
    const uint64_t addr = ELFW_GetSymAddr(found.first(), 1);
    *hasAddress = addr != ~uint64_t(0);
    *address = *hasAddress ? addr : 0;
    *size = ELFW_GetSymSize(found.first());
    return 0;
}

// The member's offset in the symbol's type: its address less the symbol's (an array's first element's).
int FindMember(const char* symbol, const char* member, int64_t* offset, uint64_t* size) {
    const QString name = QString::fromUtf8(symbol), field = QString::fromUtf8(member);
    CSymbol whole = CSymbol::FromExpression(name, CSrcLoc{});
    if (!whole.IsValid()) return -2;
    // The plain name comes first; for an array of structures only the form with [0] has the
    // member. A bit-field of, say, 3 bits yields offset -1 but still returns 0.
    for (const QString& base : {name, name + QStringLiteral("[0]")}) {
        CSymbol owner = CSymbol::FromExpression(base, CSrcLoc{});
        CSymbol m = CSymbol::FromExpression(base + QLatin1Char('.') + field, CSrcLoc{});
        if (!owner.IsValid() || !m.IsValid()) continue;
        *offset = m.bitSize % 8 == 0 ? int64_t(m.GetAddress() - owner.GetAddress()) : -1;
        *size = m.size;
        return 0;
    }
    return -1;
}

int ReadMemory(uint32_t address, uint32_t count, void* buffer) {
    // A short read counts as failure.
    return ExecuteReadMemAction(address, count, buffer, true) == qint64(count) ? 0 : -1;
}

int Evaluate(const char* expression, void* buffer, uint32_t size, bool* parseError) {
    CSymbol s = CSymbol::FromExpression(QString::fromUtf8(expression), CSrcLoc{});
    if (!s.IsValid()) {
        *parseError = true;
        return -1;
    }
    const QByteArray bytes = s.ReadValueBytes();
    if (bytes.isEmpty()) return -1;
    // Zeroing first pads short values: 2 bytes in a 4-byte buffer leave the last two 0. Longer
    // values are cut to size.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, bytes.constData(), std::min<size_t>(size, size_t(bytes.size())));
    return 0;
}

}  // namespace

void APP_InstallOsPluginServices() {
    OsPluginServices s;
    s.findSymbol = FindSymbol;
    s.findMember = FindMember;
    s.readMemory = ReadMemory;
    s.evaluate = Evaluate;
    OSPLUGIN_SetServices(s);
}
