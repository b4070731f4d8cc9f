// The preference colours and fonts in the application settings: a key exists
// only for a persistent choice that differs from its default.

#include "preference_colors.h"
#include "preference_fonts.h"
#include "settings_store.h"

namespace {

CSettingsGroup PreferencesGroup(const char* name) {
    return CSettingsGroup(
        {QStringLiteral("AppData"), QStringLiteral("Preferences"), QString::fromLatin1(name)});
}

}  // namespace

namespace GuiUtil {

// Every colour is set, from its default when no key is stored, whereas a font without a key is
// left as it is. The final true marks the persistent value, the one SaveColorsAndFonts compares
// and writes.
void LoadColorsAndFonts() {
    const CSettingsGroup colors = PreferencesGroup("Colors");
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) {
        const PREF_COLOR& entry = GetDefaultColorEntry(id);
        // The default goes through the same text form as a stored colour: 0xFF3366CC becomes
        // "#3366cc" and is parsed back below.
        const QString fallback = QColor::fromRgba(entry.color).name();
        const QString text = colors.Value(QLatin1String(entry.key), fallback).toString();
        SetPreferenceColor(id, QColor::fromString(text), true);
    }
    const CSettingsGroup fonts = PreferencesGroup("Fonts");
    for (int id = 0; id < PREF_FONT_COUNT; ++id) {
        const QLatin1String key(GetFontEntry(id).key);
        if (!fonts.Contains(key)) continue;
        bool valid = false;
        const QFont font = ParseFontText(fonts.Value(key).toString(), &valid);
        // Text that does not parse leaves the current font in place.
        if (valid) SetPreferenceFont(id, font, true);
    }
}

void SaveColorsAndFonts() {
    CSettingsGroup colors = PreferencesGroup("Colors");
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) {
        const QLatin1String key(GetDefaultColorEntry(id).key);
        const uint32_t persistent = GetPersistentColorEntry(id).color;
        // Removing the key, rather than skipping it, also clears an earlier choice once the user
        // is back at the default; a later change of the default then takes effect.
        if (persistent == GetDefaultColorEntry(id).color)
            colors.Remove(key);
        else
            colors.SetValue(key, QColor::fromRgba(persistent).name());
    }
    CSettingsGroup fonts = PreferencesGroup("Fonts");
    for (int id = 0; id < PREF_FONT_COUNT; ++id) {
        const QLatin1String key(GetFontEntry(id).key);
        if (HasPersistentFont(id))
            fonts.SetValue(key, GetFontText(GetFont(id, true)));
        else
            fonts.Remove(key);
    }
}

}  // namespace GuiUtil
