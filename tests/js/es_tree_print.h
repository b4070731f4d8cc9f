#pragma once
// Prints a parsed program as a fully parenthesised tree, one statement a line; the
// parser cross-check prints the reference parser's tree in the same form.

#include "es_compiler.h"

QString ESPrintTree(ESCompiler &compiler, const ESNode *root);
