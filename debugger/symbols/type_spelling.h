#pragma once
/// The type text a window shows: a type text as C declares it and gdb prints
/// it ("char **", "int [2][3]", "int (*)(int)", "void (void)"), from the
/// compact texts the program file and the evaluator keep ("char**",
/// "int[2][3]", "int(int)*", "void()"), which their readers rely on.
///
/// Words are one blank apart, a declarator stands one blank after the base
/// type, the marks of one declarator touch ("**", "*[4]"), a pointer to a
/// function or an array is written around its marks ("(*)"), and a function
/// without parameters lists "void". No text begins or ends with a blank.

#include <QString>

QString SYM_SpellTypeText(const QString& typeText);
