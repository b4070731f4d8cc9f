#pragma once
/// A C expression over program symbols: parsed once from its text into a
/// postfix token list, evaluated as often as needed into a value object
/// (CSymbol). Watch expressions, breakpoint conditions, hover texts and script
/// commands all build one.
///
/// The language has no assignment, comma or call operator: an assignment is
/// refused with an error rather than cut short, so that a condition such as
/// "a = 1" never silently means "a". "&&", "||" and "?:" evaluate as C's do:
/// an operand whose value does not decide the result is not evaluated.
///
/// Texts come from outside (a pasted watch, a script, the automation port), so
/// the work is bounded: a text of more than `EXPR_MAX_TOKENS` tokens, or one
/// nested deeper than `EXPR_MAX_NESTING` (brackets, runs of unary operators and
/// of right-to-left operators), is refused with a message when it is parsed.
/// Within those bounds nothing recurses along the evaluation tree: building,
/// evaluating and freeing it use work lists, so a long chain such as
/// "1+1+...+1" costs heap, not stack.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "addr_range.h"
#include "elfw_src_loc.h"
#include "expr_item.h"

class CExprOperator;
class CSymbol;
struct CExprNode;

/// Tokens of one expression: a 12 KB text of one-character operands is about
/// 12,000 of them.
constexpr int EXPR_MAX_TOKENS = 16384;
/// Nesting of one expression: pending brackets and operators while it is read.
constexpr int EXPR_MAX_NESTING = 256;

/// Result codes of parsing and evaluation.
enum : int32_t {
    EXPR_OK = 0,
    EXPR_ERR_UNSPECIFIED = -1,
    EXPR_ERR_SYNTAX = -2,
    EXPR_ERR_EVAL = -3,
    EXPR_ERR_READ = -4,
    EXPR_ERR_UNKNOWN_OPERAND = -6,
};

class CExpression {
public:
    CExpression();
    explicit CExpression(const QString& text);
    /// Copies keep the serial number and share the evaluation tree.
    CExpression(const CExpression& other) = default;
    CExpression& operator=(const CExpression& other) = default;

    /// Evaluates in the scope of `scope`: the number of value bytes of the
    /// result (0 for a structure, union or array), or a negative code.
    int32_t Evaluate(const CSrcLoc& scope);
    /// The value of the last evaluation (an empty value before the first).
    const CSymbol& GetResult() const;
    /// Whether that value is true as C tests it (not 0 in its own type: a double,
    /// all 64 bits of an integer, a pointer): 0, or a negative code with the
    /// error text set (a structure has no truth).
    int32_t ResultTruth(bool* truth);

    const QString& GetText() const { return text_; }
    const QStringList& GetInfixTokens() const { return infix_; }
    const QStringList& GetPostfixTokens() const { return postfix_; }
    const QString& GetErrorText() const { return error_; }
    int32_t GetStatus() const { return status_; }
    uint64_t GetSerial() const { return serial_; }
    const QList<AddrRange>& GetRangesRead() const { return rangesRead_; }
    bool HasRegisterOperand() const { return registerOperand_; }
    /// False when the location depends on the PC: an index that is no constant, or
    /// a function's local that is not static.
    bool HasConstantOffsets() const { return constantOffsets_; }
    void SetMemoryImage(const CExprItem& image) { image_ = image; }
    const CExprItem& GetMemoryImage() const { return image_; }

    /// The next token from `pos`: 0 with the token, -1 at the end of the text,
    /// -2 when no token can be formed at the position.
    static int32_t NextToken(const QString& text, int& pos, QString& token);
    static bool IsCastAt(const QStringList& tokens, int index);
    /// "(type)" before an operand becomes the type and the cast operator "$"; `cpp`:
    /// a tag names its type alone, as C++ has it.
    static void ResolveCasts(QStringList& tokens, bool cpp = false);
    static void ResolveUnaryOperators(QStringList& tokens);
    static void MergeFileScopes(QStringList& tokens);
    /// 0, or -2 for unbalanced brackets and for nesting deeper than
    /// EXPR_MAX_NESTING (then `tooDeep`, when given, is set).
    static int32_t ToPostfix(const QStringList& infix, QStringList& postfix, bool* tooDeep = nullptr);

private:
    int32_t Parse(const QString& text);
    void SetError(int32_t code, const QString& message);
    int32_t BuildTree();
    int32_t EvaluateNode(CExprNode* root);
    /// The node itself once its operands are done (`r`: their result).
    int32_t FinishNode(CExprNode* node, int32_t r);
    int32_t ResolveOperand(CExprNode* node);
    int32_t ApplyOperator(CExprNode* node);
    /// The truth of the left operand of "&&", "||" or "?" (read as needed).
    int32_t TruthOf(CExprNode* node, bool* truth);
    /// "&&" or "||" whose left operand's truth decided it.
    int32_t FinishDecided(CExprNode* node, bool truth);
    /// "?" once the branch `chosen` is evaluated.
    int32_t FinishConditional(CExprNode* node, CExprNode* chosen);
    /// The node's failure `r` of operator `op`: its message, and the evaluation's code.
    int32_t OperatorFailed(CExprNode* node, const CExprOperator& op, int32_t r, const CSymbol& left,
                           const CSymbol& right);

    QList<AddrRange> rangesRead_;
    CExprItem image_;
    std::shared_ptr<CExprNode> root_;  // shared by copies of the expression
    QStringList infix_;
    QStringList postfix_;
    QString error_;
    QString text_;
    CSrcLoc scope_;
    uint64_t serial_ = 0;
    int32_t status_ = 0;
    bool cppProgram_ = false;
    bool registerOperand_ = false;
    bool constantOffsets_ = true;
    bool typeOnly_ = false;  // an operand's value stood in: the result has its type alone
};
