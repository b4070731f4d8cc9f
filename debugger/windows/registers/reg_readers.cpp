/*
 * Turns the XML elements of a register description into values and node fields. The lookups at the
 * top accept null nodes, so they can be chained without checks, and the typed readers find a child
 * by name and hand its text to the number or keyword parsers. A reader that finds no element
 * returns false and, except for ReadBoolElement, ReadWriteConstraint and ReadBitRange, leaves its
 * output alone, so values set beforehand, such as those a register takes from its group, survive.
 * ReadCommonElements, ReadBitRange and ReadEnumeratedValues combine these readers to fill a node.
 */
#include "reg_readers.h"

#include "data_type.h"

#include <cstring>
#include <strings.h>

bool RegXml_NameIs(const RegXmlNode* node, const char* name) {
    if (!node || node->type() != rapidxml::node_element) return false;
    const size_t n = std::strlen(name);
    // The length test comes first because strncasecmp sees only n characters; without it "dim"
    // would also match "dimIndex".
    return node->name_size() == n && strncasecmp(node->name(), name, n) == 0;
}

namespace {
// The first element from `node` on called name[0, n) in any case. A register
// element is asked for some thirty children: the length is compared first.
RegXmlNode* NextElementNamed(RegXmlNode* node, const char* name, size_t n) {
    // The search includes the starting node itself, so callers pass the first child or the next
    // sibling. Comments and text between elements are skipped by the type test.
    for (RegXmlNode* c = node; c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element && c->name_size() == n && strncasecmp(c->name(), name, n) == 0)
            return c;
    return nullptr;
}
}  // namespace

// A null parent gives null, which lets the result of one lookup be passed straight to the next.
RegXmlNode* RegXml_Child(const RegXmlNode* parent, const char* name) {
    return parent ? NextElementNamed(parent->first_node(), name, std::strlen(name)) : nullptr;
}

RegXmlNode* RegXml_NextNamed(const RegXmlNode* node) {
    return node ? NextElementNamed(node->next_sibling(), node->name(), node->name_size()) : nullptr;
}

// An absent attribute and an empty one both give an empty text; found is what tells them apart.
QString RegXml_Attribute(const RegXmlNode* node, const char* name, bool* found) {
    if (found) *found = false;
    if (!node) return QString();
    const size_t n = std::strlen(name);
    for (auto* a = node->first_attribute(); a; a = a->next_attribute())
        if (a->name_size() == n && strncasecmp(a->name(), name, n) == 0) {
            if (found) *found = true;
            return QString::fromUtf8(a->value(), qsizetype(a->value_size()));
        }
    return QString();
}

QString RegXml_Text(const RegXmlNode* node) {
    return node ? QString::fromUtf8(node->value(), qsizetype(node->value_size())) : QString();
}

// One pass only halves a run, so it repeats: five spaces become three, then two, then one. Tabs
// and line breaks are left as they are.
QString RegDesc_CollapseSpaces(QString text) {
    while (text.contains(QLatin1String("  "))) text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

// On failure value keeps its content, and it may be null when only the check is wanted. "0x1F"
// gives 31 and "010" gives 8, while "08" fails because 8 is no octal digit. A lone "0" takes the
// decimal branch.
bool RegDesc_ParseUnsigned(const QString& text, uint64_t* value) {
    const QString t = text.trimmed();
    // Signs are refused here since toULongLong would accept a leading plus by itself.
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) return false;
    bool ok = false;
    uint64_t v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else if (t.size() > 1 && t.startsWith(QLatin1Char('0')))
        v = t.mid(1).toULongLong(&ok, 8);
    else
        v = t.toULongLong(&ok, 10);
    if (ok && value) *value = v;
    return ok;
}

int RegDesc_ParseNumber(const QString& input, uint64_t* value) {
    QString t = input;
    // The plus has to go before parsing, because RegDesc_ParseUnsigned refuses it.
    t.remove(QLatin1Char('+'));
    t = t.trimmed();
    if (t.isEmpty()) return 0;
    uint64_t multiplier = 1;
    // None of these letters is a hexadecimal digit, so the suffix cannot be confused with the end
    // of a 0x number. The factors are powers of ten: "4K" is 4000, not 4096.
    switch (t.back().toUpper().unicode()) {
    case 'K': multiplier = 1000ull; break;
    case 'M': multiplier = 1000000ull; break;
    case 'G': multiplier = 1000000000ull; break;
    case 'T': multiplier = 1000000000000ull; break;
    default: break;
    }
    if (multiplier != 1) t.chop(1);
    uint64_t v = 0;
    bool ok = false;
    // "#101" gives 5. If the rest is not binary, ok stays false and the text without its "#" is
    // tried as an ordinary number, so "#12" gives 12.
    if (t.startsWith(QLatin1Char('#'))) {
        t.remove(0, 1);
        v = t.toULongLong(&ok, 2);
    }
    if (!ok) ok = RegDesc_ParseUnsigned(t, &v);
    if (!ok) {
        *value = 0;
        return -1;
    }
    *value = v * multiplier;
    return 1;
}

// A present but empty element overwrites out with an empty text; only a missing one keeps the old
// content.
bool ReadTextElement(const RegXmlNode* parent, const char* name, QString* out) {
    const RegXmlNode* e = RegXml_Child(parent, name);
    if (!e) return false;
    *out = RegDesc_CollapseSpaces(RegXml_Text(e));
    return true;
}

namespace {
// The forms nearly every number of a description file takes, read from the
// element's bytes without making a text: "0x" and 1-16 hexadecimal digits, or
// 1-19 decimal digits without a leading 0, nothing around them. Such a text
// has RegDesc_ParseNumber's value (no sign, space, multiplier, "#" or octal);
// false for anything else, which goes the general way.
bool ParsePlainNumber(const char* text, size_t size, uint64_t* value) {
    uint64_t v = 0;
    // A bare "0x" fails the size test and is then turned down by the decimal branch for its
    // leading 0.
    if (size > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The prefix and 16 digits make 18 characters, exactly 64 bits, so v cannot overflow.
        if (size > 18) return false;
        for (size_t i = 2; i < size; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            v = v * 16 + uint64_t(digit);
        }
    } else {
        // The largest 19-digit number is below 2^64, so no overflow check is needed in the loop.
        // Twenty digits may or may not fit and are left to the general parser, which detects it.
        if (size == 0 || size > 19 || (size > 1 && text[0] == '0')) return false;
        for (size_t i = 0; i < size; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + uint64_t(text[i] - '0');
        }
    }
    *value = v;
    return true;
}
}  // namespace

bool ReadNumberElement(const RegXmlNode* parent, const char* name, uint64_t* out) {
    const RegXmlNode* e = RegXml_Child(parent, name);
    if (!e) return false;
    // ParsePlainNumber writes out only on success, so the general parser still starts from the
    // caller's value: an empty element leaves it unchanged, and a text that is no number sets it
    // to 0.
    if (ParsePlainNumber(e->value(), e->value_size(), out)) return true;
    return RegDesc_ParseNumber(RegXml_Text(e), out) == 1;
}

// The return value tells whether a number was read, and out whether it was nonzero: "0" returns
// true with out false. Clearing out first gives it a defined value on failure too.
bool ReadBoolElement(const RegXmlNode* parent, const char* name, bool* out) {
    *out = false;
    const RegXmlNode* e = RegXml_Child(parent, name);
    uint64_t v = 0;
    if (!e || !RegDesc_ParseUnsigned(RegXml_Text(e), &v)) return false;
    *out = v != 0;
    return true;
}

// A missing element leaves out alone, but an unreadable number or one above 0xFFFFFFFF sets it to
// 0. The text goes to RegDesc_ParseUnsigned, so multipliers and "#" are not accepted here.
bool ReadUInt32Element(const RegXmlNode* parent, const char* name, uint32_t* out) {
    const RegXmlNode* e = RegXml_Child(parent, name);
    if (!e) return false;
    uint64_t v = 0;
    if (!RegDesc_ParseUnsigned(RegXml_Text(e), &v) || v > 0xFFFFFFFFull) {
        *out = 0;
        return false;
    }
    *out = uint32_t(v);
    return true;
}

namespace {
struct Keyword {
    const char* text;
    uint32_t code;
};
// The code of a keyword (any case), -1 when the text is none of them.
int64_t FindKeyword(const QString& text, const Keyword* table, int count) {
    for (int i = 0; i < count; ++i)
        if (text.compare(QLatin1String(table[i].text), Qt::CaseInsensitive) == 0) return table[i].code;
    return -1;
}
}  // namespace

bool ReadAccess(const RegXmlNode* parent, int32_t* out) {
    static const Keyword kAccess[] = {{"read-write", 2}, {"rw", 2}, {"read-only", 0},
                                      {"ro", 0},         {"write-only", 1}, {"wo", 1}};
    const RegXmlNode* e = RegXml_Child(parent, "access");
    if (!e) return false;
    // The count must equal the number of table rows; a keyword added without raising it would not
    // be found. The codes are those of REG_ACCESS, and an unknown word keeps the access the node
    // already has.
    const int64_t code = FindKeyword(RegXml_Text(e).trimmed(), kAccess, 6);
    if (code < 0) return false;
    *out = int32_t(code);
    return true;
}

// Unlike ReadAccess, an unknown word does not keep the old value: it sets RA_NONE and returns
// false.
bool ReadReadAction(const RegXmlNode* parent, uint32_t* out) {
    static const Keyword kRead[] = {{"clear", 2}, {"set", 1}, {"modify", 3}, {"modifyExternal", 4}};
    const RegXmlNode* e = RegXml_Child(parent, "readAction");
    if (!e) return false;
    const int64_t code = FindKeyword(RegXml_Text(e).trimmed(), kRead, 4);
    *out = code < 0 ? 0 : uint32_t(code);
    return code >= 0;
}

bool ReadModifiedWriteValues(const RegXmlNode* parent, uint32_t* out) {
    static const Keyword kWrite[] = {{"oneToClear", 1},  {"oneToSet", 2},  {"oneToToggle", 3},
                                     {"zeroToClear", 4}, {"zeroToSet", 5}, {"zeroToToggle", 6},
                                     {"clear", 7},       {"set", 8},       {"modify", 0}};
    const RegXmlNode* e = RegXml_Child(parent, "modifiedWriteValues");
    if (!e) return false;
    const QString text = RegXml_Text(e).trimmed();
    // An empty element counts as read and means MW_MODIFY, whereas an unknown word returns false
    // and leaves out unchanged.
    if (text.isEmpty()) {
        *out = 0;
        return true;
    }
    const int64_t code = FindKeyword(text, kWrite, 9);
    if (code < 0) return false;
    *out = uint32_t(code);
    return true;
}

// The record is reset even when the element has no writeConstraint. A false result does not mean
// that nothing was read: whatever was found is already in the record, for example a range without
// the two flags.
bool ReadWriteConstraint(WriteConstraint* record, const RegXmlNode* element, int bits) {
    *record = WriteConstraint::Default(bits);
    const RegXmlNode* wc = RegXml_Child(element, "writeConstraint");
    if (!wc) return false;
    int read = 0;
    uint64_t v = 0;
    if (const RegXmlNode* e = RegXml_Child(wc, "writeAsRead"); e && RegDesc_ParseUnsigned(RegXml_Text(e), &v)) {
        record->writeAsRead = v != 0;
        ++read;
    }
    if (const RegXmlNode* e = RegXml_Child(wc, "useEnumeratedValues");
        e && RegDesc_ParseUnsigned(RegXml_Text(e), &v)) {
        record->useEnumeratedValues = v != 0;
        ++read;
    }
    if (const RegXmlNode* range = RegXml_Child(wc, "range")) {
        if (ReadNumberElement(range, "minimum", &record->minimum)) {
            ++read;
            // The maximum is looked for only after a minimum was read; a range with a maximum
            // alone keeps the default.
            if (ReadNumberElement(range, "maximum", &record->maximum)) ++read;
        }
    }
    return read == 4;
}

// Fields whose elements are missing keep what the node already holds, so values taken over from a
// group must be in place before this runs.
void ReadCommonElements(CNode* node, const RegXmlNode* element) {
    ReadTextElement(element, "name", &node->name);
    ReadTextElement(element, "description", &node->description);
    ReadAccess(element, &node->access);
    QString type;
    if (ReadTextElement(element, "type", &type)) {
        // These are ELF's class codes for 64-bit and 32-bit objects.
        const int elfClass = RegDesc_RegisterWidth() == 8 ? 2 : 1;
        node->typeCode = DataType(elfClass, type, 0).baseType;
    }
    uint64_t dim = 0, increment = 0;
    const bool hasDim = ReadNumberElement(element, "dim", &dim);
    const bool hasIncrement = ReadNumberElement(element, "dimIncrement", &increment);
    // Both are read into locals and stored together, so a node with only one of the two elements
    // does not become an array.
    if (hasDim && hasIncrement) {
        node->dim = dim;
        node->dimIncrement = increment;
    }
    QString dimIndex;
    if (ReadTextElement(element, "dimIndex", &dimIndex)) node->dimIndex = ParseDimIndex(dimIndex);
    // ReadTextElement joins only spaces; simplified also turns line breaks and tabs into single
    // spaces and trims the ends.
    node->description = node->description.simplified();
}

// Three notations are tried in order, and a pair counts only when both of its numbers can be read.
// The field is cleared first, so without a usable range its mask stays 0 and ValueIn gives 0.
void ReadBitRange(CField* field, const RegXmlNode* element) {
    field->mask = 0;
    field->bitWidth = 0;
    field->bitOffset = 0;
    uint64_t lsb = 0, width = 0, a = 0, b = 0;
    if (ReadNumberElement(element, "bitOffset", &a) && ReadNumberElement(element, "bitWidth", &b)) {
        lsb = a;
        width = b;
    } else if (ReadNumberElement(element, "lsb", &a) && ReadNumberElement(element, "msb", &b)) {
        lsb = a;
        // Both ends belong to the field: lsb 4 and msb 7 give width 4 and mask 0xF0.
        width = b - a + 1;
    } else {
        QString text;
        if (!ReadTextElement(element, "bitRange", &text) || text.isEmpty()) return;
        // "[7:4]" becomes "7:4", the msb first, and gives the same field as lsb 4 with msb 7. A
        // text without a colon names a single bit: "[5]" gives mask 0x20.
        text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            const uint64_t msb = text.left(colon).toULongLong();
            lsb = text.mid(colon + 1).toULongLong();
            width = msb - lsb + 1;
        } else {
            lsb = text.toULongLong();
            width = 1;
        }
    }
    // The subtraction is unsigned, so a reversed range such as "3:7" wraps to a huge width and is
    // dropped here.
    if (width > 64 || lsb > 64) return;
    field->bitOffset = uint8_t(lsb);
    field->bitWidth = uint8_t(width);
    field->mask = RegDesc_BitMask(unsigned(width), unsigned(lsb));
}

void ReadEnumeratedValues(CField* field, const RegXmlNode* element) {
    const RegXmlNode* values = RegXml_Child(element, "enumeratedValues");
    // Only the first enumeratedValues element is read. If there is none, values is null, the
    // lookup returns null and the loop does not run.
    for (const RegXmlNode* e = RegXml_Child(values, "enumeratedValue"); e; e = RegXml_NextNamed(e)) {
        QString name, description;
        uint64_t value = 0;  // an entry without a value element stands for 0
        ReadTextElement(e, "name", &name);
        ReadTextElement(e, "description", &description);
        ReadNumberElement(e, "value", &value);
        // A repeated value replaces the earlier map entry, while enumTexts gains a line for each.
        // The map is also sorted by value, so positions in the two do not correspond.
        field->enumValues.insert(value, qMakePair(name, description));
        // The space is added even without a description, so such a text ends in one: "3 ".
        QString text = QString::number(value) + QLatin1Char(' ');
        if (!description.isEmpty()) text += QLatin1Char('(') + description + QLatin1Char(')');
        field->enumTexts.append(text);
    }
}

QStringList ParseDimIndex(const QString& text) {
    if (text.contains(QLatin1Char('-'))) {
        const QStringList parts = text.split(QLatin1Char('-'));
        uint64_t first = 0, last = 0;
        // parts.value returns an empty text for a missing part, which fails to parse. "3-6" gives
        // 3, 4, 5, 6; "6-3" or "A-C" gives an empty list, and DimInstanceText then falls back to
        // the plain index.
        if (RegDesc_ParseUnsigned(parts.value(0).trimmed(), &first) &&
            RegDesc_ParseUnsigned(parts.value(1).trimmed(), &last) && first <= last) {
            QStringList out;
            // A range this long would name more instances than any dim the loader expands.
            if (last - first > 1000000) return out;
            for (uint64_t i = first; i <= last; ++i) out.append(QString::number(i));
            return out;
        }
        return {};
    }
    // Empty parts are kept, so later names stay at their index: in "A,,C" the C remains entry 2
    // and entry 1 is shown as "1".
    return text.split(QLatin1Char(','));
}
