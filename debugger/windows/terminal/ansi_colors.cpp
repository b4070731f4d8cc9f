#include "ansi_colors.h"

#include <QStringList>

namespace {

constexpr QRgb kPalette16[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

/// The palette index of a colour in [first, last], or -1.
int PaletteIndexOf(const QColor& color, int first, int last) {
    if (!color.isValid()) return -1;
    for (int i = first; i <= last; ++i)
        if (color == QColor::fromRgb(kPalette16[i])) return i;
    return -1;
}

/// The colour form of 38 and 48 starting at params[i] (the 38 or 48 itself);
/// returns the index of the last parameter it consumed. Missing parameters end the walk.
int ReadExtendedColor(const QList<int>& params, int i, QColor& color) {
    if (i + 1 >= params.size()) return i;
    const int form = params[i + 1];
    if (form == 5) {
        if (i + 2 >= params.size()) return params.size() - 1;
        color = AnsiColor256(params[i + 2]);
        return i + 2;
    }
    if (form == 2) {
        if (i + 4 >= params.size()) return params.size() - 1;
        const int r = params[i + 2], g = params[i + 3], b = params[i + 4];
        const auto inRange = [](int v) { return v >= 0 && v <= 255; };
        color = inRange(r) && inRange(g) && inRange(b) ? QColor(r, g, b) : QColor();
        return i + 4;
    }
    return i + 1;
}

}  // namespace

QColor AnsiPaletteColor(int index) {
    return index >= 0 && index < 16 ? QColor::fromRgb(kPalette16[index]) : QColor();
}

QColor AnsiColor256(int index) {
    if (index < 0 || index > 255) return QColor();
    if (index < 16) return AnsiPaletteColor(index);
    if (index < 232) {
        const int a = index - 16;
        return QColor((a / 36) * 51, ((a / 6) % 6) * 51, (a % 6) * 51);
    }
    const int grey = 8 + 10 * (index - 232);
    return QColor(grey, grey, grey);
}

bool AnsiFindEscapeSequence(const QString& text, int from, int* start, int* length) {
    const int esc = text.indexOf(QStringLiteral("\x1b["), qMax(0, from));
    if (esc < 0) return false;
    for (int i = esc + 2; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        if (c >= 64 && c <= 126) {
            *start = esc;
            *length = i - esc + 1;
            return true;
        }
    }
    return false;  // unfinished: stays in the text
}

void AnsiColorState::ApplySgr(const QString& sequence, QColor& fg, QColor& bg) {
    if (!sequence.endsWith(QLatin1Char('m')) || sequence.size() < 3) return;
    QList<int> params;
    for (const QString& part : sequence.mid(2, sequence.size() - 3).split(QLatin1Char(';'))) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        params << (ok ? value : 0);
    }
    bool bold = false;
    for (int i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            fg = bg = foreground = background = QColor();
            brightBackground = false;
        } else if (p == 1) {
            bold = true;
        } else if (p == 4) {
            brightBackground = true;
        } else if (p == 24) {
            brightBackground = false;
        } else if (p >= 30 && p <= 37) {
            foregroundKind = 1;
            fg = AnsiPaletteColor(p - 30);
        } else if (p == 38) {
            foregroundKind = 4;
            i = ReadExtendedColor(params, i, fg);
        } else if (p >= 40 && p <= 47) {
            backgroundKind = 1;
            bg = AnsiPaletteColor(p - 40);
        } else if (p == 48) {
            backgroundKind = 4;
            i = ReadExtendedColor(params, i, bg);
        } else if (p >= 90 && p <= 97) {
            foregroundKind = 2;
            fg = AnsiPaletteColor(p - 82);
        } else if (p >= 100 && p <= 107) {
            backgroundKind = 2;
            bg = AnsiPaletteColor(p - 92);
            brightBackground = false;
        }
    }
    if (bold && foregroundKind == 1) {
        const int index = PaletteIndexOf(fg, 0, 7);
        if (index >= 0) fg = AnsiPaletteColor(index + 8);
    }
    if (backgroundKind == 1) {
        const int index = PaletteIndexOf(bg, 0, 15);
        if (brightBackground && index >= 0 && index < 8)
            bg = AnsiPaletteColor(index + 8);
        else if (!brightBackground && index >= 8)
            bg = AnsiPaletteColor(index - 8);
    }
}

void AnsiParseColorRuns(AnsiColorState& state, QString& text, QList<TextSpan>& runs) {
    QColor fg = state.foreground;
    QColor bg = state.background;
    int runStart = 0;
    int start = 0;
    int length = 0;
    int from = 0;
    while (AnsiFindEscapeSequence(text, from, &start, &length)) {
        runs << TextSpan{runStart, start - runStart, fg, bg};
        state.ApplySgr(text.mid(start, length), fg, bg);
        text.remove(start, length);
        runStart = from = start;
    }
    runs << TextSpan{runStart, int(text.size()) - runStart, fg, bg};
    state.foreground = fg;
    state.background = bg;
}
