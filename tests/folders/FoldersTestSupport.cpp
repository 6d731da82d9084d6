/*
 * Supports the folder tests with a program-wide Qt application object, a receiver that records
 * posted changes, and helpers for files and child processes. A change event reaches
 * ChangeCollector through Qt's event loop, where its identifiers are turned into byte paths that
 * the tests compare.
 */
#include "FoldersTestSupport.h"

#include "folders/ShellChangeEvent.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// One QCoreApplication for the test program: posted events and socket
// notifiers need it.
class CoreApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so they must outlive SetUp.
        static int argc = 1;
        static char name[] = "torvelle-test-folders";
        static char* argv[] = { name, nullptr };
        application = new QCoreApplication(argc, argv);
    }

private:
    QCoreApplication* application = nullptr;
};

// Registered during static initialization, before the tests run; googletest takes ownership of the
// object.
const testing::Environment* const environment
    = testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// The desktop has no last element, so it gives an empty path, as for the second path of a folder
// made.
QByteArray PathOf(const ItemIdList& id)
{
    return id.IsDesktop() ? QByteArray() : id.Last().name;
}
} // namespace

ChangeCollector::ChangeCollector(int message)
    : message(message)
{
}

bool ChangeCollector::event(QEvent* event)
{
    if (event->type() != ShellChangeEvent::TypeOf(message))
        return QObject::event(event);
    auto& change = static_cast<ShellChangeEvent&>(*event);
    changes.push_back({ change.Event(), PathOf(change.First()), PathOf(change.Second()) });
    return true;
}

void PrintTo(const ReceivedChange& change, std::ostream* out)
{
    *out << "{event 0x" << std::hex << change.event << std::dec << ", " << change.path.constData() << ", "
         << change.newPath.constData() << "}";
}

int RunUnprivileged(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The group changes first, because setuid gives up the right to change it. _exit then
        // skips the exit handlers and buffers copied from the parent.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(254);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void WriteFile(const QByteArray& path, const QByteArray& text)
{
    UniqueFd file(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid()) << path.constData();
    ASSERT_TRUE(WriteAll(file.get(), text.constData(), std::size_t(text.size())));
}
