// Breakpoint records: user-file lines written and read back (texts with commas,
// quotes and backslashes, 64-bit addresses, old lines), and the host's stop
// decision (skip counts, conditions that fail, 2^32, trigger on change).
#include <gtest/gtest.h>

#include <cstring>

#include "breakpoint_record.h"
#include "bp_user_file.h"
#include "enum_names.h"
#include "point_entries.h"

namespace {

struct ExtrasCase {
    const char* name;
    QString condition, task, console, popup, callback;
};

// Each text holds characters that the line format itself uses: commas between pairs, the equals
// sign, quotes and backslashes. A record passes through ToUserFileLine and FromUserFileLine and
// must come back with the same fields, so a change to the quoting on one side only shows up here.
TEST(BreakpointUserFile, ExtrasSurviveTheRoundTrip) {
    const ExtrasCase cases[] = {
        {"plain", "NumPrimes == 100", "Idle", "hit", "stop", "OnHit"},
        {"commas", "f(a, b) > 1", "task, two", "a, b, c", "x,y", "cb"},
        {"quotes", "s == \"x\"", "\"quoted\"", "say \"hi\"", "\"", "q"},
        {"backslashes", "p == '\\\\'", "t\\1", "C:\\work\\app, main.c", "end\\", "b"},
        {"equals and blanks", "a = = b", " lead", "k=v, x = y", "  ", "cb"},
    };
    for (const ExtrasCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBreakpoint bp(0x08000100, BP_STATE_ON, BP_TYPE_SOFT);
        bp.Condition = c.condition;
        bp.TaskName = c.task;
        bp.ConsoleMsg = c.console;
        bp.PopupMsg = c.popup;
        bp.ScriptCallback = c.callback;
        bp.SkipCount = 2;
        bp.ReloadSkip = 1;
        bp.TriggerOnChange = 1;
        // Written and read in one step: a failure below does not tell which of the two directions
        // lost the text.
        const CBreakpoint back = CBreakpoint::FromUserFileLine(bp.ToUserFileLine());
        EXPECT_EQ(back.Address, 0x08000100u);
        EXPECT_EQ(back.State, BP_STATE_ON);
        EXPECT_EQ(back.PermittedImpl, BP_TYPE_SOFT);
        EXPECT_EQ(back.Condition, c.condition);
        EXPECT_EQ(back.TaskName, c.task);  // leading blanks too: the value is quoted
        EXPECT_EQ(back.ConsoleMsg, c.console);
        EXPECT_EQ(back.PopupMsg, c.popup);
        EXPECT_EQ(back.ScriptCallback, c.callback);
        EXPECT_EQ(back.SkipCount, 2u);
        EXPECT_EQ(back.ReloadSkip, 1);
        EXPECT_EQ(back.TriggerOnChange, 1);
    }
}

TEST(BreakpointUserFile, LineFormAndOldLines) {
    // The lines below spell enum values by name, so the registry is set up before they are written
    // or read.
    InitEnumRegistry();
    // A record without an address gives no line at all. QString() equals any empty string, so null
    // and empty both pass.
    EXPECT_EQ(CBreakpoint().ToUserFileLine(), QString());
    CBreakpoint bp(0x08000100, BP_STATE_ON, BP_TYPE_SOFT);
    bp.SkipCount = 2;
    bp.ReloadSkip = 1;
    // Fixes the key order, the eight-digit padding of a small address and the long enum names.
    // Extras left at their defaults, such as TriggerOnChange and Condition, are not written.
    EXPECT_EQ(bp.ToUserFileLine(),
              "Breakpoint=0x08000100, Permitted Impl.=BP_TYPE_SOFT, State=BP_STATE_ON, SkipCount=2, ReloadSkip=1");
    // Addresses keep all 64 bits, also on a 32-bit target.
    EXPECT_EQ(CBreakpoint::FromUserFileLine("Breakpoint=0x123456789ABCDEF0").Address, 0x123456789ABCDEF0ull);
    // Covers the writing side as well: an address cut to 32 bits on either way would come back as
    // 0x10.
    EXPECT_EQ(CBreakpoint::FromUserFileLine(CBreakpoint(0xFFFFFFFF00000010ull, BP_STATE_ON, BP_TYPE_ANY).ToUserFileLine())
                  .Address,
              0xFFFFFFFF00000010ull);

    // Expected results of reading. Enum values are accepted as BP_STATE_ON, as On or as a number;
    // state 6 is kept, while 7 falls back to 0. Keys are case-sensitive, so "condition=x" is
    // ignored, and blanks around an unquoted value are dropped. "Actual Impl." alone fills
    // PermittedImpl. A backslash before a letter, as in C:\dir\x, stays as it is.
    struct Row {
        const char* line;
        uint32_t state, impl;
        const char* condition;
        const char* task;
    } rows[] = {
        // lines as older versions wrote them: quoted only for blanks, nothing escaped
        {"Breakpoint=0x08000100, State=BP_STATE_ON, Condition=\"i > 3\", TaskName=\"Idle task\"", 1, 0, "i > 3",
         "Idle task"},
        {"Breakpoint=0x08000100, State=On, Permitted Impl.=Software", 1, 2, "", ""},
        {"Breakpoint=0x08000100, Actual Impl.=BP_TYPE_FLASH", 0, 3, "", ""},
        {"Breakpoint=0x08000100, State=7", 0, 0, "", ""},
        {"Breakpoint=0x08000100, State=6", 6, 0, "", ""},
        {"Breakpoint=0x08000100, condition=x, TaskName = Idle ", 0, 0, "", "Idle"},
        {"Breakpoint=0x08000100, Condition=\"C:\\dir\\x\"", 0, 0, "C:\\dir\\x", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        const CBreakpoint b = CBreakpoint::FromUserFileLine(QString::fromUtf8(r.line));
        EXPECT_EQ(b.Address, 0x08000100u);
        EXPECT_EQ(b.State, r.state);
        EXPECT_EQ(b.PermittedImpl, r.impl);
        EXPECT_EQ(b.Condition, QString::fromUtf8(r.condition));
        EXPECT_EQ(b.TaskName, QString::fromUtf8(r.task));
    }
}

TEST(BreakpointUserFile, SplitKeepsQuotedCommas) {
    // A comma splits only outside quotes, and an escaped quote does not end the quoted part. The
    // bare C still counts as a pair, without an equals sign, which makes four.
    const QList<UserFilePair> pairs = SplitUserFileLine("A=\"x, y\", B=\"a\\\"b, c\", C, D=1");
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0].value, "x, y");
    EXPECT_EQ(pairs[1].value, "a\"b, c");
    EXPECT_FALSE(pairs[2].hasEquals);
    EXPECT_EQ(pairs[3].value, "1");
}

// The evaluator stands in for the target: each call answers the next value.
struct ConditionScript {
    QList<BpConditionValue> answers;
    // Index of the next answer, advanced by each evaluation.
    int calls = 0;
};

// The last member is the truth of the value, held apart from its bits because the two can differ
// for a double.
BpConditionValue Value(uint64_t v) { return {BpConditionValue::Value, v, {}, v != 0}; }
// A double's bits, true as C tests it.
BpConditionValue Real(double d) {
    uint64_t bits = 0;
    // Copies the representation; a cast would turn 0.5 into 0. For -0.0 the bits are
    // 0x8000000000000000, not zero, yet the value is false.
    std::memcpy(&bits, &d, sizeof bits);
    return {BpConditionValue::Value, bits, {}, d != 0};
}

TEST(BreakpointStopDecision, SkipCountsAndConditions) {
    struct Row {
        const char* name;
        uint32_t skip;
        bool reload;
        // Entry 0 belongs to hit 1. With a skip of 2 and reload, two hits are skipped before every
        // stop, so hits 3, 6 and 9 stop; without reload every hit from the third on does.
        QList<bool> stopsForHits1To9;
    } rows[] = {
        {"no skip", 0, false, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"skip 2", 2, false, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"skip 2 reload", 2, true, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"negative skip is none", 0xFFFFFFFFu, false, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    SetBpConditionEvaluator(nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CBreakpoint bp(0x100, BP_STATE_ON, BP_TYPE_ANY);
        bp.SkipCount = r.skip;
        bp.ReloadSkip = r.reload;
        for (int hit = 1; hit <= 9; ++hit) {
            // The record does not count hits here; the test sets the number, starting at 1, before
            // each decision.
            bp.HitCount = U64(hit);
            EXPECT_EQ(bp.ShouldStop(), r.stopsForHits1To9[hit - 1]) << "hit " << hit;
        }
    }
}

TEST(BreakpointStopDecision, ConditionValues) {
    // With trigger on change the first evaluation only sets the value to compare with, so 5, 5, 6,
    // 6, 0 stops at the third and fifth, the last one although 0 is false. All ones is an ordinary
    // value, not a mark for "none yet". 0.5 and 0.25 differ only in the upper 32 bits. An
    // evaluation that fails or gives no value stops.
    struct Row {
        const char* name;
        bool triggerOnChange;
        QList<BpConditionValue> answers;
        QList<bool> stops;
    } rows[] = {
        {"true and false", false, {Value(1), Value(0), Value(100)}, {1, 0, 1}},
        {"all 64 bits count (2^32 is true)", false, {Value(0x100000000ull)}, {1}},
        {"a double is true when not 0 (0.5, -0.0)", false, {Real(0.5), Real(-0.0)}, {1, 0}},
        {"a change above the low 32 bits (0.5 to 0.25)", true, {Real(0.5), Real(0.25), Real(0.25)}, {0, 1, 0}},
        {"a change to and from all ones", true, {Value(5), Value(~0ull), Value(7)}, {0, 1, 1}},
        {"parse error stops", false, {{BpConditionValue::ParseError, 0, "syntax"}}, {1}},
        {"evaluation error stops", false, {{BpConditionValue::EvalError, 0, "cannot read"}}, {1}},
        {"no integer value stops", false, {{BpConditionValue::NoValue, 0, {}}}, {1}},
        {"trigger on change", true, {Value(5), Value(5), Value(6), Value(6), Value(0)}, {0, 0, 1, 0, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto script = std::make_shared<ConditionScript>();
        script->answers = r.answers;
        // The evaluator stays installed after this statement, so it shares ownership of the
        // script. The condition's text is ignored; answers come by position.
        SetBpConditionEvaluator([script](const QString&) { return script->answers.value(script->calls++); });
        // One record serves the whole row, since a change is judged against the evaluation before;
        // a new row starts afresh.
        CBreakpoint bp(0x100, BP_STATE_ON, BP_TYPE_ANY);
        bp.Condition = "x";
        bp.TriggerOnChange = r.triggerOnChange;
        for (int i = 0; i < r.stops.size(); ++i) {
            bp.HitCount = U64(i + 1);
            EXPECT_EQ(bp.ShouldStop(), r.stops[i]) << "evaluation " << i;
        }
    }
    // Later tests must not run against the last row's script.
    SetBpConditionEvaluator(nullptr);
}

TEST(BreakpointDescription, ExtrasInOrder) {
    InitEnumRegistry();
    CBreakpoint bp;
    bp.Condition = "count > 3";
    bp.TriggerOnChange = 1;
    bp.TaskName = "Idle";
    bp.SkipCount = 2;
    bp.ReloadSkip = 1;
    bp.ScriptCallback = "OnHit";
    bp.ConsoleMsg = "m";
    bp.PermittedImpl = BP_TYPE_SOFT;
    bp.SourceText = "i++;";
    QList<TextColorRange> formats;
    // The console message appears only as "show message", without its text.
    EXPECT_EQ(bp.GetDescription(&formats),
              "When count > 3 changes in task Idle and 2 skipped (reload), call OnHit, show message, Type=Software, i++;");
    // Stops the test here, as formats[0] would be out of range in an empty list.
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats[0].Start, 0);
    EXPECT_EQ(formats[0].Length, 4);  // "When"
}

TEST(PointEntries, DataBreakpointAndTracepointLines) {
    InitEnumRegistry();
    EXPECT_EQ(WpToUserFileLine(WpEmpty()), QString());
    WP wp = WpEmpty();
    wp.Addr = 0x1234567800000040ull;  // 64-bit address and mask survive
    wp.AddrMask = 0xF00000000ull;
    wp.AccessType = AT_READ_WRITE;
    wp.AccessSize = AW_WORD;
    wp.Data = 0x12;
    wp.DataMask = 0xFF00;
    wp.State = BP_STATE_ON;
    const WP back = WpFromUserFileLine(WpToUserFileLine(wp));
    EXPECT_TRUE(WpSamePoint(back, wp)) << WpToUserFileLine(wp).toStdString();
    EXPECT_EQ(back.State, int32_t(BP_STATE_ON));
    // The description leaves out both masks, although they are set.
    EXPECT_EQ(WpGetDescription(wp), "Read/Write, 4 Bytes, Value = 0x12");

    QStringList args = {"0x4000", "0xFF", "AT_READ_WRITE", "AW_WORD"};
    WP fromArgs;
    EXPECT_EQ(WpFromCommandArgs(args, &fromArgs), 0);
    EXPECT_EQ(fromArgs.Addr, 0x4000u);
    EXPECT_EQ(fromArgs.AddrMask, 0xFFu);
    EXPECT_EQ(fromArgs.AccessType, AT_READ_WRITE);
    EXPECT_EQ(fromArgs.AccessSize, AW_WORD);
    // In these two calls the error code is the negated position of the bad argument: -2 for the
    // mask, -3 for the access type.
    EXPECT_EQ(WpFromCommandArgs({"0x4000", "zz"}, &fromArgs), -2);
    EXPECT_EQ(WpFromCommandArgs({"0x4000", "0", "nonsense"}, &fromArgs), -3);
    // Builds the entry anew, so the matches below do not depend on what the failed calls left in
    // fromArgs.
    EXPECT_TRUE(WpMatchesCommandArgs(fromArgs = [] {
        WP w = WpEmpty();
        w.Addr = 0x4000;
        w.AddrMask = 0xFF;
        w.AccessType = AT_READ_WRITE;
        w.AccessSize = AW_WORD;
        return w;
    }(), args));
    // Arguments left out match anything; one given argument that differs is enough to fail, as the
    // next check shows.
    EXPECT_TRUE(WpMatchesCommandArgs(fromArgs, {"0x4000"}));
    EXPECT_FALSE(WpMatchesCommandArgs(fromArgs, {"0x4000", "0xFF", "AT_READ_ONLY"}));

    EXPECT_EQ(TpToUserFileLine(TpEmpty()), QString());
    TP tp = TpEmpty();
    tp.Addr = 0x123456789ull;  // above 32 bits: still an address
    tp.Kind = TP_OP_STOP_TRACE;
    tp.State = BP_STATE_ON;
    EXPECT_EQ(TpToUserFileLine(tp), "Tracepoint=0x0000000123456789, Type=Stop, State=On");
    const TP tback = TpFromUserFileLine(TpToUserFileLine(tp));
    EXPECT_EQ(tback.Addr, tp.Addr);
    EXPECT_EQ(tback.Kind, TP_OP_STOP_TRACE);
    EXPECT_EQ(tback.State, BP_STATE_ON);
    // A type may be a number or a name in any case seen here, while an unknown state reads as off.
    EXPECT_EQ(TpFromUserFileLine("Tracepoint=0x100, Type=2").Kind, TP_OP_START_TRACE);
    EXPECT_EQ(TpFromUserFileLine("Tracepoint=0x100, Type=stop").Kind, TP_OP_STOP_TRACE);
    EXPECT_EQ(TpFromUserFileLine("Tracepoint=0x100, State=7").State, BP_STATE_OFF);
}

}  // namespace
