#pragma once
/// The host classes every plug-in script gets: the common base, `Debug`
/// (expressions and symbols) and `TargetInterface` (memory, registers, log).

#include "es_context.h"

#include <QString>

class CJavaScriptClass : public ESClass {
public:
    CJavaScriptClass(const char* name, int32_t kind) : ESClass(name), m_kind(kind) {}
    ~CJavaScriptClass() override { m_kind = -1; }
    int32_t Kind() const { return m_kind; }

protected:
    /// Reports an argument error with the calling script's file and line.
    static void Report(ESContext* cx, const QString& text);
    static void ReportType(ESContext* cx, int index, const ESValue& value);
    static QString FullName(ESObject* fn);
    int32_t m_kind;
};

class CJavaScriptDebugClass : public CJavaScriptClass {
public:
    explicit CJavaScriptDebugClass(int32_t kind) : CJavaScriptClass("Debug", kind) {}
    ESObject* Install(ESContext* cx) override;
    void Call(ESContext* cx, ESObject* fn, ESObject* thisObj, int argc, ESValue* args) override;
};

class CJavaScriptTargetInterfaceClass : public CJavaScriptClass {
public:
    explicit CJavaScriptTargetInterfaceClass(int32_t kind) : CJavaScriptClass("TargetInterface", kind) {}
    ESObject* Install(ESContext* cx) override;
    void Call(ESContext* cx, ESObject* fn, ESObject* thisObj, int argc, ESValue* args) override;

private:
    /// Reads count bytes at address; false (reported) on bad arguments.
    bool ReadBytes(ESContext* cx, int argc, ESValue* args, int wanted, QByteArray* bytes);
    ESObject* m_peekBytes = nullptr;
};

/// Fills an Array object with byte values and sets its length (dropping stale elements).
void PLUGIN_FillByteArray(ESContext* cx, ESObject* array, const uint8_t* bytes, uint32_t count);
