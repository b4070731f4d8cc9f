/*
 * Recursive-descent reading of NUL-terminated XML text: each call of XML_ParseElements reads one
 * level of siblings and calls itself for an element's content. All functions advance one shared
 * cursor through a pointer to it, so whatever a helper consumes is gone for its caller, and the
 * terminating zero is what stops them at the end of the text. Declaration and attribute readers
 * get tree and cursor bundled in a context. Records and strings come from the tree's pool and are
 * not released here, even after an error.
 */
#include "xml_reader.h"

#include <cstring>

#include "sys_pool.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A digit may start a name but '-' may not: "1a" is a whole name, "-a" has length 0.
bool IsNameChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (!first && c == '-');
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// True when text starts with word, ASCII case ignored.
bool XmlReaderStartsWith(const char* text, const char* word) {
    // A text shorter than word stops at its own zero, so nothing behind the terminator is read.
    for (; *word; ++text, ++word)
        if (*text == '\0' || Lower(*text) != Lower(*word)) return false;
    return true;
}

void SkipSpace(const char** cursor) {
    while (IsSpace(**cursor)) ++*cursor;
}

/// Length of the name at text: 0 when none starts there.
size_t NameLength(const char* text) {
    size_t n = 0;
    while (IsNameChar(text[n], n == 0)) ++n;
    return n;
}

char* PoolCopy(XML_TREE* tree, const char* text, size_t len) {
    // Keeps len + 1 within 32 bits; a larger length would wrap to a tiny allocation and the copy
    // would overrun it.
    if (len >= UINT32_MAX) return nullptr;
    auto* copy = static_cast<char*>(POOL_Alloc(tree->pool, static_cast<uint32_t>(len + 1)));
    if (copy) std::memcpy(copy, text, len);  // the pool hands out zeroed memory: terminated
    return copy;
}

// Takes lengths because the name in the source text is not zero-terminated.
bool SameName(const char* a, size_t aLen, const char* b, size_t bLen) {
    if (aLen != bLen) return false;
    for (size_t i = 0; i < aLen; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

/// Declaration helpers: skip white space and comments, then expect a keyword.
bool Expect(XML_PARSE_CONTEXT* ctx, const char* word) {
    XML_SkipComments(ctx->tree, ctx->cursor);
    if (!XmlReaderStartsWith(*ctx->cursor, word)) return false;
    *ctx->cursor += std::strlen(word);
    return true;
}

/// Reads `name = "value-start` of an optional declaration attribute: -1 when the keyword
/// is not there (nothing consumed), 0 when the cursor now stands on the value, else -12.
int OpenDeclAttribute(XML_PARSE_CONTEXT* ctx, const char* keyword) {
    XML_SkipComments(ctx->tree, ctx->cursor);
    if (!XmlReaderStartsWith(*ctx->cursor, keyword)) return -1;
    *ctx->cursor += std::strlen(keyword);
    // Blanks are skipped before the quote but not after it, so the value has to follow the quote
    // directly.
    if (!Expect(ctx, "=") || !Expect(ctx, "\"")) return XML_ERR_DECL_SYNTAX;
    return 0;
}

int DeclarationBody(XML_PARSE_CONTEXT* ctx) {
    // A reference to the shared cursor itself: steps made through c and those made inside Expect
    // act on the same position.
    const char*& c = *ctx->cursor;
    int r = OpenDeclAttribute(ctx, "version");
    // The version is mandatory, so its absence (-1) is a syntax error too; for the two attributes
    // below, -1 just means "go on".
    if (r != 0) return XML_ERR_DECL_SYNTAX;
    // The tests run left to right and stop at the first mismatch, which keeps them inside a text
    // that ends early.
    if (!(c[0] == '1' && c[1] == '.' && c[2] >= '0' && c[2] <= '9')) return XML_ERR_DECL_VERSION;
    c += 3;
    if (*c != '"') return XML_ERR_DECL_SYNTAX;
    ++c;

    r = OpenDeclAttribute(ctx, "encoding");
    if (r == 0) {
        // The comparison ignores case, so "utf-8" passes as well.
        if (!XmlReaderStartsWith(c, "UTF-8")) return XML_ERR_DECL_ENCODING;
        c += 5;
        if (*c != '"') return XML_ERR_DECL_SYNTAX;
        ++c;
    } else if (r < -1) {
        return r;
    }

    r = OpenDeclAttribute(ctx, "standalone");
    if (r == 0) {
        if (!XmlReaderStartsWith(c, "yes")) return XML_ERR_DECL_STANDALONE;
        c += 3;
        if (*c != '"') return XML_ERR_DECL_SYNTAX;
        ++c;
    } else if (r < -1) {
        return r;
    }

    if (!Expect(ctx, "?>")) return XML_ERR_DECL_SYNTAX;
    return 0;
}

}  // namespace

int XML_SkipComment(XML_TREE*, const char** cursor) {
    SkipSpace(cursor);
    if (!XmlReaderStartsWith(*cursor, "<!--")) return 0;
    // The search starts behind the opening "<!--", so its own dashes cannot close it: "<!-->" is
    // still open.
    const char* end = std::strstr(*cursor + 4, "-->");
    if (!end) {
        *cursor += std::strlen(*cursor);
        return XML_ERR_COMMENT;
    }
    *cursor = end + 3;
    SkipSpace(cursor);
    return 1;
}

int XML_SkipComments(XML_TREE* tree, const char** cursor) {
    const int first = XML_SkipComment(tree, cursor);
    int r = first;
    while (r == 1) r = XML_SkipComment(tree, cursor);
    return first;
}

int XML_ParseDeclaration(XML_PARSE_CONTEXT* ctx) {
    XML_SkipComments(ctx->tree, ctx->cursor);
    if (!XmlReaderStartsWith(*ctx->cursor, "<?xml")) return 0;
    *ctx->cursor += 5;
    const int r = DeclarationBody(ctx);
    XML_SkipComments(ctx->tree, ctx->cursor);
    return r;
}

XML_ATTR* XML_ParseAttributes(XML_PARSE_CONTEXT* ctx) {
    XML_TREE* tree = ctx->tree;
    const char*& c = *ctx->cursor;
    XML_ATTR* first = nullptr;
    XML_ATTR* last = nullptr;
    for (;;) {
        XML_SkipComments(tree, ctx->cursor);
        // The '>' or '/' stays unread, as the caller decides by it whether the element has
        // content.
        if (*c == '>' || *c == '/') return first;
        const char* name = c;
        const size_t nameLen = NameLength(c);
        if (nameLen == 0) return nullptr;
        c += nameLen;
        const char* afterName = c;
        XML_SkipComments(tree, ctx->cursor);
        // In `<a x="1" b>` the cursor returns to just after b, so the caller finds '>' and keeps
        // the element without attributes; in `<a b c="1">` it finds c and answers
        // XML_ERR_GT_EXPECTED.
        if (*c != '=') {
            c = afterName;
            return nullptr;
        }
        ++c;
        XML_SkipComments(tree, ctx->cursor);
        const char* value = c;
        size_t valueLen = 0;
        // Without an opening quote the attribute gets an empty value and the cursor stays put, so
        // the next round reads that text as a name.
        if (*c == '"') {
            const char* close = std::strchr(c + 1, '"');
            if (close) {
                value = c + 1;
                valueLen = static_cast<size_t>(close - value);
                c = close + 1;
            } else {
                c += std::strlen(c);  // no closing quote: empty value, cursor at the end
            }
        }
        auto* attr = static_cast<XML_ATTR*>(POOL_Alloc(tree->pool, sizeof(XML_ATTR)));
        char* nameCopy = attr ? PoolCopy(tree, name, nameLen) : nullptr;
        char* valueCopy = nameCopy ? PoolCopy(tree, value, valueLen) : nullptr;
        // The length is stored as int32_t. Going back to afterName leaves '=' as the next
        // character, so the caller ends with XML_ERR_GT_EXPECTED.
        if (!valueCopy || valueLen > INT32_MAX) {
            c = afterName;
            return nullptr;
        }
        attr->name = nameCopy;
        attr->value = valueCopy;
        attr->nameLen = static_cast<int32_t>(nameLen);
        attr->valueLen = static_cast<int32_t>(valueLen);
        attr->prev = last;
        if (last)
            last->next = attr;
        else
            first = attr;
        last = attr;
    }
}

int XML_ParseElements(XML_TREE* tree, const char** cursor, XML_NODE* parent, int depth) {
    // Counted from 0 at the top, an element met at depth 100 may still be `<a/>`, but `<a></a>`
    // there calls with 101 and fails.
    if (depth > XML_MAX_DEPTH) return XML_ERR_TOO_DEEP;
    if (!tree || !cursor || !*cursor) return XML_ERR_NOT_ELEMENT;
    const char*& c = *cursor;
    XML_PARSE_CONTEXT ctx{tree, cursor};
    XML_NODE* previous = nullptr;
    int result = 0;
    do {
        // Ends because a nonzero result has consumed at least "<?xml".
        while (XML_ParseDeclaration(&ctx) != 0) {
        }
        for (;;) {
            XML_SkipComments(tree, cursor);
            if (!XmlReaderStartsWith(c, "<!DOCTYPE")) break;
            const char* gt = std::strchr(c, '>');
            c = gt ? gt + 1 : c + std::strlen(c);
        }
        // Also reached inside open elements, which is how missing end tags are accepted.
        if (*c == '\0') return result;
        if (*c != '<') return XML_ERR_NOT_ELEMENT;
        ++c;
        XML_SkipComments(tree, cursor);
        const bool endTag = *c == '/';
        if (endTag) ++c;
        const char* name = c;
        const size_t nameLen = NameLength(c);
        if (nameLen == 0 || nameLen > XML_MAX_NAME) return XML_ERR_NAME;
        c += nameLen;

        // The end tag is consumed by the call reading the element's content; the 0 it returns lets
        // the outer level go on with the next sibling.
        if (endTag) {
            if (!parent) return XML_ERR_TOP_END_TAG;
            if (!SameName(parent->name, static_cast<size_t>(parent->nameLen), name, nameLen)) return XML_ERR_END_TAG;
            XML_SkipComments(tree, cursor);
            if (*c != '>') return XML_ERR_GT_EXPECTED;
            ++c;
            return result;
        }

        char* nameCopy = PoolCopy(tree, name, nameLen);
        auto* node = nameCopy ? static_cast<XML_NODE*>(POOL_Alloc(tree->pool, sizeof(XML_NODE))) : nullptr;
        if (!node) return XML_ERR_ALLOC;
        node->name = nameCopy;
        node->nameLen = static_cast<int32_t>(nameLen);
        node->attrs = XML_ParseAttributes(&ctx);
        // Only the first element becomes the root; further top-level elements hang on it as
        // siblings.
        if (!tree->root) tree->root = node;
        node->prev = previous;
        if (previous) previous->next = node;
        previous = node;
        node->parent = parent;
        // The node is linked before its content is read, so after an error the part built so far
        // is still reachable from the root. Links not set here stay null, as pool memory is
        // zeroed.
        if (parent && !parent->firstChild) parent->firstChild = node;

        XML_SkipComments(tree, cursor);
        if (*c == '/') {
            ++c;
            XML_SkipComments(tree, cursor);
            if (*c != '>') return XML_ERR_GT_EXPECTED;
            ++c;
        } else if (*c == '>') {
            ++c;
            result = XML_ParseElements(tree, cursor, node, depth + 1);
        } else {
            return XML_ERR_GT_EXPECTED;
        }
    } while (result >= 0 && *c != '\0');
    return result;
}
