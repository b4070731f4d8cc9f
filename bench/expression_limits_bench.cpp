// Parsing and evaluating long and deep expression texts, as a pasted watch, a
// script or the automation port hands them to Elf.GetExprValue: a sum of N
// ones, N nested parentheses around 1, N unary minus signs before 1, a sum of
// N names no resolver knows, a sum of N casts and a chain of N dotted names.
// Each iteration constructs the expression, evaluates it and destroys it; the
// counter "result" is what Evaluate returned (negative: refused or failed).
#include <benchmark/benchmark.h>

#include <QString>

#include "expression.h"

namespace {

QString Repeat(const QString& piece, int n, const QString& separator) {
    QString out;
    for (int i = 0; i < n; ++i) {
        if (i) out += separator;
        out += piece;
    }
    return out;
}

void Run(benchmark::State& state, const QString& text) {
    int32_t result = 0;
    for (auto _ : state) {
        CExpression e(text);
        result = e.Evaluate(CSrcLoc{});
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result;
    state.counters["chars"] = double(text.size());
}

void Sum(benchmark::State& state) { Run(state, Repeat(QStringLiteral("1"), int(state.range(0)), QStringLiteral("+"))); }
void NestedParentheses(benchmark::State& state) {
    const int n = int(state.range(0));
    Run(state, QString(n, QLatin1Char('(')) + QLatin1Char('1') + QString(n, QLatin1Char(')')));
}
void UnaryMinus(benchmark::State& state) {
    Run(state, Repeat(QStringLiteral("-"), int(state.range(0)), QStringLiteral(" ")) + QStringLiteral(" 1"));
}
void UnknownNames(benchmark::State& state) {
    Run(state, Repeat(QStringLiteral("nothing"), int(state.range(0)), QStringLiteral("+")));
}
void Casts(benchmark::State& state) {
    Run(state, Repeat(QStringLiteral("(int)1"), int(state.range(0)), QStringLiteral("+")));
}
void DottedNames(benchmark::State& state) {
    Run(state, Repeat(QStringLiteral("a"), int(state.range(0)), QStringLiteral(".")));
}

}  // namespace

BENCHMARK(Sum)->Arg(3000)->Arg(6000)->Arg(8192)->Arg(8193)->Unit(benchmark::kMillisecond);
BENCHMARK(NestedParentheses)->Arg(200)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnaryMinus)->Arg(200)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnknownNames)->Arg(3000)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(Casts)->Arg(1000)->Arg(3200)->Unit(benchmark::kMillisecond);
BENCHMARK(DottedNames)->Arg(3000)->Arg(8192)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
