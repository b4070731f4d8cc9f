#pragma once
// Script values, objects, code records and the class interface of the script engine.
// Values are plain bit copies: they own nothing and have no destructor. Objects live
// until their context is destroyed (there is no garbage collector).

#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct ESCode;
class ESObject;
class ESClass;
class ESContext;

/// Charges bytes that the running script made the engine allocate (property
/// lists, name indexes, atoms) to the heap of the context whose code runs;
/// nothing outside a run. Throws ESAbort once the context's heap limit is passed.
void ESChargeHeap(size_t bytes);

/// An interned name: one per distinct text, never freed while the process runs.
struct ESAtom {
    int32_t index;   ///< position in the process-wide atom list; byte code refers to it
    QString text;
};

/// Type codes of ESValue. 6 is only the "no preference" hint of ToPrimitive.
enum ESType : int32_t {
    ES_UNDEFINED = 0,
    ES_NULL = 1,
    ES_BOOLEAN = 2,
    ES_NUMBER = 3,
    ES_STRING = 4,   ///< a text that is not interned (owned by the context's string store)
    ES_OBJECT = 5,
    ES_HINT_NONE = 6,
    ES_ATOM = 7,     ///< an interned string
};

struct ESValue {
    int32_t type;
    union {
        double num;        // undefined/null: 0; boolean: 1.0 or 0.0; number
        const QString *str;
        ESObject *obj;
        ESAtom *atom;
    } u;

    static ESValue Undefined() { ESValue v; v.type = ES_UNDEFINED; v.u.num = 0; return v; }
    static ESValue Null() { ESValue v; v.type = ES_NULL; v.u.num = 0; return v; }
    static ESValue Boolean(bool b) { ESValue v; v.type = ES_BOOLEAN; v.u.num = b ? 1.0 : 0.0; return v; }
    static ESValue Number(double d) { ESValue v; v.type = ES_NUMBER; v.u.num = d; return v; }
    static ESValue Object(ESObject *o) { ESValue v; v.type = ES_OBJECT; v.u.obj = o; return v; }
    static ESValue Atom(ESAtom *a) { ESValue v; v.type = ES_ATOM; v.u.atom = a; return v; }
    static ESValue PlainString(const QString *s) { ESValue v; v.type = ES_STRING; v.u.str = s; return v; }
    /// An interned string value made from a text.
    static ESValue String(const QString &text);

    bool IsUndefined() const { return type == ES_UNDEFINED; }
    bool IsNull() const { return type == ES_NULL; }
    bool IsNumber() const { return type == ES_NUMBER; }
    bool IsBoolean() const { return type == ES_BOOLEAN; }
    bool IsString() const { return type == ES_STRING || type == ES_ATOM; }
    bool IsObject() const { return type == ES_OBJECT; }
    /// The text of a string value (either representation).
    const QString &Text() const { return type == ES_ATOM ? u.atom->text : *u.str; }
};

/// Property attribute bits.
enum : uint32_t {
    ES_PROP_READONLY = 1,
    ES_PROP_DONTENUM = 2,
    ES_PROP_DONTDELETE = 4,
    ES_PROP_PARAMETER = 8,
};

struct ESProperty {
    ESAtom *name;    ///< null in a deleted entry or an unnamed extra argument
    uint32_t flags;
    ESValue value;
};

/// The code record that makes an object callable.
struct ESFunctionCode {
    int32_t paramCount = 0;
    int32_t localCount = 0;
    ESCode *code = nullptr;        ///< owned; null for natives
    ESObject *scope = nullptr;     ///< scope chain captured at creation
};

class ESObject {
public:
    ESObject *prototype = nullptr;
    ESValue internalValue = ESValue::Undefined();
    ESFunctionCode *callCode = nullptr;
    ESFunctionCode *constructCode = nullptr;
    ESClass *cls = nullptr;
    /// Own properties in insertion order. Entries never move: byte code addresses the
    /// global object's and activation objects' entries by position.
    std::vector<ESProperty> props;
    int32_t nativeMethodId = -1;
    ESObject *freeLink = nullptr;
    ESObject *heapLink = nullptr;

    /// The first own entry named by the atom, or null.
    ESProperty *FindOwn(const ESAtom *name)
    {
        if (!index) {
            if (props.size() <= kIndexFrom) {
                for (ESProperty &p : props)
                    if (p.name == name) return &p;
                return nullptr;
            }
            BuildIndex();
        }
        auto it = index->find(name);
        if (it == index->end()) return nullptr;
        ESProperty &p = props[it->second];
        return p.name == name ? &p : nullptr;   // a deleted entry keeps its place, unnamed
    }
    /// Appends an entry. The list grows by at least 50 entries, and by half its size
    /// once it is long, so that filling a large array is not quadratic.
    ESProperty &Append(ESAtom *name, uint32_t flags, ESValue value)
    {
        if (props.size() == props.capacity()) {
            const size_t grown = props.size() + std::max<size_t>(50, props.size() / 2);
            ESChargeHeap((grown - props.capacity()) * sizeof(ESProperty));
            props.reserve(grown);
        }
        if (index) ESChargeHeap(kIndexEntryBytes);
        props.push_back(ESProperty{name, flags, value});
        if (index && name) {
            auto it = index->find(name);
            if (it == index->end() || props[it->second].name != name) (*index)[name] = uint32_t(props.size() - 1);
        }
        return props.back();
    }

private:
    // Long property lists (arrays, the global object) get a name index beside the
    // list: lookups stay "the first entry with this name", entries never move.
    static constexpr size_t kIndexFrom = 24;
    /// What one entry of the name index costs, roughly (node and bucket).
    static constexpr size_t kIndexEntryBytes = 48;
    void BuildIndex()
    {
        ESChargeHeap(props.size() * 2 * kIndexEntryBytes);
        index.reset(new std::unordered_map<const ESAtom *, uint32_t>);
        index->reserve(props.size() * 2);
        for (size_t i = 0; i < props.size(); ++i)
            if (props[i].name) index->emplace(props[i].name, uint32_t(i));
    }
    std::unique_ptr<std::unordered_map<const ESAtom *, uint32_t>> index;
};

/// The class interface through which every property access, native call,
/// construction and installation passes.
class ESClass {
public:
    explicit ESClass(const char *name) : m_name(name) {}
    virtual ~ESClass() = default;
    virtual ESValue GetProperty(ESContext *cx, ESObject *obj, ESAtom *name);
    virtual void PutProperty(ESContext *cx, ESObject *obj, ESAtom *name, ESValue value);
    virtual bool ReservedHook1() { return false; }
    virtual bool ReservedHook2() { return false; }
    virtual bool DeleteProperty(ESContext *cx, ESObject *obj, ESAtom *name);
    virtual void ReservedValueHook(ESContext *cx, ESObject *obj, ESValue arg, ESValue *out);
    /// Native call: the result goes into args[0] (which exists even when argc is 0).
    virtual void Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args);
    /// Native construction: a new object, or null when the class cannot construct.
    virtual ESObject *Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args);
    /// Base installation: a plain object bound on the global object under the class name.
    virtual ESObject *Install(ESContext *cx);

    const char *Name() const { return m_name; }

private:
    const char *m_name;
};

/// A script error: carries the thrown value (an error object). Scripts cannot catch it.
struct ESException {
    ESValue value;
};

/// An internal inconsistency of the engine (unknown value type, exhausted stack...).
struct ESFatalError {
    QString message;
};

/// A run stopped by the context's poll (time or step budget, or the host).
struct ESAbort {
    QString reason;
};
