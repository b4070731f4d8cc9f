// The register description loader against an independent reader of the file
// format (svd_reader.py, Python's xml.etree) over our description files; the
// loader's own rules on small files; hostile files that must load in bounded
// time with a message; and xmllint over every description file we ship.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_log.h"
#include "kelvo_test_support.h"
#include "reg_tree.h"

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

// Shared by the whole file: the sink set in SetUp captures nothing and appends here, so the list
// has to be emptied before each test or lines of an earlier test would count.
std::vector<std::string> g_log;

class RegLoader : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        g_log.clear();
        LogSetConsoleSink([](const QString& line, int) { g_log.push_back(line.toStdString()); });
        // The width is set through a free function and not on the tree, so it is fixed again
        // before each test instead of relying on what ran before.
        RegDesc_SetRegisterWidth(4);
    }
    void TearDown() override { LogReset(); }

    // Loads one description text from a file of a temporary folder.
    void LoadText(const std::string& xml) {
        // The path is the same on every call, and the loader does not read a file again that it
        // already holds. A second call in one test therefore needs tree_.RemoveAll() first, or the
        // new text is never looked at.
        WriteFile(dir_ / "d.svd", xml);
        tree_.LoadFiles({QString::fromStdString((dir_ / "d.svd").string())});
    }
    bool Logged(const std::string& part) const {
        // The part has to lie within one log line; text spread over two lines is not found.
        return std::any_of(g_log.begin(), g_log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // gtest builds a new fixture object for each test, so each one starts with an empty tree and a
    // folder of its own.
    CRegisterTree tree_;
    TempDir dir_;
};

// The rows the independent reader prints, from our tree.
std::string Dump(const CRegisterTree& tree) {
    // One row per memory-mapped register: path, address, size, access, reset value and fields,
    // separated by tabs. A register R at offset 4 of EARLY at 0x100 gives a row that begins with
    // PERIPHERALS.EARLY.R, a tab and 0X104.
    std::vector<std::string> rows;
    // Held in a std::function because the lambda calls itself, which a lambda stored in an auto
    // variable cannot do by name inside its own initialiser.
    std::function<void(CNode*)> walk = [&](CNode* n) {
        // CPU registers are left out, as they have an index and no address to compare. The kind is
        // tested first, which is what permits the static_cast below.
        if (n->kind == RK_REGISTER && CRegisterTree::IsMemoryMappedRegister(n)) {
            auto* r = static_cast<CRegister*>(n);
            bool valid = false;
            const uint64_t address = CRegisterTree::GetNodeAddress(r, &valid);
            QString fields;
            // Children of a register are taken to be fields without a test of their kind; if
            // registers ever get another kind of child, this cast has to change with it.
            for (CNode* c : r->children) {
                auto* f = static_cast<CField*>(c);
                // Fields keep the order of the tree, unlike the rows, so their order is part of
                // the comparison. A 4-bit X at bit 4 and a 4-bit Y at bit 8 give X:4:4;Y:8:4.
                if (!fields.isEmpty()) fields += QLatin1Char(';');
                fields += QStringLiteral("%1:%2:%3").arg(f->name).arg(f->bitOffset).arg(f->bitWidth);
            }
            // The whole row is put in upper case, the 0x prefix and hex digits included, so a
            // difference in letter case alone between the two readers does not show.
            rows.push_back(QStringLiteral("%1\t0x%2\t%3\t%4\t0x%5\t%6")
                               .arg(r->GetFullPath())
                               .arg(address, 0, 16)
                               .arg(r->size)
                               .arg(r->access)
                               .arg(r->resetValue, 0, 16)
                               .arg(fields)
                               .toUpper()
                               .toStdString());
        }
        // Runs for every node, whether or not it gave a row, so registers inside groups and
        // clusters are reached at any depth.
        for (CNode* c : n->children) walk(c);
    };
    for (CNode* top : tree.topNodes) walk(top);
    // Sorting makes the order of the tree irrelevant, but it works on the upper-case rows. The
    // reader's text is only folded, never sorted here, so it must already come in this order. Case
    // matters for that: an underscore sorts after upper-case letters and before lower-case ones.
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

std::string Upper(std::string s) {
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

}  // namespace

TEST_F(RegLoader, EqualsTheIndependentReader) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    for (const char* name : {"fixture_device.svd", "cm4_scb.svd"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(REG_FIXTURES) + "/" + name;
        const auto py = RunTool({KELVO_PEER_PYTHON3, REG_READER, path});
        // Stops here if the reader failed, since comparing against its partial output would only
        // bury the real error text.
        ASSERT_EQ(py.exitCode, 0) << py.err;
        // A new tree for each file, so that the rows of the first file do not turn up in the
        // second comparison.
        CRegisterTree tree;
        tree.LoadFiles({QString::fromStdString(path)});
        EXPECT_EQ(Dump(tree), Upper(py.out));
        // Two empty dumps would be equal as well; asking for at least 11 lines proves that there
        // was something to compare.
        EXPECT_GT(std::count(py.out.begin(), py.out.end(), '\n'), 10);
    }
    // The streamed message is evaluated only when the check fails, and then the log has a line, so
    // front() is never called on an empty list.
    EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(RegLoader, DescriptionFilesAreWellFormed) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    const std::vector<std::string> files = {
        std::string(REG_FIXTURES) + "/fixture_device.svd", std::string(REG_FIXTURES) + "/cm4_scb.svd",
        std::string(REG_CORE_FILES) + "/cortex_m_baseline.xml", std::string(REG_CORE_FILES) + "/cortex_m_mainline.xml",
        std::string(REG_CORE_FILES) + "/cortex_a.xml", std::string(REG_CORE_FILES) + "/rv32.xml",
        std::string(REG_CORE_FILES) + "/rv64.xml"};
    for (const auto& f : files) {
        // With --noout xmllint prints no document, and the exit code tells whether it parsed. No
        // schema or DTD is applied: this shows that the files are well-formed, not that their
        // content makes sense.
        const auto r = RunTool({KELVO_PEER_XMLLINT, "--noout", f});
        EXPECT_EQ(r.exitCode, 0) << f << ": " << r.err;
    }
}

// The core files: every register an index, the indices the debugger's register numbers.
TEST_F(RegLoader, CoreRegisterFiles) {
    // The indices follow from the register's number. On RISC-V pc comes after x0 to x31 at 32, f0
    // is 33, so fa4 (f14) is 47, and a CSR is 65 plus its number: mcause is 65 + 0x342 = 899. On
    // Arm D0 is 256, and a Q register is two D registers: Q7 is D14 and D15, 270 and 271.
    const struct {
        const char* file;
        int registers;
        const char* name;
        uint32_t index;
        int size;
        uint32_t second = 0xFFFFFFFFu;  // the high part's index of a two-part register
    } cases[] = {
        {"cortex_m_mainline.xml", 104, "xPSR", 16, 32}, {"cortex_m_mainline.xml", 104, "D15", 271, 64},
        {"cortex_m_mainline.xml", 104, "FPSCR", 31, 32}, {"cortex_m_mainline.xml", 104, "Q7", 270, 128, 271},
        {"cortex_m_baseline.xml", 21, "CONTROL", 22, 32},
        {"cortex_a.xml", 107, "CPSR", 16, 32},           {"cortex_a.xml", 107, "SP_svc", 29, 32},
        {"cortex_a.xml", 107, "S31", 95, 32},            {"cortex_a.xml", 107, "FPEXC", 32, 32},
        {"cortex_a.xml", 107, "Q0", 256, 128, 257},      {"cortex_a.xml", 107, "Q15", 286, 128, 287},
        {"rv32.xml", 82, "pc", 32, 32},                 {"rv32.xml", 82, "fa4", 47, 64},
        {"rv32.xml", 82, "mcause", 65 + 0x342, 32},     {"rv32.xml", 82, "misa", 65 + 0x301, 32},
        {"rv64.xml", 79, "a0", 10, 64},                 {"rv64.xml", 79, "fcsr", 68, 64},
        {"rv64.xml", 79, "misa", 65 + 0x301, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CRegisterTree tree;
        tree.LoadFiles({QString::fromUtf8(REG_CORE_FILES "/") + QLatin1String(c.file)});
        // Has to be an ASSERT, because the next line takes element 0.
        ASSERT_EQ(tree.topNodes.size(), 1);
        // The first number counts the registers below the root, the second those filed under an
        // index. A register without an index would raise the first and not the second, so both are
        // compared with the same figure.
        EXPECT_EQ(tree.topNodes[0]->registerCount, c.registers);
        EXPECT_EQ(tree.cpuRegsByKey.size(), c.registers) << "every register is an indexed CPU register";
        // The name is put in lower case and searched without regard to case, so a register spelled
        // xPSR has to be found as xpsr.
        CRegister* r = tree.FindRegister(QString::fromLatin1(c.name).toLower(), false);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->indices[0], c.index);
        EXPECT_EQ(int(r->size), c.size);
        // A row that leaves out the last value keeps the default 0xFFFFFFFF, which marks a
        // register with a single index; then no second index is checked.
        EXPECT_EQ(r->indexCount, c.second == 0xFFFFFFFFu ? 1u : 2u);
        if (c.second != 0xFFFFFFFFu) EXPECT_EQ(r->indices[1], c.second);
    }
    CRegisterTree rv;
    rv.LoadFiles({QStringLiteral(REG_CORE_FILES "/rv32.xml")});
    EXPECT_EQ(rv.FindRegister(QStringLiteral("x2"), true), rv.FindRegister(QStringLiteral("sp"), true))
        << "the alias name finds the register";
}

TEST_F(RegLoader, FileAdmission) {
    // The two files differ by one trailing space, which puts them on either side of the size
    // limit: 9 bytes leave the tree empty, 10 are loaded.
    WriteFile(dir_ / "nine.svd", "<device/>");  // 9 bytes
    WriteFile(dir_ / "ten.svd", "<device/> ");
    WriteFile(dir_ / "Device.svd", "<Device><peripherals/></Device>");
    // The root tag has a capital here too, yet this file is expected to load at the end of the
    // test, while Device with a capital is refused.
    WriteFile(dir_ / "cpu.xml", "<Cpu><groups><group><name>G</name></group></groups></Cpu>");
    tree_.LoadFiles({QString::fromStdString((dir_ / "nine.svd").string())});
    EXPECT_TRUE(tree_.topNodes.isEmpty());
    tree_.LoadFiles({QString::fromStdString((dir_ / "ten.svd").string())});
    EXPECT_EQ(tree_.nodesByKind[RK_DEVICE].size(), 1) << "10 bytes pass the size test";
    // The file is read once for both parts: each complaint comes once.
    const auto count = [](const char* part) {
        // Counts log lines that contain the text, so a message logged twice gives 2.
        return std::count_if(g_log.begin(), g_log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    g_log.clear();
    tree_.LoadFiles({QString::fromStdString((dir_ / "Device.svd").string())});
    EXPECT_EQ(count("Unsupported root node tag in SVD file"), 1);
    // The peripheral element is never closed, which makes this a parse error and not a file with
    // odd content.
    WriteFile(dir_ / "broken.svd", "<device><peripherals><peripheral><name>P</name></peripherals></device>");
    g_log.clear();
    tree_.LoadFiles({QString::fromStdString((dir_ / "broken.svd").string())});
    EXPECT_EQ(count("Error parsing xml document"), 1);
    g_log.clear();
    // A file that failed to parse is remembered like one that loaded; otherwise every refresh with
    // the same list would repeat the error.
    tree_.LoadFiles({QString::fromStdString((dir_ / "broken.svd").string())});
    EXPECT_TRUE(g_log.empty()) << "the same file again is not read again: " << g_log.front();
    // This list no longer names broken.svd, so the tree is built from cpu.xml alone and has a
    // single root.
    tree_.LoadFiles({QString::fromStdString((dir_ / "cpu.xml").string())});
    ASSERT_EQ(tree_.topNodes.size(), 1);
    EXPECT_EQ(tree_.topNodes[0]->children.size(), 1);
}

// Several nodes under one name (or one hash): a lookup tries them in the order
// they were filed, each subtree's children before their parent and the
// subtrees in tree order, so the first namesake in the tree wins among CPU
// registers, while under the memory-mapped root only the full path finds one.
// The by-kind table lists namesakes the other way round (the last filed first).
TEST_F(RegLoader, NamesakesAreFoundInFilingOrder) {
    const int groups = 2000;  // one name 2,000 times, and the tables grown many times over
    // The names are picked to clash: R0 and r0 differ only in case, the register Core is named
    // like its group, and the trailing space in "B " belongs to the name. With a hash that
    // multiplies by 33 per character, AA and "B " meet: 65*33+65 = 66*33+32 = 2210.
    std::string xml = R"(<device><cpu><groups>
      <group><name>Core</name><registers>
        <register><name>R0</name><index>0</index></register>
        <register><name>r0</name><index>1</index></register>
        <register><name>Core</name><index>2</index></register>
        <register><name>AA</name><index>3</index></register>
        <register><name>B </name><index>4</index></register>
      </registers></group>
      <group><name>Other</name><registers>
        <register><name>R0</name><index>10</index></register>
        <register><name>Ünï</name><index>11</index></register>
      </registers></group>)";
    // Indices run from 100 to 2099, clear of 0 to 11 used above, so these registers share a name
    // but never an index.
    for (int i = 0; i < groups; ++i)
        xml += "<group><name>G" + std::to_string(i) + "</name><registers><register><name>X</name><index>" +
               std::to_string(100 + i) + "</index></register></registers></group>\n";
    xml += R"(</groups></cpu><peripherals>
      <peripheral><name>UART1</name><registers><register><name>DR</name></register></registers></peripheral>
      <peripheral><name>UART2</name><baseAddress>0x100</baseAddress><registers><register><name>DR</name></register></registers></peripheral>
      <peripheral><name>ÜART</name><baseAddress>0x200</baseAddress><registers><register><name>DR</name></register></registers></peripheral>
    </peripherals></device>)";
    LoadText(xml);
    ASSERT_EQ(tree_.topNodes.size(), 2);
    // A failed lookup becomes the text "none", so the table can state expected misses and a null
    // result is compared and not dereferenced.
    const auto path = [](const CNode* n) { return n ? n->GetFullPath().toStdString() : std::string("none"); };
    // Both lookups run on each row. They part where the name belongs to a group: CPU.Core is a
    // node but no register, while a bare Core finds the register in both.
    const struct {
        const char* text;
        bool exact;
        const char* node;      // FindNode
        const char* reg;       // FindRegister
    } cases[] = {
        {"R0", true, "CPU.Core.R0", "CPU.Core.R0"},
        {"r0", true, "CPU.Core.r0", "CPU.Core.r0"},      // R0 is filed under "r0" too, but is not named so
        {"r0", false, "CPU.Core.R0", "CPU.Core.R0"},     // ignoring case, the first filed
        {"Core", true, "CPU.Core.Core", "CPU.Core.Core"},  // the register is filed before its group
        {"CPU.Core", true, "CPU.Core", "none"},
        {"B ", true, "CPU.Core.B ", "CPU.Core.B "},      // "B " has the hash of "AA": both are compared
        {"AA", true, "CPU.Core.AA", "CPU.Core.AA"},
        {"X", true, "CPU.G0.X", "CPU.G0.X"},
        {"x", false, "CPU.G0.X", "CPU.G0.X"},
        {"CPU.G1999.X", true, "CPU.G1999.X", "CPU.G1999.X"},
        {"cpu.g1234.x", false, "CPU.G1234.X", "CPU.G1234.X"},
        {"Ünï", true, "CPU.Other.Ünï", "CPU.Other.Ünï"},
        {"üNÏ", false, "CPU.Other.Ünï", "CPU.Other.Ünï"},
        {"DR", true, "none", "none"},
        {"Peripherals.UART2.DR", true, "Peripherals.UART2.DR", "Peripherals.UART2.DR"},
        {"peripherals.üart.dr", false, "Peripherals.ÜART.DR", "Peripherals.ÜART.DR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.exact ? " (exact)" : " (any case)"));
        // Read as UTF-8 because some of the names are not ASCII; Latin-1 would turn Ünï into other
        // characters and the lookup would miss.
        EXPECT_EQ(path(tree_.FindNode(QString::fromUtf8(c.text), c.exact)), c.node);
        EXPECT_EQ(path(tree_.FindRegister(QString::fromUtf8(c.text), c.exact)), c.reg);
    }
    const QList<CNode*> xs = tree_.nodesByKind[RK_REGISTER].values(QStringLiteral("X"));
    ASSERT_EQ(xs.size(), groups);
    EXPECT_EQ(path(xs.first()), "CPU.G1999.X");
    // With the last filed first, entry i is group 1999 - i, so entry 1000 is G999.
    EXPECT_EQ(path(xs[1000]), "CPU.G999.X");
    EXPECT_EQ(path(xs.last()), "CPU.G0.X");
    const QList<CNode*> r0 = tree_.nodesByKind[RK_REGISTER].values(QStringLiteral("R0"));
    // Core also holds r0, but this table tells case apart, so only the two registers spelled R0
    // are listed.
    ASSERT_EQ(r0.size(), 2);
    EXPECT_EQ(path(r0[0]), "CPU.Other.R0");
    EXPECT_EQ(path(r0[1]), "CPU.Core.R0");
    EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(RegLoader, LoaderRules) {
    // One document holds many small rules, each with its own elements, and the checks below follow
    // its order. When adding an element, mind the exact lists of children further down.
    LoadText(R"(<device><cpu><groups>
      <group name="skipped"><name>NAMED</name></group>
      <group><name>Core</name><registers>
        <register><name>A</name><index>3</index><index2>5</index2></register>
        <register><name>B</name><index>3</index><index1>4</index1></register>
        <register><name>W</name><size>64</size><index>4</index><index2>5</index2></register>
        <register><name>F</name><fields><field><name>X</name><bitRange>[7:4]</bitRange></field>
          <field><name>Y</name><bitOffset>8</bitOffset><bitWidth>4</bitWidth></field></fields></register>
        <register><groupName>Sub</groupName><name>S1</name><index>7</index></register>
        <register><groupName>sub</groupName><name>S2</name><index>8</index></register>
      </registers>
      <groups><group name="kept"><name>Nested</name></group></groups></group>
    </groups></cpu>
    <peripherals>
      <peripheral><name>T1</name><groupName>TIM</groupName></peripheral>
      <peripheral><name>T2</name><groupName>TIM</groupName></peripheral>
      <peripheral><name>T0</name><groupName>TIM</groupName></peripheral>
      <peripheral><name>ADC1</name><groupName>ADC</groupName>
        <registers>
          <register derivedFrom="NOPE"><name>LOST</name></register>
          <register><name>CH%s</name><dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>A,B</dimIndex></register>
          <register><name>R%s</name><dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>1-4</dimIndex><addressOffset>0x20</addressOffset></register>
          <register><name>N%s</name><dim>4</dim></register>
          <register><description>no name</description><addressOffset>0x40</addressOffset></register>
        </registers></peripheral>
      <peripheral><name>DUP</name><baseAddress>1</baseAddress></peripheral>
      <peripheral><name>DUP</name><baseAddress>2</baseAddress></peripheral>
      <peripheral><description>nameless</description></peripheral>
    </peripherals></device>)");
    ASSERT_EQ(tree_.topNodes.size(), 2);
    CNode* cpu = tree_.topNodes[0];
    ASSERT_EQ(cpu->children.size(), 1) << "a top-level group with a name attribute is passed over";
    CNode* core = cpu->children[0];
    auto reg = [&](const char* name) { return tree_.FindRegister(QString::fromLatin1(name), true); };
    ASSERT_NE(reg("A"), nullptr);
    // index and index2 fill the two slots, here 3 and 5.
    EXPECT_EQ(reg("A")->indexCount, 2u);
    EXPECT_EQ(reg("A")->indices[0], 3u);
    EXPECT_EQ(reg("A")->indices[1], 5u);
    EXPECT_EQ(reg("B")->indexCount, 2u);
    // B gives both index 3 and index1 4, and index1 wins the first slot. The count is 2 all the
    // same, with the second slot left at 0xFFFFFFFF, so the count alone does not say that a second
    // index exists.
    EXPECT_EQ(reg("B")->indices[0], 4u);
    EXPECT_EQ(reg("B")->indices[1], 0xFFFFFFFFu);
    // The key of a two-part register adds 100000 times the slot number to each index and sums
    // them: 100004 + 200005 = 300009. That keeps it apart from the small keys of single indices.
    EXPECT_EQ(CRegisterTree::GetCpuRegIndex(reg("W")), (4 + 100000) + (5 + 2 * 100000));
    // The extent of a register comes from its fields. X covers bits 4 to 7 and Y bits 8 to 11, so
    // the lowest bit is 4, the width 8 and the mask 0xFF0.
    EXPECT_EQ(reg("F")->lsb, 4);
    EXPECT_EQ(reg("F")->width, 8);
    EXPECT_EQ(reg("F")->mask, 0xFF0u);
    EXPECT_EQ(reg("S1")->parent, reg("S2")->parent) << "sub-groups match without regard to case";
    EXPECT_EQ(reg("S1")->parent->kind, RK_SUB_GROUP);
    EXPECT_EQ(core->GetChildrenOfKinds({RK_CPU_GROUP}).size(), 1) << "a nested group with a name attribute is read";

    CNode* mm = tree_.topNodes[1];
    QStringList top;
    for (CNode* c : mm->children) top << c->name;
    // TIM has three members and becomes a group node. ADC has only one, so no ADC node is made and
    // ADC1 stands directly under the root.
    EXPECT_EQ(top, (QStringList{"TIM", "ADC1", "DUP"})) << "groups first, then single peripherals; nameless dropped";
    QStringList tim;
    for (CNode* c : mm->children[0]->children) tim << c->name;
    EXPECT_EQ(tim, (QStringList{"T1", "T2", "T0"})) << "a group keeps the file order";
    EXPECT_EQ(static_cast<CPeripheral*>(mm->children[2])->baseAddress, 2u) << "of equal names the later stays";
    QStringList adc;
    QList<uint64_t> offsets;
    for (CNode* c : mm->children[1]->children) {
        adc << c->name;
        // The cast holds because the peripheral contains registers only, with no cluster among
        // them.
        offsets << static_cast<CRegister*>(c)->addressOffset;
    }
    // CH%s has dim 4 but two names in dimIndex, so the other two take their position: CH2 and CH3.
    // N%s has no dimIncrement and is not expanded. The register without a name takes that of its
    // peripheral, and LOST is gone because its derivedFrom names nothing.
    EXPECT_EQ(adc, (QStringList{"CHA", "CHB", "CH2", "CH3", "R1", "R2", "R3", "R4", "N%s", "ADC1"}));
    EXPECT_EQ(offsets.mid(0, 4), (QList<uint64_t>{0, 4, 8, 12}));
    EXPECT_EQ(tree_.nodesByKind[RK_DEVICE].size(), 1);
}

TEST_F(RegLoader, ForwardDerivedFromAndIncrementalLoads) {
    WriteFile(dir_ / "a.svd", R"(<device><peripherals>
        <peripheral derivedFrom="LATER"><name>EARLY</name><baseAddress>0x100</baseAddress></peripheral>
        <peripheral><name>LATER</name><baseAddress>0x200</baseAddress>
          <registers><register><name>R</name><addressOffset>4</addressOffset></register></registers></peripheral>
      </peripherals></device>)");
    WriteFile(dir_ / "b.svd", R"(<device><peripherals><peripheral><name>B</name></peripheral></peripherals></device>)");
    const QString a = QString::fromStdString((dir_ / "a.svd").string());
    const QString b = QString::fromStdString((dir_ / "b.svd").string());
    tree_.LoadFiles({a});
    // The full path is needed, since a bare R does not find a memory-mapped register.
    CRegister* r = tree_.FindRegister(QStringLiteral("Peripherals.EARLY.R"), true);
    ASSERT_NE(r, nullptr) << "resolved in a later round";
    bool valid = false;
    // EARLY keeps its own base address and takes only the register from LATER: 0x100 + 4, not
    // 0x200 + 4.
    EXPECT_EQ(CRegisterTree::GetNodeAddress(r, &valid), 0x104u);
    EXPECT_TRUE(valid);
    // Kept to compare the pointer itself: an equal node built anew would have the same name and
    // pass a weaker check.
    CNode* keep = tree_.topNodes[0]->children[0];
    tree_.LoadFiles({a, b});
    EXPECT_EQ(tree_.topNodes[0]->children[0], keep) << "only b is read";
    // EARLY and LATER from a.svd, then B.
    EXPECT_EQ(tree_.topNodes[0]->children.size(), 3);
    // The list no longer holds a.svd, so the tree is rebuilt; r and keep belong to the old one and
    // must not be used from here on.
    tree_.LoadFiles({b});
    ASSERT_EQ(tree_.topNodes[0]->children.size(), 1) << "dropping a file reads everything again";
    EXPECT_EQ(tree_.topNodes[0]->children[0]->name, QStringLiteral("B"));
}

// Chains of peripherals deriving from ones further down (and some back up),
// a grouped pair and a register derived across peripherals: the same registers
// as the independent reader, which resolves derivedFrom by name in any order.
TEST_F(RegLoader, DerivedFromChainsEqualTheIndependentReader) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const int n = 40;
    std::string xml = "<device><name>CHAIN</name><peripherals>\n<peripheral><name>B</name><baseAddress>0x7000000</baseAddress>"
                      "<registers><register><name>BR</name><addressOffset>12</addressOffset></register></registers></peripheral>\n";
    // The links form runs: P0 leads through P1 to P6 and on to B, P7 to P13 to B, and so on, until
    // P35 to P39 ends at a peripheral that derives from nothing. In file order P0 can be completed
    // only after the six behind it.
    for (int i = 0; i < n; ++i) {
        const std::string name = "P" + std::to_string(i);
        // forward links, every seventh one back to the first peripheral
        const std::string from = i % 7 == 6 ? "B" : "P" + std::to_string(i + 1);
        xml += i + 1 < n ? "<peripheral derivedFrom=\"" + from + "\">" : "<peripheral>";
        // The address is written in decimal, 4096 for P0, while B and the Q peripherals use hex,
        // so both notations are read.
        xml += "<name>" + name + "</name><baseAddress>" + std::to_string(0x1000 * (i + 1)) + "</baseAddress>";
        // Peripherals without registers of their own depend wholly on what they derive from. The
        // second condition makes sure the end of the last run has a register to hand on, whatever
        // n is.
        if (i % 3 == 0 || i + 1 == n) {
            // The offset stays below 24 and the field is 8 bits wide, so its top bit is 30 at most
            // and fits a 32-bit register.
            xml += "<registers><register><name>R" + std::to_string(i) + "</name><addressOffset>" + std::to_string(4 * i) +
                   "</addressOffset><fields><field><name>F</name><bitOffset>" + std::to_string(i % 24) +
                   "</bitOffset><bitWidth>8</bitWidth></field></fields></register>";
            // The name P39.R39 is fixed text that refers to the last peripheral; it has to change
            // together with n. X sets its own offset, 0x40 in place of the inherited 4 * 39 = 156.
            if (i == 3) xml += "<register derivedFrom=\"P39.R39\"><name>X</name><addressOffset>0x40</addressOffset></register>";
            xml += "</registers>";
        }
        xml += "</peripheral>\n";
    }
    xml += R"(<peripheral derivedFrom="Q1"><name>Q0</name><groupName>G</groupName><baseAddress>0x900000</baseAddress></peripheral>
      <peripheral><name>Q1</name><groupName>G</groupName><baseAddress>0x800000</baseAddress>
        <registers><register><name>QR</name><addressOffset>8</addressOffset></register></registers></peripheral>
    </peripherals></device>)";
    WriteFile(dir_ / "chain.svd", xml);
    const std::string path = (dir_ / "chain.svd").string();
    const auto py = RunTool({KELVO_PEER_PYTHON3, REG_READER, path});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    tree_.LoadFiles({QString::fromStdString(path)});
    EXPECT_EQ(Dump(tree_), Upper(py.out));
    // More rows than there are chained peripherals, so two short or empty results cannot pass as
    // equal.
    EXPECT_GT(std::count(py.out.begin(), py.out.end(), '\n'), n);
    EXPECT_TRUE(g_log.empty()) << g_log.front();
}

// Files that would grow without end or take unbounded memory: each loads in
// bounded time and ends with a message in the log.
TEST_F(RegLoader, HostileFilesEndWithAMessage) {
    std::string deep = "<device><peripherals><peripheral><name>P</name><registers>";
    // Each opened cluster is closed again below, so the file stays well-formed and it is the depth
    // limit that ends the load, not a parse error.
    for (int i = 0; i < 200; ++i) deep += "<cluster><name>C" + std::to_string(i) + "</name>";
    deep += "<register><name>R</name></register>";
    for (int i = 0; i < 200; ++i) deep += "</cluster>";
    deep += "</registers></peripheral></peripherals></device>";
    std::string explode = "<device><peripherals><peripheral><name>P</name><registers>";
    // No dim is extreme by itself, but six nested levels of 1000 multiply to 10^18 registers. Only
    // a limit on the total number of nodes stops this one.
    for (int i = 0; i < 6; ++i) explode += "<cluster><name>C%s</name><dim>1000</dim><dimIncrement>4</dimIncrement>";
    explode += "<register><name>R</name></register>";
    for (int i = 0; i < 6; ++i) explode += "</cluster>";
    explode += "</registers></peripheral></peripherals></device>";
    // An empty message means that the case only has to come back in time; whether anything is
    // logged is left open.
    const struct {
        const char* what;
        std::string xml;
        const char* message;
    } cases[] = {
        {"cluster derived from its own ancestor",
         R"(<device><peripherals><peripheral><name>P</name><registers>
              <cluster><name>OUTER</name><register><name>R</name></register>
                <cluster derivedFrom="P.OUTER"><name>INNER</name></cluster></cluster>
            </registers></peripheral></peripherals></device>)",
         "names the element itself or one that contains it"},
        {"peripheral derived from itself",
         R"(<device><peripherals><peripheral derivedFrom="SELF"><name>SELF</name></peripheral></peripherals></device>)",
         "derivedFrom \"SELF\" names no element"},
        {"cyclic peripherals",
         R"(<device><peripherals><peripheral derivedFrom="B"><name>A</name></peripheral>
              <peripheral derivedFrom="A"><name>B</name></peripheral></peripherals></device>)",
         "derivedFrom \"A\" names no element"},
        {"deep clusters", deep, "nested deeper than 32 levels"},
        {"huge dim",
         R"(<device><peripherals><peripheral><name>P</name><registers>
              <register><name>R%s</name><dim>4000000000</dim><dimIncrement>4</dimIncrement></register>
            </registers></peripheral></peripherals></device>)",
         "dim 4000000000"},
        {"arrays of arrays", explode, "the rest is left out"},
        {"huge dimIndex range",
         R"(<device><peripherals><peripheral><name>P</name><registers>
              <register><name>R%s</name><dim>2</dim><dimIncrement>4</dimIncrement><dimIndex>0-4000000000</dimIndex></register>
            </registers></peripheral></peripherals></device>)",
         ""},
    };
    // Low enough that the cases which run into it end quickly. The limit is static and applies to
    // every tree, not just to this one.
    CRegisterTree::SetNodeLimit(20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        // Every case is written to the same path; without this the second one would count as
        // loaded already and test nothing.
        tree_.RemoveAll();
        LoadText(c.xml);
        if (*c.message) EXPECT_TRUE(Logged(c.message)) << (g_log.empty() ? std::string("(nothing logged)") : g_log.back());
        // A file that was cut short or had elements refused still counts as loaded.
        EXPECT_EQ(tree_.loadedFiles.size(), 1);
    }
    // The setting would otherwise carry over to later tests. The loop uses EXPECT and never
    // ASSERT, which would return on a failure and skip this line.
    CRegisterTree::SetNodeLimit(0);
}
