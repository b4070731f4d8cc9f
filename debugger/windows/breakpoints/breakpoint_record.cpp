/*
 * Converts a breakpoint record to and from its user-file line, decides on the host whether a hit
 * keeps the target halted, and words the record's extras for display. Writing leaves out fields at
 * their defaults, and reading starts from a default record, so the two depend on the same
 * defaults. The stop decision goes through skip count, task filter and condition in that order,
 * and the condition leaves its value in the record for the next hit. The condition evaluator and
 * the task filter are process-wide and replaceable; without an installed evaluator the expression
 * evaluator does the work.
 */
#include "breakpoint_record.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "app_log.h"
#include "bp_locations.h"
#include "bp_user_file.h"
#include "device.h"
#include "enum_names.h"
#include "expression.h"
#include "preference_colors.h"
#include "symbol.h"

// Indexed by BP_USER_FILE_KEY, so the order must follow the enum. The reader matches these texts
// exactly: changing one makes it ignore that field in files already written.
const char* const BreakpointUserFileKeys[BPK_COUNT] = {
    "Breakpoint",   "Permitted Impl.", "Actual Impl.", "State",    "Condition",      "TriggerOnChange", "TaskName",
    "SkipCount",    "ReloadSkip",      "ConsoleMsg",   "PopupMsg", "ScriptCallback", "Source"};

namespace {

// The fields that go into the file, location first. The actual implementation and the source text
// are not listed and so are not saved.
const int kWriteOrder[] = {BPK_LOCATION,  BPK_PERMITTED_IMPL, BPK_STATE,       BPK_CONDITION,
                           BPK_TRIGGER_ON_CHANGE, BPK_TASK_NAME, BPK_SKIP_COUNT, BPK_RELOAD_SKIP,
                           BPK_CONSOLE_MSG, BPK_POPUP_MSG, BPK_SCRIPT_CALLBACK};

// A static inside the function exists from the first call on, whichever file's start-up code makes
// that call. The reference lets the setter below replace it.
BpConditionEvaluator& Evaluator() {
    static BpConditionEvaluator evaluator;
    return evaluator;
}
BpTaskFilter& TaskFilter() {
    static BpTaskFilter filter;
    return filter;
}

// The result starts as NoValue and gets another kind only when a step fails or the last one
// succeeds, so each early return already carries the right kind.
BpConditionValue EvaluateWithExpression(const QString& condition) {
    BpConditionValue r;
    CExpression expr(condition);
    if (expr.GetStatus() < 0) {
        r.kind = BpConditionValue::ParseError;
        r.error = expr.GetErrorText();
        return r;
    }
    if (expr.Evaluate(CSrcLoc{}) < 0) {
        r.kind = BpConditionValue::EvalError;
        r.error = expr.GetErrorText();
        return r;
    }
    const CSymbol& result = expr.GetResult();
    bool ok = false;
    const uint64_t v = result.ReadValue(&ok);
    if (!ok) return r;  // no value
    // The truth is asked of the expression because bits alone do not give it: a floating -0.0 has
    // its sign bit set, yet is false in C.
    if (expr.ResultTruth(&r.truth) < 0) {
        r.kind = BpConditionValue::EvalError;
        r.error = expr.GetErrorText();
        return r;
    }
    r.kind = BpConditionValue::Value;
    // A value wider than 8 bytes (a quad long double) changes as its bytes do.
    const QByteArray& bytes = result.value.isEmpty() ? result.constValue : result.value;
    r.value = bytes.size() > 8 ? uint64_t(qHash(bytes)) : v;
    return r;
}

// Text that is no decimal number, is negative or does not fit 32 bits gives 0: "12" gives 12,
// while "-1" and "0x10" give 0.
uint32_t ParseUnsigned(const QString& text) {
    bool ok = false;
    const uint32_t v = text.trimmed().toUInt(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

void SetBpConditionEvaluator(BpConditionEvaluator evaluator) { Evaluator() = std::move(evaluator); }
void SetBpTaskFilter(BpTaskFilter filter) { TaskFilter() = std::move(filter); }

CBreakpoint::CBreakpoint(U64 address, BP_STATES state, BP_TYPES permitted)
    : Address(address), PermittedImpl(permitted), State(state) {}

bool CBreakpoint::HasValidSrcLoc() const { return SrcLoc.IsValid(); }
bool CBreakpoint::IsValid() const { return HasValidSrcLoc() || Address != kNone64; }
// The count is read as signed, as in ShouldStop and GetDescription, so a value with its top bit
// set means no skipping.
bool CBreakpoint::NeedsHostCheck() const {
    return int32_t(SkipCount) > 0 || !TaskName.isEmpty() || !Condition.isEmpty();
}

// A field counts as unset when it equals that of a default record, so one deliberately set to its
// default is overwritten too. The source location, actual implementation, hit count, last value,
// source text and member mark are not taken over.
void CBreakpoint::FillUnset(const CBreakpoint& o) {
    const CBreakpoint d;
    if (Address == d.Address) Address = o.Address;
    if (State == d.State) State = o.State;
    if (PermittedImpl == d.PermittedImpl) PermittedImpl = o.PermittedImpl;
    if (Condition == d.Condition) Condition = o.Condition;
    if (TriggerOnChange == d.TriggerOnChange) TriggerOnChange = o.TriggerOnChange;
    if (ReloadSkip == d.ReloadSkip) ReloadSkip = o.ReloadSkip;
    if (SkipCount == d.SkipCount) SkipCount = o.SkipCount;
    if (TaskName == d.TaskName) TaskName = o.TaskName;
    if (ConsoleMsg == d.ConsoleMsg) ConsoleMsg = o.ConsoleMsg;
    if (PopupMsg == d.PopupMsg) PopupMsg = o.PopupMsg;
    if (ScriptCallback == d.ScriptCallback) ScriptCallback = o.ScriptCallback;
}

// A record without any place gives the text of kNone64. ToUserFileLine finds the same text in a
// default record and leaves the key out.
QString CBreakpoint::GetLocationText() const {
    return HasValidSrcLoc() ? SrcLoc.ToPathString() : BpFullAddrText(Address);
}

// Free texts are quoted, while enum names and numbers are written bare. An unknown index gives an
// empty text, which the writer skips.
QString CBreakpoint::GetUserFileValue(int keyIndex) const {
    switch (keyIndex) {
    case BPK_LOCATION: return QuoteUserFileValue(GetLocationText());
    case BPK_PERMITTED_IMPL: return QString::fromLatin1(BreakpointTypeToText(int(PermittedImpl)));
    case BPK_ACTUAL_IMPL: return QString::fromLatin1(BreakpointTypeToText(ActualImpl));
    case BPK_STATE: return QString::fromLatin1(BreakpointStateToText(int(State)));
    case BPK_CONDITION: return QuoteUserFileValue(Condition, true);
    case BPK_TRIGGER_ON_CHANGE: return QString::number(TriggerOnChange ? 1 : 0);
    case BPK_TASK_NAME: return QuoteUserFileValue(TaskName);
    case BPK_SKIP_COUNT: return QString::number(SkipCount);
    case BPK_RELOAD_SKIP: return QString::number(ReloadSkip ? 1 : 0);
    case BPK_CONSOLE_MSG: return QuoteUserFileValue(ConsoleMsg);
    case BPK_POPUP_MSG: return QuoteUserFileValue(PopupMsg);
    case BPK_SCRIPT_CALLBACK: return QuoteUserFileValue(ScriptCallback);
    case BPK_SOURCE: return QuoteUserFileValue(SourceText.simplified());
    default: return QString();
    }
}

QString CBreakpoint::ToUserFileLine() const {
    const CBreakpoint d;
    QString line;
    for (int key : kWriteOrder) {
        const QString value = GetUserFileValue(key);
        // The comparison is made on the written texts. A skip count of 3 is saved, while 0 equals
        // the default and is dropped; the reader gets 0 back from its fresh record.
        if (value.isEmpty() || value == d.GetUserFileValue(key)) continue;
        AppendUserFilePair(line, QString::fromLatin1(BreakpointUserFileKeys[key]), value);
    }
    return line;
}

// A damaged piece costs only itself: it is logged and the remaining pairs are still read.
CBreakpoint CBreakpoint::FromUserFileLine(const QString& line) {
    CBreakpoint bp;
    for (const UserFilePair& p : SplitUserFileLine(line)) {
        if (!p.hasEquals) {
            LogInfo(QStringLiteral("Syntax error in user preference file (.hdebug.user): ") + p.raw.trimmed());
            continue;
        }
        // An unknown key keeps -1, which SetUserFileValue ignores, so the rest of the line still
        // loads.
        int index = -1;
        for (int i = 0; i < BPK_COUNT; ++i)
            if (p.key == QLatin1String(BreakpointUserFileKeys[i])) index = i;
        bp.SetUserFileValue(index, p.value);
    }
    return bp;
}

// Only the low byte of the parsed number is kept, so 0x102 would be taken as 2. Refused text sets
// BP_TYPE_ANY instead of keeping the earlier value.
bool CBreakpoint::ParseImplType(const QString& value) {
    const int64_t v = ParseEnumText(value);
    if (v >= 0 && (v & 0xFF) <= BP_TYPE_MIXED) {
        PermittedImpl = uint32_t(v & 0xFF);
        return true;
    }
    PermittedImpl = BP_TYPE_ANY;
    LogWarning(QStringLiteral("configuration error. not a valid breakpoint type ") + value);
    return false;
}

// `value` is already unquoted and unescaped (SplitUserFileLine).
bool CBreakpoint::SetUserFileValue(int keyIndex, const QString& value) {
    switch (keyIndex) {
    // The address form is tried first, and whatever is not an address is parsed as a source
    // location. Each branch resets the other field, so the record ends up with one kind of place.
    // The result is true either way; IsValid tells whether the text gave a place.
    case BPK_LOCATION: {
        uint64_t addr = 0;
        if (BpParseAddrText(value, &addr)) {
            Address = addr;
            SrcLoc = CSrcLoc{};
        } else {
            SrcLoc = BpParseSrcLocText(value);
            Address = kNone64;
        }
        return true;
    }
    case BPK_PERMITTED_IMPL:
    case BPK_ACTUAL_IMPL: return ParseImplType(value);
    case BPK_STATE: {
        const int64_t v = ParseEnumText(value);
        if (v >= 0 && (v & 0xFF) <= 6) {
            State = uint32_t(v & 0xFF);
            return true;
        }
        // Unreadable text switches the point off whatever state it had.
        State = BP_STATE_OFF;
        LogWarning(QStringLiteral("configuration error. not a valid breakpoint state ") + value);
        return false;
    }
    case BPK_CONDITION: Condition = value; return true;
    case BPK_TASK_NAME: TaskName = value; return true;
    case BPK_CONSOLE_MSG: ConsoleMsg = value; return true;
    case BPK_POPUP_MSG: PopupMsg = value; return true;
    case BPK_SCRIPT_CALLBACK: ScriptCallback = value; return true;
    case BPK_TRIGGER_ON_CHANGE: TriggerOnChange = ParseUnsigned(value) != 0; return true;
    case BPK_RELOAD_SKIP: ReloadSkip = ParseUnsigned(value) != 0; return true;
    case BPK_SKIP_COUNT: SkipCount = ParseUnsigned(value); return true;
    default: return false;
    }
}

// The order matters: the condition comes last, so hits skipped by count or made by another task
// neither evaluate it nor change LastValue.
bool CBreakpoint::ShouldStop() {
    const int32_t n = int32_t(SkipCount);
    // With a count of 3, hits 1 to 3 are skipped and hit 4 goes on. Without reload every later hit
    // goes on too, since 3 >= 5 is false; with reload hits 5 to 7 are skipped again, and 8 goes on
    // because 8 % 4 is 0.
    if (n > 0 && (ReloadSkip || U64(n) >= HitCount) && HitCount % (U64(n) + 1) != 0) return false;
    // Without an installed filter a task name does not hold back any hit.
    if (!TaskName.isEmpty() && TaskFilter() && !TaskFilter()(TaskName)) return false;
    return EvalCondition();
}

bool CBreakpoint::EvalCondition() {
    if (Condition.isEmpty()) return true;
    const BpConditionValue r = Evaluator() ? Evaluator()(Condition) : EvaluateWithExpression(Condition);
    switch (r.kind) {
    case BpConditionValue::ParseError:
    case BpConditionValue::EvalError:
        // A condition that cannot be decided stops the target and says why, rather
        // than letting it run past the place the user wanted to look at.
        LogWarning(QStringLiteral("Breakpoint condition \"%1\" cannot be evaluated: %2. The target stays halted.")
                       .arg(Condition, r.error.isEmpty() ? QStringLiteral("error") : r.error));
        return true;
    // An expression that yields no value counts as met and leaves LastValue alone.
    case BpConditionValue::NoValue: return true;
    case BpConditionValue::Value: break;
    }
    // The old value must be copied before it is overwritten. It is stored for plain conditions as
    // well, so a condition switched to trigger on change already has something to compare with.
    const std::optional<U64> previous = LastValue;
    LastValue = r.value;
    if (!TriggerOnChange) return r.truth;
    // The first evaluation only learns the value; later ones stop on a change.
    return previous && *previous != r.value;
}

namespace {

struct DescriptionColors {
    uint32_t label = 0, value = 0, plain = 0;
};

// Worked out on the first call and kept for the run. Black stands in when no GUI application
// exists, as there is no palette to ask then.
DescriptionColors Colors() {
    static DescriptionColors c = [] {
        DescriptionColors d;
        const QColor text = qGuiApp ? QGuiApplication::palette().color(QPalette::Active, QPalette::Text) : QColor(Qt::black);
        d.plain = text.rgba();
        d.label = GuiUtil::ShiftColor(text, 110).rgba();
        d.value = GuiUtil::GetPreferenceColor(COLOR_SYNTAX_KEYWORD).darker(115).rgba();
        return d;
    }();
    return c;
}

}  // namespace

// A condition x > 3, task main and skip count 2 give "When x > 3 in task main and 2 skipped". The
// words that join the parts depend on whether any text precedes them.
QString CBreakpoint::GetDescription(QList<TextColorRange>* formats) const {
    const DescriptionColors colors = Colors();
    QString text;
    auto piece = [&](const QString& s, uint32_t color) {
        // The range must be recorded before the text is appended, because its start is the current
        // length. Plain or empty pieces get no range.
        if (formats && color != colors.plain && !s.isEmpty())
            formats->append(TextColorRange{int32_t(text.size()), int32_t(s.size()), color});
        text += s;
    };
    auto label = [&](const QString& s) { piece(s, colors.label); };
    auto value = [&](const QString& s) { piece(s, colors.value); };
    auto separator = [&] {
        if (!text.isEmpty()) text += QStringLiteral(", ");
    };
    if (!Condition.isEmpty()) {
        label(QStringLiteral("When"));
        value(u' ' + Condition);
        if (TriggerOnChange) value(QStringLiteral(" changes"));
    }
    if (!TaskName.isEmpty()) {
        label(text.isEmpty() ? QStringLiteral("Task ") : QStringLiteral(" in task "));
        value(TaskName);
    }
    if (int32_t(SkipCount) > 0) {
        if (!text.isEmpty()) {
            label(QStringLiteral(" and "));
            value(QString::number(SkipCount) + QStringLiteral(" skipped"));
        } else {
            value(QStringLiteral("Skip ") + QString::number(SkipCount));
        }
        if (ReloadSkip) value(QStringLiteral(" (reload)"));
    }
    if (!ScriptCallback.isEmpty()) {
        separator();
        label(QStringLiteral("call "));
        value(ScriptCallback);
    }
    if (!ConsoleMsg.isEmpty() || !PopupMsg.isEmpty()) {
        separator();
        label(QStringLiteral("show "));
        value(QStringLiteral("message"));
    }
    const bool connected = CDevice::GetInstance() && CDevice::GetInstance()->connected.load();
    // Connected, the implementation actually used is shown unless it is hardware; otherwise the
    // permitted one is shown unless any is allowed. -1 means there is nothing worth naming.
    const int impl = connected ? (ActualImpl != BP_TYPE_HARD ? ActualImpl : -1)
                               : (PermittedImpl != BP_TYPE_ANY ? int(PermittedImpl) : -1);
    if (impl >= 0) {
        separator();
        label(QStringLiteral("Type="));
        value(EnumNameToDisplayText(BreakpointTypeToText(impl)));
    }
    if (!SourceText.isEmpty()) {
        separator();
        label(SourceText);
    }
    return text;
}
