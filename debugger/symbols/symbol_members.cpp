// Members of value objects: data members and base-class parts of structures,
// elements and sub-arrays of arrays, targets of pointers and references; the
// member search by name.
#include <QMutex>

#include "elf_names.h"
#include "elf_sym_attrs.h"
#include "elfw_state.h"
#include "elfw_sym_search.h"
#include "symbol.h"

namespace {

constexpr uint32_t kSymbolMembersTagArray = 1, kTagClass = 2, kSymbolMembersTagPointer = 15, kSymbolMembersTagReference = 16, kTagStruct = 19,
                   kTagUnion = 23;

ELF_SYM_LOC RelativePiece(uint32_t kind, uint64_t offset) {
    ELF_SYM_LOC l{};
    l.count = 1;
    l.pieces[0].kind = kind;
    l.pieces[0].offset = int64_t(offset);
    return l;
}

bool IsStructLike(uint32_t tag) { return tag == kTagStruct || tag == kTagClass || tag == kTagUnion; }

// The element type's text of an array's: its dimensions, written last, taken
// off ("const char*[8]" holds "const char*", "int[2][3]" ints), and the
// storage class, which is the array's, not its elements'. The type text alone
// cannot say that much: "char*[8]" reads there like a pointer to an array.
QString ElementTypeText(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(']'))) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('['));
        if (open <= 0) break;
        text = text.left(open).trimmed();
    }
    for (const QLatin1String storage : {QLatin1String("static "), QLatin1String("register "), QLatin1String("auto ")})
        if (text.startsWith(storage)) text = text.mid(storage.size()).trimmed();
    return text;
}

}  // namespace

ELF_SYM_HANDLE CSymbol::FindTypeHandleByName(const QString& typeName) {
    const QList<ELF_SYM_HANDLE> list = ELFW_FindSymsByName(typeName, 0, 0, 1, 0, 1);
    return list.isEmpty() ? 0 : list.first();
}

QString CSymbol::GetArrayIndexText(const DataType& t, int flat) {
    const uint64_t d = std::min<uint64_t>(t.dimCount, DataType::kMaxDims);
    QString text;
    for (uint64_t k = 0; k < d; ++k) {
        int32_t product = 1;
        for (uint64_t j = k + 1; j < d; ++j)
            if (t.dims[j]) product *= int32_t(t.dims[j]);
        const uint64_t dim = t.dims[k];
        // A dimension of 0 (a flexible array) takes the whole quotient.
        const uint64_t q = uint64_t(int64_t(flat / product));
        const uint32_t i = uint32_t(dim ? q % dim : q);
        text += QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    }
    return text;
}

// A member built from the program file's type entry t, or from the type text
// alone when the file has no entry.
CSymbol CSymbol::MakeFromTypeHandle(ELF_SYM_HANDLE t, const DataType& fallback, int i) {
    if (t) return CSymbol(t, ~0ull, i, this);
    CSymbol m(QString(), fallback, ELF_SYM_LOC{});
    m.index = i;
    return m;
}

// Elements and targets after the first are copies of one made before: the
// type and its members need not be looked up again.
bool CSymbol::TakeTemplate(CSymbol& m, int i) const {
    if (members.empty()) return false;
    m.CopyFrom(*members.begin()->second);
    m.parent = const_cast<CSymbol*>(this);
    m.explicitParent.reset();
    m.index = i;
    m.serial = CSymbol().serial;  // a new object: a serial of its own
    m.value.clear();
    m.members.clear();
    return true;
}

// The element, pointed-to or referenced type entry of the program file; 0.
ELF_SYM_HANDLE CSymbol::TargetTypeHandle() const {
    if (!handle || (handle & ELF_HANDLE_ELFSYM_BIT)) return 0;
    QMutexLocker lock(&ELFW_Mutex);
    return ELF_GetDieRef(ELF_GetDieRef(handle, true), false);
}

CSymbol CSymbol::CreateArrayElement(int i) {
    CSymbol m;
    if (!TakeTemplate(m, i)) {
        ELF_SYM_HANDLE t = TargetTypeHandle();
        if (!t) t = FindTypeHandleByName(type.baseName);
        DataType element = type.GetTargetType();
        while (element.IsArray()) element = element.GetTargetType();
        // An array the program file describes: its element is of the type its
        // entry names (an array of pointers, of function pointers).
        if (t && typeTag == kSymbolMembersTagArray) element = DataType(int(elfClass), ElementTypeText(type.text), 0);
        m = MakeFromTypeHandle(t, element, i);
        // The element's type text as the array names it (typedef names kept),
        // where that text describes the element the entry does.
        if (t) {
            const DataType named(int(elfClass), element.text, m.type.typeHandle);
            if (named.size != 0 && (m.type.size == 0 || named.size == m.type.size)) m.type = named;
        }
        if (m.size == 0) m.size = m.type.size;
    }
    m.SetLocation(RelativePiece(ELF_LOC_OBJECT_OFFSET, m.size * uint64_t(int64_t(i))));
    // An array the program keeps no copy of, only its bytes (DW_AT_const_value):
    // its element is those of its bytes.
    const uint64_t at = m.size * uint64_t(int64_t(i));
    if (location.count == 0 && !constValue.isEmpty() && m.size >= 1 && m.size <= 8 &&
        at + m.size <= uint64_t(constValue.size()))
        m.constValue = constValue.mid(int(at), int(m.size));
    m.name = GetArrayIndexText(type, i);
    m.exprText.clear();
    return m;
}

CSymbol CSymbol::CreateSubArray(int i) {
    CSymbol m;
    if (!TakeTemplate(m, i)) {
        m.CopyFrom(*this);
        m.parent = this;
        m.members.clear();
        m.value.clear();
        m.serial = CSymbol().serial;
        m.index = i;
        m.type = type.GetTargetType();
        m.memberCount = uint32_t(m.type.elementCount);
        m.size = m.type.arraySize;
        m.explicitParent.reset();
    }
    m.location = RelativePiece(ELF_LOC_OBJECT_OFFSET, m.size * uint64_t(int64_t(i)));
    m.name = QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    m.exprText.clear();
    return m;
}

CSymbol CSymbol::CreatePointerTarget(int i) {
    CSymbol m;
    if (!TakeTemplate(m, i)) {
        ELF_SYM_HANDLE t = TargetTypeHandle();
        const DataType target = type.GetTargetType();
        if (!t && target.baseType == 0) t = FindTypeHandleByName(type.baseName);
        m = MakeFromTypeHandle(t, target, i);
        // Keep the target's type text as the pointer names it (a typedef, a tag).
        if (t) {
            m.type = DataType(int(elfClass), target.text, m.type.typeHandle);
            if (m.size == 0) m.size = m.type.size;
        }
    }
    m.location = RelativePiece(SYM_LOC_PARENT_VALUE, m.size * uint64_t(int64_t(i)));
    m.name = QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    m.exprText.clear();
    return m;
}

CSymbol CSymbol::CreateBaseClassMember(int b) {
    ELF_SYM_HANDLE base = 0;
    {
        QMutexLocker lock(&ELFW_Mutex);
        const ELF_SYM_HANDLE t = handle && !(handle & ELF_HANDLE_ELFSYM_BIT) ? ELF_GetDieRef(handle, true) : 0;
        base = t ? ELF_GetBaseClass(t, uint32_t(b)) : 0;
    }
    if (!base) return CSymbol();
    CSymbol m(base, ~0ull, int(memberCount) + b, this);
    m.name = QStringLiteral("<inherited members>");
    m.exprText.clear();
    return m;
}

CSymbol& CSymbol::GetMember(int i, bool asElement) {
    CSymbol& invalid = const_cast<CSymbol&>(GetInvalid());
    if (!(uint32_t(i) < memberCount + baseCount || typeTag == kSymbolMembersTagPointer)) return invalid;
    if (auto it = members.find(i); it != members.end()) return *it->second;
    if (GetDepth() >= SYM_MAX_MEMBER_DEPTH - 1) return invalid;
    CSymbol m;
    if (typeTag == kSymbolMembersTagArray) {
        m = asElement || type.dimCount <= 1 ? CreateArrayElement(i) : CreateSubArray(i);
    } else if (IsStructLike(typeTag)) {
        if (uint32_t(i) < memberCount) {
            ELF_SYM_HANDLE h = 0;
            {
                QMutexLocker lock(&ELFW_Mutex);
                h = ELF_GetMember(ELF_GetDieRef(handle, true), uint32_t(i));
            }
            if (h) m = CSymbol(h, ~0ull, i, this);
            // Every member of a union starts where the union does.
            if (h && typeTag == kTagUnion) m.location = RelativePiece(ELF_LOC_OBJECT_OFFSET, 0);
        } else {
            m = CreateBaseClassMember(i - int(memberCount));
        }
    } else if (typeTag == kSymbolMembersTagPointer || typeTag == kSymbolMembersTagReference) {
        m = CreatePointerTarget(i);
    }
    if (!(m.IsValid())) return invalid;
    auto stored = std::unique_ptr<CSymbol>(new CSymbol(m, this));
    stored->explicitParent.reset();
    CSymbol& ref = *stored;
    members[i] = std::move(stored);
    return ref;
}

CSymbol& CSymbol::FindMember(const QString& memberName) {
    CSymbol& invalid = const_cast<CSymbol&>(GetInvalid());
    if (memberName.isEmpty() || !handle || (handle & ELF_HANDLE_ELFSYM_BIT)) return invalid;
    uint32_t path[10];
    std::fill(std::begin(path), std::end(path), ~0u);
    {
        QMutexLocker lock(&ELFW_Mutex);
        const ELF_SYM_HANDLE t = ELF_GetDieRef(handle, true);
        if (!t || !ELF_FindMember(t, memberName.toUtf8().constData(), 10, path, 0)) return invalid;
    }
    CSymbol* current = this;
    for (uint32_t step : path) {
        if (step == ~0u) break;
        current = &current->GetMember(int(step), true);
        if (current == &invalid) return invalid;
    }
    return *current;
}
