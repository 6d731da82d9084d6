#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// The values of a capture run, in the program's signed 32-bit arithmetic. The
// periods are in seconds; the store values drive the numbered copies and their
// ring (see NextStoredNumber).
struct RunValues {
    std::int32_t Period1 = 0;
    std::int32_t Period2 = 0;
    // Store one picture in StoreEvery: Period2 / Period1, truncated.
    std::int32_t StoreEvery = 0;
    // Pictures counted since the last stored one.
    std::int32_t StoreTick = 0;
    // Number of the last stored pair.
    std::int32_t StoreNumber = 0;
    // Size of the ring of stored pairs; 0 means no limit.
    std::int32_t StoreMax = 0;
};

// The run values of the program, set when a run starts and advanced by its ticks.
extern RunValues CaptureRun;

// Interval of Timer2 during a motion run.
inline constexpr int MotionTickMs = 100;

// Reads the periods and the ring size from the texts of Eperiode1, Eperiode2 and
// Emax at the start of a run. Period1 and Period2 are the leading numbers of
// their texts (0 without one), whatever follows them; StoreMax is the value of
// Emax only when its whole text is a number, else 0 (no limit).
// Answers false, with only the periods set, when Period1 cannot drive the timer:
// zero, negative, or so large that its milliseconds leave the 32-bit range.
bool StartRunValues(
    RunValues& values, QStringView periode1Text, QStringView periode2Text, QStringView maxText);

// Interval of Timer1: Period1 seconds, in milliseconds (valid after StartRunValues
// accepted the values).
int Timer1IntervalMs(const RunValues& values);

// Counts one published picture for storage. Answers the number N of the pair
// to store for it (image_N.jpg, vimage_N.jpg), or nothing when this picture is
// not stored. The first picture of a run is always stored, then one in StoreEvery
// (every picture when StoreEvery is 2 or less). The numbers run 1, 2, ...
// StoreMax, 1, 2, ... (without end when StoreMax is 0); the ring is closed as
// soon as the number is taken, so a pair whose delivery fails still leaves the
// next number inside the ring.
std::optional<std::int32_t> NextStoredNumber(RunValues& values);
