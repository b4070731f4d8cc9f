// The texts a value object shows in one line or in a tool tip: its expression
// text read through the parents, the summary of arrays and structures, and
// the tool tip's rows.
#include <QMutex>

#include <atomic>
#include <climits>

#include "elfw_scope_names.h"
#include "elfw_state.h"
#include "expr_operands.h"
#include "number_format.h"
#include "symbol.h"
#include "text_util.h"

namespace {

constexpr uint32_t kSymbolSummaryTagArray = 1, kSymbolSummaryTagEnum = 4, kSymbolSummaryTagPointer = 15, kSymbolSummaryTagReference = 16, kSymbolSummaryTagStruct = 19,
                   kTagBase = 36;
// Parent chains deeper than this are written as the name alone.
constexpr int kMaxExpressionDepth = 20;

// The two hooks are stored one after the other, so a reader on another thread may briefly meet a
// new one beside an old one.
std::atomic<SymbolToolTipFits> g_fits{nullptr};
std::atomic<SymbolToolTipShow> g_show{nullptr};

// With no hook installed every text fits, and then only the caller's max shortens a summary.
bool Fits(const QString& text) {
    const SymbolToolTipFits fits = g_fits.load();
    return !fits || fits(text);
}

}  // namespace

void SYM_SetToolTipHooks(SymbolToolTipFits fits, SymbolToolTipShow show) {
    g_fits = fits;
    g_show = show;
}

// Works from the member outwards: each level appends its own name to the text of the parent or
// grandparent, so member m of array element [3] in a becomes a, then a[3], then the member access.
QString CSymbol::GetExpressionText(int depth) const {
    const QString n = GetDisplayName();
    const CSymbol* p = GetParent();
    // Base-class parts do not appear in expressions: their members read as the object's.
    if (p && p->name == QLatin1String("<inherited members>")) p = p->GetParent();
    if (depth > kMaxExpressionDepth) return n;
    // Only a root is qualified with its scope, and only when its handle lacks the ELFSYM bit; a
    // root without a handle keeps its plain name.
    if (!p) return handle && !(handle & ELF_HANDLE_ELFSYM_BIT) ? QualifySymbolName(n, handle) : n;
    // A text given to an object (the target of "&x" is x) stands for it.
    auto text = [depth](const CSymbol* x) {
        return x->exprText.isEmpty() ? x->GetExpressionText(depth + 1) : x->exprText;
    };
    // When the grandparent is a pointer or reference, the parent is the object it leads to. That
    // level is skipped, so m in the target of ptr reads ptr->m.
    const CSymbol* g = p->GetParent();
    if (g && g->typeTag == kSymbolSummaryTagPointer) return UtilParenthesize(text(g)) + QStringLiteral("->") + n;
    if (g && g->typeTag == kSymbolSummaryTagReference) return UtilParenthesize(text(g)) + QLatin1Char('.') + n;
    // An element's name already carries its brackets, so it joins the parent's text without a
    // separator: a and [3] give a[3].
    const bool indexed = n.contains(QLatin1Char('['));
    if (indexed && (p->typeTag == kSymbolSummaryTagPointer || p->typeTag == kSymbolSummaryTagReference || p->typeTag == kSymbolSummaryTagArray))
        return text(p) + n;
    if (p->typeTag == kSymbolSummaryTagPointer) return UtilParenthesize(text(p)) + QStringLiteral("->") + n;
    return UtilParenthesize(text(p)) + QLatin1Char('.') + n;
}

QString CSymbol::GetCachedExpressionText() const { return exprText.isEmpty() ? GetExpressionText(0) : exprText; }

// Recursion goes one level at most: array elements are formatted directly and nested structures
// become a fixed word, so only a structure's other members come back here. An empty result means
// there is nothing to show.
QString CSymbol::GetValueSummary(int format, int max) {
    if (typeTag == kSymbolSummaryTagArray) {
        // Elements wider than 8 bytes give no summary: an int[2][3] has 12-byte rows and returns
        // empty, which an enclosing structure shows as a question mark.
        if (GetMember(0, true).size > 8) return {};
        QString result;
        for (uint32_t i = 0; i < memberCount + baseCount; ++i) {
            // A copy: the element that the variable windows hold keeps its value.
            CSymbol e(GetMember(int(i), true), this);
            e.CompareValue(e.ReadValueBytes());
            const QString s = e.FormatValueText(format, false, false, false, false);
            if (s.isEmpty()) continue;
            if (!result.isEmpty()) result += QStringLiteral(", ");
            // The separator is already in place here, so with max 4 five elements 1 to 5 give [1,
            // 2, 3, 4, ...], while exactly four get no dots. The limit counts indexes, including
            // elements skipped as empty, and a negative max acts as 0.
            if (i >= uint32_t(std::max(max, 0)) || !Fits(result)) {
                result += QStringLiteral("...");
                break;
            }
            result += s;
        }
        return result.isEmpty() ? result : QLatin1Char('[') + result + QLatin1Char(']');
    }
    // Formatting uses the bytes the object holds, so the current ones are read first.
    CompareValue(ReadValueBytes());
    if (typeTag != kSymbolSummaryTagStruct) return FormatValueText(format, false, false, false, false);
    QString result;
    // Members beyond max are left out without dots; here the dots only mark text that no longer
    // fits.
    const uint32_t count = std::min<uint32_t>(memberCount + baseCount, uint32_t(std::max(max, 0)));
    for (uint32_t i = 0; i < count; ++i) {
        CSymbol m(GetMember(int(i), true), this);
        // Nested structures are not expanded; nested arrays show a few elements.
        const QString v = m.typeTag == kSymbolSummaryTagStruct ? QStringLiteral("{struct}") : m.GetValueSummary(format, 4);
        if (!result.isEmpty()) result += QStringLiteral(", ");
        if (!Fits(result)) {
            result += QStringLiteral("...");
            break;
        }
        result += m.GetDisplayName() + QStringLiteral(" = ") + (v.isEmpty() ? QStringLiteral("?") : v);
    }
    return result.isEmpty() ? result : QLatin1Char('{') + result + QLatin1Char('}');
}

SymbolToolTip CSymbol::GetToolTipRows(bool withScope) {
    SymbolToolTip tip;
    tip.title = GetCachedExpressionText();
    if (tip.title.size() > 40) tip.title = GetDisplayName();
    QString dec, hex, valueText, character, stringText, scope;
    // These kinds fill the single Value row; all others get Dec and Hex instead, and the unused
    // texts stay empty.
    if (typeTag == kSymbolSummaryTagArray || typeTag == kSymbolSummaryTagEnum || typeTag == kSymbolSummaryTagStruct) {
        valueText = GetValueSummary(0, INT_MAX);
    } else {
        dec = GetValueSummary(10, INT_MAX);
        hex = GetValueSummary(16, INT_MAX);
    }
    if (ShowsText()) {
        if (typeTag == kTagBase) {
            // Relies on the summaries above having read the value already.
            character = QString::fromLatin1(UtilToPrintableText(FormatValueText(8, true, true, true, true)));
        } else if (typeTag == kSymbolSummaryTagPointer || typeTag == kSymbolSummaryTagArray) {
            if (!text.isEmpty()) {
                stringText = UtilQuote(QString::fromUtf8(text));
            } else {
                // FormatCharText overwrites text and textRead, so a scratch object takes the
                // result and this symbol's own stay unchanged.
                CSymbol scratch;
                scratch.FormatCharText(ReadStringBytes());
                stringText = UtilQuote(QString::fromUtf8(scratch.text));
            }
        }
    }
    if (withScope && handle && !(handle & ELF_HANDLE_ELFSYM_BIT)) {
        QMutexLocker lock(&ELFW_Mutex);
        scope = ELFW_GetSymBlockScopeName(handle);
    }
    // A bit-field states its width in bits, so a 3-bit field shows 3 Bit rather than the bytes of
    // its type.
    const QString sizeText = bitSize ? QString::number(bitSize) + QStringLiteral(" Bit")
                                     : UtilFormatDecU64(size, true, 0, 0) + QStringLiteral(" Bytes");
    const int language = ELFW_SrcLang ? ELFW_SrcLang : int(ELF_SRC_LANG_CPP);
    const std::pair<const char*, QString> rows[] = {
        {"Dec", dec},
        {"Hex", hex},
        {"Value", valueText},
        {"Character", character},
        {"Text", stringText},
        {"Location", GetLocationText(true, false)},
        {"Size", sizeText},
        {"Type", GetTypeTextWithBits(language)},
        {"Scope", scope},
    };
    for (const auto& [label, value] : rows) {
        // Empty texts drop their row. Label and value are appended together, so equal indexes in
        // the two lists belong together.
        if (value.isEmpty()) continue;
        tip.labels << QString::fromLatin1(label);
        tip.values << value;
    }
    return tip;
}

// The rows go out through the hook; the returned variant holds an empty string, whether or not a
// hook is installed.
QVariant CSymbol::GetToolTipText(bool withScope) {
    const SymbolToolTip tip = GetToolTipRows(withScope);
    if (const SymbolToolTipShow show = g_show.load()) show(tip);
    return QVariant(QString());
}
