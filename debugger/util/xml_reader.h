#pragma once
/// Small XML reader (`XML_Parse*`, `XML_Skip*`): turns XML text made of elements and
/// attributes into the system library's XML tree, every record and copy cut from the
/// tree's memory pool. It serves the memory-map import: the loader reads a whole file,
/// makes a pool and a tree in it, calls `XML_ParseElements`, walks the result and frees
/// the pool.
///
/// Accepted: an optional declaration (version 1.x, encoding UTF-8, standalone yes, in
/// double quotes and in that order), comments wherever white space may stand, document
/// type declarations (skipped), elements and attributes in double quotes. Not accepted:
/// character data between elements, CDATA, processing instructions, names with ':' or
/// '.'. Character and entity references are not decoded. End tags compare without
/// regard to ASCII case; end tags missing at the end of the text are accepted.

#include <cstdint>

#include "sys_xml.h"

/// Results of the reader.
enum : int {
    XML_ERR_ALLOC = -1,           ///< pool allocation failed
    XML_ERR_NOT_ELEMENT = -2,     ///< something other than '<' where an element must start
    XML_ERR_NAME = -3,            ///< element name empty or longer than 255 characters
    XML_ERR_TOP_END_TAG = -4,     ///< end tag at the top level
    XML_ERR_END_TAG = -5,         ///< end tag does not match the open element
    XML_ERR_GT_EXPECTED = -6,     ///< '>' expected
    XML_ERR_TOO_DEEP = -8,        ///< content of an element at level 101 or deeper
    XML_ERR_DECL_VERSION = -9,    ///< declaration: version is not 1.x
    XML_ERR_DECL_ENCODING = -10,  ///< declaration: encoding is not UTF-8
    XML_ERR_DECL_STANDALONE = -11,///< declaration: standalone is not yes
    XML_ERR_DECL_SYNTAX = -12,    ///< declaration: anything else
    XML_ERR_COMMENT = -14,        ///< comment without its end
};

/// Deepest level whose content is read (the root element's content is level 1).
constexpr int XML_MAX_DEPTH = 100;
constexpr int XML_MAX_NAME = 255;

/// The state the declaration and attribute readers work on.
struct XML_PARSE_CONTEXT {
    XML_TREE* tree;
    const char** cursor;  ///< the reader's position in the NUL-terminated text
};

/// Reads the elements of one level (and their content) from *cursor, with parent as
/// their parent (null at the top) at the given depth. 0, or a negative code; the cursor
/// stays after what was consumed and the records built so far stay in the pool.
int XML_ParseElements(XML_TREE* tree, const char** cursor, XML_NODE* parent, int depth);
/// The attribute list of the element being read, or null (none, or a malformed one,
/// which discards the whole list).
XML_ATTR* XML_ParseAttributes(XML_PARSE_CONTEXT* ctx);
/// 0 (also when no declaration stands at the cursor), or -9 .. -12.
int XML_ParseDeclaration(XML_PARSE_CONTEXT* ctx);
/// Skips white space and any number of comments; the result of the first comment skip.
int XML_SkipComments(XML_TREE* tree, const char** cursor);
/// Skips white space, at most one comment and white space again: 1 when a comment was
/// skipped, 0 when none, -14 when it has no end (the cursor is then at the end of the text).
int XML_SkipComment(XML_TREE* tree, const char** cursor);
