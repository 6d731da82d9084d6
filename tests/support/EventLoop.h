#pragma once

// Runs the event loop of the test's Qt application for the milliseconds
// given, so that timers, queued calls and window events have their turn.
void RunEventLoop(int milliseconds);
