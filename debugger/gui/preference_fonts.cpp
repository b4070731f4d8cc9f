/*
 * Finds the font of an id through fallbacks: the font that was set, otherwise a default derived
 * from another id's font, ending at the application font. Because defaults depend on other fonts,
 * they are cached together with the metrics and the average width, and SetPreferenceFont empties
 * these caches after a change. All this state sits in one object behind Stores(). Other functions
 * turn fonts into text and back, using the old weight scale in between, and the last ones measure
 * text from cached metrics or, for the stroke width, by drawing a letter.
 */
#include "preference_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPainter>

#include <memory>

#include "text_util.h"

namespace {

// The position of a row must equal its id, and kDefaultSource follows the same order.
const PREF_FONT kFonts[PREF_FONT_COUNT] = {
    {0, "FONT_APP", "Text", "Default text font"},
    {1, "FONT_APP_MONO", "Value", "Default mono-spaced text font"},
    {2, "FONT_ASM_CODE", "Text", "Assembly code font as used by the disassembly and instruction trace windows"},
    {3, "FONT_CONSOLE", "Text", "Console window font"},
    {4, "FONT_EXEC_CNT_ASM", "Execution Counters", "Execution counters font"},
    {5, "FONT_EXEC_CNT_SRC", "Execution Counters", "Execution counters font"},
    {6, "FONT_ITEM_NAME", "Text", "Table text font"},
    {7, "FONT_ITEM_VALUE", "Value", "Table value text font"},
    {8, "FONT_LINE_NUMBERS", "Line Numbers", "Line number font"},
    {9, "FONT_SRC_CODE", "Text", "Source code font as used by the source viewer"},
    {10, "FONT_TABLE_HEADER", "Text", "Table header font"},
};
// The id whose effective font each default follows (-1: the application font; 0 for id 1 through the mono rule).
constexpr int kDefaultSource[PREF_FONT_COUNT] = {-1, 0, 1, 0, 2, 9, 0, 1, 9, 1, 6};
const PREF_FONT kNoFont = {-1, "", "", ""};

// A missing effective or persistent entry means that the default applies. The defaults, metrics
// and average width can be dropped and are rebuilt at the next use.
struct FontStores {
    QMap<int, QFont> effective;
    QMap<int, QFont> persistent;
    QMap<int, QFont> defaults;
    QMap<int, std::shared_ptr<QFontMetrics>> metrics;
    QMap<int, int> averageWidth;
    std::unique_ptr<QFont> applicationFont;
};

FontStores& Stores() {
    static FontStores stores;
    return stores;
}

bool PreferenceFontsValidId(int id) { return id >= 0 && id < PREF_FONT_COUNT; }

// Does not check the id, so callers must pass a valid one. The reference ends when the entry is
// removed, so use it at once and do not keep it across a font change.
const QFontMetrics& Metrics(int id) {
    auto& cache = Stores().metrics;
    auto it = cache.find(id);
    if (it == cache.end()) it = cache.insert(id, std::make_shared<QFontMetrics>(GuiUtil::GetFont(id)));
    return *it.value();
}

// Font texts and style codes speak the old 0..99 weights (50 normal, 75 bold);
// fonts use the 100..900 scale. Each converts to the nearest step of the other.
constexpr int kWeightSteps[][2] = {{0, 100}, {12, 200}, {25, 300}, {50, 400}, {57, 500},
                                   {63, 600}, {75, 700}, {81, 800}, {87, 900}};
// The arguments from and to choose the column, 0 for old weights and 1 for new ones. The strict
// comparison gives a tie to the lighter step: old weight 60 lies 3 from both 57 and 63 and yields
// 500. Values beyond the ends take the end step.
int Nearest(int value, int from, int to) {
    int best = kWeightSteps[0][to];
    int distance = 1 << 30;
    for (const auto& step : kWeightSteps) {
        if (qAbs(step[from] - value) < distance) {
            distance = qAbs(step[from] - value);
            best = step[to];
        }
    }
    return best;
}
int LegacyWeight(int weight) { return Nearest(weight, 1, 0); }

// Four texts are possible, so shades of weight are lost: 500 becomes 57 and reads Bold, 300
// becomes 25 and reads Normal.
QString StyleWord(int legacyWeight, bool italic) {
    if (italic) return legacyWeight > 50 ? QStringLiteral("Bold Italic") : QStringLiteral("Italic");
    return legacyWeight > 50 ? QStringLiteral("Bold") : QStringLiteral("Normal");
}

// Family and size are those requested, weight and slant those of the face the system matched.
// Without resolve the weight stays 0 and reads Normal. The result, such as "Monospace,  8pt,
// Bold", has the three comma-separated parts that ParseFontText expects.
QString FontText(const QFont& font, bool resolve) {
    int weight = 0;
    bool italic = false;
    if (resolve) {
        const QFontInfo info(font);
        weight = LegacyWeight(info.weight());
        italic = info.italic();
    }
    return font.family() + QStringLiteral(",  ") + QString::number(font.pointSize()) + QStringLiteral("pt,  ") +
           StyleWord(weight, italic);
}

// Carries over family, size, weight and slant of the matched face; other attributes such as
// underline are lost.
QFont ResolvedCopy(const QFont& font) {
    const QFontInfo info(font);
    return QFont(info.family(), info.pointSize(), info.weight(), info.italic());
}

}  // namespace

namespace GuiUtil {

const PREF_FONT& GetFontEntry(int fontId) { return PreferenceFontsValidId(fontId) ? kFonts[fontId] : kNoFont; }

// A missing persistent entry falls back to the default, not to the effective font. The reference
// points into a map and ends when that entry is removed.
const QFont& GetFont(int fontId, bool persistent) {
    const QMap<int, QFont>& store = persistent ? Stores().persistent : Stores().effective;
    auto it = store.constFind(fontId);
    return it != store.cend() ? it.value() : GetDefaultFont(fontId);
}

// Goes through GetFont, so a font set anywhere along the chain is picked up: id 5 follows 9, then
// 1, then 0, then the application font. The recursion ends because kDefaultSource has no loop, and
// a new entry must keep it so. An unknown id gets a plain QFont.
const QFont& GetDefaultFont(int fontId) {
    auto& cache = Stores().defaults;
    auto it = cache.constFind(fontId);
    if (it != cache.cend()) return it.value();
    QFont font;
    if (PreferenceFontsValidId(fontId)) {
        const int source = kDefaultSource[fontId];
        if (source < 0)
            font = *GetApplicationFont();
        else if (fontId == FONT_APP_MONO)
            font = GetMonospacedFont(GetFont(FONT_APP));
        else
            font = GetFont(source);
    }
    return cache.insert(fontId, font).value();
}

void ClearFontCaches() {
    Stores().metrics.clear();
    Stores().defaults.clear();
    Stores().averageWidth.clear();
}

// The persistent font goes only on request, the effective one in either case. The cached default
// is dropped too, so the next GetFont derives it anew.
void ResetPreferenceFont(int fontId, bool persistent) {
    if (!PreferenceFontsValidId(fontId)) return;
    if (persistent) Stores().persistent.remove(fontId);
    Stores().effective.remove(fontId);
    Stores().defaults.remove(fontId);
    Stores().metrics.remove(fontId);
}

void SetPreferenceFont(int fontId, const QFont& font, bool persistent) {
    if (!PreferenceFontsValidId(fontId)) return;
    // A font equal to the default is kept as no entry, so it goes on following its source. For
    // FONT_APP, working out the default also has the application font copied before setFont below
    // replaces it.
    if (FontsDiffer(font, GetDefaultFont(fontId))) {
        Stores().effective.insert(fontId, font);
        if (persistent) Stores().persistent.insert(fontId, font);
    } else {
        ResetPreferenceFont(fontId, persistent);
    }
    // One font feeds the defaults of others: a change of id 1 reaches 2, 7 and 9 and through them
    // 4, 5 and 8.
    ClearFontCaches();
    if (fontId == FONT_APP) QApplication::setFont(font);
}

// Compares fonts instead of looking for an entry, because a set font can come to equal its default
// when the source changes.
bool IsFontModified(int fontId) {
    return PreferenceFontsValidId(fontId) && FontsDiffer(GetFont(fontId), GetDefaultFont(fontId));
}

// Compares the matched faces, so two family names that resolve to the same face count as equal.
bool FontsDiffer(const QFont& a, const QFont& b) {
    const QFontInfo ia(a), ib(b);
    return ia.family() != ib.family() || ia.pointSize() != ib.pointSize() || ia.weight() != ib.weight() ||
           ia.italic() != ib.italic();
}

// The store owns the font, and the pointer is valid until ReleaseFontResources. The copy is taken
// once, so a later QApplication::setFont does not alter it.
QFont* GetApplicationFont() {
    auto& font = Stores().applicationFont;
    if (!font) {
        font = std::make_unique<QFont>(ResolvedCopy(QApplication::font()));
        font->setPointSize(8);
        font->setStyleName(QStringLiteral("Normal"));
    }
    return font.get();
}

void ReleaseFontResources() {
    Stores().metrics.clear();
    Stores().applicationFont.reset();
}

QFont GetResolvedFont(const QFont& font) { return ResolvedCopy(font); }

namespace {
QString FixedPitchFamily() {
    const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (system.fixedPitch()) return system.family();
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family)) return family;
    return QString();
}
}  // namespace

QFont GetMonospacedFont(const QFont& font) {
    static const char* const kFixedPitch[] = {
        "Fixed", "Liberation Mono", "Monospace", "Nimbus Mono", "Nimbus Mono L", "Terminal", "Ubuntu Mono",
        "UM Typewriter", "Terminus", "ProFont", "Lucida Console", "Letter Gothic", "HyperFont", "FixedSys",
        "Everson Mono", "Droid Sans Mono", "Dejavu Sans Mono", "Courier", "Courier New", "Courier 10 Pitch",
        "Consolas", "Andale Mono", "FreeMono", "TlwgTypewriter", "Menlo", "Monaco"};
    // Compares the requested family name, not the matched one; a listed font comes back with all
    // its attributes intact.
    for (const char* family : kFixedPitch)
        if (font.family().compare(QLatin1String(family), Qt::CaseInsensitive) == 0) return font;
    // An unknown family with the type-writer hint makes the font system pick its fixed-pitch font.
    QFont probe(font);
    probe.setFamily(QStringLiteral("unknown"));
    probe.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    const QFontInfo info(probe);
    QFont result(info.family(), info.pointSize(), info.weight(), info.italic());
    result.setStyleName(info.styleName());
    result.setStyleHint(QFont::TypeWriter, probe.styleStrategy());
    if (QFontInfo(result).fixedPitch()) return result;
    // The font system's substitute is fixed-pitch only where its configuration
    // names one for the hint (a machine with DejaVu alone gives a proportional
    // family): the font database's own fixed-pitch font then, else the first
    // fixed-pitch family it has.
    const QString family = FixedPitchFamily();
    // With no fixed-pitch family in the database, the substitute is returned even though it is
    // proportional.
    if (family.isEmpty()) return result;
    QFont fixed(family, info.pointSize(), info.weight(), info.italic());
    fixed.setStyleHint(QFont::TypeWriter, probe.styleStrategy());
    return fixed;
}

QString GetFontStyleText(int fontId) { return FontText(GetFont(fontId), PreferenceFontsValidId(fontId)); }
int WeightOfLegacy(int legacyWeight) { return Nearest(legacyWeight, 0, 1); }
QString GetFontText(const QFont& font) { return FontText(font, true); }
bool HasPersistentFont(int fontId) { return Stores().persistent.contains(fontId); }

// Packs weight and slant into one number: "Bold Italic" gives 75 * 4 + 1 = 301, from which 301 / 4
// restores 75 and the lowest bit the slant. Heavier words are tested first, and a text without a
// weight word stays at 50.
int ParseFontStyle(const QString& style) {
    auto has = [&](const char* word) { return style.contains(QLatin1String(word), Qt::CaseInsensitive); };
    int weight = 50;
    if (has("Bold") || has("Black") || has("Dark"))
        weight = 75;
    else if (has("Medium"))
        weight = 63;
    else if (has("Light"))
        weight = 25;
    const bool italic = has("Italic") || has("Oblique");
    return weight * 4 + (italic ? 1 : 0);
}

// A style is every word of it naming a weight or a slant ("SemiBold" and
// "ExtraLight" carry theirs); a word that names neither makes the font text fail.
static bool IsKnownFontStyle(const QString& style) {
    // Must include the words ParseFontStyle looks for; Normal and Regular are added because they
    // leave its weight of 50 unchanged.
    static const char* const kStyleWords[] = {"Normal", "Regular", "Bold", "Black", "Dark", "Medium", "Light", "Italic", "Oblique"};
    const QStringList words = style.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return false;
    for (const QString& word : words) {
        bool known = false;
        for (const char* styleWord : kStyleWords) known = known || word.contains(QLatin1String(styleWord), Qt::CaseInsensitive);
        if (!known) return false;
    }
    return true;
}

QFont ParseFontText(const QString& text, bool* valid) {
    QStringList parts = text.split(u',', Qt::KeepEmptyParts);
    // A comma inside the family name makes four parts and is refused too.
    if (parts.size() != 3) {
        if (valid) *valid = false;
        return QFont();
    }
    for (QString& part : parts) part = part.trimmed().remove(u'"');
    QString sizeText = parts[1];
    bool number = false;
    // The "pt" is optional. A size such as "12.5pt" is no whole number, so points becomes 0 and
    // the text invalid.
    const uint size = sizeText.remove(QStringLiteral("pt")).toUInt(&number);
    const int points = number ? static_cast<int>(size) : 0;
    const int code = ParseFontStyle(parts[2]);
    // An invalid size or style still yields a font built from what could be read, so callers must
    // look at valid, which may be null if they do not care.
    if (valid) *valid = points >= 1 && points <= 59 && IsKnownFontStyle(parts[2]);
    QFont font(parts[0]);
    if (points > 0) font.setPointSize(points);
    font.setWeight(static_cast<QFont::Weight>(GuiUtil::WeightOfLegacy(code / 4)));
    font.setItalic((code & 1) != 0);
    font.setStyleName(parts[2]);
    return font;
}

int GetTextWidth(int fontId, const QString& text) {
    return PreferenceFontsValidId(fontId) ? Metrics(fontId).horizontalAdvance(text) : 0;
}

int GetLineHeight(int fontId) {
    if (!PreferenceFontsValidId(fontId)) return 0;
    const QFontMetrics& m = Metrics(fontId);
    // Line spacing is height plus leading, and a font with negative leading would otherwise give
    // rows shorter than its glyphs.
    return qMax(m.height(), m.lineSpacing());
}

int GetAverageCharWidth() {
    auto& cache = Stores().averageWidth;
    auto it = cache.constFind(FONT_ITEM_NAME);
    if (it != cache.cend()) return it.value();
    const QFontMetrics& m = Metrics(FONT_ITEM_NAME);
    const QHash<QChar, float>& frequency = UtilGetLetterFrequencies();
    double weights = 0, weighted = 0;
    for (char c = 'a'; c <= 'z'; ++c) {
        // Both cases of a letter get the same weight. Dividing by the sum of weights below means
        // the frequencies need not add up to 1.
        const double w = frequency.value(QChar(c), 0.0f);
        for (QChar letter : {QChar(c), QChar(c).toUpper()}) {
            weights += w;
            weighted += m.horizontalAdvance(letter) * w;
        }
    }
    // Adds 3 percent and cuts the fraction: if every letter were 10 wide, 10.3 would give 10. The
    // test avoids a division by zero when no letter has a frequency.
    const int width = weights > 0 ? static_cast<int>(weighted * 1.03 / weights) : 0;
    cache.insert(FONT_ITEM_NAME, width);
    return width;
}

int GetTextStrokeWidth(const QFont& font) {
    // At least 1, since an image with no width would be null.
    const int side = qMax(1, QFontMetrics(font).horizontalAdvance(u'0'));
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends the drawing before the pixels are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("I"));
    }
    // The middle row crosses the stem of the "I" and misses any serifs at its top and bottom.
    const int row = image.height() / 2;
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, row);
        // The factors add up to 32, so the brightness stays within 0..255; a grey of 99 counts as
        // ink and 100 does not, which leaves out faint smoothed edges.
        if ((11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) / 32 < 100) ++count;
    }
    // A stroke too thin or pale to pass the threshold still counts as one pixel.
    return qMax(1, count);
}

}  // namespace GuiUtil
