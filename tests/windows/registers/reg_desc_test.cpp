// The register description tree, its value readers, write checks and name
// index, case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_log.h"
#include "reg_name_index.h"
#include "reg_readers.h"
#include "reg_tree.h"
#include "string_hash.h"
#include "xml_doc.h"

namespace {

// Every line the log sink receives lands here. It sits at namespace scope so that the captureless
// sink lambda can reach it, and SetUp empties it, so a test counts only its own messages.
std::vector<std::string> g_log;

// Gives each test the same start: log reset, g_log empty, a sink that feeds g_log, and a register
// width of 4. The width is set outside the fixture object, so setting it each time keeps one
// test's choice from reaching the next.
class RegDesc : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        g_log.clear();
        LogSetConsoleSink([](const QString& line, int) { g_log.push_back(line.toStdString()); });
        RegDesc_SetRegisterWidth(4);
    }
    void TearDown() override { LogReset(); }
    // The root element of a parsed text (kept alive by the document member).
    RegXmlNode* Parse(const std::string& xml) {
        // Assigning the new document destroys the one before it, and its nodes go with it. A node
        // pointer from an earlier Parse call must not be used after the next call.
        doc_ = std::make_unique<CXmlDoc>();
        doc_->ParseBuffer(xml.data(), qint64(xml.size()));
        return doc_->Document()->first_node();
    }
    // Owns the nodes that Parse hands out as raw pointers. They last until the next Parse call or
    // the end of the test.
    std::unique_ptr<CXmlDoc> doc_;
};

}  // namespace

// Result 1 means a number was read, 0 that there was nothing to read, and -1 that the text is
// malformed. A leading zero selects octal, so "020" is 2*8 = 16 and "08" fails, while "#10000" is
// binary 16. The suffixes are decimal: "16K" is 16000, not 16384. Leading zeros do not count
// towards overflow, so the long hexadecimal text ending in 1F still gives 31, but
// 18446744073709551616, one past the 64-bit maximum, fails.
TEST_F(RegDesc, NumberTexts) {
    const struct {
        const char* text;
        int result;
        uint64_t value;
    } cases[] = {
        {"0x10", 1, 16},   {"16", 1, 16},         {"020", 1, 16},      {"#10000", 1, 16}, {"16K", 1, 16000},
        {"+16", 1, 16},    {"1k", 1, 1000},       {"2M", 1, 2000000},  {"1G", 1, 1000000000}, {"3T", 1, 3000000000000},
        {"0", 1, 0},       {"0X1f", 1, 31},       {"+", 0, 77},        {"", 0, 77},       {"abc", -1, 0},
        {"#102", 1, 102},   {"-1", -1, 0},         {"0x", -1, 0},
        {"00", 1, 0},      {"08", -1, 0},         {" 0x20 ", 1, 32},   {"0x0x5", 1, 5},   {"1 0", -1, 0},
        {"0xFFFFFFFFFFFFFFFF", 1, ~0ull},         {"0x10000000000000000", -1, 0},      {"0x0000000000000001F", 1, 31},
        {"9999999999999999999", 1, 9999999999999999999ull},   {"18446744073709551615", 1, ~0ull},
        {"18446744073709551616", -1, 0},
    };
    for (const auto& c : cases) {
        // 77 is a marker that shows whether the output was written. An empty text or a lone "+"
        // leaves it at 77, while a malformed text overwrites it with 0.
        uint64_t v = 77;
        EXPECT_EQ(RegDesc_ParseNumber(QString::fromLatin1(c.text), &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // The loader reads the same text from an element's bytes.
        RegXmlNode* e = Parse(std::string("<r><v>") + c.text + "</v></r>");
        // The element reader returns a bool, so results 0 and -1 both become false. The marker
        // still tells them apart: 77 stays for an empty text and 0 is stored for a malformed one.
        uint64_t read = 77;
        EXPECT_EQ(ReadNumberElement(e, "v", &read), c.result == 1) << c.text;
        EXPECT_EQ(read, c.value) << c.text;
    }
}

TEST_F(RegDesc, ElementReaders) {
    RegXmlNode* e = Parse(R"(<r><NAME>a  b   c</NAME><description>
        line one
           line   two </description><IsCpuModeItem>1</IsCpuModeItem><access>READ-ONLY</access>
        <readAction>bogus</readAction><modifiedWriteValues>zeroToToggle</modifiedWriteValues>
        <index3>0x100000000</index3><index4>7</index4><dim>2</dim></r>)");
    ASSERT_NE(e, nullptr);
    QString text;
    // Element names match without regard to case, in both directions: "name" finds NAME here, and
    // "INDEX4" finds index4 further down.
    EXPECT_TRUE(ReadTextElement(e, "name", &text));
    EXPECT_EQ(text, QStringLiteral("a b c")) << "runs of blanks become one blank";
    bool flag = true;
    EXPECT_TRUE(ReadBoolElement(e, "iscpumodeitem", &flag));
    EXPECT_TRUE(flag);
    // The flag is still true from the read above, so this shows that a missing element stores
    // false as well as returning false.
    EXPECT_FALSE(ReadBoolElement(e, "missing", &flag));
    EXPECT_FALSE(flag);
    // This call frees the nodes behind e, which stays unusable until it is parsed again below.
    RegXmlNode* t = Parse("<r><iscpumodeitem>true</iscpumodeitem><access>writeOnce</access><readAction></readAction>"
                          "<modifiedWriteValues>nonsense</modifiedWriteValues></r>");
    EXPECT_FALSE(ReadBoolElement(t, "iscpumodeitem", &flag));
    EXPECT_FALSE(flag) << "words do not parse";
    int32_t access = 2;
    EXPECT_FALSE(ReadAccess(t, &access));
    EXPECT_EQ(access, 2) << "writeOnce leaves the access";
    // The two code readers treat unknown text differently. A read action that is empty or unknown
    // overwrites the code with 0, but an unknown modifiedWriteValues returns false and leaves the
    // code as it was, here 5.
    uint32_t code = 9;
    ReadReadAction(t, &code);
    EXPECT_EQ(code, 0u);
    code = 5;
    EXPECT_FALSE(ReadModifiedWriteValues(t, &code));
    EXPECT_EQ(code, 5u);

    // The text is parsed again because the parse for t destroyed the first document.
    e = Parse(R"(<r><NAME>x</NAME><description>
        line one
           line   two </description><access>READ-ONLY</access><readAction>bogus</readAction>
        <modifiedWriteValues>zeroToToggle</modifiedWriteValues><index3>0x100000000</index3><index4>7</index4>
        <dim>2</dim></r>)");
    // The value matches in capitals too: READ-ONLY replaces the 2 kept from above with 0.
    EXPECT_TRUE(ReadAccess(e, &access));
    EXPECT_EQ(access, 0);
    code = 3;
    ReadReadAction(e, &code);
    EXPECT_EQ(code, 0u) << "an unknown read action is none";
    EXPECT_TRUE(ReadModifiedWriteValues(e, &code));
    EXPECT_EQ(code, uint32_t(MW_ZERO_TO_TOGGLE));
    // 0x100000000 is one more than 32 bits can hold. The read fails and the output becomes 0, so
    // the starting 1 does not survive.
    uint32_t index = 1;
    EXPECT_FALSE(ReadUInt32Element(e, "index3", &index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(ReadUInt32Element(e, "INDEX4", &index));
    EXPECT_EQ(index, 7u);
    CGroup node(RK_REGISTER, QString());
    ReadCommonElements(&node, e);
    EXPECT_EQ(node.description, QStringLiteral("line one line two"));
    EXPECT_EQ(node.dim, 0u) << "dim without dimIncrement is no array";
}

TEST_F(RegDesc, BitRangesAndEnumeratedValues) {
    // A range [7:4] gives offset 4, width 7-4+1 = 4 and mask 0xF<<4 = 0xF0. A reversed range or a
    // width above 64 ends with all three at zero. When bitOffset and bitWidth are present they win
    // over bitRange, as the case with [31:0] shows. Width 64 is the edge where the mask must be
    // all ones, which a plain 64-bit shift by 64 cannot produce in C++.
    const struct {
        const char* xml;
        int offset, width;
        uint64_t mask;
    } cases[] = {
        {"<f><bitRange>[7:4]</bitRange></f>", 4, 4, 0xF0},
        {"<f><bitRange>[4:7]</bitRange></f>", 0, 0, 0},
        {"<f><bitRange>5</bitRange></f>", 5, 1, 0x20},
        {"<f><bitOffset>4</bitOffset><bitWidth>4</bitWidth><bitRange>[31:0]</bitRange></f>", 4, 4, 0xF0},
        {"<f><lsb>3</lsb><msb>3</msb></f>", 3, 1, 0x8},
        {"<f><bitOffset>0</bitOffset><bitWidth>64</bitWidth></f>", 0, 64, ~0ull},
        {"<f><bitOffset>0</bitOffset><bitWidth>65</bitWidth></f>", 0, 0, 0},
        {"<f/>", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh field for each case keeps the offset and mask of an earlier case from showing
        // through when a range is rejected.
        CField f;
        ReadBitRange(&f, Parse(c.xml));
        EXPECT_EQ(f.bitOffset, c.offset) << c.xml;
        EXPECT_EQ(f.bitWidth, c.width) << c.xml;
        EXPECT_EQ(f.mask, c.mask) << c.xml;
    }
    CField f;
    // Both entries have the value 1. The map is keyed by value, so B replaces A and one entry
    // remains, while the text list keeps a line for each. The unrelated element between them is
    // skipped.
    ReadEnumeratedValues(&f, Parse(R"(<f><enumeratedValues>
        <enumeratedValue><name>A</name><value>1</value></enumeratedValue>
        <other/>
        <enumeratedValue><name>B</name><description>bee</description><value>1</value></enumeratedValue>
      </enumeratedValues></f>)"));
    ASSERT_EQ(f.enumValues.size(), 1);
    EXPECT_EQ(f.enumValues[1].first, QStringLiteral("B"));
    EXPECT_EQ(f.enumTexts, (QStringList{"1 ", "1 (bee)"}));
}

// A comma list is split as it stands, so the blank before B and the empty middle entry are kept. A
// range includes both ends, and a descending one gives an empty list.
TEST_F(RegDesc, DimIndexLists) {
    EXPECT_EQ(ParseDimIndex(QStringLiteral("A, B")), (QStringList{"A", " B"}));
    EXPECT_EQ(ParseDimIndex(QStringLiteral("0-3")), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(ParseDimIndex(QStringLiteral("3-0")), QStringList());
    EXPECT_EQ(ParseDimIndex(QStringLiteral("A,,C")), (QStringList{"A", "", "C"}));
}

TEST_F(RegDesc, ArrayInstances) {
    CGroup parent(RK_PERIPHERAL, QStringLiteral("P"));
    CRegister reg(&parent);
    reg.name = QStringLiteral("GPIO%s");
    reg.dim = 3;
    reg.dimIncrement = 0x400;
    reg.addressOffset = 0x10;
    // With an index list, %s is replaced by the entry at the instance's position; with an empty
    // list it is replaced by the position itself. The offset is 0x10 + i*0x400 either way, so
    // instance 2 lies at 0x810.
    for (const QStringList& index : {QStringList{"A", "B", "C"}, QStringList{}}) {
        reg.dimIndex = index;
        QStringList names;
        QList<uint64_t> offsets;
        for (int i = 0; i < 3; ++i) {
            // MakeDimInstance returns a new node that the caller must delete. Its dim is 0 and its
            // index list empty, so an instance is no longer an array itself.
            std::unique_ptr<CRegister> inst(static_cast<CRegister*>(reg.MakeDimInstance(i)));
            names << inst->name;
            offsets << inst->addressOffset;
            EXPECT_EQ(inst->dim, 0u);
            EXPECT_TRUE(inst->dimIndex.isEmpty());
        }
        EXPECT_EQ(names, index.isEmpty() ? QStringList({"GPIO0", "GPIO1", "GPIO2"}) : QStringList({"GPIOA", "GPIOB", "GPIOC"}));
        EXPECT_EQ(offsets, (QList<uint64_t>{0x10, 0x410, 0x810}));
    }
    // An instance's width is 2, the increment, and not the field's own 3. The masks are therefore
    // two bits wide and do not overlap: 3<<4 = 0x30, 3<<6 = 0xC0 and 3<<8 = 0x300.
    CField field;
    field.bitOffset = 4;
    field.bitWidth = 3;
    field.dimIncrement = 2;
    field.dim = 3;
    const uint64_t masks[] = {0x30, 0xC0, 0x300};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CField> inst(static_cast<CField*>(field.MakeDimInstance(i)));
        EXPECT_EQ(inst->bitOffset, 4 + 2 * i);
        EXPECT_EQ(inst->bitWidth, 2);
        EXPECT_EQ(inst->mask, masks[i]);
    }
    // The bit offset wraps at 256: 250 + 5*2 = 260 becomes 4. Index 5 is past the dim of 3, yet an
    // instance is still made, so keeping the index in range is up to the caller.
    field.bitOffset = 250;
    std::unique_ptr<CField> wrapped(static_cast<CField*>(field.MakeDimInstance(5)));
    EXPECT_EQ(wrapped->bitOffset, (250 + 10) % 256);
    EXPECT_EQ(CGroup().MakeDimInstance(0), nullptr);

    // A parent whose size is 0 still yields a 32-bit register.
    CGroup zero(RK_CPU_GROUP, QString());
    zero.size = 0;
    EXPECT_EQ(CRegister(&zero).size, 32u);
}

TEST_F(RegDesc, CloneAndDisplayNames) {
    // The tree is built on the heap because the original is deleted before the copy is examined.
    // Each link is set in both directions: the children list downwards and the parent pointer
    // upwards.
    auto* per = new CPeripheral();
    per->name = QStringLiteral("P");
    auto* reg = new CRegister(per);
    reg->name = QStringLiteral("R13");
    reg->displayName = QStringLiteral("SP");
    reg->parent = per;
    per->children.append(reg);
    auto* f = new CField();
    f->name = QStringLiteral("F");
    f->enumValues.insert(1, {QStringLiteral("ON"), QString()});
    f->parent = reg;
    reg->children.append(f);
    std::unique_ptr<CNode> copy(per->Clone(nullptr));
    delete per;  // the copy shares nothing
    ASSERT_EQ(copy->children.size(), 1);
    CNode* r = copy->children[0];
    // The copied register must point to the copied peripheral; a parent pointer taken over
    // unchanged would now dangle.
    EXPECT_EQ(r->parent, copy.get());
    // The display name takes precedence over the name, in the path as well. The peripheral has no
    // display name, so its part of the path is the plain name P.
    EXPECT_EQ(r->GetDisplayName(), QStringLiteral("SP"));
    EXPECT_EQ(r->GetFullPath(), QStringLiteral("P.SP"));
    EXPECT_EQ(static_cast<CField*>(r->children[0])->enumValues[1].first, QStringLiteral("ON"));
}

TEST_F(RegDesc, WriteConstraints) {
    CGroup parent(RK_CPU_GROUP, QString());
    CRegister ctrl(&parent);
    ctrl.name = QStringLiteral("CTRL");
    ctrl.size = 32;
    ctrl.writeConstraint = WriteConstraint::Default(32);
    EXPECT_TRUE(CheckWriteConstraint(&ctrl, 0xFFFFFFFF, 0));
    EXPECT_TRUE(g_log.empty());
    // The value is one above the 32-bit maximum. A refusal writes exactly one log line, whereas
    // the accepted value before it wrote none.
    EXPECT_FALSE(CheckWriteConstraint(&ctrl, 0x100000000ull, 0));
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("Cannot write register \"CTRL\": value 0x100000000 does not fulfill write constraint."),
              std::string::npos)
        << g_log[0];
    // Widths 8 and 16 limit the value to what fits, and width 0 counts as 32. Width 12 gets the
    // full 64-bit maximum, so an unusual width is not limited by its size.
    EXPECT_EQ(WriteConstraint::Default(12).maximum, ~0ull);
    EXPECT_EQ(WriteConstraint::Default(8).maximum, 0xFFu);
    EXPECT_EQ(WriteConstraint::Default(16).maximum, 0xFFFFu);
    EXPECT_EQ(WriteConstraint::Default(0).maximum, 0xFFFFFFFFu);
    EXPECT_FALSE(CheckWriteConstraint(nullptr, 0, 0));

    // A range takes effect when both ends are present and parse; otherwise the whole default range
    // stays, even if the other end was readable. The flags are read as numbers, so "1" and "0x1"
    // set them and the word "true" does not.
    const struct {
        const char* xml;
        bool asRead, useEnum;
        uint64_t min, max;
    } readers[] = {
        {"<r><writeConstraint><range><maximum>10</maximum></range></writeConstraint></r>", false, false, 0, 0xFFFFFFFF},
        {"<r><writeConstraint><range><minimum>2</minimum><maximum>10</maximum></range></writeConstraint></r>", false, false, 2, 10},
        {"<r><writeConstraint><writeAsRead>true</writeAsRead></writeConstraint></r>", false, false, 0, 0xFFFFFFFF},
        {"<r><writeConstraint><writeAsRead>1</writeAsRead><useEnumeratedValues>0x1</useEnumeratedValues></writeConstraint></r>",
         true, true, 0, 0xFFFFFFFF},
        {"<r><writeConstraint><range><minimum>x</minimum><maximum>5</maximum></range></writeConstraint></r>", false, false, 0, 0xFFFFFFFF},
    };
    for (const auto& c : readers) {
        WriteConstraint w;
        ReadWriteConstraint(&w, Parse(c.xml), 32);
        EXPECT_EQ(bool(w.writeAsRead), c.asRead) << c.xml;
        EXPECT_EQ(bool(w.useEnumeratedValues), c.useEnum) << c.xml;
        EXPECT_EQ(w.minimum, c.min) << c.xml;
        EXPECT_EQ(w.maximum, c.max) << c.xml;
    }
    CField field;
    field.writeConstraint.useEnumeratedValues = 1;
    EXPECT_FALSE(CheckWriteConstraint(&field, 0, 0)) << "no enumerated values accept nothing";
    field.enumValues.insert(2, {});
    EXPECT_TRUE(CheckWriteConstraint(&field, 2, 0));
    // With writeAsRead set, the value must equal the third argument, the value read. 5 lies within
    // the register's range, so it is refused for differing from 4 alone.
    ctrl.writeConstraint.writeAsRead = 1;
    EXPECT_FALSE(CheckWriteConstraint(&ctrl, 5, 4));
    EXPECT_TRUE(CheckWriteConstraint(&ctrl, 4, 4));
}

TEST_F(RegDesc, WriteCompositions) {
    CGroup parent(RK_PERIPHERAL, QString());
    CRegister reg(&parent);
    reg.size = 32;
    // Modify keeps the bits outside the mask: (0xFF & ~0x100) | 1<<8 = 0x1FF. The one-to-clear and
    // one-to-set codes send zeros outside the mask, since sending back the ones just read would
    // act on those bits too. Zero-to-clear sends ones there for the same reason. The unknown code
    // 99 acts like modify: (0xF0 & ~1) | 1 = 0xF1.
    const struct {
        uint32_t code;
        uint64_t value, mask;
        unsigned shift;
        uint64_t current, sent;
    } cases[] = {
        {MW_ONE_TO_CLEAR, 1, 0x8, 3, 0xFF, 0x08},
        {MW_ONE_TO_SET, 1, 0x8, 3, 0xFF, 0x08},
        {MW_ZERO_TO_CLEAR, 0, 0x8, 3, 0xFF, ~0x8ull},
        {MW_MODIFY, 1, 0x100, 8, 0xFF, 0x1FF},
        {MW_CLEAR, 0x3, 0xF0, 4, 0xFF, 0x3F},
        {MW_MODIFY, 0xABCD, ~0ull, 0, 0x1234, 0xABCD},
        {99, 1, 0x1, 0, 0xF0, 0xF1},
    };
    for (const auto& c : cases) {
        reg.modifiedWriteValues = c.code;
        uint64_t sent = 0;
        ASSERT_TRUE(ComposeRegisterWrite(&reg, c.value, c.mask, c.shift, c.current, &sent)) << c.code;
        EXPECT_EQ(sent, c.sent) << c.code;
    }
    uint64_t sent = 0;
    reg.writeConstraint.maximum = 10;
    EXPECT_FALSE(ComposeRegisterWrite(&reg, 11, ~0ull, 0, 0, &sent)) << "the register's constraint applies";
    CField field;
    EXPECT_FALSE(ComposeRegisterWrite(&field, 1, 1, 0, 0, &sent)) << "only registers are written";
}

TEST_F(RegDesc, NameIndex) {
    CRegisterTree tree;
    auto* mm = new CGroup(RK_MM_ROOT, QStringLiteral("Peripherals"));
    auto* cpu = new CGroup(RK_CPU_ROOT, QStringLiteral("CPU"));
    auto* group = new CGroup(RK_CPU_GROUP, QStringLiteral("Core"));
    group->parent = cpu;
    cpu->children << group;
    auto* sp = new CRegister(group);
    sp->name = QStringLiteral("R13");
    sp->displayName = QStringLiteral("SP");
    sp->indexCount = 1;
    sp->indices[0] = 13;
    sp->parent = group;
    group->children << sp;
    // Both peripherals have a register called DR, so the short name is ambiguous and needs the
    // full path to settle it.
    for (const char* p : {"UART1", "UART2"}) {
        auto* per = new CPeripheral();
        per->name = QString::fromLatin1(p);
        per->parent = mm;
        mm->children << per;
        auto* r = new CRegister(per);
        r->name = QStringLiteral("DR");
        r->parent = per;
        per->children << r;
    }
    tree.topNodes << cpu << mm;
    // Both roots go into one table, and only once the tree is fully linked, because the full paths
    // depend on the parent links and display names set above.
    for (CNode* top : tree.topNodes) IndexTree(top, tree.nameIndex);

    // The second argument asks for matching case. With false, "sp" finds the register by its
    // display name; the next lookup finds the same node by its plain name.
    EXPECT_EQ(tree.FindRegister(QStringLiteral("sp"), false), sp);
    EXPECT_EQ(tree.FindRegister(QStringLiteral("R13"), true), sp);
    EXPECT_EQ(tree.FindRegister(QStringLiteral("CPU.Core.SP"), true), sp) << "the full path is made with the display name";
    EXPECT_EQ(tree.FindRegister(QStringLiteral("DR"), true), nullptr) << "two candidates under the memory-mapped root";
    CRegister* dr2 = tree.FindRegister(QStringLiteral("Peripherals.UART2.DR"), true);
    ASSERT_NE(dr2, nullptr);
    EXPECT_EQ(dr2->parent->name, QStringLiteral("UART2"));
    EXPECT_EQ(tree.FindRegister(QStringLiteral("peripherals.uart2.dr"), false), dr2);
    EXPECT_EQ(LookupNodeByName(QStringLiteral("UART1"), tree.nameIndex, true)->name, QStringLiteral("UART1"));
    // A single candidate is taken without comparing names: "B " has the hash of "AA".
    CGroup lone(RK_CPU_GROUP, QStringLiteral("AA"));
    RegNameTable single;
    single.insert(UtilHashString(QStringLiteral("AA")), &lone);
    // Confirms the collision that the next check depends on. Without equal hashes, that lookup
    // would find no candidate and say nothing about whether names are compared.
    EXPECT_EQ(UtilHashString(QStringLiteral("B ")), UtilHashString(QStringLiteral("AA")));
    EXPECT_EQ(LookupNodeByName(QStringLiteral("B "), single, true), &lone);
}
