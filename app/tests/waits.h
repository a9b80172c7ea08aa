// How the application's tests wait without guessing a time (docs/test-waiting.md).
#pragma once

#include "core/async.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace gl::test {

// What a wait for something that must come allows at most: it only ends a test that hangs.
inline constexpr int kHangGuardMs = 60000;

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

// QtTest's QTRY_* give up after 5 s, which a busy machine's real engine can take: every one waits as
// long as the hang guard instead (they return as soon as the condition holds).
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ::gl::test::kHangGuardMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, ::gl::test::kHangGuardMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, ::gl::test::kHangGuardMs)
