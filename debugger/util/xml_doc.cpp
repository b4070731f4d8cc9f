#include "xml_doc.h"

#include <cstring>
#include <string_view>

#include "app_log.h"
#include "hfile.h"

namespace {

/// Offset of the first place where elements nest deeper than the limit, or -1. Markup
/// that holds no elements (comments, CDATA, processing instructions, declarations) and
/// quoted attribute values are stepped over; anything malformed is left to the parser.
/// The text is measured once and searched by position: a string search from each tag
/// (strchr, strstr) is measured to the end again by ASan, a quadratic cost on big files.
int64_t TooDeepAt(const char* text, int limit) {
    const std::string_view doc(text);  // up to the first zero, like the parser
    const auto at = [&](size_t i) { return i < doc.size() ? doc[i] : '\0'; };
    int depth = 0;
    size_t p = 0;
    auto skipPast = [&](std::string_view end) {
        const size_t e = doc.find(end, p);
        p = e == std::string_view::npos ? doc.size() : e + end.size();
    };
    while ((p = doc.find('<', p)) != std::string_view::npos) {
        const std::string_view rest = doc.substr(p);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (at(p + 1) == '?') {
            skipPast("?>");
        } else if (at(p + 1) == '!') {
            skipPast(">");
        } else if (at(p + 1) == '/') {
            --depth;
            skipPast(">");
        } else {
            const size_t start = p;
            char quote = 0;
            for (++p; p < doc.size() && (quote || doc[p] != '>'); ++p) {
                if (quote) {
                    if (doc[p] == quote) quote = 0;
                } else if (doc[p] == '"' || doc[p] == '\'') {
                    quote = doc[p];
                }
            }
            const bool selfClosing = at(p) == '>' && doc[p - 1] == '/';
            if (!selfClosing && ++depth > limit) return int64_t(start);
            if (p < doc.size()) ++p;
        }
    }
    return -1;
}

/// An unsigned number in C notation: "0x" hexadecimal, a leading 0 octal, else decimal.
/// False for anything else, a missing digit or a value above 64 bits.
bool ParseUnsigned(const QByteArray& text, uint64_t* out) {
    int base = 10;
    qsizetype i = 0;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        i = 1;
    }
    if (i >= text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (d >= base) return false;
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

}  // namespace

bool CXmlDoc::Parse(QString* what, int64_t* position) {
    m_document.clear();
    char* text = m_text.data();  // detached, zero-terminated, modified by the parser
    bool ok = false;
    try {
        const int64_t deep = TooDeepAt(text, kMaxDepth);
        if (deep >= 0) {
            *what = QStringLiteral("elements nested too deeply");
            *position = deep;
        } else {
            // Closing tags are checked against their element: a mismatched file is an error
            // rather than a silently different tree. An element's text is its value: a node
            // of its own for each text doubled the tree of a register description.
            m_document.parse<rapidxml::parse_validate_closing_tags | rapidxml::parse_no_data_nodes>(text);
            ok = true;
        }
    } catch (const rapidxml::parse_error& e) {
        *what = QString::fromUtf8(e.what());
        *position = e.where<char>() ? e.where<char>() - text : 0;
    } catch (...) {
        *what = QString();
        *position = 0;
    }
    if (!ok) {
        // Nodes of the failed parse point into the text: drop both.
        m_document.clear();
        m_text.clear();
    }
    return ok;
}

bool CXmlDoc::ParseFile(const QString& path) {
    m_text = HFile::ReadAll(path, 0);
    QString what;
    int64_t position = 0;
    if (Parse(&what, &position)) return true;
    ReportParseError(path, what, position);
    return false;
}

bool CXmlDoc::ParseBuffer(const char* data, qint64 length) {
    m_text = (data && length > 0) ? QByteArray(data, static_cast<qsizetype>(length)) : QByteArray();
    QString what;
    int64_t position = 0;
    return Parse(&what, &position);
}

CXmlDoc::Node* CXmlDoc::FindNode(Node* node, const char* name) {
    if (!node || !name) return nullptr;
    const size_t len = std::strlen(name);
    for (Node* c = node->first_node(); c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element && c->name_size() == len && std::memcmp(c->name(), name, len) == 0)
            return c;
    for (Node* c = node->first_node(); c; c = c->next_sibling())
        if (Node* found = FindNode(c, name)) return found;
    return nullptr;
}

uint64_t CXmlDoc::GetNodeUInt(Node* node, uint64_t defaultValue) {
    if (!node) return defaultValue;
    const QByteArray value = QByteArray(node->value(), static_cast<qsizetype>(node->value_size())).trimmed();
    uint64_t v = 0;
    return ParseUnsigned(value, &v) ? v : defaultValue;
}

CXmlDoc::Node* CXmlDoc::NewNode(const char* name, const char* value) {
    if (!name) return nullptr;
    try {
        char* nameCopy = m_document.allocate_string(name);
        char* valueCopy = value ? m_document.allocate_string(value) : nullptr;
        return m_document.allocate_node(rapidxml::node_element, nameCopy, valueCopy);
    } catch (...) {
        return nullptr;  // the memory pool could not grow
    }
}

void CXmlDoc::ReportParseError(const QString& documentName, const QString& what, int64_t position) {
    LogError(QStringLiteral("Error parsing xml document ") + documentName + QStringLiteral(": ") + what +
             QStringLiteral(" at position ") + QString::number(position));
}
