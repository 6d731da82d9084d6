#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

namespace {
// One QApplication for the whole test program, created before the first test
// and kept until the process ends, like the program's own: windows that tests
// keep between suites (the main window, made once) must never outlive it.
// The platform is always offscreen, so that a program run alone, outside
// ctest, opens nothing on the developer's screen and sees the same window
// activations as under ctest.
class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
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
