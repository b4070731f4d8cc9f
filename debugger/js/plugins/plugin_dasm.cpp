#include "plugin_dasm.h"

#include "plugin_host.h"
#include "plugin_script_manager.h"

#include "app_log.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {
/// An Array argument as up to 128 bytes (the low 8 bits of each element).
uint32_t GetByteArrayArgument(ESContext* cx, const ESValue& array, uint8_t* out) {
    const uint32_t n = std::min<uint32_t>(cx->ToUInt32(cx->GetProperty(array.u.obj, ESContext::atomLength)), 128);
    for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(cx->ToUInt32(cx->GetIndexedProperty(array.u.obj, i)));
    return n;
}

bool IsArray(ESContext* cx, const ESValue& v) { return v.IsObject() && v.u.obj->cls == cx->clsArray; }
}  // namespace

void OverrideInstList::Add(const OverrideInstPattern& p) {
    m_patterns.push_back(p);
    m_longest = std::max(m_longest, p.length);
}

bool OverrideInstList::Matches(const uint8_t* bytes, uint32_t count) const {
    if (m_longest == 0 || count == 0) return false;
    for (const OverrideInstPattern& p : m_patterns) {
        if (p.length != count) continue;
        bool match = true;
        for (uint32_t j = 0; match && j < count; ++j) match = (p.masks[j] & bytes[j]) == (p.values[j] & p.masks[j]);
        if (match) return true;
    }
    return false;
}

ESObject* CJavaScriptDasmClass::Install(ESContext* cx) {
    ESObject* array = cx->NewArray(0, nullptr);
    cx->PutProperty(cx->global, ESContext::Intern(QStringLiteral("aInst")), ESValue::Object(array));
    return array;
}

void CJavaScriptDasmClass::EnableOverrideInst(ESContext* cx, int argc, ESValue* args) {
    const ESValue a0 = args[0], a1 = argc > 1 ? args[1] : ESValue::Undefined();
    args[0] = ESValue::Number(-1);
    if (argc != 2) return Report(cx, QStringLiteral("invalid number of function arguments"));
    if (!IsArray(cx, a0)) return Report(cx, QStringLiteral("function argument 2 has invalid type"));
    if (!IsArray(cx, a1)) return Report(cx, QStringLiteral("function argument 3 has invalid type"));
    OverrideInstPattern p;
    const uint32_t nv = GetByteArrayArgument(cx, a0, p.values);
    const uint32_t nm = GetByteArrayArgument(cx, a1, p.masks);
    if (nv != nm || nv == 0)
        return Report(cx, QStringLiteral("function argument 2 must have same length as function argument 3"));
    p.length = nv;
    m_patterns.Add(p);
    args[0] = ESValue::Number(0);
}

void PLUGIN_CopyUtf8(const QString& text, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return;
    const QByteArray utf8 = text.toUtf8();
    uint32_t n = std::min<uint32_t>(uint32_t(utf8.size()), size - 1);
    // Step back over continuation bytes so that no character is cut in half.
    if (n < uint32_t(utf8.size()))
        while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, utf8.constData(), n);
    buffer[n] = 0;
}

QByteArray CJavaScriptDasm::ReadInst(uint64_t addr, uint32_t count) {
    QByteArray bytes;
    const auto& read = PLUGIN_TargetServices().readProgramData;
    if (count == 0 || !read) return bytes;
    bytes.resize(qsizetype(std::min<uint32_t>(count, 128)));
    const uint32_t got = read(addr, uint32_t(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data()));
    if (got != uint32_t(bytes.size())) bytes.clear();
    return bytes;
}

void CJavaScriptDasm::FillInst(const QByteArray& bytes) {
    ESObject* array = ClassObject(PCI_DASM);
    if (!array || !Context()) return;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    PLUGIN_FillByteArray(Context(), array, reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
}

QStringList CJavaScriptDasm::CallArguments(uint64_t addr, uint32_t value) const {
    return {QStringLiteral("0x") + QString::number(addr, 16).toUpper(), QStringLiteral("aInst"), QString::number(value)};
}

int CJavaScriptDasm::GetInstInfo(uint64_t addr, uint32_t count, uint32_t value, bool overrideOnly, PluginInstInfo* info) {
    if (!Context()) return -1;
    if (!Class(PCI_DASM)) {
        LogError(QStringLiteral("disassembly support plugin not loaded"));
        return -1;
    }
    if (!info) return -1;
    const QByteArray bytes = ReadInst(addr, count);
    auto* dasm = static_cast<CJavaScriptDasmClass*>(Class(PCI_DASM));
    if (overrideOnly && !dasm->Patterns().Matches(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size())))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    FillInst(bytes);
    ESCompletion c;
    if (Invoke(PF_DASM_GETINSTINFO, CallArguments(addr, value), &c) < 0) return -1;
    ESContext* cx = Context();
    if (c.value.IsUndefined()) return -1;
    if (!c.value.IsObject()) {
        LogError(QStringLiteral("script error: function getInstInfo must return object INST_INFO or undefined"));
        return -1;
    }
    std::memset(info, 0, sizeof *info);
    ESObject* o = c.value.u.obj;
    const auto prop = [&](const char* name) { return cx->GetProperty(o, ESContext::Intern(QString::fromLatin1(name))); };
    info->accessAddr = cx->ToUInt64(prop("AccessAddr"));
    info->mode = uint32_t(cx->ToUInt64(prop("Mode")));
    info->size = uint32_t(cx->ToUInt64(prop("Size")));
    info->stackAdjust = uint32_t(cx->ToUInt64(prop("StackAdjust")));
    info->flags = int32_t(cx->ToUInt32(prop("Flags")));
    return 0;
}

int CJavaScriptDasmClass::PrintInst(CJavaScriptDasm* script, uint64_t addr, uint32_t count, uint32_t value,
                                    bool overrideOnly, char* buffer, uint32_t size) {
    if (!buffer || !script) return -1;
    const QByteArray bytes = script->ReadInst(addr, count);
    if (overrideOnly && !m_patterns.Matches(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size())))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    script->FillInst(bytes);
    ESCompletion c;
    if (script->Invoke(PF_DASM_PRINTINSTASM, script->CallArguments(addr, value), &c) < 0) return -1;
    if (c.value.IsUndefined()) return -1;
    if (!c.value.IsString()) {
        LogError(QStringLiteral("script error: function printInstAsm must return a string or undefined"));
        return -1;
    }
    PLUGIN_CopyUtf8(c.value.Text(), buffer, size);
    return 0;
}

int PLUGIN_DasmPrint(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode, char* text, uint32_t length) {
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    // Read only: a loop over an empty list that may change allocates (asked per instruction).
    const QList<CJavaScript*> scripts = CJavaScriptManager::Instance()->GetScripts(PluginScriptDasm);
    for (CJavaScript* s : scripts) {
        if (!s->IsValid() || !s->Context()) continue;
        auto* dasm = static_cast<CJavaScriptDasmClass*>(s->Class(PCI_DASM));
        if (!dasm) {
            LogError(QStringLiteral("disassembly support plugin not loaded"));
            continue;
        }
        if (dasm->PrintInst(static_cast<CJavaScriptDasm*>(s), addr, size, firstWord, mode != 0, text, length) >= 0) return 0;
    }
    return -1;
}

int PLUGIN_DasmInfo(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode, PluginInstInfo* info) {
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    const QList<CJavaScript*> scripts = CJavaScriptManager::Instance()->GetScripts(PluginScriptDasm);
    for (CJavaScript* s : scripts) {
        if (!s->IsValid()) continue;
        if (static_cast<CJavaScriptDasm*>(s)->GetInstInfo(addr, size, firstWord, mode != 0, info) >= 0) return 0;
    }
    return -1;
}
