// XML tree and writer: exact output, limits, and documents checked by xmllint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "sys_xml.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

std::string Write(XML_TREE* tree, int flags = 0) {
    std::vector<char> buf(XML_WRITE_MAX_SIZE);
    const int n = XML_Write(tree, buf.data(), static_cast<int>(buf.size()), flags);
    EXPECT_GE(n, 0);
    return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
}

class XmlTest : public testing::Test {
protected:
    void SetUp() override {
        tree_ = XML_Create("target");
        ASSERT_NE(tree_, nullptr);
        root_ = XML_GetRoot(tree_);
    }
    void TearDown() override { EXPECT_EQ(XML_Delete(tree_), 0); }
    XML_TREE* tree_ = nullptr;
    XML_NODE* root_ = nullptr;
};

TEST_F(XmlTest, LoneRootIsClosedAtOnce) {
    EXPECT_EQ(Write(tree_), kDecl + "<target/>\r\n");
    EXPECT_EQ(Write(tree_, XML_WRITE_NO_DECLARATION), "<target/>\r\n");
    EXPECT_EQ(tree_->reserved, 0u);
}

TEST_F(XmlTest, AttributeAndTextOnOneLine) {
    XML_NODE* arch = XML_AddChild(tree_, root_, "architecture");
    ASSERT_NE(XML_SetSiblingText(tree_, arch, "ARCHITECTURE", "arm"), nullptr);
    XML_NODE* reg = XML_AddSibling(tree_, arch, "reg");
    EXPECT_EQ(XML_SetAttribute(tree_, reg, "name", "pc"), 0);
    XML_SetSiblingText(tree_, reg, "reg", "value");
    EXPECT_EQ(Write(tree_, XML_WRITE_NO_DECLARATION),
              "<target>\r\n"
              "  <architecture>arm</architecture>\r\n"
              "  <reg name=\"pc\">value</reg>\r\n"
              "</target>\r\n");
}

TEST_F(XmlTest, NestingIndentsTwoBlanksPerLevel) {
    XML_NODE* feature = XML_AddChild(tree_, root_, "feature");
    XML_SetAttribute(tree_, feature, "name", "org.gnu.gdb.arm.m-profile");
    XML_NODE* r0 = XML_AddChild(tree_, feature, "reg");
    XML_SetAttribute(tree_, r0, "name", "r0");
    XML_SetAttribute(tree_, r0, "bitsize", "32");
    XML_AddSibling(tree_, r0, "reg");
    XML_AddSibling(tree_, feature, "empty");
    EXPECT_EQ(Write(tree_),
              kDecl +
                  "<target>\r\n"
                  "  <feature name=\"org.gnu.gdb.arm.m-profile\">\r\n"
                  "    <reg name=\"r0\" bitsize=\"32\"/>\r\n"
                  "    <reg/>\r\n"
                  "  </feature>\r\n"
                  "  <empty/>\r\n"
                  "</target>\r\n");
}

TEST_F(XmlTest, TextOfAnElementWithChildrenPrecedesThem) {
    XML_SetSiblingText(tree_, root_, "target", "intro");
    XML_AddChild(tree_, root_, "child");
    EXPECT_EQ(Write(tree_, XML_WRITE_NO_DECLARATION), "<target>intro\r\n  <child/>\r\n</target>\r\n");
}

TEST_F(XmlTest, SameAttributeInOtherCaseIsReplaced) {
    EXPECT_EQ(XML_SetAttribute(tree_, root_, "Name", "first"), 0);
    EXPECT_EQ(XML_SetAttribute(tree_, root_, "other", nullptr), 0);  // null counts as empty
    EXPECT_EQ(XML_SetAttribute(tree_, root_, "NAME", "second"), 0);
    EXPECT_EQ(Write(tree_, XML_WRITE_NO_DECLARATION), "<target Name=\"second\" other=\"\"/>\r\n");
}

TEST_F(XmlTest, SiblingLookupsIgnoreCaseAndMissNothing) {
    XML_NODE* a = XML_AddChild(tree_, root_, "alpha");
    XML_NODE* b = XML_AddSibling(tree_, a, "beta");
    XML_NODE* c = XML_AddSibling(tree_, a, "gamma");  // appended behind the last, not behind a
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->parent, root_);
    EXPECT_EQ(XML_GetFirstChild(tree_, root_), a);
    EXPECT_EQ(XML_FindSibling(nullptr, a, "BETA"), b);
    EXPECT_EQ(XML_FindSibling(nullptr, b, "alpha"), nullptr);  // searches forwards only
    EXPECT_EQ(XML_FindSibling(nullptr, a, "bet"), nullptr);    // same length too
    EXPECT_EQ(XML_SetSiblingText(tree_, c, "Alpha", "found"), a);  // from the first sibling
    const std::string before = Write(tree_);
    EXPECT_EQ(XML_SetSiblingText(tree_, a, "delta", "lost"), nullptr);
    EXPECT_EQ(Write(tree_), before);
}

TEST_F(XmlTest, InvalidArgumentsGiveNullOrErrors) {
    EXPECT_EQ(XML_Create(nullptr), nullptr);
    EXPECT_EQ(XML_Create(""), nullptr);
    EXPECT_EQ(XML_GetRoot(nullptr), nullptr);
    EXPECT_EQ(XML_GetFirstChild(tree_, nullptr), nullptr);
    EXPECT_EQ(XML_AddChild(tree_, nullptr, "x"), nullptr);
    EXPECT_EQ(XML_AddChild(tree_, root_, ""), nullptr);
    EXPECT_EQ(XML_AddChild(tree_, root_, nullptr), nullptr);
    EXPECT_EQ(XML_AddSibling(tree_, nullptr, "x"), nullptr);
    EXPECT_EQ(XML_SetSiblingText(tree_, nullptr, "target", "t"), nullptr);
    EXPECT_EQ(XML_SetSiblingText(tree_, root_, "", "t"), nullptr);
    EXPECT_EQ(XML_SetAttribute(tree_, nullptr, "a", "b"), -1);
    EXPECT_EQ(XML_SetAttribute(tree_, root_, "", "b"), -1);
    char buf[8];
    EXPECT_EQ(XML_Write(tree_, nullptr, 100, 0), -1);
    EXPECT_EQ(XML_Write(nullptr, buf, sizeof buf, 0), -1);
    EXPECT_EQ(XML_Delete(nullptr), 0);
}

TEST_F(XmlTest, TooSmallBufferGetsTheStartOfTheText) {
    XML_AddChild(tree_, root_, "architecture");
    const std::string full = Write(tree_);
    std::vector<char> buf(full.size() - 1, '#');
    EXPECT_EQ(XML_Write(tree_, buf.data(), static_cast<int>(buf.size()), 0), -2);
    EXPECT_EQ(std::string(buf.data(), buf.size()), full.substr(0, buf.size()));
    std::vector<char> exact(full.size());
    EXPECT_EQ(XML_Write(tree_, exact.data(), static_cast<int>(exact.size()), 0), static_cast<int>(full.size()));
}

TEST_F(XmlTest, MarkupCharactersAreEscapedInTextsAndAttributes) {
    XML_NODE* e = XML_AddChild(tree_, root_, "e");
    XML_SetAttribute(tree_, e, "v", "a<b & \"c\" 'd'>");
    XML_SetSiblingText(tree_, e, "e", "x<y & z>'\"");
    EXPECT_EQ(Write(tree_, XML_WRITE_NO_DECLARATION),
              "<target>\r\n"
              "  <e v=\"a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;\">x&lt;y &amp; z&gt;&apos;&quot;</e>\r\n"
              "</target>\r\n");
}

// Past the 1 MiB limit the writer must not hand out a text with pieces
// silently missing: it reports the failure and writes nothing.
TEST_F(XmlTest, DocumentOverTheSizeLimitIsAFailure) {
    static const std::string big(200000, 'x');
    for (const char* name : {"b0", "b1", "b2", "b3", "b4", "b5"})
        ASSERT_NE(XML_SetSiblingText(tree_, XML_AddChild(tree_, root_, name), name, big.c_str()), nullptr);
    std::vector<char> buf(2 << 20, '#');
    EXPECT_EQ(XML_Write(tree_, buf.data(), static_cast<int>(buf.size()), 0), -3);
    EXPECT_EQ(buf[0], '#');
}

TEST_F(XmlTest, DeepTreesAreWrittenWithoutRecursion) {
    XML_NODE* n = root_;
    constexpr int kDepth = 20000;
    for (int i = 0; i < kDepth; ++i) n = XML_AddChild(tree_, n, "d");
    std::vector<char> buf(1 << 20);
    const int len = XML_Write(tree_, buf.data(), static_cast<int>(buf.size()), XML_WRITE_NO_DECLARATION);
    // Past some depth the indentation alone exceeds the limit.
    if (len == -3) return;
    ASSERT_GT(len, 0);
    EXPECT_EQ(std::string(buf.data() + len - 11, 11), "</target>\r\n");
}

TEST_F(XmlTest, DeepButSmallTreeComesOutBalanced) {
    XML_NODE* n = root_;
    for (int i = 0; i < 300; ++i) n = XML_AddChild(tree_, n, "d");
    const std::string text = Write(tree_, XML_WRITE_NO_DECLARATION);
    size_t opens = 0, closes = 0;
    for (size_t p = 0; (p = text.find("<d>", p)) != std::string::npos; ++p) ++opens;
    for (size_t p = 0; (p = text.find("</d>", p)) != std::string::npos; ++p) ++closes;
    EXPECT_EQ(opens, 299u);
    EXPECT_EQ(closes, 299u);
    EXPECT_NE(text.find(std::string(600, ' ') + "<d/>\r\n"), std::string::npos);
}

// ---------------------------------------------------------------- xmllint

kelvo::test::ToolResult Lint(const std::vector<std::string>& args, const std::string& doc) {
    std::vector<std::string> argv{KELVO_PEER_XMLLINT};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-");
    return kelvo::test::RunTool(argv, doc);
}

TEST_F(XmlTest, TargetDescriptionIsWellFormedForXmllint) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    XML_NODE* arch = XML_AddChild(tree_, root_, "architecture");
    XML_SetSiblingText(tree_, arch, "architecture", "arm");
    XML_NODE* feature = XML_AddSibling(tree_, arch, "feature");
    XML_SetAttribute(tree_, feature, "name", "org.gnu.gdb.arm.m-profile");
    static const char* const kRegs[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8",
                                        "r9", "r10", "r11", "r12", "sp", "lr", "pc", "xpsr"};
    for (const char* name : kRegs) {
        XML_NODE* reg = XML_AddChild(tree_, feature, "reg");
        XML_SetAttribute(tree_, reg, "name", name);
        XML_SetAttribute(tree_, reg, "bitsize", "32");
        XML_SetAttribute(tree_, reg, "type", name[0] == 's' || name[0] == 'l' ? "data_ptr" : "uint32");
    }
    XML_NODE* odd = XML_AddSibling(tree_, feature, "note");
    XML_SetAttribute(tree_, odd, "text", "a<b & \"c\" 'd'>");
    XML_SetSiblingText(tree_, odd, "note", "if (a < b && c > d) return \"x\";");
    const std::string doc = Write(tree_);
    const auto lint = Lint({"--noout"}, doc);
    EXPECT_EQ(lint.exitCode, 0) << lint.err << "\n" << doc;
    EXPECT_EQ(lint.err, "");
}

// The escaped texts read back, through xmllint's own parser, as the very
// characters that were given.
TEST_F(XmlTest, EscapedTextsReadBackUnchangedByXmllint) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    const std::vector<std::string> texts = {"plain", "a&b", "<tag>", "\"quoted\"", "'single'", "&amp; stays &amp;",
                                            "]]>", "mixed <&\"'> all"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        XML_TREE* t = XML_Create("t");
        XML_NODE* e = XML_AddChild(t, XML_GetRoot(t), "e");
        XML_SetAttribute(t, e, "v", text.c_str());
        XML_SetSiblingText(t, e, "e", text.c_str());
        const std::string doc = Write(t);
        XML_Delete(t);
        const auto attr = Lint({"--xpath", "string(/t/e/@v)"}, doc);
        EXPECT_EQ(attr.exitCode, 0) << attr.err;
        EXPECT_EQ(attr.out, text + "\n");
        const auto body = Lint({"--xpath", "string(/t/e)"}, doc);
        EXPECT_EQ(body.out, text + "\n");
    }
}

}  // namespace
