// Bad programs through the esrun runner (built with the sanitizers in the test build):
// each must end with a script error on stderr and exit status 1, never a crash.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// One program and the outcome it must have. The source is written to a file, a runner process
// executes it, and the exit state and stderr text are then checked, so a crash in one program
// cannot take the others down.
struct BadProgram {
    // Also the stem of the script file, so it must hold no path separator.
    const char *name;
    QString source;
    // Placed before the script path on the command line.
    QStringList options;
    // Matched as a substring, so the message and its line are pinned while other text around them
    // may vary.
    const char *stderrText;   // what the error line must contain
};

QString Repeat(const char *text, int n)
{
    QString out;
    for (int i = 0; i < n; ++i) out += QString::fromLatin1(text);
    return out;
}

TEST(JsBadPrograms, EndWithErrorsNeverCrashes)
{
    // The huge-join row has no loop of its own: the step limit can only stop it if the native join
    // counts its steps as well. The big array holds 70000 + 1 = 70001 elements, more than 16 bits
    // can count (65535).
    const std::vector<BadProgram> programs = {
        {"syntax-error-line", QStringLiteral("var a = 1;\nvar b = 2;\nvar c = ;\n"), {}, "SyntaxError: expected an expression, found ; (line 3)"},
        {"unterminated-string", QStringLiteral("x = 1;\n\nx = 'abc\n"), {}, "SyntaxError: newline in string constant (line 3)"},
        {"unknown-character", QStringLiteral("x = 1;\ny = @;\n"), {}, "SyntaxError: unknown character '@' (line 2)"},
        {"runaway-loop", QStringLiteral("var i = 0;\nwhile (true) { i++; }\n"), {QStringLiteral("--steps"), QStringLiteral("100000")},
         "Error: script stopped: step limit reached (line 2)"},
        {"runaway-time", QStringLiteral("for (;;) {}\n"), {QStringLiteral("--time"), QStringLiteral("200")},
         "Error: script stopped: time limit reached (line 1)"},
        {"deep-recursion", QStringLiteral("function down(n) { return down(n + 1) + 1; }\ndown(0);\n"), {},
         "RangeError: too much recursion (line 1)"},
        {"mutual-recursion-through-natives", QStringLiteral("var o = {};\no.valueOf = function() { return o * 2; };\no + 1;\n"), {},
         "RangeError: too much recursion (line 2)"},
        {"huge-string", QStringLiteral("var s = 'ab';\nwhile (true) s = s + s;\n"), {}, "RangeError: string too long (line 2)"},
        {"huge-join", QStringLiteral("var a = [];\na.length = 4294967295;\nvar s = a.join('abc');\n"), {QStringLiteral("--steps"), QStringLiteral("300000")},
         "Error: script stopped: step limit reached (line 3)"},
        {"deep-nesting", QStringLiteral("x = ") + Repeat("[", 20000) + Repeat("]", 20000) + QStringLiteral(";\n"), {},
         "SyntaxError: program too deeply nested (line 1)"},
        {"deep-blocks", Repeat("{", 20000) + Repeat("}", 20000), {}, "SyntaxError: program too deeply nested (line 1)"},
        {"long-chain", QStringLiteral("x = 1") + Repeat(" - 1", 20000) + QStringLiteral(";\n"), {},
         "SyntaxError: expression too deeply nested (line 1)"},
        {"big-array-literal", QStringLiteral("x = [") + Repeat("1,", 70000) + QStringLiteral("1];\n"), {},
         "SyntaxError: too many array elements (line 1)"},
        // Objects past the heap limit: an error, not an out-of-memory end of the process.
        {"allocation-loop", QStringLiteral("var a = [];\nwhile (true) a.push({n: a.length, s: 'x' + a.length});\n"),
         {QStringLiteral("--heap"), QStringLiteral("8")}, "Error: script stopped: heap limit reached (line 2)"},
        {"allocation-indexed", QStringLiteral("var a = [];\nfor (var i = 0; ; i++) a[i] = {n: i};\n"),
         {QStringLiteral("--heap"), QStringLiteral("8")}, "Error: script stopped: heap limit reached (line 2)"},
        {"call-non-function", QStringLiteral("var f = 3;\n\nf(1);\n"), {}, "TypeError: not a function object (line 3)"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const BadProgram &p : programs) {
        QString path = dir.filePath(QString::fromLatin1(p.name) + QStringLiteral(".js"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(p.source.toUtf8());
        // Closing flushes the buffered text, so the child process reads the whole script.
        f.close();
        QProcess run;
        // The options are copied because p is const and the path has to be appended last.
        run.start(QStringLiteral(KELVO_ESRUN), QStringList(p.options) << path);
        // Fails on a runner that cannot start or that hangs; the QProcess destructor then kills a
        // child still running.
        ASSERT_TRUE(run.waitForFinished(120000)) << p.name;
        QString err = QString::fromUtf8(run.readAllStandardError());
        // The exit code only means something after a normal exit, so the two are checked
        // separately.
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << p.name << ": " << err.toStdString();
        EXPECT_EQ(run.exitCode(), 1) << p.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(p.stderrText))) << p.name << ": " << err.toStdString();
        // AddressSanitizer exits with status 1 by default, the very status expected here, so its
        // report has to be looked for in the text.
        EXPECT_FALSE(err.contains(QLatin1String("Sanitizer"))) << p.name << ": " << err.toStdString();
    }
}

} // namespace
