#pragma once
/// CBreakpoint: one code breakpoint as the breakpoint window, its model, its
/// dialog and the user file hold it: where it is (a code address or a source
/// location), how it may be implemented, its state, and the host-side extras
/// (condition, task filter, skip count, console and pop-up message, script
/// callback). Also its user-file line, the stop decision taken on the host when
/// the target hits it, and the coloured one-line description of its extras.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "device_types.h"
#include "elfw_src_loc.h"

/// One coloured piece of a description text.
struct TextColorRange {
    int32_t Start = 0;
    int32_t Length = 0;
    uint32_t Color = 0;  ///< 0xAARRGGBB
};

/// The keys of a breakpoint's user-file line, by key index.
enum BP_USER_FILE_KEY : int {
    BPK_LOCATION = 0,
    BPK_PERMITTED_IMPL,
    BPK_ACTUAL_IMPL,
    BPK_STATE,
    BPK_CONDITION,
    BPK_TRIGGER_ON_CHANGE,
    BPK_TASK_NAME,
    BPK_SKIP_COUNT,
    BPK_RELOAD_SKIP,
    BPK_CONSOLE_MSG,
    BPK_POPUP_MSG,
    BPK_SCRIPT_CALLBACK,
    BPK_SOURCE,
    BPK_COUNT
};
extern const char* const BreakpointUserFileKeys[BPK_COUNT];

/// What evaluating a condition gave: the expression did not parse, it failed
/// (with a reason), or its low 32 bits.
struct BpConditionValue {
    enum Kind { ParseError, EvalError, NoValue, Value } kind = NoValue;
    /// The value's bits (a "trigger on change" condition compares them).
    uint64_t value = 0;
    QString error;
    /// C's truth of the value in its own type (0.5 and 2^32 are true).
    bool truth = false;
};
/// Evaluates a condition text on the halted target. Replaceable for tests.
using BpConditionEvaluator = std::function<BpConditionValue(const QString& condition)>;
void SetBpConditionEvaluator(BpConditionEvaluator evaluator);  ///< null: the expression evaluator
/// The id of a task named by text (number or name) and the current task's id,
/// from the RTOS awareness; null when there is none (the filter then passes).
using BpTaskFilter = std::function<bool(const QString& taskName)>;
void SetBpTaskFilter(BpTaskFilter filter);

class CBreakpoint {
public:
    CBreakpoint() = default;
    CBreakpoint(U64 address, BP_STATES state, BP_TYPES permitted);

    U64 Address = kNone64;
    CSrcLoc SrcLoc{};
    uint32_t PermittedImpl = BP_TYPE_ANY;
    int32_t ActualImpl = BP_TYPE_HARD;
    uint32_t State = BP_STATE_OFF;
    U64 HitCount = 0;
    /// The condition's value at the last hit; none before the first.
    std::optional<U64> LastValue;
    QString Condition;
    QString TaskName;
    uint8_t TriggerOnChange = 0;
    uint8_t ReloadSkip = 0;
    uint32_t SkipCount = 0;
    QString ConsoleMsg;
    QString PopupMsg;
    QString ScriptCallback;
    QString SourceText;
    uint8_t IsSrcLocMember = 0;

    /// A valid source location, or an address.
    bool IsValid() const;
    bool HasValidSrcLoc() const;
    /// Condition, task filter or positive skip count: hits are decided on the host.
    bool NeedsHostCheck() const;
    /// Takes the other record's value for every user field still at its default.
    void FillUnset(const CBreakpoint& other);

    /// The path form of a valid location, else "0x" and the full-width address.
    QString GetLocationText() const;
    QString GetUserFileValue(int keyIndex) const;
    QString ToUserFileLine() const;
    static CBreakpoint FromUserFileLine(const QString& line);
    bool SetUserFileValue(int keyIndex, const QString& value);
    bool ParseImplType(const QString& value);

    /// The host's decision for one hit (HitCount already counts it). Updates
    /// LastValue, which a trigger-on-change condition compares against.
    bool ShouldStop();
    bool EvalCondition();
    /// The "Extras" text; coloured pieces are appended to `formats`.
    QString GetDescription(QList<TextColorRange>* formats) const;
};
