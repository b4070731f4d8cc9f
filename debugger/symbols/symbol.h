#pragma once
/// The value object of anything that has a type and may have a value on the
/// target: a program symbol, a member, an array element, a register, or a value
/// that the expression evaluator computes. It carries the handle, the name, the
/// type descriptor, the location and the value bytes once read.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>

#include "data_type.h"
#include "elf_location.h"
#include "expr_item.h"
#include "util_quad.h"

/// Reads target memory for value objects. The device data manager installs
/// itself; returns the bytes read, empty when the target cannot give them (not
/// connected, not halted, address not readable).
using SymbolMemoryReader = QByteArray (*)(uint64_t address, uint64_t size);
void SYM_SetMemoryReader(SymbolMemoryReader reader);
/// Target memory through the installed reader; empty without one.
QByteArray SYM_ReadMemory(uint64_t address, uint64_t size);
/// Reads the bytes of a location that is not one memory piece (registers,
/// pieces); empty when they cannot be had.
using SymbolLocationReader = QByteArray (*)(const ELF_SYM_LOC& location, uint64_t size);
void SYM_SetLocationReader(SymbolLocationReader reader);
/// Whether a target is there to read values from. The device data manager
/// installs the query; without one a target is taken to be there. Without a
/// target an expression is still typed from the program file (its value unread).
using SymbolTargetQuery = bool (*)();
void SYM_SetTargetQuery(SymbolTargetQuery query);
bool SYM_HasTarget();

struct CSymbolFrame;
struct CSrcLoc;

/// Which values also show as characters or strings (the "Show text value for
/// type ..." system variables; the project sets them, these are the defaults).
struct SymbolTextPrefs {
    bool charText = true;
    bool shortText = false;
    bool intText = false;
    bool charPointerText = true;
    bool shortPointerText = false;
    bool intPointerText = false;
    /// Bytes read for the character text of a string ("String display limit").
    uint32_t maxStringLen = 32;
    /// Hexadecimal addresses are written in groups of four digits.
    bool hexBlockSeparator = true;
};
void SYM_SetTextPrefs(const SymbolTextPrefs& prefs);
/// The preferences live in the system variables above this layer: the
/// application installs a source that reads them on every use.
using SymbolTextPrefsSource = SymbolTextPrefs (*)();
void SYM_SetTextPrefsSource(SymbolTextPrefsSource source);
SymbolTextPrefs SYM_GetTextPrefs();

/// The rows of a value's tool tip, in the order they are shown; rows without
/// a value are left out.
struct SymbolToolTip {
    QString title;
    QStringList labels;
    QStringList values;
};
/// The tool tip lives in the window layer above: the application installs
/// whether a text still fits beside the cursor (summaries stop there) and
/// where the rows go.
using SymbolToolTipFits = bool (*)(const QString& text);
using SymbolToolTipShow = void (*)(const SymbolToolTip& tip);
void SYM_SetToolTipHooks(SymbolToolTipFits fits, SymbolToolTipShow show);

/// Location piece kind of members that live at their parent's value plus an
/// offset (pointer targets); the program-file layer's object-offset kind (14)
/// places members relative to the parent's location.
constexpr uint32_t SYM_LOC_PARENT_VALUE = 13;

/// Members made inside one another (a list walked with "->" in an expression,
/// a tree expanded in a window): no member is made deeper, so the chains that
/// copies, locations and texts follow stay short.
constexpr int SYM_MAX_MEMBER_DEPTH = 1000;

/// The flag word's bit of a symbol cut off from its parents: a watch of a
/// member that stands on its own.
constexpr uint32_t SYMFLAG_DETACHED = 0x400;

/// Whether a program-file symbol declared in a function (a local, a static of
/// the function) has its block or function hold the frame's code address; true
/// for any other symbol and for no frame.
bool SYM_InScopeOf(ELF_SYM_HANDLE handle, const CSymbolFrame& frame);

class CSymbol {
public:
    CSymbol();
    /// A typed value with a given name and location (handle 0).
    CSymbol(const QString& name, const DataType& type, const ELF_SYM_LOC& location);
    /// A program symbol: its name, type and location at code address `pc` (-1
    /// for the location that does not depend on one) from the program file. A
    /// handle of a type entry gives a value object of that type.
    CSymbol(ELF_SYM_HANDLE handle, uint64_t pc, int index, CSymbol* parent);
    /// Copies keep the serial number and copy the members made so far; a copy
    /// of a member carries a copy of its parent chain, so it stays usable after
    /// the parent it was taken from is gone.
    CSymbol(const CSymbol& other);
    CSymbol& operator=(const CSymbol& other);
    /// Moves keep the maker of a member (a temporary made for a live parent).
    CSymbol(CSymbol&& other) noexcept;
    CSymbol& operator=(CSymbol&& other) noexcept;
    ~CSymbol();

    /// The value of an expression text evaluated in a scope; after a failure
    /// the value as evaluation left it (empty when there was none).
    static CSymbol FromExpression(const QString& text, const CSrcLoc& scope);
    /// A value object has a name or, failing that, a type text.
    bool IsValid() const;
    static const CSymbol& GetInvalid();

    /// Where the value lives now: members and pointer targets resolved against
    /// their parents, functions at their start address.
    ELF_SYM_LOC GetLocation() const;
    /// The location in a given call frame: a local's record for the frame's
    /// code address, its frame-relative pieces resolved in that frame.
    ELF_SYM_LOC GetLocationInFrame(const CSymbolFrame& frame) const;
    /// The location as the program file gives it in the frame, not yet
    /// resolved against the frame's registers (keptThroughCall: see
    /// CSymbolFrame::Resolve).
    ELF_SYM_LOC GetFileLocationInFrame(const CSymbolFrame& frame, bool* keptThroughCall) const;
    void SetLocation(const ELF_SYM_LOC& loc);
    /// Address of a single memory piece; -1 for any other location.
    uint64_t GetAddress() const;
    /// The bytes of [address, address + size) from the image when it covers
    /// them, else from the target; empty when neither can give them. A
    /// constant-value location gives its own bytes; an array gives its address.
    QByteArray ReadValueBytesFromImage(uint64_t address, uint64_t size, const CExprItem& image) const;
    /// Stores new value bytes; true when they differ from the held ones.
    bool CompareValue(const QByteArray& bytes);
    /// The held bytes (value, else constant value) as an unsigned number; a
    /// bit-field's bits alone when asked. An array's value is its address.
    uint64_t ReadValue(bool* ok, bool applyBitField = true) const;
    /// As ReadValue, extended by the type's signedness (signed bit-fields too).
    int64_t ReadRawValue(bool* ok, bool applyBitField = true) const;
    /// The held bytes as a double: floats by their format, integers by value.
    double GetValueAsDouble(bool* ok) const;
    /// The value as a number of the widest floating type: a float's, a double's
    /// and a binary128 long double's exactly, an integer's by its signedness.
    UtilQuad GetValueAsReal(bool* ok) const;
    /// A constant: a constant-value location or constant bytes.
    bool HasConstValue() const;

    /// Members: data members then base-class parts of structures, classes and
    /// unions; elements (asElement, flat over all dimensions) or sub-arrays of
    /// arrays; targets of pointers (any index) and references (index 0). Made
    /// on first request and kept; the invalid symbol when none can be made
    /// (also SYM_MAX_MEMBER_DEPTH levels down).
    CSymbol& GetMember(int index, bool asElement);
    /// The member reached by name, through base classes and unnamed members.
    CSymbol& FindMember(const QString& name);
    /// "[1][3]" for flat index 7 of a 3 x 4 array.
    static QString GetArrayIndexText(const DataType& type, int flatIndex);
    /// The first type entry of the program file with that name; 0 when none.
    static ELF_SYM_HANDLE FindTypeHandleByName(const QString& name);
    /// The member (at any depth) made so far whose serial number is `serial`;
    /// the invalid symbol when none has it.
    CSymbol& FindBySerial(uint64_t serial, int depth = 0);
    /// Forgets the value bytes and character texts, of the members too.
    void ClearValues();
    /// The parent: the explicit one when set, else the one that made this
    /// member; null for a detached symbol unless includeDetached.
    const CSymbol* GetParent(bool includeDetached = true) const;
    /// The top-most ancestor through GetParent(false); the symbol itself when
    /// it has none.
    const CSymbol& GetRoot() const;
    /// The number of ancestors through GetParent(), counted up to SYM_MAX_MEMBER_DEPTH.
    int GetDepth() const;
    /// The root is "this" or a symbol inside a function scope.
    bool IsLocal() const;
    /// A local's block or function holds the frame's code address (true for
    /// anything that is no local of the program file, and for members).
    bool InScopeOf(const CSymbolFrame& frame) const;
    /// Some ancestor up to (and including) the first detached one is a pointer:
    /// the value lies where a pointer points.
    bool IsPointerTarget() const;
    /// Detaches the symbol from its parents for good (SYMFLAG_DETACHED).
    void SetFlag();
    bool IsDetached() const { return (flags & SYMFLAG_DETACHED) != 0; }
    /// Gives the symbol its own copy of `p` as parent (an invalid `p` clears it).
    void SetParent(const CSymbol& p);
    void SetName(const QString& n);
    const QString& GetName() const { return name; }

    /// The text that names this value in an expression: members read through
    /// their parents ("s.m", "p->m", "a[1][2]", "*p").
    QString GetCachedExpressionText() const;
    QString GetTypeText(int language) const { return type.GetTypeText(language); }

    /// The name, or "<<anonymous>_N>" for the N-th unnamed member of its parent.
    QString GetDisplayName() const;
    /// Unnamed or not yet made members before this one in its parent.
    uint32_t GetAnonymousOrdinal() const;
    /// The type text as a window shows it (SYM_SpellTypeText; Rust's as it is); a
    /// bit-field's with its bit range ("unsigned int[6:4]").
    QString GetTypeTextWithBits(int language) const;
    /// 15 pointer-like, 16 enumeration, else the base-type code, or 0.
    uint32_t GetValueClass() const;
    /// Whether the value is also shown as characters (by the text preferences).
    bool ShowsText() const;
    /// Whether a value can be shown: a location or constant, and its bytes.
    bool HasValue() const;
    /// Where the value lives: an address, a register ("R7+10"), "const",
    /// "<null>" or "<outofscope>".
    QString GetLocationText(bool grouping, bool prefix) const;
    /// The value in a display format (0 default, 16, 10, 8 character, 2) as a
    /// user edits it; empty when there is no value.
    QString GetPlainValueText(int format) const;
    /// The value with decorations: a character in parentheses, a string in
    /// quotes, the symbol a pointer points to; empty when there is no value.
    QString FormatValueText(int format, bool prefix, bool withText, bool grouping, bool symbolic) const;
    /// Builds the character text of the bytes (escapes, "..." when no end was read).
    void FormatCharText(const QByteArray& bytes);
    /// A text typed for this value as its bytes (a bit-field's container with
    /// the new bits, a function pointer's function); the text's own bytes with
    /// isText when it is no number.
    QByteArray TextToValueBytes(const QString& text, int format, bool* isText) const;
    /// A long double of 16 bytes (RISC-V's binary128), which no 64-bit number holds.
    bool IsQuad() const;
    /// The address of the function a text names (or a number inside one) as
    /// the 8 bytes of a function pointer; empty, with a warning in the log,
    /// when no function has that name.
    QByteArray ParseFunctionPointerText(const QString& text) const;
    /// The pointed-to subroutine type of a function pointer; 0 for any other value.
    ELF_SYM_HANDLE FunctionTypeHandle() const;

    /// The expression text through the parents ("(s).x", "a[3]", "(p)->y"),
    /// base-class parts left out; depth counts the levels already written.
    QString GetExpressionText(int depth) const;
    /// One line for a tool tip: "[1, 2, 3]", "{x = 1, s = {struct}}", or the
    /// value text; stops with "..." at max elements or where the text no
    /// longer fits. Works on copies of the members and refreshes the values.
    QString GetValueSummary(int format, int max);
    /// The tool tip rows of the value (title, Dec/Hex or Value, Character or
    /// Text, Location, Size, Type, and the scope when asked).
    SymbolToolTip GetToolTipRows(bool withScope);
    /// Fills the application's tool tip with the rows; the result is an empty text.
    QVariant GetToolTipText(bool withScope);
    /// The bytes of the value read from the target at its current location.
    QByteArray ReadValueBytes() const;
    /// Up to the string display limit of bytes at a pointer's value or an
    /// array's address; empty when they cannot be read.
    QByteArray ReadStringBytes() const;

    uint32_t serial = 0;
    ELF_SYM_HANDLE handle = 0;
    QString name;
    QString exprText;
    uint32_t symTag = 0;
    uint32_t typeTag = 0;
    /// SYMFLAG_* bits.
    uint32_t flags = 0;
    DataType type;
    uint32_t elfClass = 0;
    uint64_t size = 0;
    uint64_t bitSize = 0;
    uint64_t bitOffset = 0;
    uint32_t memberCount = 0;
    uint32_t baseCount = 0;
    int32_t index = 0;
    bool allowNullTarget = false;
    /// The stored location is final (not looked up again per frame).
    bool locationFixed = false;
    QByteArray value;
    QByteArray constValue;
    /// Enumerator names of an enumeration value, by value (shared by copies).
    std::shared_ptr<const std::map<int64_t, QString>> enumerators;
    /// The character text of a string or character value (FormatCharText).
    QByteArray text;
    /// The text was read: an empty one is an empty string (a pointer to a NUL).
    bool textRead = false;
    ELF_SYM_LOC location{};
    /// The object that made this member (owner of this one); not owned.
    CSymbol* parent = nullptr;
    std::shared_ptr<const CSymbol> explicitParent;
    std::map<int, std::unique_ptr<CSymbol>> members;

private:
    CSymbol(const CSymbol& other, CSymbol* owner);
    void CopyFrom(const CSymbol& other);
    void MoveFrom(CSymbol& other);
    void InitCounts();
    void InitFromHandle(ELF_SYM_HANDLE h, uint64_t pc);
    void InitEnumerators(ELF_SYM_HANDLE typeHandle);
    QString EnumeratorName(uint64_t bits) const;
    uint64_t ReadForFormat(int format, bool* ok) const;
    CSymbol CreateArrayElement(int i);
    CSymbol CreateSubArray(int i);
    CSymbol CreatePointerTarget(int i);
    CSymbol CreateBaseClassMember(int b);
    CSymbol MakeFromTypeHandle(ELF_SYM_HANDLE t, const DataType& fallback, int i);
    bool TakeTemplate(CSymbol& m, int i) const;
    ELF_SYM_HANDLE TargetTypeHandle() const;
    QString QuadText(int format, bool prefix) const;
    QString NumberText(uint64_t bits, int format, int digits, bool prefix, bool grouping) const;
};
