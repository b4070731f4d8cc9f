// Evaluation of a parsed expression: the tree from the postfix tokens, operand
// resolution, operator application and the read of the result value.
#include <QList>

#include <algorithm>
#include <cstring>
#include <vector>

#include "expr_c_types.h"
#include "expr_node.h"
#include "expr_operands.h"
#include "expr_operator.h"
#include "elfw_sym_props.h"
#include "elfw_sym_queries.h"
#include "expression.h"
#include "number_literal.h"
#include "typed_value.h"


namespace {

// Numbers take C's types on the target: an integer literal the first of int,
// unsigned int, long, ... that its base and suffixes allow and that holds it; a
// floating one double, float with "f", long double with "l"; a character
// literal int. The debugger's own forms ("1,5", digit groups) read as decimal
// integers or doubles.
int32_t ResolveNumberLiteral(CExprNode* node, bool, const CSrcLoc&) {
    if (node->value.IsValid()) return 0;
    const QString& t = node->text;
    if (t.isEmpty()) return -1;
    const QChar c = t[0];
    if (!(c.isDigit() || c == 'X' || c == 'x' || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '.' ||
          c == ',' || c == '\'')) {
        return -1;
    }
    const uint32_t cls = EXPR_ProgramElfClass();
    CLiteral literal;
    if (!ReadCLiteral(t, &literal)) {
        QString n = t;
        UtilNormalizeNumberText(n, 1, true);
        bool ok = false;
        literal = CLiteral();
        literal.integer = n.toULongLong(&ok, 0);
        literal.decimal = !n.startsWith(QLatin1Char('0')) || n.size() == 1;
        if (!ok) {
            literal.kind = CLiteralKind::Floating;
            literal.real = n.toDouble(&ok);
            if (!ok) return -3;
        }
    }
    uint32_t code = BT_INT;
    uint64_t bits = 0;
    QByteArray wide;  // a binary128 long double's bytes
    if (literal.kind == CLiteralKind::Floating) {
        code = literal.floatSuffix == 'f' ? BT_FLOAT : literal.floatSuffix == 'l' ? BT_LONGDOUBLE : BT_DOUBLE;
        UtilQuad quad = 0;
        if (code == BT_LONGDOUBLE && EXPR_ArithType(cls, code).size == 16) {
            // RISC-V's long double: the digits read to the nearest binary128, not a double's.
            QString digits = t;
            digits.chop(1);
            if (!UtilQuadFromText(digits, &quad)) return -3;
            wide = QByteArray(16, '\0');
            UtilQuadToBytes(quad, reinterpret_cast<uint8_t*>(wide.data()));
            std::memcpy(&bits, wide.constData(), sizeof bits);
        } else if (code == BT_FLOAT) {
            const float f = float(literal.real);
            std::memcpy(&bits, &f, sizeof f);
        } else {
            std::memcpy(&bits, &literal.real, sizeof bits);
        }
    } else if (literal.kind == CLiteralKind::Character) {
        // An int of the char's value: plain char is signed or not as the target's is.
        bits = uint64_t(EXPR_CutToType(literal.integer, EXPR_ArithType(cls, BT_CHAR)));
    } else {
        code = EXPR_IntegerLiteralType(literal.integer, literal.decimal, literal.unsignedSuffix,
                                       literal.longSuffixes, cls);
        bits = literal.integer;
    }
    const DataType type = EXPR_ResultType(cls, code);
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_VALUE;
    loc.pieces[0].value = bits;
    node->value = CSymbol(t, type, loc);
    if (!wide.isEmpty()) node->value.constValue = wide;  // no piece holds 16 bytes
    node->value.CompareValue(!wide.isEmpty() ? wide
                                             : QByteArray(reinterpret_cast<const char*>(&bits),
                                                          int(std::min<uint64_t>(type.size, 8))));
    return 0;
}

QList<ExprOperandResolver>& Resolvers() {
    static QList<ExprOperandResolver> list{&ResolveNumberLiteral, &ResolveProgramVariable, &ResolveProgramSymbol,
                                           &ResolveTypeName, &ResolveMacro, &ResolveSystemVariable,
                                           &ResolveApiConstant};
    return list;
}

}  // namespace

void EXPR_AddOperandResolver(ExprOperandResolver resolver) { Resolvers().append(resolver); }

const CSymbol& CExpression::GetResult() const {
    static CSymbol empty;
    if (!root_) {
        empty = CSymbol();
        return empty;
    }
    return root_->value;
}

int32_t CExpression::BuildTree() {
    std::vector<std::unique_ptr<CExprNode>> stack;
    // Every ":" must be the branches of a "?", and every "?" have them.
    int unmatchedBranches = 0;
    for (const QString& t : postfix_) {
        CExprOperator op(t);
        auto node = std::make_unique<CExprNode>();
        node->text = t;
        if (op.id != EXPR_OP_NONE) {
            const int need = op.binary ? 2 : 1;
            if (stack.size() < size_t(need)) return EXPR_ERR_SYNTAX;
            if (op.binary) {
                node->right = std::move(stack.back());
                stack.pop_back();
            }
            node->left = std::move(stack.back());
            stack.pop_back();
            if (op.id == EXPR_OP_BRANCHES) ++unmatchedBranches;
            if (op.id == EXPR_OP_CONDITIONAL) {
                if (node->right->text != QLatin1String(":")) return EXPR_ERR_SYNTAX;
                --unmatchedBranches;
            }
        }
        stack.push_back(std::move(node));
    }
    if (stack.size() != 1 || unmatchedBranches != 0) return EXPR_ERR_SYNTAX;
    root_ = std::shared_ptr<CExprNode>(std::move(stack.back()));
    return EXPR_OK;
}

CExprNode::~CExprNode() {
    // A long chain ("1+1+...+1") is as deep as it is long: its nodes are
    // released from a work list, not by nested destructors.
    std::vector<std::unique_ptr<CExprNode>> pending;
    if (left) pending.push_back(std::move(left));
    if (right) pending.push_back(std::move(right));
    while (!pending.empty()) {
        std::unique_ptr<CExprNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->left) pending.push_back(std::move(node->left));
        if (node->right) pending.push_back(std::move(node->right));
    }
}

namespace {

// Names a peripheral register may have as a whole: "SCB.CPUID", "GPIOA.ODR.BIT3".
constexpr int kMaxDottedParts = 8;

// "a.b.c" for a chain of member operators over plain names, else empty.
QString DottedName(const CExprNode* node) {
    QStringList parts;  // last part first
    for (; node && parts.size() < kMaxDottedParts; node = node->left.get()) {
        if (!node->left && !node->right) {
            if (node->text.isEmpty() || node->text.startsWith('"')) return {};
            parts.append(node->text);
            std::reverse(parts.begin(), parts.end());
            return parts.join(QLatin1Char('.'));
        }
        if (node->text != QLatin1String(".") || !node->right || node->right->left || node->right->right) return {};
        parts.append(node->right->text);
    }
    return {};
}

}  // namespace

// Post-order, as the tree is built: the left operand, then the right one
// unless the left failed, then the node itself. "&&" and "||" evaluate their
// right operand only when the left one does not decide, "?" only the branch its
// condition chooses (as C does: "p && *p", "n ? x / n : 0"). The pending nodes
// are a work list, so the depth of the tree never becomes the depth of the stack.
int32_t CExpression::EvaluateNode(CExprNode* root) {
    if (!root) return EXPR_ERR_UNSPECIFIED;
    enum Stage { kLeft, kRight, kSelf };
    struct Step {
        CExprNode* node;
        Stage stage;
        int32_t r;
        bool waiting;              // for the child pushed last
        int decided = -1;          // "&&", "||": the left operand's truth when it decides
        CExprNode* chosen = nullptr;  // "?": the branch taken
    };
    std::vector<Step> todo{{root, kLeft, EXPR_OK, false}};
    int32_t finished = EXPR_OK;  // the result of the node done last
    for (;;) {
        Step& s = todo.back();
        if (s.waiting) {
            s.r = finished;
            s.waiting = false;
        }
        CExprNode* child = nullptr;
        switch (s.stage) {
        case kLeft:
            s.stage = kRight;
            child = s.node->left.get();
            break;
        case kRight: {
            s.stage = kSelf;
            if (s.r) break;
            const QString& t = s.node->text;
            const bool conditional = t == QLatin1String("?");
            const bool logical = t == QLatin1String("&&") || t == QLatin1String("||");
            if (!s.node->right || (!conditional && !logical)) {
                child = s.node->right.get();
                break;
            }
            bool truth = false;
            if ((s.r = TruthOf(s.node, &truth))) break;
            if (conditional) {
                s.chosen = truth ? s.node->right->left.get() : s.node->right->right.get();
                child = s.chosen;
            } else if (truth == (t == QLatin1String("||"))) {
                s.decided = truth;
            } else {
                child = s.node->right.get();
            }
            break;
        }
        case kSelf:
            if (s.r == EXPR_OK && s.decided >= 0) finished = FinishDecided(s.node, s.decided != 0);
            else if (s.r == EXPR_OK && s.chosen) finished = FinishConditional(s.node, s.chosen);
            else finished = FinishNode(s.node, s.r);
            todo.pop_back();
            if (todo.empty()) return finished;
            continue;
        }
        if (child) {
            s.waiting = true;
            todo.push_back({child, kLeft, EXPR_OK, false});
        }
    }
}

int32_t CExpression::OperatorFailed(CExprNode* node, const CExprOperator& op, int32_t r, const CSymbol& left,
                                    const CSymbol& right) {
    node->value = CSymbol();
    if (error_.isEmpty() && std::max(left.GetDepth(), right.GetDepth()) >= SYM_MAX_MEMBER_DEPTH - 1)
        error_ = QStringLiteral("members nested too deeply (more than %1 levels)").arg(SYM_MAX_MEMBER_DEPTH);
    if (error_.isEmpty()) error_ = op.GetErrorText(r, left, right);
    if (r == -2 || r == -3 || r == -4) return EXPR_ERR_EVAL;
    if (r == -5) return EXPR_ERR_READ;
    return EXPR_ERR_UNSPECIFIED;
}

int32_t CExpression::TruthOf(CExprNode* node, bool* truth) {
    CExprOperator op(node->text);
    op.image = image_;
    const CSymbol& left = node->left->value;
    const int32_t r = op.ApplyTruth(left, truth);
    typeOnly_ = typeOnly_ || op.typeOnly;
    rangesRead_.append(op.rangesRead);
    return r == EXPR_OP_OK ? EXPR_OK : OperatorFailed(node, op, r, left, CSymbol());
}

int32_t CExpression::ResultTruth(bool* truth) {
    *truth = false;
    if (!root_ || !root_->value.IsValid()) return EXPR_ERR_UNSPECIFIED;
    CExprOperator op(QStringLiteral("!"));
    op.image = image_;
    const int32_t r = op.ApplyTruth(root_->value, truth);
    if (r == EXPR_OP_OK) return EXPR_OK;
    if (error_.isEmpty())
        error_ = r == EXPR_OP_ERR_TYPE ? QStringLiteral("a value of type \"%1\" is neither true nor false")
                                             .arg(root_->value.GetTypeText(ELF_SRC_LANG_CPP))
                                       : QStringLiteral("the value is not available");
    return EXPR_ERR_EVAL;
}

int32_t CExpression::FinishDecided(CExprNode* node, bool truth) {
    CExprOperator op(node->text);
    op.ApplyDecided(node->left->value, truth, node->value);
    return EXPR_OK;
}

// The branch not taken is evaluated only for its type (C's result is of both
// branches' common type); what it reads and how it fails is not the expression's.
int32_t CExpression::FinishConditional(CExprNode* node, CExprNode* chosen) {
    CExprNode* branches = node->right.get();
    CExprNode* other = chosen == branches->left.get() ? branches->right.get() : branches->left.get();
    const QString error = error_;
    const qsizetype ranges = rangesRead_.size();
    const bool otherKnown = EvaluateNode(other) == EXPR_OK && other->value.IsValid();
    error_ = error;
    rangesRead_.resize(ranges);
    CExprOperator op(node->text);
    op.image = image_;
    const CSymbol& taken = chosen->value;
    CSymbol result;
    const int32_t r = op.ApplyConditional(node->left->value, taken, otherKnown ? &other->value : nullptr,
                                          chosen == branches->left.get(), result);
    typeOnly_ = typeOnly_ || op.typeOnly;
    rangesRead_.append(op.rangesRead);
    if (r != EXPR_OP_OK) return OperatorFailed(node, op, r, node->left->value, taken);
    node->value = result;
    return EXPR_OK;
}

int32_t CExpression::FinishNode(CExprNode* node, int32_t r) {
    if (!r) r = node->left || node->right ? ApplyOperator(node) : ResolveOperand(node);
    // A dotted name that is no member access of the program may name something
    // as a whole (a peripheral's register: "SCB.CPUID").
    if ((r || !node->value.IsValid()) && node->text == QLatin1String(".")) {
        const QString name = DottedName(node);
        if (!name.isEmpty()) {
            CExprNode whole;
            whole.text = name;
            if (ResolveOperand(&whole) == EXPR_OK && whole.value.IsValid() && whole.value.GetLocation().count) {
                node->value = whole.value;
                error_.clear();
                return EXPR_OK;
            }
        }
    }
    return r;
}

int32_t CExpression::ResolveOperand(CExprNode* node) {
    if (node->text.isEmpty()) return EXPR_ERR_EVAL;
    CExprNode scratch;
    scratch.text = node->text;
    if (scratch.text.startsWith('"')) scratch.text = scratch.text.mid(1).chopped(scratch.text.endsWith('"') ? 1 : 0);
    for (ExprOperandResolver resolve : Resolvers()) {
        if (resolve(&scratch, cppProgram_, scope_) == 0) {
            node->value = scratch.value;
            const ELF_SYM_LOC loc = node->value.GetLocation();
            if (node->value.handle != 0 && ELF_IsRegisterLocation(loc)) registerOperand_ = true;
            // The constant a local's location gave where the symbol was made holds
            // only where the frame's location is that constant.
            if (node->value.handle != 0 && !node->value.constValue.isEmpty() && !node->value.HasConstValue())
                node->value.constValue.clear();
            // A local of a function (its frame's, unless it is static) lies where the
            // frame is: the expression's location is not fixed.
            if (node->value.IsLocal() &&
                (node->value.handle == 0 || ELFW_GetSymAddr(node->value.handle, 1) == ~0ull))
                constantOffsets_ = false;
            return EXPR_OK;
        }
    }
    node->value = CSymbol(scratch.text, DataType(), ELF_SYM_LOC{});
    return EXPR_OK;
}

int32_t CExpression::ApplyOperator(CExprNode* node) {
    CExprOperator op(node->text);
    op.image = image_;
    const CSymbol left = node->left ? node->left->value : CSymbol();
    const CSymbol right = node->right ? node->right->value : CSymbol();
    CSymbol result;
    const int32_t r = op.Apply(left, right, result);
    if (!op.constantOffsets) constantOffsets_ = false;
    typeOnly_ = typeOnly_ || op.typeOnly;
    rangesRead_.append(op.rangesRead);
    if (r == EXPR_OP_OK) {
        node->value = result;
        return EXPR_OK;
    }
    return OperatorFailed(node, op, r, left, right);
}

int32_t CExpression::Evaluate(const CSrcLoc& scope) {
    scope_ = scope;
    if (!root_) {
        if (int32_t r = BuildTree()) {
            SetError(r, QStringLiteral("syntax error"));
            return r;
        }
    }
    rangesRead_.clear();
    error_.clear();
    typeOnly_ = false;
    if (int32_t r = EvaluateNode(root_.get())) {
        SetError(r, r == EXPR_ERR_EVAL ? QStringLiteral("evaluation error") : QStringLiteral("unspecified error"));
        return r;
    }
    CSymbol& v = root_->value;
    if (!v.IsValid()) return EXPR_ERR_EVAL;
    if (typeOnly_) {
        // Computed from values no target gave: the type and size hold, the value does not.
        v.value.clear();
        v.constValue.clear();
        v.location = ELF_SYM_LOC{};
        SetError(EXPR_ERR_READ, QStringLiteral("the value is not available without a target"));
        return EXPR_ERR_READ;
    }
    // A function's value is its address; nothing is read from the target.
    if (v.handle && ELFW_IsFunction(v.handle)) {
        const uint64_t address = v.GetAddress();
        v.CompareValue(QByteArray(reinterpret_cast<const char*>(&address), int(sizeof address)));
        error_.clear();
        return int32_t(v.value.size());
    }
    if (v.GetLocation().count == 0 && v.HasConstValue()) {
        // A constant the program file gives by its value alone (an enumerator,
        // an array the compiler keeps no copy of).
        error_.clear();
        return int32_t(v.value.isEmpty() ? v.constValue.size() : v.value.size());
    }
    if (v.GetLocation().count == 0) {
        SetError(EXPR_ERR_UNKNOWN_OPERAND, QStringLiteral("unknown operand"));
        return EXPR_ERR_UNKNOWN_OPERAND;
    }
    const uint64_t n = v.size;
    // An array's value is its address, a structure or class has none: nothing to read.
    if (n >= 1 && n <= 8 && v.typeTag != 1 && v.typeTag != 2 && v.typeTag != 19) {
        const ELF_SYM_LOC loc = v.GetLocation();
        const uint64_t a = ELF_IsSimpleLocation(loc) && ELF_IsLocationComplete(loc) ? loc.pieces[0].address : v.GetAddress();
        if (a != ~0ull) rangesRead_.append({a, a + n < a ? 0 : n});
        const QByteArray bytes = v.ReadValueBytesFromImage(a, n, image_);
        if (bytes.isEmpty()) {
            SetError(EXPR_ERR_READ, QStringLiteral("data readout error"));
            return EXPR_ERR_READ;
        }
        v.CompareValue(bytes);
    }
    error_.clear();
    return int32_t(v.value.isEmpty() ? v.constValue.size() : v.value.size());
}
