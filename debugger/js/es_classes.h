#pragma once
// The native classes of the script engine. Each follows one pattern: an installation
// defines its members from method rows, a call of a member comes back to the class's
// Call with the member's method id, and the result goes into the first argument slot.

#include "es_context.h"

class ESNativeObject : public ESClass {
public:
    ESNativeObject() : ESClass("Object") {}
    static void InstallObject(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
};

/// Construct shared by Array, Boolean and Number: call, then wrap the primitive result.
ESObject *ESSharedConstruct(ESContext *cx, ESObject *fn, int argc, ESValue *args);

class ESNativeArray : public ESClass {
public:
    ESNativeArray() : ESClass("Array") {}
    static void InstallArray(ESContext *cx);
    void PutProperty(ESContext *cx, ESObject *obj, ESAtom *name, ESValue value) override;
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override {
        return ESSharedConstruct(cx, fn, argc, args);
    }
};

class ESNativeBoolean : public ESClass {
public:
    ESNativeBoolean() : ESClass("Boolean") {}
    static void InstallBoolean(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override {
        return ESSharedConstruct(cx, fn, argc, args);
    }
};

class ESNativeNumber : public ESClass {
public:
    ESNativeNumber() : ESClass("Number") {}
    static void InstallNumber(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override {
        return ESSharedConstruct(cx, fn, argc, args);
    }
};

class ESNativeString : public ESClass {
public:
    ESNativeString() : ESClass("String") {}
    static void InstallString(ESContext *cx);
    ESValue GetProperty(ESContext *cx, ESObject *obj, ESAtom *name) override;
    void PutProperty(ESContext *cx, ESObject *obj, ESAtom *name, ESValue value) override;
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeGlobal : public ESClass {
public:
    ESNativeGlobal() : ESClass("global") {}
    ~ESNativeGlobal() override = default;
    static void InstallGlobal(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
    /// Reads and evaluates a script file; false when it cannot be opened (or lies outside
    /// the context's load folder).
    static bool LoadFile(ESContext *cx, const QString &name, ESCompletion *completion);
};

class ESNativeMath : public ESClass {
public:
    ESNativeMath() : ESClass("Math") {}
    static void InstallMath(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeError : public ESClass {
public:
    /// `kind` is the script name of the class ("Error", "RangeError", ...); every error
    /// class reports the class name "Error".
    explicit ESNativeError(const char *kind) : ESClass("Error"), m_kind(kind) {}
    ~ESNativeError() override = default;
    /// Installs Error itself (base is null) or a derived class below Error.prototype.
    void InstallError(ESContext *cx, ESNativeError *base);
    virtual void OnInstalled(ESContext *) {}
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
    ESObject *GetConstructor() const { return m_ctor; }
    ESObject *Prototype() const { return m_proto; }

private:
    const char *m_kind;
    ESObject *m_proto = nullptr;
    ESObject *m_ctor = nullptr;
};

class ESNativeFunction : public ESClass {
public:
    ESNativeFunction() : ESClass("Function") {}
    static void InstallFunction(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeDate : public ESClass {
public:
    ESNativeDate() : ESClass("Date") {}
    static void InstallDate(ESContext *cx);
    void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args) override;
};

/// Class of the variables objects of function calls; keeps every base operation.
class ESActivation : public ESClass {
public:
    ESActivation() : ESClass("activation") {}
};
