// esrun: runs a script file in a fresh engine context.
//   esrun [-l] [-t] [--steps N] [--time MS] [--heap MB] file.js
// The script runs under the plug-in limits; the options replace them.
// -l lists the byte code of every compiled function and program; -t prints the parsed
// tree (fully parenthesised) instead of running. Scripts get a print(...) function that
// writes its arguments separated by blanks and a line feed. The script's folder is the
// folder `load` may read from. Exit status: 0 done, 1 script error, 2 usage or file.

#include "es_classes.h"
#include "es_compiler.h"
#include "es_plugin_limits.h"
#include "es_tree_print.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace {

class PrintClass : public ESClass {
public:
    PrintClass() : ESClass("Print") {}
    void Call(ESContext *cx, ESObject *, ESObject *, int argc, ESValue *args) override
    {
        QString line;
        for (int i = 0; i < argc; ++i) {
            if (i) line += QLatin1Char(' ');
            line += cx->ToString(args[i]);
        }
        line += QLatin1Char('\n');
        std::fputs(line.toUtf8().constData(), stdout);
        args[0] = ESValue::Undefined();
    }
};

QString ErrorText(ESContext *cx, ESValue v)
{
    if (!v.IsObject()) return cx->ToString(v);
    ESObject *o = v.u.obj;
    QString name = cx->ToString(cx->GetProperty(o, ESContext::Intern(QStringLiteral("name"))));
    QString message = cx->ToString(cx->GetProperty(o, ESContext::Intern(QStringLiteral("message"))));
    ESValue line = cx->GetProperty(o, ESContext::Intern(QStringLiteral("lineNumber")));
    QString text = name + QStringLiteral(": ") + message;
    if (line.IsNumber()) text += QStringLiteral(" (line %1)").arg(cx->ToString(line));
    return text;
}

int Usage()
{
    std::fputs("usage: esrun [-l] [-t] [--steps N] [--time MS] [--heap MB] file.js\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    bool list = false, tree = false;
    ESPluginLimits limits;
    limits.defaultTimeMs = 10000;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-l")) list = true;
        else if (!std::strcmp(argv[i], "-t")) tree = true;
        else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) limits.steps = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--time") && i + 1 < argc) limits.defaultTimeMs = std::strtoll(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--heap") && i + 1 < argc)
            limits.heapBytes = size_t(std::strtoull(argv[++i], nullptr, 10)) << 20;
        else if (argv[i][0] == '-' && argv[i][1]) return Usage();
        else path = argv[i];
    }
    if (!path) return Usage();
    QFile file(QString::fromLocal8Bit(path));
    if (std::strcmp(path, "-") == 0 ? !file.open(stdin, QIODevice::ReadOnly) : !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "esrun: cannot read %s\n", path);
        return 2;
    }
    QString source = QString::fromUtf8(file.readAll());

    ESContext *cx = ESContext::Setup();
    ES_ApplyPluginLimits(cx, 0, limits);
    cx->SetLoadFolder(std::strcmp(path, "-") == 0 ? QStringLiteral(".") : QFileInfo(file.fileName()).absolutePath());
    if (list) cx->SetDebugFlags(2);
    auto *printClass = new PrintClass;
    ESNativeMethodDef def{ESContext::Intern(QStringLiteral("print")), ESContext::Intern(QStringLiteral("print")), 0, 0};
    cx->DefineNativeMethod(cx->global, def, cx->functionProto, printClass);

    int status = 0;
    if (tree) {
        std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
        cx->fileName = QString::fromLocal8Bit(path);
        cx->sourceText = source;
        try {
            ESCompiler compiler(cx);
            compiler.StartText(source);
            const ESNode *root = compiler.ParseProgram();
            std::fputs((ESPrintTree(compiler, root) + QLatin1Char('\n')).toUtf8().constData(), stdout);
        } catch (ESException &e) {
            std::fprintf(stderr, "%s\n", ErrorText(cx, e.value).toUtf8().constData());
            status = 1;
        }
    } else {
        ESCompletion c = cx->Eval(QString::fromLocal8Bit(path), source);
        if (c.kind != 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", ErrorText(cx, c.value).toUtf8().constData());
            status = 1;
        }
    }
    std::fflush(stdout);
    delete cx;
    delete printClass;
    return status;
}
