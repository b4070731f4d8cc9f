#include "sys_xml.h"

#include <cstring>

#include "sys_dynbuf.h"
#include "sys_util_string.h"

namespace {

char* CopyText(POOL_BLOCK* pool, const char* text, size_t len) {
    if (len > 0x7FFFFFF0u) return nullptr;
    auto* copy = static_cast<char*>(POOL_Alloc(pool, static_cast<uint32_t>(len + 1)));
    if (copy) std::memcpy(copy, text, len);  // the pool hands out zeroed memory: terminated
    return copy;
}

bool SameName(const char* a, int32_t aLen, const char* b, size_t bLen) {
    return size_t(aLen) == bLen && UTIL_CompareNoCaseN(a, b, static_cast<uint32_t>(bLen)) == 0;
}

XML_NODE* NewNode(XML_TREE* tree, XML_NODE* parent, const char* name) {
    const size_t len = std::strlen(name);
    auto* node = static_cast<XML_NODE*>(POOL_Alloc(tree->pool, sizeof(XML_NODE)));
    if (!node) return nullptr;
    node->name = CopyText(tree->pool, name, len);
    if (!node->name) return nullptr;
    node->nameLen = static_cast<int32_t>(len);
    node->parent = parent;
    return node;
}

// Builds the document text; stops at the first piece the size limit refuses.
class Writer {
public:
    Writer() { ok_ = DYNBUF_Init(&buf_, nullptr, XML_WRITE_MAX_SIZE, 4096, 0) == 0; }
    ~Writer() { DYNBUF_Free(&buf_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool ok() const { return ok_; }
    uint32_t length() const { return buf_.hasData ? buf_.lastIndex + 1 : 0; }
    const uint8_t* data() const { return buf_.data; }

    void Raw(const char* s, size_t n) {
        if (!ok_ || n == 0) return;
        if (n > XML_WRITE_MAX_SIZE || DYNBUF_Put(&buf_, s, static_cast<uint32_t>(n)) != 0) ok_ = false;
    }
    void Raw(const char* s) { Raw(s, std::strlen(s)); }

    // Text and attribute values may hold any characters: the five that XML
    // gives meaning to are written as entity references.
    void Escaped(const char* s, size_t n) {
        size_t run = 0;
        for (size_t i = 0; i < n; ++i) {
            const char* entity = nullptr;
            switch (s[i]) {
                case '&': entity = "&amp;"; break;
                case '<': entity = "&lt;"; break;
                case '>': entity = "&gt;"; break;
                case '"': entity = "&quot;"; break;
                case '\'': entity = "&apos;"; break;
                default: continue;
            }
            Raw(s + run, i - run);
            Raw(entity);
            run = i + 1;
        }
        Raw(s + run, n - run);
    }

    void Indent(int depth) {
        for (int i = 0; i < depth; ++i) Raw("  ", 2);
    }

    void Open(const XML_NODE* node, int depth) {
        Indent(depth);
        Raw("<", 1);
        Raw(node->name, size_t(node->nameLen));
        for (const XML_ATTR* a = node->attrs; a; a = a->next) {
            Raw(" ", 1);
            Raw(a->name, size_t(a->nameLen));
            Raw("=\"", 2);
            Escaped(a->value, size_t(a->valueLen));
            Raw("\"", 1);
        }
        if (node->firstChild) {
            Raw(">", 1);
            if (node->text) Escaped(node->text, size_t(node->textLen));
            Raw("\r\n", 2);
        } else if (node->text) {
            Raw(">", 1);
            Escaped(node->text, size_t(node->textLen));
            Close(node);
        } else {
            Raw("/>\r\n", 4);
        }
    }

    void Close(const XML_NODE* node) {
        Raw("</", 2);
        Raw(node->name, size_t(node->nameLen));
        Raw(">\r\n", 3);
    }

private:
    DYNBUF buf_{};
    bool ok_ = false;
};

}  // namespace

XML_TREE* XML_Create(const char* rootName) {
    if (!rootName || !*rootName) return nullptr;
    POOL_BLOCK* pool = POOL_Create();
    if (!pool) return nullptr;
    auto* tree = static_cast<XML_TREE*>(POOL_Alloc(pool, sizeof(XML_TREE)));
    if (tree) {
        tree->pool = pool;
        tree->root = NewNode(tree, nullptr, rootName);
    }
    if (!tree || !tree->root) {
        POOL_FreeAll(pool);
        return nullptr;
    }
    return tree;
}

int XML_Delete(XML_TREE* tree) {
    if (tree) POOL_FreeAll(tree->pool);  // the tree record lives in its own pool
    return 0;
}

XML_NODE* XML_GetRoot(XML_TREE* tree) { return tree ? tree->root : nullptr; }

XML_NODE* XML_GetFirstChild(XML_TREE*, XML_NODE* node) { return node ? node->firstChild : nullptr; }

XML_NODE* XML_AddChild(XML_TREE* tree, XML_NODE* parent, const char* name) {
    if (!tree || !parent || !name || !*name) return nullptr;
    XML_NODE* node = NewNode(tree, parent, name);
    if (!node) return nullptr;
    if (!parent->firstChild) {
        parent->firstChild = node;
    } else {
        XML_NODE* last = parent->firstChild;
        while (last->next) last = last->next;
        last->next = node;
        node->prev = last;
    }
    return node;
}

XML_NODE* XML_AddSibling(XML_TREE* tree, XML_NODE* node, const char* name) {
    if (!tree || !node || !name || !*name) return nullptr;
    XML_NODE* sibling = NewNode(tree, node->parent, name);
    if (!sibling) return nullptr;
    XML_NODE* last = node;
    while (last->next) last = last->next;
    last->next = sibling;
    sibling->prev = last;
    return sibling;
}

XML_NODE* XML_FindSibling(XML_TREE*, XML_NODE* node, const char* name) {
    if (!name) return nullptr;
    const size_t len = std::strlen(name);
    for (; node; node = node->next)
        if (SameName(node->name, node->nameLen, name, len)) return node;
    return nullptr;
}

XML_NODE* XML_SetSiblingText(XML_TREE* tree, XML_NODE* node, const char* name, const char* text) {
    if (!node || !name || !*name) return nullptr;
    while (node->prev) node = node->prev;
    XML_NODE* found = XML_FindSibling(tree, node, name);
    if (!found) return nullptr;
    found->text = text;
    found->textLen = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    return found;
}

int XML_SetAttribute(XML_TREE* tree, XML_NODE* node, const char* name, const char* value) {
    if (!tree || !node || !name || !*name) return -1;
    if (!value) value = "";
    const size_t nameLen = std::strlen(name), valueLen = std::strlen(value);
    XML_ATTR* last = nullptr;
    for (XML_ATTR* a = node->attrs; a; a = a->next) {
        if (SameName(a->name, a->nameLen, name, nameLen)) {
            char* copy = CopyText(tree->pool, value, valueLen);
            if (!copy) return -1;
            a->value = copy;
            a->valueLen = static_cast<int32_t>(valueLen);
            return 0;
        }
        last = a;
    }
    auto* attr = static_cast<XML_ATTR*>(POOL_Alloc(tree->pool, sizeof(XML_ATTR)));
    if (!attr) return -1;
    attr->name = CopyText(tree->pool, name, nameLen);
    attr->value = CopyText(tree->pool, value, valueLen);
    if (!attr->name || !attr->value) return -1;
    attr->nameLen = static_cast<int32_t>(nameLen);
    attr->valueLen = static_cast<int32_t>(valueLen);
    attr->prev = last;
    if (last)
        last->next = attr;
    else
        node->attrs = attr;
    return 0;
}

int XML_Write(XML_TREE* tree, char* buffer, int size, int flags) {
    if (!buffer || !tree || size < 0) return -1;
    Writer w;
    if (!(flags & XML_WRITE_NO_DECLARATION))
        w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");

    // Depth-first along the links, without recursion, so the depth of a tree is
    // limited by nothing but memory.
    const XML_NODE* node = tree->root;
    int depth = 0;
    while (node && w.ok()) {
        w.Open(node, depth);
        if (node->firstChild) {
            node = node->firstChild;
            ++depth;
            continue;
        }
        while (node && !node->next) {
            node = node->parent;
            if (!node) break;
            --depth;
            w.Indent(depth);
            w.Close(node);
        }
        if (node) node = node->next;
    }
    if (!w.ok()) return -3;

    const uint32_t length = w.length();
    const uint32_t copy = length < uint32_t(size) ? length : uint32_t(size);
    if (copy) std::memcpy(buffer, w.data(), copy);
    return uint32_t(size) < length ? -2 : static_cast<int>(length);
}
