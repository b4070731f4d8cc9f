/*
 * Turns a text that names a target place into an ELF_SYM_LOC, and from there into a validity
 * answer or one 64-bit number. ResolveLocationText tries its readings in a fixed order and stops
 * at the first that fits; IsExpressionValid and EvalExprToLocation both build on it, so a change
 * of that order changes their answers too. ValueToTextAsType stands apart: it packs a double into
 * the bytes of a base type for UtilValueToText.
 */
#include "location_text.h"

#include <array>
#include <cstring>
#include <mutex>

#include "core_base_type.h"
#include "core_layer.h"
#include "core_regs.h"
#include "device_data_manager.h"
#include "elfw_src_queries.h"
#include "expression.h"
#include "symbol.h"
#include "typed_value.h"

namespace {

ELF_SYM_LOC MemoryAt(uint64_t address) {
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDRESS;
    loc.pieces[0].address = address;
    return loc;
}

bool IsRegisterKind(uint32_t kind) { return kind == ELF_LOC_REGISTER || kind == ELF_LOC_REG_OFFSET; }

// A core register by name as a register location: the DWARF number the
// register index answers to, and the register's size.
bool RegisterLocation(const QString& text, ELF_SYM_LOC* loc, int32_t* size) {
    const int index = CORE_FindRegisterByName(text.trimmed().toUtf8().constData());
    if (index < 0) return false;
    // Searches for a DWARF number that maps back to this index; the lowest one wins. The bound
    // takes in the d registers, DWARF 256 to 287.
    for (uint32_t dwarf = 0; dwarf < 288; ++dwarf) {
        if (CORE_RegIndexOfDwarfReg(dwarf) != index) continue;
        *loc = ELF_SYM_LOC{};
        loc->count = 1;
        loc->pieces[0].kind = ELF_LOC_REGISTER;
        loc->pieces[0].reg = dwarf;
        *size = int32_t(CORE_GetInfo().addrSize);
        return true;
    }
    return false;
}

}  // namespace

CSymbol CSymbol::FromExpression(const QString& text, const CSrcLoc& scope) {
    CExpression expression(text);
    expression.Evaluate(scope);
    return expression.GetResult();
}

bool ResolveLocationText(const QString& text, ELF_SYM_LOC* location, int32_t* size, CSymbol* value) {
    ELF_SYM_LOC loc{};
    int32_t n = 0;
    if (value) *value = CSymbol();
    // Every exit goes through here, so a failed call also writes its outputs: an empty location
    // and size 0. Either pointer may be null.
    auto done = [&](bool ok) {
        if (location) *location = loc;
        if (size) *size = n;
        return ok;
    };
    if (text.trimmed().isEmpty()) return done(false);
    uint64_t start = 0, end = 0;
    if (UtilParseAddrRange(text, &start, &end)) {
        loc = MemoryAt(start);
        n = int32_t(end - start);
        return done(true);
    }
    bool isInt = false;
    const int64_t number = UtilTextToInt(text, 0, &isInt);
    const CSymbol v = CSymbol::FromExpression(text, CSrcLoc{});
    const ELF_SYM_LOC evaluated = v.GetLocation();
    const bool constantOnly = evaluated.count == 1 && evaluated.pieces[0].kind == ELF_LOC_VALUE;
    // A plain number that evaluates to nothing but a constant is held back here, so that it ends
    // below as a memory address with size 0. Any other expression that gives a constant keeps its
    // ELF_LOC_VALUE location.
    if (evaluated.count > 0 && !(isInt && constantOnly)) {
        loc = evaluated;
        n = int32_t(v.size);
        if (value) *value = v;
        return done(true);
    }
    if (!isInt && RegisterLocation(text, &loc, &n)) return done(true);
    if (isInt) {
        loc = MemoryAt(uint64_t(number));
        return done(true);
    }
    // The expression was tried above: the text is read as a location only.
    const CSrcLoc src = CSrcLoc::FromText(text, false);
    if (src.IsValid() && ELFW_SrcLocHasCode(src)) {
        loc = MemoryAt(ELFW_GetAddrBySrcLoc(src));
        return done(true);
    }
    return done(false);
}

bool IsExpressionValid(const QString& text) {
    CSymbol value;
    ELF_SYM_LOC loc{};
    int32_t size = 0;
    if (text.isEmpty() || !ResolveLocationText(text, &loc, &size, &value)) return false;
    // A range, number, register or source line leaves value as default-made, hence not valid, and
    // is accepted. Where an expression supplied the location, its type must be a pointer (tag 15).
    return !value.IsValid() || value.typeTag == 15;
}

bool EvalExprToLocation(const QString& text, uint64_t* value, int32_t* size) {
    ELF_SYM_LOC loc{};
    int32_t n = 0;
    const bool resolved = ResolveLocationText(text, &loc, &n, nullptr);
    if (size) *size = n;
    if (!resolved || loc.count == 0) return false;
    const ELF_LOC_PIECE& first = loc.pieces[0];
    // For a variable in memory the result is where it lies, not what it holds.
    if (loc.count == 1 && first.kind == ELF_LOC_ADDRESS) {
        if (value) *value = first.address;
        return true;
    }
    if (IsRegisterKind(first.kind) && !ELF_HasRegisterAndMemoryPiece(loc)) {
        if (first.reg == 0xFFFFFFFFu) return false;
        const uint32_t bytes = CORE_GetInfo().addrSize ? CORE_GetInfo().addrSize : 4;
        std::array<uint8_t, 8> data{};
        if (CDeviceDataManager::GetInstance()->ReadSymData(loc, bytes, nullptr, data.data()) != 0) return false;
        // Zeroed first, so a 4-byte register leaves the upper half 0 on the little-endian host.
        uint64_t v = 0;
        std::memcpy(&v, data.data(), bytes);
        if (value) *value = v;
        return true;
    }
    if (first.kind == ELF_LOC_VALUE && !ELF_HasRegisterAndMemoryPiece(loc)) {
        if (value) *value = first.value;
        return true;
    }
    return false;
}

QString ValueToTextAsType(double value, int baseType, int byteSize, bool isSigned, void* context, int format,
                          int digits, bool prefix, bool group) {
    uint8_t bytes[8] = {};
    int code = baseType;
    // Type 11 is stored as a float, 12 as a double, 10 as a uint64_t and the rest as an int64_t.
    // The integer casts drop the fraction: 3.9 becomes 3.
    if (baseType == 11) {
        const float f = float(value);
        std::memcpy(bytes, &f, sizeof f);
    } else if (baseType == 12) {
        std::memcpy(bytes, &value, sizeof value);
    } else if (baseType == 10) {
        const uint64_t u = uint64_t(value);
        std::memcpy(bytes, &u, sizeof u);
    } else {
        const int64_t i = int64_t(value);
        std::memcpy(bytes, &i, sizeof i);
        if (baseType == 0) {
            // The integer base type of each size and signedness, later types
            // of the same size taking the place of earlier ones.
            static std::once_flag once;
            static int bySize[16][2] = {};
            std::call_once(once, [] {
                for (int c = 1; c <= 10; ++c) {
                    BASE_TYPE_INFO info{};
                    if (CORE_QueryBaseType(0, uint32_t(c), &info) < 0) continue;
                    if (info.size > 0 && info.size < 16) bySize[info.size][info.isSigned ? 1 : 0] = c;
                }
            });
            // With byteSize 4 and isSigned set this picks bySize[4][1]. A size outside 1 to 15, or
            // one that no type filled, gives code 0.
            code = byteSize > 0 && byteSize < 16 ? bySize[byteSize][isSigned ? 1 : 0] : 0;
        }
    }
    return UtilValueToText(bytes, context, code, format, digits, prefix, group);
}
