// Expression parser: one recursive-descent function per precedence level.

#include "es_compiler.h"

namespace {
// Turns tokens into a tree of ESNode by recursive descent. Control runs from the comma operator
// through assignment, conditional and logical operators down to unary, member and primary
// expressions, and brackets lead back to the top. The plain binary operators share one function,
// ParseBinary, driven by the level table in InLevel. All functions share the scanner state:
// PeekToken leaves a token unread, NextToken consumes it, and m_line, m_tokenValue and m_lineBreak
// must be used before more tokens overwrite them. EnterNesting is matched by lowering m_nesting on
// the normal way out.
bool IsAssignOp(int t)
{
    // The range test needs the compound assignment tokens to be numbered in one run from
    // TK_AND_ASSIGN to TK_MOD_ASSIGN.
    return t == '=' || (t >= TK_AND_ASSIGN && t <= TK_MOD_ASSIGN);
}

// Binary levels from the loosest (0) to the tightest (7).
bool InLevel(int t, int level)
{
    switch (level) {
    case 0: return t == '|';
    case 1: return t == '^';
    case 2: return t == '&';
    case 3: return t == TK_EQ || t == TK_NE;
    case 4: return t == '<' || t == '>' || t == TK_LE || t == TK_GE;
    case 5: return t == TK_SHL || t == TK_SHR || t == TK_USHR;
    case 6: return t == '+' || t == '-';
    case 7: return t == '*' || t == '/' || t == '%';
    default: return false;
    }
}

bool IsPrefixOp(int t)
{
    return t == TK_DELETE || t == TK_VOID || t == TK_TYPEOF || t == TK_INC || t == TK_DEC || t == '+' ||
           t == '-' || t == '~' || t == '!';
}
} // namespace

ESAtom *ESCompiler::NumberAtom(double v)
{
    // The range is tested before the cast to int, so NaN and huge values do not reach it. 7 takes
    // the index atom, while 1.5 and 100 are interned as text.
    if (v >= 0 && v <= 99 && v == double(int(v))) return ESContext::IndexAtom(uint32_t(v));
    return ESContext::Intern(ESContext::NumberToText(v, 10));
}

ESNode *ESCompiler::ParseExpression()
{
    ESNode *left = ParseAssignment();
    while (PeekToken() == ',') {
        NextToken();
        int line = m_line;
        ESNode *right = ParseAssignment();
        // Folding into left makes the operator left-associative: a, b, c becomes (a, b), c.
        left = Node(',', left, right);
        left->line = line;
    }
    return left;
}

ESNode *ESCompiler::ParseOptionalExpression()
{
    int t = PeekToken();
    // Null stands for an empty expression; the ';' or ')' stays unread for the caller.
    if (t == ';' || t == ')') return nullptr;
    return ParseExpression();
}

ESNode *ESCompiler::ParseAssignment()
{
    EnterNesting();
    ESNode *left = ParseConditional();
    int t = PeekToken();
    if (IsAssignOp(t)) {
        NextToken();
        // The line is saved right after the operator, because parsing the right side may move
        // m_line on.
        int line = m_line;
        // Recursion on the right side makes a = b = c parse as a = (b = c).
        ESNode *value = ParseAssignment();
        left = Node(t, left, value);
        left->line = line;
    }
    --m_nesting;
    return left;
}

ESNode *ESCompiler::ParseConditional()
{
    ESNode *left = ParseLogicalAnd();
    // Handling || here, with && one call further down, makes a || b && c group as a || (b && c).
    while (PeekToken() == TK_OROR) {
        NextToken();
        int line = m_line;
        ESNode *right = ParseLogicalAnd();
        left = Node(TK_OROR, left, right);
        left->line = line;
    }
    if (PeekToken() == '?') {
        NextToken();
        // Both branches are whole assignments, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
        ESNode *then = ParseAssignment();
        Expect(':');
        ESNode *otherwise = ParseAssignment();
        PeekToken();
        left = Node('?', left, then, otherwise);
    }
    return left;
}

ESNode *ESCompiler::ParseLogicalAnd()
{
    ESNode *left = ParseBinary(0);
    while (PeekToken() == TK_ANDAND) {
        NextToken();
        int line = m_line;
        ESNode *right = ParseBinary(0);
        left = Node(TK_ANDAND, left, right);
        left->line = line;
    }
    return left;
}

ESNode *ESCompiler::ParseBinary(int lowest)
{
    // For a + b * c, left is a and level 7 finds no match; level 6 takes '+' and calls
    // ParseBinary(7), which returns b * c. For a - b - c that call returns only b, and the inner
    // loop then folds the second minus, giving (a - b) - c. At level 7 the right operand comes
    // from ParseBinary(8), which is a single unary expression.
    ESNode *left = ParseUnary();
    if (lowest > 7) return left;
    for (int level = 7; level >= lowest; --level) {
        for (;;) {
            int t = PeekToken();
            if (!InLevel(t, level)) break;
            NextToken();
            int line = m_line;
            ESNode *right = ParseBinary(level + 1);
            left = Node(t, left, right);
            left->line = line;
        }
    }
    return left;
}

ESNode *ESCompiler::ParseUnary()
{
    int t = PeekToken();
    if (IsPrefixOp(t)) {
        EnterNesting();
        NextToken();
        ESNode *operand = ParseUnary();
        PeekToken();
        --m_nesting;
        // Sign operators get kinds of their own, since '-' and '+' already name the binary nodes.
        return Node(t == '-' ? TK_NEG : t == '+' ? TK_POS : t, operand);
    }
    ESNode *operand = ParseMember();
    t = PeekToken();
    // A ++ or -- on a new line does not belong to this operand: after a line break it is left
    // unread, to start the next statement as a prefix operator.
    if (m_lineBreak) return operand;
    if (t == TK_INC || t == TK_DEC) {
        NextToken();
        return Node(t == TK_INC ? TK_POSTINC : TK_POSTDEC, operand);
    }
    return operand;
}

ESNode *ESCompiler::ParseMember()
{
    return ParseMemberChain(true);
}

// A member expression with its calls (allowCalls) or, after "new", without them: the
// arguments right after the constructor expression belong to "new" itself, so that
// new F(1).x reads member x of the new object, as the language has it.
ESNode *ESCompiler::ParseMemberChain(bool allowCalls)
{
    ESNode *e;
    if (PeekToken() == TK_NEW) {
        EnterNesting();
        NextToken();
        int line = m_line;
        // The recursive call stops at '(', so in new new F(1)(2) the inner new takes (1) and the
        // outer one takes (2).
        ESNode *callee = ParseMemberChain(false);
        // With an argument list the child of TK_NEW is a TK_CALL node; new F without one keeps the
        // bare callee as child.
        if (PeekToken() == '(') {
            int callLine = m_line;
            ESNode *args = ParseArguments();
            callee = Node(TK_CALL, callee, args);
            callee->line = callLine;
        }
        e = Node(TK_NEW, callee);
        e->line = line;
        --m_nesting;
    } else {
        e = ParsePrimary();
    }
    for (;;) {
        int t = PeekToken();
        // When calls are not allowed, '(' reaches the last branch and ends the chain, leaving the
        // arguments to the enclosing new.
        if (t == '(' && allowCalls) {
            int line = m_line;
            ESNode *args = ParseArguments();
            e = Node(TK_CALL, e, args);
            e->line = line;
        } else if (t == '.') {
            NextToken();
            Expect(TK_IDENT);
            ESNode *id = NewNode(TK_IDENT, m_line);
            id->atom = ESContext::AtomAt(m_tokenValue);
            e = Node('.', e, id);
        } else if (t == '[') {
            NextToken();
            int line = m_line;
            ESNode *index = ParseExpression();
            // A constant key is known now, so a["b"] becomes the same tree as a.b and needs no key
            // lookup at run time.
            if (index->kind == TK_STRING) {
                index->kind = TK_IDENT;
                e = Node('.', e, index);
            } else if (index->kind == TK_NUMBER) {
                index->kind = TK_IDENT;
                // The number turns into the atom of its text, so a[1] and a["1"] name the same
                // property.
                index->atom = NumberAtom(NumberValue(index));
                e = Node('.', e, index);
            } else {
                e = Node('[', e, index);
            }
            e->line = line;
            Expect(']');
        } else {
            return e;
        }
    }
}

ESNode *ESCompiler::ParseArguments()
{
    Expect('(');
    if (PeekToken() == ')') {
        NextToken();
        return nullptr;
    }
    ESNode *first = nullptr, *last = nullptr;
    int count = 0;
    for (;;) {
        int line = m_line;
        // ParseAssignment is used rather than ParseExpression, because a comma here separates
        // arguments.
        ESNode *arg = ParseAssignment();
        ESNode *n = NewNode(',', line);
        n->child[0] = arg;
        // The list is linked forwards: child[0] holds the argument and child[1] the next node. An
        // empty list is null.
        if (last) last->child[1] = n;
        else first = n;
        last = n;
        ++count;
        if (PeekToken() == ')') {
            NextToken();
            // The interpreter reads the argument count from a two-byte operand, so the count has
            // to be checked.
            CheckOperand(count, "too many arguments");
            return first;
        }
        int t = NextToken();
        if (t != ',') {
            RaiseSyntaxError(QStringLiteral("expected , found ") + TokenName(t));
        }
    }
}

ESNode *ESCompiler::ParsePrimary()
{
    int t = NextToken();
    switch (t) {
    case '(': {
        EnterNesting();
        ESNode *e = ParseExpression();
        Expect(')');
        --m_nesting;
        return e;
    }
    case TK_NUMBER: {
        ESNode *n = NewNode(TK_NUMBER, m_line);
        // This is the index into the code's number pool, not the numeric value itself.
        n->number = m_tokenValue;
        return n;
    }
    case TK_IDENT:
    case TK_STRING: {
        ESNode *n = NewNode(t, m_line);
        n->atom = ESContext::AtomAt(m_tokenValue);
        return n;
    }
    case TK_THIS:
    case TK_TRUE:
    case TK_FALSE:
    case TK_NULL: return NewNode(t, m_line);
    case TK_FUNCTION: {
        ESNode *f = ParseFunction(true);
        // A named function expression becomes an assignment to that name, with the function as its
        // value; an unnamed one is returned bare.
        if (!f->atom) return f;
        ESNode *id = NewNode(TK_IDENT, m_line);
        id->atom = f->atom;
        return Node('=', id, f);
    }
    case '[': {
        ESNode *last = nullptr;
        int count = 0;
        if (PeekToken() != ']') {
            for (;;) {
                int la = PeekToken();
                int line = m_line;
                ESNode *elem;
                bool end = false;
                if (la == ',') {
                    elem = NewNode(TK_HOLE, line);
                } else if (la == ']') {
                    elem = NewNode(TK_HOLE, line);
                    end = true;
                } else {
                    elem = ParseAssignment();
                }
                ESNode *n = NewNode(',', line);
                // Elements are linked backwards, unlike arguments: child[0] is the previous node
                // and the array node points to the last one.
                n->child[0] = last;
                n->child[1] = elem;
                last = n;
                ++count;
                if (end) break;
                int after = PeekToken();
                if (after == ',') {
                    NextToken();
                    continue;
                }
                if (after == ']') break;
                RaiseSyntaxError(QStringLiteral("']' or ',' expected, found ") + TokenName(after));
            }
        }
        NextToken();
        CheckOperand(count, "too many array elements");
        ESNode *arr = NewNode(TK_ARRAYINIT, m_line);
        arr->child[0] = last;
        return arr;
    }
    case '{': {
        ESNode *last = nullptr;
        int tok = NextToken();
        while (tok != '}') {
            ESAtom *key;
            // Numeric keys use the same conversion as a[1], so {1: x} and a[1] meet on one atom.
            if (tok == TK_NUMBER) key = NumberAtom(m_code->numberPool[size_t(m_tokenValue)]);
            else if (tok == TK_IDENT || tok == TK_STRING) key = ESContext::AtomAt(m_tokenValue);
            else {
                RaiseSyntaxError(QStringLiteral("number, string, or identifier expected in object initialiser"));
            }
            Expect(':');
            ESNode *prop = NewNode(':', m_line);
            prop->atom = key;
            prop->child[0] = last;
            last = prop;
            prop->child[1] = ParseAssignment();
            // A comma may be followed directly by '}': in {a: 1,} it is consumed here and the next
            // token ends the loop.
            if (PeekToken() != '}') Expect(',');
            tok = NextToken();
        }
        ESNode *obj = NewNode(TK_OBJECTINIT, m_line);
        obj->child[0] = last;
        return obj;
    }
    default:
        RaiseSyntaxError(QStringLiteral("expected an expression, found ") + TokenName(t));
    }
}
