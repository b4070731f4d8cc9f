// Creates the QApplication that widget tests need, before the first test runs.
// Linked as a source into each Qt test (a static library would drop it).
#include <gtest/gtest.h>

#include <QApplication>

namespace {
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "kelvo-test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace
