// Byte-code records: emitting, cloning and the one-line listing of an instruction.

#include "es_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stores byte code with a source line for each byte, and turns it back into readable text.
// EmitByte grows both arrays together, and AddNumber fills the pool that number instructions refer
// to by index; Clone makes a copy with blocks of its own. ESInstructionLength gives the step from
// one instruction to the next, which DisasmInst uses to decode one and ListCode, through it, to
// walk the whole code.
ESCode::~ESCode()
{
    std::free(code);
    std::free(lines);
}

void ESCode::EmitByte(uint8_t byte, int32_t line)
{
    // capacity counts the entries of both arrays. It goes 200, 400, 800 and changes only when both
    // blocks have grown.
    if (length == capacity) {
        int32_t next = capacity == 0 ? 200 : capacity * 2;
        auto *c = static_cast<uint8_t *>(std::realloc(code, size_t(next)));
        auto *l = static_cast<int32_t *>(std::realloc(lines, size_t(next) * sizeof(int32_t)));
        if (!c || !l) {
            // Keep whichever block moved so the destructor frees it.
            if (c) code = c;
            if (l) lines = l;
            throw std::bad_alloc();
        }
        code = c;
        lines = l;
        capacity = next;
    }
    // Operand bytes get a line too, so lines[pos] answers for any byte position without a search.
    code[length] = byte;
    lines[length] = line;
    ++length;
}

ESCode *ESCode::Clone() const
{
    auto *c = new ESCode;
    // Empty code keeps null pointers: malloc(0) may return null, which would pass for a lack of
    // memory.
    if (length > 0) {
        c->code = static_cast<uint8_t *>(std::malloc(size_t(length)));
        c->lines = static_cast<int32_t *>(std::malloc(size_t(length) * sizeof(int32_t)));
        if (!c->code || !c->lines) {
            delete c;
            throw std::bad_alloc();
        }
        std::memcpy(c->code, code, size_t(length));
        std::memcpy(c->lines, lines, size_t(length) * sizeof(int32_t));
    }
    c->length = length;
    c->capacity = length;
    // poolIndex is not copied, so AddNumber on a clone still returns valid indices but appends
    // values the copied pool already holds.
    c->numberPool = numberPool;
    c->paramCount = paramCount;
    c->localCount = localCount;
    c->storesArguments = storesArguments;
    c->activation = activation;
    c->vars = vars;
    return c;
}

int ESCode::AddNumber(double value)
{
    // Equal values share an entry (+0 and -0 are equal; NaN equals nothing).
    if (value != value) {
        numberPool.push_back(value);
        return int(numberPool.size() - 1);
    }
    // With NaN handled above and both zeros folded into one key, equal doubles have equal bits, so
    // the bits can serve as the key. The pool entry keeps the zero that came first.
    double key = value == 0 ? 0.0 : value;
    uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    auto it = poolIndex.find(bits);
    if (it != poolIndex.end()) return it->second;
    numberPool.push_back(value);
    int index = int(numberPool.size() - 1);
    poolIndex.emplace(bits, index);
    return index;
}

int ESInstructionLength(uint8_t opcode)
{
    // Unknown bytes count as one byte long so that a listing can step over them. Otherwise the
    // length is the opcode plus none, one or two 16-bit operands: 1, 3 or 5.
    if (opcode >= ES_OPCODE_COUNT) return 1;
    switch (kESOpcodes[opcode].form) {
    case OPF_NONE:
    case OPF_UNLISTED: return 1;
    case OPF_ATOM_COUNT:
    case OPF_GLOBAL_COUNT:
    case OPF_ARG_COUNT:
    case OPF_LOCAL_COUNT: return 5;
    default: return 3;
    }
}

static QString AtomText(ESAtom *a)
{
    return a ? a->text : QStringLiteral("(null)");
}

int ESContext::DisasmInst(ESObject *global, const ESCode *code, int pos, QString *out)
{
    QString text = QString::asprintf("%04x:  ", pos);
    uint8_t op = code->code[pos];
    int len = ESInstructionLength(op);
    // An unknown opcode, or one whose operands would run past the end, is listed by its address
    // alone and skipped as one byte.
    if (op < ES_OPCODE_COUNT && pos + len <= code->length) {
        const ESOpcodeInfo &info = kESOpcodes[op];
        QString name = QString::fromLatin1(info.name);
        int a = len >= 3 ? code->Operand(pos + 1) : 0;
        int n = len == 5 ? code->Operand(pos + 3) : 0;
        auto varName = [&](int index) {
            return index >= 0 && size_t(index) < code->vars.size() ? AtomText(code->vars[size_t(index)].name)
                                                                    : QStringLiteral("(null)");
        };
        auto globalName = [&](int slot) {
            return QStringLiteral("%1 [idx=%2]")
                .arg(global && size_t(slot) < global->props.size() ? AtomText(global->props[size_t(slot)].name)
                                                                    : QStringLiteral("(null)"))
                .arg(slot);
        };
        auto atomName = [&](int index) {
            return size_t(index) < ESContext::AtomList().size() ? ESContext::AtomAt(index)->text : QString();
        };
        switch (info.form) {
        case OPF_NONE: text += name; break;
        case OPF_UNLISTED: break;
        case OPF_NUMBER:
            text += name + QLatin1Char('\t') +
                    QString::asprintf("%g", size_t(a) < code->numberPool.size() ? code->numberPool[size_t(a)] : 0.0);
            break;
        case OPF_ATOM: text += name + QLatin1Char('\t') + atomName(a); break;
        case OPF_GLOBAL: text += name + QLatin1Char('\t') + globalName(a); break;
        case OPF_ARG: text += name + QLatin1Char('\t') + varName(a); break;
        // Locals follow the parameters in vars: with 2 parameters, local 1 is vars[3].
        case OPF_LOCAL: text += name + QLatin1Char('\t') + varName(code->paramCount + a); break;
        case OPF_COUNT: text += name + QStringLiteral("\t#%1").arg(a); break;
        case OPF_ADDRESS: text += name + QLatin1Char('\t') + QString::asprintf("%04x", a); break;
        case OPF_ATOM_COUNT: text += name + QLatin1Char('\t') + atomName(a) + QStringLiteral(", #%1").arg(n); break;
        case OPF_GLOBAL_COUNT: text += name + QLatin1Char('\t') + globalName(a) + QStringLiteral(", #%1").arg(n); break;
        case OPF_ARG_COUNT: text += name + QLatin1Char('\t') + varName(a) + QStringLiteral(", #%1").arg(n); break;
        case OPF_LOCAL_COUNT:
            text += name + QLatin1Char('\t') + varName(code->paramCount + a) + QStringLiteral(", #%1").arg(n);
            break;
        }
    } else {
        len = 1;
    }
    if (out) *out = text;
    else std::fputs(text.toLocal8Bit().constData(), stdout);
    return pos + len;
}

QString ESContext::ListCode(ESObject *global, const ESCode *code)
{
    QString all = QStringLiteral("\n\n");
    // DisasmInst advances by at least one byte, so the walk ends.
    for (int pos = 0; pos < code->length;) {
        QString line;
        pos = DisasmInst(global, code, pos, &line);
        all += line + QLatin1Char('\n');
    }
    return all;
}
