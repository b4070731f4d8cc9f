#include "arm_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "arm32_simulator.h"
#include "arm_decode_index.h"
#include "arm_decode_tables.h"
#include "copied_forms.h"
#include "decode_support.h"
#include "it_block.h"

namespace {

ARM32Simulator* Arm(Simulator* s) { return static_cast<ARM32Simulator*>(s); }

// A slot that still (or again) runs the decoder: a callback that reported success
// without installing a handler, or installed only the PC-operand wrapper around nothing.
bool LeftUndecoded(const ARM32Simulator* a, const DecodedSlot* slot) {
    const SlotHandler h = slot->handler;
    const auto isDecoder = [a](SlotHandler x) {
        return x == nullptr || x == a->decodeEntry || x == &ARMDecoder::Decode ||
               x == &ARM32Simulator::DecodeUnavailable;
    };
    if (isDecoder(h)) return true;
    return h == PcOperandWrapper && isDecoder(slot->link.handler);
}

// One candidate with the IT context of the instruction restored first: a candidate that
// took the IT step and then refused must not leave its consumption to the next one.
// True when the row decoded the word into the slot (nothing has run yet).
bool DecodeRowInto(ARM32Simulator* a, DecodedSlot* slot, u32 word, const DecodeRow& row, const ItContext& it) {
    if (!DecodeRowMatches(row, word)) return false;
    if (!ARMDecoder::HasFeatureGroup(a->properties, row.extension)) return false;
    a->itState = it.state;
    a->itCond = it.firstCond;
    slot->cond = 0;
    slot->fused = 0;
    const int result = row.decode(a, slot, word);
    a->itState = 0;
    a->itCond = 0;
    if (result > 0 && LeftUndecoded(a, slot)) {
        // Running the slot again would decode it again, without end: the row did not
        // decode the instruction after all.
        slot->handler = a->decodeEntry;
        if (a->decodeDiagnostics)
            std::fprintf(stderr, "\n### PostDecode error %s (no handler installed)\n", DecodeRowName(row));
        return false;
    }
    if (result > 0) {
        // Places of one form run different copies of its handler (copied_forms.h).
        slot->handler = armexec::CopyOf(a, slot->handler);
        return true;
    }
    if (a->decodeDiagnostics) {
        if (result < 0)
            std::fprintf(stderr, "\n### PostDecode unknown %s  %x\n", DecodeRowName(row), word);
        else
            std::fprintf(stderr, "\n### PostDecode error %s\n", DecodeRowName(row));
    }
    return false;
}

// The properties of the floating-point unit and of Advanced SIMD: a row that needs any of
// them is undefined while the unit is switched off.
PropertySet WithoutFloatingPointUnit(PropertySet p) {
    static constexpr u32 kUnit[] = {
        ARMPROP_FPREGS, ARMPROP_FPREGS16, ARMPROP_FPREGS64, ARMPROP_VFP2, ARMPROP_VFP2SP, ARMPROP_VFP3,
        ARMPROP_VFP3D16, ARMPROP_VFP3D16SP, ARMPROP_VFP3SP, ARMPROP_VFP4, ARMPROP_VFP4D16, ARMPROP_VFP4D16SP,
        ARMPROP_VFP4SP, ARMPROP_FP64, ARMPROP_D32, ARMPROP_FP16, ARMPROP_FULLFP16, ARMPROP_FP16FML,
        ARMPROP_FP_ARMV8, ARMPROP_FP_ARMV8D16, ARMPROP_FP_ARMV8D16SP, ARMPROP_FP_ARMV8SP, ARMPROP_NEON,
        ARMPROP_NEONFP, ARMPROP_AES, ARMPROP_SHA2, ARMPROP_CRYPTO, ARMPROP_DOTPROD, ARMPROP_I8MM, ARMPROP_BF16};
    for (u32 bit : kUnit) p.Clear(bit);
    return p;
}

// With FPEXC.EN clear only the identification registers and FPEXC itself can be reached.
bool ReachableWithUnitOff(const DecodeRow& row, const PropertySet& withoutUnit) {
    if (ARMDecoder::HasFeatureGroup(withoutUnit, row.extension)) return true;
    static constexpr const char* kReachable[] = {"VMRS_FPSID", "VMSR_FPSID", "VMRS_FPEXC", "VMSR_FPEXC",
                                                 "VMRS_MVFR0", "VMRS_MVFR1", "VMRS_MVFR2"};
    const char* name = DecodeRowName(row);
    for (const char* r : kReachable)
        if (std::strcmp(name, r) == 0) return true;
    return false;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The Advanced SIMD and floating-point rows: the opcode name's mnemonic in capitals, then
// what its lower-case tail or last capital says of the element types: "hd", "hq", "h" and
// a final "H" are half precision ("VADDhd", "VADDH": "VADD.F16"), "v4f16", "v2i32" the
// vector's elements (a saturating doubling multiply prints signed: "VQRDMLAH.S32"), "N" with
// D or Q and "f" or "h" a rounding form ("VCVTANSDf": "VCVTA.S32.F32", "VRINTZNQh":
// "VRINTZ.F16"). Conversions the opcode names by their operands (VTOSIZH, VSHTOH, VCVTh2sd)
// print as VCVT with destination and source types; a system register form names the
// register ("VMRS_FPINST": "VMRS FPINST"). The rest the disassembler spells in its own way.
std::string ScalarOrSimdFormName(std::string name) {
    static constexpr struct {
        const char* prefix;
        const char* form;
    } kSpelled[] = {
        {"VMULLp64", "VMULL.P64"}, {"VSMMLA", "VSMMLA.S8"}, {"VUSMMLA", "VUSMMLA.S8"}, {"VUMMLA", "VUMMLA.U8"},
        {"VMMLA", "VMMLA.BF16"}, {"BF16VDOT", "VDOT.BF16"}, {"BF16_VCVTB", "VCVTB.BF16.F32"},
        {"BF16_VCVTT", "VCVTT.BF16.F32"}, {"BF16_VCVT", "VCVT.BF16.F32"}, {"VBF16MALB", "VFMAB.BF16"},
        {"VBF16MALT", "VFMAT.BF16"}, {"VSDOT", "VSDOT.S8"}, {"VUDOT", "VUDOT.U8"}, {"VUSDOT", "VUSDOT.S8"},
        {"VSUDOT", "VSUDOT.U8"}, {"VFMAL", "VFMAL.F16"}, {"VFMSL", "VFMSL.F16"}, {"FCONSTH", "VMOV.F16"},
        {"VMOVHR", "VMOV.F16"}, {"VMOVRH", "VMOV.F16"}, {"VMOVH", "VMOVX.F16"}, {"VLDRH", "VLDR.16"},
        {"VSTRH", "VSTR.16"}, {"VJCVT", "VJCVT.S32.F64"}, {"VCMPEZH", "VCMPE.F16"}, {"VCMPZH", "VCMP.F16"}};
    for (const auto& s : kSpelled)
        if (StartsWith(name, s.prefix)) return s.form;
    if (StartsWith(name, "AES")) return name + ".8";
    if (StartsWith(name, "SHA")) return name + ".32";
    for (const char* op : {"VMRS_", "VMSR_", "VLDR_", "VSTR_"}) {
        if (!StartsWith(name, op)) continue;
        std::string reg = name.substr(5);
        for (const char* mode : {"_off", "_pre", "_post"}) {
            const size_t n = std::strlen(mode);
            if (reg.size() > n && reg.compare(reg.size() - n, std::string::npos, mode) == 0) reg.resize(reg.size() - n);
        }
        return name.substr(0, 4) + " " + reg;
    }
    if (StartsWith(name, "NEON_") || StartsWith(name, "VFP_")) name = name.substr(name.find('_') + 1);
    if (!StartsWith(name, "V")) return "";
    const auto capitalOrDigit = [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    };
    size_t end = 0;
    while (end < name.size() && capitalOrDigit(name[end])) ++end;
    std::string mnemonic = name.substr(0, end);
    const std::string tail = name.substr(end);
    // The scalar conversions to and from integers and fixed point: VTO<S|U><H|I|L>[R|Z]H,
    // V<S|U><H|I|L>TOH.
    if (tail.empty() && mnemonic.size() >= 6 && (StartsWith(mnemonic, "VTOS") || StartsWith(mnemonic, "VTOU"))) {
        const std::string integer = std::string(1, mnemonic[3]) + (mnemonic[4] == 'H' ? "16" : "32");
        return std::string(mnemonic[5] == 'R' ? "VCVTR." : "VCVT.") + integer + ".F16";
    }
    const bool fromInteger = mnemonic.size() == 6 && (mnemonic[1] == 'S' || mnemonic[1] == 'U');
    if (tail.empty() && fromInteger && mnemonic.compare(3, 3, "TOH") == 0)
        return std::string("VCVT.F16.") + mnemonic[1] + (mnemonic[2] == 'H' ? "16" : "32");
    if (tail.empty() && mnemonic.size() > 2 && mnemonic.back() == 'H') {
        mnemonic.pop_back();
        // VCVTASH: the rounding conversion to a 32-bit integer.
        if (StartsWith(mnemonic, "VCVT") && mnemonic.size() == 6)
            return mnemonic.substr(0, 5) + "." + mnemonic[5] + "32.F16";
        return mnemonic + ".F16";
    }
    const auto roundingForm = [&] {
        if (mnemonic.size() < 4 || (mnemonic.back() != 'D' && mnemonic.back() != 'Q')) return false;
        const char before = mnemonic[mnemonic.size() - 2];
        return before == 'N' || ((before == 'S' || before == 'U') && mnemonic[mnemonic.size() - 3] == 'N');
    };
    if ((tail == "f" || tail == "h") && roundingForm()) {
        mnemonic.pop_back();
        const std::string fp = tail == "f" ? "32" : "16";
        std::string integer;
        if (StartsWith(mnemonic, "VCVT") && (mnemonic.back() == 'S' || mnemonic.back() == 'U')) {
            integer = "." + std::string(1, mnemonic.back()) + fp;
            mnemonic.pop_back();
        }
        if (mnemonic.back() == 'N') mnemonic.pop_back();
        return mnemonic + integer + ".F" + fp;
    }
    // VCVTh2sd, VCVTxs2hd: the vector conversions between half precision and 16-bit integers.
    const size_t to = tail.find('2');
    if (mnemonic == "VCVT" && to != std::string::npos) {
        const std::string from = tail.substr(0, to), into = tail.substr(tail[to + 1] == 'x' ? to + 2 : to + 1, 1);
        const auto type = [](const std::string& t) {
            const char c = t.back();
            return c == 'h' ? std::string("F16") : std::string(1, static_cast<char>(std::toupper(c))) + "16";
        };
        return mnemonic + "." + type(into) + "." + type(from);
    }
    for (const char* half : {"hd", "hq", "h", "slhd", "slhq"})
        if (tail == half) return mnemonic + ".F16";
    const size_t v = tail.find('v');
    if (v != std::string::npos) {
        size_t at = v + 1;
        while (at < tail.size() && std::isdigit(static_cast<unsigned char>(tail[at]))) ++at;
        if (at < tail.size() && (tail[at] == 'f' || tail[at] == 'i')) {
            size_t digits = at + 1;
            while (digits < tail.size() && std::isdigit(static_cast<unsigned char>(tail[digits]))) ++digits;
            return mnemonic + "." + (tail[at] == 'f' ? "F" : "S") + tail.substr(at + 1, digits - at - 1);
        }
    }
    return "";
}

// The name a halt gives a vector form that is decoded but not simulated, as the
// disassembler spells it: the group and the mnemonic with its element types. The row
// names are the disassembler's opcode names: the mnemonic in capitals, then in lower case
// the accumulate (a) and exchange (x) variants, the element types, the bottom or top half
// (bh, th) and the rounding of a conversion (a, m, n, p; z is the plain VCVT) or in
// capitals of a VRINT (A, M, N, P, X, Z): "MVE_VMLSDAVaxs16" is "MVE VMLSDAVAX.S16",
// "MVE_VCVTs32f32a" "MVE VCVTA.S32.F32", "MVE_VQMOVNs16bh" "MVE VQMOVNB.S16",
// "MVE_VREV64_16" "MVE VREV64.16", "VLDR_P0_off" "MVE VLDR P0". The Advanced SIMD and
// floating-point rows carry no group ("VADD.F16"). Empty for the other rows, which halt as
// illegal instructions.
std::string NotSimulatedFormName(const char* row) {
    std::string name = row;
    if (name.find("_VPR") != std::string::npos || name.find("_P0") != std::string::npos) {
        std::string text = "MVE";
        for (size_t at = 0; at < name.size();) {
            const size_t next = std::min(name.find('_', at), name.size());
            if (std::isupper(static_cast<unsigned char>(name[at]))) text += " " + name.substr(at, next - at);
            at = next + 1;
        }
        return text;
    }
    if (name.rfind("MVE_", 0) != 0 && name.rfind("CDE_", 0) != 0) return ScalarOrSimdFormName(name);
    const auto isUpper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    size_t end = 4;
    while (end < name.size() && (isUpper(name[end]) || isDigit(name[end]))) ++end;
    std::string mnemonic = name.substr(4, end - 4);
    std::string types, width;
    // A width written into the mnemonic (VBRSR16) is the bare element size.
    if (mnemonic.rfind("VBRSR", 0) == 0 && mnemonic.size() > 5) {
        width = "." + mnemonic.substr(5);
        mnemonic.resize(5);
    }
    std::string variant;  // A, X, AX after the mnemonic; B or T for a half
    char rounding = 0;    // the rounding letter of VCVT or VRINT
    for (size_t i = end; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            if (i + 1 < name.size() && isDigit(name[i + 1])) {  // VREV64_16: a bare size
                size_t d = i + 1;
                while (d < name.size() && isDigit(name[d])) ++d;
                width = "." + name.substr(i + 1, d - i - 1);
                i = d - 1;
            } else if (name.compare(i, 4, "_qr_") == 0 && i + 4 < name.size() && name[i + 4] == 'S') {
                variant += "S";  // VFMA_qr_Sf16: VFMAS
                i += 4;
            }
            continue;
        }
        if (name.compare(i, 2, "bh") == 0 || name.compare(i, 2, "th") == 0) {
            variant += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        if (name.compare(i, 3, "imm") == 0 || name.compare(i, 3, "vec") == 0 || name.compare(i, 3, "fix") == 0) {
            if (i + 3 < name.size() && isDigit(name[i + 3])) {  // VSLIimm16: a bare size
                width = "." + name.substr(i + 3);
                break;
            }
            i += 2;
            continue;
        }
        if (std::strchr("sufip", c) && i + 1 < name.size() && isDigit(name[i + 1])) {
            size_t digits = i + 1;
            while (digits < name.size() && isDigit(name[digits])) ++digits;
            const std::string w = name.substr(i + 1, digits - i - 1);
            if (w == "8" || w == "16" || w == "32" || w == "64") {
                types += '.';
                types += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                types += w;
                i = digits - 1;
                continue;
            }
        }
        if (types.empty() && (c == 'a' || c == 'x')) {
            variant += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            continue;
        }
        if (!types.empty() && i + 1 == name.size() && std::strchr("amnpzAMNPXZ", c)) rounding = c;
    }
    const bool toInteger = types.size() > 1 && (types[1] == 'S' || types[1] == 'U');
    if (rounding && mnemonic == "VCVT" && toInteger && rounding != 'z') mnemonic += static_cast<char>(std::toupper(static_cast<unsigned char>(rounding)));
    if (rounding && mnemonic == "VRINT") mnemonic += rounding;
    // The disassembler's own spellings: the element type of a count of leading zeros is
    // an integer one, of the doubling multiplies a signed one; VRMLALDAVH without exchange
    // prints as its alias VRMLALVH; the carries work on 32-bit integers.
    if (mnemonic == "VCLZ" && types.size() > 1) types[1] = 'I';
    if ((mnemonic == "VQDMULH" || mnemonic == "VQRDMULH") && types.size() > 1) types[1] = 'S';
    if (mnemonic == "VRMLALDAVH" && variant.find('X') == std::string::npos) mnemonic = "VRMLALVH";
    if (mnemonic == "VADC" || mnemonic == "VADCI" || mnemonic == "VSBC" || mnemonic == "VSBCI") {
        if (variant == "I") variant.clear();
        types = ".I32";
    }
    return name.substr(0, 3) + " " + mnemonic + variant + types + width;
}

}  // namespace

DecodedSlot* ARMDecoder::TryRow(ARM32Simulator* sim, DecodedSlot* slot, u32 word, const DecodeRow& row) {
    const ItContext it = sim->thumb ? ItContextAt(sim, slot, sim->pc) : ItContext{};
    return DecodeRowInto(sim, slot, word, row, it) ? slot : nullptr;
}

DecodedSlot* ARMDecoder::Decode(Simulator* sim, DecodedSlot* slot) {
    DecodeInPlace(sim, slot);
    FuseSequentialPair(Arm(sim), slot);
    sim->CountdownChanged();  // the countdown's trap may lie beyond this slot now
    return slot->handler(sim, slot);
}

void ARMDecoder::DecodeInPlace(Simulator* sim, DecodedSlot* slot) {
    ARM32Simulator* a = Arm(sim);
    if (a->reselectRunLoop) {
        // Leave the run (or step) without a halt; the run operation starts again at the
        // same PC and this slot decodes when it is next executed.
        a->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    u32 word;
    DecodeCandidates candidates;
    const DecodeRow* table;
    ItContext it;
    if (a->thumb) {
        a->properties.Set(ARMPROP_THUMB_MODE);
        word = a->fetch16(a->memoryMap, a->pc);
        const bool is32 = IsThumb32FirstHalfword(static_cast<u16>(word));
        if (is32) word = (word << 16) | a->fetch16(a->memoryMap, a->pc + 2);
        candidates = ThumbDecodeCandidates(word, is32);
        table = ThumbDecodeTable;
        it = ItContextAt(a, slot, a->pc);
    } else {
        a->properties.Clear(ARMPROP_THUMB_MODE);
        word = a->fetch32(a->memoryMap, a->pc);
        candidates = A32DecodeCandidates(word);
        table = A32DecodeTable;
    }
    // The length counts the instruction in its segment (decoded_slot.h).
    const u8 length = a->thumb && word <= 0xFFFF ? 1 : 2;
    const bool unitOff = a->FpuSwitchedOff();
    const PropertySet withoutUnit = unitOff ? WithoutFloatingPointUnit(a->properties) : PropertySet{};
    const DecodeRow* notSimulated = nullptr;
    for (u32 i = 0; i < candidates.count; ++i) {
        const DecodeRow& row = table[candidates[i]];
        if (unitOff && !ReachableWithUnitOff(row, withoutUnit)) continue;
        if (!notSimulated && row.decode == &DecodeNotSimulated && DecodeRowMatches(row, word) &&
            ARMDecoder::HasFeatureGroup(a->properties, row.extension))
            notSimulated = &row;
        if (DecodeRowInto(a, slot, word, row, it)) {
            if (slot->length != length) {
                slot->length = length;
                a->code.LengthChanged(slot);
            }
            return;
        }
    }
    // A valid encoding of a form without a handler says so, naming the form: the program
    // is not at fault.
    const std::string form = notSimulated ? NotSimulatedFormName(DecodeRowName(*notSimulated)) : "";
    if (!form.empty()) a->HaltNotSimulated(a->pc, word, form.c_str());
    a->Halt(HALT_ILLEGAL_INSTRUCTION, a->pc, word);
}

const DecodeRow* ARMDecoder::DecodeWord(ARM32Simulator* a, DecodedSlot* slot, u32 word) {
    DecodeCandidates candidates;
    const DecodeRow* table;
    ItContext it;
    if (a->thumb) {
        a->properties.Set(ARMPROP_THUMB_MODE);
        const bool is32 = word > 0xFFFF;
        candidates = ThumbDecodeCandidates(word, is32);
        table = ThumbDecodeTable;
        it = ItContextAt(a, slot, a->pc);
    } else {
        a->properties.Clear(ARMPROP_THUMB_MODE);
        candidates = A32DecodeCandidates(word);
        table = A32DecodeTable;
    }
    for (u32 i = 0; i < candidates.count; ++i)
        if (DecodeRowInto(a, slot, word, table[candidates[i]], it)) return &table[candidates[i]];
    return nullptr;
}

bool ARMDecoder::HasFeatureGroup(const PropertySet& properties, u16 group) {
    if (group >= kDecodeExtensionIds)
        return false;
    const DecodeExtensionCondition& c = DecodeExtension[group];
    // Every property a condition tests lies in words 0-2 (checked when the table is built).
    for (int i = 0; i < 3; ++i) {
        const u64 w = properties.words[i];
        if ((w & c.required[i]) != c.required[i] || (w & c.forbidden[i]) != 0)
            return false;
    }
    return true;
}
