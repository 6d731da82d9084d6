// The folder tree's speed goals, measured in one run so that they compare:
// expanding a folder of 10 000 subfolders should cost at most twice
// `ls -f` on it plus Qt's own cost of inserting 10 000 tree items.

#include "controls/FolderTree.h"
#include "folders/LinuxShellNamespace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int FolderCount = 10000;

// A desktop folder holding "big" with 10 000 subfolders and "small" with a
// few, made once for the whole run.
struct Fixture {
    QTemporaryDir desktop;
    QByteArray base;
    Fixture()
    {
        base = QFile::encodeName(desktop.path());
        ::mkdir((base + "/big").constData(), 0755);
        for (int i = 0; i < FolderCount; ++i)
            ::mkdir((base + "/big/folder " + QByteArray::number(i)).constData(), 0755);
        for (int i = 0; i < 20; ++i)
            ::mkdir((base + "/desk " + QByteArray::number(i)).constData(), 0755);
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

std::unique_ptr<TFolderTree> MakeTree()
{
    LinuxShellPlaces places = LinuxShellPlaces::FromEnvironment();
    places.desktopFolder = TheFixture().base;
    return std::make_unique<TFolderTree>(std::make_shared<LinuxShellNamespace>(places), nullptr);
}

TTreeNode* ChildCaptioned(const TTreeNode* node, const QString& caption)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (node->Child(i)->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

// Activation: the tree built, the root and the computer expanded (the
// desktop folder read, the mount table read).
void BM_Activation(benchmark::State& state)
{
    TheFixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = MakeTree();
        state.ResumeTiming();
        tree->setActive(true);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Activation)->Unit(benchmark::kMillisecond);

// Expanding "big": 10 000 subfolders read, named, sorted and inserted.
void BM_ExpandTenThousand(benchmark::State& state)
{
    TheFixture();
    double bytesPerNode = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = MakeTree();
        tree->setActive(true);
        TTreeNode* big = ChildCaptioned(tree->RootNode(), "big");
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        tree->expandItem(big);
        state.PauseTiming();
        if (big->childCount() != FolderCount)
            state.SkipWithError("the folder did not expand");
        bytesPerNode = double(mallinfo2().uordblks - before) / FolderCount;
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_node"] = bytesPerNode;
}
BENCHMARK(BM_ExpandTenThousand)->Unit(benchmark::kMillisecond);

// `ls -f` on the same folder, output thrown away.
void BM_LsF(benchmark::State& state)
{
    TheFixture();
    const QByteArray folder = TheFixture().base + "/big";
    char ls[] = "ls";
    char flag[] = "-f";
    char* argv[] = { ls, flag, const_cast<char*>(folder.constData()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    rusage before;
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "ls", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("ls cannot be run");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The benchmark's CPU time is this process's; ls's own is its children's.
    rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    const auto milliseconds = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    const double childMs = milliseconds(after.ru_utime) + milliseconds(after.ru_stime)
        - milliseconds(before.ru_utime) - milliseconds(before.ru_stime);
    state.counters["ls_cpu_ms"] = benchmark::Counter(childMs / double(state.iterations()));
}
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's own cost: 10 000 items with a caption and an icon put under one
// expanded item of a tree widget.
void BM_QtInsertTenThousand(benchmark::State& state)
{
    const QIcon icon = QIcon::fromTheme("folder");
    double bytesPerItem = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTreeWidget tree;
        auto* top = new QTreeWidgetItem(&tree, QStringList("big"));
        top->setExpanded(true);
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        QList<QTreeWidgetItem*> items;
        items.reserve(FolderCount);
        for (int i = 0; i < FolderCount; ++i) {
            auto* item = new QTreeWidgetItem(QStringList(QStringLiteral("folder %1").arg(i)));
            item->setIcon(0, icon);
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            items.append(item);
        }
        top->addChildren(items);
        state.PauseTiming();
        bytesPerItem = double(mallinfo2().uordblks - before) / FolderCount;
        tree.clear();
        state.ResumeTiming();
    }
    state.counters["bytes_per_item"] = bytesPerItem;
}
BENCHMARK(BM_QtInsertTenThousand)->Unit(benchmark::kMillisecond);

// A folder made on disk until it shows in the open tree (inotify, the
// posted notification, the refill of the desktop).
void BM_NotificationToTree(benchmark::State& state)
{
    TheFixture();
    auto tree = MakeTree();
    tree->setActive(true);
    const QByteArray path = TheFixture().base + "/fresh";
    for (auto _ : state) {
        ::mkdir(path.constData(), 0755);
        QDeadlineTimer limit(5000);
        while (ChildCaptioned(tree->RootNode(), "fresh") == nullptr && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.PauseTiming();
        if (limit.hasExpired())
            state.SkipWithError("the folder never showed");
        ::rmdir(path.constData());
        while (ChildCaptioned(tree->RootNode(), "fresh") != nullptr && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NotificationToTree)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
