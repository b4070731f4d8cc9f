// CXmlDoc over rapidxml: searches, numbers, new elements, parse errors in the log,
// files through the file layer, and documents cross-checked with xmllint and with the
// target description QEMU hands to GDB.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_log.h"
#include "hfile.h"
#include "kelvo_test_support.h"
#include "process.h"
#include "xml_doc.h"

#ifndef KELVO_TEST_DATA
// Used when the build does not define the folder; paths are then relative to the working
// directory. It has to be a string literal, since the tests join it to file names by literal
// concatenation.
#define KELVO_TEST_DATA "."
#endif

namespace {

// At namespace scope because the sink lambda captures nothing.
std::vector<std::string> g_console;

// Routes log lines into g_console, so a test can check how many messages a parse produced as well
// as its result. The list is emptied before each test, which keeps the counts independent of test
// order.
class XmlDoc : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        g_console.clear();
        LogSetConsoleSink([](const QString& line, int) { g_console.push_back(line.toStdString()); });
    }
    void TearDown() override { LogReset(); }
};

// Built from pointer and size, so no terminator is assumed. A null node gives a marker text, so a
// failed search shows up as a mismatch instead of a crash.
std::string Value(CXmlDoc::Node* n) { return n ? std::string(n->value(), n->value_size()) : "<null>"; }
// A missing node and a missing attribute give the same marker.
std::string Attr(CXmlDoc::Node* n, const char* name) {
    auto* a = n ? n->first_attribute(name) : nullptr;
    return a ? std::string(a->value(), a->value_size()) : "<null>";
}

// Callers mostly pass temporaries that are gone once this returns, yet they search the document
// afterwards. The tests therefore rely on CXmlDoc not pointing into the caller's buffer, which
// matters because rapidxml nodes refer to the text they were parsed from.
bool Parse(CXmlDoc& doc, const std::string& text) { return doc.ParseBuffer(text.data(), static_cast<qint64>(text.size())); }

}  // namespace

TEST_F(XmlDoc, TargetDescriptionFile) {
    CXmlDoc doc;
    ASSERT_TRUE(doc.ParseFile(QStringLiteral(KELVO_TEST_DATA "/target_m4.xml")));
    EXPECT_TRUE(g_console.empty());
    CXmlDoc::Node* target = CXmlDoc::FindNode(doc.Document(), "target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Value(CXmlDoc::FindNode(doc.Document(), "architecture")), "arm");
    EXPECT_EQ(Attr(CXmlDoc::FindNode(target, "feature"), "name"), "org.gnu.gdb.arm.m-profile");
    EXPECT_EQ(Attr(CXmlDoc::FindNode(doc.Document(), "reg"), "name"), "r0") << "first subtree first";
    // The fallback of 1 differs from the expected numbers here and below, so a missing or
    // unreadable element cannot pass by accident.
    EXPECT_EQ(CXmlDoc::GetNodeUInt(CXmlDoc::FindNode(doc.Document(), "Speed"), 1), 4000u);
    EXPECT_EQ(CXmlDoc::GetNodeUInt(CXmlDoc::FindNode(doc.Document(), "ResetDelay"), 1), 16u);
    EXPECT_EQ(CXmlDoc::GetNodeUInt(CXmlDoc::FindNode(doc.Document(), "Mask"), 1), 15u);
    EXPECT_EQ(Value(CXmlDoc::FindNode(doc.Document(), "Name")), "demo & test");
    EXPECT_EQ(CXmlDoc::FindNode(doc.Document(), "speed"), nullptr) << "names compare with case";
    EXPECT_EQ(CXmlDoc::FindNode(nullptr, "x"), nullptr);
}

TEST_F(XmlDoc, DirectChildWinsThenEarlierSubtree) {
    CXmlDoc doc;
    // The Speed inside <a> comes first in the text, but the direct child with 2 is preferred.
    ASSERT_TRUE(Parse(doc, "<r><a><Speed>1</Speed></a><Speed>2</Speed><b><Speed>3</Speed></b></r>"));
    CXmlDoc::Node* r = CXmlDoc::FindNode(doc.Document(), "r");
    EXPECT_EQ(Value(CXmlDoc::FindNode(r, "Speed")), "2");
    // With no direct child, <a> is searched to its full depth before <b>, so the deeper 1 beats
    // the shallower 2; a breadth-first search would return 2. The search starts from the document
    // again because r belongs to the previous parse.
    ASSERT_TRUE(Parse(doc, "<r><a><x><Speed>1</Speed></x></a><b><Speed>2</Speed></b></r>"));
    EXPECT_EQ(Value(CXmlDoc::FindNode(doc.Document(), "Speed")), "1");
}

TEST_F(XmlDoc, NodeValuesAsNumbers) {
    struct Case {
        const char* value;
        uint64_t expected;
    };
    // The prefix picks the base: 0x10 is 16, 010 is octal 8, and 08 falls back because 8 is no
    // octal digit. The largest 64-bit value is accepted and one more falls back instead of
    // wrapping to 0. A sign, a bare 0x and empty text fall back as well, while blanks around the
    // digits are ignored. No row has 77 as its real value, so 77 can only mean the fallback.
    const Case cases[] = {{"0x10", 16},   {"010", 8},  {"12", 12},           {"abc", 77},
                          {"", 77},       {"0x", 77},  {"-1", 77},           {"18446744073709551615", ~0ull},
                          {"18446744073709551616", 77}, {" 7 ", 7}, {"0xFFFFFFFFFF", 0xFFFFFFFFFFull}, {"08", 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CXmlDoc doc;
        ASSERT_TRUE(Parse(doc, std::string("<v>") + c.value + "</v>"));
        EXPECT_EQ(CXmlDoc::GetNodeUInt(CXmlDoc::FindNode(doc.Document(), "v"), 77), c.expected);
    }
    // FindNode returns null for an absent element, so the two calls can be nested without a check
    // between them.
    EXPECT_EQ(CXmlDoc::GetNodeUInt(nullptr, 5), 5u);
}

TEST_F(XmlDoc, NewNodes) {
    CXmlDoc doc;
    ASSERT_TRUE(Parse(doc, "<root/>"));
    EXPECT_EQ(doc.NewNode(nullptr, "x"), nullptr);
    std::string name = "Device", value = "STM32F407";
    CXmlDoc::Node* n = doc.NewNode(name.c_str(), value.c_str());
    ASSERT_NE(n, nullptr);
    name[0] = 'X';  // the node keeps copies
    value[0] = 'X';
    // A null value is allowed and gives an empty one, unlike a null name, which gives no node.
    CXmlDoc::Node* empty = doc.NewNode("Empty", nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->value_size(), 0u);
    EXPECT_EQ(n->parent(), nullptr) << "not yet in the tree";
    // NewNode leaves the linking to the caller; a search from the document reaches the element
    // once it hangs below root.
    CXmlDoc::FindNode(doc.Document(), "root")->append_node(n);
    EXPECT_EQ(Value(CXmlDoc::FindNode(doc.Document(), "Device")), "STM32F407");
}

TEST_F(XmlDoc, ByteOrderMarkIsSkipped) {
    CXmlDoc doc;
    // The last hex escape ends at '<'. A hex digit directly after it would be read as part of the
    // escape.
    ASSERT_TRUE(Parse(doc, "\xEF\xBB\xBF<a><b>1</b></a>"));
    EXPECT_EQ(Value(CXmlDoc::FindNode(doc.Document(), "b")), "1");
}

TEST_F(XmlDoc, ParseErrorsAreLoggedAndLeaveAnEmptyDocument) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "project.xml").string();
    // The position in the message is a zero-based byte offset: <project> and its line feed fill 0
    // to 9, two blanks 10 and 11, <a> 12 to 14, and </b starts at 15. The name b sits at 17, so 18
    // is the point just behind it.
    kelvo::test::WriteFile(path, "<project>\n  <a></b>\n</project>\n");
    CXmlDoc doc;
    // A good parse comes first so that the failed one has something to clear.
    ASSERT_TRUE(Parse(doc, "<keep/>"));
    EXPECT_FALSE(doc.ParseFile(QString::fromStdString(path)));
    ASSERT_EQ(g_console.size(), 1u);
    const std::string prefix = "Error parsing xml document " + path + ": ";
    EXPECT_EQ(g_console[0].substr(0, prefix.size()), prefix) << g_console[0];
    EXPECT_NE(g_console[0].find("invalid closing tag name at position 18"), std::string::npos) << g_console[0];
    EXPECT_EQ(CXmlDoc::FindNode(doc.Document(), "keep"), nullptr);
    EXPECT_EQ(CXmlDoc::FindNode(doc.Document(), "project"), nullptr);

    // A buffer failure says nothing.
    EXPECT_FALSE(Parse(doc, "<a"));
    // Still the one line from the file failure above.
    EXPECT_EQ(g_console.size(), 1u);
    EXPECT_EQ(CXmlDoc::FindNode(doc.Document(), "a"), nullptr);
}

TEST_F(XmlDoc, DeepNestingIsRefusedNotOverflowed) {
    std::string deep;
    // rapidxml descends one call per nested element, so this text could exhaust the stack if the
    // depth were not limited.
    for (int i = 0; i < 200000; ++i) deep += "<e>";
    CXmlDoc doc;
    EXPECT_FALSE(Parse(doc, deep));
    std::string ok;
    // Exactly kMaxDepth levels must pass. The attribute value contains <x>, which must not count
    // as a level, or this text would be refused.
    for (int i = 0; i < CXmlDoc::kMaxDepth; ++i) ok += "<e a=\"<x>\">";
    for (int i = 0; i < CXmlDoc::kMaxDepth; ++i) ok += "</e>";
    EXPECT_TRUE(Parse(doc, ok));

    kelvo::test::TempDir dir;
    kelvo::test::WriteFile(dir / "deep.xml", deep);
    EXPECT_FALSE(doc.ParseFile(QString::fromStdString((dir / "deep.xml").string())));
    ASSERT_EQ(g_console.size(), 1u);
    // Each <e> takes three bytes, so offset 3000 is where the 1001st start tag begins.
    EXPECT_NE(g_console[0].find("nested too deeply at position 3000"), std::string::npos) << g_console[0];
}

TEST_F(XmlDoc, FilesThroughTheFileLayer) {
    // Assigning through the returned reference registers the bytes under this name; ParseFile then
    // finds them by the same name with no file on disk.
    HFile::GetVirtualFileData(QStringLiteral("regs-virtual.xml")) = QByteArray("<regs><r name=\"pc\"/></regs>");
    CXmlDoc doc;
    ASSERT_TRUE(doc.ParseFile(QStringLiteral("regs-virtual.xml")));
    EXPECT_EQ(Attr(CXmlDoc::FindNode(doc.Document(), "r"), "name"), "pc");

    // A file that cannot be read is an empty document, not an error.
    EXPECT_TRUE(doc.ParseFile(QStringLiteral("/no/such/file.xml")));
    // The regs tree from the parse above must be gone, although the call returned true.
    EXPECT_EQ(doc.Document()->first_node(), nullptr);
    EXPECT_TRUE(g_console.empty());
}

TEST_F(XmlDoc, AgreesWithXmllint) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    kelvo::test::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        bool wellFormed;
    };
    const std::vector<Case> cases = {
        {"target description", kelvo::test::ReadFile(KELVO_TEST_DATA "/target_m4.xml"), true},
        {"target features", kelvo::test::ReadFile(KELVO_TEST_DATA "/target_features.xml"), true},
        {"memory map", kelvo::test::ReadFile(KELVO_TEST_DATA "/memory_map.xml"), true},
        {"text, CDATA and a processing instruction", "<a>x<![CDATA[<y>]]><?pi z?></a>", true},
        {"mismatched end tag", "<a><b></a></b>", false},
        {"other end tag", "<a></b>", false},
        {"unclosed element", "<a><b></b>", false},
        {"attribute without quotes", "<a x=1/>", false},
        {"unterminated comment", "<a><!-- x </a>", false},
        {"content after the root", "<a></a>junk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "doc.xml";
        kelvo::test::WriteFile(path, c.text);
        const auto lint = kelvo::test::RunTool({KELVO_PEER_XMLLINT, "--noout", path.string()});
        // The table's own flag is checked against xmllint first, so a wrong row is told apart from
        // a wrong parser.
        EXPECT_EQ(lint.exitCode == 0, c.wellFormed) << lint.err;
        // Lines pile up across rows, so the list is emptied before the parse to make the count
        // below belong to this row.
        g_console.clear();
        CXmlDoc doc;
        EXPECT_EQ(doc.ParseFile(QString::fromStdString(path.string())), c.wellFormed);
        EXPECT_EQ(g_console.size(), c.wellFormed ? 0u : 1u);
    }
}

TEST_F(XmlDoc, TargetDescriptionThatQemuGivesGdb) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const uint16_t port = kelvo::test::FreeTcpPort();
    CProcess qemu;
    // -S keeps the CPU stopped at start and -gdb opens the debug port that GDB connects to below.
    ASSERT_EQ(qemu.Start({KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-S", "-gdb", QStringLiteral("tcp::%1").arg(port),
                          "-nographic", "-monitor", "none", "-serial", "none"},
                         {}, true, true),
              0);
    std::string xml;
    // QEMU may not be listening yet when GDB first connects, so the whole GDB run is repeated, up
    // to 50 times with 100 ms pauses.
    for (int attempt = 0; attempt < 50 && xml.empty(); ++attempt) {
        const auto gdb = kelvo::test::RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                               "target remote :" + std::to_string(port), "-ex", "maint print xml-tdesc"});
        const size_t start = gdb.out.find("<?xml");
        const size_t end = gdb.out.find("</target>");
        // GDB prints other lines around the description, so the text is cut from the declaration
        // through the end tag; the 9 is the length of </target>.
        if (start != std::string::npos && end != std::string::npos) xml = gdb.out.substr(start, end + 9 - start);
        if (xml.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // QEMU is stopped and waited for before the assertion, because a failed ASSERT leaves the test
    // at once and would skip this.
    qemu.Terminate();
    uint32_t code = 0;
    while (qemu.Poll(code)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(xml.empty()) << "no target description from QEMU";

    CXmlDoc doc;
    ASSERT_TRUE(Parse(doc, xml));
    EXPECT_EQ(Value(CXmlDoc::FindNode(doc.Document(), "architecture")), "arm");
    CXmlDoc::Node* feature = CXmlDoc::FindNode(doc.Document(), "feature");
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(Attr(feature, "name"), "org.gnu.gdb.arm.m-profile");
    int regs = 0;
    // Counts direct children named reg and passes over other elements between them.
    for (auto* r = feature->first_node("reg"); r; r = r->next_sibling("reg")) ++regs;
    // r0 to r12 make 13; sp, lr, pc and xpsr bring it to 17.
    EXPECT_EQ(regs, 17);
    EXPECT_EQ(Attr(CXmlDoc::FindNode(feature, "reg"), "name"), "r0");
}
