// How the application's tests wait without guessing a time (docs/test-waiting.md).
#pragma once

#include "core/async.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace gl::test {

// What a wait for something that must come allows at most: it only ends a test that hangs.
inline constexpr int kHangGuardMs = 60000;

// Spins the event loop until a delay's timer (its remaining milliseconds, -1 when none runs) has run
// down a little while still running: time passed since it started, and what it delays has not
// happened. A change made right after restarts the delay when the remaining time is back above it.
inline bool runsDown(const std::function<int()> &remainingMs, int delayMs) {
    return QTest::qWaitFor([&] {
        const int left = remainingMs();
        return left >= 0 && left < delayMs - 5;
    }, kHangGuardMs);
}

// Returns once every engine call made before it has answered and its answer was taken: the engine's
// worker answers in order, so this call's answer comes after theirs. What a late answer would have
// done has happened by then ("nothing happens" is proven).
inline void engineRoundTrip() {
    blockOn(EngineLib::instance().api().apiAppReleasesGetLatestReleaseVersion());
    QCoreApplication::processEvents();
}

// Lets queued events and posted layouts run: what a synchronous path would still do happens here.
inline void settleEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace gl::test
