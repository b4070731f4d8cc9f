// Script arithmetic against C compiled with -fwrapv: every row of the generated
// table is a left-to-right script expression and the value C computed for it.
#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "script_host.h"

namespace {

struct ExprCase {
    const char* text;
    long long value;
    int error;  // 1 division by zero, 2 INT64_MIN / -1
};

const ExprCase kCases[] = {
#include "script_expr_cases.inc"
};

TEST(ScriptExpressions, MatchCWithWrappingArithmetic) {
    std::vector<size_t> picks(std::size(kCases));
    for (size_t i = 0; i < picks.size(); ++i) picks[i] = i;
    if (!std::getenv("KELVO_FULL_SWEEP")) {
        std::mt19937 rng(20261216);
        std::shuffle(picks.begin(), picks.end(), rng);
        picks.resize(400);
    }
    std::string script = "I64 F(void) { return 0; }\n";
    for (size_t i : picks) {
        const ExprCase& c = kCases[i];
        script = std::string("I64 F(void) { return ") + c.text + "; }";
        ASSERT_EQ(LoadProjectScript(QString::fromStdString(script)), 0) << c.text;
        int64_t value = 0;
        const int status = CallScriptFunction(QStringLiteral("F"), 1000, {}, &value);
        if (c.error) {
            EXPECT_EQ(status, -1) << c.text;
            const std::string message = g_ScriptErrorText.toStdString();
            EXPECT_TRUE(message == "division by zero" || message == "division overflow") << c.text << ": " << message;
        } else {
            EXPECT_EQ(status, 0) << c.text << ": " << g_ScriptErrorText.toStdString();
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    CloseProjectScript();
}

}  // namespace
