#pragma once
/// `CXmlDoc`: one XML document parsed by rapidxml, together with the copy of the text
/// that its nodes point into (rapidxml parses in place). It adds a file loader that
/// reads through the file layer (so virtual files are found too), a recursive search by
/// element name, an unsigned-number reader and an element factory. Parse errors go to
/// the application log; no exception leaves the class.
///
/// The object is large (the document's first memory block is part of it): keep it as a
/// local of the caller. After a failed parse the document is empty, so every search
/// answers null until the next successful parse.

#include <QByteArray>
#include <QString>

#include <rapidxml/rapidxml.hpp>

#include <cstdint>

class CXmlDoc {
public:
    using Node = rapidxml::xml_node<char>;

    /// Deepest element nesting a document may have; deeper documents are refused before
    /// parsing, as rapidxml descends one call per level.
    static constexpr int kMaxDepth = 1000;

    CXmlDoc() = default;
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    /// Reads the file through the file layer and parses it; a parse error is logged
    /// ("Error parsing xml document <path>: <what> at position <offset>"). A file that
    /// cannot be read parses as an empty document. True when the parse succeeded.
    bool ParseFile(const QString& path);
    /// Parses a copy of length bytes of data; a failure empties the document without a message.
    bool ParseBuffer(const char* data, qint64 length);

    /// The document node, the root of every search.
    Node* Document() { return &m_document; }

    /// The first element called name directly below node, else the first found in the
    /// children's subtrees in document order; null when none (or node is null).
    static Node* FindNode(Node* node, const char* name);
    /// The node's value as an unsigned number (0x hexadecimal, leading 0 octal, else
    /// decimal); defaultValue for a null node or a value that is no such number.
    static uint64_t GetNodeUInt(Node* node, uint64_t defaultValue);
    /// A new element with copies of name and value (none when value is null) from the
    /// document's memory; not yet part of the tree. Null when name is null.
    Node* NewNode(const char* name, const char* value);
    /// Logs "Error parsing xml document " + name + ": " + what + " at position " + position.
    static void ReportParseError(const QString& documentName, const QString& what, int64_t position);

private:
    /// Parses m_text in place; on failure the text and the tree are cleared and the
    /// reason goes to *what and *position.
    bool Parse(QString* what, int64_t* position);

    rapidxml::xml_document<char> m_document;
    QByteArray m_text;  ///< zero-terminated copy the tree points into; empty after a failed parse
};
