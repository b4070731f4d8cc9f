#pragma once
/// The operators of C expressions: the table row of an operator text, and the
/// working record of one operator application (operand checks, operand reads,
/// the computation, the failure message). Operators never write to the target.

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "addr_range.h"
#include "expr_item.h"
#include "util_quad.h"

class CSymbol;

struct CArithType;
/// An operand's value as the operators compute with it (expr_operator_apply.cpp).
struct ExprDecodedValue;

/// One row of the operator table.
struct ExprOperatorRow {
    int32_t id;
    bool binary;
    bool leftToRight;
    int32_t precedence;
    const char* text;
};

/// The 40 rows in lookup order (generated from expr_operators.tsv).
extern const ExprOperatorRow ExprOperatorTable[40];

/// Operator ids the parser and the evaluator test by name.
enum ExprOperatorId : int32_t {
    EXPR_OP_NONE = 0,
    EXPR_OP_POSTINC = 1, EXPR_OP_POSTDEC = 2, EXPR_OP_PREINC = 3, EXPR_OP_PREDEC = 4,
    EXPR_OP_PLUS = 5, EXPR_OP_NEGATE = 6, EXPR_OP_ADD = 7, EXPR_OP_SUB = 8, EXPR_OP_MUL = 9,
    EXPR_OP_DIV = 10, EXPR_OP_MOD = 11, EXPR_OP_COMPLEMENT = 12, EXPR_OP_AND = 13, EXPR_OP_OR = 14,
    EXPR_OP_XOR = 15, EXPR_OP_SHL = 16, EXPR_OP_SHR = 17, EXPR_OP_LAND = 18, EXPR_OP_LOR = 19,
    EXPR_OP_NOT = 20, EXPR_OP_EQ = 21, EXPR_OP_NE = 22, EXPR_OP_LT = 23, EXPR_OP_GT = 24,
    EXPR_OP_LE = 25, EXPR_OP_GE = 26, EXPR_OP_INDEX = 27, EXPR_OP_LBRACKET = 28, EXPR_OP_RBRACKET = 29,
    EXPR_OP_ADDRESS = 30, EXPR_OP_DEREF = 31, EXPR_OP_ARROW = 32, EXPR_OP_MEMBER = 33, EXPR_OP_CAST = 34,
    EXPR_OP_SIZEOF = 35, EXPR_OP_SCOPE = 36, EXPR_OP_LPAREN = 37, EXPR_OP_RPAREN = 38,
    EXPR_OP_CONDITIONAL = 39, EXPR_OP_BRANCHES = 40,
};

/// Result codes of an application.
enum : int32_t {
    EXPR_OP_OK = 0,
    EXPR_OP_ERR_NO_OPERATION = -1,  ///< invalid operand to read, or no operation for the id
    EXPR_OP_ERR_TYPE = -2,          ///< an operand's type is not accepted
    EXPR_OP_ERR_VALUE = -3,         ///< a value cannot be obtained or has no defined result
};

/// The name of a computed value: its operands' texts around the operator,
/// cut after this many characters, so that the names along a long chain
/// ("1+1+...+1") do not grow with every step.
constexpr qsizetype EXPR_MAX_RESULT_NAME = 1000;
/// `text` cut to EXPR_MAX_RESULT_NAME characters ("..." marks the cut).
QString EXPR_ResultName(const QString& text);

class CExprOperator {
public:
    CExprOperator() = default;
    /// The first table row whose text equals `text`; id 0 when there is none.
    explicit CExprOperator(const QString& text);
    CExprOperator(const CExprOperator& other);
    CExprOperator& operator=(const CExprOperator& other);

    /// Applies the operator to the operands (a unary one to `left`).
    int32_t Apply(const CSymbol& left, const CSymbol& right, CSymbol& result);
    /// Whether `operand` is true (not 0), for "&&", "||" and "?".
    int32_t ApplyTruth(const CSymbol& operand, bool* truth);
    /// "&&" or "||" decided by its left operand's truth: an int, 0 or 1.
    void ApplyDecided(const CSymbol& left, bool truth, CSymbol& result) const;
    /// "?": the taken branch's value, of the common type of both branches when
    /// both are arithmetic (`other`, the branch not taken, null when it has no
    /// value); otherwise the branch itself.
    int32_t ApplyConditional(const CSymbol& condition, const CSymbol& taken, const CSymbol* other, bool takenFirst,
                             CSymbol& result);
    /// The message for a failed application; the operands as the application
    /// last saw them (read, dereferenced) when it kept them.
    QString GetErrorText(int32_t code, const CSymbol& left, const CSymbol& right) const;

    bool CheckLeftOperand(int32_t opId, const CSymbol& operand);
    bool CheckRightOperand(int32_t opId, const CSymbol& operand);
    int32_t ReadOperand(CSymbol& operand, int index);

    int32_t id = 0;
    QList<AddrRange> rangesRead;
    CExprItem image;
    bool binary = false;
    bool leftToRight = false;
    bool constantOffsets = true;
    /// An operand's value stood in (no target to read it): the result is known by its type only.
    bool typeOnly = false;
    int32_t precedence = 0;
    int32_t failedOperand = 0;
    QString text;
    /// The operator as written in C: the parser's own texts of the unary
    /// operators ("@", "`", "#", "'") read "&", "*", "+" and "-".
    QString WrittenText() const;

private:
    /// The operands of the last application, after its reads.
    std::shared_ptr<CSymbol> workLeft_, workRight_;
    int32_t ApplyArithmetic(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplyBitwise(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplyCompare(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplySign(CSymbol& operand, CSymbol& result);
    int32_t ApplyNot(CSymbol& operand, CSymbol& result);
    int32_t ApplyIncrement(CSymbol& operand, CSymbol& result);
    int32_t ApplySizeof(CSymbol& operand, CSymbol& result);
    int32_t ApplyAddressOf(CSymbol& operand, CSymbol& result);
    int32_t ApplyDeref(CSymbol& operand, CSymbol& result);
    int32_t ApplyIndex(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplyPointerAdd(CSymbol& pointer, CSymbol& offset, CSymbol& result, int sign);
    int32_t ApplyPointerDiff(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplyPointerMember(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplyMember(CSymbol& left, CSymbol& right, CSymbol& result);
    int32_t ApplyCast(CSymbol& typeOperand, CSymbol& operand, CSymbol& result);
    int32_t ApplyScope(CSymbol& scope, CSymbol& member, CSymbol& result);
    int32_t ReadIfEmpty(CSymbol& operand, int index);
    int32_t PrepareOperands(CSymbol& left, CSymbol& right, ExprDecodedValue& a, ExprDecodedValue& b);
    int32_t PrepareOperand(int32_t checkId, CSymbol& operand, ExprDecodedValue& a);
    void MakeResult(CSymbol& result, const QString& name, uint32_t elfClass, uint32_t code, const void* bytes,
                    int count) const;
    void MakeFloatingResult(CSymbol& result, const QString& name, uint32_t elfClass, const CArithType& type,
                            UtilQuad value) const;
};
