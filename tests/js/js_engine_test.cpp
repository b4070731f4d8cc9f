// The script engine against the behaviour its scripts rely on: conversions and number
// text, syntax errors, byte code, the interpreter, the native classes, and the
// protections (16-bit operand limits, budgets, recursion, load folder, one lock).

#include "es_compiler.h"
#include "es_test_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <pthread.h>
#include <thread>

namespace {

// One row of a script table: RunTable feeds the script to a host and compares the host's whole
// output with the expected text.
struct Case {
    const char *script;
    // Printed text, followed on failure by "!", the error text, " @" and the script line. The
    // error part has no newline after it.
    const char *expected;
};

// Rows run in order on one host, so globals set by a row stay visible to later ones; a row that
// needs an undefined name must pick one that no earlier row sets. A mismatch is reported and the
// remaining rows still run.
void RunTable(const std::vector<Case> &cases)
{
    ESTestHost host;
    for (const Case &c : cases) {
        QString out = host.Run(QString::fromUtf8(c.script));
        EXPECT_EQ(out.toStdString(), std::string(c.expected)) << "script: " << c.script;
    }
}

TEST(JsConversions, NumbersStringsAndBooleans)
{
    // Whole numbers print in full, fractions with six significant digits, so 1234567.5 becomes
    // 1.23457e+06. Several results differ from standard ECMAScript and are pinned as they are:
    // empty text converts to NaN, NaN converts to true, and hex text beyond 32 bits gives NaN.
    // Shift counts use their low five bits: 1 << 33 shifts by 33 & 31 = 1 and gives 2. For >>> the
    // operand is cut to a whole number modulo 2^32, so 4294967296.5 becomes 0.
    RunTable({
        {"print(0.1 + 0.2, 123456789, -42, 1/3, Math.PI, 1234567.5, 0.0000001)",
         "0.3 123456789 -42 0.333333 3.14159 1.23457e+06 1e-07\n"},
        {"print(-0, 1/0, -1/0, 0/0, 9007199254740992 * 4)", "0 Infinity -Infinity NaN 36028797018963968\n"},
        {"print((255).toString(2), (255).toString(16), (-255).toString(16), (10.5).toString(16))",
         "11111111 ff -ff 10.5\n"},
        {"print(Number(''), Number('  '), Number('abc'), Number(' 42 '), Number('0x1F'), Number('0X1f'))",
         "NaN NaN NaN 42 31 31\n"},
        {"print(Number('0xFFFFFFFF'), Number('0x100000000'), Number(null), Number(undefined), Number(true))",
         "4294967295 NaN 0 NaN 1\n"},
        {"print(Boolean(0/0), Boolean('0'), Boolean(''), Boolean(-0), Boolean(new Boolean(false)))",
         "true true false false true\n"},
        {"var o = {valueOf: function() { return 7; }, toString: function() { return undefined; }}; print(String(o), o + 1)",
         "7 8\n"},
        {"var o = {valueOf: function() { return {}; }, toString: function() { return {}; }}; print(o + '')",
         "!TypeError: type error: no default value @1"},
        {"print(-1 >>> 0, 4294967296.5 >>> 0, 2147483648 | 0, -1 >> 28, 1 << 33, ~5)",
         "4294967295 0 -2147483648 -1 2 -6\n"},
        {"print(5 % 0, -5 % 3, 5.5 % 2, -(0) == 0, 1 / -(0))", "NaN -2 1.5 true -Infinity\n"},
        {"print(this)", "[object global]\n"},
    });
}

TEST(JsConversions, EqualityAndComparison)
{
    // '1' == true holds because both sides become the number 1. Two strings compare by character
    // code, so '10' < '9' is true, while 10 < '9' compares numbers and is false. In the last row
    // the assignment inside the right operand must run before the comparison and leave x at 1 for
    // the print.
    RunTable({
        {"print(null == undefined, null == 0, undefined == 0, '1' == 1, true == 1, '1' == true)",
         "true false false true true true\n"},
        {"var o = {toString: function() { return 'x'; }}; print(o == 'x', o == o, {} == {})", "true true false\n"},
        {"print(NaN == NaN, 1 < NaN, NaN <= 1, 'B' < 'a', 'ab' <= 'ab', '10' < '9', 10 < '9')",
         "false false false true true true false\n"},
        {"var s = 'a'; s += 'b'; print(s == 'ab', 0 == -0, NaN == NaN)", "true true false\n"},
        {"var x = 0; if (2 > (x = 1)) print('gt', x)", "gt 1\n"},
    });
}

TEST(JsSyntax, ErrorsCarryTheirLine)
{
    RunTable({
        {"var a = 1;\nvar b = ;", "!SyntaxError: expected an expression, found ; @2"},
        {"x = 'abc", "!SyntaxError: end of file in string constant @1"},
        {"x = 1;\ny = 'ab\ncd'", "!SyntaxError: newline in string constant @2"},
        {"x = '\\x4'", "!SyntaxError: malformed hex escape sequence @1"},
        {"x = 1 # 2", "!SyntaxError: unknown character '#' @1"},
        {"x = 09", "!SyntaxError: expected ; found a number @1"},
        {"a = 1 b = 2", "!SyntaxError: expected ; found an identifier @1"},
        {"a === b", "!SyntaxError: expected ; found === @1"},
        {"try { x = 1 }", "!SyntaxError: expected an expression, found try @1"},
        {"return 1", "!SyntaxError: return not in a function @1"},
        {"for (var a, b in o) {}", "!SyntaxError: too many variables in for-in expression @1"},
        {"switch (1) { default: ; default: ; }", "!SyntaxError: default case already defined @1"},
        {"switch (1) { x = 1; }", "!SyntaxError: expected 'case' or 'default' but found 'an identifier' @1"},
        {"do x++; while (0)", "!SyntaxError: expected { found an identifier @1"},
        {"x = {default: 1}", "!SyntaxError: number, string, or identifier expected in object initialiser @1"},
        {"x = [1 2]", "!SyntaxError: ']' or ',' expected, found a number @1"},
        {"1 = 2", "!SyntaxError: not lsh? @1"},
        {"break;", "!SyntaxError: 'break' not in a 'for' or 'while' loop @1"},
        {"while (0) { break nowhere; }", "!SyntaxError: can't find label nowhere @1"},
        {"L: { continue L; }", "!SyntaxError: labeled 'continue' doesn't mark a loop @1"},
        {"x.true = 1", "!SyntaxError: expected an identifier found token<181> @1"},
        {"f(1,)", "!SyntaxError: expected an expression, found ) @1"},
        {"continue; print('ok')", "ok\n"},
    });
}

TEST(JsSyntax, LexerNumbersStringsAndStatements)
{
    // 0123 is octal: 64 + 2 * 8 + 3 = 83. An octal escape stops before it would pass 255, so
    // '\400' is '\40' followed by '0', two characters. An escaped line end inside a string counts
    // as one character, giving length 3. In array literals n commas make n + 1 elements, so [1,]
    // has length 2 and [,] also 2, but [] has 0. A line break after return ends the statement, and
    // ++ on a new line belongs to the operand after it.
    RunTable({
        {"print(0123, 0x1F, .5, 1e3, 1E+2, 1e-2, 0x)", "83 31 0.5 1000 100 0.01 NaN\n"},
        {"print('\\x41\\101\\u0041', '\\q', '\\400'.length, 'a\\\nb'.length)", "AAA q 2 3\n"},
        {"x = 1\ny = 2\nprint(x + y)", "3\n"},
        {"function f() { return\n 5 }\nprint(f())", "undefined\n"},
        {"var a = 1 /* c\n */ + 2; print(a)", "3\n"},
        {"x = 1\n++x\nprint(x)", "2\n"},
        {"print([1,,2].length, [1,].length, [,].length, [].length)", "3 2 2 0\n"},
        {"var o = {a: 1, 'b': 2, 3: 3,}; print(o.a + o.b + o[3])", "6\n"},
        {"print(typeof function g() {}, typeof g)", "function function\n"},
    });
}

TEST(JsInterpreter, OperatorsVariablesAndControlFlow)
{
    // The first loop adds 0 + 1 + 2 + 4 + 5 + 6 = 18. A continue in a do loop still has to test
    // the condition, and a break inside a switch leaves only the switch. Jumping out of a with
    // block must also drop its scope: otherwise the later a = 9 would write to o. Inside with, a
    // name that o lacks is created as a global, so o.c stays undefined. The compound assignments
    // take x through 6, 5, 20, 10, 10, 11, 3, 1, 1 and 0.5. Adding 1 to 2^53 changes nothing in a
    // double.
    RunTable({
        {"print(typeof null, typeof undefined, typeof print, typeof {}, typeof 'x', typeof 1, typeof true)",
         "object undefined function object string number boolean\n"},
        {"print('a' + 1, 1 + 2 + 'x', 'x' + 1 + 2, '3' - 1, '3' * '4')", "a1 3x x12 2 12\n"},
        {"var s = 0; for (var i = 0; i < 10; i++) { if (i == 3) continue; if (i == 7) break; s += i; } print(s)",
         "18\n"},
        {"var i = 0; do { i++; if (i < 3) continue; } while (i < 5); print(i)", "5\n"},
        {"var r = ''; switch (2) { case 1: r += 'a'; case 2: r += 'b'; case 3: r += 'c'; break; default: r += 'd'; } print(r)",
         "bc\n"},
        {"var r = ''; switch ('x') { case 1: r += 'a'; default: r += 'd'; case 3: r += 'c'; } print(r)", "dc\n"},
        {"var r = ''; for (var i = 0; i < 3; i++) { switch (i) { case 1: break; default: r += i; } } print(r)", "02\n"},
        {"var r = ''; a: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue a; if (i == 2) break a; r += i + '' + j + ' '; } } print(r)",
         "00 10 \n"},
        {"var r = 0; L: { r = 1; break L; r = 2; } print(r)", "1\n"},
        {"var o = {a: 1, b: 2}; var r = ''; with (o) { r = a + b; a = 5; c = 7; } print(r, o.a, o.c, c)",
         "3 5 undefined 7\n"},
        {"var o = {a: 1}; for (var i = 0; i < 2; i++) { with (o) { if (i == 0) continue; break; } } a = 9; print(o.a, a)",
         "1 9\n"},
        {"var P = function() {}; P.prototype.k = 1; var p = new P(); p.own = 2; var r = ''; for (var n in p) r += n + ','; print(r)",
         "own,k,\n"},
        {"var o = {x: 1, y: 2}; delete o.x; var r = ''; for (var n in o) r += n; print(r, delete o.zz, o.x)",
         "y true undefined\n"},
        {"var g = 1; print(delete g, g)", "false 1\n"},
        {"print(void 0, (1, 2), true ? 'y' : 'n', 0 || 'd', 1 && 2, null && x)", "undefined 2 y d 2 null\n"},
        {"x = 2; x *= 3; x -= 1; x <<= 2; x >>= 1; x >>>= 0; x |= 1; x &= 7; x ^= 2; x %= 4; x /= 2; print(x)",
         "0.5\n"},
        {"var n = 9007199254740992; n++; print(n == 9007199254740992)", "true\n"},
    });
}

TEST(JsInterpreter, FunctionsClosuresAndConstruction)
{
    // Each call of mk makes its own c, so the second call of f gives 2 and a new closure gives 1.
    // Closures capture the variable and not its value, hence 3 from both stored functions after
    // the loop. A constructor that returns an object replaces the new one, while a returned number
    // is ignored. With a prototype that is not an object, instances fall back to Object.prototype.
    // Returning from inside with must unwind the scope, or typeof v would not be undefined.
    RunTable({
        {"function f(a, b) { return b; } print(f(1), f(1, 2, 3))", "undefined 2\n"},
        {"function mk() { var c = 0; return function() { c++; return c; }; } var f = mk(); f(); print(f(), mk()())",
         "2 1\n"},
        {"function outer(x) { function inner() { return x * 2; } return inner; } print(outer(21)())", "42\n"},
        {"function F() { this.a = 1; } F.prototype.b = 2; var o = new F; print(o.a, o.b, o.constructor == F)",
         "1 2 true\n"},
        {"function G() { return {z: 1}; } function H() { return 5; } print(new G().z, typeof new H())",
         "1 object\n"},
        {"function F() {} F.prototype = 5; print(Object.prototype.isPrototypeOf(new F()))", "true\n"},
        {"print(new Date(1, 2).valueOf(), new Error('e').message, new Array(3).length)", "NaN e 3\n"},
        {"var fs = []; for (var i = 0; i < 3; i++) fs.push(function() { return i; }); print(fs[0](), fs[2]())",
         "3 3\n"},
        {"function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } print(fact(10))", "3628800\n"},
        {"print(Function.prototype(), (function(){}).toString(), Function.prototype.toString.call)", "undefined <<function>> undefined\n"},
        {"try1 = 5; x = 5; x(); ", "!TypeError: not a function object @1"},
        {"new 5", "!TypeError: new must be given a constructor object @1"},
        {"new print()", "!TypeError: new must be given a constructor object @1"},
        {"var o = {}; o.f()", "!TypeError: not a function object @1"},
        {"undefined.x", "!TypeError: can't convert undefined to an object @1"},
        {"function w() { with ({v: 3}) { return v; } } print(w(), typeof v)", "3 undefined\n"},
        {"var o = {f: function() { return this.k; }, k: 'me'}; print(o.f(), o['f']())", "me me\n"},
    });
}

// f()() and function expressions called in place either run correctly or fail to
// compile; here they run, also nested and with the callee evaluated after the arguments.
TEST(JsInterpreter, CallsOfCallResults)
{
    // In g(1)(g(2)(3)) a second call of a call result runs while the outer one waits for its
    // argument: the inner gives 2 + 3 = 5, the outer 1 + 5 = 6. A function called without an
    // object gets the global object as this, so typeof gives object.
    RunTable({
        {"function f() { return function(a) { return a + 1; }; } print(f()(1))", "2\n"},
        {"print((function(x) { return x * 2; })(21))", "42\n"},
        {"function f() { return function(a) { return function(b) { return a + b; }; }; } print(f()(1)(2))", "3\n"},
        {"function g(n) { return function(a) { return n + a; }; } print(g(1)(g(2)(3)))", "6\n"},
        {"function t() { return (function() { return 7; })(); } print(t(), t())", "7 7\n"},
        {"var a = [function() { return 'x'; }]; print(a[0](), (a[0])())", "x x\n"},
        {"function c() { return function() { return this == undefined ? 'u' : typeof this; }; } print(c()())",
         "object\n"},
        {"(5)()", "!TypeError: not a function object @1"},
    });
}

// o.p++, a[i]++ and their relatives: the right value, the right property, a balanced stack.
TEST(JsInterpreter, MemberIncrementAndDecrement)
{
    // In the array row a is [1, 3, 2] before the print; a[i]++ yields 3 and stores 4, so the sum
    // is 3 + 4 = 7. The array prints as 1,4,2 because arguments become text only after all of them
    // are evaluated. The old value of '5'++ is already the number 5. The loop of 1000 adds 1 to
    // 500 twice each, 2 * 125250 = 250500, and would show a value left on the stack at every
    // round. An increment of a call result fails at compile time, one on null at run time.
    RunTable({
        {"var o = {p: 1}; var r = o.p++; print(r, o.p)", "1 2\n"},
        {"var o = {p: 1}; var r = ++o.p; print(r, o.p)", "2 2\n"},
        {"var o = {p: 5}; var r = o.p--; print(r, o.p, --o.p, o.p)", "5 4 3 3\n"},
        {"var a = [1, 2, 3]; var i = 1; a[i]++; a[i + 1]--; print(a, a[i]++ + a[i])", "1,4,2 7\n"},
        {"var o = {p: '5'}; o.p++; print(o.p, typeof o.p)", "6 number\n"},
        {"var o = {p: '5'}; print(o.p++, typeof o.p)", "5 number\n"},
        {"var o = {}; o.q++; print(o.q)", "NaN\n"},
        {"var o = {a: {b: 1}}; o.a.b++; o['a']['b'] += 2; print(o.a.b)", "4\n"},
        {"var s = 0; var a = [0, 0]; for (var i = 0; i < 1000; i++) { a[i % 2]++; s += a[0]; } print(a, s)",
         "500,500 250500\n"},
        {"function f() { var o = {n: 0}; for (var i = 0; i < 3; i++) o.n++; return o.n; } print(f())", "3\n"},
        {"with ({k: 1}) { k++; print(k); }", "2\n"},
        {"null.p++", "!TypeError: can't convert null to an object @1"},
        {"f()++", "!SyntaxError: not lsh? @1"},
    });
}

TEST(JsNatives, ObjectErrorAndFunction)
{
    // hasOwnProperty sees only the object's own properties, and a prototype is not its own
    // prototype. An undefined message is not stored, so the inherited empty one shows, while 42
    // stays a number. Function skips an empty parameter string, but parses 'a,' by itself and
    // finds its end where a name should follow.
    RunTable({
        {"print(Object().toString(), new Object(null).toString(), Object(5).toString(), Object('s').valueOf())",
         "[object Object] [object Object] 5 s\n"},
        {"var a = [1, 2]; print(Object(a) == a, a.hasOwnProperty(1), a.hasOwnProperty(2), ({}).hasOwnProperty('toString'))",
         "true true false false\n"},
        {"print(Object.prototype.isPrototypeOf(Object.prototype), Object.prototype.isPrototypeOf({}), Array.prototype.isPrototypeOf([]), Object.prototype.isPrototypeOf(1))",
         "false true true false\n"},
        {"var a = []; a.t = Object.prototype.toLocaleString; var d = new Date(); d.t = Object.prototype.toString; print(a.t(), d.t(), Object.length)",
         "[object Array] [object Date] 1\n"},
        {"var e = new RangeError('x'); e.t = Object.prototype.toString; print(e.message, e.name, e.t(), e.hasOwnProperty('name'))",
         "x RangeError [object Error] false\n"},
        {"print(new Error().message == '', new Error(undefined).hasOwnProperty('message'), typeof new Error(42).message, Error('y').message)",
         "true false number y\n"},
        {"var f = Function('a', 'b', 'return a + b'); print(f(2, 3), f.length, Function('return 1')(), Function('', 'a', 'return a')(4))",
         "5 2 1 4\n"},
        {"Function('a,', 'return 1')", "!SyntaxError: expected an identifier found end of input @1"},
        {"var n = new Number(42); n.f = Function.prototype.toString; print(n.f())", "<<function>>\n"},
    });
}

TEST(JsNatives, Arrays)
{
    // Only the canonical text of an index counts, so '05' is a plain property, and so is
    // 4294967295, one past the highest index; the length stays 6. Lowering length keeps the
    // elements: a[3] is still 4. toString writes undefined as a word, while join leaves such
    // elements out along with their separator. concat drops undefined elements of an array, giving
    // 3 of 4, but counts an undefined argument.
    RunTable({
        {"var a = []; a[5] = 1; print(a.length); a['05'] = 2; a[4294967295] = 3; print(a.length)", "6\n6\n"},
        {"var a = [1, 2, 3, 4, 5]; a.length = 2; print(a.length, a[3]); a.length = '7'; print(a.length)",
         "2 4\n7\n"},
        {"print(Array(3).length, Array('3').length, Array().length, new Array(1, 2).join('+'))", "3 1 0 1+2\n"},
        {"Array(3.5)", "!RangeError: bad length in array constructor @1"},
        {"var a = [1, undefined, 2]; print(a.toString(), a.join(), a.join('-'), [null, 1].toString())",
         "1,undefined,2 1,2 1-2 ,1\n"},
        {"print([].join(), [1, 2].join(null), [1, undefined, 2].concat(3).length, [1].concat(undefined).length)",
         " 1null2 3 2\n"},
        {"var a = [1, 2, 3, 4, 5]; print(a.slice(-2), a.slice(3, 1).length, a.slice(), a.slice(1, -1))",
         "4,5 0 1,2,3,4,5 2,3,4\n"},
        {"var a = []; print(a.pop(), a.shift(), a.push(), a.length, [1, 2, 3].pop(), [1, 2, 3].shift())",
         "undefined undefined 0 0 3 1\n"},
        {"var a = [10, 9, 1]; a.sort(); print(a); a.sort(function(x, y) { return x - y; }); print(a)",
         "1,10,9\n1,9,10\n"},
        {"var a = [3, undefined, 1, 2]; a.sort(); print(a.length, a[0], a[2], a[3], a.hasOwnProperty(3))",
         "4 1 3 undefined false\n"},
        {"[1, 2].sort(null)", "!Error: Array.prototype.sort argument is not a function @1"},
        {"var a = [1, 2, 3]; print(a.reverse(), a.push(4, 5), a)", "3,2,1,4,5 5 3,2,1,4,5\n"},
        {"var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 2000); a.sort(function(x, y) { return x - y; }); var ok = true; for (i = 0; i < 2000; i++) if (a[i] != i) ok = false; print(ok, a.length)",
         "true 2000\n"},
        {"var o = {t: Array.prototype.toString}; o.t()", "!TypeError: Array.prototype.toString requires an array @1"},
    });
}

TEST(JsNatives, Strings)
{
    // Strings have no index access, so 'abc'[0] is undefined. fromCharCode keeps 16 bits: 65601 -
    // 65536 = 65, which is A. replace changes every occurrence and takes $& literally. slice(4, 2)
    // is empty, whereas substring swaps its bounds and gives cd. trim also shrinks inner runs of
    // spaces to one. concat works on any object by converting it to text, but toString insists on
    // a String.
    RunTable({
        {"print(String(), String(null), new String(5).valueOf(), 'abc'.length, 'abc'[0])",
         "undefined null 5 3 undefined\n"},
        {"var s = new String('abc'); s.length = 7; print(s.length, 'abc'.charAt(-1) == '', 'abc'.charAt(0/0), 'abc'.charCodeAt(3))",
         "3 true a NaN\n"},
        {"print(String.fromCharCode(65, 66), String.fromCharCode(65601), String.fromCharCode().length)", "AB A 0\n"},
        {"print('abcb'.indexOf('b', 2), 'abcb'.indexOf('b', -5), 'abcb'.lastIndexOf('b', 2), 'abcb'.lastIndexOf('b'))",
         "3 1 1 3\n"},
        {"print('banana'.replace('a', 'x'), 'a$&b'.replace('$&', '-'), 'banana'.match('a'), 'banana'.search('na'))",
         "bxnxnx a-b undefined 2\n"},
        {"print('abcdef'.slice(-3), 'abcdef'.slice(4, 2) == '', 'abcdef'.substring(4, 2), 'a,b,,c'.split(',').length, 'abc'.split('x'))",
         "def true cd 4 abc\n"},
        {"print('  a   b  '.trim() + '|', 'AbC'.toLowerCase(), 'AbC'.toUpperCase(), 'a'.concat(1, 2))", "a b| abc ABC a12\n"},
        {"var n = new Number(5); n.t = String.prototype.toString; n.t()", "!TypeError: String.prototype.toString called on non-String object @1"},
        {"var n = new Number(5); n.c = String.prototype.concat; print(n.c(6))", "56\n"},
    });
}

TEST(JsNatives, NumberBooleanGlobalsAndMath)
{
    // parseInt ignores its radix argument, reads a leading 0 as octal (010 is 8) and gives
    // undefined where the standard gives NaN. isNaN('') is true because empty text converts to
    // NaN. A syntax error inside eval yields undefined instead of ending the script. Dividing 1 by
    // a zero reveals its sign: rounding -0.2 gives -0, hence -Infinity. Random numbers are whole
    // multiples of 1/32768, and multiplying by that power of two is exact, so the comparison with
    // floor holds.
    RunTable({
        {"print(Number(), new Number().valueOf(), Number('12'), Boolean(), Boolean(null), Boolean({}))",
         "NaN NaN 12 false false true\n"},
        {"var b = new Boolean(0); print(b ? 'yes' : 'no', b.valueOf(), b.toString(), true.length, (5).length)",
         "yes false false 1 undefined\n"},
        {"print((123.456).toFixed(1), (123.456).toFixed(), (1e21).toFixed(2), (1.5).toFixed(0/0))",
         "123.5 123 1000000000000000000000.00 2\n"},
        {"(1).toFixed(21)", "!RangeError: fraction digits should 0 through 20 @1"},
        {"print(Number.MAX_VALUE, Number.MIN_VALUE, Number.prototype.valueOf(), Boolean.prototype.valueOf())",
         "1.79769e+308 4.94066e-324 0 false\n"},
        {"print(parseInt('0x1F'), parseInt('010'), parseInt('42', 16), parseInt('abc'), parseFloat('1e3'), parseFloat('abc'))",
         "31 8 42 undefined 1000 undefined\n"},
        {"print(isNaN(''), isFinite(''), isNaN('x'), isFinite(1))", "true false true true\n"},
        {"print(eval(42), eval(new String('1+1')), eval(new Number(3)), eval('x = '), typeof eval({}))",
         "42 2 3 undefined object\n"},
        {"print(Math.max(), Math.min(), Math.max(1.5, 2.5), Math.max(1, 0/0, 3), 1/Math.max(-0, 0), 1/Math.min(0, -0))",
         "-Infinity Infinity 2.5 NaN Infinity -Infinity\n"},
        {"print(1/Math.round(-0.5), 1/Math.round(-0.2), Math.round(0.5), Math.round(2.5), Math.round(-2.5), 1/Math.abs(-0))",
         "-Infinity -Infinity 1 3 -2 Infinity\n"},
        {"var r = Math.random(); print(r >= 0 && r < 1, r * 32768 == Math.floor(r * 32768))", "true true\n"},
        {"print(Math.floor(-1.5), Math.ceil(-1.5), Math.sqrt(16), Math.pow(2, 10), Math.atan2(1, 1) * 4 == Math.PI)",
         "-2 -1 4 1024 true\n"},
        {"new Math.abs(1)", "!TypeError: new must be given a constructor object @1"},
    });
}

TEST(JsNatives, Dates)
{
    // The first row puts time 210866803200000 at midnight on 1 January 1970, so values do not
    // count from 1970. That day is a Thursday, 4; the row with the extra 86400000 ms lies 10958
    // days later, and 10958 mod 7 = 3 leads to Sunday, reported as 7 and not 0. Seconds carry
    // over: 10:05 with 75 seconds reads 10:06:15. An impossible day, such as 30 February, gives
    // NaN and does not roll over. valueOf keeps a fraction that getTime cuts off. A Date
    // constructed with arguments is NaN.
    RunTable({
        {"var d = new Date(); d.setTime(210866803200000); print(d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours())",
         "1970 0 1 4 0\n"},
        {"var d = new Date(); print(d.setTime(9e15), d.setTime(-9e15), 1 / d.setTime(-0))", "NaN -9000000000000000 Infinity\n"},
        {"var d = new Date(); d.setTime(211813488000000); print(d.getTimezoneOffset(), d.getUTCHours() == d.getHours(), d.toString() == d.toUTCString())",
         "0 true true\n"},
        {"var d = new Date(); d.setTime(211813488000000 + 86400000); print(d.getDay())", "7\n"},
        {"var d = new Date(); d.setTime(211813488000000); d.setHours(10); d.setMinutes(5, 30); d.setSeconds(75); print(d.getHours(), d.getMinutes(), d.getSeconds())",
         "10 6 15\n"},
        {"var d = new Date(); d.setTime(211813488000000); print(isNaN(d.setMonth(1, 30)))", "true\n"},
        {"var d = new Date(); d.setTime(211813488000000 + 3600000); d.setFullYear(2024, 1, 29); print(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours())",
         "2024 1 29 1\n"},
        {"var d = new Date(); d.setTime(1.5); print(d.valueOf(), d.getTime())", "1.5 1\n"},
        {"print(new Date().getTime() >= 211813488000000, isNaN(new Date(2020, 0, 1).getTime()), isNaN(new Date(0).valueOf()))",
         "true true true\n"},
        {"Date()", "!Error: bad signature in builtin call @1"},
        {"var o = {g: Date.prototype.getTime}; o.g()", "!TypeError: Date object required @1"},
        {"print(isNaN(Date.prototype.valueOf()), Date.prototype.length, Date.length)", "true 7 1\n"},
    });
}

TEST(JsCode, ListingAndEncoding)
{
    ESTestHost host;
    ESContext *cx = host.cx;
    // The compiler is driven directly here, while all contexts share one atom table. The mutex is
    // recursive, so locking it again on this thread does not block.
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    {
        ESCompiler c(cx);
        c.StartText(QStringLiteral(""));
        std::unique_ptr<ESCode> code(c.Compile());
        // Even an empty program leaves a value for RET to return.
        EXPECT_EQ(ESContext::ListCode(cx->global, code.get()).toStdString(), "\n\n0000:  UNDEFINED\n0001:  RET\n");
    }
    {
        ESCompiler c(cx);
        c.StartText(QStringLiteral("xSlot = 1;"));
        std::unique_ptr<ESCode> code(c.Compile());
        QString listing = ESContext::ListCode(cx->global, code.get());
        // DUP keeps a copy, because an assignment is itself an expression with a value. The match
        // stops before the slot number, which depends on how many globals exist.
        EXPECT_TRUE(listing.contains(QStringLiteral("0000:  NUM_1\n0001:  DUP\n0002:  PUTG\txSlot [idx=")))
            << listing.toStdString();
        EXPECT_TRUE(listing.endsWith(QStringLiteral("RET\n")));
    }
    {
        // A call of a global: NUM_1, NUM_2, then CALLG slot, count.
        host.Run(QStringLiteral("function fcall(a, b) {}"));
        ESCompiler c(cx);
        c.StartText(QStringLiteral("fcall(1, 2)"));
        std::unique_ptr<ESCode> code(c.Compile());
        // Two one-byte pushes, the CALLG byte and two 16-bit operands take 2 + 1 + 4 = 7 bytes;
        // checked first because the bytes are read below.
        ASSERT_GE(code->length, 7);
        EXPECT_EQ(code->code[0], OP_NUM_1);
        EXPECT_EQ(code->code[1], OP_NUM_2);
        EXPECT_EQ(code->code[2], OP_CALLG);
        // CALLG sits at offset 2, so the slot is at 3 and the argument count at 5. The slot
        // indexes the properties of the global object, where the listing finds the function's
        // name.
        int slot = code->Operand(3);
        EXPECT_EQ(cx->global->props[size_t(slot)].name->text, QStringLiteral("fcall"));
        EXPECT_EQ(code->Operand(5), 2);
        QString line;
        ESContext::DisasmInst(cx->global, code.get(), 2, &line);
        EXPECT_EQ(line, QStringLiteral("0002:  CALLG\tfcall [idx=%1], #2").arg(slot));
    }
    ESCode raw;
    for (int i = 0; i < 200; ++i) raw.EmitByte(OP_NUM_0, 1);
    // 200 bytes fill the buffer exactly; the next one doubles it to 400.
    EXPECT_EQ(raw.capacity, 200);
    raw.EmitByte(OP_NIDENTITY, 1);
    EXPECT_EQ(raw.capacity, 400);
    raw.EmitByte(200, 1);
    raw.EmitByte(OP_J, 1);
    raw.EmitByte(0x12, 1);
    raw.EmitByte(0x34, 1);
    QString text;
    // Offset 200 (hex c8) holds NIDENTITY, which is listed without a name. Such an instruction and
    // the unassigned byte after it must each still advance by one, or a listing would lose its
    // place.
    EXPECT_EQ(ESContext::DisasmInst(nullptr, &raw, 200, &text), 201);
    EXPECT_EQ(text, QStringLiteral("00c8:  "));
    EXPECT_EQ(ESContext::DisasmInst(nullptr, &raw, 201, &text), 202);
    // J takes three bytes, so 202 leads to 205. Its operand is stored high byte first: 12 then 34
    // reads as 1234.
    EXPECT_EQ(ESContext::DisasmInst(nullptr, &raw, 202, &text), 205);
    EXPECT_EQ(text, QStringLiteral("00ca:  J\t1234"));
}

TEST(JsAtoms, InterningAndIndexAtoms)
{
    EXPECT_EQ(ESContext::Intern(QStringLiteral("0"))->index, 0);
    // Equal text must give the same pointer, since names are compared by address.
    EXPECT_EQ(ESContext::Intern(QStringLiteral("qq")), ESContext::Intern(QStringLiteral("qq")));
    // An atom made from a number must be the one made from its decimal text, or a[5000000] and
    // a['5000000'] would name different properties. The rows cover both sides of 1024 and a large
    // index.
    EXPECT_EQ(ESContext::IndexAtom(1023), ESContext::Intern(QStringLiteral("1023")));
    EXPECT_EQ(ESContext::IndexAtom(1024), ESContext::Intern(QStringLiteral("1024")));
    EXPECT_EQ(ESContext::IndexAtom(5000000), ESContext::Intern(QStringLiteral("5000000")));
}

TEST(JsLimits, RunawayScriptsAndDeepRecursionEndWithErrors)
{
    ESTestHost host;
    host.cx->SetStepLimit(200000);
    EXPECT_EQ(host.Run(QStringLiteral("while (1) {}")).toStdString(), "!Error: script stopped: step limit reached @1");
    // The script has no loop; the steps are spent inside the native join over 4294967295 elements.
    EXPECT_EQ(host.Run(QStringLiteral("var a = []; a.length = 4294967295; a.join()")).toStdString(),
              "!Error: script stopped: step limit reached @1");
    // eval turns a syntax error into undefined, but a stop must pass through it, so the print
    // after it never runs.
    EXPECT_EQ(host.Run(QStringLiteral("x = 1; eval('while (1) {}'); print('no')")).toStdString(),
              "!Error: script stopped: step limit reached @1");
    // Zero switches the step limit off, so the endless loop below can only end by time.
    host.cx->SetStepLimit(0);
    host.cx->SetTimeLimitMs(300);
    EXPECT_EQ(host.Run(QStringLiteral("for (;;) {}")).toStdString(), "!Error: script stopped: time limit reached @1");
    // Long enough for the recursion rows to reach their own limit before the clock does.
    host.cx->SetTimeLimitMs(20000);
    EXPECT_EQ(host.Run(QStringLiteral("function r(n) { return r(n + 1); } r(0)")).toStdString(),
              "!RangeError: too much recursion @1");
    // Here each level passes through a native conversion: adding o to a string calls toString,
    // which adds o again. The sort row does the same through its comparison function.
    EXPECT_EQ(host.Run(QStringLiteral("var o = {}; o.toString = function() { return '' + o; }; '' + o")).toStdString(),
              "!RangeError: too much recursion @1");
    EXPECT_EQ(host.Run(QStringLiteral("var a = [2, 1]; function cmp(x, y) { a.sort(cmp); return 0; } a.sort(cmp)")).toStdString(),
              "!RangeError: too much recursion @1");
    // A frame of 3000 locals exhausts the value stack before the nesting bound.
    QString vars;
    for (int i = 0; i < 3000; ++i) vars += QStringLiteral("var v%1;").arg(i);
    EXPECT_EQ(host.Run(QStringLiteral("function big(n) { ") + vars + QStringLiteral(" return big(n + 1); } big(0)")).toStdString(),
              "!Error: virtual machine stack too small @1");
    // After all these stops the same context must run a script as usual. The stack, scope chain
    // and this value are then checked, since a leftover entry would leak into later scripts.
    EXPECT_EQ(host.Run(QStringLiteral("print('after', 1 + 1)")).toStdString(), "after 2\n");
    EXPECT_EQ(host.cx->stackCount, 0);
    EXPECT_EQ(host.cx->scopeChain, nullptr);
    EXPECT_EQ(host.cx->currentThis, host.cx->global);
}

// Runs f on a thread of its own with a stack of `bytes`.
void RunOnStackOf(size_t bytes, const std::function<void()> &f)
{
    // std::thread offers no way to choose the stack size, so the thread is made with pthreads.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create wants; the
    // function object travels through the void pointer.
    auto body = [](void *p) -> void * {
        (*static_cast<const std::function<void()> *>(p))();
        return nullptr;
    };
    // The const is cast away only to fit the parameter type, and body restores it. Passing the
    // address of f works because the join below comes before the return.
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The nesting bounds hold whatever a level costs on the native stack: on a thread with a
// small stack (and in a build with large frames) recursion and deep nesting are script
// errors, never the end of the process.
TEST(JsLimits, RecursionAndNestingStopBeforeTheStackEnds)
{
    // Filled on the small thread and compared after the join, so the checks run on the test's own
    // thread.
    std::string recursion, callback, nesting, after;
    RunOnStackOf(512 * 1024, [&] {
        ESTestHost host;
        recursion = host.Run(QStringLiteral("function r(n) { return r(n + 1); } r(0)")).toStdString();
        callback = host.Run(QStringLiteral("var o = {}; o.toString = function() { return '' + o; }; '' + o")).toStdString();
        // 900 levels are far fewer than the 5000 used on a normal stack in the next test, yet must
        // end in the same error here.
        nesting = host.Run(QString(900, QLatin1Char('(')) + QStringLiteral("1") + QString(900, QLatin1Char(')'))).toStdString();
        // Twenty levels must still work after the failures, which rules out a bound so tight that
        // ordinary recursion breaks.
        after = host.Run(QStringLiteral("function d(n) { return n ? d(n - 1) + 1 : 0; } print(d(20))")).toStdString();
    });
    EXPECT_EQ(recursion, "!RangeError: too much recursion @1");
    EXPECT_EQ(callback, "!RangeError: too much recursion @1");
    EXPECT_EQ(nesting, "!SyntaxError: program too deeply nested @1");
    EXPECT_EQ(after, "20\n");
}

TEST(JsLimits, HugeStringsAndDeepNestingAreErrors)
{
    ESTestHost host;
    // Forty doublings would reach 2^40 characters; the length check has to refuse the string
    // before it is built.
    EXPECT_EQ(host.Run(QStringLiteral("var s = 'x'; for (var i = 0; i < 40; i++) s = s + s;")).toStdString(),
              "!RangeError: string too long @1");
    EXPECT_EQ(host.Run(QString(5000, QLatin1Char('(')) + QStringLiteral("1") + QString(5000, QLatin1Char(')'))).toStdString(),
              "!SyntaxError: program too deeply nested @1");
    // A chain of + groups to the left, so each operator adds a level to the expression although no
    // bracket is open. It has its own message, different from that for brackets.
    QString chain = QStringLiteral("x = 1");
    for (int i = 0; i < 5000; ++i) chain += QStringLiteral(" + 1");
    EXPECT_EQ(host.Run(chain).toStdString(), "!SyntaxError: expression too deeply nested @1");
    QString many;
    // Length alone is no error: 20000 statements side by side do not nest. The last one has i =
    // 19999 = 7 * 2857, so y ends at 0.
    for (int i = 0; i < 20000; ++i) many += QStringLiteral("y = %1;\n").arg(i % 7);
    EXPECT_EQ(host.Run(many + QStringLiteral("print(y)")).toStdString(), "0\n");
}

TEST(JsLoad, OnlyFromTheScriptFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkdir(QStringLiteral("plugin"));
    QString plugin = root.path() + QStringLiteral("/plugin");
    // ASSERT_TRUE returns from the lambda only, which is allowed because the lambda returns
    // nothing.
    auto write = [](const QString &path, const char *text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(plugin + QStringLiteral("/lib.js"), "function libf() { return 'lib'; }");
    write(plugin + QStringLiteral("/bad.js"), "x = ;");
    write(root.path() + QStringLiteral("/outside.js"), "leaked = 1;");
    // The link lies inside the folder but leads out of it, so a check of the path text alone would
    // let it through.
    QFile::link(root.path() + QStringLiteral("/outside.js"), plugin + QStringLiteral("/link.js"));
    ESTestHost host;
    host.cx->SetLoadFolder(plugin);
    // Arguments are evaluated from left to right, so libf exists by the time the second one calls
    // it.
    EXPECT_EQ(host.Run(QStringLiteral("print(load('lib.js'), libf())")).toStdString(), "true lib\n");
    // A missing file, a path with .., an absolute path and the link all give false. The undefined
    // leaked proves that the outside script never ran.
    EXPECT_EQ(host.Run(QStringLiteral("print(load('missing.js'), load('../outside.js'), load('") + root.path() +
                       QStringLiteral("/outside.js'), load('link.js'), typeof leaked)"))
                  .toStdString(),
              "false false false false undefined\n");
    // A file that is found but does not compile ends the calling script with its error, unlike a
    // refused one, which returns false.
    EXPECT_EQ(host.Run(QStringLiteral("load('bad.js'); print('no')")).toStdString(),
              "!SyntaxError: expected an expression, found ; @1");
    // Without a load folder nothing may be loaded, not even an existing file by its full path.
    ESTestHost noFolder;
    EXPECT_EQ(noFolder.Run(QStringLiteral("print(load('") + plugin + QStringLiteral("/lib.js'))")).toStdString(), "false\n");
}

// Contexts on different threads share the atom table; the engine lock serialises them.
TEST(JsLock, ContextsOnTwoThreads)
{
    // The seed goes into the property names, so the two threads add different names to the shared
    // table at the same time. The text has 10 one-digit, 90 two-digit and 200 three-digit numbers:
    // 10 + 180 + 600 = 790 characters.
    auto work = [](int seed, std::string *out) {
        ESTestHost host;
        *out = host.Run(QStringLiteral("var s = ''; var o = {}; for (var i = 0; i < 300; i++) { o['k%1_' + i] = i; s = s + i; } print(s.length, o['k%1_299'])")
                            .arg(seed))
                   .toStdString();
    };
    std::string a, b;
    std::thread t1(work, 1, &a), t2(work, 2, &b);
    // Both threads must be joined before a and b are read, and before those strings go out of
    // scope.
    t1.join();
    t2.join();
    EXPECT_EQ(a, "790 299\n");
    EXPECT_EQ(b, "790 299\n");
}

TEST(JsEval, ErrorsRestoreTheContext)
{
    ESTestHost host;
    host.cx->fileName = QString();
    EXPECT_EQ(host.Run(QStringLiteral("function a() { b(); } function b() { c(); } function c() { var z = null.x; }\na()"), QStringLiteral("f.js")).toStdString(),
              "!TypeError: can't convert null to an object @1");
    ESCompletion c = host.cx->Eval(QStringLiteral("f.js"), QStringLiteral("x = 1;\n\ny = null.q;"));
    // Kind 4 is a thrown error. It is asserted because the value is used as an object pointer
    // right after.
    ASSERT_EQ(c.kind, 4);
    ESObject *err = c.value.u.obj;
    EXPECT_EQ(host.cx->ToString(host.cx->GetProperty(err, ESContext::Intern(QStringLiteral("fileName")))), QStringLiteral("f.js"));
    EXPECT_EQ(host.cx->ToString(host.cx->GetProperty(err, ESContext::Intern(QStringLiteral("lineNumber")))), QStringLiteral("3"));
    EXPECT_EQ(host.cx->ToString(host.cx->GetProperty(err, ESContext::Intern(QStringLiteral("sourceLine")))), QStringLiteral("y = null.q;"));
    // Without a file name the error must have no such property at all, not merely an empty one.
    c = host.cx->Eval(QString(), QStringLiteral("q = null.q;"));
    EXPECT_FALSE(host.cx->HasOwnProperty(c.value.u.obj, ESContext::Intern(QStringLiteral("fileName"))));
    EXPECT_EQ(host.cx->stackCount, 0);
    EXPECT_EQ(host.Run(QStringLiteral("print('ok')")).toStdString(), "ok\n");
}

// Values that do not fit a 16-bit operand are compile errors, never truncated code.
TEST(JsOperandLimits, BeyondSixteenBitsAreSyntaxErrors)
{
    ESTestHost host;
    QString body;
    // Each statement takes at least a NUM_1 and a three-byte PUTG, 4 bytes, so the body is 68000
    // bytes or more, and the jump across it does not fit in 16 bits.
    for (int i = 0; i < 17000; ++i) body += QStringLiteral("x = 1; ");
    EXPECT_EQ(host.Run(QStringLiteral("while (0) { ") + body + QStringLiteral("}\nprint('ran')")).toStdString(),
              "!SyntaxError: program too large: jump target out of range @2");
    QString constants;
    // All the values differ, 0.5 to 65999.5, so equal constants cannot share an entry and bring
    // the count below the limit.
    for (int i = 0; i < 66000; ++i) constants += QStringLiteral("x = %1.5;").arg(i);
    EXPECT_EQ(host.Run(constants).toStdString(), "!SyntaxError: too many constants @1");
    QString args = QStringLiteral("f(");
    // With the last 0 this makes 65537 arguments, above the 65535 a 16-bit count can hold.
    for (int i = 0; i < 65536; ++i) args += QStringLiteral("0,");
    args += QStringLiteral("0)");
    EXPECT_EQ(host.Run(args).toStdString(), "!SyntaxError: too many arguments @1");
    // Names (last in this file: it fills the process-wide table beyond 16 bits), then name a new property.
    for (int i = 0; i < 66000; ++i) ESContext::Intern(QStringLiteral("filler%1").arg(i));
    // The new name is interned after the fillers, so its number no longer fits an operand.
    EXPECT_EQ(host.Run(QStringLiteral("var o = {}; o.brandNewName = 1;")).toStdString(), "!SyntaxError: too many names @1");
    // Names interned earlier keep their low numbers, so a script that needs no new ones still
    // compiles.
    EXPECT_EQ(host.Run(QStringLiteral("print(1 + 1)")).toStdString(), "2\n");
}

} // namespace
