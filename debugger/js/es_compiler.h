#pragma once
// One compilation: lexer, parser, expression parser and byte-code generator share this
// object. Tokens double as syntax-tree node kinds.

#include "es_context.h"

#include <QMap>
#include <vector>

/// Token and node kinds: 0-127 are single characters, the rest named below.
enum ESTokenKind : int32_t {
    TK_EOF = 128,
    TK_AND_ASSIGN = 129, TK_OR_ASSIGN, TK_XOR_ASSIGN, TK_SHL_ASSIGN, TK_SHR_ASSIGN, TK_USHR_ASSIGN,
    TK_ADD_ASSIGN, TK_SUB_ASSIGN, TK_MUL_ASSIGN, TK_DIV_ASSIGN, TK_MOD_ASSIGN,
    TK_OROR = 140, TK_ANDAND, TK_IDENTITY, TK_NIDENTITY, TK_EQ, TK_NE, TK_LE, TK_GE, TK_SHL, TK_SHR, TK_USHR,
    TK_INC = 151, TK_DEC,
    TK_NUMBER = 153,
    TK_IDENT = 159,
    TK_STRING = 161,
    TK_THIS = 162, TK_TYPEOF, TK_DELETE, TK_VOID, TK_WHILE, TK_FOR, TK_BREAK, TK_CONTINUE, TK_WITH,
    TK_RETURN, TK_FUNCTION, TK_VAR, TK_IF, TK_ELSE, TK_IN, TK_NEW, TK_CASE, TK_DEFAULT, TK_SWITCH,
    TK_TRUE = 181, TK_FALSE, TK_NULL,
    TK_POSTINC = 186, TK_POSTDEC, TK_NEG, TK_POS,
    TK_CALL = 190, TK_NEWCALL, TK_FORIN, TK_FORVAR, TK_FORVARIN, TK_ARRAYINIT, TK_OBJECTINIT,
    TK_HOLE = 197, TK_LABEL = 198,
    TK_CATCH = 199, TK_CLASS, TK_CONST, TK_DEBUGGER, TK_DO, TK_ENUM, TK_EXPORT, TK_EXTENDS, TK_FINALLY,
    TK_IMPORT, TK_SUPER, TK_THROW, TK_TRY,
};

/// One node of the syntax tree. Nodes belong to the compilation that built them and
/// are freed with it (also when a syntax error abandons the compilation).
struct ESNode {
    int32_t breakChain = 0xFFFF;     ///< word A: jumps that leave the statement
    int32_t continueChain = 0xFFFF;  ///< word B: continue chain / case entry chain
    int32_t kind = 0;
    double number = 0;               ///< number literal: pool index
    ESAtom *atom = nullptr;
    int32_t index = 0;               ///< function node: function number
    ESNode *child[4] = {};
    ESNode *parentFunction = nullptr;
    ESCode *code = nullptr;
    int32_t line = 0;
};

class ESCompiler {
public:
    explicit ESCompiler(ESContext *cx);
    ~ESCompiler();

    // ---- lexer ----
    void StartText(const QString &text);
    int NextToken();
    int PeekToken();
    static QString TokenName(int kind);
    // The error names `line` when given (the generator's errors name the node's
    // line), else the line the lexer has reached.
    [[noreturn]] void RaiseSyntaxError(const QString &message, int line = 0);

    // ---- parser ----
    ESNode *ParseStatements(int closing);
    ESNode *ParseStatement();
    ESNode *ParseBlock();
    void EndStatement();
    void Expect(int kind);
    ESNode *ParseVarList();
    ESNode *ParseFunction(bool expression);
    void Declare(ESAtom *atom, uint32_t flags, bool rename);
    static ESAtom *NewTempAtom();
    ESObject *CompileFunctionText(const QString &params, const QString &body);

    // ---- expressions ----
    ESNode *ParseExpression();
    ESNode *ParseOptionalExpression();
    ESNode *ParseAssignment();
    ESNode *ParseConditional();
    ESNode *ParseLogicalAnd();
    ESNode *ParseBinary(int lowest);
    ESNode *ParseUnary();
    ESNode *ParseMember();
    ESNode *ParseMemberChain(bool allowCalls);
    ESNode *ParsePrimary();
    ESNode *ParseArguments();

    // ---- generator ----
    /// Parses the started text and compiles it: the program's code (caller owns it).
    ESCode *Compile();
    /// Parses the started text into a tree only (for the tree printer of the tests).
    ESNode *ParseProgram();

    ESContext *Context() const { return m_cx; }
    /// The program's code while its text is parsed (number literals of top-level code).
    const ESCode *ProgramCode() const { return m_program; }
    /// Pool value of a number node (in the code it was scanned into).
    double NumberValue(const ESNode *n) const;

private:
    struct Access { int kind; int index; };   // kind: 0 global, 1 argument, 2 local, 3 by name
    enum { ACC_GLOBAL, ACC_ARG, ACC_LOCAL, ACC_NAME };

    ESNode *NewNode(int kind, int line);
    ESNode *Node(int kind, ESNode *c1 = nullptr, ESNode *c2 = nullptr, ESNode *c3 = nullptr);
    ESAtom *NumberAtom(double v);
    int ScanNumber();
    double ScanNumberText(qsizetype start);
    double DigitsToNumber(const QString &digits, int radix);
    int ScanString(QChar quote);
    int ScanIdentifier(qsizetype start);
    QChar Ch(qsizetype pos) const { return pos < m_length ? m_source[pos] : QChar(0); }
    int Class(QChar c) const { return c.unicode() < 256 ? m_classes[c.unicode()] : 0; }
    void EnterNesting();

    void CompileFunctionBody(ESNode *fn);
    void CompileStatement(ESNode *n, bool need);
    void CompileExpression(ESNode *n, bool need);
    Access Resolve(ESAtom *atom);
    void CompileLoad(ESNode *ident);
    void CompileStore(ESNode *target);
    void CompileBinary(ESNode *n, int op, bool need);
    void CompileIncDec(int op, ESNode *target, bool need);
    void CompileCompoundAssign(ESNode *n, bool need);
    void CompileDelete(ESNode *target, bool need);
    void CompileCall(ESNode *n, bool need);
    void CompileCaseTests(ESNode *clause);
    void CompileCaseBodies(ESNode *clause);
    static void ResetJumpChains(ESNode *n);
    static bool HasNoSideEffects(const ESNode *n);
    void SetActivationOutward();
    void Emit(int op, int line);
    void EmitOp16(int op, int value, int line);
    void EmitOp16x2(int op, int v1, int v2, int line);
    void EmitJump(int op, int32_t &chain, int line);
    int EmitPlaceholder(int op, int line);
    void PatchJumpChain(int32_t head, int target);
    void PatchHere(int pos) { PatchJumpChain(pos, m_code->length); }
    void CheckOperand(int value, const char *what);
    void ListIfWanted(const ESCode *code);

    ESContext *m_cx;
    // lexer
    QMap<QString, int> m_keywords;
    int m_classes[256] = {};
    ESCode *m_code = nullptr;
    bool m_lineBreak = false;
    int m_lookahead = -1;
    int32_t m_tokenValue = 0;
    int m_line = 1;
    QString m_source;
    qsizetype m_length = 0;
    qsizetype m_pos = 0;
    // parser
    ESNode *m_function = nullptr;
    std::vector<std::pair<ESNode *, ESCode *>> m_functionStack;
    int m_functionDepth = 0;
    int m_nesting = 0;
    // generator
    int m_pass = 1;
    int m_withDepth = 0;
    std::vector<ESNode *> m_statements;
    std::vector<ESNode *> m_nodes;
    ESCode *m_program = nullptr;
};

/// Function nodes whose definition has been parsed completely (inner ones first);
/// process-wide and emptied by every compilation.
std::vector<ESNode *> &ESPendingFunctions();
