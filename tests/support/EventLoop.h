#pragma once

#include <functional>

// Runs the event loop of the test's Qt application for the milliseconds
// given, so that timers, queued calls and window events have their turn.
void RunEventLoop(int milliseconds);

// Runs the event loop until condition holds, for at most limitMs: the limit
// only keeps a broken program from hanging the test, which asserts the
// condition itself. Answers whether the condition held.
bool RunEventLoopUntil(const std::function<bool()>& condition, int limitMs = 10000);

// Runs the event loop until a timer of periodMs has fired `turns` times: the
// span in which a timer of the program at that period has had as many turns,
// however loaded the machine. For checks that something did not happen.
void RunTimerTurns(int periodMs, int turns);
