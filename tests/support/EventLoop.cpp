/*
 * Spins nested Qt event loops so that a test can let time pass, poll a condition or count timer
 * turns.
 */
#include "EventLoop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

void RunEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunEventLoopUntil(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the limit, so one that already holds answers true even with
    // limitMs 0.
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        RunEventLoop(10);
    }
    return true;
}

void RunTimerTurns(int periodMs, int turns)
{
    QEventLoop loop;
    QTimer timer;
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++fired >= turns)
            loop.quit();
    });
    timer.start(periodMs);
    loop.exec();
}
