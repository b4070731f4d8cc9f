#pragma once
/// Disassembly-support plug-ins: scripts that print and describe instructions
/// for the core-support layer, for any instruction or only for those matching
/// byte patterns they registered (`Debug.enableOverrideInst`).

#include "plugin_classes.h"
#include "plugin_script.h"

#include <vector>

/// The instruction record the script's getInstInfo fills (112 bytes, the
/// core-support layer's layout).
struct PluginInstInfo {
    uint32_t mode;
    uint32_t size;
    uint64_t accessAddr;
    uint32_t stackAdjust;
    int32_t flags;
    uint8_t rest[88];
};
static_assert(sizeof(PluginInstInfo) == 112, "instruction record layout");

struct OverrideInstPattern {
    uint32_t length = 0;
    uint8_t values[128] = {};
    uint8_t masks[128] = {};
};

class OverrideInstList {
public:
    void Add(const OverrideInstPattern& p);
    bool Matches(const uint8_t* bytes, uint32_t count) const;
    uint32_t Longest() const { return m_longest; }

private:
    std::vector<OverrideInstPattern> m_patterns;
    uint32_t m_longest = 0;
};

class CJavaScriptDasmClass : public CJavaScriptClass {
public:
    explicit CJavaScriptDasmClass(int32_t kind) : CJavaScriptClass("Disassembly", kind) {}
    /// Creates the global array `aInst`.
    ESObject* Install(ESContext* cx) override;
    void EnableOverrideInst(ESContext* cx, int argc, ESValue* args);
    const OverrideInstList& Patterns() const { return m_patterns; }
    /// 0 with UTF-8 text in the buffer, -1 otherwise.
    int PrintInst(class CJavaScriptDasm* script, uint64_t addr, uint32_t count, uint32_t value, bool overrideOnly,
                  char* buffer, uint32_t size);

private:
    OverrideInstList m_patterns;
};

class CJavaScriptDasm : public CJavaScript {
public:
    explicit CJavaScriptDasm(const QString& fileName) : CJavaScript(PluginScriptDasm, fileName) {}
    bool IsValid() const override { return m_kind == PluginScriptDasm; }
    void GetFunctionIdRange(int* first, int* last) const override { *first = 10, *last = 14; }
    int GetInitFunctionId() const override { return PF_DASM_INIT; }

    int GetInstInfo(uint64_t addr, uint32_t count, uint32_t value, bool overrideOnly, PluginInstInfo* info);
    /// Reads the instruction bytes and puts them into `aInst`.
    QByteArray ReadInst(uint64_t addr, uint32_t count);
    void FillInst(const QByteArray& bytes);
    QStringList CallArguments(uint64_t addr, uint32_t value) const;
};

/// The core-support layer's bridge: the first registered valid disassembly
/// script that answers (0 or more), else -1.
int PLUGIN_DasmPrint(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode, char* text, uint32_t length);
int PLUGIN_DasmInfo(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode, PluginInstInfo* info);

/// Copies at most size - 1 bytes of the UTF-8 text and a zero byte, never
/// cutting inside a character.
void PLUGIN_CopyUtf8(const QString& text, char* buffer, uint32_t size);
