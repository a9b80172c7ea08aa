// The engine's schedule time. Every loop that keeps a schedule (frames, device output, health
// checks, discovery sessions, time-outs) reads the time and waits for it here, never on
// std::chrono directly, so that a test can stop the time and step it (`clock::Manual`) and judge
// "the frame after 50 ms" without racing the machine. Busy-waits measured in microseconds
// (spinning before a sleep) are not schedule time and stay on the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace gl::clock {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// The steady clock, or a test's manual time while a `Manual` lives.
TimePoint now();
// now() in seconds since the clock's epoch (an effect's frame time).
double seconds();

// For the waits below; not for callers.
namespace detail {
bool manual();
struct Waiter {
    std::condition_variable *cv = nullptr;
    TimePoint until;
    Waiter *next = nullptr;
};
void enter(Waiter &w);
void leave(Waiter &w);
// How long a wait on manual time sleeps before it looks again (a step that came between its
// look and its sleep is then seen late, never missed).
constexpr auto kManualRecheck = std::chrono::milliseconds(2);
} // namespace detail

// Waits on `cv` (with `lock` held) until `pred()` holds or the clock reaches `until`; returns
// pred(), as std::condition_variable::wait_until does.
template <typename Pred>
bool waitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, TimePoint until, Pred pred) {
    if (!detail::manual()) return cv.wait_until(lock, until, std::move(pred));
    detail::Waiter w{&cv, until};
    detail::enter(w);
    while (!pred() && now() < until) cv.wait_for(lock, detail::kManualRecheck);
    detail::leave(w);
    return pred();
}

template <typename Pred>
bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, Duration d, Pred pred) {
    return waitUntil(cv, lock, now() + d, std::move(pred));
}

// Sleeps until the clock reaches `until` (no condition to wake it early).
void sleepUntil(TimePoint until);
void sleepFor(Duration d);

// While one lives, the engine's time stands still and moves only when the test steps it. One at a
// time, made before the loops under test start their schedule (a loop keeps the deadlines it took
// from the steady clock). Waits on it wake as their deadline is reached.
class Manual {
public:
    Manual();
    ~Manual();
    Manual(const Manual &) = delete;
    Manual &operator=(const Manual &) = delete;

    TimePoint now() const;
    void advance(Duration d);
    // Steps to the earliest deadline anything waits for (if it lies ahead); the deadline stepped
    // to, or nothing when no wait has one.
    std::optional<TimePoint> advanceToNextDeadline();
    // Blocks until at least `count` waits are pending on the clock, or `guard` of real time has
    // passed (a hang); true when they are. A test knows a loop has reached its wait this way.
    bool waitForWaiters(size_t count, std::chrono::milliseconds guard = std::chrono::seconds(60)) const;
    size_t waiters() const;
};

} // namespace gl::clock
