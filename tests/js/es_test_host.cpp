/*
 * Runs test scripts in one engine context and turns their printed lines and any error into a
 * single string. The native print function appends to a buffer that Run empties before it
 * evaluates, so each result belongs to one run.
 */
#include "es_test_host.h"

class ESTestHost::Print : public ESClass {
public:
    explicit Print(QString *out) : ESClass("Print"), m_out(out) {}
    void Call(ESContext *cx, ESObject *, ESObject *, int argc, ESValue *args) override
    {
        for (int i = 0; i < argc; ++i) {
            if (i) *m_out += QLatin1Char(' ');
            *m_out += cx->ToString(args[i]);
        }
        *m_out += QLatin1Char('\n');
        // The result goes back through args[0], which is written even when argc is 0.
        args[0] = ESValue::Undefined();
    }

private:
    QString *m_out;
};

ESTestHost::ESTestHost() : cx(ESContext::Setup()), m_print(new Print(&m_out))
{
    ESNativeMethodDef def{ESContext::Intern(QStringLiteral("print")), ESContext::Intern(QStringLiteral("print")), 0, 0};
    cx->DefineNativeMethod(cx->global, def, cx->functionProto, m_print.get());
    cx->SetTimeLimitMs(20000);
}

ESTestHost::~ESTestHost()
{
    // Runs before the members are destroyed, so the print object outlives the context that refers
    // to it.
    delete cx;
}

QString ESTestHost::Run(const QString &source, const QString &fileName)
{
    m_out.clear();
    ESCompletion c = cx->Eval(fileName, source);
    QString out = m_out;
    // Kind 4 is a thrown value, which need not be an object: throw 3 adds "!3".
    if (c.kind == 4) {
        if (c.value.IsObject()) {
            ESObject *e = c.value.u.obj;
            out += QLatin1Char('!') + cx->ToString(cx->GetProperty(e, ESContext::Intern(QStringLiteral("name")))) +
                   QStringLiteral(": ") +
                   cx->ToString(cx->GetProperty(e, ESContext::Intern(QStringLiteral("message"))));
            ESValue line = cx->GetProperty(e, ESContext::Intern(QStringLiteral("lineNumber")));
            if (line.IsNumber()) out += QStringLiteral(" @") + cx->ToString(line);
        } else {
            out += QLatin1Char('!') + cx->ToString(c.value);
        }
    }
    return out;
}
