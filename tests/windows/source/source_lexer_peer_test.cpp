// The comment and string colours of the source editor, line by line as it
// paints them (start states of the document, one line tokenized at a time),
// against the comment, string and character tokens of clang's raw lexer on the
// same C files: demofirm and the symbol fixtures.
//
// Intended differences, folded before comparing: an "#include <...>" path is a
// string for the editor; a literal's encoding prefix (L, u, U, u8) is not part
// of its coloured span.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

#include "kelvo_test_support.h"
#include "source_editor_host.h"
#include "source_lexer.h"

namespace {

using kelvo::test::RunTool;

// (line, start column, length, kind) with 1-based lines and 0-based columns.
using Span = std::tuple<int, int, int, int>;

std::set<Span> ClangSpans(const QString& path, const QString& text) {
    std::set<Span> spans;
    const auto r = RunTool({KELVO_CLANG, "-cc1", "-dump-raw-tokens", path.toStdString()});
    const QString out = QString::fromUtf8(r.out + r.err);
    static const QRegularExpression token(QStringLiteral("(\\w+) '(.*?)'\\t[^\\n]*?Loc=<[^>]*:(\\d+):(\\d+)>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QStringList lines = text.split(u'\n');
    for (auto it = token.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const QString kind = m.captured(1);
        int tokenKind;
        if (kind == u"comment") tokenKind = TOKEN_COMMENT;
        else if (kind.endsWith(u"string_literal") || kind.endsWith(u"char_constant")) tokenKind = TOKEN_STRING;
        else continue;
        QString value = m.captured(2);
        int line = m.captured(3).toInt();
        int column = m.captured(4).toInt() - 1;
        if (tokenKind == TOKEN_STRING) {
            const int quote = int(value.indexOf(QRegularExpression(QStringLiteral("[\"']"))));
            column += quote;
            value = value.mid(quote);
        }
        // A token over several lines is coloured piece by piece, one per line.
        const QStringList pieces = value.split(u'\n');
        for (int k = 0; k < pieces.size(); ++k, ++line, column = 0)
            if (!pieces[k].isEmpty()) spans.insert({line, column, int(pieces[k].size()), tokenKind});
    }
    return spans;
}

std::set<Span> EditorSpans(CSourceEditor* editor) {
    const QRgb comment = GetTokenColor(TOKEN_COMMENT).rgba();
    const QRgb string = GetTokenColor(TOKEN_STRING).rgba();
    std::set<Span> spans;
    for (int row = 0; row < editor->GetViewLineCount(); ++row) {
        editor->TokenizeViewLine(row);
        const SRC_VIEW_LINE& line = editor->GetViewLine(row);
        const QString text = editor->Document().LineText(row).toString();
        for (const SRC_COLOR_TOKEN& t : line.tokens) {
            const int kind = t.color == comment ? TOKEN_COMMENT : t.color == string ? TOKEN_STRING : -1;
            if (kind < 0) continue;
            // An include path in angle brackets is a string here only.
            if (kind == TOKEN_STRING && text.mid(t.start, 1) == u"<") continue;
            spans.insert({line.lineNumber, t.start, t.length, kind});
        }
    }
    return spans;
}

TEST(SourceLexerPeer, CommentAndStringSpansEqualClangs) {
    KELVO_REQUIRE_PEER(KELVO_CLANG);
    ASSERT_NE(GetTokenColor(TOKEN_COMMENT), GetTokenColor(TOKEN_STRING));
    QStringList files = {QStringLiteral(KELVO_SOURCE_DIR "/demo/Src/demofirm.c")};
    for (const QString& name : QDir(QStringLiteral(KELVO_SOURCE_DIR "/tests/symbols/fixtures")).entryList({"*.c"}))
        files << QStringLiteral(KELVO_SOURCE_DIR "/tests/symbols/fixtures/") + name;
    // A file of the cases the lexers must agree on beyond what the fixtures hold.
    kelvo::test::TempDir dir;
    const std::string extra =
        "/* block\n   over lines */ int a; // tail /* not a block\n"
        "char* s = \"quote \\\" inside\"; char c = '\\''; char d = '\"';\n"
        "int b = 1; /* one */ /* two */ char* t = \"//not a comment\";\n"
        "char* u = \"a /* b */ c\"; int e = sizeof('x');\n"
        "/**/ int f; /*/ still open */ int g;\n";
    kelvo::test::WriteFile(dir / "cases.c", extra);
    files << QString::fromStdString((dir / "cases.c").string());
    int compared = 0;
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        SourceEditorHost host;
        host.editor->LoadDocument(text, path);
        const std::set<Span> ours = EditorSpans(host.editor);
        const std::set<Span> clangs = ClangSpans(path, text);
        std::vector<Span> onlyOurs, onlyClang;
        std::set_difference(ours.begin(), ours.end(), clangs.begin(), clangs.end(), std::back_inserter(onlyOurs));
        std::set_difference(clangs.begin(), clangs.end(), ours.begin(), ours.end(), std::back_inserter(onlyClang));
        for (const auto& [line, start, length, kind] : onlyOurs)
            ADD_FAILURE() << path.toStdString() << ":" << line << ":" << start << " length " << length << " kind " << kind
                          << " only in the editor";
        for (const auto& [line, start, length, kind] : onlyClang)
            ADD_FAILURE() << path.toStdString() << ":" << line << ":" << start << " length " << length << " kind " << kind
                          << " only in clang";
        compared += int(clangs.size());
    }
    EXPECT_GT(compared, 20);
}

}  // namespace
