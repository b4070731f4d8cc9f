#pragma once
/// A minimal XML document builder: a tree of elements with attributes and text,
/// kept entirely in one memory pool, and a writer that serialises the tree into
/// a caller's buffer. kelvo-sim builds its target description documents with
/// it. A tree belongs to one thread at a time.
///
/// Names and attribute values are copied into the pool; element texts are only
/// referenced and must stay valid until the tree has been written. Names are
/// compared without regard to the case of 'A'-'Z'.

#include <cstdint>

#include "sys_pool.h"

struct XML_ATTR {
    char* name;        ///< copy in the pool
    char* value;       ///< copy in the pool
    int32_t nameLen;
    int32_t valueLen;
    XML_ATTR* prev;
    XML_ATTR* next;
};

struct XML_NODE {
    char* name;            ///< copy in the pool
    int32_t nameLen;
    const char* text;      ///< the caller's text, not copied; may be null
    int32_t textLen;
    XML_ATTR* attrs;       ///< first attribute, null when none
    XML_NODE* parent;      ///< null for the root
    XML_NODE* prev;
    XML_NODE* next;
    XML_NODE* firstChild;  ///< null when none
};

struct XML_TREE {
    XML_NODE* root;
    uint64_t reserved;  ///< always 0
    POOL_BLOCK* pool;   ///< holds the tree record itself and everything in it
};

/// Flag of XML_Write: leave out the XML declaration.
constexpr int XML_WRITE_NO_DECLARATION = 1;
/// Largest text XML_Write produces.
constexpr uint32_t XML_WRITE_MAX_SIZE = 0x100000;

/// A new tree with a root element of that name; null when the name is null or
/// empty or memory runs out.
XML_TREE* XML_Create(const char* rootName);

/// Frees the pool and with it the whole tree; 0. A null tree is ignored.
int XML_Delete(XML_TREE* tree);

/// The root element, or null.
XML_NODE* XML_GetRoot(XML_TREE* tree);

/// The node's first child, or null.
XML_NODE* XML_GetFirstChild(XML_TREE* tree, XML_NODE* node);

/// A new element appended as the parent's last child; null when the parent is
/// null, the name null or empty, or memory runs out.
XML_NODE* XML_AddChild(XML_TREE* tree, XML_NODE* parent, const char* name);

/// A new element appended after the last sibling of the node (same parent);
/// null on the same conditions as XML_AddChild.
XML_NODE* XML_AddSibling(XML_TREE* tree, XML_NODE* node, const char* name);

/// The first node, from `node` onwards along the next links, with that name;
/// null when none. The tree argument is not used.
XML_NODE* XML_FindSibling(XML_TREE* tree, XML_NODE* node, const char* name);

/// Among the node's siblings (from the first), finds the one with that name and
/// makes `text` its text (referenced, not copied); returns it. Null, changing
/// nothing, when the node is null, the name null or empty, or no sibling has it.
XML_NODE* XML_SetSiblingText(XML_TREE* tree, XML_NODE* node, const char* name, const char* text);

/// Sets an attribute: replaces the value of one of the same name or appends a
/// new one. A null value counts as empty. 0; -1 when the node is null, the name
/// null or empty, or memory runs out.
int XML_SetAttribute(XML_TREE* tree, XML_NODE* node, const char* name, const char* value);

/// Writes the tree as text into the buffer (no terminator added): unless flag
/// XML_WRITE_NO_DECLARATION, the declaration line ending in LF first; then
/// each element on its own line, indented by two blanks per level, lines ended
/// by CR LF. '&', '<', '>', '"' and '\'' in texts and attribute values are
/// written as entity references.
/// Returns the text length; -1 for a null buffer or tree; -2 when the buffer is
/// too small (it then holds the first `size` bytes); -3 when the text would
/// exceed XML_WRITE_MAX_SIZE (the buffer is left untouched).
int XML_Write(XML_TREE* tree, char* buffer, int size, int flags);
