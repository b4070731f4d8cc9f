// Byte-code generator: syntax tree to byte code, with name resolution into global
// slots, arguments, locals or run-time lookup, and jump chains for loops and switch.

#include "es_compiler.h"

#include <cstdio>

namespace {
// Turns syntax trees into stack-machine byte code. Compile parses the text, compiles the queued
// function bodies and then the program itself; statements and expressions are compiled by
// recursion over the nodes, with Resolve choosing how each name is reached. Jumps whose target is
// not yet known are linked through their own operand bytes and filled in later by PatchJumpChain.
// The methods share m_code, the code being written, m_function, its function or null for the
// program, and m_statements, the statements around the current one. A function that turns out to
// need an activation object is compiled twice.
bool IsLoop(int kind)
{
    return kind == TK_WHILE || kind == TK_FOR || kind == TK_FORIN || kind == TK_DO;
}

// The operator opcode of a compound assignment kind.
int CompoundOpcode(int kind)
{
    switch (kind) {
    case TK_AND_ASSIGN: return OP_BITAND;
    case TK_OR_ASSIGN: return OP_BITOR;
    case TK_XOR_ASSIGN: return OP_BITXOR;
    case TK_SHL_ASSIGN: return OP_SHL;
    case TK_SHR_ASSIGN: return OP_SHR;
    case TK_USHR_ASSIGN: return OP_USHR;
    case TK_ADD_ASSIGN: return OP_ADD;
    case TK_SUB_ASSIGN: return OP_SUB;
    case TK_MUL_ASSIGN: return OP_MUL;
    case TK_DIV_ASSIGN: return OP_DIV;
    // Stands for TK_MOD_ASSIGN, but would also take any other kind, so the caller checks the range
    // of compound kinds first.
    default: return OP_MOD;
    }
}

// Collects a backwards-linked chain (child 1 the previous link) in source order.
std::vector<ESNode *> ChainInOrder(ESNode *last)
{
    // A null chain gives an empty list, so callers need no test for empty literals or switches.
    std::vector<ESNode *> out;
    for (ESNode *n = last; n; n = n->child[0]) out.push_back(n);
    return std::vector<ESNode *>(out.rbegin(), out.rend());
}
} // namespace

// ---------------------------------------------------------------- emitting

void ESCompiler::CheckOperand(int value, const char *what)
{
    // Operands are 16 bits wide and the emitters cut off higher bits silently, so a value that can
    // grow with the script has to pass here to end in a syntax error instead of wrong code.
    if (value < 0 || value > 0xFFFF) RaiseSyntaxError(QString::fromLatin1(what));
}

void ESCompiler::Emit(int op, int line)
{
    m_code->EmitByte(uint8_t(op), line);
}

void ESCompiler::EmitOp16(int op, int value, int line)
{
    // The high byte goes first, as ESCode::Operand reads it back.
    m_code->EmitByte(uint8_t(op), line);
    m_code->EmitByte(uint8_t(value >> 8), line);
    m_code->EmitByte(uint8_t(value), line);
}

void ESCompiler::EmitOp16x2(int op, int v1, int v2, int line)
{
    EmitOp16(op, v1, line);
    m_code->EmitByte(uint8_t(v2 >> 8), line);
    m_code->EmitByte(uint8_t(v2), line);
}

void ESCompiler::EmitJump(int op, int32_t &chain, int line)
{
    // The operand of an open jump holds the position of the previous operand in its chain, and
    // 0xFFFF ends the chain. A first jump at 10 stores 0xFFFF at 11 and makes the head 11; a
    // second at 30 stores 11 at 31 and makes the head 31. Position 0xFFFF itself is refused, since
    // it would read as the end mark.
    EmitOp16(op, chain, line);
    chain = m_code->length - 2;
    CheckOperand(chain == 0xFFFF ? -1 : chain, "program too large: jump out of range");
}

int ESCompiler::EmitPlaceholder(int op, int line)
{
    // The 0xFFFF operand makes this jump a chain of one link, so the returned position can be
    // patched like any chain head.
    EmitOp16(op, 0xFFFF, line);
    int pos = m_code->length - 2;
    CheckOperand(pos == 0xFFFF ? -1 : pos, "program too large: jump out of range");
    return pos;
}

void ESCompiler::PatchJumpChain(int32_t head, int target)
{
    // An empty chain returns before the target is checked, so a statement without open jumps
    // raises no error here however long the code is.
    if (head == 0xFFFF) return;
    CheckOperand(target, "program too large: jump target out of range");
    int pos = head;
    for (;;) {
        // The link must be read before the target overwrites it. With head 31, link 11 and target
        // 40, both operands become 0x0028. Afterwards the links are gone, so a chain can be
        // patched only once: a second time the target would be followed as a link.
        int next = m_code->Operand(pos);
        m_code->code[pos] = uint8_t(target >> 8);
        m_code->code[pos + 1] = uint8_t(target);
        if (next == 0xFFFF) break;
        pos = next;
    }
}

void ESCompiler::ResetJumpChains(ESNode *root)
{
    // The heads left by the first pass point into code that is thrown away. The walk uses a list
    // of its own instead of recursion because statement chains can be as long as the body.
    std::vector<ESNode *> todo;
    if (root) todo.push_back(root);
    while (!todo.empty()) {
        ESNode *n = todo.back();
        todo.pop_back();
        n->breakChain = n->continueChain = 0xFFFF;
        for (ESNode *c : n->child)
            if (c) todo.push_back(c);
    }
}

bool ESCompiler::HasNoSideEffects(const ESNode *n)
{
    // Reading a name or a member and applying an operator count as free of effects, so a statement
    // like a.b + c; compiles to nothing when its value is not wanted.
    if (!n) return true;
    switch (n->kind) {
    case '=': case TK_INC: case TK_DEC: case TK_POSTINC: case TK_POSTDEC: case TK_DELETE: case TK_CALL:
    case TK_NEW: return false;
    default: break;
    }
    // Relies on the compound assignment kinds being numbered without a gap from TK_AND_ASSIGN to
    // TK_MOD_ASSIGN; CompileExpression uses the same range.
    if (n->kind >= TK_AND_ASSIGN && n->kind <= TK_MOD_ASSIGN) return false;
    if (n->kind == TK_FUNCTION) return true;   // its body is not evaluated here
    for (const ESNode *c : n->child)
        if (!HasNoSideEffects(c)) return false;
    return true;
}

void ESCompiler::ListIfWanted(const ESCode *code)
{
    // Bit 2 of the debug flags prints each finished code to standard output.
    if (m_cx->DebugFlags() & 2) std::fputs(ESContext::ListCode(m_cx->global, code).toLocal8Bit().constData(), stdout);
}

// ---------------------------------------------------------------- whole texts

ESNode *ESCompiler::ParseProgram()
{
    m_function = nullptr;
    if (!m_program) m_program = new ESCode;
    m_code = m_program;
    ESNode *root = ParseStatements(TK_EOF);
    return root;
}

ESCode *ESCompiler::Compile()
{
    ESNode *root = ParseProgram();
    std::vector<ESNode *> pending;
    // The swap empties the shared queue before any code is generated, so these functions are not
    // picked up again by a later compilation.
    pending.swap(ESPendingFunctions());
    // Compiling an inner function can set activation on the functions around it. That has an
    // effect only if those are compiled later, so inner functions must come before outer ones in
    // the queue. The program comes last.
    for (ESNode *fn : pending) CompileFunctionBody(fn);

    m_function = nullptr;
    m_code = m_program;
    m_pass = 1;
    m_withDepth = 0;
    m_statements.clear();
    ESNode *n = root;
    // Splits off the last statement, whose value is the result of the program. For a; b; c the
    // first child holds a and b, compiled without a value, and c is left for the call after the
    // loop. A last child that is itself a list is split in the same way.
    while (n && n->kind == ';' ) {
        CompileStatement(n->child[0], false);
        n = n->child[1];
    }
    // An empty program arrives here with null and yields undefined, so the return below has a
    // value to take.
    CompileStatement(n, true);
    Emit(OP_RET, root->line);
    m_pass = 2;
    ListIfWanted(m_program);
    ESCode *program = m_program;
    // Ownership passes to the caller; clearing the member keeps the compiler from holding on to
    // the finished code.
    m_program = nullptr;
    return program;
}

void ESCompiler::CompileFunctionBody(ESNode *fn)
{
    m_function = fn;
    m_code = fn->code;
    m_withDepth = 0;
    m_statements.clear();
    m_pass = 1;
    ESNode *body = fn->child[0];
    int line = body ? body->line : 0;
    CompileStatement(body, false);
    // Ends a body that runs off its end: the call then returns undefined.
    Emit(OP_RETU, line);
    // Outside pass 1 Resolve no longer declares the arguments variable, which is already in the
    // table.
    m_pass = 2;
    if (m_code->activation || m_code->storesArguments) {
        // Pass 1 found that the variables must live in an activation object: compile
        // again with the activation forms. (The "arguments" name of this engine is an
        // ordinary variable, so no prologue store is needed.)
        ResetJumpChains(body);
        // Only the length goes back to 0: the buffers, the number pool and the variables declared
        // in the first pass stay in use.
        m_code->length = 0;
        m_statements.clear();
        CompileStatement(body, false);
        Emit(OP_RETU, line);
    }
    ListIfWanted(m_code);
    m_function = nullptr;
}

// ---------------------------------------------------------------- names

void ESCompiler::SetActivationOutward()
{
    // A lookup by name walks the scope chain, so this function and all functions around it need
    // their variables in objects there, not in stack slots.
    for (ESNode *f = m_function; f; f = f->parentFunction) f->code->activation = 1;
}

ESCompiler::Access ESCompiler::Resolve(ESAtom *atom)
{
    if (m_pass == 1 && m_function) {
        if (atom == ESContext::atomArguments) {
            SetActivationOutward();
            Declare(ESContext::atomArguments, ES_PROP_DONTENUM, true);
        } else if (atom == ESContext::atomEval) {
            if (m_function->parentFunction) m_function->parentFunction->code->storesArguments = 1;
            Declare(ESContext::atomArguments, ES_PROP_DONTENUM, true);
        }
    }
    // Inside a with body any name may turn out to be a member of the object, which is known only
    // at run time. Even the function's own variables are therefore looked up by name.
    if (m_withDepth > 0) {
        SetActivationOutward();
        CheckOperand(atom->index, "too many names");
        return {ACC_NAME, atom->index};
    }
    if (m_function) {
        const std::vector<ESProperty> &vars = m_function->code->vars;
        for (size_t i = 0; i < vars.size(); ++i) {
            if (vars[i].name != atom) continue;
            if (vars[i].flags & ES_PROP_PARAMETER) {
                CheckOperand(int(i), "too many variables");
                return {ACC_ARG, int(i)};
            }
            // Locals are numbered from 0 after the parameters: in function f(a, b) { var c; } the
            // variable c is vars[2] and becomes local 0.
            int index = int(i) - m_function->code->paramCount;
            CheckOperand(index, "too many variables");
            return {ACC_LOCAL, index};
        }
        // A variable of an enclosing function lives in another frame and is reached by name
        // through the scope chain. The search starts after the function's own variables, so an
        // inner declaration hides an outer one.
        for (ESNode *f = m_function->parentFunction; f; f = f->parentFunction) {
            for (const ESProperty &p : f->code->vars) {
                if (p.name != atom) continue;
                SetActivationOutward();
                CheckOperand(atom->index, "too many names");
                return {ACC_NAME, atom->index};
            }
        }
    }
    // The slot number is written into the code, so the position of a global property must not
    // change while code refers to it.
    std::vector<ESProperty> &props = m_cx->global->props;
    for (size_t i = 0; i < props.size(); ++i)
        if (props[i].name == atom) {
            CheckOperand(int(i), "too many global variables");
            return {ACC_GLOBAL, int(i)};
        }
    // A name found nowhere becomes a new global holding undefined already at compile time; props
    // is a reference, so its size below includes the new slot.
    m_cx->global->Append(atom, 0, ESValue::Undefined());
    CheckOperand(int(props.size() - 1), "too many global variables");
    return {ACC_GLOBAL, int(props.size() - 1)};
}

namespace {
// Opcode of an access form: [global, argument, local, by name] x [plain, activation].
int FormOf(int access, bool activation, int g, int a, int am, int l, int lm, int w)
{
    // The numbers stand for ACC_GLOBAL, ACC_ARG, ACC_LOCAL and, as default, ACC_NAME. Only
    // arguments and locals have a second form for variables kept in an activation object.
    switch (access) {
    case 0: return g;
    case 1: return activation ? am : a;
    case 2: return activation ? lm : l;
    default: return w;
    }
}
} // namespace

void ESCompiler::CompileLoad(ESNode *ident)
{
    // Resolve goes first because it can switch activation on, and the flag read next picks the
    // opcode.
    Access acc = Resolve(ident->atom);
    bool act = m_code->activation;
    EmitOp16(FormOf(acc.kind, act, OP_GETG, OP_GETA, OP_GETAM, OP_GETL, OP_GETLM, OP_GETW), acc.index, ident->line);
}

void ESCompiler::CompileStore(ESNode *target)
{
    switch (target->kind) {
    case TK_IDENT: {
        Access acc = Resolve(target->atom);
        bool act = m_code->activation;
        EmitOp16(FormOf(acc.kind, act, OP_PUTG, OP_PUTA, OP_PUTAM, OP_PUTL, OP_PUTLM, OP_PUTW), acc.index,
                 target->line);
        break;
    }
    case '.':
        // The value to store is already on the stack; the object, and for [ ] the key, are pushed
        // above it. So the right side of an assignment is evaluated before the object of its
        // target.
        CompileExpression(target->child[0], true);
        CheckOperand(target->child[1]->atom->index, "too many names");
        EmitOp16(OP_PUTF, target->child[1]->atom->index, target->line);
        break;
    case '[':
        CompileExpression(target->child[0], true);
        CompileExpression(target->child[1], true);
        Emit(OP_PUTX, target->line);
        break;
    default: RaiseSyntaxError(QStringLiteral("not lsh?"), target->line);
    }
}

// ---------------------------------------------------------------- expressions

void ESCompiler::CompileBinary(ESNode *n, int op, bool need)
{
    CompileExpression(n->child[0], true);
    CompileExpression(n->child[1], true);
    Emit(op, n->line);
    if (!need) Emit(OP_DROP, n->line);
}

void ESCompiler::CompileCompoundAssign(ESNode *n, bool need)
{
    int op = CompoundOpcode(n->kind);
    ESNode *target = n->child[0];
    switch (target->kind) {
    case TK_IDENT: {
        Access acc = Resolve(target->atom);
        // Read again before the store, since compiling the value in between can switch activation
        // on. Code that mixes both forms is discarded by the second pass.
        bool act = m_code->activation;
        EmitOp16(FormOf(acc.kind, act, OP_GETG, OP_GETA, OP_GETAM, OP_GETL, OP_GETLM, OP_GETW), acc.index, n->line);
        CompileExpression(n->child[1], true);
        Emit(op, n->line);
        if (need) Emit(OP_DUP, n->line);
        // The value's conversion may have run script code that compiled new names, but
        // the resolution of this one is fixed.
        act = m_code->activation;
        EmitOp16(FormOf(acc.kind, act, OP_PUTG, OP_PUTA, OP_PUTAM, OP_PUTL, OP_PUTLM, OP_PUTW), acc.index, n->line);
        break;
    }
    case '.':
        // For a member the order is value, object, key, as the member opcodes take them. The dot
        // form pushes its name as a string, so both kinds of target share one opcode.
        CompileExpression(n->child[1], true);
        CompileExpression(target->child[0], true);
        CheckOperand(target->child[1]->atom->index, "too many names");
        EmitOp16(OP_STR, target->child[1]->atom->index, n->line);
        // Each operator opcode must be followed in the numbering by its member form, as OP_SUB is
        // by OP_SUBX. That one instruction reads, computes, stores and leaves the new value.
        Emit(op + 1, n->line);
        if (!need) Emit(OP_DROP, n->line);
        break;
    case '[':
        CompileExpression(n->child[1], true);
        CompileExpression(target->child[0], true);
        CompileExpression(target->child[1], true);
        Emit(op + 1, n->line);
        if (!need) Emit(OP_DROP, n->line);
        break;
    default: RaiseSyntaxError(QStringLiteral("not lsh?"), n->line);
    }
}

void ESCompiler::CompileIncDec(int op, ESNode *target, bool need)
{
    int line = target->line;
    bool inc = op == OP_PREINCX || op == OP_POSTINCX;
    bool post = op == OP_POSTINCX || op == OP_POSTDECX;
    switch (target->kind) {
    case TK_IDENT: {
        Access acc = Resolve(target->atom);
        bool act = m_code->activation;
        // A name known only at run time is passed as a string to the opcode given by the caller,
        // which does the whole step and leaves a result.
        if (acc.kind == ACC_NAME) {
            EmitOp16(OP_STR, acc.index, line);
            Emit(op, line);
            if (!need) Emit(OP_DROP, line);
            return;
        }
        int load = FormOf(acc.kind, act, OP_GETG, OP_GETA, OP_GETAM, OP_GETL, OP_GETLM, OP_GETW);
        // The step changes the slot without using the stack. The last argument of 0 is not
        // reached, because names were handled above.
        int step = inc ? FormOf(acc.kind, act, OP_INCG, OP_INCA, OP_INCM, OP_INCL, OP_INCLM, 0)
                       : FormOf(acc.kind, act, OP_DECG, OP_DECA, OP_DECAM, OP_DECL, OP_DECLM, 0);
        // Postfix loads before the step and prefix after it: with x = 5, x++ gives 5 and ++x gives
        // 6, and x is 6 in both cases.
        if (post && need) EmitOp16(load, acc.index, line);
        EmitOp16(step, acc.index, line);
        if (!post && need) EmitOp16(load, acc.index, line);
        return;
    }
    case '.':
    case '[': {
        // A member is stepped as o[k] = o[k] - (-1) (or - 1) with the member form of
        // SUB, which converts the old value to a number as ++ and -- do; the postfix
        // result is the new value taken back by one step.
        Emit(inc ? OP_NUM_M1 : OP_NUM_1, line);
        CompileExpression(target->child[0], true);
        if (target->kind == '.') {
            CheckOperand(target->child[1]->atom->index, "too many names");
            EmitOp16(OP_STR, target->child[1]->atom->index, line);
        } else {
            CompileExpression(target->child[1], true);
        }
        Emit(OP_SUBX, line);
        if (!need) {
            Emit(OP_DROP, line);
        } else if (post) {
            // With o[k] = 5, o[k]++ stores 5 - (-1) = 6 and then computes 6 - 1 = 5 as the result;
            // o[k]-- stores 4 and computes 4 + 1 = 5.
            Emit(OP_NUM_1, line);
            Emit(inc ? OP_SUB : OP_ADD, line);
        }
        return;
    }
    default: RaiseSyntaxError(QStringLiteral("not lsh?"), line);
    }
}

void ESCompiler::CompileDelete(ESNode *target, bool need)
{
    int line = target->line;
    switch (target->kind) {
    case TK_IDENT: {
        Access acc = Resolve(target->atom);
        // A variable with a fixed slot cannot be removed, so the answer is known now. Returning
        // here also skips the final drop, as nothing may be on the stack.
        if (acc.kind != ACC_NAME) {
            if (need) Emit(OP_FALSE, line);
            return;
        }
        EmitOp16(OP_DELETEW, acc.index, line);
        break;
    }
    case '.':
        CompileExpression(target->child[0], true);
        CheckOperand(target->child[1]->atom->index, "too many names");
        EmitOp16(OP_STR, target->child[1]->atom->index, line);
        Emit(OP_DELETEX, line);
        break;
    case '[':
        CompileExpression(target->child[0], true);
        CompileExpression(target->child[1], true);
        Emit(OP_DELETEX, line);
        break;
    default: RaiseSyntaxError(QStringLiteral("not lsh?"), line);
    }
    if (!need) Emit(OP_DROP, line);
}

void ESCompiler::CompileCall(ESNode *n, bool need)
{
    int count = 0;
    // Arguments are compiled in source order and before the callee, so the object or key of a
    // member call is evaluated after them.
    for (ESNode *a = n->child[1]; a; a = a->child[1]) {
        CompileExpression(a->child[0], true);
        ++count;
    }
    CheckOperand(count, "too many arguments");
    ESNode *callee = n->child[0];
    int line = n->line;
    switch (callee->kind) {
    case '.':
        CompileExpression(callee->child[0], true);
        CheckOperand(callee->child[1]->atom->index, "too many names");
        EmitOp16x2(OP_CALLF, callee->child[1]->atom->index, count, line);
        break;
    case '[':
        CompileExpression(callee->child[0], true);
        CompileExpression(callee->child[1], true);
        EmitOp16(OP_CALLX, count, line);
        break;
    case TK_IDENT: {
        Access acc = Resolve(callee->atom);
        bool act = m_code->activation;
        EmitOp16x2(FormOf(acc.kind, act, OP_CALLG, OP_CALLA, OP_CALLAM, OP_CALLL, OP_CALLLM, OP_CALLW), acc.index,
                   count, line);
        break;
    }
    default: {
        // Any other callee (a call result, a function expression): its value goes to a
        // hidden variable written right before the call, which then calls through it.
        CompileExpression(callee, true);
        // Each such call gets a name of its own, so calls nested in one another do not overwrite
        // each other's callee.
        ESAtom *temp = NewTempAtom();
        Declare(temp, ES_PROP_DONTENUM | ES_PROP_DONTDELETE, false);
        Access acc = Resolve(temp);
        bool act = m_code->activation;
        EmitOp16(FormOf(acc.kind, act, OP_PUTG, OP_PUTA, OP_PUTAM, OP_PUTL, OP_PUTLM, OP_PUTW), acc.index, line);
        EmitOp16x2(FormOf(acc.kind, act, OP_CALLG, OP_CALLA, OP_CALLAM, OP_CALLL, OP_CALLLM, OP_CALLW), acc.index,
                   count, line);
        break;
    }
    }
    if (!need) Emit(OP_DROP, line);
}

// Keeps one rule that the callers build on: the code leaves exactly one value on the stack if need
// is true and none otherwise. Cases that cannot avoid producing a value drop it at the end.
void ESCompiler::CompileExpression(ESNode *n, bool need)
{
    // Stands for a part left out, such as the first or last part of a for header.
    if (!n) {
        if (need) Emit(OP_UNDEFINED, 0);
        return;
    }
    if (!need && HasNoSideEffects(n)) return;
    int line = n->line;
    int k = n->kind;
    switch (k) {
    case ',':
        CompileExpression(n->child[0], false);
        CompileExpression(n->child[1], need);
        return;
    case '=':
        CompileExpression(n->child[1], true);
        // The store consumes the value, so a copy is made first when the assignment is itself used
        // as a value, as in a = b = 1.
        if (need) Emit(OP_DUP, line);
        CompileStore(n->child[0]);
        return;
    case '+': CompileBinary(n, OP_ADD, need); return;
    case '-': CompileBinary(n, OP_SUB, need); return;
    case '*': CompileBinary(n, OP_MUL, need); return;
    case '/': CompileBinary(n, OP_DIV, need); return;
    case '%': CompileBinary(n, OP_MOD, need); return;
    case '&': CompileBinary(n, OP_BITAND, need); return;
    case '|': CompileBinary(n, OP_BITOR, need); return;
    case '^': CompileBinary(n, OP_BITXOR, need); return;
    case TK_SHL: CompileBinary(n, OP_SHL, need); return;
    case TK_SHR: CompileBinary(n, OP_SHR, need); return;
    case TK_USHR: CompileBinary(n, OP_USHR, need); return;
    case '<': CompileBinary(n, OP_LT, need); return;
    case TK_LE: CompileBinary(n, OP_LE, need); return;
    case TK_EQ: CompileBinary(n, OP_EQ, need); return;
    case TK_NE: CompileBinary(n, OP_NE, need); return;
    case '>':
    case TK_GE:
        // a > b is compiled as b < a, and a >= b as b <= a, with b evaluated first.
        CompileExpression(n->child[1], true);
        CompileExpression(n->child[0], true);
        Emit(k == '>' ? OP_LT : OP_LE, line);
        if (!need) Emit(OP_DROP, line);
        return;
    case TK_ANDAND:
    case TK_OROR: {
        CompileExpression(n->child[0], true);
        // The jump skips the right side when the left one decides the result. Both ways must meet
        // at the patched position with one value on the stack, which is why the right side is
        // compiled with its value even if the result is dropped.
        int p = EmitPlaceholder(k == TK_ANDAND ? OP_LOGAND : OP_LOGOR, line);
        CompileExpression(n->child[1], true);
        PatchHere(p);
        if (!need) Emit(OP_DROP, line);
        return;
    }
    case '?': {
        CompileExpression(n->child[0], true);
        int p = EmitPlaceholder(OP_JF, line);
        // Both branches leave a value, so a single drop after the place where they meet is enough.
        CompileExpression(n->child[1], true);
        int q = EmitPlaceholder(OP_J, line);
        PatchHere(p);
        CompileExpression(n->child[2], true);
        PatchHere(q);
        if (!need) Emit(OP_DROP, line);
        return;
    }
    case '!':
    case '~':
        CompileExpression(n->child[0], true);
        // Without need the operand is still evaluated for its effects, but the operator itself is
        // left out.
        Emit(need ? (k == '!' ? OP_LOGNOT : OP_BITNOT) : OP_DROP, line);
        return;
    case TK_NEG:
    case TK_POS:
        CompileExpression(n->child[0], true);
        Emit(k == TK_NEG ? OP_NEG : OP_POS, line);
        if (!need) Emit(OP_DROP, line);
        return;
    case TK_TYPEOF:
        CompileExpression(n->child[0], true);
        Emit(OP_TYPEOF, line);
        if (!need) Emit(OP_DROP, line);
        return;
    case TK_VOID:
        if (HasNoSideEffects(n->child[0])) {
            if (need) Emit(OP_UNDEFINED, line);
            return;
        }
        // The operand's value is kept only for OP_VOID to turn into undefined; without need
        // neither is produced.
        CompileExpression(n->child[0], need);
        if (need) Emit(OP_VOID, line);
        return;
    case TK_DELETE: CompileDelete(n->child[0], need); return;
    case TK_INC: CompileIncDec(OP_PREINCX, n->child[0], need); return;
    case TK_DEC: CompileIncDec(OP_PREDECX, n->child[0], need); return;
    case TK_POSTINC: CompileIncDec(OP_POSTINCX, n->child[0], need); return;
    case TK_POSTDEC: CompileIncDec(OP_POSTDECX, n->child[0], need); return;
    case '.':
        CompileExpression(n->child[0], true);
        CheckOperand(n->child[1]->atom->index, "too many names");
        EmitOp16(OP_GETF, n->child[1]->atom->index, line);
        if (!need) Emit(OP_DROP, line);
        return;
    case '[':
        CompileExpression(n->child[0], true);
        CompileExpression(n->child[1], true);
        Emit(OP_GETX, line);
        if (!need) Emit(OP_DROP, line);
        return;
    case TK_IDENT: CompileLoad(n); if (!need) Emit(OP_DROP, line); return;
    case TK_NUMBER: {
        if (!need) return;
        double v = NumberValue(n);
        int idx = int(n->number);
        // Frequent small values have one-byte instructions, against three bytes for a pool entry.
        // The sign test is needed because -0 equals 0: -0 has to come from the pool.
        if (v == 0 && !std::signbit(v)) Emit(OP_NUM_0, line);
        else if (v == 1) Emit(OP_NUM_1, line);
        else if (v == 2) Emit(OP_NUM_2, line);
        else if (v == 3) Emit(OP_NUM_3, line);
        else if (v == 4) Emit(OP_NUM_4, line);
        else if (v == -1) Emit(OP_NUM_M1, line);
        else {
            CheckOperand(idx, "too many constants");
            EmitOp16(OP_NUM, idx, line);
        }
        return;
    }
    case TK_STRING:
        if (!need) return;
        CheckOperand(n->atom->index, "too many names");
        EmitOp16(OP_STR, n->atom->index, line);
        return;
    case TK_THIS: if (need) Emit(OP_THIS, line); return;
    case TK_TRUE: if (need) Emit(OP_TRUE, line); return;
    case TK_FALSE: if (need) Emit(OP_FALSE, line); return;
    case TK_NULL: if (need) Emit(OP_NULL, line); return;
    case TK_HOLE: if (need) Emit(OP_UNDEFINED, line); return;
    case TK_FUNCTION:
        if (!need) return;
        // Only the reference to the function is written here; its body is compiled on its own by
        // CompileFunctionBody.
        EmitOp16(OP_CLOSURE, n->index, line);
        return;
    case TK_ARRAYINIT: {
        // The parser links elements from last to first, so they are put in order before being
        // pushed. [1, , 3] pushes 1, undefined and 3 and then builds an array of 3.
        std::vector<ESNode *> elems = ChainInOrder(n->child[0]);
        for (ESNode *e : elems) CompileExpression(e->child[1], true);
        CheckOperand(int(elems.size()), "too many array elements");
        EmitOp16(OP_MKARRAY, int(elems.size()), line);
        if (!need) Emit(OP_DROP, line);
        return;
    }
    case TK_OBJECTINIT: {
        // The object stays on the stack while each pair's value is pushed and stored into it, so
        // it is the result at the end.
        Emit(OP_NEWOBJ, line);
        for (ESNode *p : ChainInOrder(n->child[0])) {
            CompileExpression(p->child[1], true);
            CheckOperand(p->atom->index, "too many names");
            EmitOp16(OP_INITF, p->atom->index, p->line);
        }
        if (!need) Emit(OP_DROP, line);
        return;
    }
    case TK_NEW: {
        ESNode *c = n->child[0];
        // new F(a) holds a call node, which is taken apart and not compiled as a call: arguments,
        // then F, then OP_NEWA with the count. A plain new F has no such node.
        if (c->kind == TK_CALL) {
            int count = 0;
            for (ESNode *a = c->child[1]; a; a = a->child[1]) {
                CompileExpression(a->child[0], true);
                ++count;
            }
            CheckOperand(count, "too many arguments");
            CompileExpression(c->child[0], true);
            EmitOp16(OP_NEWA, count, line);
        } else {
            CompileExpression(c, true);
            Emit(OP_NEW, line);
        }
        if (!need) Emit(OP_DROP, line);
        return;
    }
    case TK_CALL: CompileCall(n, need); return;
    default:
        if (k >= TK_AND_ASSIGN && k <= TK_MOD_ASSIGN) {
            CompileCompoundAssign(n, need);
            return;
        }
        // A kind without code of its own still pushes a value, which keeps the stack rule.
        if (need) Emit(OP_UNDEFINED, line);
        return;
    }
}

// ---------------------------------------------------------------- statements

void ESCompiler::CompileCaseTests(ESNode *last)
{
    for (ESNode *c : ChainInOrder(last)) {
        if (c->kind != TK_CASE) continue;
        // The switch value stays on the stack for the next test, so each comparison works on a
        // copy. A match jumps away and removes the value as it goes; the case node's continueChain
        // keeps the jump until its body is placed.
        Emit(OP_DUP, c->line);
        CompileExpression(c->child[1], true);
        Emit(OP_IDENTITY, c->line);
        EmitJump(OP_JT_DROP, c->continueChain, c->line);
    }
}

void ESCompiler::CompileCaseBodies(ESNode *last)
{
    for (ESNode *c : ChainInOrder(last)) {
        // Bodies follow each other in source order with no jump between them, so a case without
        // break runs on into the next. The default body has its place among them.
        PatchJumpChain(c->continueChain, m_code->length);
        for (ESNode *s : ChainInOrder(c->child[2])) CompileStatement(s->child[1], false);
    }
}

void ESCompiler::CompileStatement(ESNode *n, bool need)
{
    if (!n) {
        if (need) Emit(OP_UNDEFINED, 0);
        return;
    }
    // The entry must stay until the statement is finished: break and continue inside it search
    // this stack for their target.
    m_statements.push_back(n);
    int line = n->line;
    bool statementKind = true;
    switch (n->kind) {
    case ';': {
        // A list or chain: child 1 (earlier statements or the function chain), then
        // child 2. Chains are as long as the program, so they are walked, not recursed.
        std::vector<ESNode *> links;
        // The links run from the last statement back to the first. For a; b; c two links are
        // collected, the innermost gives a, and the reverse walk then gives b and c.
        for (ESNode *c = n; c && c->kind == ';'; c = c->child[0]) links.push_back(c);
        CompileStatement(links.back()->child[0], false);
        for (auto it = links.rbegin(); it != links.rend(); ++it) CompileStatement((*it)->child[1], false);
        break;
    }
    case TK_IF: {
        CompileExpression(n->child[0], true);
        int p = EmitPlaceholder(OP_JF, line);
        CompileStatement(n->child[1], false);
        if (n->child[2]) {
            int q = EmitPlaceholder(OP_J, line);
            PatchHere(p);
            CompileStatement(n->child[2], false);
            PatchHere(q);
        } else {
            PatchHere(p);
        }
        break;
    }
    case TK_WHILE: {
        int top = m_code->length;
        CompileExpression(n->child[0], true);
        // The exit of the loop joins the break chain, so the patch at the end of this method
        // serves both.
        EmitJump(OP_JF, n->breakChain, line);
        CompileStatement(n->child[1], false);
        CheckOperand(top, "program too large: jump target out of range");
        EmitOp16(OP_J, top, line);
        PatchJumpChain(n->continueChain, top);
        break;
    }
    case TK_DO: {
        int top = m_code->length;
        CompileStatement(n->child[0], false);
        // continue in a do loop goes to the condition, not to the top, so the test is still made.
        int cond = m_code->length;
        CompileExpression(n->child[1], true);
        CheckOperand(top, "program too large: jump target out of range");
        EmitOp16(OP_JT, top, line);
        PatchJumpChain(n->continueChain, cond);
        break;
    }
    case TK_FOR: {
        CompileExpression(n->child[0], false);
        // The code is laid out as start, jump to the test, body, step, test. One conditional jump
        // per round then leads back to the body, and continue enters at the step so that it is not
        // skipped.
        int p = EmitPlaceholder(OP_J, line);
        int body = m_code->length;
        CheckOperand(body, "program too large: jump target out of range");
        CompileStatement(n->child[3], false);
        int next = m_code->length;
        CompileExpression(n->child[2], false);
        PatchHere(p);
        ESNode *cond = n->child[1];
        // A test with < uses one instruction that compares and jumps, in place of two.
        if (cond && cond->kind == '<') {
            CompileExpression(cond->child[0], true);
            CompileExpression(cond->child[1], true);
            EmitOp16(OP_JLT, body, cond->line);
        } else if (cond) {
            CompileExpression(cond, true);
            EmitOp16(OP_JT, body, cond->line);
        } else {
            EmitOp16(OP_J, body, line);
        }
        PatchJumpChain(n->continueChain, next);
        break;
    }
    case TK_FORIN: {
        // The enumeration state is kept in a hidden variable, not on the stack. Each loop has its
        // own, so nested for-in loops do not disturb each other.
        ESAtom *t = NewTempAtom();
        Declare(t, ES_PROP_DONTENUM | ES_PROP_DONTDELETE, false);
        CompileExpression(n->child[1], true);
        Emit(OP_ENUM, line);
        ESNode temp;
        temp.kind = TK_IDENT;
        temp.atom = t;
        temp.line = line;
        CompileStore(&temp);
        int p = EmitPlaceholder(OP_J, line);
        int body = m_code->length;
        CheckOperand(body, "program too large: jump target out of range");
        // OP_NEXT jumps here with the next name on the stack, which is stored in the loop variable
        // before the body runs.
        CompileStore(n->child[0]);
        CompileStatement(n->child[3], false);
        int test = m_code->length;
        PatchHere(p);
        PatchJumpChain(n->continueChain, test);
        CompileLoad(&temp);
        EmitOp16(OP_NEXT, body, line);
        break;
    }
    case TK_WITH:
        // The object expression is compiled before the depth is raised, so its own names are
        // resolved without this with.
        CompileExpression(n->child[0], true);
        Emit(OP_WITH, line);
        ++m_withDepth;
        CompileStatement(n->child[1], false);
        Emit(OP_ENDWITH, line);
        --m_withDepth;
        break;
    case TK_RETURN:
        if (n->child[0]) {
            CompileExpression(n->child[0], true);
            Emit(OP_RET, line);
        } else {
            Emit(OP_RETU, line);
        }
        break;
    case TK_BREAK:
    case TK_CONTINUE: {
        bool isBreak = n->kind == TK_BREAK;
        ESNode *target = nullptr;
        size_t targetPos = 0;
        // The statement stack holds this statement last; search the enclosing ones.
        for (size_t i = m_statements.size() - 1; i-- > 0;) {
            ESNode *s = m_statements[i];
            if (!n->atom) {
                // Without a label the nearest loop is meant, or for break also the nearest switch;
                // continue passes over a switch to the loop around it.
                if (IsLoop(s->kind) || (isBreak && s->kind == TK_SWITCH)) {
                    target = s;
                    targetPos = i;
                    break;
                }
            } else if (s->kind == TK_LABEL && s->atom == n->atom) {
                size_t j = i + 1;
                while (j < m_statements.size() && m_statements[j]->kind == TK_LABEL) ++j;
                if (j >= m_statements.size() - 1 || m_statements[j] == n) break;
                // Several labels can stand before one statement: in a: b: while (x) both names
                // lead to the loop, whose chains take the jump.
                target = m_statements[j];
                targetPos = j;
                break;
            }
        }
        if (!target) {
            if (n->atom) RaiseSyntaxError(QStringLiteral("can't find label ") + n->atom->text, n->line);
            if (isBreak) RaiseSyntaxError(QStringLiteral("'break' not in a 'for' or 'while' loop"), n->line);
            break;   // continue outside any loop compiles to nothing
        }
        if (!isBreak && !IsLoop(target->kind))
            RaiseSyntaxError(QStringLiteral("labeled 'continue' doesn't mark a loop"), n->line);
        // Leaving 'with' bodies takes their objects off the scope chain.
        for (size_t i = targetPos + 1; i < m_statements.size(); ++i)
            if (m_statements[i]->kind == TK_WITH) Emit(OP_ENDWITH, line);
        // No values need dropping on the way out: for-in keeps its state in a variable, and the
        // value of a switch is gone before its bodies run.
        EmitJump(OP_J, isBreak ? target->breakChain : target->continueChain, line);
        break;
    }
    case TK_LABEL: CompileStatement(n->child[0], false); break;
    case TK_SWITCH: {
        CompileExpression(n->child[0], true);
        CompileCaseTests(n->child[2]);
        // Reached when no case matched: the switch value is removed here, as a matching jump does
        // itself.
        Emit(OP_DROP, line);
        if (n->child[1]) {
            // The jump to the default body must be in its chain before the bodies are compiled,
            // because that is where the chain is patched.
            EmitJump(OP_J, n->child[1]->continueChain, line);
            CompileCaseBodies(n->child[2]);
        } else {
            // Without a default this jump skips all the bodies.
            int p = EmitPlaceholder(OP_J, line);
            CompileCaseBodies(n->child[2]);
            PatchHere(p);
        }
        break;
    }
    default:
        statementKind = false;
        CompileExpression(n, need);
        break;
    }
    // Done for every kind of statement, as a labelled break can leave any of them, not just loops.
    PatchJumpChain(n->breakChain, m_code->length);
    // An expression has left its own value; other statements have none, so a program that ends
    // with one, such as an if, yields undefined.
    if (need && statementKind) Emit(OP_UNDEFINED, line);
    m_statements.pop_back();
}
