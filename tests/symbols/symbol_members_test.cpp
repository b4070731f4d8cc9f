// Members of value objects on a cross-built program (structures, a union,
// arrays, pointers): where each member lies, what it is called, how its
// expression text reads, and what the object operators refuse.
#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "expression.h"
#include "kelvo_test_support.h"
#include "symbol.h"

namespace {

QByteArray ReadFromImage(uint64_t address, uint64_t size) {
    const uint8_t* bytes = ELF_GetFileDataByAddr(address, address + size);
    return bytes ? QByteArray(reinterpret_cast<const char*>(bytes), int(size)) : QByteArray();
}

class SymbolMembers : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QStringLiteral(GLOBALS_ELF)), 0);
        SYM_SetMemoryReader(&ReadFromImage);
    }
    void TearDown() override {
        SYM_SetMemoryReader(nullptr);
        ELFW_Close();
    }
    static CSymbol Eval(const char* text) {
        CExpression e(QString::fromUtf8(text));
        const int32_t n = e.Evaluate(CSrcLoc{});
        EXPECT_GE(n, 0) << text << ": " << e.GetErrorText().toStdString();
        return e.GetResult();
    }
};

TEST(SymbolArrayIndexText, FlatIndexOverAllDimensions) {
    struct Case {
        const char* type;
        int flat;
        const char* text;
    } cases[] = {
        {"int [3][4]", 7, "[1][3]"}, {"int [3][4]", 0, "[0][0]"}, {"int [3][4]", 11, "[2][3]"},
        {"short [5]", 4, "[4]"},     {"char [2][3][4]", 23, "[1][2][3]"}, {"int", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSymbol::GetArrayIndexText(DataType(1, QString::fromUtf8(c.type), 0), c.flat),
                  QString::fromUtf8(c.text))
            << c.type << " " << c.flat;
}

TEST_F(SymbolMembers, ArrayElementsAndSubArrays) {
    CSymbol arr = Eval("g_arr");
    const uint64_t base = arr.GetAddress();
    ASSERT_NE(base, ~0ull);
    // Elements over all dimensions, and copies of the first for the later ones.
    for (int i : {0, 5, 11}) {
        CSymbol& e = arr.GetMember(i, true);
        ASSERT_TRUE(e.IsValid()) << i;
        EXPECT_EQ(e.GetAddress(), base + 4 * uint64_t(i)) << i;
        EXPECT_EQ(e.GetTypeText(ELF_SRC_LANG_CPP), QStringLiteral("int"));
    }
    EXPECT_EQ(arr.GetMember(5, true).GetName(), QStringLiteral("[1][1]"));
    EXPECT_EQ(arr.GetMember(5, true).GetCachedExpressionText(), QStringLiteral("g_arr[1][1]"));
    EXPECT_NE(arr.GetMember(0, true).serial, arr.GetMember(5, true).serial);
    EXPECT_FALSE(arr.GetMember(12, true).IsValid());

    CSymbol arr2 = Eval("g_arr");
    for (int i = 0; i < 3; ++i) {
        CSymbol& row = arr2.GetMember(i, false);
        EXPECT_EQ(row.GetName(), QStringLiteral("[%1]").arg(i));
        EXPECT_EQ(row.size, 16u);
        EXPECT_EQ(row.GetAddress(), base + 16 * uint64_t(i));
        CSymbol& cell = row.GetMember(2, false);
        EXPECT_EQ(cell.GetAddress(), base + 16 * uint64_t(i) + 8);
        EXPECT_EQ(cell.GetCachedExpressionText(), QStringLiteral("g_arr[%1][2]").arg(i));
    }
}

TEST_F(SymbolMembers, UnionMembersShareTheStartAndPointersTakeAnyIndex) {
    CSymbol word = Eval("g_word");
    ASSERT_EQ(word.memberCount, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(word.GetMember(i, true).GetAddress(), word.GetAddress()) << i;

    CSymbol ptr = Eval("g_ptr");
    bool ok = false;
    const uint64_t target = ptr.ReadValue(&ok);
    ASSERT_TRUE(ok);
    CSymbol& fifth = ptr.GetMember(5, true);
    EXPECT_EQ(fifth.GetName(), QStringLiteral("[5]"));
    EXPECT_EQ(fifth.GetAddress(), target + 20);
    EXPECT_EQ(ptr.GetMember(0, true).GetCachedExpressionText(), QStringLiteral("g_ptr[0]"));
    EXPECT_EQ(ptr.GetMember(5, true).GetCachedExpressionText(), QStringLiteral("g_ptr[5]"));
}

// The root of a member is the object it was reached from; a member lies where
// a pointer points when a pointer is on its way up; a detached copy stands on
// its own. Globals are not local; "this" always is.
TEST_F(SymbolMembers, RootsLocalityAndPointerTargets) {
    CSymbol head = Eval("g_head");
    CSymbol& node = head.GetMember(0, true);
    CSymbol& val = node.FindMember(QStringLiteral("val"));
    ASSERT_TRUE(val.IsValid());
    EXPECT_EQ(val.GetRoot().GetName(), QStringLiteral("g_head"));
    EXPECT_EQ(&node.GetRoot(), &head);
    EXPECT_TRUE(node.IsPointerTarget());
    EXPECT_TRUE(val.IsPointerTarget());
    EXPECT_FALSE(head.IsPointerTarget());
    EXPECT_FALSE(val.IsLocal());

    CSymbol pts = Eval("g_pts");
    CSymbol& y = pts.GetMember(1, true).FindMember(QStringLiteral("y"));
    EXPECT_EQ(&y.GetRoot(), &pts);
    EXPECT_FALSE(y.IsPointerTarget()) << "an array element is no pointer target";
    EXPECT_EQ(&pts.GetRoot(), &pts);

    CSymbol detached = val;
    ASSERT_NE(detached.GetParent(true), nullptr);
    EXPECT_TRUE(detached.IsPointerTarget());
    detached.SetFlag();
    EXPECT_TRUE(detached.IsDetached());
    EXPECT_EQ(detached.GetParent(false), nullptr);
    EXPECT_NE(detached.GetParent(true), nullptr) << "the parent is kept, only not followed";
    EXPECT_EQ(&detached.GetRoot(), &detached);
    EXPECT_FALSE(detached.IsPointerTarget());
    CSymbol again = detached;
    EXPECT_TRUE(again.IsDetached()) << "the flag travels with copies";

    EXPECT_TRUE(CSymbol(QStringLiteral("this"), DataType(), ELF_SYM_LOC{}).IsLocal());
    EXPECT_FALSE(CSymbol(QStringLiteral("This"), DataType(), ELF_SYM_LOC{}).IsLocal());
}

TEST_F(SymbolMembers, CopiesOfMembersOutliveTheirParents) {
    CSymbol member;
    {
        CSymbol pts = Eval("g_pts");
        CSymbol& second = pts.GetMember(1, true);
        member = second.FindMember(QStringLiteral("y"));
    }
    // The copy carries its own parent chain: its location and text still resolve.
    EXPECT_EQ(member.GetCachedExpressionText(), QStringLiteral("(g_pts[1]).y"));
    const CSymbol direct = Eval("g_pts[1].y");
    EXPECT_EQ(member.GetAddress(), direct.GetAddress());
    EXPECT_NE(member.GetAddress(), ~0ull);
}

// The text of a member names it through its parents, and evaluated again it
// finds the same object.
TEST_F(SymbolMembers, ExpressionTextsReadThroughParents) {
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"g_head->next->pos.y", "(((g_head)->next)->pos).y"},
        {"(*g_head).val", "(g_head)->val"},
        {"*g_head", "g_head[0]"},
        {"g_pts[2].x", "(g_pts[2]).x"},
        {"g_word.b[3]", "(g_word).b[3]"},
        {"g_arr[2]", "g_arr[2]"},
        {"g_ppair->hi", "(g_ppair)->hi"},
        {"*&g_pt.y", "(g_pt).y"},
        {"(*&g_pt).x", "(&g_pt)->x"},
        {"g_tagged.at.x", "((g_tagged).at).x"},
        {"g_ptr + 1", "(g_ptr+1)"},
        {"sizeof(g_pt)", "sizeof(g_pt)"},
        {"(short)g_uint", "(short)g_uint"},
    };
    for (const auto& c : cases) {
        const CSymbol v = Eval(c.expr);
        const QString text = v.GetCachedExpressionText();
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.expr;
        if (v.GetAddress() == ~0ull) continue;
        const CSymbol again = Eval(text.toUtf8().constData());
        EXPECT_EQ(again.GetAddress(), v.GetAddress()) << text.toStdString();
        EXPECT_EQ(again.GetTypeText(ELF_SRC_LANG_CPP), v.GetTypeText(ELF_SRC_LANG_CPP)) << text.toStdString();
    }
}

// Each member of a linked list reads through the pointer before it; past 20
// levels of writing the text stops at a name.
TEST_F(SymbolMembers, ExpressionTextsOfDeepChains) {
    CSymbol head = Eval("g_head");
    CSymbol* level = &head;
    std::vector<const CSymbol*> nexts;
    for (int i = 0; i < 11; ++i) {
        level = &level->GetMember(0, true).FindMember(QStringLiteral("next"));
        ASSERT_TRUE(level->IsValid()) << i;
        nexts.push_back(level);
    }
    EXPECT_EQ(nexts[0]->GetExpressionText(0), QStringLiteral("(g_head)->next"));
    EXPECT_EQ(nexts[1]->GetExpressionText(0), QStringLiteral("((g_head)->next)->next"));
    QString deep = QStringLiteral("g_head");
    for (int i = 0; i < 11; ++i) deep = QLatin1Char('(') + deep + QStringLiteral(")->next");
    EXPECT_EQ(nexts[10]->GetExpressionText(0), deep);
    EXPECT_EQ(nexts[1]->GetExpressionText(20), QStringLiteral("(next)->next"));
    EXPECT_EQ(nexts[1]->GetExpressionText(21), QStringLiteral("next"));
}

TEST_F(SymbolMembers, ObjectOperatorsRefuseWhatTheyCannotDo) {
    const struct {
        const char* expr;
        const char* message;  // part of the error text
    } cases[] = {
        {"g_head->nosuch", "Error evaluating operator -> : right operand has invalid value nosuch"},
        {"g_pt.nosuch", "Error evaluating operator . : right operand has invalid value nosuch"},
        {"g_head->next->next[0]", "Error evaluating operator [] : left operand has invalid value 0"},
        {"&(g_int + 1)", "Error evaluating operator @"},
        {"g_int->x", "left operand has invalid type \"int\""},
        {"g_int.x", "left operand has invalid type \"int\""},
        {"g_ptr + g_ptr", "right operand has invalid type"},
        {"g_ptr - g_head", "right operand has invalid type"},  // objects of other sizes
        {"1 - g_ptr", "right operand has invalid type"},
        {"*g_int", "invalid type \"int\""},
    };
    for (const auto& c : cases) {
        CExpression e(QString::fromUtf8(c.expr));
        EXPECT_LT(e.Evaluate(CSrcLoc{}), 0) << c.expr;
        EXPECT_TRUE(e.GetErrorText().contains(QString::fromUtf8(c.message)))
            << c.expr << ": " << e.GetErrorText().toStdString();
    }
    // A null pointer's target has no location: its member is not read as zeros.
    CExpression null(QStringLiteral("g_head->next->next->val"));
    EXPECT_LT(null.Evaluate(CSrcLoc{}), 0);
}

TEST_F(SymbolMembers, PointerArithmeticScalesByTheTarget) {
    const struct {
        const char* expr;
        const char* base;
        uint64_t step;
    } cases[] = {
        {"g_ptr + 3", "g_ptr", 12},
        {"g_head + 2", "g_head", 2 * 16},  // structures step by their size
        {"g_ppair + 1", "g_ppair", 4},
        {"g_vptr + 5", "g_vptr", 5},  // void * steps by bytes
        {"g_dptr + 1", "g_dptr", 8},
        {"g_ptr + (0 - 1)", "g_ptr", uint64_t(-4)},  // back, as C counts
        {"g_ptr - 2", "g_ptr", uint64_t(-8)},
        {"3 + g_ptr", "g_ptr", 12},
        {"g_head - 1", "g_head", uint64_t(-16)},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const uint64_t base = Eval(c.base).ReadValue(&ok);
        ASSERT_TRUE(ok) << c.base;
        EXPECT_EQ(Eval(c.expr).ReadValue(&ok), base + c.step) << c.expr;
    }
    // An array plus an offset is a pointer to the element, not the array moved on.
    bool ok = false;
    const CSymbol text = Eval("g_text + 2");
    EXPECT_EQ(text.ReadValue(&ok), Eval("g_text").GetAddress() + 2);
    EXPECT_EQ(text.typeTag, 15u);
    EXPECT_EQ(Eval("*(g_text + 2)").GetAddress(), Eval("g_text").GetAddress() + 2);
    EXPECT_EQ(Eval("*(g_text + 2)").size, 1u);
    EXPECT_EQ(Eval("(g_ptr + 3) - g_ptr").ReadValue(&ok), 3u);
}

// The variable windows find the members they show by serial number, at any depth.
TEST_F(SymbolMembers, MembersAreFoundBySerialNumber) {
    CSymbol head = Eval("g_head");
    CSymbol& target = head.GetMember(0, true);
    CSymbol& pos = target.FindMember(QStringLiteral("pos"));
    CSymbol& y = pos.FindMember(QStringLiteral("y"));
    ASSERT_TRUE(y.IsValid());
    EXPECT_EQ(&head.FindBySerial(y.serial), &y);
    EXPECT_EQ(&head.FindBySerial(pos.serial), &pos);
    EXPECT_EQ(&head.FindBySerial(target.serial), &target);
    EXPECT_FALSE(head.FindBySerial(head.serial).IsValid()) << "the object itself is no member";
    EXPECT_FALSE(head.FindBySerial(0xFFFFFFFFu).IsValid());
    // Cleared values are read again, members' too.
    bool ok = false;
    y.CompareValue(y.ReadValueBytes());
    ASSERT_TRUE((y.ReadValue(&ok), ok));
    head.ClearValues();
    y.ReadValue(&ok);
    EXPECT_FALSE(ok);
}

// A list without end walked with "->": every step is a member of the last,
// so the chain of parents grows with the text. Up to the depth limit the walk
// reads the value; beyond it the expression fails with the reason, never by
// running out of stack.
TEST_F(SymbolMembers, AListWalkedTooDeepIsRefused) {
    const auto walk = [](int steps) {
        QString text = QStringLiteral("g_ring.next");
        for (int i = 1; i < steps; ++i) text += QStringLiteral("->next");
        return text + QStringLiteral("->val");
    };
    EXPECT_EQ(walk(2), QStringLiteral("g_ring.next->next->val"));
    for (int steps : {1, 100, 400}) {
        CExpression e(walk(steps));
        ASSERT_EQ(e.Evaluate(CSrcLoc{}), 4) << steps << ": " << e.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(e.GetResult().ReadRawValue(&ok), 30) << steps;
    }
    for (int steps : {SYM_MAX_MEMBER_DEPTH, 5000}) {
        CExpression e(walk(steps));
        EXPECT_LT(e.Evaluate(CSrcLoc{}), 0) << steps;
        EXPECT_EQ(e.GetErrorText(), QStringLiteral("members nested too deeply (more than %1 levels)").arg(SYM_MAX_MEMBER_DEPTH))
            << steps;
    }
}

}  // namespace
