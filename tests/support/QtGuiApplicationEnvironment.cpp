#include <QByteArray>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {
// One QGuiApplication for a test program of the libraries below the windows
// (the stamp's fonts, the clipboard, timers), made before the first test and
// kept until the process ends. The platform is always offscreen.
class QtGuiApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        static int argc = 1;
        static char name[] = "torvelle-test";
        static char* argv[] = { name, nullptr };
        application = new QGuiApplication(argc, argv);
    }

private:
    QGuiApplication* application = nullptr;
};

const testing::Environment* const environment
    = testing::AddGlobalTestEnvironment(new QtGuiApplicationEnvironment);
} // namespace
