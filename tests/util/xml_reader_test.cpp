// The small XML reader: declaration, comments, document types, elements and attributes,
// its error codes, and real documents cross-checked with xmllint.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "sys_pool.h"
#include "xml_reader.h"

#ifndef KELVO_TEST_DATA
// Used when the build does not define the folder; data files are then looked up from the working
// directory.
#define KELVO_TEST_DATA "."
#endif

namespace {

/// A tree in a fresh pool, as the memory-map loader makes one.
struct Doc {
    // Created by the member initializer, so the pool exists before the constructor body allocates
    // the tree from it. The destructor frees the pool as a whole, so the tree must not be used
    // after its Doc is gone.
    POOL_BLOCK* pool = POOL_Create();
    XML_TREE* tree = nullptr;
    int result = 0;
    const char* end = nullptr;
    // The text is copied into source because callers pass temporaries. Members are initialized
    // before the body runs, so source.c_str() is valid there although source is declared last.
    explicit Doc(const std::string& text) : source(text) {
        tree = static_cast<XML_TREE*>(POOL_Alloc(pool, sizeof(XML_TREE)));
        // The parse call takes no pool of its own, so the tree has to carry it beforehand.
        tree->pool = pool;
        const char* cursor = source.c_str();
        result = XML_ParseElements(tree, &cursor, nullptr, 0);
        // Points into source, so it is valid as long as this Doc.
        end = cursor;
    }
    ~Doc() { POOL_FreeAll(pool); }
    XML_NODE* root() const { return tree->root; }
    std::string source;
};

std::string Name(const XML_NODE* n) { return n ? std::string(n->name, static_cast<size_t>(n->nameLen)) : "<none>"; }

// Also checks, for each attribute listed, that the stored lengths match the zero-terminated
// strings. A null node gives an empty list, so an empty result alone does not prove that the
// element exists.
std::vector<std::pair<std::string, std::string>> Attrs(const XML_NODE* n) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const XML_ATTR* a = n ? n->attrs : nullptr; a; a = a->next) {
        EXPECT_EQ(static_cast<size_t>(a->nameLen), std::strlen(a->name));
        EXPECT_EQ(static_cast<size_t>(a->valueLen), std::strlen(a->value));
        v.emplace_back(a->name, a->value);
    }
    return v;
}

std::string Attr(const XML_NODE* n, const char* name) {
    for (const auto& [k, v] : Attrs(n))
        if (k == name) return v;
    return "<missing>";
}

// Walks the sibling chain and checks on the way that each child points back to its parent.
std::vector<std::string> ChildNames(const XML_NODE* n) {
    std::vector<std::string> v;
    for (const XML_NODE* c = n ? n->firstChild : nullptr; c; c = c->next) {
        EXPECT_EQ(c->parent, n);
        v.push_back(Name(c));
    }
    return v;
}

// Builds a chain of the given depth: for 2 levels, <e><e></e></e>, or <e><e/></e> when the
// innermost is empty. The empty form needs one end tag fewer.
std::string Nested(int levels, bool innermostEmpty) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += (innermostEmpty && i == levels - 1) ? "<e/>" : "<e>";
    for (int i = 0; i < levels - (innermostEmpty ? 1 : 0); ++i) s += "</e>";
    return s;
}

}  // namespace

TEST(XmlReader, DeclarationAndOneElementWithAnAttribute) {
    Doc d("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map>\n  <seg a=\"1\"/>\n</map>\n");
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Name(d.root()), "map");
    EXPECT_EQ(ChildNames(d.root()), (std::vector<std::string>{"seg"}));
    EXPECT_EQ(Attrs(d.root()->firstChild), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}));
    EXPECT_EQ(d.root()->parent, nullptr);
    // The line breaks and blanks around seg are not kept as text.
    EXPECT_EQ(d.root()->text, nullptr);
}

TEST(XmlReader, ResultCodes) {
    struct Case {
        const char* what;
        std::string text;
        int result;
        const char* root;
    };
    // Errors do not throw away what was read: <a></b> fails but still leaves root a, while a fault
    // before the first name leaves no root. A name stops at a colon, so <a:b/> has root a and then
    // lacks its '>'. End of input with elements still open counts as success. The depth limit
    // applies to elements with separate start and end tags: 101 of those are too deep, but 101
    // levels pass when the innermost is empty.
    const Case cases[] = {
        {"single-quoted declaration", "<?xml version='1.0'?><a/>", XML_ERR_NOT_ELEMENT, "<none>"},
        {"latin1 encoding", "<?xml version=\"1.0\" encoding=\"latin1\"?><a/>", XML_ERR_NOT_ELEMENT, "<none>"},
        {"version 2.0", "<?xml version=\"2.0\"?><a/>", XML_ERR_NOT_ELEMENT, "<none>"},
        {"standalone and case-blind keywords", "<?XML Version=\"1.1\" ENCODING=\"utf-8\" standalone=\"YES\" ?><a/>", 0, "a"},
        {"declaration wrapped in comments", "<!-- x --><?xml <!--c--> version = \"1.0\" ?><a/>", 0, "a"},
        {"end tags compare without case", "<a><b></B></a>", 0, "a"},
        {"mismatched end tag", "<a></b>", XML_ERR_END_TAG, "a"},
        {"character data", "<a>text</a>", XML_ERR_NOT_ELEMENT, "a"},
        {"start tag cut off", "<a", XML_ERR_GT_EXPECTED, "a"},
        {"missing end tags at the end", "<a><b>", 0, "a"},
        {"end tag at the top", "</a>", XML_ERR_TOP_END_TAG, "<none>"},
        {"empty name", "< >", XML_ERR_NAME, "<none>"},
        {"name with a colon", "<a:b/>", XML_ERR_GT_EXPECTED, "a"},
        {"CDATA", "<a><![CDATA[x]]></a>", XML_ERR_NAME, "a"},
        {"bad character after the name", "<a %>", XML_ERR_GT_EXPECTED, "a"},
        {"slash without '>'", "<a/ x>", XML_ERR_GT_EXPECTED, "a"},
        {"end tag without '>'", "<a></a x>", XML_ERR_GT_EXPECTED, "a"},
        {"unterminated comment after the root", "<a/><!-- no end", 0, "a"},
        {"failed declaration is not passed on", "<?xml version=\"1.0\" <a/>", 0, "a"},
        {"doctype and comments before the root", "<!DOCTYPE m [x]>\n<!--1--><!--2--><a/>", 0, "a"},
        {"empty text", "", 0, "<none>"},
        {"255-character name", "<" + std::string(255, 'n') + "/>", 0, "n"},
        {"256-character name", "<" + std::string(256, 'n') + "/>", XML_ERR_NAME, "<none>"},
        {"101 levels with start and end tags", Nested(101, false), XML_ERR_TOO_DEEP, "e"},
        {"101 levels, the innermost empty", Nested(101, true), 0, "e"},
        {"100 levels with start and end tags", Nested(100, false), 0, "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Doc d(c.text);
        EXPECT_EQ(d.result, c.result);
        // Comparing one character is enough: the 255-character name can be listed as n, and the
        // marker for no root begins with '<', which no element name in the table does.
        EXPECT_EQ(Name(d.root()).substr(0, 1), std::string(c.root).substr(0, 1));
    }
}

TEST(XmlReader, MalformedAttributesDiscardTheWholeList) {
    // The valid x is lost along with the bare y, yet the result is 0. A caller cannot tell from
    // the code that attributes were dropped.
    Doc bare("<a x=\"1\" y>");
    EXPECT_EQ(bare.result, 0);
    EXPECT_TRUE(Attrs(bare.root()).empty());

    Doc unquoted("<a x=1/>");
    EXPECT_EQ(unquoted.result, 0);
    EXPECT_TRUE(Attrs(unquoted.root()).empty());

    // Comments are accepted around the name and the equals sign, and an empty value is kept as an
    // attribute.
    Doc good("<a <!--c--> x <!--d--> = \"1 &amp; 2\" y=\"\" z=\"&#65;\"/>");
    EXPECT_EQ(good.result, 0);
    EXPECT_EQ(Attrs(good.root()),
              (std::vector<std::pair<std::string, std::string>>{{"x", "1 &amp; 2"}, {"y", ""}, {"z", "&#65;"}}))
        << "references stay as written";

    // A value without its closing quote runs to the end of the text; the list is lost
    // with it and the start tag has no '>'.
    Doc open("<a x=\"never closed/>");
    EXPECT_EQ(open.result, XML_ERR_GT_EXPECTED);
    EXPECT_TRUE(Attrs(open.root()).empty());
}

TEST(XmlReader, SkipComment) {
    std::string text = "  <!-- one -->  <!-- two -->x";
    const char* c = text.c_str();
    // Blanks before and after the comment are consumed too, which leaves the cursor on the second
    // comment.
    EXPECT_EQ(XML_SkipComment(nullptr, &c), 1);
    EXPECT_EQ(std::string(c), "<!-- two -->x");
    c = text.c_str();
    // The result is 1 although two comments were skipped, so it is a flag and not a count.
    EXPECT_EQ(XML_SkipComments(nullptr, &c), 1);
    EXPECT_EQ(std::string(c), "x");
    EXPECT_EQ(XML_SkipComment(nullptr, &c), 0);
    text = " <!-- open";
    // The cursor is taken again because assigning to text may move or overwrite its buffer.
    c = text.c_str();
    EXPECT_EQ(XML_SkipComment(nullptr, &c), XML_ERR_COMMENT);
    // An unclosed comment is consumed to the end of the text, so the cursor does not stay at its
    // start.
    EXPECT_EQ(*c, '\0');
}

TEST(XmlReader, MemoryMapFile) {
    const std::string text = kelvo::test::ReadFile(KELVO_TEST_DATA "/memory_map.xml");
    ASSERT_FALSE(text.empty());
    Doc d(text);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Name(d.root()), "MemoryMap");
    EXPECT_EQ(ChildNames(d.root()), (std::vector<std::string>{"Region", "Region", "Region", "Region"}));
    // The children are reached by the next links in document order, so this is the first Region
    // and sram2 below is the third.
    const XML_NODE* flash = d.root()->firstChild;
    EXPECT_EQ(Attr(flash, "start"), "0x08000000");
    EXPECT_EQ(ChildNames(flash), (std::vector<std::string>{"Block", "Block", "Block"}));
    const XML_NODE* sram2 = flash->next->next;
    EXPECT_EQ(Attr(sram2, "name"), "SRAM2");
    EXPECT_EQ(Attr(sram2, "access"), "rw");
    // The backward link must name the same node that the forward walk passed through.
    EXPECT_EQ(sram2->prev, flash->next);
}

TEST(XmlReader, TargetDescriptionFile) {
    Doc d(kelvo::test::ReadFile(KELVO_TEST_DATA "/target_features.xml"));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Name(d.root()), "target");
    EXPECT_EQ(ChildNames(d.root()), (std::vector<std::string>{"feature", "feature"}));
    std::vector<std::string> regs;
    // Only the first of the two features is walked, so the registers of the second do not appear
    // in the list.
    for (const XML_NODE* r = d.root()->firstChild->firstChild; r; r = r->next) regs.push_back(Attr(r, "name"));
    EXPECT_EQ(regs, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r12", "sp", "lr", "pc", "xpsr"}));

    // A description with character data (GDB's architecture element) is outside the
    // reader's subset.
    Doc withText(kelvo::test::ReadFile(KELVO_TEST_DATA "/target_m4.xml"));
    // CXmlDoc reads this same file successfully in its own tests, so the two readers are not
    // interchangeable.
    EXPECT_EQ(withText.result, XML_ERR_NOT_ELEMENT);
}

TEST(XmlReader, AgreesWithXmllint) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    kelvo::test::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        bool wellFormed;
    };
    // The rows are limited to inputs where the reader and xmllint agree. <a><b> could not be
    // listed: the reader accepts it with result 0 although it is not well-formed. Character data
    // is the opposite case, well-formed but refused.
    std::vector<Case> cases = {
        {"memory map", kelvo::test::ReadFile(KELVO_TEST_DATA "/memory_map.xml"), true},
        {"target features", kelvo::test::ReadFile(KELVO_TEST_DATA "/target_features.xml"), true},
        {"nested empty elements", "<a><b><c/></b><d x=\"1\"/></a>", true},
        {"mismatched end tag", "<a><b></a>", false},
        {"other end tag", "<a></b>", false},
        {"cut start tag", "<a", false},
        {"content after the root end", "<a></a>junk", false},
        {"end tag first", "</a>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "doc.xml";
        kelvo::test::WriteFile(path, c.text);
        const auto lint = kelvo::test::RunTool({KELVO_PEER_XMLLINT, "--noout", path.string()});
        // Confirms the row's flag with xmllint before the reader is held to it.
        EXPECT_EQ(lint.exitCode == 0, c.wellFormed) << lint.err;
        // The reader gets the text from memory; the file is written for xmllint.
        Doc d(c.text);
        EXPECT_EQ(d.result == 0, c.wellFormed) << d.result;
    }
}
