#include "symbol.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "elf_die.h"
#include "elf_names.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_state.h"

namespace {

std::atomic<uint64_t> g_symbolSerial{0};
std::atomic<SymbolMemoryReader> g_reader{nullptr};

}  // namespace

void SYM_SetMemoryReader(SymbolMemoryReader reader) { g_reader = reader; }

CSymbol::CSymbol() : serial(uint32_t(g_symbolSerial++)) {}

CSymbol::CSymbol(const QString& nameIn, const DataType& typeIn, const ELF_SYM_LOC& loc)
    : serial(uint32_t(g_symbolSerial++)), name(nameIn), type(typeIn), location(loc) {
    symTag = typeTag = type.GetTag();
    elfClass = type.elfClass;
    size = type.size;
}

CSymbol::CSymbol(ELF_SYM_HANDLE h, uint64_t pc, int indexIn, CSymbol* parentIn)
    : serial(uint32_t(g_symbolSerial++)), handle(h), index(indexIn), parent(parentIn) {
    QMutexLocker lock(&ELFW_Mutex);
    ELF_FILE* file = nullptr;
    const bool elfSym = (h & ELF_HANDLE_ELFSYM_BIT) != 0;
    if (!elfSym) ELF_GetDieByHandle(h, &file);
    if (!file) file = ELFW_File;
    elfClass = file && file->header ? file->header->e_ident[EI_CLASS] : 0;
    if (elfSym) {
        type = DataType(int(elfClass), int(BT_UINT));
        symTag = 10;
        typeTag = 36;
    } else {
        const ELF_SYM_HANDLE typeHandle = ELF_GetDieRef(h, false);
        const char* typeText = ELF_GetSymTypeText(h);
        type = DataType(int(elfClass), QString::fromUtf8(typeText ? typeText : ""), typeHandle);
        symTag = ELF_GetSymKind(h);
        typeTag = typeHandle ? ELF_GetSymKind(typeHandle) : 0;
        bitOffset = ELF_GetSymBitOffset(h);
    }
    const char* n = ELF_GetSymNameDemangled(h);
    name = QString::fromUtf8(n ? n : "");
    size = ELF_GetSymSize(h);
    location = ELF_GetSymLocation(h, pc);
    if (location.count >= 1 && location.pieces[0].kind == ELF_LOC_VALUE && !ELF_HasRegisterAndMemoryPiece(location)) {
        constValue = QByteArray(reinterpret_cast<const char*>(&location.pieces[0].value), 8);
    } else if (!elfSym) {
        uint64_t count = 0;
        const void* bytes = ELF_GetSymConstValue(h, &count);
        if (bytes && count) constValue = QByteArray(static_cast<const char*>(bytes), int(count));
    }
    if (size == 0) size = type.size;
    if (size == 0) size = uint64_t(constValue.size());
}

bool CSymbol::IsValid() const { return !name.isEmpty() || !type.GetTypeText(ELF_SRC_LANG_CPP).isEmpty(); }

const CSymbol& CSymbol::GetInvalid() {
    static const CSymbol invalid;
    return invalid;
}

uint64_t CSymbol::GetAddress() const {
    if (location.count == 1 && ELF_IsSimpleLocation(location)) {
        const ELF_LOC_PIECE& p = location.pieces[0];
        return p.kind == ELF_LOC_MEMORY ? p.address + uint64_t(p.offset) : p.address;
    }
    return ~0ull;
}

QByteArray CSymbol::ReadValueBytesFromImage(uint64_t address, uint64_t n, const CExprItem& image) const {
    if (location.count >= 1 && location.pieces[0].kind == ELF_LOC_VALUE) {
        uint64_t v = location.pieces[0].value;
        return QByteArray(reinterpret_cast<const char*>(&v), int(std::min<uint64_t>(n ? n : 8, 8)));
    }
    if (address == ~0ull || n == 0) return {};
    if (!image.ranges.isEmpty()) {
        if (!image.bytes) return {};
        uint64_t before = 0;
        const uint64_t want = std::min(n, image.total);
        for (const AddrRange& r : image.ranges) {
            uint64_t end = r.start + r.size < r.start ? ~0ull : r.start + r.size;
            if (address >= r.start && end >= address + want) {
                uint64_t offset = before + (address - r.start);
                if (offset + n > image.total) return {};
                return QByteArray(reinterpret_cast<const char*>(image.bytes + offset), int(n));
            }
            before += r.size;
        }
        return {};
    }
    SymbolMemoryReader reader = g_reader.load();
    return reader ? reader(address, n) : QByteArray();
}

bool CSymbol::CompareValue(const QByteArray& bytes) {
    if (bytes == value) return false;
    value = bytes;
    return true;
}

int64_t CSymbol::ReadRawValue(bool* ok) const {
    const QByteArray& b = value.isEmpty() ? constValue : value;
    if (b.isEmpty()) {
        if (ok) *ok = false;
        return 0;
    }
    uint64_t raw = 0;
    const int n = std::min<int>(int(b.size()), 8);
    std::memcpy(&raw, b.constData(), size_t(n));  // value bytes are in the host's (little-endian) order
    if (n < 8 && type.isSigned && (raw >> (n * 8 - 1)) & 1) raw |= ~0ull << (n * 8);
    if (ok) *ok = true;
    return int64_t(raw);
}

double CSymbol::GetValueAsDouble(bool* ok) const {
    const QByteArray& b = value.isEmpty() ? constValue : value;
    if (b.isEmpty()) {
        if (ok) *ok = false;
        return 0;
    }
    if (type.IsBaseType() && type.baseType == BT_FLOAT && b.size() >= 4) {
        float f;
        std::memcpy(&f, b.constData(), 4);
        if (ok) *ok = true;
        return f;
    }
    if (type.IsBaseType() && (type.baseType == BT_DOUBLE || type.baseType == BT_LONGDOUBLE) && b.size() >= 8) {
        double d;
        std::memcpy(&d, b.constData(), 8);
        if (ok) *ok = true;
        return d;
    }
    bool okRaw = false;
    int64_t raw = ReadRawValue(&okRaw);
    if (ok) *ok = okRaw;
    return type.isSigned ? double(raw) : double(uint64_t(raw));
}
