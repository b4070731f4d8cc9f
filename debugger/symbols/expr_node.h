#pragma once
/// One node of an expression's evaluation tree: the token, its operands (a
/// unary operator has only a left child) and the value of its last evaluation.

#include <QString>

#include <memory>

#include "elfw_src_loc.h"
#include "symbol.h"

struct CExprNode {
    CExprNode() = default;
    CExprNode(const CExprNode&) = delete;
    CExprNode& operator=(const CExprNode&) = delete;
    /// Releases the subtree without recursing into it.
    ~CExprNode();
    QString text;
    std::unique_ptr<CExprNode> left;
    std::unique_ptr<CExprNode> right;
    CSymbol value;
};

/// An operand resolver: fills the node's value and returns 0 when it
/// recognises the node's text, non-zero otherwise.
using ExprOperandResolver = int32_t (*)(CExprNode* node, bool cppProgram, const CSrcLoc& scope);

/// Adds a resolver after the built-in ones (number literals first).
void EXPR_AddOperandResolver(ExprOperandResolver resolver);
