#include <QApplication>
#include <gtest/gtest.h>

namespace {
// One QApplication for the whole test program (offscreen under the test
// harness), created before the first test.
class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "torvelle-test";
        static char* argv[] = { name, nullptr };
        application = new QApplication(argc, argv);
    }

private:
    QApplication* application = nullptr;
};

const testing::Environment* const environment
    = testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
} // namespace
