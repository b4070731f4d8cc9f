// Parser: statements, function definitions, declarations and the compilation of a
// function from a parameter text and a body text.

#include "es_compiler.h"

#include <algorithm>

namespace {
// Bounds on recursion: nested statements and parenthesised expressions, and the height
// of an expression tree (the parser, the generator and the tree release all recurse).
constexpr int kMaxNesting = 1000;
constexpr int kMaxHeight = 2000;
int g_tempCounter = 0;

int Height(const ESNode *n)
{
    // The height is kept in the spare 'index' field of expression nodes; statement
    // lists and functions start a new count.
    return n && n->kind != ';' && n->kind != TK_FUNCTION ? n->index : 0;
}
} // namespace

// Functions whose bodies are parsed but whose code is not yet generated. ParseFunction appends to
// this process-wide list and CompileFunctionText empties it, on success by a swap and on error by
// clearing it.
std::vector<ESNode *> &ESPendingFunctions()
{
    static std::vector<ESNode *> list;
    return list;
}

// Registers the node in m_nodes right away, so a node is still reachable from there when a syntax
// error abandons the tree being built. It computes no height; that happens in Node.
ESNode *ESCompiler::NewNode(int kind, int line)
{
    auto *n = new ESNode;
    m_nodes.push_back(n);
    n->kind = kind;
    n->line = line;
    return n;
}

// Builds an inner node and checks its height: children of heights 2 and 5 give 6. The line is the
// one reached when the node is made, which is usually after its operands were read, so callers
// that need the starting line overwrite it afterwards.
ESNode *ESCompiler::Node(int kind, ESNode *c1, ESNode *c2, ESNode *c3)
{
    ESNode *n = NewNode(kind, m_line);
    n->child[0] = c1;
    n->child[1] = c2;
    n->child[2] = c3;
    if (kind != ';' && kind != TK_FUNCTION) {
        int h = 1 + std::max({Height(c1), Height(c2), Height(c3)});
        if (h > kMaxHeight) {
            RaiseSyntaxError(QStringLiteral("expression too deeply nested"));
        }
        n->index = h;
    }
    return n;
}

// Level 1000 still passes and level 1001 fails; a low native stack fails earlier. Whoever calls
// this must lower m_nesting again on the normal way out, as ParseStatement and ParseFunction do in
// their last lines.
void ESCompiler::EnterNesting()
{
    if (++m_nesting > kMaxNesting || ESContext::NativeStackLow()) RaiseSyntaxError(QStringLiteral("program too deeply nested"));
}

// The node holds a position in the number pool, not the number itself. The lookup is right only
// while m_code is the record under which the node was parsed.
double ESCompiler::NumberValue(const ESNode *n) const
{
    return m_code->numberPool[size_t(n->number)];
}

// Consumes the token even when it is the wrong one, so it cannot be used to test for an optional
// token; use PeekToken for that.
void ESCompiler::Expect(int kind)
{
    int t = NextToken();
    if (t != kind) RaiseSyntaxError(QStringLiteral("expected ") + TokenName(kind) + QStringLiteral(" found ") + TokenName(t));
}

// The counter is shared by the whole process, so two calls do not produce the same CG name, even
// from different compilers.
ESAtom *ESCompiler::NewTempAtom()
{
    return ESContext::Intern(QStringLiteral("CG%1").arg(g_tempCounter++));
}

// Records a variable, parameter or function name in the scope being parsed. Outside a function the
// name goes on the global object, inside one into the function's code record. The rename argument
// matters only inside a function.
void ESCompiler::Declare(ESAtom *atom, uint32_t flags, bool rename)
{
    if (!m_function) {
        // An existing global keeps its value and flags, so redeclaring a variable does not reset
        // it to undefined.
        if (!m_cx->HasOwnProperty(m_cx->global, atom)) m_cx->global->Append(atom, flags, ESValue::Undefined());
        // The program's own table (kept for listings); it holds no values.
        for (const ESProperty &p : m_code->vars)
            if (p.name == atom) return;
        m_code->vars.push_back(ESProperty{atom, flags, ESValue::Undefined()});
        return;
    }
    ESCode *code = m_function->code;
    if (flags & ES_PROP_PARAMETER) ++code->paramCount;
    else ++code->localCount;
    for (ESProperty &p : code->vars) {
        if (p.name != atom) continue;
        if (!rename) return;
        // For function f(a, a) the first entry gets a temporary name but keeps its position, so
        // the first argument still has its slot while a lookup of a finds the second one. Removing
        // the entry instead would shift the positions of those after it.
        p.name = NewTempAtom();
    }
    code->vars.push_back(ESProperty{atom, flags, ESValue::Undefined()});
}

// ---------------------------------------------------------------- statements

ESNode *ESCompiler::ParseStatements(int closing)
{
    // Function declarations and other statements are collected in separate chains and joined with
    // the functions first. That order lets a script call a function above the place where it is
    // declared.
    ESNode *functions = nullptr, *statements = nullptr;
    for (;;) {
        int t = PeekToken();
        // The closing token is left unread for the caller, whose Expect then reports a missing
        // brace when the text ended instead.
        if (t == closing || t == TK_EOF) break;
        if (t == TK_FUNCTION) {
            NextToken();
            ESNode *f = ParseFunction(false);
            // A declaration is turned into an assignment of the function to its own name.
            // ParseFunction(false) insists on a name, so the atom is set here.
            ESNode *id = NewNode(TK_IDENT, m_line);
            id->atom = f->atom;
            ESNode *assign = Node('=', id, f);
            functions = Node(';', functions, assign);
        } else {
            int line = m_line;
            ESNode *s = ParseStatement();
            // The chain grows to the left: child[0] holds what came before and child[1] the new
            // statement, which is null for a lone semicolon. The line was taken before parsing, so
            // it is where the statement starts.
            ESNode *chain = NewNode(';', line);
            chain->child[0] = statements;
            chain->child[1] = s;
            statements = chain;
        }
    }
    return Node(';', functions, statements);
}

ESNode *ESCompiler::ParseBlock()
{
    Expect('{');
    ESNode *list = ParseStatements('}');
    Expect('}');
    return list;
}

// A statement may end without a semicolon before a closing brace, at the end of the text or at a
// line break. The peek has to come first because m_lineBreak describes the token just looked at.
// The final Expect can only fail and serves to raise the error.
void ESCompiler::EndStatement()
{
    int t = PeekToken();
    if (t == ';') {
        NextToken();
        return;
    }
    if (t == '}' || t == TK_EOF || m_lineBreak) return;
    Expect(';');
}

// Parses one variable and recurses for the rest, so "a = 1, b, c" becomes a comma node of the
// assignment and a second comma node of b and c. A variable without an initialiser is a bare
// identifier node. The for-in check relies on a single variable not producing a comma node at the
// top.
ESNode *ESCompiler::ParseVarList()
{
    Expect(TK_IDENT);
    ESNode *id = NewNode(TK_IDENT, m_line);
    id->atom = ESContext::AtomAt(m_tokenValue);
    Declare(id->atom, ES_PROP_DONTENUM | ES_PROP_DONTDELETE, false);
    ESNode *decl = id;
    if (PeekToken() == '=') {
        NextToken();
        int line = m_line;
        ESNode *value = ParseAssignment();
        decl = Node('=', id, value);
        decl->line = line;
    }
    if (PeekToken() == ',') {
        NextToken();
        int line = m_line;
        ESNode *rest = ParseVarList();
        ESNode *comma = Node(',', decl, rest);
        comma->line = line;
        return comma;
    }
    return decl;
}

// Returns null for an empty statement. The cases leave by break, not by return, so that the
// nesting counter is lowered at the end; a new case must do the same.
ESNode *ESCompiler::ParseStatement()
{
    EnterNesting();
    ESNode *result = nullptr;
    int t = PeekToken();
    switch (t) {
    case ';': NextToken(); break;
    case '{': result = ParseBlock(); break;
    case TK_VAR:
        NextToken();
        result = ParseVarList();
        EndStatement();
        break;
    case TK_IF: {
        NextToken();
        Expect('(');
        ESNode *cond = ParseExpression();
        Expect(')');
        ESNode *then = ParseStatement();
        ESNode *otherwise = nullptr;
        // With nested ifs the inner call gets to see the else first, so it belongs to the nearest
        // if.
        if (PeekToken() == TK_ELSE) {
            NextToken();
            otherwise = ParseStatement();
        }
        result = Node(TK_IF, cond, then, otherwise);
        break;
    }
    case TK_WHILE: {
        NextToken();
        Expect('(');
        ESNode *cond = ParseExpression();
        Expect(')');
        ESNode *body = ParseStatement();
        result = Node(TK_WHILE, cond, body);
        break;
    }
    case TK_DO: {
        NextToken();
        // The body of a do loop must be a braced block, unlike that of while. A semicolon after
        // the closing parenthesis is not consumed here and is parsed as an empty statement of its
        // own.
        ESNode *body = ParseBlock();
        Expect(TK_WHILE);
        Expect('(');
        ESNode *cond = ParseExpression();
        result = Node(TK_DO, body, cond);
        Expect(')');
        break;
    }
    case TK_FOR: {
        NextToken();
        Expect('(');
        ESNode *init;
        if (PeekToken() == TK_VAR) {
            NextToken();
            init = ParseVarList();
            if (PeekToken() == TK_IN && init->kind == ',') {
                RaiseSyntaxError(QStringLiteral("too many variables in for-in expression"));
            }
        } else {
            init = ParseOptionalExpression();
        }
        ESNode *node;
        if (PeekToken() == TK_IN) {
            NextToken();
            ESNode *object = ParseExpression();
            node = Node(TK_FORIN, init, object);
        } else {
            Expect(';');
            ESNode *cond = ParseOptionalExpression();
            Expect(';');
            ESNode *update = ParseOptionalExpression();
            node = Node(TK_FOR, init, cond, update);
        }
        Expect(')');
        // Node takes only three children, so the body is stored separately. Both kinds of for loop
        // keep it in child[3].
        node->child[3] = ParseStatement();
        result = node;
        break;
    }
    case TK_BREAK:
    case TK_CONTINUE: {
        NextToken();
        result = NewNode(t, m_line);
        if (PeekToken() == TK_IDENT) {
            NextToken();
            result->atom = ESContext::AtomAt(m_tokenValue);
        }
        EndStatement();
        break;
    }
    case TK_RETURN: {
        NextToken();
        int line = m_line;
        ESNode *value = nullptr;
        int la = PeekToken();
        // A value must start on the same line: a return followed by a line break returns nothing,
        // and the next line is a new statement.
        if (la != ';' && la != '}' && !m_lineBreak) {
            line = m_line;
            value = ParseExpression();
        }
        result = Node(TK_RETURN, value);
        result->line = line;
        EndStatement();
        // The depth is above zero inside a function's braces and also while CompileFunctionText
        // parses a body text, which has no braces around it.
        if (m_functionDepth == 0) {
            RaiseSyntaxError(TokenName(TK_RETURN) + QStringLiteral(" not in a function"));
        }
        break;
    }
    case TK_WITH: {
        NextToken();
        Expect('(');
        ESNode *object = ParseExpression();
        Expect(')');
        ESNode *body = ParseStatement();
        result = Node(TK_WITH, object, body);
        break;
    }
    case TK_SWITCH: {
        // child[0] is the tested value, child[1] the default clause if there is one, child[2] the
        // last clause. Clauses link backwards through child[0]: for case 1, default, case 2 the
        // switch points to case 2, that to default, and that to case 1. Default is therefore
        // reachable both directly and at its place in the order.
        ESNode *sw = NewNode(TK_SWITCH, m_line);
        NextToken();
        Expect('(');
        sw->child[0] = ParseExpression();
        Expect(')');
        Expect('{');
        ESNode *last = nullptr;
        for (;;) {
            int la = PeekToken();
            if (la == '}' || la == TK_EOF) break;
            ESNode *clause;
            if (la == TK_DEFAULT) {
                NextToken();
                if (sw->child[1]) RaiseSyntaxError(QStringLiteral("default case already defined"));
                clause = NewNode(TK_DEFAULT, m_line);
                clause->child[0] = last;
                sw->child[1] = clause;
                last = clause;
                sw->child[2] = last;
                Expect(':');
            } else if (la == TK_CASE) {
                NextToken();
                clause = NewNode(TK_CASE, m_line);
                clause->child[0] = last;
                last = clause;
                sw->child[2] = last;
                clause->child[1] = ParseExpression();
                Expect(':');
            } else {
                NextToken();
                RaiseSyntaxError(QStringLiteral("expected 'case' or 'default' but found '") + TokenName(la) +
                                 QLatin1Char('\''));
            }
            // The statements of a clause form a left-growing chain in its child[2]; a clause
            // directly followed by another one adds nothing to it.
            for (;;) {
                int s = PeekToken();
                if (s == '}' || s == TK_EOF || s == TK_CASE || s == TK_DEFAULT) break;
                int line = m_line;
                ESNode *stmt = ParseStatement();
                ESNode *chain = NewNode(';', line);
                chain->child[0] = clause->child[2];
                chain->child[1] = stmt;
                clause->child[2] = chain;
            }
        }
        Expect('}');
        result = sw;
        break;
    }
    case TK_IDENT: {
        // A label: the identifier followed by ':' on the same line (blanks only between).
        qsizetype p = m_pos;
        // The identifier has only been peeked, so the raw text after it is scanned for the colon
        // without consuming a token. In "x ? y : z" the scan stops at the question mark, and the
        // text is parsed as an expression.
        while (p < m_length && (m_source[p] == QLatin1Char(' ') || m_source[p] == QLatin1Char('\t') ||
                                m_source[p] == QChar(11) || m_source[p] == QChar(12)))
            ++p;
        if (p < m_length && m_source[p] == QLatin1Char(':')) {
            ESNode *label = NewNode(TK_LABEL, m_line);
            label->atom = ESContext::AtomAt(m_tokenValue);
            NextToken();
            Expect(':');
            label->child[0] = ParseStatement();
            result = label;
            break;
        }
        result = ParseExpression();
        EndStatement();
        break;
    }
    default:
        result = ParseExpression();
        EndStatement();
        break;
    }
    --m_nesting;
    return result;
}

// ---------------------------------------------------------------- functions

ESNode *ESCompiler::ParseFunction(bool expression)
{
    EnterNesting();
    // The enclosing function and its code record are saved together, since both are replaced below
    // and must be restored as a pair.
    m_functionStack.emplace_back(m_function, m_code);
    ESAtom *name = nullptr;
    if (!expression || PeekToken() == TK_IDENT) {
        Expect(TK_IDENT);
        name = ESContext::AtomAt(m_tokenValue);
        // This must run before m_function and m_code are switched, so that the name is declared in
        // the enclosing scope and not in the function's own.
        Declare(name, 0, true);
    }
    Expect('(');
    auto *code = new ESCode;
    m_code = code;
    ESNode *fn = NewNode(TK_FUNCTION, 0);
    fn->atom = name;
    fn->code = code;
    fn->parentFunction = m_function;
    m_function = fn;
    // The record joins the context's list before the body is parsed, so an outer function gets a
    // lower index than the functions inside it. The index is the record's position in that list.
    m_cx->functionCodes.push_back(code);
    fn->index = int32_t(m_cx->functionCodes.size() - 1);
    CheckOperand(fn->index, "too many functions");
    if (PeekToken() != ')') {
        for (;;) {
            Expect(TK_IDENT);
            Declare(ESContext::AtomAt(m_tokenValue), ES_PROP_DONTDELETE | ES_PROP_PARAMETER, true);
            if (PeekToken() == ')') break;
            Expect(',');
        }
    }
    Expect(')');
    ++m_functionDepth;
    Expect('{');
    fn->child[0] = ParseStatements('}');
    Expect('}');
    --m_functionDepth;
    m_function = m_functionStack.back().first;
    m_code = m_functionStack.back().second;
    m_functionStack.pop_back();
    // Appended only after the body is parsed, so inner functions stand before the one that
    // contains them, the reverse of their index order.
    ESPendingFunctions().push_back(fn);
    --m_nesting;
    return fn;
}

// Compiles a parameter list and a body given as two separate texts into a function object. They
// are parsed one after the other into the same code record, and code is generated only when both
// have been accepted.
ESObject *ESCompiler::CompileFunctionText(const QString &params, const QString &body)
{
    ESCode *saved = m_code;
    auto *code = new ESCode;
    m_code = code;
    ESNode *fn = NewNode(TK_FUNCTION, 0);
    fn->code = code;
    m_function = fn;
    auto cleanup = [&] {
                m_code = saved;
        m_function = nullptr;
    };
    try {
        StartText(params);
        m_tokenValue = 0;
        m_functionDepth = 0;
        // An empty parameter text is allowed. After a comma another identifier is required, so "a,
        // b" declares two parameters and "a," is an error.
        if (PeekToken() != TK_EOF) {
            for (;;) {
                Expect(TK_IDENT);
                Declare(ESContext::AtomAt(m_tokenValue), ES_PROP_DONTDELETE | ES_PROP_PARAMETER, true);
                if (PeekToken() == TK_EOF) break;
                Expect(',');
            }
        }
        Expect(TK_EOF);
        StartText(body);
        m_functionDepth = 1;
        fn->child[0] = ParseStatements(TK_EOF);
        m_functionDepth = 0;
        Expect(TK_EOF);
        // The functions defined inside the body get their code first.
        std::vector<ESNode *> pending;
        // Taking the list over by swap leaves the shared one empty before generation begins.
        pending.swap(ESPendingFunctions());
        for (ESNode *inner : pending) CompileFunctionBody(inner);
        CompileFunctionBody(fn);
    } catch (...) {
        ESPendingFunctions().clear();
        // This record was not added to functionCodes, unlike those of inner functions, so it has
        // to be released here. After success the ESFunctionCode below takes it over.
        delete code;
        cleanup();
        throw;
    }
    ESContext *cx = m_cx;
    ESObject *f = cx->NewObject(cx->functionProto, cx->clsFunction);
    // The same record serves calls and construction, and it captures the scope chain in force at
    // this moment.
    auto *fc = new ESFunctionCode{code->paramCount, code->localCount, code, cx->scopeChain};
    f->callCode = fc;
    f->constructCode = fc;
    f->internalValue = ESValue::String(QStringLiteral("anonymous"));
    cx->PutHidden(f, ESContext::atomLength, ESValue::Number(code->paramCount));
    // The new function gets a fresh prototype object that points back to it through constructor,
    // so objects built with it can find their constructor.
    ESObject *proto = cx->ConstructObject(0, nullptr);
    cx->PutHidden(f, ESContext::atomPrototype, ESValue::Object(proto));
    cx->PutHidden(proto, ESContext::atomConstructor, ESValue::Object(f));
    cleanup();
    return f;
}
