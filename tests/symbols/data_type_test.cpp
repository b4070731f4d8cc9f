// The type-name descriptor: synonyms, base-type codes, declarators, arrays,
// sizes, and the cache that must never hand one type's descriptor to another.
#include <gtest/gtest.h>

#include "data_type.h"
#include "string_hash.h"

namespace {

struct TypeCase {
    const char* text;
    int elfClass;
    uint32_t baseType;
    uint32_t tag;
    uint64_t size;
    const char* baseText;
    const char* declarators;  // outermost last, joined by "|"
};

TEST(DataType, DescriptorsOfTypeTexts) {
    DataType::ClearCache();
    const TypeCase cases[] = {
        {"unsigned long int", 1, BT_ULONG, 36, 4, "unsigned long", ""},
        {"long long unsigned int", 1, BT_ULONGLONG, 36, 8, "unsigned long long", ""},
        {"signed char", 1, BT_SCHAR, 36, 1, "signed char", ""},
        {"volatile signed char", 1, BT_SCHAR, 36, 1, "signed char", ""},
        {"i8", 1, BT_SCHAR, 36, 1, "i8", ""},
        {"uint", 1, BT_UINT, 36, 4, "unsigned int", ""},
        {"short int", 1, BT_SHORT, 36, 2, "short", ""},
        {"long double", 1, BT_DOUBLE, 36, 8, "long double", ""},
        {"f128", 1, BT_LONGDOUBLE, 36, 8, "f128", ""},
        {"_Bool", 1, BT_BOOL, 36, 1, "_Bool", ""},
        {"struct point", 1, BT_VOID, 19, 0, "struct point", ""},
        {"union u", 1, BT_VOID, 23, 0, "union u", ""},
        {"class C", 1, BT_VOID, 2, 0, "class C", ""},
        {"enum color", 1, BT_ENUM, 4, 4, "enum color", ""},
        {"char * const", 1, BT_CHAR, 15, 4, "char", "*"},
        {"const char *", 1, BT_CHAR, 15, 4, "char", "*"},
        {"char *", 2, BT_CHAR, 15, 8, "char", "*"},
        {"char **", 1, BT_CHAR, 15, 4, "char", "*|*"},
        {"int &", 1, BT_INT, 16, 4, "int", "&"},
        {"int [2][3]", 1, BT_INT, 1, 24, "int", "[|["},
        {"int [0][5]", 1, BT_INT, 1, 20, "int", "[|["},
        {"int []", 1, BT_INT, 36, 4, "int", ""},
        {"static int", 1, BT_INT, 36, 4, "int", ""},
        {"extern int", 1, BT_INT, 36, 4, "extern int", ""},
        {"struct point *", 1, BT_VOID, 15, 4, "struct point", "*"},
        {"void (*)(int)", 1, BT_VOID, 15, 4, "void (", "*"},
    };
    for (const TypeCase& c : cases) {
        DataType t(c.elfClass, QString::fromUtf8(c.text), 0);
        EXPECT_EQ(t.baseType, c.baseType) << c.text;
        EXPECT_EQ(t.GetTag(), c.tag) << c.text;
        EXPECT_EQ(t.size, c.size) << c.text;
        EXPECT_EQ(t.baseText, QString::fromUtf8(c.baseText)) << c.text;
        EXPECT_EQ(t.declarators.join('|'), QString::fromUtf8(c.declarators)) << c.text;
    }
}

// Typedef and tag names that merely end in a base-type name are not that base
// type: their values must not be shown or computed as ints.
TEST(DataType, NamesEndingInABaseTypeAreNotThatType) {
    for (const char* name : {"point", "my_uint", "struct point", "counter_int", "uint8_tint", "Achar", "xlong"}) {
        DataType t(1, QString::fromUtf8(name), 0);
        EXPECT_EQ(t.baseType, uint32_t(BT_VOID)) << name;
        EXPECT_FALSE(t.IsInteger()) << name;
    }
    EXPECT_EQ(DataType(1, "struct point", 0).baseName, QStringLiteral("point"));
}

TEST(DataType, ArraysAndTargets) {
    DataType a(1, "int [2][3]", 0);
    EXPECT_EQ(a.dimCount, 2u);
    EXPECT_EQ(a.dims[0], 2u);
    EXPECT_EQ(a.dims[1], 3u);
    EXPECT_EQ(a.elementCount, 6u);
    EXPECT_EQ(a.elementSize, 4u);
    EXPECT_EQ(a.arraySize, 24u);
    DataType inner = a.GetTargetType();
    EXPECT_EQ(inner.text, QStringLiteral("int [3]"));
    EXPECT_EQ(inner.size, 12u);
    EXPECT_EQ(inner.GetTargetType().text, QStringLiteral("int "));

    EXPECT_EQ(DataType(1, "char **", 0).GetTargetType().text, QStringLiteral("char *"));
    EXPECT_EQ(DataType(1, "int &", 0).GetTargetType().baseType, uint32_t(BT_INT));
    EXPECT_TRUE(DataType(1, "int", 0).GetTargetType().text.isEmpty());

    DataType eleven(1, "int [1][1][1][1][1][1][1][1][1][1][1]", 0);
    EXPECT_EQ(eleven.dimCount, 0u);
    EXPECT_EQ(eleven.arraySize, 0u);
}

TEST(DataType, Predicates) {
    struct P {
        const char* text;
        bool base, pointer, array, scalar, integer, single;
    } cases[] = {
        {"int", true, false, false, true, true, false},       {"double", true, false, false, true, false, false},
        {"float *", false, true, false, true, true, true},    {"char **", false, true, false, true, true, false},
        {"int [4]", false, false, true, false, false, false}, {"struct s", false, false, false, false, false, false},
        {"bool", true, false, false, true, true, false},      {"enum e", true, false, false, true, true, false},
    };
    for (const P& c : cases) {
        DataType t(1, QString::fromUtf8(c.text), 0);
        EXPECT_EQ(t.IsBaseType(), c.base) << c.text;
        EXPECT_EQ(t.IsPointer(), c.pointer) << c.text;
        EXPECT_EQ(t.IsArray(), c.array) << c.text;
        EXPECT_EQ(t.IsScalar(), c.scalar) << c.text;
        EXPECT_EQ(t.IsInteger(), c.integer) << c.text;
        EXPECT_EQ(t.IsSinglePointer(), c.single) << c.text;
    }
}

TEST(DataType, RustNamesAndBaseTypeCodes) {
    DataType u64(2, "usize", 0), u32(1, "usize", 0);
    EXPECT_EQ(u64.baseType, uint32_t(BT_USIZE64));
    EXPECT_EQ(u64.size, 8u);
    EXPECT_EQ(u32.baseType, uint32_t(BT_USIZE32));
    EXPECT_EQ(u32.GetTypeText(ELF_SRC_LANG_RUST), QStringLiteral("usize"));
    EXPECT_TRUE(DataType(1, "int", 0).GetTypeText(ELF_SRC_LANG_RUST).isEmpty());
    EXPECT_EQ(DataType(1, "i32", 0).baseType, uint32_t(BT_LONG));

    DataType ll(1, BT_LONGLONG);
    EXPECT_EQ(ll.text, QStringLiteral("long long"));
    EXPECT_EQ(ll.size, 8u);
    EXPECT_TRUE(ll.isSigned);
    EXPECT_TRUE(ll.IsInteger());
    DataType f(1, BT_FLOAT);
    EXPECT_EQ(f.size, 4u);
    EXPECT_FALSE(f.IsInteger());
}

// The cache is keyed by the whole text and the ELF class: a text whose hash
// equals another text's hash, or a base-type code, gets its own descriptor, and
// a pointer of a 64-bit file is not the one of a 32-bit file.
TEST(DataType, CacheKeepsTextsClassesAndCodesApart) {
    DataType::ClearCache();
    // "Ab" and "BA" have the same djb2 hash (33 * 'A' + 'b' == 33 * 'B' + 'A').
    ASSERT_EQ(UtilHashString("intAb"), UtilHashString("intBA"));
    DataType first(1, "int", 0);
    EXPECT_EQ(DataType(1, "intAb", 0).baseType, uint32_t(BT_VOID));
    EXPECT_EQ(DataType(1, "intBA", 0).text, QStringLiteral("intBA"));

    EXPECT_EQ(DataType(1, "char *", 0).size, 4u);
    EXPECT_EQ(DataType(2, "char *", 0).size, 8u);
    EXPECT_EQ(DataType(1, "char *", 0).size, 4u);

    // A text whose hash is a small number must not meet the base-type code of
    // that number; codes of one value stay apart per class as well.
    DataType byCode(1, BT_DOUBLE);
    EXPECT_EQ(byCode.baseType, uint32_t(BT_DOUBLE));
    EXPECT_EQ(DataType(2, BT_POINTER).size, 8u);
    EXPECT_EQ(DataType(1, BT_POINTER).size, 4u);
}

}  // namespace
