// How the application's tests wait without guessing a time (docs/test-waiting.md).
#pragma once

#include "hang_guard.h"
#include "core/async.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace gl::test {

// A delay's timer (a debounce) seen from outside: `remainingMs` gives its remaining milliseconds (-1 when
// none runs), and its deadline is when it will fire, on the test's own steady clock.
class DelayWatch {
public:
    explicit DelayWatch(std::function<int()> remainingMs) : remainingMs_(std::move(remainingMs)) { clock_.start(); }
    qint64 deadline() const {
        const int left = remainingMs_();
        return left < 0 ? -1 : clock_.elapsed() + left;
    }
    // Spins the event loop until a fifth of the delay has run while it still runs (what it delays has not
    // happened); its deadline then, -1 if it ended meanwhile. A change made after it that starts the delay
    // again moves the deadline later (by more than the 5 % a coarse timer rounds its deadline by).
    qint64 runDown(int delayMs) const {
        qint64 at = -1;
        const bool ranDown = QTest::qWaitFor([&] {
            const int left = remainingMs_();
            if (left < 0 || left > delayMs - delayMs / 5) return false;
            at = clock_.elapsed() + left;
            return true;
        }, kHangGuardMs);
        return ranDown ? at : -1;
    }

private:
    std::function<int()> remainingMs_;
    QElapsedTimer clock_;
};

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
