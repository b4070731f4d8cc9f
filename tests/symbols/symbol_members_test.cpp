// Members of value objects on a cross-built program (structures, a union,
// arrays, pointers): where each member lies, what it is called, how its
// expression text reads, and what the object operators refuse.
#include <gtest/gtest.h>

#include <QString>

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
    EXPECT_EQ(ptr.GetMember(0, true).GetCachedExpressionText(), QStringLiteral("*g_ptr"));
    EXPECT_EQ(ptr.GetMember(5, true).GetCachedExpressionText(), QStringLiteral("g_ptr[5]"));
}

TEST_F(SymbolMembers, CopiesOfMembersOutliveTheirParents) {
    CSymbol member;
    {
        CSymbol pts = Eval("g_pts");
        CSymbol& second = pts.GetMember(1, true);
        member = second.FindMember(QStringLiteral("y"));
    }
    // The copy carries its own parent chain: its location and text still resolve.
    EXPECT_EQ(member.GetCachedExpressionText(), QStringLiteral("g_pts[1].y"));
    const CSymbol direct = Eval("g_pts[1].y");
    EXPECT_EQ(member.GetAddress(), direct.GetAddress());
    EXPECT_NE(member.GetAddress(), ~0ull);
}

TEST_F(SymbolMembers, ExpressionTextsReadThroughParents) {
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"g_head->next->pos.y", "g_head->next->pos.y"},
        {"(*g_head).val", "g_head->val"},
        {"g_pts[2].x", "g_pts[2].x"},
        {"g_word.b[3]", "g_word.b[3]"},
        {"g_ptr + 1", "(g_ptr+1)"},
        {"sizeof(g_pt)", "sizeof(g_pt)"},
        {"(short)g_uint", "(short)g_uint"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expr).GetCachedExpressionText(), QString::fromUtf8(c.text)) << c.expr;
}

TEST_F(SymbolMembers, ObjectOperatorsRefuseWhatTheyCannotDo) {
    const struct {
        const char* expr;
        const char* message;  // part of the error text
    } cases[] = {
        {"g_head->nosuch", "Error evaluating operator -> : right operand"},
        {"g_pt.nosuch", "Error evaluating operator . : right operand"},
        {"g_head->next->next[0]", "Error evaluating operator [] : left operand has invalid value 0"},
        {"&(g_int + 1)", "Error evaluating operator @"},
        {"(int)g_float", "right operand has invalid type \"float\""},
        {"g_int->x", "left operand has invalid type \"int\""},
        {"g_int.x", "left operand has invalid type \"int\""},
        {"g_ptr + (0 - 1)", "right operand has invalid value"},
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
    };
    for (const auto& c : cases) {
        bool ok = false;
        const uint64_t base = Eval(c.base).ReadValue(&ok);
        ASSERT_TRUE(ok) << c.base;
        EXPECT_EQ(Eval(c.expr).ReadValue(&ok), base + c.step) << c.expr;
    }
    // An array plus an offset is located at the element.
    const CSymbol text = Eval("g_text + 2");
    EXPECT_EQ(text.GetAddress(), Eval("g_text").GetAddress() + 2);
}

}  // namespace
